# libFuzzer targets (clang). Each runs for RENSTAMP_FUZZ_SECONDS as a test, starting from
# its seed corpus in fuzz/corpus/; what it finds new is kept in the build tree only.
set(RENSTAMP_FUZZ_SECONDS 10 CACHE STRING "How long each fuzz test runs")
foreach(target command_line path_parts new_name help)
  add_executable(${target}_fuzz fuzz/${target}_fuzz.cpp ${RENSTAMP_PURE_SOURCES})
  target_include_directories(${target}_fuzz PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${target}_fuzz PRIVATE ${RENSTAMP_WARNINGS} -fsanitize=fuzzer)
  target_link_options(${target}_fuzz PRIVATE -fsanitize=fuzzer)
  set(found ${CMAKE_CURRENT_BINARY_DIR}/fuzz-found/${target})
  file(MAKE_DIRECTORY ${found})
  add_test(NAME fuzz_${target}
    COMMAND ${target}_fuzz -max_total_time=${RENSTAMP_FUZZ_SECONDS} -max_len=4200
            -print_final_stats=1 ${found} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${target})
endforeach()
