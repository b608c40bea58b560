/*
 * Gets the folders, the port and the token path ready, then spawns the local core in a job and
 * starts two threads, one watching its events and one running the readiness passes. The order
 * carries the meaning: folders are created before they are resolved and checked, an old token goes
 * before the spawn, and the job and child are in SidecarState before a thread can look for them
 * there. Each failure returns at once with its StartupFailure, and nothing is reported here.
 * Success means that the process and both threads were started, not that the core is ready.
 */
#include "sidecar/local_core/local_core_launch.hpp"

#include <cerrno>

#include "platform/app_folders.hpp"
#include "platform/executable_path.hpp"
#include "platform/job.hpp"
#include "platform/link_safe_files.hpp"
#include "platform/loopback_listener.hpp"
#include "sidecar/storage_location/checked_path.hpp"
#include "sidecar/local_core/local_core_constants.hpp"
#include "sidecar/local_core/local_core_http.hpp"
#include "sidecar/local_core/local_core_supervision.hpp"
#include "sidecar/local_core/readiness.hpp"
#include "sidecar/local_core/sidecar_state.hpp"
#include "sidecar/storage_location/storage_documents.hpp"
#include "sidecar/storage_location/storage_root_state.hpp"

namespace vornai_vizez_desktop::sidecar {
namespace {

using Failure = std::unexpected<StartupFailure>;

// Creates every missing folder of `path`, each private to the user. Existing parts are left as they are; the
// checks after this refuse anything that is not a real folder.
bool create_folder_with_parents(const std::filesystem::path& path) {
  return platform::create_private_folders(path).has_value();
}

// The entry itself (never a link's target) exists and is a folder.
bool is_real_folder(const std::filesystem::path& path) {
  auto handle = platform::open_entry(path);
  if (!handle) return false;
  // The type is read from the opened handle, so it describes the very entry that was opened, even
  // if the name is given to another one meanwhile.
  auto info = platform::read_entry_info(handle->get());
  return info && info->type == platform::EntryType::Directory;
}

// Compares resolved paths, so a link cannot pose as a subfolder: "/data/cache" that resolves to
// "/other/cache" has the parent "/other" and fails against "/data". Both folders must exist by
// now, as one that cannot be resolved also gives false.
bool lies_directly_inside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto inner_canonical = resolve_existing_directory(inner);
  auto outer_canonical = resolve_existing_directory(outer);
  if (!inner_canonical || !outer_canonical || !inner_canonical->has_parent_path()) return false;
  return storage_paths_equal(inner_canonical->parent_path(), *outer_canonical);
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    // The cast is needed where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::expected<std::filesystem::path, StartupFailure> local_data_folder() {
  auto folders = platform::resolve_application_folders();
  if (!folders) return Failure(StartupFailure::DataDirectory);
  return folders->local_data;
}

// A preference that cannot be read refuses the start instead of falling back to the default, which
// could open the wrong data. The local data folder is used when the read succeeds and finds no
// preference; it has to exist by then.
std::expected<std::filesystem::path, StartupFailure> settle_data_root() {
  auto folders = platform::resolve_application_folders();
  if (!folders) return Failure(StartupFailure::DataDirectory);
  auto preference = read_storage_preference(folders->roaming_data / "storage-location.json");
  if (!preference) return Failure(StartupFailure::DataDirectory);
  if (*preference) return (*preference)->active_root;
  auto root = resolve_existing_directory(folders->local_data);
  if (!root) return Failure(StartupFailure::DataDirectory);
  return *root;
}

// A token left from an earlier run would be read as this run's: it goes, unless it is something other than a
// file, which is left in place and refuses the start.
std::optional<StartupFailure> remove_left_over_token(const std::filesystem::path& token_path) {
  auto handle = platform::open_entry(token_path);
  if (!handle) {
    // No file is the normal case and counts as success; other errors refuse the start, since a
    // token might still be there.
    if (handle.error() == std::errc::no_such_file_or_directory) return std::nullopt;
    return StartupFailure::StaleCapability;
  }
  auto info = platform::read_entry_info(handle->get());
  if (!info || info->type == platform::EntryType::Directory || info->type == platform::EntryType::SymbolicLink) {
    return StartupFailure::StaleCapability;
  }
  if (!platform::remove_entry(token_path)) return StartupFailure::StaleCapability;
  return std::nullopt;
}

}  // namespace

std::filesystem::path local_core_program(const std::filesystem::path& executable_folder) {
  auto folder = executable_folder;
  // "/x/deps" gives "/x/vornai-local-core"; a bare relative "deps" has no parent and is kept as
  // the folder.
  if (folder.filename() == "deps" && folder.has_parent_path() && folder.parent_path() != folder) {
    folder = folder.parent_path();
  }
  return folder / kLocalCoreProgram;
}

