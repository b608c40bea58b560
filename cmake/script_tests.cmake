# The tests that run a script, a harness or a program of their own rather than a GoogleTest executable's cases,
# and the programs only they run.
#
# The sanitizer tree (VORNAI_SANITIZE) registers such a test only when it is marked EVERY_TREE or named in
# VORNAI_SANITIZER_ROADS (cmake/sanitizer_roads.cmake), and builds a program of vornai_test_program only when a
# test it registers runs it: it compiles nothing it will not run. With VORNAI_SANITIZE_ALL (`make test-asan-all`)
# it registers and builds them all.
include("${PROJECT_SOURCE_DIR}/cmake/sanitizer_roads.cmake")
option(VORNAI_SANITIZE_ALL "In the sanitizer tree, also every real-program test beside the roads" OFF)
# The unit tests run in the sanitizer tree, which checks more of what they reach; `make test` builds the normal tree
# without them, and it keeps of their executables only those that a test of its own runs (under strace, say).
option(VORNAI_UNIT_TESTS "Build and register the GoogleTest executables of tests/<subsystem>" ON)
if(VORNAI_SANITIZE AND NOT VORNAI_SANITIZE_ALL)
  set(VORNAI_THIN_SANITIZER_TREE TRUE)
else()
  set(VORNAI_THIN_SANITIZER_TREE FALSE)
endif()

# vornai_test_program(<target> <source>... [LINK <library>...])
function(vornai_test_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINK")
  add_executable(${target} ${arg_UNPARSED_ARGUMENTS})
  vornai_warnings(${target})
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${target} PRIVATE ${arg_LINK})
  # A unit test that needs the program names it with add_dependencies, which builds it all the same.
  if(VORNAI_THIN_SANITIZER_TREE)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endfunction()

# vornai_script_test(<name> [UNDER <harness>...] COMMAND <command>... LABELS <label>... [TIMEOUT <s>]
#                    [SANITIZER_TIMEOUT <s>] [PROCESSORS <n>] [RUN_SERIAL] [RESOURCE_LOCK <lock>]
#                    [ENVIRONMENT <name=value>...] [FAIL_ON_SKIP] [TRACED] [PROPERTIES <property> <value>...]
#                    [EVERY_TREE])
# A <command> or <harness> ending in .sh is a script under tests/, run by bash; each harness runs the rest of the
# line inside it. FAIL_ON_SKIP fails the test when a GoogleTest case it runs skips (it lacks what it needs, such as
# root). TRACED: it runs its program under strace, where LeakSanitizer cannot work, so the sanitizer tree leaves
# the leak check out (every other check stays). EVERY_TREE: the sanitizer tree runs it too, whether or not it is a
# road.
function(vornai_script_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "RUN_SERIAL;FAIL_ON_SKIP;TRACED;EVERY_TREE"
                        "TIMEOUT;SANITIZER_TIMEOUT;PROCESSORS;RESOURCE_LOCK"
                        "UNDER;COMMAND;LABELS;ENVIRONMENT;PROPERTIES")
  if(VORNAI_THIN_SANITIZER_TREE AND NOT arg_EVERY_TREE AND NOT name IN_LIST VORNAI_SANITIZER_ROADS)
    return()
  endif()
  set(command "")
  foreach(word IN LISTS arg_UNDER arg_COMMAND)
    if(word MATCHES "^[^$<>]+\\.sh$" AND NOT IS_ABSOLUTE "${word}")
      list(APPEND command bash "${PROJECT_SOURCE_DIR}/tests/${word}")
    else()
      list(APPEND command "${word}")
    endif()
  endforeach()
  set(programs_run "")
  foreach(word IN LISTS command)
    string(REGEX MATCHALL "\\$<TARGET_FILE:[^>]+>" programs "${word}")
    foreach(program IN LISTS programs)
      string(REGEX REPLACE "^\\$<TARGET_FILE:(.+)>$" "\\1" program "${program}")
      list(APPEND programs_run ${program})
    endforeach()
  endforeach()
  # Cases of a unit-test executable that every tree runs are run where the unit tests are.
  if(NOT VORNAI_UNIT_TESTS AND arg_EVERY_TREE)
    foreach(program IN LISTS programs_run)
      if(TARGET ${program})
        get_target_property(unit_tests ${program} VORNAI_UNIT_TESTS)
        if(unit_tests)
          return()
        endif()
      endif()
    endforeach()
  endif()
  add_test(NAME ${name} COMMAND ${command})

  # One property at a time: a value may itself be a list (labels, environment).
  set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}")
  set(timeout ${arg_TIMEOUT})
  if(VORNAI_SANITIZE AND arg_SANITIZER_TIMEOUT)
    set(timeout ${arg_SANITIZER_TIMEOUT})
  endif()
  if(timeout)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
  endif()
  if(arg_PROCESSORS)
    set_tests_properties(${name} PROPERTIES PROCESSORS ${arg_PROCESSORS})
  endif()
  if(arg_RUN_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
  if(arg_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${arg_RESOURCE_LOCK})
  endif()
  if(arg_FAIL_ON_SKIP)
    set_tests_properties(${name} PROPERTIES FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endif()
  if(arg_PROPERTIES)
    set_tests_properties(${name} PROPERTIES ${arg_PROPERTIES})
  endif()
  set(environment ${arg_ENVIRONMENT})
  # The real program's GTK and WebKit are not built with the sanitizers; what their libraries keep until the
  # process ends is none of the program's leaks.
  if(VORNAI_SANITIZE AND NOT arg_EVERY_TREE)
    list(APPEND environment "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan-third-party.supp")
  endif()
  if(VORNAI_SANITIZE AND arg_TRACED)
    list(APPEND environment "ASAN_OPTIONS=detect_leaks=0")
  endif()
  if(environment)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
  endif()

  # Every program the test runs is built.
  foreach(program IN LISTS programs_run)
    set_target_properties(${program} PROPERTIES EXCLUDE_FROM_ALL FALSE)
  endforeach()
endfunction()
