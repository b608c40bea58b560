/*
 * Answers the two storage commands: one reports where the data lives and whether a rollback is
 * possible, the other previews a move to a selected folder. Each handler reads the current data
 * root from the host's states and the folders from the environment captured in its route, then
 * turns the outcome into JSON. The first failing step ends a command with its error, so no partly
 * filled view is returned.
 */
#include "sidecar/storage_commands.hpp"

#include <optional>
#include <string>

#include "sidecar/storage_change_preview.hpp"
#include "sidecar/storage_documents.hpp"
#include "sidecar/storage_root_state.hpp"

namespace vornai_vizez_desktop::sidecar {
namespace {

namespace fs = std::filesystem;

Result<platform::ApplicationFolders> application_folders(const platform::EnvironmentLookup& environment) {
  auto folders = platform::resolve_application_folders(environment);
  // Whatever kept the folders from being resolved, both commands report this one code.
  if (!folders) return fail("storage_configuration_unavailable");
  return std::move(*folders);
}

Result<nlohmann::json> get_storage_location(host::CommandInvocation& call,
                                            const platform::EnvironmentLookup& environment) {
  auto active_root = TRY(read_storage_root(call.host.states));
  auto folders = TRY(application_folders(environment));
  auto documents = TRY(storage_document_paths(environment));
  auto preference = read_storage_preference(documents.location);
  // Only a failed read ends the command here; having no stored preference is a normal result and
  // leads to a view without a rollback.
  if (!preference) return std::unexpected(preference.error().to_error());

  // A folder kept for rollback that has since gone (deleted, its drive unplugged) offers no rollback; it does
  // not make the whole view fail.
  std::optional<fs::path> previous_root;
  // The order matters: the first test keeps the double dereference away from an empty preference.
  if (*preference && check_previous_root(**preference)) previous_root = (*preference)->previous_root;

  nlohmann::json view;
  view["active_root"] = TRY(storage_path_text(active_root));
  view["default_root"] = TRY(storage_path_text(folders.local_data));
  // The key is present either way: null here goes with rollback_available false, a path with true.
  view["previous_root"] = previous_root ? nlohmann::json(TRY(storage_path_text(*previous_root))) : nullptr;
  view["rollback_available"] = previous_root.has_value();
  return view;
}

Result<nlohmann::json> preview_storage_change(host::CommandInvocation& call,
                                              const platform::EnvironmentLookup& environment) {
  // Both arguments are read first, so a malformed call is rejected before the data root or the
  // folders are looked up.
  auto selected_directory = TRY(call.arguments.text("selectedDirectory"));
  auto mode = TRY(read_storage_change_mode(call.arguments, "mode"));
  auto data_root = TRY(read_storage_root(call.host.states));
  auto folders = TRY(application_folders(environment));
  // The lambda borrows this function's locals by reference, so they must stay alive until it has
  // finished on the pool.
  auto step = call.host.runtime.run_blocking([&]() -> Result<StoragePreview> {
    auto preview = run_storage_preview_task(data_root, selected_directory, mode, folders.local_data);
    if (!preview) return std::unexpected(preview.error().to_error());
    return std::move(*preview);
  });
  // Two results are nested: the outer one fails when the step itself gave no result, which gets
  // this fixed code, while the inner one carries the preview's own error and is unwrapped next.
  if (!step) return fail("storage_preview_failed");
  auto preview = TRY(std::move(*step));
  return nlohmann::json(TRY(storage_preview_json(preview)));
}

}  // namespace

Result<StorageChangeMode> read_storage_change_mode(const host::CommandArguments& arguments, std::string_view key) {
  auto wire = TRY(arguments.text(key));
  auto mode = parse_storage_change_mode(wire);
  if (!mode) {
    // The rejected text is quoted back: `move` gives "unknown variant `move`, expected
    // `future_only` or `copy_and_switch`".
    return std::unexpected(arguments.invalid(
        key, "unknown variant `" + wire + "`, expected `future_only` or `copy_and_switch`"));
  }
  return *mode;
}

StorageResult<StoragePreview> run_storage_preview_task(const fs::path& data_root, const fs::path& selected_directory,
                                                       StorageChangeMode mode, const fs::path& local_data_folder) {
  return preview_storage_location_change(data_root, selected_directory, mode, local_data_folder);
}

// Each handler keeps its own copy of the lookup, because it is called after this function's
// parameter is gone.
std::vector<host::CommandRoute> storage_command_routes(platform::EnvironmentLookup environment) {
  return {
      {"get_storage_location", host::CommandRuns::Sync,
       [environment](host::CommandInvocation& call) { return get_storage_location(call, environment); }},
      {"preview_storage_change", host::CommandRuns::Task,
       [environment](host::CommandInvocation& call) { return preview_storage_change(call, environment); }},
  };
}

}  // namespace vornai_vizez_desktop::sidecar
