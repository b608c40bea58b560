#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_folders.hpp"
#include "platform/error.hpp"
#include "platform/unique_fd.hpp"

namespace vornai_vizez_desktop::platform {

// The per-user session objects of the single instance, named as on the system where they are kernel objects.
inline constexpr std::string_view kSingleInstanceMutexName = "Local\\VornAIVizez.Desktop.Singleton.v1";
inline constexpr std::string_view kRestoreEventName = "Local\\VornAIVizez.Desktop.RestoreMain.v1";

// The file that stands for a session object in the session folder: the name without its "Local\" namespace,
// with `suffix` (".lock", ".sock").
std::string session_object_file_name(std::string_view object_name, std::string_view suffix);

// The per-user folder the session objects live in, which only this user may enter, so that no other user can
// squat or signal them: $XDG_RUNTIME_DIR when set (it must then be a real folder of ours that nobody else can
// enter), else "vornai-vizez-<uid>" in /tmp, made 0700 and checked the same way. Fails with
// "session_folder_unavailable:<reason>".
Result<std::filesystem::path> session_object_folder(const EnvironmentLookup& environment = process_environment);

// A session-wide mutex: an exclusive flock on "<name>.lock". The descriptor is close-on-exec, so a program started
// by the owner never keeps the lock alive, and the lock ends with the owning process however it ends.
class SessionMutex {
 public:
  // The owned mutex, or none when another process holds it. Fails with "session_mutex_unavailable:<errno>".
  static Result<std::optional<SessionMutex>> acquire(const std::filesystem::path& folder, std::string_view name);

  void close() { fd_.reset(); }
  bool is_open() const { return static_cast<bool>(fd_); }

 private:
  explicit SessionMutex(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// An auto-reset event that another process of the same user can signal: a datagram socket bound to "<name>.sock".
// Signals that arrive before a wait merge into one. Only datagrams whose sender is this user count as signals.
class AutoResetEvent {
 public:
  enum class Wake { Signalled, Stopped };

  // Creates the event. Call only while holding the matching `SessionMutex`: a socket file found then was left by
  // an owner that ended without cleaning up, so it is replaced. Fails with "session_event_unavailable:<errno>".
  static Result<AutoResetEvent> create(const std::filesystem::path& folder, std::string_view name);

  AutoResetEvent(AutoResetEvent&&) noexcept = default;
  AutoResetEvent& operator=(AutoResetEvent&&) noexcept = default;
  ~AutoResetEvent();

  // Sets the event; safe from any thread.
  Result<void> signal();
  // Waits without a time limit until the event is set (and resets it) or `stop` is called; from one thread.
  Result<Wake> wait();
  // Wakes the current wait and every later one with `Wake::Stopped`; safe from any thread.
  void stop();

 private:
  AutoResetEvent(UniqueFd socket, UniqueFd stop, std::filesystem::path path)
      : socket_(std::move(socket)), stop_(std::move(stop)), path_(std::move(path)) {}
  UniqueFd socket_;
  UniqueFd stop_;  // an eventfd
  std::filesystem::path path_;
};

// A handle that may only set another process's `AutoResetEvent`.
class AutoResetEventSignaller {
 public:
  // Fails with "session_event_unavailable:<errno>" while nobody owns the event.
  static Result<AutoResetEventSignaller> open(const std::filesystem::path& folder, std::string_view name);
  Result<void> signal();

 private:
  explicit AutoResetEventSignaller(UniqueFd socket) : socket_(std::move(socket)) {}
  UniqueFd socket_;
};

}  // namespace vornai_vizez_desktop::platform
