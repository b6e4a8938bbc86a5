# renstamp for Linux and other POSIX systems, with its unit, end-to-end and fuzz tests.
option(RENSTAMP_STATIC "Link the shipped binary statically, against musl where it is installed" ON)
# Debian's musl-tools: the specs file turns g++ into a compiler against musl's headers and
# libraries.
find_file(RENSTAMP_MUSL_SPECS musl-gcc.specs
  PATHS /usr/lib/${CMAKE_SYSTEM_PROCESSOR}-linux-musl /usr/lib/musl/lib /usr/local/musl/lib
  NO_DEFAULT_PATH)

set(RENSTAMP_POSIX_SOURCES platform/posix.cpp platform/posix_rename.cpp platform/posix_time_zone.cpp)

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
    -fno-unwind-tables -ffunction-sections -fdata-sections -Os -flto
    # Copies of unknown length go to musl's memcpy, which moves eight bytes a step, not
    # to the byte-at-a-time rep movsb that -Os would put in their place.
    -mstringop-strategy=libcall)
  # Optimized across files (-flto). noseparate-code: text shares its page with the
  # headers instead of padding to its own. norelro: musl's static start-up never makes
  # the relocated data read-only, so the page of padding that would allow it is dropped.
  target_link_options(${name} PRIVATE -specs=${RENSTAMP_MUSL_SPECS} -static -s -Os -flto
    -mstringop-strategy=libcall -Wl,--gc-sections -Wl,-z,noseparate-code -Wl,-z,norelro)
endfunction()

