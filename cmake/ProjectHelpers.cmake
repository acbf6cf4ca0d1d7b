# Small helpers shared by every folder of the build.

# add_subdirectory_if_exists(dir...): folders appear as their work lands.
function(add_subdirectory_if_exists)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# project_sanitizer_environment(<test>): a test under a sanitizer fails on its first report. Under
# ThreadSanitizer it reads the project's suppressions (reports wholly inside the uninstrumented
# Debian libraries); under UBSan a report halts the test instead of scrolling past.
function(project_sanitizer_environment test)
  if(SANITIZE MATCHES "thread")
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
      "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp second_deadlock_stack=1 history_size=4")
  endif()
  if(SANITIZE MATCHES "undefined")
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1 print_stacktrace=1")
  endif()
endfunction()

# project_add_test(NAME <name> LABEL <label> SOURCES <src...> [LIBS <lib...>] [PROPERTIES <k v...>])
# One GoogleTest program is one CTest test, so a fixture's servers start once per program.
function(project_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(NOT T_NAME OR NOT T_LABEL)
    message(FATAL_ERROR "project_add_test needs NAME and LABEL")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES LABELS ${T_LABEL} TIMEOUT 600)
  if(T_PROPERTIES)
    set_tests_properties(${T_NAME} PROPERTIES ${T_PROPERTIES})
  endif()
  project_sanitizer_environment(${T_NAME})
endfunction()

# project_add_bench(NAME <name> SOURCES <src...> [LIBS <lib...>])
# The program lands in <build>/bench and is part of the target "benchmarks" that scripts/bench builds;
# it sees the shared baselines and repetition helpers (bench/support).
function(project_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT BUILD_BENCH)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} bench_support benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  set_property(GLOBAL APPEND PROPERTY PROJECT_BENCH_TARGETS ${B_NAME})
endfunction()

# project_add_fuzz(NAME <name> LABEL <label> SOURCES <src...> CORPUS <dir> [MAX_LEN <bytes>] [LIBS <lib...>])
# The target defines LLVMFuzzerTestOneInput. Built normally it replays its seed corpus as a test;
# with BUILD_FUZZ and clang it becomes a libFuzzer program. Each target leaves a line in
# <build>/fuzz-targets.txt (name, seed folder, libFuzzer options) for scripts/fuzz.
function(project_add_fuzz)
  cmake_parse_arguments(F "" "NAME;LABEL;CORPUS;MAX_LEN" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} Threads::Threads)
  target_include_directories(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/common)
  if(BUILD_FUZZ)
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${F_NAME} PRIVATE fuzz_replay_main)
  endif()
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(BUILD_FUZZ)
    # libFuzzer runs its seeds once and stops, instead of fuzzing into the seed folder.
    add_test(NAME ${F_NAME}_replay COMMAND ${F_NAME} -runs=0 ${F_CORPUS})
  else()
    add_test(NAME ${F_NAME}_replay COMMAND ${F_NAME} ${F_CORPUS})
  endif()
  set_tests_properties(${F_NAME}_replay PROPERTIES LABELS ${F_LABEL} TIMEOUT 300)
  project_sanitizer_environment(${F_NAME}_replay)
  set(options "")
  if(F_MAX_LEN)
    set(options "-max_len=${F_MAX_LEN}")
  endif()
  set_property(GLOBAL APPEND_STRING PROPERTY PROJECT_FUZZ_TARGETS "${F_NAME}\t${F_CORPUS}\t${options}\n")
  set_property(GLOBAL APPEND PROPERTY PROJECT_FUZZ_TARGET_NAMES ${F_NAME})
endfunction()

# Writes <build>/fuzz-targets.txt from the targets added so far, and the target "fuzz_targets" that
# builds only them (scripts/fuzz needs no tests); the top level calls it last.
function(project_write_fuzz_manifest)
  get_property(targets GLOBAL PROPERTY PROJECT_FUZZ_TARGETS)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets.txt "${targets}")
  get_property(names GLOBAL PROPERTY PROJECT_FUZZ_TARGET_NAMES)
  add_custom_target(fuzz_targets DEPENDS ${names})
endfunction()

# instrument_add_program(NAME <program> LIBRARY <lib> [SCENARIO <file>])
# The program's main only calls <program>Main(argc, argv) of its library (a dash in the name becomes
# an underscore). With a scenario the test build also gets <program>-devsim: the same entry on a
# simulated board built from that file (a test program only).
function(instrument_add_program)
  cmake_parse_arguments(P "" "NAME;LIBRARY;SCENARIO" "" ${ARGN})
  string(REPLACE "-" "_" entry "${P_NAME}Main")
  set(devsimDir ${PROJECT_SOURCE_DIR}/instrument/platform/devsim/tavdevsim)
  add_executable(${P_NAME} ${devsimDir}/ProgramMain.cpp)
  target_compile_definitions(${P_NAME} PRIVATE TAVDEVSIM_PROGRAM_MAIN=${entry})
  target_link_libraries(${P_NAME} PRIVATE ${P_LIBRARY})
  if(P_SCENARIO)
    get_filename_component(scenario ${P_SCENARIO} ABSOLUTE)
    add_executable(${P_NAME}-devsim ${devsimDir}/DevsimMain.cpp)
    target_compile_definitions(${P_NAME}-devsim PRIVATE TAVDEVSIM_PROGRAM_MAIN=${entry}
                                                        TAVDEVSIM_SCENARIO="${scenario}")
    target_link_libraries(${P_NAME}-devsim PRIVATE ${P_LIBRARY} tavdevsim)
  endif()
endfunction()
