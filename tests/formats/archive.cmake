# Field readers, markers, property buffer and p2 archive extraction.
wrapper_gtest(formats_fields_test streamutils_test.cpp markers_test.cpp marker_reference.cpp propsbuffer_test.cpp)
target_link_libraries(formats_fields_test PRIVATE formats)

# It runs Debian's lzma_alone: not on a Mac.
if(NOT APPLE)
  wrapper_gtest(formats_archive_test archive_test.cpp)
  target_link_libraries(formats_archive_test PRIVATE formats)
  target_compile_definitions(formats_archive_test PRIVATE WRAPPER_LONG_BITS=${WRAPPER_LONG_BITS}
    WRAPPER_SOURCE_FALLBACK="${CMAKE_SOURCE_DIR}")
endif()

# No built image may hold a section marker whole: the scan would stop there.
add_test(NAME formats_marker_image_scan
  COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/scan_markers.py ${CMAKE_BINARY_DIR})

# Kept fuzz inputs, replayed by every build.
wrapper_gtest(formats_fuzz_regression_test fuzz_regression_test.cpp fuzz/fuzz_inputs.cpp marker_reference.cpp)
target_link_libraries(formats_fuzz_regression_test PRIVATE formats)
target_include_directories(formats_fuzz_regression_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(formats_fuzz_regression_test PRIVATE WRAPPER_SOURCE_FALLBACK="${CMAKE_SOURCE_DIR}")

# libFuzzer targets (clang): the formats sources built once more with
# WRAPPER_FUZZ, so that exits return to the driver.
option(WRAPPER_FUZZ "Build and register the libFuzzer targets of the package formats (clang only)" OFF)
set(WRAPPER_FUZZ_SANITIZERS "address,undefined" CACHE STRING
  "Sanitizers of the libFuzzer targets (-fsanitize=...; empty for the fuzzer's instrumentation alone)")
if(WRAPPER_FUZZ)
  set(fuzz_flags -fno-omit-frame-pointer -g)
  if(WRAPPER_FUZZ_SANITIZERS)
    list(APPEND fuzz_flags -fsanitize=${WRAPPER_FUZZ_SANITIZERS})
    if(WRAPPER_FUZZ_SANITIZERS MATCHES "undefined")
      list(APPEND fuzz_flags -fno-sanitize-recover=undefined)
    endif()
  endif()
  set(fuzzed_sources)
  foreach(unit streamutils markers propsbuffer keccak sha3_256 mixed crypt archive)
    if(EXISTS ${CMAKE_SOURCE_DIR}/formats/${unit}.cpp)
      list(APPEND fuzzed_sources ${CMAKE_SOURCE_DIR}/formats/${unit}.cpp)
    endif()
  endforeach()
  # The core sources once more, setting file modes in the process instead
  # of running the chmod program for each written file and new folder.
  get_target_property(core_sources core SOURCES)
  list(TRANSFORM core_sources PREPEND ${CMAKE_SOURCE_DIR}/core/)
  add_library(core_fuzzed STATIC ${core_sources})
  target_compile_definitions(core_fuzzed PRIVATE WRAPPER_FUZZ_CHMOD_IN_PROCESS)
  target_compile_options(core_fuzzed PRIVATE ${WRAPPER_WARNINGS})
  target_include_directories(core_fuzzed PUBLIC ${CMAKE_SOURCE_DIR})

  add_library(formats_fuzzed STATIC ${fuzzed_sources})
  target_compile_definitions(formats_fuzzed PRIVATE WRAPPER_FUZZ)
  target_compile_options(formats_fuzzed PRIVATE ${WRAPPER_WARNINGS} -fsanitize=fuzzer-no-link ${fuzz_flags})
  target_include_directories(formats_fuzzed PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(formats_fuzzed PUBLIC core_fuzzed wrapper_dep_crypto)

  set(fuzz_targets)
  foreach(target fields markers archive archive_key)
    string(TOUPPER ${target} upper)
    add_executable(fuzz_${target} fuzz/fuzz_driver.cpp fuzz/fuzz_inputs.cpp marker_reference.cpp)
    target_compile_definitions(fuzz_${target} PRIVATE FUZZ_${upper})
    target_compile_options(fuzz_${target} PRIVATE ${WRAPPER_WARNINGS} -fsanitize=fuzzer ${fuzz_flags})
    target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer ${fuzz_flags}
      -Wl,--wrap=fopen -Wl,--wrap=fdopen -Wl,--wrap=fclose -Wl,--wrap=remove)
    target_link_libraries(fuzz_${target} PRIVATE formats_fuzzed)
    list(APPEND fuzz_targets fuzz_${target})
    # New inputs go to the build folder's corpus; the kept ones seed it.
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-corpus/${target} ${CMAKE_BINARY_DIR}/fuzz-artifacts)
    set(leaks 1)
    set(unit_timeout 10)
    if(target MATCHES "^archive")
      # An input that ends the process leaves the handler's blocks behind.
      set(leaks 0)
    endif()
    add_test(NAME fuzz_${target}
      COMMAND fuzz_${target} -max_total_time=30 -timeout=${unit_timeout} -rss_limit_mb=2048 -detect_leaks=${leaks}
        -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz-artifacts/${target}-
        ${CMAKE_BINARY_DIR}/fuzz-corpus/${target} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz-corpus/${target})
    set_tests_properties(fuzz_${target} PROPERTIES LABELS fuzz TIMEOUT 180
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=${leaks}")
  endforeach()
  add_custom_target(fuzz_all DEPENDS ${fuzz_targets})
endif()

# Extraction of one archive file; run by bench/extract.sh.
add_executable(bench_extract ${CMAKE_SOURCE_DIR}/bench/bench_extract.cpp)
target_compile_options(bench_extract PRIVATE ${WRAPPER_WARNINGS})
target_link_libraries(bench_extract PRIVATE formats)

add_test(NAME formats_p2writer_test COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/test_p2writer.py)

# A link planted between the link check and the open of an extracted file,
# by an lstat of the test's own.
wrapper_gtest(formats_archive_race_test archive_race_test.cpp)
target_link_libraries(formats_archive_race_test PRIVATE formats)