if(RENSTAMP_STATIC AND RENSTAMP_MUSL_SPECS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  renstamp_musl_exe(renstamp)
  get_filename_component(RENSTAMP_MUSL_LIB ${RENSTAMP_MUSL_SPECS} DIRECTORY)
  set(RENSTAMP_LINKED_LIBC ${RENSTAMP_MUSL_LIB}/libc.a)  # beside the specs file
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
# The man page and changelog are installed gzipped at the highest level, without a name
# or time stamp (-n), so that the same sources make the same package. When
# SOURCE_DATE_EPOCH is set (scripts/package.sh sets it), the man page is dated with its
# day instead of the date written in it. Both are made at configure time, so installing
# needs no build beyond the renstamp target.
function(renstamp_gzip source output)
  set(input ${CMAKE_SOURCE_DIR}/${source})
  if(source STREQUAL "man/renstamp.1" AND DEFINED ENV{SOURCE_DATE_EPOCH})
    string(TIMESTAMP day "%Y-%m-%d" UTC)  # the day of SOURCE_DATE_EPOCH
    file(READ ${input} page)
    string(REGEX REPLACE "^(\\.TH [^ ]+ [^ ]+ )[^ ]+" "\\1${day}" page "${page}")
    set(input ${CMAKE_BINARY_DIR}/renstamp.1)
    file(WRITE ${input} "${page}")
  endif()
  execute_process(COMMAND gzip -9nc ${input} OUTPUT_FILE ${output} COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
renstamp_gzip(man/renstamp.1 ${CMAKE_BINARY_DIR}/renstamp.1.gz)
renstamp_gzip(packaging/debian/changelog ${CMAKE_BINARY_DIR}/changelog.gz)

# The C library linked into the musl build, as Debian packaged it: "musl (= 1.2.3-1)",
# the Debian package's Static-Built-Using field, and that package's copyright file, whose
# MIT licence asks that its notice travel with every copy of the binary. Both stay empty
# where the build is not against musl or dpkg does not know musl's files.
set(RENSTAMP_LIBC_SOURCE "")
set(RENSTAMP_LIBC_COPYRIGHT_FILE "")
if(RENSTAMP_LINKED_LIBC)
  execute_process(COMMAND dpkg-query -S ${RENSTAMP_LINKED_LIBC} OUTPUT_VARIABLE owner
                  RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT failed AND owner MATCHES "^([^:, ]+)(:[^:, ]+)?: ")
    set(libc_package ${CMAKE_MATCH_1}${CMAKE_MATCH_2})
    set(libc_doc /usr/share/doc/${CMAKE_MATCH_1}/copyright)
    execute_process(
      COMMAND dpkg-query -W "-f=\${source:Package} (= \${source:Version})" ${libc_package}
      OUTPUT_VARIABLE RENSTAMP_LIBC_SOURCE ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(EXISTS ${libc_doc} AND RENSTAMP_LIBC_SOURCE MATCHES "^[^ ]+ \\(= [^ ]+\\)$")
      set(RENSTAMP_LIBC_COPYRIGHT_FILE ${libc_doc})
    else()
      set(RENSTAMP_LIBC_SOURCE "")
    endif()
  endif()
endif()

# The copyright file in Debian's machine-readable format, its licence terms taken from
# LICENSE: the copyright line, then the terms with each line indented and blank ones
# written as " .". musl's copyright file follows, its header left out and each of its
# file patterns put under musl/, so that its "Files: *" cannot claim renstamp's own files.
file(READ LICENSE RENSTAMP_LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" RENSTAMP_COPYRIGHT "${RENSTAMP_LICENSE}")
set(RENSTAMP_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*\n(Permission is hereby granted)" "\\1"
       RENSTAMP_LICENSE_TERMS "${RENSTAMP_LICENSE}")
string(STRIP "${RENSTAMP_LICENSE_TERMS}" RENSTAMP_LICENSE_TERMS)
string(REPLACE "\n\n" "\n.\n" RENSTAMP_LICENSE_TERMS "${RENSTAMP_LICENSE_TERMS}")
string(REPLACE "\n" "\n " RENSTAMP_LICENSE_TERMS " ${RENSTAMP_LICENSE_TERMS}")
set(RENSTAMP_LIBC_COMMENT "")
set(RENSTAMP_LIBC_PARAGRAPHS "")
if(RENSTAMP_LIBC_COPYRIGHT_FILE)
  set(RENSTAMP_LIBC_COMMENT "
Comment: renstamp is linked statically against musl, built from the Debian
 source package ${RENSTAMP_LIBC_SOURCE}. The paragraphs for files under musl/ are
 that package's copyright file, without its header and with musl/ put before
 each of its file patterns: they describe musl's source.")
  execute_process(COMMAND awk -v prefix=musl/
                          -f ${CMAKE_SOURCE_DIR}/packaging/debian/embedded-copyright.awk
                          ${RENSTAMP_LIBC_COPYRIGHT_FILE}
                  OUTPUT_VARIABLE RENSTAMP_LIBC_PARAGRAPHS COMMAND_ERROR_IS_FATAL ANY)
  string(STRIP "${RENSTAMP_LIBC_PARAGRAPHS}" RENSTAMP_LIBC_PARAGRAPHS)
  set(RENSTAMP_LIBC_PARAGRAPHS "\n\n${RENSTAMP_LIBC_PARAGRAPHS}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${RENSTAMP_LIBC_COPYRIGHT_FILE} packaging/debian/embedded-copyright.awk)
endif()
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

# The Debian package's control file, less its Installed-Size, which scripts/package.sh
# fills in from the files it stages. Written only for the musl build on a machine whose
# dpkg knows musl's source version: scripts/package.sh makes no package without it.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE RENSTAMP_DEB_ARCH
                RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE ${CMAKE_BINARY_DIR}/debian/control)
if(RENSTAMP_LIBC_SOURCE AND NOT failed)
  configure_file(packaging/debian/control.in debian/control @ONLY)
endif()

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
# Another program at work on the old name at the fallback's link, for the fault tests.
add_library(race_at_link MODULE tests/race_at_link.cpp)
# They are preloaded into shells on the way to renstamp as well: no sanitizer runtime there.
foreach(stand_in refuse_noreplace race_at_link)
  target_compile_options(${stand_in} PRIVATE -fno-sanitize=all)
  target_link_options(${stand_in} PRIVATE -fno-sanitize=all)
endforeach()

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
    platform/exe_link_test.cpp
    platform/time_zone_test.cpp)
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
if(RENSTAMP_SANITIZE)
  # A sanitizer runtime starts before a preloaded library is ready, so this build reads the
  # pinned moment itself, and the cases that need a stand-in library are skipped here.
  target_compile_definitions(renstamp PRIVATE RENSTAMP_TEST_CLOCK)
  list(APPEND RENSTAMP_POSIX_TOOL --clock-in-binary)
endif()
add_test(NAME e2e_posix
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e_test.py
          ${RENSTAMP_POSIX_TOOL})
set(RENSTAMP_FAULT_TEST ${CMAKE_CURRENT_SOURCE_DIR}/tests/fault_test.py ${RENSTAMP_POSIX_TOOL}
  --race-at-link $<TARGET_FILE:race_at_link>)
add_test(NAME fault_posix COMMAND Python3::Interpreter ${RENSTAMP_FAULT_TEST})
# The fault and race tests again on a bindfs mount, a file system that refuses
# RENAME_NOREPLACE itself. It takes root, /dev/fuse and bindfs; without them the test says
# so in one line and counts as skipped.
add_test(NAME fault_posix_bindfs COMMAND Python3::Interpreter ${RENSTAMP_FAULT_TEST} --bindfs)
set_tests_properties(fault_posix_bindfs PROPERTIES SKIP_RETURN_CODE 77)
# The local time against date's: a dynamic build against musl, the shipped binary's C
# library, whose clock a preload can pin. A sanitizer build takes no preload; without
# musl-tools there is no musl build. Either way the test says so in one line, skipped.
set(RENSTAMP_TIME_ZONE_TEST ${CMAKE_CURRENT_SOURCE_DIR}/tests/time_zone_test.py)
if(RENSTAMP_STATIC AND RENSTAMP_MUSL_SPECS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_executable(renstamp-musl-dynamic
    ${RENSTAMP_PURE_SOURCES} ${RENSTAMP_APP_SOURCES} ${RENSTAMP_POSIX_SOURCES})
  target_include_directories(renstamp-musl-dynamic PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(renstamp-musl-dynamic PRIVATE -specs=${RENSTAMP_MUSL_SPECS} -nostdinc++
    ${RENSTAMP_WARNINGS} -fno-exceptions -fno-rtti)
  # As needed: g++ names its C++ library too, which is built against glibc and not used.
  target_link_options(renstamp-musl-dynamic PRIVATE -specs=${RENSTAMP_MUSL_SPECS} -Wl,--as-needed)
  add_test(NAME time_zone_posix
    COMMAND Python3::Interpreter ${RENSTAMP_TIME_ZONE_TEST}
            --binary $<TARGET_FILE:renstamp-musl-dynamic> --musl-specs ${RENSTAMP_MUSL_SPECS})
elseif(RENSTAMP_SANITIZE)
  add_test(NAME time_zone_posix COMMAND Python3::Interpreter ${RENSTAMP_TIME_ZONE_TEST}
    --skip "a sanitizer build takes no clock preload; the native preset runs it")
else()
  add_test(NAME time_zone_posix COMMAND Python3::Interpreter ${RENSTAMP_TIME_ZONE_TEST}
    --skip "no musl build here (it needs g++ and musl-gcc.specs, Debian package musl-tools)")
endif()
set_tests_properties(time_zone_posix PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
# The same cases with the program at a path of another length than the build tree's:
# nothing may hang on, or follow from, how long the path to the program is.
add_test(NAME e2e_posix_long_path
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e_test.py
          ${RENSTAMP_POSIX_TOOL} --path-length 150)

if(RENSTAMP_FUZZ)
  include(cmake/Fuzz.cmake)
endif()
