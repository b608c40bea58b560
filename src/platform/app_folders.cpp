/*
 * Works out three application folders from an environment lookup, without touching the disk. Each
 * base comes from its own variable or from HOME, gets the application identifier appended, and the
 * three results are then compared for overlap.
 */
#include "platform/app_folders.hpp"

#include <cstdlib>

namespace vornai_vizez_desktop::platform {
namespace {

// Compares whole components, so "/a/b" contains "/a/b/c" and itself but not "/a/bc". Symbolic
// links are not followed.
bool contains(const std::filesystem::path& outer, const std::filesystem::path& inner) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

std::optional<std::filesystem::path> base_folder(const EnvironmentLookup& environment, std::string_view variable,
                                                 std::string_view home_relative) {
  // The XDG rule: a relative value is invalid and ignored.
  if (auto value = environment(variable); value && !value->empty() && value->front() == '/') {
    return std::filesystem::path(*value).lexically_normal();
  }
  // Read only when the variable gave no usable value, so HOME may be missing if all three
  // variables are absolute.
  auto home = environment("HOME");
  if (!home || home->empty() || home->front() != '/') return std::nullopt;
  return (std::filesystem::path(*home) / home_relative).lexically_normal();
}

}  // namespace

std::optional<std::string> process_environment(std::string_view name) {
  // getenv needs a terminated string, which a string_view does not promise.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Result<ApplicationFolders> resolve_application_folders(const EnvironmentLookup& environment) {
  auto data = base_folder(environment, "XDG_DATA_HOME", ".local/share");
  auto config = base_folder(environment, "XDG_CONFIG_HOME", ".config");
  auto cache = base_folder(environment, "XDG_CACHE_HOME", ".cache");
  if (!data || !config || !cache) return fail("application_folders_unavailable");

  ApplicationFolders folders{
      .local_data = *data / kApplicationIdentifier,
      .roaming_data = *config / kApplicationIdentifier,
      .web_view_data = *cache / kApplicationIdentifier,
  };
  // Overlapping folders would let a data root move copy the storage documents, or the web view's cookies, along.
  const std::filesystem::path* all[] = {&folders.local_data, &folders.roaming_data, &folders.web_view_data};
  // Both orders of each pair are tried, as `contains` looks one way. Equal data and cache bases
  // fail here, for example.
  for (auto* a : all) {
    for (auto* b : all) {
      if (a != b && contains(*a, *b)) return fail("application_folders_unavailable");
    }
  }
  return folders;
}

}  // namespace vornai_vizez_desktop::platform
