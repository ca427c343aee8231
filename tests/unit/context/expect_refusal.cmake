# Runs TOOL with ARGS and passes when it fails with a message matching EXPECT.
execute_process(COMMAND ${TOOL} ${ARGS} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
if(rc EQUAL 0)
  message(FATAL_ERROR "gen_context succeeded, expected a refusal matching: ${EXPECT}")
endif()
if(NOT err MATCHES "${EXPECT}")
  message(FATAL_ERROR "gen_context failed (${rc}) with:\n${err}\nexpected a message matching: ${EXPECT}")
endif()
