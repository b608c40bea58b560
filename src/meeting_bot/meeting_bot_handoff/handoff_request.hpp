#pragma once

#include <cstdint>
#include <string_view>

#include "meeting_bot/meeting_bot_service.hpp"
#include "platform/wiping_allocator.hpp"

namespace vornai_vizez_desktop::meeting_bot {

// Wipes the whole buffer of a wiped string, its small-string area included (which the allocator never sees), and
// empties it.
void wipe(platform::WipedString& text);

// The POST body of a handoff. Its texts are wiped when the record is released.
struct HandoffRequest {
  std::uint8_t schema_version = 0;
  platform::WipedString request_id;
  MeetingBotService service = MeetingBotService::Zoom;
  platform::WipedString meeting_url;

  HandoffRequest() = default;
  HandoffRequest(const HandoffRequest&) = delete;
  HandoffRequest& operator=(const HandoffRequest&) = delete;
  ~HandoffRequest() { clear(); }
  void clear();
};

// Reads `body` as one JSON object with exactly the keys "schemaVersion" (an integer 0 to 255), "requestId" (text),
// "service" ("zoom", "google_meet" or "teams", or an object whose only key is one of them, valued null) and
// "meetingUrl" (text), each once, into `request`. The body is refused as a whole when it is not valid JSON (a
// byte-order mark, invalid UTF-8, a lone surrogate escape, anything but white space after the object included) or
// breaks these rules; `request` is then cleared.
//
// A reader of its own rather than `platform::parse_json` or nlohmann: both build plain strings (a tree, and the
// lexer's scratch copy of every token) that are freed unwiped, and the body holds the meeting link. This one
// decodes straight into wiped strings and refuses a value of the wrong type at its first byte, never recursing.
bool read_handoff_request(std::string_view body, HandoffRequest& request);

}  // namespace vornai_vizez_desktop::meeting_bot
