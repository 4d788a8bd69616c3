# Keccak-256, the mixed hash, the DER key import and the signature check.
# The signature tests make their keys at run time with tools/p2sign.py
# (python3 and openssl on PATH).
if(TARGET formats)
  wrapper_gtest(test_crypto
    ${CMAKE_CURRENT_LIST_DIR}/test_keccak.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_mixed.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_library_sha3.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_signature.cpp
    ${CMAKE_CURRENT_LIST_DIR}/crypto_test_util.cpp)
  target_link_libraries(test_crypto PRIVATE formats)
  # Where tools/p2sign.py lies, also when the test runs outside CTest.
  target_compile_definitions(test_crypto PRIVATE CRYPTO_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

  # Throughput of the mixed hash over a file; run by bench/mixed_hash.sh.
  add_executable(bench_mixed ${CMAKE_SOURCE_DIR}/bench/bench_mixed.cpp)
  target_compile_options(bench_mixed PRIVATE ${WRAPPER_WARNINGS})
  target_link_libraries(bench_mixed PRIVATE formats)
endif()
