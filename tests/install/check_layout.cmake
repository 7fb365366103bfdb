# Installs a build stripped into a fresh prefix and checks that the library
# finds its configuration beside itself there, with the sample files the
# configuration names, and that no debug information is left in the library.
#   cmake -DBUILD=<build folder> -DPREFIX=<fresh folder> -DOBJDUMP=<objdump> -DLIBRARY=<path below PREFIX>
#         -DCONFIG_DIR=<folder below PREFIX> [-DSAMPLES_BESIDE=ON] -P check_layout.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} --strip
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(file ${LIBRARY} ${CONFIG_DIR}/PrintParam_G5.xml)
  if(NOT EXISTS ${PREFIX}/${file})
    file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
    message(FATAL_ERROR "no ${file} in the installed tree:\n${installed}")
  endif()
endforeach()
# Every waveform the sample configuration names, relative to the configuration's folder.
if(SAMPLES_BESIDE)
  file(READ ${PREFIX}/${CONFIG_DIR}/PrintParam_G5.xml config)
  string(REGEX MATCHALL "WaveformFile=\"[^\"]+\"" waveforms "${config}")
  foreach(attribute ${waveforms})
    string(REGEX REPLACE "WaveformFile=\"([^\"]+)\"" "\\1" waveform "${attribute}")
    if(NOT EXISTS ${PREFIX}/${CONFIG_DIR}/${waveform})
      message(FATAL_ERROR "the configuration names ${waveform}, not beside it")
    endif()
  endforeach()
endif()
execute_process(COMMAND ${OBJDUMP} -h ${PREFIX}/${LIBRARY} OUTPUT_VARIABLE sections RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR sections MATCHES "debug_info")
  message(FATAL_ERROR "${LIBRARY} is not stripped:\n${sections}")
endif()
file(REMOVE_RECURSE ${PREFIX})
