# renstamp for Linux and other POSIX systems, with its unit, end-to-end and fuzz tests.
option(RENSTAMP_STATIC "Link the shipped binary statically: the fastest start" ON)

function(renstamp_posix_exe name)
  add_executable(${name} ${RENSTAMP_APP_SOURCES} platform/posix.cpp)
  target_link_libraries(${name} PRIVATE renstamp_pure)
  target_compile_options(${name} PRIVATE ${RENSTAMP_WARNINGS} -fno-exceptions -fno-rtti)
endfunction()

renstamp_posix_exe(renstamp)
if(RENSTAMP_STATIC)
  target_link_options(renstamp PRIVATE -static)
endif()
include(GNUInstallDirs)
install(TARGETS renstamp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/renstamp.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# cpack --config build/native/CPackConfig.cmake: a Debian package of the static binary,
# which needs no shared library at all.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME renstamp)
set(CPACK_PACKAGE_CONTACT "renstamp maintainers <maintainers@users.noreply.c-seed-6f393032.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rename a file or directory with the date and time in its name")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "renstamp renames one file or directory inside its own directory, putting
an underscore and the local date and time between its base name and its
extension (report.txt becomes report_03050907.txt). It never replaces an
existing entry.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
include(CPack)

include(CTest)
if(NOT BUILD_TESTING)
  return()
endif()

# A static binary is out of reach of LD_PRELOAD, which pins the clock (libfaketime) and
# stands in for a file system (refuse_noreplace): those tests run on a dynamic build of
# the same sources; the shipped binary is run on the real clock.
set(RENSTAMP_PINNABLE renstamp)
if(RENSTAMP_STATIC)
  renstamp_posix_exe(renstamp-dynamic)
  set(RENSTAMP_PINNABLE renstamp-dynamic)
endif()
add_library(refuse_noreplace MODULE tests/refuse_noreplace.cpp)
# It is preloaded into shells on the way to renstamp as well: no sanitizer runtime there.
target_compile_options(refuse_noreplace PRIVATE -fno-sanitize=all)
target_link_options(refuse_noreplace PRIVATE -fno-sanitize=all)

# scripts/test.sh installs GoogleTest; building the tool alone does not need it.
find_package(GTest)
if(GTest_FOUND)
  add_executable(renstamp_unit_tests
    naming/path_parts_test.cpp
    naming/stamp_test.cpp
    naming/clock_test.cpp
    app/help_test.cpp
    app/terminal_text_test.cpp
    platform/command_line_test.cpp)
  target_link_libraries(renstamp_unit_tests PRIVATE renstamp_pure GTest::gtest_main)
  gtest_discover_tests(renstamp_unit_tests)
else()
  message(WARNING "GoogleTest not found (libgtest-dev): no unit tests; scripts/test.sh installs it")
  add_test(NAME unit_tests_missing COMMAND false)  # a test run must not pass without them
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(suite e2e fault)
  add_test(NAME ${suite}_posix
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/${suite}_test.py
            --binary $<TARGET_FILE:${RENSTAMP_PINNABLE}> --shipped $<TARGET_FILE:renstamp>
            --refuse-noreplace $<TARGET_FILE:refuse_noreplace>)
endforeach()

if(RENSTAMP_FUZZ)
  include(cmake/Fuzz.cmake)
endif()
