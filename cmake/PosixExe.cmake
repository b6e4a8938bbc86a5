# renstamp for Linux and other POSIX systems, with its unit, end-to-end and fuzz tests.
set(RENSTAMP_POSIX_SOURCES platform/posix.cpp platform/posix_rename.cpp)

# The shipped binary is linked dynamically against the system's C library, so that its
# local time and its reasons are those of date and mv. Its hardening starts from what
# Debian 12's dpkg-buildflags gives with DEB_BUILD_MAINT_OPTIONS=hardening=+all:
#   -fstack-protector-strong, -Wformat -Werror=format-security (CXXFLAGS),
#   -D_FORTIFY_SOURCE=2 (CPPFLAGS), -Wl,-z,relro, and with +all -Wl,-z,now (LDFLAGS),
#   and PIE, which dpkg leaves to the compiler's default; here -fPIE/-pie are asked for
#   (POSITION_INDEPENDENT_CODE with check_pie_supported), whatever the compiler's default.
# It goes beyond that in three flags that Debian 12's dpkg-buildflags does not give:
#   -D_FORTIFY_SOURCE=3 for =2: also checks the copies whose room is known only at run
#     time, which =2 leaves as plain memcpy calls;
#   -fstack-clash-protection: a frame larger than a guard page is probed page by page, so
#     the stack cannot be grown past its guard into another mapping;
#   -fcf-protection: IBT and SHSTK marks on our code; the program carries them only where
#     the C start files have them too, which Debian 12's do not.
# Sanitizer builds, which are never shipped, take their own instrumentation instead.
set(RENSTAMP_HARDENING_COMPILE -fstack-protector-strong -fstack-clash-protection -fcf-protection
  -Wformat -Werror=format-security)
set(RENSTAMP_HARDENING_DEFINES _FORTIFY_SOURCE=3)
set(RENSTAMP_HARDENING_LINK -Wl,-z,relro -Wl,-z,now)
if(NOT RENSTAMP_SANITIZE)
  include(CheckPIESupported)
  check_pie_supported()
  set_property(TARGET renstamp_pure PROPERTY POSITION_INDEPENDENT_CODE ON)
  target_compile_options(renstamp_pure PRIVATE ${RENSTAMP_HARDENING_COMPILE})
  target_compile_definitions(renstamp_pure PRIVATE ${RENSTAMP_HARDENING_DEFINES})
endif()

add_executable(renstamp ${RENSTAMP_APP_SOURCES} ${RENSTAMP_POSIX_SOURCES})
target_link_libraries(renstamp PRIVATE renstamp_pure)
target_compile_options(renstamp PRIVATE ${RENSTAMP_WARNINGS} -fno-exceptions -fno-rtti)
# The usage text and the failure paths are never inlined into the plain road: a frame of a
# page or more is touched page by page as it is taken (-fstack-clash-protection), and a
# run then touches only the pages its own road needs (app/renstamp.cpp).
target_compile_definitions(renstamp PRIVATE "RENSTAMP_OFF_THE_ROAD=__attribute__((noinline))")
# Nothing here uses the C++ library: linked as needed, the binary names the C library alone.
target_link_options(renstamp PRIVATE -Wl,--as-needed)
if(NOT RENSTAMP_SANITIZE)
  # -O2, as Debian builds: fortified calls need the optimizer to know the buffers' sizes.
  target_compile_options(renstamp PRIVATE -O2 ${RENSTAMP_HARDENING_COMPILE})
  target_compile_options(renstamp_pure PRIVATE -O2)
  target_compile_definitions(renstamp PRIVATE ${RENSTAMP_HARDENING_DEFINES})
  set_property(TARGET renstamp PROPERTY POSITION_INDEPENDENT_CODE ON)
  target_link_options(renstamp PRIVATE ${RENSTAMP_HARDENING_LINK})
endif()
include(GNUInstallDirs)
# Every folder the install puts files in, the hooks' included (packaging/desktop/hooks.cmake
# names those). Before the first file goes in, the ones missing are noted; at the end, those
# the install made go to install_folders.txt, which scripts/uninstall.sh reads
# (cmake/InstallFolders.cmake).
set(RENSTAMP_FOLDERS ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DOCDIR}
  ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions ${CMAKE_INSTALL_LIBEXECDIR}/renstamp)
