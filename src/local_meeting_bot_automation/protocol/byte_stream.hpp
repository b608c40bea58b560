#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <system_error>

namespace vornai_vizez_desktop::local_meeting_bot_automation {

// Where the frame readers take their bytes from: a pipe in the program, a buffer in tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // At most `buffer.size()` bytes, at least one unless the input has ended (0). Blocks until then.
  virtual std::expected<std::size_t, std::error_code> read_some(std::span<std::byte> buffer) = 0;
};

// Where the frame writers put their bytes.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes every byte or fails; nothing is retried after a failure.
  virtual std::expected<void, std::error_code> write(std::span<const std::byte> bytes) = 0;
  // Hands whatever the sink holds back to its file; an unbuffered sink has nothing to do.
  virtual std::expected<void, std::error_code> flush() { return {}; }
};

// A pipe end the caller keeps open for as long as this is used; reads repeat when a signal interrupts them.
class FileDescriptorSource final : public ByteSource {
 public:
  explicit FileDescriptorSource(int fd) : fd_(fd) {}
  std::expected<std::size_t, std::error_code> read_some(std::span<std::byte> buffer) override;

 private:
  int fd_;
};

// Unbuffered: every write goes to the descriptor whole, a write that takes nothing counting as a failure.
class FileDescriptorSink final : public ByteSink {
 public:
  explicit FileDescriptorSink(int fd) : fd_(fd) {}
  std::expected<void, std::error_code> write(std::span<const std::byte> bytes) override;

 private:
  int fd_;
};

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
