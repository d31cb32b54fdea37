# Builds one layer probe and checks the outcome: "builds", or "fails" because
# the header was not found (any other failure fails the check too).
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(OUTCOME STREQUAL "builds")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TARGET} should build:\n${out}")
  endif()
elseif(OUTCOME STREQUAL "fails")
  if(rc EQUAL 0)
    message(FATAL_ERROR "${TARGET} built, but its library must not see ${HEADER}")
  endif()
  string(FIND "${out}" "${HEADER}" at)
  if(at EQUAL -1 OR NOT out MATCHES "No such file or directory|file not found")
    message(FATAL_ERROR "${TARGET} failed for another reason than a missing ${HEADER}:\n${out}")
  endif()
else()
  message(FATAL_ERROR "unknown outcome ${OUTCOME}")
endif()
