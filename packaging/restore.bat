@echo off
rem Double-click this file in the application's folder to put the original
rem weather-name pictures back into rm384a.dat.
cd /d "%~dp0"
weather-name-patcher.exe --restore
pause
