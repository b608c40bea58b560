#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace vornai_vizez_desktop::platform {

// Linux keeps at most 15 bytes of a thread name; longer names are cut, never refused.
inline constexpr std::size_t kThreadNameLimit = 15;

// A named thread with a chosen stack size that is always joined: the destructor joins a thread still running,
// so nothing outlives its owner.
class NamedThread {
 public:
  NamedThread();
  NamedThread(const NamedThread&) = delete;
  NamedThread& operator=(const NamedThread&) = delete;
  NamedThread(NamedThread&& other) noexcept;
  NamedThread& operator=(NamedThread&& other) noexcept;
  ~NamedThread();

  // Starts `body` on a new thread; fails with "thread_start_failed:<errno>" when the system refuses.
  static Result<NamedThread> start(std::string name, std::function<void()> body, std::size_t stack_size = 0);

  bool joinable() const { return state_ != nullptr; }
  const std::string& name() const;
  // Fatal when called on this thread itself.
  void join();
  bool is_current() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The name as Linux keeps it: cut to 15 bytes, never in the middle of a UTF-8 sequence.
std::string kernel_thread_name(std::string_view name);

// The current thread's name as the kernel reports it.
std::string current_thread_name();

}  // namespace vornai_vizez_desktop::platform
