# renstamp.exe: a console program that imports from KERNEL32.dll and nothing else.
# No C runtime is linked; platform/win32.cpp provides the entry and the memory helpers.
set(RENSTAMP_FREESTANDING
  -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-stack-protector
  -fno-tree-loop-distribute-patterns -ffunction-sections -fdata-sections)
target_compile_options(renstamp_pure PRIVATE ${RENSTAMP_FREESTANDING})

add_executable(renstamp ${RENSTAMP_APP_SOURCES} platform/win32.cpp)
target_compile_options(renstamp PRIVATE ${RENSTAMP_WARNINGS} ${RENSTAMP_FREESTANDING})
target_link_libraries(renstamp PRIVATE renstamp_pure kernel32)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(RENSTAMP_ENTRY _mainCRTStartup)  # 32-bit symbols carry a leading underscore
else()
  set(RENSTAMP_ENTRY mainCRTStartup)
endif()
target_link_options(renstamp PRIVATE
  -nostdlib -nostartfiles -mconsole -Wl,-e,${RENSTAMP_ENTRY} -Wl,--gc-sections -s)
# The Windows zip holds both exes, each in a folder of its own, a short README and the
# licence, both with Windows line ends.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  install(TARGETS renstamp RUNTIME DESTINATION win32)
else()
  install(TARGETS renstamp RUNTIME DESTINATION win64)
  set(RENSTAMP_WIN32_BUILD ${CMAKE_SOURCE_DIR}/build/win32 CACHE PATH
      "Build tree of the 32-bit exe that the Windows zip takes in")
  configure_file(packaging/CPackWindowsZip.cmake.in ${CMAKE_BINARY_DIR}/CPackWindowsZip.cmake @ONLY)
endif()
install(FILES packaging/README-windows.txt DESTINATION . RENAME README.txt)
configure_file(LICENSE LICENSE.txt NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/LICENSE.txt DESTINATION .)

include(CTest)
if(BUILD_TESTING)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  # Every Windows exe is checked for its shape; only a 64-bit one can run here, under Wine.
  add_test(NAME exe_structure
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/exe_structure_test.py
            $<TARGET_FILE:renstamp> ${CMAKE_SYSTEM_PROCESSOR})
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    add_test(NAME e2e_wine
      COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e_test.py
              --binary $<TARGET_FILE:renstamp> --wine)
  endif()
endif()
