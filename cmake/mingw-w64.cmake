# Cross-build for Windows x86_64 with Debian's mingw-w64 (posix threads).
# Libraries built for the target (libpng, GoogleTest) are looked for under
# the prefix that scripts/build-windows fills: WINDOWS_DEPS_PREFIX, else
# prefix/ in WINDOWS_DEPS_CACHE, else in weather-name-patcher/win64 of the
# cache folder (XDG_CACHE_HOME, else ~/.cache), as that script has it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
find_program(MINGW_CXX ${MINGW_TRIPLET}-g++-posix)
if(NOT MINGW_CXX)
  message(FATAL_ERROR "There is no ${MINGW_TRIPLET}-g++-posix here: run scripts/build-windows "
                      "once; it installs the cross compiler and builds the libraries.")
endif()
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

if(DEFINED ENV{WINDOWS_DEPS_PREFIX})
  set(WINDOWS_DEPS_PREFIX "$ENV{WINDOWS_DEPS_PREFIX}")
elseif(DEFINED ENV{WINDOWS_DEPS_CACHE})
  set(WINDOWS_DEPS_PREFIX "$ENV{WINDOWS_DEPS_CACHE}/prefix")
elseif(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(WINDOWS_DEPS_PREFIX "$ENV{XDG_CACHE_HOME}/weather-name-patcher/win64/prefix")
else()
  set(WINDOWS_DEPS_PREFIX "$ENV{HOME}/.cache/weather-name-patcher/win64/prefix")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET} "${WINDOWS_DEPS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static zlib only: the programs must not need a zlib1.dll beside them.
# (CMake's Windows platform files set the library suffixes again after this
# file, .dll.a first; FindZLIB puts .a ahead when asked for static.)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(ZLIB_USE_STATIC_LIBS ON)

# Self-contained programs: the C and C++ runtimes are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest and the tests run the Windows programs through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
