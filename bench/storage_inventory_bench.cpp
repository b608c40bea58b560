// Inventories one folder tree with the program's own code and prints its file count, byte total and seconds,
// for bench/storage-inventory to set against a shell pipeline on the same tree.
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "sidecar/storage_location/source_inventory.hpp"

int main(int argc, char** argv) {
  using namespace vornai_vizez_desktop::sidecar;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <data root>\n", argv[0]);
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  auto inventory = build_source_inventory(argv[1], "/nonexistent");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!inventory) {
    std::fprintf(stderr, "%s\n", inventory.error().text().c_str());
    return 1;
  }
  unsigned long long bytes = 0;
  for (const auto& entry : *inventory) bytes += entry.size;
  std::printf("%zu %llu %.6f %s\n", inventory->size(), bytes, seconds, inventory_digest(*inventory).c_str());
  return 0;
}
