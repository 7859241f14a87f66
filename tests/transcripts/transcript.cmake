# Runs the console on one transcript's input and compares what it writes
# with the transcript's output, byte for byte, in the test's own folder.
# WRAPPER, when given, is a command line run in front of the console (an
# emulator, valgrind). The console dies with this script, and after a
# minute at most.
separate_arguments(wrapper UNIX_COMMAND "${WRAPPER}")
get_filename_component(nom "${IN}" NAME_WE)
set(got "${CMAKE_CURRENT_BINARY_DIR}/${nom}.got")
execute_process(COMMAND setpriv --pdeathsig KILL ${wrapper} "${PROG}"
  INPUT_FILE "${IN}" OUTPUT_FILE "${got}" RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${nom}: exit status ${rc}, expected 0")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${got}" "${OUT}" RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "${nom}: output differs from ${OUT}; see cmp ${got} ${OUT}")
endif()
