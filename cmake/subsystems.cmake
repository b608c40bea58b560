# One static library per subsystem folder, so that tests link the real code. A folder with no sources yet
# becomes an interface library, so its dependants link unchanged once sources arrive.
function(vornai_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# Further arguments are the libraries the subsystem links.
function(vornai_subsystem name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${name}/*.cpp")
  set(target vornai_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${ARGN})
    vornai_warnings(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} INTERFACE ${ARGN})
  endif()
endfunction()

# A test executable per subsystem folder under tests/, labelled with the subsystem's name.
function(vornai_test_suite name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${name}/*_test.cpp")
  foreach(group IN LISTS VORNAI_TEST_GROUPS)
    if(group MATCHES "^${name}/(.+)$")
      list(FILTER sources EXCLUDE REGEX "/tests/${name}/${CMAKE_MATCH_1}_[^/]*_test\\.cpp$")
    endif()
  endforeach()
  if(NOT sources)
    return()
  endif()
  set(target ${name}_tests)
  add_executable(${target} ${sources})
  vornai_warnings(${target})
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${target} PRIVATE vornai_${name} ${ARGN} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${target} PROPERTIES LABELS ${name} DISCOVERY_TIMEOUT 60)
endfunction()

# A group of a suite's tests (tests/<suite>/<group>_*_test.cpp, named "<suite>/<group>" in VORNAI_TEST_GROUPS) builds
# its own executable labelled with both names, so that `ctest -L <group>` runs it alone.
function(vornai_test_group suite group)
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${suite}/${group}_*_test.cpp")
  if(NOT sources)
    return()
  endif()
  set(target ${suite}_${group}_tests)
  add_executable(${target} ${sources})
  vornai_warnings(${target})
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${target} PRIVATE vornai_${suite} ${ARGN} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  # The discovery script splits a list given as a property value, so both labels are set afterwards, from the
  # list of discovered tests, by a file that ctest includes after the discovery's own.
  set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
  file(WRITE "${labels_file}"
       "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${suite};${group}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
endfunction()
