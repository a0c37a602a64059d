# Registers a GoogleTest executable with CTest. Every test runs headless with a
# private configuration directory, and knows the source and run directories.
#   game_gtest(target [SERIAL] [WORKING_DIRECTORY dir] [ENV NAME=value ...])
# SERIAL runs each of the target's tests with no other test beside it (real input on the
# shared X display, where another test's window could take the focus).
function(game_gtest target)
  cmake_parse_arguments(ARG "SERIAL" "WORKING_DIRECTORY" "ENV" ${ARGN})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-config/${target})
  # The environment goes through env(1) as the tests' launcher: CTest's ENVIRONMENT
  # property loses its list structure on the way through test discovery.
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
    "/usr/bin/env;SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config/${target};GAME_SOURCE_DIR=${CMAKE_SOURCE_DIR};GAME_RUN_DIR=${GAME_RUN_DIR};LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tools/lsan-suppressions.txt:print_suppressions=0;TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tools/tsan-suppressions.txt;${ARG_ENV}")
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 RUN_SERIAL ${ARG_SERIAL})
endfunction()
