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

# Windows puts a DLL beside the programs as a "runtime" file and its import
# library as an "archive": a DLL given a folder of its own as a library output
# (a stand-in of a test) keeps all three there, as elsewhere.
function(orvane_keep_dlls_in_their_folders dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(folder ${target} LIBRARY_OUTPUT_DIRECTORY)
    if(type STREQUAL "SHARED_LIBRARY" AND folder)
      set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${folder} ARCHIVE_OUTPUT_DIRECTORY ${folder})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    orvane_keep_dlls_in_their_folders(${sub})
  endforeach()
endfunction()
