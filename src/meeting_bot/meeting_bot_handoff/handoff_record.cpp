/*
 * Empties the shared handoff state, overwriting the token and the pending link before their
 * optionals are reset, since a reset alone can leave old bytes behind.
 */
#include "meeting_bot/meeting_bot_handoff/handoff_record.hpp"

#include "platform/secret.hpp"

namespace vornai_vizez_desktop::meeting_bot {

void HandoffRecord::drop_pending() {
  if (pending) wipe(pending->meeting_url);
  pending.reset();
}

void HandoffRecord::reset() {
  if (token) platform::secure_zero(token->data(), token->size());
  token.reset();
  drop_pending();
  deadline = {};
  expires_at_ms = 0;
  accepted = false;
  accepted_digest.clear();
}

}  // namespace vornai_vizez_desktop::meeting_bot
