# One static library per subsystem folder, so that tests link the real code. A folder with no sources yet
# becomes an interface library, so its dependants link unchanged once sources arrive.
function(vornai_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# vornai_library(<target> <folder under src> [EXCLUDE <sub-folder>...] [LINK <library>...])
# Builds every source under the folder, sub-folders included, except the listed sub-folders (libraries of their
# own) and any testing/ folder (test doubles, built only for the tests by vornai_testing_library).
function(vornai_library target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "EXCLUDE;LINK")
  set(root "${PROJECT_SOURCE_DIR}/src/${folder}")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${root}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "^${root}/(.+/)?testing/")
  foreach(excluded IN LISTS arg_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${root}/${excluded}/")
  endforeach()
  vornai_add_library(${target} "${sources}" ${arg_LINK})
endfunction()

# A subsystem's library named after its folder: vornai_subsystem(<folder> <library>...).
function(vornai_subsystem name)
  vornai_library(vornai_${name} ${name} LINK ${ARGN})
endfunction()

# The test doubles of src/<folder>/testing/ as the library <target>, linked only by tests.
function(vornai_testing_library target folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${folder}/testing/*.cpp")
  vornai_add_library(${target} "${sources}" ${ARGN})
endfunction()

function(vornai_add_library target sources)
  if(sources)
    add_library(${target} STATIC ${sources})
    # Most files of a library include the JSON library and instantiate its parser and serializer; compiled sixteen
    # to a unit they parse and instantiate them once a batch, which took the libraries from 750 to 285 CPU-s (eight
    # to a unit: 350). The longest unit, the one with the DevTools connection's Beast code, is as long with eight.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${ARGN})
    vornai_warnings(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} INTERFACE ${ARGN})
  endif()
endfunction()

# The tests of tests/<subsystem>/. Its top's *_test.cpp files make <subsystem>_tests, labelled <subsystem>; each
# sub-folder's, its own sub-folders included, make <subsystem>_<sub-folder>_tests, labelled with both names, so
# that `ctest -L <subsystem>` runs the whole subsystem and `ctest -L <sub-folder>` one part. Each executable links
# the subsystem's library, the sub-folder's own library when there is one (vornai_shell_gtk for
# tests/shell/gtk), the manual clock, and the further libraries given.
function(vornai_test_suite name)
  set(root "${PROJECT_SOURCE_DIR}/tests/${name}")
  file(GLOB sources CONFIGURE_DEPENDS "${root}/*_test.cpp")
  vornai_test_executable(${name}_tests "${name}" "${sources}" vornai_${name} ${ARGN})
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${root}" CONFIGURE_DEPENDS "${root}/*")
  foreach(child IN LISTS children)
    if(NOT IS_DIRECTORY "${root}/${child}")
      continue()
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${root}/${child}/*_test.cpp")
    set(libraries vornai_${name})
    if(TARGET vornai_${name}_${child})
      list(APPEND libraries vornai_${name}_${child})
    endif()
    vornai_test_executable(${name}_${child}_tests "${name};${child}" "${sources}" ${libraries} ${ARGN})
  endforeach()
endfunction()

function(vornai_test_executable target labels sources)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  vornai_warnings(${target})
  set_target_properties(${target} PROPERTIES VORNAI_UNIT_TESTS TRUE)
  # The test files of one executable share their heavy headers and most template instances (GoogleTest, the JSON
  # library, Asio); compiled eight to a unit they are parsed and instantiated once per batch, about a third of the
  # compile time. Batches rather than one unit keep a many-core build parallel.
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${target} PRIVATE ${ARGN} vornai_platform_testing vornai_test_build_paths GTest::gtest
                                          GTest::gtest_main)
  # Without the unit tests (the normal tree of `make test`) the executable is built only for a test that runs it.
  if(NOT VORNAI_UNIT_TESTS)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    return()
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  # The discovery script splits a list given as a property value, so the labels are set afterwards, from the
  # list of discovered tests, by a file that ctest includes after the discovery's own.
  set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
  file(WRITE "${labels_file}"
       "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
endfunction()
