/*
 * Keeps the active-session record in one file under the bot's profile root. Writing takes the
 * ledger lock, copies the session out of the manager, compares it with the record on disk, and
 * swaps a finished temporary file into place. Clearing removes the file when it names the given
 * run. The functions that take a root path expect the caller to hold the ledger lock, while those
 * that take the application acquire it themselves; the manager's own lock is taken inside the
 * ledger lock.
 */
#include "meeting_bot/local_meeting_bot_session/session_ledger_file.hpp"

#include <cerrno>

#include "local_meeting_bot_automation/profile/bot_profile.hpp"
#include "platform/file_replace.hpp"
#include "platform/files.hpp"
#include "platform/link_safe_files.hpp"

namespace vornai_vizez_desktop::meeting_bot {

namespace fs = std::filesystem;
using local_meeting_bot_automation::ensure_meeting_bot_profile_root;
using local_meeting_bot_automation::restrict_to_current_user;
using platform::EntryType;

namespace {

fs::path ledger_path(const fs::path& root) { return root / kSessionLedgerFileName; }

// Looks at the ledger's name without following it: nothing there is fine, a file is fine, anything else (a link,
// a folder, a FIFO, an unreadable entry) is not a ledger this program may replace or remove.
Result<bool> ledger_entry_present(const fs::path& root) {
  auto entry = platform::open_entry(ledger_path(root));
  if (!entry) {
    // Only a missing entry counts as "no ledger"; other open errors are refused, so that an
    // unreadable ledger is not mistaken for none.
    if (entry.error().value() == ENOENT) return false;
    return refuse(kSessionLedgerUnavailable);
  }
  auto info = platform::read_entry_info(entry->get());
  if (!info || info->type == EntryType::Directory || info->type == EntryType::SymbolicLink)
    return refuse(kSessionLedgerUnavailable);
  return true;
}

}  // namespace

// The sequence is left out on purpose: it changes within a run, while these three fields identify
// the run.
bool names_session_run(const ActiveMeetingBotSessionLedger& ledger, const MeetingBotSessionRef& ref) {
  return ledger.session_id == ref.session_id && ledger.generation == ref.generation && ledger.service == ref.service;
}

Result<ActiveMeetingBotSessionLedger> ledger_record_from_session(const LocalMeetingBotSessionManager& manager,
                                                                 const MeetingBotSessionRef& ref) {
  // record returns a copy made under the manager's lock, so its strings can be moved from without
  // touching the live session.
  auto session = TRY(manager.record(ref));
  ActiveMeetingBotSessionLedger ledger;
  ledger.schema_version = kSessionLedgerSchemaVersion;
  ledger.session_id = std::move(session.session_id);
  ledger.generation = session.generation;
  ledger.service = session.service;
  ledger.state = session.state;
  ledger.recording_policy = session.recording_policy;
  ledger.application_source_id = std::move(session.application_source_id);
  ledger.warning_codes = std::move(session.warning_codes);
  ledger.capture_state = session.capture_state;
  ledger.audio_route_state = session.audio_route_state;
  ledger.failure_code = session.failure_code;
  ledger.sequence = session.sequence;
  // A session that has already finished is refused here, before write_session_ledger touches the
  // file.
  TRY(validate_session_ledger(ledger));
  return ledger;
}

Result<std::optional<ActiveMeetingBotSessionLedger>> read_session_ledger(const fs::path& root) {
  auto bytes = platform::read_small_file(ledger_path(root), kSessionLedgerMaxBytes);
  if (!bytes) {
    using Reason = platform::SmallFileFault::Reason;
    // Faults other than system errors mean the content cannot be a ledger, and they get the
    // invalid code. Among system errors ENOENT means no ledger, and the rest mean it cannot be
    // reached now.
    if (bytes.error().reason != Reason::System) return refuse(kInvalidSessionLedger);
    if (bytes.error().error.value() == ENOENT) return std::optional<ActiveMeetingBotSessionLedger>();
    return refuse(kSessionLedgerUnavailable);
  }
  if (bytes->empty()) return refuse(kInvalidSessionLedger);
  return TRY(parse_session_ledger(*bytes));
}

Result<bool> clear_session_ledger(const fs::path& root, const MeetingBotSessionRef& ref) {
  if (!TRY(ledger_entry_present(root))) return false;
  auto ledger = TRY(read_session_ledger(root));
  // The entry was there a moment ago, so finding none now means something outside the lock removed
  // it; that is reported as unavailable and not as "nothing to clear".
  if (!ledger) return refuse(kSessionLedgerUnavailable);
  // A ledger of another run stays in place, as that run may still need winding down.
  if (!names_session_run(*ledger, ref)) return refuse(kStaleGeneration);
  if (!platform::remove_entry(ledger_path(root))) return refuse(kSessionLedgerUnavailable);
  return true;
}

Result<void> write_session_ledger(shell::Application& application, const LocalMeetingBotSessionManager& manager,
                                  const MeetingBotSessionRef& ref) {
  std::lock_guard lock(application.states().state<LocalMeetingBotLedgerState>().lock());
  const fs::path root = TRY(ensure_meeting_bot_profile_root());
  auto record = TRY(ledger_record_from_session(manager, ref));
  const std::string bytes = TRY(serialize_session_ledger(record));
  // An existing ledger that cannot be read or parsed ends the write with its error, so it is not
  // overwritten. For the same run with sequence 7 on disk, a record at 7 or 8 goes on and one at 6
  // is stale.
  if (auto existing = TRY(read_session_ledger(root))) {
    // An older run's ledger is recovery's to wind down, and a later sequence of this run is newer than this.
    if (!names_session_run(*existing, ref) || existing->sequence > record.sequence) return refuse(kStaleGeneration);
  }
  // Present or absent are both fine here, so the value is dropped; what matters is the refusal of
  // an entry that must not be replaced.
  TRY(ledger_entry_present(root));

  const fs::path temporary = platform::unique_temporary_name(root, "active-session-v1");
  auto written = platform::write_new_file_synced(temporary, bytes, platform::kPrivateFileMode);
  if (!written) {
    // Only a file this call made is removed: an EEXIST here is somebody else's.
    if (written.error().value() != EEXIST) (void)platform::remove_entry(temporary);
    return refuse(kSessionLedgerUnavailable);
  }
  written->reset();
  // Access is narrowed while the file still has its temporary name, so a failure leaves the
  // previous ledger as it was.
  if (auto restricted = restrict_to_current_user(temporary); !restricted) {
    (void)platform::remove_entry(temporary);
    return restricted;
  }
  if (!platform::replace_file_atomically(temporary, ledger_path(root))) {
    (void)platform::remove_entry(temporary);
    return refuse(kSessionLedgerUnavailable);
  }
  // When this last step fails the caller gets an error although the new record is already in
  // place.
  return restrict_to_current_user(ledger_path(root));
}

// Takes a plain std::mutex, so calling this with the ledger lock already held would deadlock; such
// callers use clear_session_ledger.
Result<bool> clear_session_ledger_locked(shell::Application& application, const MeetingBotSessionRef& ref) {
  std::lock_guard lock(application.states().state<LocalMeetingBotLedgerState>().lock());
  const fs::path root = TRY(ensure_meeting_bot_profile_root());
  return clear_session_ledger(root, ref);
}

}  // namespace vornai_vizez_desktop::meeting_bot
