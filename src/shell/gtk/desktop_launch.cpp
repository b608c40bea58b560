#include "shell/gtk/desktop_launch.hpp"

#include <gio/gio.h>

#include <string>
#include <vector>

namespace vornai_vizez_desktop::shell {

Result<void> open_uri_with_default_handler(std::string_view uri) {
  const std::string address(uri);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
    if (error != nullptr) g_error_free(error);
    return fail("uri_handler_unavailable");
  }
  return {};
}

bool program_on_path(std::string_view name) {
  gchar* found = g_find_program_in_path(std::string(name).c_str());
  const bool present = found != nullptr;
  g_free(found);
  return present;
}

Result<void> start_detached_program(std::string_view name, std::span<const std::string_view> arguments) {
  std::vector<std::string> texts{std::string(name)};
  for (auto argument : arguments) texts.emplace_back(argument);
  std::vector<gchar*> argv;
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an intermediate child that it reaps itself,
  // so the program is adopted away from us and never becomes our zombie; exec failures are still reported.
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
    if (error != nullptr) g_error_free(error);
    return fail("program_start_failed");
  }
  return {};
}

}  // namespace vornai_vizez_desktop::shell
