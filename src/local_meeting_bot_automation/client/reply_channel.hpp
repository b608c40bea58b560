#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>

#include "local_meeting_bot_automation/protocol/automation_error_code.hpp"
#include "local_meeting_bot_automation/protocol/worker_frames.hpp"
#include "platform/clock.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

// What the reader thread forwards: a reply, or the read error that ended it.
using WorkerReplyItem = std::expected<WorkerReply, AutomationErrorCode>;

// The reader blocks rather than queue more than this.
inline constexpr std::size_t kReplyChannelCapacity = 8;

// One slice of waiting for a reply.
struct ReplyWait {
  enum class Outcome { Item, Empty, Closed };
  Outcome outcome = Outcome::Empty;
  std::optional<WorkerReplyItem> item;
};

// Where an exchange takes its replies from, one bounded slice at a time.
class WorkerReplySource {
 public:
  virtual ~WorkerReplySource() = default;
  // An item, or Empty once `slice` has passed without one, or Closed once the sending end is gone and the queue
  // is empty.
  virtual ReplyWait receive_for(platform::Clock::Duration slice) = 0;
};

// The bounded queue between the reader thread and the session's owner thread. Either end going away wakes the
// other: a blocked sender fails, a waiting receiver sees Closed.
class ReplyChannel {
 public:
  bool send(WorkerReplyItem item);
  ReplyWait receive_for(platform::Clock::Duration slice);
  std::size_t queued() const;
  void drop_sender();
  // No more receiving: a blocked sender fails at once and nothing more is queued.
  void drop_receiver();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<WorkerReplyItem> items_;
  bool sender_gone_ = false;
  bool receiver_gone_ = false;
};

class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<ReplyChannel> channel) : channel_(std::move(channel)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&&) noexcept = default;
  ~ReplySender() {
    if (channel_) channel_->drop_sender();
  }
  // Blocks while the queue is full; false when the receiving end is gone.
  bool send(WorkerReplyItem item) { return channel_->send(std::move(item)); }
  const std::shared_ptr<ReplyChannel>& channel() const { return channel_; }

 private:
  std::shared_ptr<ReplyChannel> channel_;
};

class ReplyReceiver final : public WorkerReplySource {
 public:
  explicit ReplyReceiver(std::shared_ptr<ReplyChannel> channel) : channel_(std::move(channel)) {}
  ReplyReceiver(ReplyReceiver&&) noexcept = default;
  ReplyReceiver& operator=(ReplyReceiver&&) noexcept = default;
  ~ReplyReceiver() override {
    if (channel_) channel_->drop_receiver();
  }
  ReplyWait receive_for(platform::Clock::Duration slice) override { return channel_->receive_for(slice); }
  std::size_t queued() const { return channel_->queued(); }

 private:
  std::shared_ptr<ReplyChannel> channel_;
};

struct ReplyChannelEnds {
  ReplySender sender;
  ReplyReceiver receiver;
};
ReplyChannelEnds make_reply_channel();

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
