# cmake --install (make install PREFIX=...): the library with its headers, a
# CMake package and a pkg-config file, the programs and the sample files.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(PRINTPORT_INCLUDE_SUBDIR ${CMAKE_INSTALL_INCLUDEDIR}/OrvanePrintPort)
set(PRINTPORT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/OrvanePrintPort)
set(PRINTPORT_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/OrvanePrintPort)
# The library reads its configuration beside its own file. On Windows a DLL
# sits with the programs in bin/, and the configuration and the sample files
# the configuration names go there with it.
if(WIN32)
  set(PRINTPORT_CONFIG_DIR ${CMAKE_INSTALL_BINDIR})
  set(PRINTPORT_EXAMPLES_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(PRINTPORT_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR})
  set(PRINTPORT_EXAMPLES_DIR ${PRINTPORT_SHARE_DIR}/examples)
endif()

target_include_directories(OrvanePrintPortDLL INTERFACE $<INSTALL_INTERFACE:${PRINTPORT_INCLUDE_SUBDIR}>)
install(TARGETS OrvanePrintPortDLL EXPORT OrvanePrintPortTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES printport/front/OrvanePrintPortDLL.h printport/front/PrintController.h
        DESTINATION ${PRINTPORT_INCLUDE_SUBDIR})
# The sample configuration goes where the library looks for it.
install(FILES examples/PrintParam_G5.xml DESTINATION ${PRINTPORT_CONFIG_DIR})

install(EXPORT OrvanePrintPortTargets NAMESPACE OrvanePrintPort:: DESTINATION ${PRINTPORT_CMAKE_DIR})
configure_package_config_file(cmake/OrvanePrintPortConfig.cmake.in
  ${CMAKE_BINARY_DIR}/OrvanePrintPortConfig.cmake INSTALL_DESTINATION ${PRINTPORT_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/OrvanePrintPortConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/OrvanePrintPortConfig.cmake ${CMAKE_BINARY_DIR}/OrvanePrintPortConfigVersion.cmake
        DESTINATION ${PRINTPORT_CMAKE_DIR})
configure_file(cmake/OrvanePrintPort.pc.in ${CMAKE_BINARY_DIR}/OrvanePrintPort.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/OrvanePrintPort.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Programs find the libraries beside them or in ../lib. The TIFF reader is
# looked for beside the host executable, so it sits with the programs.
set(PRINTPORT_PROGRAMS port_console scan_loader headboard_emulator waveform_tool make_nozzle_bitmap printport_status
  printport_documents object_host make_sample_planes)
install(TARGETS ${PRINTPORT_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS RTC4DLLx64 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS KestoTiffOpretor LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(NOT PRINTPORT_EXAMPLES_DIR STREQUAL PRINTPORT_CONFIG_DIR)
  install(FILES examples/PrintParam_G5.xml DESTINATION ${PRINTPORT_EXAMPLES_DIR})
endif()
install(FILES examples/cor_1to1.ctb examples/RTC4D2.hex ${PRINTPORT_BIN_DIR}/CheckNozzle_G4_384_8H.bmp
        DESTINATION ${PRINTPORT_EXAMPLES_DIR})
install(DIRECTORY examples/waveforms DESTINATION ${PRINTPORT_EXAMPLES_DIR})
install(DIRECTORY examples/planes DESTINATION ${PRINTPORT_EXAMPLES_DIR} OPTIONAL)
install(FILES README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
install(FILES tiff_reader/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README-KestoTiffOpretor.md)
install(FILES scan_loader/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README-scan_loader.md)
# The editor's window plugin sits beside the library, which loads it from its own folder.
if(TARGET OrvanePrintPortEditor)
  install(TARGETS OrvanePrintPortEditor LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS printport_editor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# Windows: the editor window is inside the library; the program beside the others.
if(WIN32 AND TARGET printport_editor)
  install(TARGETS printport_editor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The sample hosts' sources.
install(FILES examples/printport_status.cpp examples/printport_documents.cpp examples/object_host.cpp
        examples/image_log_job.cpp DESTINATION ${PRINTPORT_SHARE_DIR}/examples/hosts)
# The reference's examples, and the board protocol's Wireshark dissector.
install(DIRECTORY examples/reference DESTINATION ${PRINTPORT_SHARE_DIR}/examples)
install(FILES tools/wireshark/orvane_headboard.lua DESTINATION ${PRINTPORT_SHARE_DIR}/wireshark)
