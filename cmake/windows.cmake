# The Windows build (cmake/mingw-w64-x86_64.cmake): GoogleTest from the sources
# Debian's googletest package installs, built with the cross compiler; a Wine
# prefix of the build's own for everything that runs a Windows program.
set(ORVANE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
if(ORVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine-run)
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# Built with its own warning settings, not the project's.
get_directory_property(orvane_compile_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${orvane_compile_options}")
foreach(lib gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()

# TIFF::TIFF is the static libtiff; it needs zlib, the mingw package's static build.
# (Its import library would make the DLLs need zlib1.dll.)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
set_property(TARGET TIFF::TIFF APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
