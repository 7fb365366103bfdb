# Cross build for Windows x64 with Debian's mingw-w64 (POSIX thread model).
# The mingw builds of TinyXML-2 and libtiff come from scripts/bootstrap.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_SYSTEM_VERSION 10.0)

set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

if(NOT DEFINED ORVANE_MINGW_PREFIX)
  if(DEFINED ENV{ORVANE_MINGW_PREFIX})
    set(ORVANE_MINGW_PREFIX $ENV{ORVANE_MINGW_PREFIX})
  else()
    set(ORVANE_MINGW_PREFIX /opt/orvane-mingw)
  endif()
endif()
set(ORVANE_MINGW_PREFIX ${ORVANE_MINGW_PREFIX} CACHE PATH "mingw builds of the libraries scripts/bootstrap makes")

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE} ${ORVANE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees the mingw libraries only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} ${ORVANE_MINGW_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(ENV{PKG_CONFIG_PATH} "")

# The runtime of the compiler goes into each binary: a DLL or program needs
# only the DLLs every Windows has.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# A DLL exports the names its code marks dllexport, nothing of the archives.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--exclude-all-symbols")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -Wl,--exclude-all-symbols")
# Tests and programs run under Wine on the build machine (cmake/windows.cmake).
find_program(ORVANE_WINE NAMES wine wine64)
