# The fuzz targets, each "name|source under tests/": the corpus is the folder fuzz_corpus/<name> beside the source.
set(VORNAI_FUZZ_TARGETS
    "whatwg_url|meeting_bot/whatwg_url_fuzz.cpp"
    "meeting_url_rules|meeting_bot/meeting_url_rules_fuzz.cpp"
    "meeting_url_rule|local_meeting_bot_automation/protocol/meeting_url_rule_fuzz.cpp")

# The pure sources the targets test: they include only the standard library, each other and ICU's C interface, so
# they build with clang and libc++ as well.
set(VORNAI_FUZZ_SOURCES
    src/meeting_bot/whatwg_url.cpp
    src/meeting_bot/meeting_url_rules.cpp
    src/local_meeting_bot_automation/protocol/meeting_url_rule.cpp
    src/platform/text.cpp)

# Splits one entry into `name`, `source` and `corpus` (absolute).
function(vornai_fuzz_target_parts entry)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 source)
  get_filename_component(folder "${source}" DIRECTORY)
  set(name "${name}" PARENT_SCOPE)
  set(source "${PROJECT_SOURCE_DIR}/tests/${source}" PARENT_SCOPE)
  set(corpus "${PROJECT_SOURCE_DIR}/tests/${folder}/fuzz_corpus/${name}" PARENT_SCOPE)
endfunction()
