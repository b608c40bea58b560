/*
 * Passes worker replies between two threads through one bounded queue guarded by a mutex, with a
 * single condition variable for both directions and a flag for each end that has gone.
 */
#include "local_meeting_bot_automation/client/reply_channel.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

bool ReplyChannel::send(WorkerReplyItem item) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return receiver_gone_ || items_.size() < kReplyChannelCapacity; });
  // Checked before the push because the wait also ends when the receiver leaves, even with the
  // queue still full.
  if (receiver_gone_) return false;
  items_.push_back(std::move(item));
  changed_.notify_all();
  return true;
}

ReplyWait ReplyChannel::receive_for(platform::Clock::Duration slice) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, slice, [&] { return !items_.empty() || sender_gone_; });
  // Items come before the flag, so replies queued before the sender left are still delivered ahead
  // of Closed.
  if (!items_.empty()) {
    ReplyWait wait{ReplyWait::Outcome::Item, std::move(items_.front())};
    items_.pop_front();
    changed_.notify_all();
    return wait;
  }
  return {sender_gone_ ? ReplyWait::Outcome::Closed : ReplyWait::Outcome::Empty, std::nullopt};
}

std::size_t ReplyChannel::queued() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

void ReplyChannel::drop_sender() {
  std::lock_guard lock(mutex_);
  sender_gone_ = true;
  changed_.notify_all();
}

void ReplyChannel::drop_receiver() {
  std::lock_guard lock(mutex_);
  receiver_gone_ = true;
  items_.clear();
  changed_.notify_all();
}

ReplyChannelEnds make_reply_channel() {
  auto channel = std::make_shared<ReplyChannel>();
  return {ReplySender(channel), ReplyReceiver(channel)};
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
