/*
 * Checks copy_file_contents by filling a source file with a known pattern, moving its position,
 * copying into a new file or a pipe, and reading the result back through a second descriptor. Both
 * the returned count and the bytes must match the part of the source after the start position.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/files.hpp"
#include "platform/unique_fd.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::platform {
namespace {

// Reads until end of file or an error. On a pipe the end comes only once the last write end is
// closed.
std::string read_all(int fd) {
  std::string text;
  char piece[4096];
  for (ssize_t n; (n = ::read(fd, piece, sizeof piece)) > 0;) text.append(piece, static_cast<std::size_t>(n));
  return text;
}

// The copy goes from the source's position to its end, whether the kernel copies (two files of one file system) or
// the bytes pass through the buffer (a pipe, which copy_file_range refuses).
TEST(FileCopy, CopiesFromThePositionToTheEndInTheKernelOrThroughTheBuffer) {
  struct Case {
    const char* name;
    std::size_t size;
    off_t start;
    bool to_pipe;
  };
  const Case cases[] = {
      {"empty file", 0, 0, false},
      {"several buffers' worth", 300'000, 0, false},
      {"from the middle", 300'000, 123'456, false},
      {"into a pipe", 20'000, 5, true},
  };
  test_support::TempFolder temp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string content(c.size, '\0');
    // The pattern repeats every 251 bytes, which does not divide the 4096-byte buffer, so a piece
    // that is lost, doubled or misplaced shifts the bytes and shows.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7919) % 251);
    auto source_path = temp.path() / (std::string(c.name) + ".in");
    ASSERT_TRUE(write_new_file_synced(source_path, content));
    UniqueFd source(::open(source_path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::lseek(source.get(), c.start, SEEK_SET), c.start);

    UniqueFd target, reader;
    if (c.to_pipe) {
      // The 19,995 bytes of this row fit a Linux pipe's default capacity of 64 KiB, so the copy
      // can finish before anything reads.
      int ends[2];
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      reader = UniqueFd(ends[0]);
      target = UniqueFd(ends[1]);
    } else {
      auto made = create_new_file_at(AT_FDCWD, (temp.path() / (std::string(c.name) + ".out")).string());
      ASSERT_TRUE(made);
      target = std::move(*made);
      reader = UniqueFd(::open((temp.path() / (std::string(c.name) + ".out")).c_str(), O_RDONLY | O_CLOEXEC));
    }
    std::byte buffer[4096];
    auto copied = copy_file_contents(source.get(), target.get(), buffer);
    ASSERT_TRUE(copied) << copied.error().message();
    // For the row from the middle this is 300,000 - 123,456 = 176,544.
    EXPECT_EQ(*copied, c.size - static_cast<std::size_t>(c.start));
    // Closes the write end; otherwise read_all would wait on the pipe forever.
    target = UniqueFd();
    EXPECT_EQ(read_all(reader.get()), content.substr(static_cast<std::size_t>(c.start)));
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::platform
