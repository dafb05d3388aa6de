@echo off
rem Runs the serovix command from the serovix-tool.jar beside this script, from any folder.
rem JAVA names the java.exe to run (else JAVA_HOME's, else the one on the PATH); JAVA_OPTS adds options.
rem cmd expands %...% in a block in parentheses before it reads the block, so that a ")" in a
rem folder's name (C:\Program Files (x86)) would end it early: no block here holds one. Paths are
rem quoted wherever they are used, for spaces and "&".
setlocal DisableDelayedExpansion
set "SEROVIX_JAR=%~dp0serovix-tool.jar"
if not exist "%SEROVIX_JAR%" goto no_jar

if defined JAVA goto java_named
if defined JAVA_HOME goto java_home
for %%J in (java.exe) do set "JAVA=%%~$PATH:J"
if not defined JAVA goto no_java_on_path
goto run

:java_home
set "JAVA=%JAVA_HOME%\bin\java.exe"
set "JAVA_FROM=JAVA_HOME"
goto java_check

:java_named
set "JAVA_FROM=JAVA"

:java_check
if exist "%JAVA%" goto run
if exist "%JAVA%.exe" goto run
>&2 echo serovix: %JAVA_FROM% names no Java: there is no "%JAVA%"; set JAVA to the path of java.exe, or JAVA_HOME to the folder of a Java 8 or later
exit /b 1

:run
"%JAVA%" %JAVA_OPTS% -jar "%SEROVIX_JAR%" %*
exit /b %ERRORLEVEL%

:no_jar
>&2 echo serovix: "%SEROVIX_JAR%" is missing; build it first: cmake --build build --target serovix_tool
exit /b 1

:no_java_on_path
>&2 echo serovix: no Java: no java.exe on the PATH, and neither JAVA nor JAVA_HOME set; install Java 8 or later, or set JAVA to the path of java.exe
exit /b 1
