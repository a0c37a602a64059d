# Registers a GoogleTest executable with CTest. Every test runs headless with a
# private configuration directory, and knows the source and run directories.
#   game_gtest(target [SERIAL] [WORKING_DIRECTORY dir] [PREFIX text] [ENV NAME=value ...])
# SERIAL runs each of the target's tests with no other test beside it (real input on the
# shared X display, where another test's window could take the focus). PREFIX goes before
# each test's name, for a second executable built from the same tests.
function(game_gtest target)
  cmake_parse_arguments(ARG "SERIAL" "WORKING_DIRECTORY;PREFIX" "ENV" ${ARGN})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-config/${target})
  # The environment goes through env(1) as the tests' launcher: CTest's ENVIRONMENT
  # property loses its list structure on the way through test discovery.
  set(launcher /usr/bin/env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
    XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config/${target}
    GAME_SOURCE_DIR=${CMAKE_SOURCE_DIR} GAME_RUN_DIR=${GAME_RUN_DIR}
    LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tools/lsan-suppressions.txt:print_suppressions=0
    TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tools/tsan-suppressions.txt ${ARG_ENV})
  # Under the sanitizers a test whose leak checker crashed at exit runs once more.
  if(GAME_SANITIZE)
    list(APPEND launcher ${CMAKE_SOURCE_DIR}/tools/leak-check-rerun)
  endif()
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_PREFIX "${ARG_PREFIX}"
    PROPERTIES TIMEOUT 300 RUN_SERIAL ${ARG_SERIAL})
endfunction()

# The random-input suite of one test folder: a bounded GoogleTest executable `test` built
# from random_inputs_test.cpp that runs in every build (and so under the sanitizers), and,
# in the fuzz build (GAME_FUZZ), a seed writer from seeds.cpp and one libFuzzer target per
# name in TARGETS, each built from <target>.cpp:
#   game_fuzz_suite(test TARGETS t... LIBS lib... [INCLUDES dir...])
# The seed writer is run as `seeds <dir> <run dir>` and writes <dir>/<target>/ for every
# target. Each target is a test of the same name that fuzzes for GAME_FUZZ_SECONDS (10
# when unset) from a corpus kept in <target>.work/, and joins fuzz_all. The game's
# generated content is built first, since seeds are taken from it.
function(game_fuzz_suite test)
  cmake_parse_arguments(ARG "" "" "TARGETS;LIBS;INCLUDES" ${ARGN})
  set(includes ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests/fuzz_common ${ARG_INCLUDES})
  add_executable(${test} random_inputs_test.cpp)
  target_include_directories(${test} PRIVATE ${includes})
  target_link_libraries(${test} PRIVATE ${ARG_LIBS})
  game_gtest(${test})
  if(NOT GAME_FUZZ)
    return()
  endif()
  set(seeds ${test}_seeds)
  add_executable(${seeds} seeds.cpp)
  target_include_directories(${seeds} PRIVATE ${includes})
  target_link_libraries(${seeds} PRIVATE ${ARG_LIBS})
  set(seed_dir ${CMAKE_CURRENT_BINARY_DIR}/seeds)
  if(TARGET game_content)
    add_dependencies(fuzz_all game_content)
  endif()
  add_dependencies(fuzz_all ${seeds})
  foreach(target IN LISTS ARG_TARGETS)
    add_executable(${target} ${target}.cpp)
    target_include_directories(${target} PRIVATE ${includes})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS})
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${target}.work)
    file(MAKE_DIRECTORY ${work})
    add_test(NAME ${target}
             COMMAND sh -c "mkdir -p corpus && '$<TARGET_FILE:${seeds}>' '${seed_dir}' '${GAME_RUN_DIR}' && exec '${CMAKE_SOURCE_DIR}/tools/leak-check-rerun' env SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=offscreen XDG_CONFIG_HOME='${work}/config' '$<TARGET_FILE:${target}>' -max_total_time=$\{GAME_FUZZ_SECONDS:-10} -timeout=10 -print_final_stats=1 corpus '${seed_dir}/${target}'"
             WORKING_DIRECTORY ${work})
    add_dependencies(fuzz_all ${target})
  endforeach()
endfunction()
