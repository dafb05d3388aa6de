@echo off
rem Runs the serovix command from the serovix-tool.jar beside this script.
rem JAVA names the java to run (else JAVA_HOME's, else the one on the PATH); JAVA_OPTS adds options.
setlocal
set "here=%~dp0"
if not exist "%here%serovix-tool.jar" (
  echo serovix: %here%serovix-tool.jar is missing; build it first ^(cmake --build build --target serovix_tool^) 1>&2
  exit /b 1
)
if not defined JAVA if defined JAVA_HOME set "JAVA=%JAVA_HOME%\bin\java"
if not defined JAVA set "JAVA=java"
"%JAVA%" %JAVA_OPTS% -jar "%here%serovix-tool.jar" %*
exit /b %ERRORLEVEL%
