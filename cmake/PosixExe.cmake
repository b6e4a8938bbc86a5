# renstamp for Linux and other POSIX systems, with its unit, end-to-end and fuzz tests.
option(RENSTAMP_STATIC "Link the shipped binary statically, against musl where it is installed" ON)
# Debian's musl-tools: the specs file turns g++ into a compiler against musl's headers and
# libraries.
find_file(RENSTAMP_MUSL_SPECS musl-gcc.specs
  PATHS /usr/lib/${CMAKE_SYSTEM_PROCESSOR}-linux-musl /usr/lib/musl/lib /usr/local/musl/lib
  NO_DEFAULT_PATH)

set(RENSTAMP_POSIX_SOURCES platform/posix.cpp platform/posix_rename.cpp)

function(renstamp_posix_exe name)
  add_executable(${name} ${RENSTAMP_APP_SOURCES} ${RENSTAMP_POSIX_SOURCES})
  target_link_libraries(${name} PRIVATE renstamp_pure)
  target_compile_options(${name} PRIVATE ${RENSTAMP_WARNINGS} -fno-exceptions -fno-rtti)
endfunction()

# The shipped binary, static against musl: about 20 KiB, and a start-up that is a small
# part of static glibc's (bench/RESULTS.md). Every source is compiled against musl's headers, without the C++ library's (nothing
# uses it); nothing unwinds, so no unwind tables; unused sections are dropped.
function(renstamp_musl_exe name)
  add_executable(${name} ${RENSTAMP_PURE_SOURCES} ${RENSTAMP_APP_SOURCES} ${RENSTAMP_POSIX_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -specs=${RENSTAMP_MUSL_SPECS} -nostdinc++
    ${RENSTAMP_WARNINGS} -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -fno-unwind-tables -ffunction-sections -fdata-sections -Os)
  # noseparate-code: text shares its page with the headers instead of padding to its own.
  target_link_options(${name} PRIVATE -specs=${RENSTAMP_MUSL_SPECS} -static -s
    -Wl,--gc-sections -Wl,-z,noseparate-code)
endfunction()

if(RENSTAMP_STATIC AND RENSTAMP_MUSL_SPECS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  renstamp_musl_exe(renstamp)
else()
  renstamp_posix_exe(renstamp)
  if(RENSTAMP_STATIC)
    message(WARNING "no musl build (it needs g++ and musl-gcc.specs, Debian package "
                    "musl-tools): renstamp is linked statically against glibc instead, "
                    "about 800 KiB with a slower start")
    target_link_options(renstamp PRIVATE -static)
  endif()
endif()
include(GNUInstallDirs)
install(TARGETS renstamp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install also drops the compilers' version notes, as Debian's dh_strip does.
if(CMAKE_OBJCOPY)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/renstamp\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")
endif()
# The man page and changelog are installed gzipped at the highest level, without a
# time stamp (-n) so that the same sources make the same package. They are made at
# configure time, so installing needs no build beyond the renstamp target.
function(renstamp_gzip source output)
  execute_process(COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/${source} OUTPUT_FILE ${output}
                  COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
renstamp_gzip(man/renstamp.1 ${CMAKE_BINARY_DIR}/renstamp.1.gz)
renstamp_gzip(packaging/debian/changelog ${CMAKE_BINARY_DIR}/changelog.gz)
# The copyright file in Debian's machine-readable format, its licence terms taken from
# LICENSE: the copyright line, then the terms with each line indented and blank ones
# written as " .".
file(READ LICENSE RENSTAMP_LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" RENSTAMP_COPYRIGHT "${RENSTAMP_LICENSE}")
set(RENSTAMP_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*\n(Permission is hereby granted)" "\\1"
       RENSTAMP_LICENSE_TERMS "${RENSTAMP_LICENSE}")
string(STRIP "${RENSTAMP_LICENSE_TERMS}" RENSTAMP_LICENSE_TERMS)
string(REPLACE "\n\n" "\n.\n" RENSTAMP_LICENSE_TERMS "${RENSTAMP_LICENSE_TERMS}")
string(REPLACE "\n" "\n " RENSTAMP_LICENSE_TERMS " ${RENSTAMP_LICENSE_TERMS}")
configure_file(packaging/debian/copyright.in copyright @ONLY)

install(FILES ${CMAKE_BINARY_DIR}/renstamp.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/copyright ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/renstamp.bash-completion RENAME renstamp
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
# Only the Debian package carries the lintian override; a plain install leaves it out.
if(RENSTAMP_STATIC)
  install(FILES packaging/debian/lintian-overrides RENAME renstamp
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          COMPONENT debian EXCLUDE_FROM_ALL)
endif()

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
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# One package of everything installed, the Debian-only files included.
set(CPACK_COMPONENTS_ALL Unspecified debian)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
include(CPack)

include(CTest)
if(NOT BUILD_TESTING)
  return()
endif()

# A static binary is out of reach of LD_PRELOAD, which pins the clock (tests/pin_clock.c) and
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
    naming/characters_test.cpp
    naming/path_parts_test.cpp
    naming/stamp_test.cpp
    app/help_test.cpp
    app/report_test.cpp
    app/report.cpp
    platform/terminal_text_test.cpp
    platform/command_line_test.cpp
    platform/console_pause_test.cpp
    platform/exe_link_test.cpp)
  target_link_libraries(renstamp_unit_tests PRIVATE renstamp_pure GTest::gtest_main)
  target_compile_options(renstamp_unit_tests PRIVATE ${RENSTAMP_WARNINGS})
  gtest_discover_tests(renstamp_unit_tests)
else()
  message(WARNING "GoogleTest not found (libgtest-dev): no unit tests; scripts/test.sh installs it")
  add_test(NAME unit_tests_missing COMMAND false)  # a test run must not pass without them
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
if(RENSTAMP_STATIC)
  # Static, stripped and within its size bar: the shape of what is shipped.
  add_test(NAME shipped_structure
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/elf_structure_test.py
            $<TARGET_FILE:renstamp>)
endif()
set(RENSTAMP_POSIX_TOOL
  --binary $<TARGET_FILE:${RENSTAMP_PINNABLE}> --shipped $<TARGET_FILE:renstamp>
  --refuse-noreplace $<TARGET_FILE:refuse_noreplace>)
foreach(suite e2e fault)
  add_test(NAME ${suite}_posix
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/${suite}_test.py
            ${RENSTAMP_POSIX_TOOL})
endforeach()
# The fault and race tests again on a bindfs mount, a file system that refuses
# RENAME_NOREPLACE itself. It takes root, /dev/fuse and bindfs; without them the test says
# so in one line and counts as skipped.
add_test(NAME fault_posix_bindfs
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/fault_test.py
          ${RENSTAMP_POSIX_TOOL} --bindfs)
set_tests_properties(fault_posix_bindfs PROPERTIES SKIP_RETURN_CODE 77)
# The same cases with the program at a path of another length than the build tree's:
# nothing may hang on, or follow from, how long the path to the program is.
add_test(NAME e2e_posix_long_path
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e_test.py
          ${RENSTAMP_POSIX_TOOL} --path-length 150)

if(RENSTAMP_FUZZ)
  include(cmake/Fuzz.cmake)
endif()
