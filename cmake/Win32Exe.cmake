# renstamp.exe: a console program that imports from KERNEL32.dll and nothing else.
# No C runtime is linked; platform/win32.cpp provides the entry, platform/no_crt_win32.cpp
# the memory helpers.
# Without frame pointers, which nothing here walks: on 32-bit Windows GCC keeps them by
# default, at about 5% of the exe's code (64-bit code omits them anyway).
set(RENSTAMP_FREESTANDING
  -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-stack-protector
  -fno-tree-loop-distribute-patterns -ffunction-sections -fdata-sections -fomit-frame-pointer)
target_compile_options(renstamp_pure PRIVATE ${RENSTAMP_FREESTANDING})
# Built for size, optimized across files (-Oz with link-time optimization): a tool this
# small gains nothing from -O3's unrolled copies.
set_property(TARGET renstamp_pure PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
target_compile_options(renstamp_pure PRIVATE -Oz)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(RENSTAMP_ENTRY _mainCRTStartup)  # 32-bit symbols carry a leading underscore
else()
  set(RENSTAMP_ENTRY mainCRTStartup)
endif()

# The resources: the manifest and a version resource (platform/win32.rc.in), its
# copyright line taken from LICENSE.
find_program(CMAKE_RC_COMPILER ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-windres REQUIRED)
enable_language(RC)
file(READ LICENSE RENSTAMP_LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
string(REGEX MATCH "Copyright \\(c\\) [^\n]+" RENSTAMP_COPYRIGHT_LINE "${RENSTAMP_LICENSE}")
set(RENSTAMP_MANIFEST_RESOURCE "1 24 \"${CMAKE_CURRENT_SOURCE_DIR}/platform/win32.manifest\"")
configure_file(platform/win32.rc.in renstamp.rc @ONLY)
set_property(SOURCE ${CMAKE_BINARY_DIR}/renstamp.rc APPEND PROPERTY OBJECT_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/platform/win32.manifest)
# The Send To companion takes the same manifest, with version strings of its own.
configure_file(sendto/sendto.rc.in renstamp-sendto.rc @ONLY)
set_property(SOURCE ${CMAKE_BINARY_DIR}/renstamp-sendto.rc APPEND PROPERTY OBJECT_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/platform/win32.manifest)
# The same exe without the manifest, for the tests only: it runs on the ANSI code page of
# the locale, as Windows before 10 1903 runs the shipped one.
set(RENSTAMP_MANIFEST_RESOURCE "// (no manifest)")
configure_file(platform/win32.rc.in renstamp-acp.rc @ONLY)

function(renstamp_win32_exe name resources)
  add_executable(${name} ${RENSTAMP_APP_SOURCES} platform/win32.cpp platform/no_crt_win32.cpp ${resources})
  target_compile_options(${name} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${RENSTAMP_WARNINGS} ${RENSTAMP_FREESTANDING} -Oz>)
  target_link_libraries(${name} PRIVATE renstamp_pure kernel32)
  # Built for size: the compiler may inline the failure paths (app/renstamp.cpp).
  target_compile_definitions(${name} PRIVATE RENSTAMP_OFF_THE_ROAD=)
  set_property(TARGET ${name} PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
  # The base relocations stay, though their section takes a 512-byte block: without them
  # Windows can only load the exe at its fixed image base, with no address space layout
  # randomization. cmake/win32-sections.ld lays out the sections. Terminal-server aware, as
  # Microsoft's linker marks every console exe: no per-session compatibility shims.
  target_link_options(${name} PRIVATE
    -Oz -nostdlib -nostartfiles -mconsole -Wl,-e,${RENSTAMP_ENTRY} -Wl,--gc-sections -s
    -Wl,--tsaware -Wl,-T,${CMAKE_CURRENT_SOURCE_DIR}/cmake/win32-sections.ld)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS
               ${CMAKE_CURRENT_SOURCE_DIR}/cmake/win32-sections.ld)
endfunction()
renstamp_win32_exe(renstamp ${CMAKE_BINARY_DIR}/renstamp.rc)

# renstamp-sendto.exe, shipped beside renstamp.exe: it sets up Explorer's Send To and runs
# renstamp.exe from its own folder on what is sent. A window-subsystem program, so no
# console window flashes; no C runtime either (sendto/entry_win32.cpp has the entry), and
# it imports from kernel32, user32 (message boxes), shell32 (the Send To folder) and ole32
# (the shell's shortcut object) only.
add_executable(renstamp-sendto
  sendto/entry_win32.cpp platform/no_crt_win32.cpp sendto/wide_text_win32.cpp
  sendto/system_text_win32.cpp sendto/message_win32.cpp sendto/run_win32.cpp
  sendto/shortcuts_win32.cpp ${CMAKE_BINARY_DIR}/renstamp-sendto.rc)
# Each step of a run stays a function of its own, not a copy inlined in the one that calls
# it: some 200 bytes less in all, a 512-byte block of the exe.
target_compile_options(renstamp-sendto PRIVATE
  $<$<COMPILE_LANGUAGE:CXX>:${RENSTAMP_WARNINGS} ${RENSTAMP_FREESTANDING} -Oz
                            -fno-inline-functions-called-once>)
target_link_libraries(renstamp-sendto PRIVATE renstamp_pure kernel32 user32 shell32 ole32)
set_property(TARGET renstamp-sendto PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(RENSTAMP_WINDOW_ENTRY _WinMainCRTStartup)
else()
  set(RENSTAMP_WINDOW_ENTRY WinMainCRTStartup)
endif()
target_link_options(renstamp-sendto PRIVATE
  -Oz -fno-inline-functions-called-once -nostdlib -nostartfiles -mwindows
  -Wl,-e,${RENSTAMP_WINDOW_ENTRY} -Wl,--gc-sections -s
  -Wl,--tsaware -Wl,-T,${CMAKE_CURRENT_SOURCE_DIR}/cmake/win32-sections.ld)
set_property(TARGET renstamp-sendto APPEND PROPERTY LINK_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/cmake/win32-sections.ld)
# The Windows zip (scripts/package.sh) holds both exes, each in a folder of its own with
# its Send To companion, a short README and the licence, both with Windows line ends.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  install(TARGETS renstamp renstamp-sendto RUNTIME DESTINATION win32)
else()
  install(TARGETS renstamp renstamp-sendto RUNTIME DESTINATION win64)
endif()
configure_file(packaging/README-windows.txt README.txt NEWLINE_STYLE CRLF)
configure_file(LICENSE LICENSE.txt NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/README.txt ${CMAKE_BINARY_DIR}/LICENSE.txt DESTINATION .)

include(CTest)
if(BUILD_TESTING)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  # Each Windows exe is checked for its shape and size, then runs every end-to-end case
  # under Wine, the 32-bit one on Wine's 32-bit loader.
  add_test(NAME exe_structure
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/exe_structure_test.py
            $<TARGET_FILE:renstamp> ${CMAKE_SYSTEM_PROCESSOR} ${PROJECT_VERSION})
  add_test(NAME exe_structure_sendto
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/exe_structure_test.py
            $<TARGET_FILE:renstamp-sendto> ${CMAKE_SYSTEM_PROCESSOR} ${PROJECT_VERSION})
  add_test(NAME e2e_wine
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e_test.py
            --binary $<TARGET_FILE:renstamp> --wine)
  # The same exe without its manifest runs on the locale's ANSI code page, as on Windows
  # before 10 1903: code page 932 with its lead bytes, and names it cannot hold exactly.
  # It is built as renstamp.exe in a folder of its own, as the tests expect the name.
  renstamp_win32_exe(renstamp-acp ${CMAKE_BINARY_DIR}/renstamp-acp.rc)
  set_target_properties(renstamp-acp PROPERTIES OUTPUT_NAME renstamp
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/without-manifest)
  add_test(NAME e2e_wine_without_manifest
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e_test.py
            --binary $<TARGET_FILE:renstamp-acp> --wine -k JapaneseWindows -k AnsiCodePage)
  # The same exe with the wait for a key bounded at 3 seconds instead of 3 minutes, so that
  # a test sees the bound close the window without waiting minutes; also renstamp.exe.
  renstamp_win32_exe(renstamp-short-wait ${CMAKE_BINARY_DIR}/renstamp.rc)
  target_compile_definitions(renstamp-short-wait PRIVATE RENSTAMP_TEST_KEY_WAIT=3000)
  set_target_properties(renstamp-short-wait PROPERTIES OUTPUT_NAME renstamp
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/short-wait)
  # Starts an exe in a console without a window, as services and launchers do.
  add_executable(no_window_launcher tests/no_window_launcher.cpp)
  target_link_options(no_window_launcher PRIVATE -static)
  # The Send To companion under Wine: the shortcuts it makes, read back by the shell
  # (tests/read_shortcut.cpp), the files a shortcut's command line renames, its message.
  add_executable(read_shortcut tests/read_shortcut.cpp)
  target_link_libraries(read_shortcut PRIVATE ole32 shell32 uuid)
  target_link_options(read_shortcut PRIVATE -static)
  add_test(NAME sendto_wine
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/sendto_test.py
            --companion $<TARGET_FILE:renstamp-sendto> --reader $<TARGET_FILE:read_shortcut>
            --launcher $<TARGET_FILE:no_window_launcher>)
  set_tests_properties(sendto_wine PROPERTIES TIMEOUT 1500)
  set_tests_properties(e2e_wine e2e_wine_without_manifest PROPERTIES ENVIRONMENT
                       "RENSTAMP_NO_WINDOW_LAUNCHER=$<TARGET_FILE:no_window_launcher>;RENSTAMP_SHORT_WAIT_EXE=$<TARGET_FILE:renstamp-short-wait>")
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # Where the kernel refuses 32-bit code that loader runs under an emulator, and where
    # there is none either the exe is not run: the end-to-end test then ends as skipped
    # (status 77), and before any test ctest prints the line that says which of these it is.
    set_tests_properties(e2e_wine e2e_wine_without_manifest sendto_wine PROPERTIES
                         SKIP_RETURN_CODE 77)
    file(WRITE ${CMAKE_BINARY_DIR}/CTestCustom.cmake
      "set(CTEST_CUSTOM_PRE_TEST [[\"${Python3_EXECUTABLE}\" \"${CMAKE_CURRENT_SOURCE_DIR}/tests/win32_route.py\"]])\n")
  endif()
endif()
