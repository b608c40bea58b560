/*
 * Runs a callable on a pthread whose name, body and handle live in one heap-allocated State. The
 * new thread reads that State through a raw pointer while the NamedThread owns it, so moving the
 * owner leaves the address unchanged. Destruction and move assignment both go through join, which
 * frees the State only after the thread has ended.
 */
#include "platform/thread.hpp"

#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/fatal.hpp"

namespace vornai_vizez_desktop::platform {

struct NamedThread::State {
  std::string name;
  std::function<void()> body;
  pthread_t handle{};
};

std::string kernel_thread_name(std::string_view name) {
  if (name.size() <= kThreadNameLimit) return std::string(name);
  // Steps back while the first byte to be dropped is a continuation byte: with a two-byte
  // character at bytes 14 and 15, the cut goes from 15 to 14 and leaves out the whole character.
  std::size_t cut = kThreadNameLimit;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut));
}

std::string current_thread_name() {
  char buffer[kThreadNameLimit + 1] = {};
  if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0) return {};
  return buffer;
}

NamedThread::NamedThread() = default;

NamedThread::NamedThread(NamedThread&& other) noexcept : state_(std::move(other.state_)) {}

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
  if (this != &other) {
    // The thread held so far must end first, since replacing its State would free what it still
    // uses.
    join();
    state_ = std::move(other.state_);
  }
  return *this;
}

NamedThread::~NamedThread() { join(); }

Result<NamedThread> NamedThread::start(std::string name, std::function<void()> body, std::size_t stack_size) {
  auto state = std::make_unique<State>();
  state->name = std::move(name);
  state->body = std::move(body);

  auto run = [](void* argument) -> void* {
    auto* running = static_cast<State*>(argument);
    // Set by the thread itself, so the body runs under its name from the start.
    pthread_setname_np(pthread_self(), kernel_thread_name(running->name).c_str());
    running->body();
    return nullptr;
  };

  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) return fail("thread_start_failed:" + std::to_string(error));
  int error = 0;
  if (stack_size != 0) error = pthread_attr_setstacksize(&attributes, stack_size);
  if (error == 0) error = pthread_create(&state->handle, &attributes, run, state.get());
  pthread_attr_destroy(&attributes);
  // On failure no thread uses the State, and the local pointer frees it.
  if (error != 0) return fail("thread_start_failed:" + std::to_string(error));

  NamedThread thread;
  thread.state_ = std::move(state);
  return thread;
}

const std::string& NamedThread::name() const {
  static const std::string none;
  return state_ ? state_->name : none;
}

bool NamedThread::is_current() const { return state_ && pthread_equal(state_->handle, pthread_self()); }

void NamedThread::join() {
  if (!state_) return;
  // It would wait for itself forever; detaching instead would leave a thread that outlives its owner.
  if (is_current()) fatal_error("thread " + state_->name + " joined from itself");
  pthread_join(state_->handle, nullptr);
  state_.reset();
}

}  // namespace vornai_vizez_desktop::platform
