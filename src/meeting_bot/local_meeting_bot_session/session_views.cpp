/*
 * Turns session structs into one-line JSON text. Both public writers get their leading keys from
 * one shared helper, and the full snapshot then appends its capture, speech and failure fields
 * before both go through the same serializer. The JSON type keeps insertion order, so the order of
 * the assignments is the order of the output.
 */
#include "meeting_bot/local_meeting_bot_session/session_views.hpp"

#include <nlohmann/json.hpp>

namespace vornai_vizez_desktop::meeting_bot {

namespace {

using Ordered = nlohmann::ordered_json;

template <typename E>
Ordered wire_value(E value) {
  // Copied into a std::string so that the JSON value owns its text.
  return std::string(wire(value));
}

template <typename E>
Ordered wire_value(const std::optional<E>& value) {
  // An empty optional becomes null, so the key stays in the output; a present one goes through the
  // overload above.
  return value ? wire_value(*value) : Ordered(nullptr);
}

Ordered optional_text(const std::optional<std::string>& text) {
  return text ? Ordered(*text) : Ordered(nullptr);
}

Ordered warning_list(const std::vector<MeetingBotFailureCode>& codes) {
  // Started as an explicit array: a session without warnings writes [], where a default JSON value
  // would write null.
  Ordered list = Ordered::array();
  for (auto code : codes) list.push_back(wire_value(code));
  return list;
}

// The keys the two views share, in their order.
Ordered view_head(const std::string& session_id, MeetingBotService service, LocalMeetingBotSessionState state,
                  RecordingPolicy policy, const std::optional<std::string>& source_id,
                  const std::vector<MeetingBotFailureCode>& warnings) {
  Ordered view = Ordered::object();
  view["schemaVersion"] = kSessionViewSchemaVersion;
  view["sessionId"] = session_id;
  view["service"] = wire_value(service);
  view["state"] = wire_value(state);
  view["profileScope"] = "dedicated_local";
  view["botDisplayName"] = std::string(botDisplayName(policy));
  view["microphonePolicy"] = "blocked_by_default";
  view["cameraPolicy"] = "off";
  view["recordingPolicy"] = wire_value(policy);
  view["applicationSourceId"] = optional_text(source_id);
  view["warningCodes"] = warning_list(warnings);
  return view;
}

// Every text of a session the manager holds is checked ASCII or a fixed name; replacing what is not UTF-8 only keeps
// the writer total for records made elsewhere.
std::string compact(const Ordered& view) {
  return view.dump(-1, ' ', false, Ordered::error_handler_t::replace);
}

}  // namespace

// Both results point at string literals, so the view stays valid for the whole run.
std::string_view botDisplayName(RecordingPolicy policy) {
  return policy == RecordingPolicy::Preauthorized ? "VornAI Daruv 録音Bot" : "VornAI Daruv Bot";
}

std::string write_session_snapshot(const LocalMeetingBotSessionSnapshot& s) {
  Ordered view =
      view_head(s.session_id, s.service, s.state, s.recording_policy, s.application_source_id, s.warning_codes);
  view["captureState"] = wire_value(s.capture_state);
  view["liveAsrState"] = wire_value(s.live_asr_state);
  view["sonioxState"] = wire_value(s.soniox_state);
  view["speechState"] = wire_value(s.speech_state);
  view["audioRouteState"] = wire_value(s.audio_route_state);
  // The failure code is optional, so a session without one writes null here.
  view["failureCode"] = wire_value(s.failure_code);
  view["sequence"] = s.sequence;
  return compact(view);
}

std::string write_session_start_view(const LocalMeetingBotSessionStartView& v) {
  return compact(
      view_head(v.session_id, v.service, v.state, v.recording_policy, v.application_source_id, v.warning_codes));
}

}  // namespace vornai_vizez_desktop::meeting_bot
