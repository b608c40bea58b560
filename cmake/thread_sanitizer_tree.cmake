# The ThreadSanitizer tree: the stress tests of the locks and only what they link, so that it builds in a minute
# and its one long run stays the only cost. Stress tests are tests/<subsystem>/**/*_stress.cpp; the other trees do
# not build them.
add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
add_link_options(-fsanitize=thread)

vornai_subsystem(platform nlohmann_json::nlohmann_json OpenSSL::Crypto Threads::Threads)

# The meeting bot code with the pieces of other folders it calls: the dispatcher's argument reader, the service
# settings and the worker's protocol rules. The rest of the host, with its GTK shell, stays out.
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
file(GLOB_RECURSE meeting_bot_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/meeting_bot/*.cpp"
     "${PROJECT_SOURCE_DIR}/src/local_meeting_bot_automation/protocol/*.cpp")
add_library(vornai_meeting_bot STATIC ${meeting_bot_sources} "${PROJECT_SOURCE_DIR}/src/dispatch/command_arguments.cpp"
                                      "${PROJECT_SOURCE_DIR}/src/context/service_settings.cpp")
target_include_directories(vornai_meeting_bot PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(vornai_meeting_bot PUBLIC vornai_platform PkgConfig::ICU_UC)
vornai_warnings(vornai_meeting_bot)

include(GoogleTest)
file(GLOB_RECURSE meeting_bot_stress CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/meeting_bot/*_stress.cpp")
add_executable(meeting_bot_stress_tests ${meeting_bot_stress})
vornai_warnings(meeting_bot_stress_tests)
target_include_directories(meeting_bot_stress_tests PRIVATE "${PROJECT_SOURCE_DIR}/tests")
target_link_libraries(meeting_bot_stress_tests PRIVATE vornai_meeting_bot GTest::gtest GTest::gtest_main)
gtest_discover_tests(meeting_bot_stress_tests PROPERTIES LABELS "meeting_bot;stress" TIMEOUT 120
                     DISCOVERY_TIMEOUT 60)
