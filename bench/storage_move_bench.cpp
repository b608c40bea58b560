// Moves one data root into a chosen folder by "copy_and_switch" with the program's own code and prints the
// seconds of the apply (the time the local core stays stopped), for bench/storage-move to set against a shell
// copy of the same tree.
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "sidecar/storage_location/storage_change_apply.hpp"
#include "sidecar/storage_location/storage_change_preview.hpp"

int main(int argc, char** argv) {
  using namespace vornai_vizez_desktop::sidecar;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <data root> <chosen folder> <document folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path documents = argv[3];
  auto plan = preview_storage_location_change(argv[1], argv[2], StorageChangeMode::CopyAndSwitch, "/nonexistent");
  if (!plan) {
    std::fprintf(stderr, "%s\n", plan.error().text().c_str());
    return 1;
  }
  auto start = std::chrono::steady_clock::now();
  auto result = apply_storage_location_change(*plan, documents / "storage-location.json",
                                              documents / "storage-migration-journal.json", "/nonexistent");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().text().c_str());
    return 1;
  }
  std::printf("%llu %llu %.6f\n", static_cast<unsigned long long>(result->file_count),
              static_cast<unsigned long long>(result->copied_bytes), seconds);
  return 0;
}
