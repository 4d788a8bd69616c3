# End-to-end tests: Python unittest files that build whole wrappers from
# the built template executable and run them. They need the wrapper target;
# the fixtures (Java stand-ins, jlink JRE, signed archives) are built once
# per build folder by the e2e_fixtures test.
if(WRAPPER_E2E AND TARGET wrapper)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(E2E_DIR ${CMAKE_CURRENT_SOURCE_DIR}/e2e)

  add_executable(e2e_keccak256 ${E2E_DIR}/keccak256.c)
  target_compile_options(e2e_keccak256 PRIVATE ${WRAPPER_WARNINGS})
  # Preloaded to kill a wrapper at a chosen rename.
  add_library(e2e_killshim SHARED ${E2E_DIR}/killshim.c)
  target_link_libraries(e2e_killshim PRIVATE ${CMAKE_DL_LIBS})

  set(E2E_ENV
    "WRAPPER_EXE=$<TARGET_FILE:wrapper>"
    "WRAPPER_LONG_BITS=${WRAPPER_LONG_BITS}"
    "WRAPPER_BUILD_DIR=${CMAKE_BINARY_DIR}"
    "WRAPPER_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    "E2E_KILL_SHIM=$<TARGET_FILE:e2e_killshim>"
    "PYTHONDONTWRITEBYTECODE=1")

  add_test(NAME e2e_fixtures
    COMMAND ${Python3_EXECUTABLE} ${E2E_DIR}/make_fixtures.py ${CMAKE_BINARY_DIR}
            ${CMAKE_SOURCE_DIR} $<TARGET_FILE:e2e_keccak256>)
  set_tests_properties(e2e_fixtures PROPERTIES FIXTURES_SETUP e2e TIMEOUT 600)

  wrapper_python_test_classes(e2e ${E2E_DIR} FIXTURES e2e ENVIRONMENT "${E2E_ENV}")
endif()
