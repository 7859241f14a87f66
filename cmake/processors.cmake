# Run by ctest, not by cmake, each time it reads the tests (a
# TEST_INCLUDE_FILES of tests/, which sets the two variables): writes the
# resource file uchaine_processors_file, that the dev test preset gives
# ctest, of the processors this run may use as nproc counts them (those a
# taskset or a container leaves it), uchaine_tests_per_processor test
# slots each (tests/CMakeLists.txt says why).
execute_process(COMMAND nproc OUTPUT_VARIABLE uchaine_n OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE uchaine_rc)
if(NOT uchaine_rc EQUAL 0 OR NOT uchaine_n MATCHES "^[1-9][0-9]*$")
  cmake_host_system_information(RESULT uchaine_n QUERY NUMBER_OF_LOGICAL_CORES)
endif()
math(EXPR uchaine_last "${uchaine_n} - 1")
set(uchaine_ids)
foreach(uchaine_i RANGE ${uchaine_last})
  list(APPEND uchaine_ids "{\"id\": \"${uchaine_i}\", \"slots\": ${uchaine_tests_per_processor}}")
endforeach()
list(JOIN uchaine_ids ", " uchaine_ids)
file(WRITE "${uchaine_processors_file}"
  "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"processors\": [${uchaine_ids}]}]}\n")
