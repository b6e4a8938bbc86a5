# renstamp for Linux and other POSIX systems, with its unit and end-to-end tests.
function(renstamp_posix_exe name)
  add_executable(${name} ${RENSTAMP_APP_SOURCES} platform/posix.cpp)
  target_link_libraries(${name} PRIVATE renstamp_pure)
  target_compile_options(${name} PRIVATE ${RENSTAMP_WARNINGS} -fno-exceptions -fno-rtti)
endfunction()

renstamp_posix_exe(renstamp)
install(TARGETS renstamp RUNTIME DESTINATION bin)

include(CTest)
if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  add_executable(renstamp_unit_tests
    naming/path_parts_test.cpp
    naming/stamp_test.cpp
    naming/clock_test.cpp
    app/help_test.cpp
    platform/command_line_test.cpp)
  target_link_libraries(renstamp_unit_tests PRIVATE renstamp_pure GTest::gtest_main)
  gtest_discover_tests(renstamp_unit_tests)

  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME e2e_posix
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e_test.py
            --binary $<TARGET_FILE:renstamp>)
endif()
