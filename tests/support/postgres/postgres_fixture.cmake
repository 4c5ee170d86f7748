# The CTest fixture "postgres": one private server for the whole run, started before the first
# test that names it and stopped after the last. Any test folder includes this file and calls
# lanprobe_use_postgres(TEST...), or passes ${LANPROBE_POSTGRES_TEST_PROPERTIES} to
# gtest_discover_tests: the test then finds the server's connection string in the file named
# by LANPROBE_TEST_POSTGRES (empty when PostgreSQL is not installed: the test skips).
include_guard(GLOBAL)

# Cache entries, so that every folder sees them: the guard reads this file once, in the first
# folder that includes it.
set(LANPROBE_POSTGRES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/private_postgres.sh CACHE INTERNAL "")
set(LANPROBE_POSTGRES_CONNINFO ${PROJECT_BINARY_DIR}/postgres/conninfo CACHE INTERNAL "")
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/postgres)

add_test(NAME postgres_start
  COMMAND bash ${LANPROBE_POSTGRES_SCRIPT} start ${LANPROBE_POSTGRES_CONNINFO})
add_test(NAME postgres_stop
  COMMAND bash ${LANPROBE_POSTGRES_SCRIPT} stop ${LANPROBE_POSTGRES_CONNINFO})
set_tests_properties(postgres_start PROPERTIES FIXTURES_SETUP postgres SKIP_RETURN_CODE 77
  TIMEOUT 120)
set_tests_properties(postgres_stop PROPERTIES FIXTURES_CLEANUP postgres TIMEOUT 120)

# For gtest_discover_tests(... PROPERTIES ${LANPROBE_POSTGRES_TEST_PROPERTIES}).
set(LANPROBE_POSTGRES_TEST_PROPERTIES FIXTURES_REQUIRED postgres
  ENVIRONMENT "LANPROBE_TEST_POSTGRES=${LANPROBE_POSTGRES_CONNINFO}" CACHE INTERNAL "")

# Names the fixture in each test and hands it the connection string's file.
function(lanprobe_use_postgres)
  set_tests_properties(${ARGN} PROPERTIES FIXTURES_REQUIRED postgres)
  set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT
    "LANPROBE_TEST_POSTGRES=${LANPROBE_POSTGRES_CONNINFO}")
endfunction()