std::optional<StartupFailure> start_local_core(shell::Application& app, platform::Clock& clock,
                                               std::function<void()> open_restore_gate) {
  // The probe result is kept through the folder and token steps and reset before the spawn,
  // because the local core is told to listen on this same port.
  auto probe = platform::probe_loopback_port(kLocalCorePort);
  if (!probe) return StartupFailure::PortUnavailable;

  auto local_data = local_data_folder();
  if (!local_data) return local_data.error();
  // Must precede settle_data_root, whose fallback resolves this folder and fails if it does not
  // exist.
  if (!create_folder_with_parents(*local_data)) return StartupFailure::DataDirectory;

  auto data_root = settle_data_root();
  if (!data_root) return data_root.error();
  auto cache = *data_root / kCacheFolder;
  if (!create_folder_with_parents(cache)) return StartupFailure::DataDirectory;
  // Creation accepts parts that already exist, so their kind and place are checked afterwards:
  // neither the root nor the cache may be a link, and the cache must sit directly in the root.
  if (!is_real_folder(*data_root) || !is_real_folder(cache) || !lies_directly_inside(cache, *data_root)) {
    return StartupFailure::DataDirectory;
  }

  auto token_path = cache / kTokenFile;
  app.states().state<StorageRootState>().store(*data_root);
  // Has to happen before the spawn; later it could delete the token that the new core has just
  // written.
  if (auto stale = remove_left_over_token(token_path)) return stale;
  probe->reset();

  auto executable = platform::current_executable_path();
  if (!executable || !executable->has_parent_path()) return StartupFailure::SidecarResolution;
  auto executable_folder = executable->parent_path();
  // No resource folder is packaged with the program on Linux, so the pack is named as unavailable.
  auto pack_path = *data_root / kPackUnavailableName;
  if (!is_real_folder(executable_folder)) return StartupFailure::SidecarResolution;

  // The port comes from the constant that local_core_get connects to, so both sides agree.
  std::vector<std::string> arguments = {
      "serve",      "--host",           std::string(kLocalCoreHost), "--port", std::to_string(kLocalCorePort),
      "--data-dir", data_root->string(), "--managed-asr-pack",        pack_path.string()};

  auto local_data_again = local_data_folder();
  if (!local_data_again) return local_data_again.error();
  // This folder stays under the local data folder even when the preference has put the data root
  // elsewhere.
  auto native_temp = *local_data_again / kNativeTempFolder;
  if (!create_folder_with_parents(native_temp)) return StartupFailure::DataDirectory;
  if (!is_real_folder(*local_data_again) || !is_real_folder(native_temp) ||
      !lies_directly_inside(native_temp, *local_data_again)) {
    return StartupFailure::DataDirectory;
  }
  auto native_temp_canonical = resolve_existing_directory(native_temp);
  // The resolved path is tested, the same one that the environment passes on below. A non-ASCII
  // letter in a parent folder, such as "/home/josé", is enough to refuse the start.
  if (!native_temp_canonical || !is_ascii(native_temp_canonical->string())) return StartupFailure::DataDirectory;

  // All three temporary folder variables name the cache, so temporary files stay inside the data
  // root. The Python settings turn on UTF-8 mode, ignore the user's site-packages and write no
  // .pyc files.
  std::vector<std::string> environment = {
      "PYTHONUTF8=1",
      "PYTHONNOUSERSITE=1",
      "PYTHONDONTWRITEBYTECODE=1",
      "TEMP=" + cache.string(),
      "TMP=" + cache.string(),
      "TMPDIR=" + cache.string(),
      "SYSTEMROOT=" + std::string(kSystemRoot),
      "USERPROFILE=" + data_root->string(),
      "LOCALAPPDATA=" + data_root->string(),
      "VORNAI_NATIVE_ASCII_TEMP=" + native_temp_canonical->string(),
  };

  platform::SpawnSpec spec;
  spec.program = local_core_program(executable_folder).string();
  spec.arguments = std::move(arguments);
  spec.working_directory = executable_folder.string();
  spec.environment = std::move(environment);

  // The job exists before the process does, so the local core never runs outside it.
  auto job = platform::Job::create();
  if (!job) return StartupFailure::SidecarSpawn;
  auto child = job->spawn(spec);
  if (!child) return StartupFailure::SidecarSpawn;
  // Taken before the child is moved into the state below; the watcher thread then holds its own
  // share of the channel.
  auto events = child->shared_events();

  auto& state = app.states().state<SidecarState>();
  // Both threads work through SidecarState, so job and child are stored before either starts. If a
  // thread then fails to start, the stop() in report_startup_failure finds them there.
  state.store_job(std::move(*job));
  state.store_child(std::move(*child), token_path);

  auto watcher = platform::NamedThread::start("vornai-core-events", [&app, events] { watch_local_core_events(app, events); });
  if (!watcher) return StartupFailure::SidecarSpawn;
  state.keep_thread(std::move(*watcher));

  // The thread owns copies of the token path and the gate callback, but holds `app` and `clock` by
  // reference, so these two must outlive it.
  auto readiness = platform::NamedThread::start(
      std::string(kReadinessThreadName),
      [&app, &clock, token_path, open_restore_gate = std::move(open_restore_gate)] {
        run_local_core_readiness(app, token_path, clock, ReadinessPeer{}, open_restore_gate);
      });
  if (!readiness) return StartupFailure::SidecarSpawn;
  state.keep_thread(std::move(*readiness));
  return std::nullopt;
}

}  // namespace vornai_vizez_desktop::sidecar
