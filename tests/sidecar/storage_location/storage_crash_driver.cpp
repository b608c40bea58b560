// The storage move in steps a shell script can kill and check from outside:
//   apply SOURCE CHOSEN LOCATION JOURNAL LOCAL  moves SOURCE into CHOSEN by "copy_and_switch"; prints the answer
//   digest ROOT LOCAL                            prints the inventory digest of ROOT
//   start LOCATION                               prints the data root a start settles on from the location document
//                                                ("default" without one), as the program reads it

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "sidecar/storage_location/checked_path.hpp"
#include "sidecar/storage_location/source_inventory.hpp"
#include "sidecar/storage_location/storage_change_apply.hpp"
#include "sidecar/storage_location/storage_change_preview.hpp"
#include "sidecar/storage_location/storage_documents.hpp"

namespace sidecar = vornai_vizez_desktop::sidecar;

namespace {

int refuse(const sidecar::StorageError& error) {
  std::printf("%s\n", error.text().c_str());
  return 1;
}

int apply(char** arguments) {
  const std::filesystem::path local = arguments[4];
  auto plan = sidecar::preview_storage_location_change(arguments[0], arguments[1],
                                                        sidecar::StorageChangeMode::CopyAndSwitch, local);
  if (!plan) return refuse(plan.error());
  auto result = sidecar::apply_storage_location_change(*plan, arguments[2], arguments[3], local);
  if (!result) return refuse(result.error());
  std::printf("%s\n", result->active_root.c_str());
  return 0;
}

int digest(char** arguments) {
  auto inventory = sidecar::build_source_inventory(arguments[0], arguments[1]);
  if (!inventory) return refuse(inventory.error());
  std::printf("%s\n", sidecar::inventory_digest(*inventory).c_str());
  return 0;
}

int start(char** arguments) {
  auto preference = sidecar::read_storage_preference(arguments[0]);
  if (!preference) return refuse(preference.error());
  if (!*preference) {
    std::printf("default\n");
    return 0;
  }
  auto root = sidecar::resolve_existing_directory((*preference)->active_root);
  if (!root) return refuse(root.error());
  std::printf("%s\n", root->c_str());
  return 0;
}

}  // namespace

int main(int count, char** arguments) {
  const std::string_view command = count > 1 ? arguments[1] : "";
  if (command == "apply" && count == 7) return apply(arguments + 2);
  if (command == "digest" && count == 4) return digest(arguments + 2);
  if (command == "start" && count == 3) return start(arguments + 2);
  std::fprintf(stderr, "usage: storage_crash_driver apply|digest|start ...\n");
  return 2;
}
