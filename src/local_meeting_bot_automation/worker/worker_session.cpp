/*
 * Takes one worker from its START frame to a released browser. The start checks the link and the
 * profile folder, locks that folder, clears the old port file, launches the browser inside a job,
 * then connects and navigates, in that order because later steps rely on earlier ones. Until the
 * start succeeds, a hold owned by the caller keeps the lock, job and child; success moves them
 * into the session record, which the command loop then works on. A failed start drops the hold
 * before the failure is reported.
 */
#include "local_meeting_bot_automation/worker/worker_session.hpp"

#include <cerrno>
#include <utility>
#include <vector>

#include "local_meeting_bot_automation/profile/bot_profile.hpp"
#include "local_meeting_bot_automation/profile/browser_executable.hpp"
#include "local_meeting_bot_automation/worker/canonical_files.hpp"
#include "local_meeting_bot_automation/worker/command_loop.hpp"
#include "local_meeting_bot_automation/worker/devtools_endpoint.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/link_safe_files.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

namespace fs = std::filesystem;
using platform::EntryType;

// The names below "/" as written, "." parts dropped (they stay in the same folder); nothing for a relative path or
// one with "..", which would step up past a folder whose link-freedom was never read.
std::optional<std::vector<std::string>> walk_names(const fs::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& part : path.relative_path()) {
    const std::string& name = part.native();
    // A trailing slash shows up as an empty last part, so "/home/./bot/" gives "home" and "bot";
    // "/" alone gives an empty list.
    if (name.empty() || name == ".") continue;
    if (name == "..") return std::nullopt;
    names.push_back(name);
  }
  return names;
}

// What the start holds before the session record exists; dropping it kills the browser and releases the lock.
struct StartHold {
  // Declared first so that it is destroyed last: the profile stays locked until the browser using
  // it is gone.
  platform::UniqueFd lock_file;
  std::optional<platform::Job> job;
  std::optional<platform::JobChild> edge;

  ~StartHold() {
    // Closing the job kills the browser and waits for it.
    if (job) job->close();
  }
};

// `hold` belongs to the caller, so a return from any step leaves there exactly what was acquired
// so far. `start` is not const because its link is moved into the session at the end.
std::expected<EdgeAutomationSession, AutomationErrorCode> start_session(StartRequest& start, const WorkerWorld& world,
                                                                       StartHold& hold) {
  // Checked before any file is touched. Missing settings count as an invalid link, and past this
  // line `world.settings` is known to hold a value.
  if (!world.settings || !validate_meeting_url(*world.settings, start.provider, start.meeting_url))
    return failed(AutomationErrorCode::InvalidMeetingUrl);
  const fs::path profile(start.profile_path);
  auto profile_folder = TRY(open_checked_profile(profile, world));
  // The lock comes before the port file is removed; otherwise this start could delete the file of
  // a browser that another worker is still running.
  hold.lock_file = TRY(lock_profile(profile_folder.get()));

  const std::string_view* browser = nullptr;
  // The first acceptable candidate wins. The loop variable must stay a reference, because
  // `browser` keeps its address after the loop.
  for (const auto& candidate : kBrowserCandidates) {
    if (is_acceptable_edge_executable(fs::path(candidate))) {
      browser = &candidate;
      break;
    }
  }
  if (browser == nullptr) return failed(AutomationErrorCode::BrowserUnavailable);
  TRY(remove_stale_port_file(profile_folder.get(), profile));

  // The job exists before the browser does: the keeper starts it as a member, so no process of it ever runs
  // outside the job.
  auto job = platform::Job::create();
  if (!job) return failed(AutomationErrorCode::ChannelBroken);
  hold.job.emplace(std::move(*job));
  platform::SpawnSpec spec;
  spec.program = std::string(*browser);
  auto arguments = edge_arguments(start.profile_path);
  spec.arguments.assign(arguments.begin(), arguments.end());
  // The worker's own standard input and output carry the frames, so the browser must not inherit
  // them: its output would be mixed into the replies.
  spec.input = spec.output = spec.error = platform::ChildStream::null_device;
  auto edge = hold.job->spawn(spec);
  if (!edge) return failed(AutomationErrorCode::BrowserUnavailable);
  hold.edge.emplace(std::move(*edge));

  auto& clock = world.clock;
  // The wait takes a point in time as its limit, not a duration, and gets the job along with it.
  auto endpoint = TRY(wait_for_devtools_endpoint(profile, clock.now() + kDevtoolsEndpointWait, *hold.job, clock));
  auto connection = TRY(connect_devtools(endpoint, *world.settings, start.provider, start.meeting_url, clock));
  TRY(navigate_to(connection, start.meeting_url));

  // Read before the record is built: its first initializer moves the child out of the hold.
  const auto edge_process_id = static_cast<std::uint32_t>(hold.edge->pid());
  EdgeAutomationSession session{
      .edge_child = std::move(*hold.edge),
      .identity = start.identity,
      .connection = std::move(connection),
      .meeting_url = std::move(start.meeting_url),
      .reply_sequence = 0,
      .edge_job = std::move(*hold.job),
      .lock_file = std::move(hold.lock_file),
      .edge_process_id = edge_process_id,
      .provider = start.provider,
  };
  // A moved-from optional still counts as holding a value, so without these resets the hold's
  // destructor would call `close` on the emptied job.
  hold.job.reset();
  hold.edge.reset();
  return session;
}

}  // namespace

