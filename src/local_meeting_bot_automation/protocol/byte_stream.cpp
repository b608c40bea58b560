/*
 * Connects the byte source and sink to file descriptors by passing each call to a platform helper,
 * whose result or error goes back unchanged.
 */
#include "local_meeting_bot_automation/protocol/byte_stream.hpp"

#include "platform/files.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

std::expected<std::size_t, std::error_code> FileDescriptorSource::read_some(std::span<std::byte> buffer) {
  return platform::read_some_uninterrupted(fd_, buffer);
}

std::expected<void, std::error_code> FileDescriptorSink::write(std::span<const std::byte> bytes) {
  return platform::write_all(fd_, bytes);
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
