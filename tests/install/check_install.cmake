# Installs the build BUILD_DIR into STAGE and checks what lands there: every
# program of PROGRAMS in bin/ (the program itself answering --version with
# VERSION), the adapter program file and, when the source has one, the man page.
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
endif()

function(expect_same_file installed source)
  if(NOT EXISTS ${STAGE}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
  file(READ ${STAGE}/${installed} got HEX)
  file(READ ${source} want HEX)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${installed} differs from ${source}")
  endif()
endfunction()

foreach(program IN LISTS PROGRAMS)
  if(IS_DIRECTORY ${STAGE}/bin/${program} OR NOT EXISTS ${STAGE}/bin/${program})
    message(FATAL_ERROR "not installed: bin/${program}")
  endif()
endforeach()
execute_process(COMMAND ${STAGE}/bin/ramulex --version RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "ramulex ${VERSION}\n")
  message(FATAL_ERROR "bin/ramulex --version gave ${rc}: ${out}")
endif()

expect_same_file(share/ramulex/tarvov.pmd ${SOURCE_DIR}/sp/tarvov.pmd)
if(EXISTS ${SOURCE_DIR}/docs/ramulex.1)
  expect_same_file(share/man/man1/ramulex.1 ${SOURCE_DIR}/docs/ramulex.1)
endif()
