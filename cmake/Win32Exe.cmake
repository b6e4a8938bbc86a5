# renstamp.exe: a console program that imports from KERNEL32.dll and nothing else.
# No C runtime is linked; platform/win32.cpp provides the entry and the memory helpers.
set(RENSTAMP_FREESTANDING
  -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-stack-protector
  -fno-tree-loop-distribute-patterns -ffunction-sections -fdata-sections)
target_compile_options(renstamp_pure PRIVATE ${RENSTAMP_FREESTANDING})
# Built for size, optimized across files (-Os with link-time optimization): a tool this
# small gains nothing from -O3's unrolled copies.
set_property(TARGET renstamp_pure PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
target_compile_options(renstamp_pure PRIVATE -Os)

add_executable(renstamp ${RENSTAMP_APP_SOURCES} platform/win32.cpp)
target_compile_options(renstamp PRIVATE ${RENSTAMP_WARNINGS} ${RENSTAMP_FREESTANDING})
target_link_libraries(renstamp PRIVATE renstamp_pure kernel32)
set_property(TARGET renstamp PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
target_compile_options(renstamp PRIVATE -Os)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(RENSTAMP_ENTRY _mainCRTStartup)  # 32-bit symbols carry a leading underscore
else()
  set(RENSTAMP_ENTRY mainCRTStartup)
endif()
# The base relocations stay, though they cost 1 KiB: without them Windows can only load
# the exe at its fixed image base, with no address space layout randomization.
target_link_options(renstamp PRIVATE
  -Os -nostdlib -nostartfiles -mconsole -Wl,-e,${RENSTAMP_ENTRY} -Wl,--gc-sections -s)
# The Windows zip (scripts/package.sh) holds both exes, each in a folder of its own, a
# short README and the licence, both with Windows line ends.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  install(TARGETS renstamp RUNTIME DESTINATION win32)
else()
  install(TARGETS renstamp RUNTIME DESTINATION win64)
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
            $<TARGET_FILE:renstamp> ${CMAKE_SYSTEM_PROCESSOR})
  add_test(NAME e2e_wine
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e_test.py
            --binary $<TARGET_FILE:renstamp> --wine)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # Where the kernel refuses 32-bit code that loader runs under an emulator, and where
    # there is none either the exe is not run: the end-to-end test then ends as skipped
    # (status 77), and before any test ctest prints the line that says which of these it is.
    set_tests_properties(e2e_wine PROPERTIES SKIP_RETURN_CODE 77)
    file(WRITE ${CMAKE_BINARY_DIR}/CTestCustom.cmake
      "set(CTEST_CUSTOM_PRE_TEST [[\"${Python3_EXECUTABLE}\" \"${CMAKE_CURRENT_SOURCE_DIR}/tests/win32_route.py\"]])\n")
  endif()
endif()
