@echo off
rem What cmd_expansions_in_blocks.py must find: each line that ends in "finds" holds one.
rem (A %comment% in parentheses is no expansion.)
setlocal
set "here=%~dp0"
if not exist "%here%serovix-tool.jar" (
  echo %here%serovix-tool.jar is missing ^(build it^) 1>&2 & rem finds
  exit /b 1
)
if defined JAVA (set "run=%JAVA%") & rem finds
for %%F in (a b) do (
  echo %%F %1 & rem finds
  if "%%F"=="a" (echo %* & rem finds
  )
)
if 1==1 (
  echo "quoted ) does not close it" %~nx0 & rem finds
  echo !delayed! and %%J are not what it looks for
)
echo outside a block: %here% and %*
