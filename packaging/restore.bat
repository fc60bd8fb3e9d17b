@echo off
rem Double-click this file in the application's folder to put the original
rem weather-name pictures back into rm384a.dat. Either program restores what
rem either one patched: whichever of them is here is used.
setlocal
set "status=1"
rem pushd, not cd: it also reaches a folder on the network. Its own status
rem is not trusted (Wine's cmd runs "||" after a pushd that worked): the
rem batch file itself must be there once it has worked.
pushd "%~dp0" 2>nul
if not exist "%~nx0" goto no_folder
if not exist "rm384a.dat" goto no_archive
set "program="
if exist "weather-name-patcher.exe" set "program=weather-name-patcher.exe"
if not defined program if exist "weather-name-patcher-en.exe" set "program=weather-name-patcher-en.exe"
if not defined program goto no_program
"%program%" --restore
set "status=%errorlevel%"
popd
if not "%status%"=="0" goto not_restored
goto wait

:no_folder
echo Could not open the folder "%~dp0", so nothing was restored.
goto wait

:no_archive
popd
echo There is nothing to restore here: this folder has no rm384a.dat.
if exist "%~dp0..\rm384a.dat" goto archive_above
echo Put restore.bat beside rm384a.dat and the program, then run it again.
goto wait

:archive_above
echo The folder above holds it: move the files from this folder (the programs,
echo restore.bat, README.txt, and the weather folder if it is here) into that
echo folder, next to rm384a.dat, then run restore.bat there.
goto wait

:no_program
popd
echo Nothing was restored: neither weather-name-patcher.exe nor
echo weather-name-patcher-en.exe is in this folder. Put restore.bat beside one
echo of them and rm384a.dat, then run it again.
goto wait

:not_restored
echo.
echo Not everything was restored (%program% ended with status %status%):
echo read the lines above.

:wait
pause
exit /b %status%