foreach(hooks kio/servicemenus file-manager/actions Thunar/sendto nemo/actions
        "renstamp/nautilus/Rename with a date stamp")
  list(APPEND RENSTAMP_FOLDERS "${CMAKE_INSTALL_DATAROOTDIR}/${hooks}")
endforeach()
function(renstamp_install_folders step)
  set(folders "")
  foreach(folder IN LISTS RENSTAMP_FOLDERS)
    string(APPEND folders " \"${folder}\"")
  endforeach()
  install(CODE "
    set(RENSTAMP_FOLDERS_STEP ${step})
    set(RENSTAMP_FOLDERS ${folders})
    set(RENSTAMP_WORK \"${CMAKE_BINARY_DIR}\")
    include(\"${CMAKE_SOURCE_DIR}/cmake/InstallFolders.cmake\")")
endfunction()
renstamp_install_folders(before)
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
# The file managers' hooks and the launcher they start, written as they are installed:
# their paths come from the prefix given then (packaging/desktop/hooks.cmake).
install(CODE "
  set(RENSTAMP_BIN \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/renstamp\")
  set(RENSTAMP_LIBEXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/renstamp\")
  set(RENSTAMP_SHARE \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}\")
  set(RENSTAMP_SOURCE \"${CMAKE_SOURCE_DIR}\")
  set(RENSTAMP_WORK \"${CMAKE_BINARY_DIR}\")
  include(\"${CMAKE_SOURCE_DIR}/packaging/desktop/hooks.cmake\")")
renstamp_install_folders(after)
# The Debian package's control file, less the fields that scripts/package.sh works out
# from the files it stages: Installed-Size, and Depends from the libraries the binary
# needs (dpkg-shlibdeps).
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE RENSTAMP_DEB_ARCH
                RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE ${CMAKE_BINARY_DIR}/deb-control)
if(NOT failed)
  configure_file(packaging/debian/control.in deb-control @ONLY)
endif()

include(CTest)
if(NOT BUILD_TESTING)
  return()
endif()


# scripts/test.sh installs GoogleTest; building the tool alone does not need it.
find_package(GTest)
if(GTest_FOUND)
  add_executable(renstamp_unit_tests
    naming/characters_test.cpp
    naming/path_parts_test.cpp
    naming/stamp_test.cpp
    app/help_test.cpp
    app/request_test.cpp
    app/report_test.cpp
    app/report.cpp
    platform/terminal_text_test.cpp
    platform/command_line_test.cpp
    platform/console_pause_test.cpp
    platform/exe_link_test.cpp
    sendto/quote_test.cpp
    sendto/layouts_test.cpp)
  target_link_libraries(renstamp_unit_tests PRIVATE renstamp_pure GTest::gtest_main)
  target_compile_options(renstamp_unit_tests PRIVATE ${RENSTAMP_WARNINGS})
  gtest_discover_tests(renstamp_unit_tests)
else()
  message(WARNING "GoogleTest not found (libgtest-dev): no unit tests; scripts/test.sh installs it")
  add_test(NAME unit_tests_missing COMMAND false)  # a test run must not pass without them
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
if(NOT RENSTAMP_SANITIZE)
  # Linked against the C library alone, position-independent, with full RELRO and
  # BIND_NOW, and every protection hardening-check looks for: the shape of what is shipped.
  add_test(NAME shipped_structure
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/elf_structure_test.py
            $<TARGET_FILE:renstamp>)
endif()
set(RENSTAMP_POSIX_TOOL --binary $<TARGET_FILE:renstamp>)
if(RENSTAMP_SANITIZE)
  # A sanitizer runtime starts before a preloaded library is ready, so this build reads the
  # pinned moment itself, and the cases that need a stand-in library are skipped here.
  target_compile_definitions(renstamp PRIVATE RENSTAMP_TEST_CLOCK)
  list(APPEND RENSTAMP_POSIX_TOOL --clock-in-binary)
endif()
add_test(NAME e2e_posix
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e_test.py
          ${RENSTAMP_POSIX_TOOL})
# The tracer that holds the program at each file-system call, to play another program or
# fail a call there (x86-64 registers). A tool of the tests: no sanitizer runtime in it.
set(RENSTAMP_FAULT_TEST ${CMAKE_CURRENT_SOURCE_DIR}/tests/fault_test.py ${RENSTAMP_POSIX_TOOL})
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  enable_language(C)
  add_executable(hold_steps tests/hold_steps.c)
  target_compile_options(hold_steps PRIVATE -fno-sanitize=all)
  target_link_options(hold_steps PRIVATE -fno-sanitize=all)
  list(APPEND RENSTAMP_FAULT_TEST --hold-steps $<TARGET_FILE:hold_steps>)
endif()
add_test(NAME fault_posix COMMAND Python3::Interpreter ${RENSTAMP_FAULT_TEST})
# The fault and race tests again on a bindfs mount, a file system that refuses
# RENAME_NOREPLACE itself. It takes root, /dev/fuse and bindfs; without them the test says
# so in one line and counts as skipped.
add_test(NAME fault_posix_bindfs COMMAND Python3::Interpreter ${RENSTAMP_FAULT_TEST} --bindfs)
set_tests_properties(fault_posix_bindfs PROPERTIES SKIP_RETURN_CODE 77)
# Every interleaving of the fallback's steps with another program's actions (each letter
# of its alphabet at each step, through the mount and from the server's side) and with a
# second run of the program (at each pair of steps, on the first five roads), on the
# shipped binary held at each file-system call by a ptrace tracer (x86-64 registers): the
# flag refused at the system call, and the mounts of tests/mounts.py that the check finds
# right (bindfs, sshfs, exfat-fuse, fusefat, encfs, mergerfs); a road this machine cannot
# make is said in one line, and with none the test counts as skipped. On the shipped
# binary alone: a sanitizer build takes no clock preload. The rclone and SMB roads, where
# the check still finds wrong runs and rclone's alone takes some 20 minutes, and the
# longer mode (--pairs) are run by hand (docs/DEVELOPING.md).
if(NOT RENSTAMP_SANITIZE AND TARGET hold_steps)
  add_test(NAME interleave_posix
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/interleave_test.py
            --binary $<TARGET_FILE:renstamp> --tracer $<TARGET_FILE:hold_steps>
            --road flag --road bindfs --road sshfs --road exfat-fuse --road fusefat
            --road encfs --road mergerfs)
  set_tests_properties(interleave_posix PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1800)
  # The model that judges those runs, on runs made up by hand.
  add_test(NAME interleave_model
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/interleave_model_test.py)
endif()
# Real runs of the shipped binary, untraced, racing each other, mv and a program saving
# over the file, on the mounts that refuse RENAME_NOREPLACE (tests/mounts.py); and a file
# and a directory renamed alone there. A road this machine cannot make is said in one
# line, and with none the test counts as skipped. On the shipped binary alone: a
# sanitizer build takes no clock preload. The longer mode (--longer: the races on the
# rclone and SMB mounts too) is run by hand.
if(NOT RENSTAMP_SANITIZE)
  add_test(NAME race_posix
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/race_test.py
            --binary $<TARGET_FILE:renstamp>)
  set_tests_properties(race_posix PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
endif()
# The local time against date's, on the shipped binary with its clock pinned. A
# sanitizer build takes no preload: there the test says so in one line, skipped.
set(RENSTAMP_TIME_ZONE_TEST ${CMAKE_CURRENT_SOURCE_DIR}/tests/time_zone_test.py)
if(RENSTAMP_SANITIZE)
  add_test(NAME time_zone_posix COMMAND Python3::Interpreter ${RENSTAMP_TIME_ZONE_TEST}
    --skip "a sanitizer build takes no clock preload; the native preset runs it")
else()
  add_test(NAME time_zone_posix COMMAND Python3::Interpreter ${RENSTAMP_TIME_ZONE_TEST}
    --binary $<TARGET_FILE:renstamp>)
endif()
set_tests_properties(time_zone_posix PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
# The file managers' hooks and their launcher, installed from this tree under a scratch
# prefix and run as the file managers run them, on the shipped binary with its clock
# pinned; refusals reach a notification service on a session bus of the test's own.
if(NOT RENSTAMP_SANITIZE)
  add_test(NAME desktop_hooks
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/desktop_test.py
            --build ${CMAKE_BINARY_DIR})
endif()
# The same cases with the program at a path of another length than the build tree's:
# nothing may hang on, or follow from, how long the path to the program is.
add_test(NAME e2e_posix_long_path
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e_test.py
          ${RENSTAMP_POSIX_TOOL} --path-length 150)

if(RENSTAMP_FUZZ)
  include(cmake/Fuzz.cmake)
endif()