WorkerWorld read_worker_world(platform::Clock& clock, const platform::EnvironmentLookup& environment) {
  // Keeps a reference to the clock, which must outlive the result. When the folders can't be
  // resolved both optionals stay empty, and a later START fails at its link check.
  WorkerWorld world{clock, std::nullopt, std::nullopt};
  auto folders = platform::resolve_application_folders(environment);
  if (!folders) return world;
  world.local_data = folders->local_data;
  auto settings = context::read_service_settings(context::service_settings_file(*folders));
  if (settings) world.settings = std::move(*settings);
  return world;
}

fs::path expected_edge_profile(const fs::path& local_data) {
  return local_data / kProfileRootName / kEdgeProfileName;
}

// Port 0 means the number is not known beforehand, which is why the start clears the old port file
// and then waits for the endpoint.
std::array<std::string, 8> edge_arguments(std::string_view profile_path) {
  return {"--new-window",
          "--no-first-run",
          "--no-default-browser-check",
          "--disable-extensions",
          "--disable-background-mode",
          "--remote-debugging-port=0",
          "--user-data-dir=" + std::string(profile_path),
          "about:blank"};
}

std::expected<platform::UniqueFd, AutomationErrorCode> open_checked_profile(const fs::path& profile,
                                                                            const WorkerWorld& world) {
  // Shared by every refusal below, so the caller learns that the profile is unusable but not which
  // check failed.
  const auto unavailable = failed(AutomationErrorCode::ProfileUnavailable);
  // Names are compared exactly: Linux file names are case-sensitive, so another spelling is another folder.
  if (!profile.is_absolute() || profile.filename() != kEdgeProfileName ||
      profile.parent_path().filename() != kProfileRootName)
    return unavailable;
  if (!world.local_data) return unavailable;
  auto actual = canonical_folder(profile);
  // Both sides are made canonical before they are compared, so a data folder reached through a
  // link doesn't fail here; the walk below decides about links.
  auto expected = canonical_folder(expected_edge_profile(*world.local_data));
  if (!actual || !expected || *actual != *expected) return unavailable;
  // The canonical paths agree even when a link was followed on the way; the walk refuses any link.
  auto names = walk_names(profile);
  if (!names) return unavailable;
  auto folder = platform::open_folder_chain(*names);
  if (!folder) return unavailable;
  return std::move(*folder);
}

std::expected<platform::UniqueFd, AutomationErrorCode> lock_profile(int profile_folder) {
  const auto unavailable = failed(AutomationErrorCode::ProfileUnavailable);
  const std::string name(kProfileLockName);
  auto made = platform::create_new_file_at(profile_folder, name);
  // A lock file left by an earlier run is normal and is used again; other errors end the attempt.
  if (!made && made.error().value() != EEXIST) return unavailable;
  // The creating descriptor is dropped so that a new file and an old one go through the same open,
  // check and lock.
  if (made) made->reset();
  auto entry = platform::open_entry_at(profile_folder, name);
  if (!entry) return unavailable;
  auto info = platform::read_entry_info(entry->get());
  if (!info || info->type != EntryType::RegularFile) return unavailable;
  auto locked = platform::lock_entry_file_exclusive(entry->get());
  // An error and an empty result are treated alike: without a lock descriptor the profile is not
  // ours. `entry` stays open meanwhile, so its inode number can't pass to another file before the
  // comparison below.
  if (!locked || !*locked) return unavailable;
  auto opened = platform::read_entry_info((*locked)->get());
  // The file locked is the entry that was looked at, not one swapped in meanwhile.
  if (!opened || opened->type != EntryType::RegularFile || opened->inode != info->inode ||
      opened->device != info->device)
    return unavailable;
  return std::move(**locked);
}

std::expected<void, AutomationErrorCode> remove_stale_port_file(int profile_folder, const fs::path& profile) {
  const auto blocked = failed(AutomationErrorCode::BrowserPolicyBlocked);
  auto entry = platform::open_entry_at(profile_folder, std::string(kDevtoolsPortFileName));
  if (!entry) {
    // No file is already the wanted state, so a first run succeeds here.
    if (entry.error().value() == ENOENT) return {};
    return blocked;
  }
  auto info = platform::read_entry_info(entry->get());
  if (!info || info->type != EntryType::RegularFile) return blocked;
  if (!platform::remove_entry(profile / kDevtoolsPortFileName)) return blocked;
  return {};
}

std::expected<void, AutomationErrorCode> serve_worker_session(ByteSource& input, ByteSink& output,
                                                              const WorkerWorld& world) {
  auto request = TRY(read_worker_request(input));
  auto* start = std::get_if<StartRequest>(&request);
  if (start == nullptr) return failed(AutomationErrorCode::ChannelBroken);
  const WorkerIdentity identity = start->identity;

  // Declared outside the block so that it outlives the hold. The error is only a starting value,
  // overwritten by the result of the start.
  std::expected<EdgeAutomationSession, AutomationErrorCode> session = failed(AutomationErrorCode::ChannelBroken);
  {
    StartHold hold;
    session = start_session(*start, world, hold);
  }
  // After a failed start the request still holds the link, so its bytes are overwritten; after a
  // success the text has already moved to the session.
  platform::secure_zero(start->meeting_url.data(), start->meeting_url.size());
  if (!session) {
    // Browser, job and lock are released by now, so the main side that reads this finds the profile free.
    TRY(write_failure(output, identity, 1, session.error()));
    return {};
  }

  // A successful start implies that the settings are present, so they can be dereferenced here.
  const auto scripts = fill_page_scripts(*world.settings);
  // The result is kept rather than returned at once, so the release below also runs when the loop
  // ends with an error.
  auto served = serve_worker_commands(*session, input, output, {world.clock, *world.settings, scripts});
  release_edge_automation_session(*session, world.clock);
  return served;
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
