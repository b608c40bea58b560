# The fuzz targets, each "name|source under tests/": the corpus is the folder fuzz_corpus/<name> beside the source.
set(VORNAI_FUZZ_TARGETS
    "whatwg_url|meeting_bot/whatwg_url_fuzz.cpp"
    "meeting_url_rules|meeting_bot/meeting_url_rules_fuzz.cpp"
    "meeting_url_rule|local_meeting_bot_automation/protocol/meeting_url_rule_fuzz.cpp"
    "worker_request|local_meeting_bot_automation/protocol/worker_request_fuzz.cpp"
    "worker_reply|local_meeting_bot_automation/protocol/worker_reply_fuzz.cpp"
    "worker_frames_round_trip|local_meeting_bot_automation/protocol/worker_frames_round_trip_fuzz.cpp"
    "handoff_request|meeting_bot/meeting_bot_handoff/handoff_request_fuzz.cpp"
    "handoff_exchange|meeting_bot/meeting_bot_handoff/handoff_exchange_fuzz.cpp")

# The pure sources the targets test: they include only the standard library, each other, POSIX and the C interfaces
# of ICU and OpenSSL's libcrypto, so they build with clang and libc++ as well.
set(VORNAI_FUZZ_SOURCES
    src/meeting_bot/whatwg_url.cpp
    src/meeting_bot/meeting_url_rules.cpp
    src/local_meeting_bot_automation/protocol/meeting_url_rule.cpp
    src/local_meeting_bot_automation/protocol/worker_frames.cpp
    src/local_meeting_bot_automation/protocol/byte_stream.cpp
    src/local_meeting_bot_automation/protocol/session_id.cpp
    src/platform/files.cpp
    src/platform/secret.cpp
    src/platform/text.cpp
    src/meeting_bot/meeting_bot_handoff/handoff_request.cpp
    src/meeting_bot/meeting_bot_handoff/handoff_record.cpp
    src/meeting_bot/meeting_bot_handoff/handoff_exchange.cpp
    src/platform/sha256.cpp
    src/platform/strict_json.cpp)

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
