#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace vornai_vizez_desktop::test_support {

// Small helpers that lay out fixtures with plain system calls, apart from the code under test.
inline void make_file(const std::filesystem::path& path, const std::string& content = "x") {
  std::ofstream(path, std::ios::binary) << content;
}

// make_file, with the folders above it made first.
inline void make_nested_file(const std::filesystem::path& path, const std::string& content = "x") {
  std::filesystem::create_directories(path.parent_path());
  make_file(path, content);
}

inline void make_fifo(const std::filesystem::path& path) {
  if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// What `stat -c %a` prints for the entry itself.
inline std::string permission_text(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return "missing";
  std::ostringstream octal;
  octal << std::oct << (status.st_mode & 07777);
  return octal.str();
}

}  // namespace vornai_vizez_desktop::test_support
