/*
 * Lets one process per user hold a lock and be woken by later ones, through files in a folder
 * closed to other users. The owner locks its file first and only then binds the datagram socket,
 * since creating the event deletes a socket file it finds in the way. Another process connects to
 * that socket and sends one byte, which the waiting owner counts once the kernel's credentials
 * show its own user. Stopping goes through an eventfd polled beside the socket.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/errno_code.hpp"

namespace vornai_vizez_desktop::platform {
namespace {

// A folder only this user may enter: a real folder (not a link), owned by us, closed to group and others.
Result<void> check_private_folder(const std::filesystem::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return fail_errno("session_folder_unavailable", errno);
  if (!S_ISDIR(info.st_mode)) return fail("session_folder_unavailable:not_a_folder");
  if (info.st_uid != ::geteuid()) return fail("session_folder_unavailable:foreign_owner");
  // Any permission bit for group or others refuses the folder: 0700 passes, while 0750 leaves 050
  // after the mask and fails.
  if ((info.st_mode & 077) != 0) return fail("session_folder_unavailable:open_to_others");
  return {};
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The path and its ending zero must both fit. With Linux's 108-byte `sun_path`, 107 bytes pass
  // and 108 are refused, since a shortened path would name another socket.
  if (text.size() >= sizeof address.sun_path) return fail_errno("session_event_unavailable", ENAMETOOLONG);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

std::filesystem::path event_path(const std::filesystem::path& folder, std::string_view name) {
  return folder / session_object_file_name(name, ".sock");
}

// A full queue means signals are already pending: the event is set either way.
Result<void> send_signal(int socket, const sockaddr_un* to) {
  const char byte = 1;
  while (true) {
    // MSG_DONTWAIT keeps a full queue from blocking the caller, even on the signaller's socket,
    // which is opened in blocking mode. A null `to` requires a socket that is already connected.
    ssize_t sent = to == nullptr ? ::send(socket, &byte, 1, MSG_DONTWAIT)
                                 : ::sendto(socket, &byte, 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(to),
                                            sizeof *to);
    if (sent == 1) return {};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {};
    return fail_errno("session_event_unavailable", errno);
  }
}

}  // namespace

// The lock and the socket share this mapping and differ only by suffix: "Local\Demo" with ".lock"
// gives "Demo.lock". A name without the prefix is kept whole.
std::string session_object_file_name(std::string_view object_name, std::string_view suffix) {
  constexpr std::string_view kNamespace = "Local\\";
  if (object_name.starts_with(kNamespace)) object_name.remove_prefix(kNamespace.size());
  return std::string(object_name) + std::string(suffix);
}

Result<std::filesystem::path> session_object_folder(const EnvironmentLookup& environment) {
  // An empty variable counts as unset. A set but unfit folder is an error with no fallback, so
  // processes given the same setting cannot end up locking files in different folders.
  if (auto runtime = environment("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
    std::filesystem::path folder(*runtime);
    if (!folder.is_absolute()) return fail("session_folder_unavailable:relative");
    TRY(check_private_folder(folder));
    return folder;
  }
  std::filesystem::path temp("/tmp");
  if (auto tmpdir = environment("TMPDIR"); tmpdir && !tmpdir->empty() && tmpdir->front() == '/') temp = *tmpdir;
  auto folder = temp / ("vornai-vizez-" + std::to_string(::geteuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail_errno("session_folder_unavailable", errno);
  // An existing folder counts only when it is ours and private: another user may have made it first.
  TRY(check_private_folder(folder));
  return folder;
}

Result<std::optional<SessionMutex>> SessionMutex::acquire(const std::filesystem::path& folder, std::string_view name) {
  auto path = folder / session_object_file_name(name, ".lock");
  // The file is left in place on release, because the flock and not the file's existence marks an
  // owner. Deleting it could let two processes lock different files under one path. O_NOFOLLOW
  // refuses a link as the last path component.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return fail_errno("session_mutex_unavailable", errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail_errno("session_mutex_unavailable", errno);
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return fail_errno("session_mutex_unavailable", EPERM);
  // The lock belongs to this open file description, so a second acquire inside the same process
  // also finds it taken and gets the empty optional.
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::optional<SessionMutex>();
    return fail_errno("session_mutex_unavailable", errno);
  }
  return std::optional<SessionMutex>(SessionMutex(std::move(fd)));
}

Result<AutoResetEvent> AutoResetEvent::create(const std::filesystem::path& folder, std::string_view name) {
  auto path = event_path(folder, name);
  auto address = TRY(socket_address(path));
  UniqueFd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) return fail_errno("session_event_unavailable", errno);
  int on = 1;
  // Set before the bind, so that every datagram that can reach the socket carries its sender's
  // credentials; `wait` drops those without them.
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
    return fail_errno("session_event_unavailable", errno);
  }
  // The caller holds the mutex, so a socket file here belongs to an owner that is gone.
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    // Only a leftover socket is removed. Any other kind of file at this path is kept and reported
    // as EEXIST.
    if (!S_ISSOCK(info.st_mode)) return fail_errno("session_event_unavailable", EEXIST);
    if (::unlink(path.c_str()) != 0) return fail_errno("session_event_unavailable", errno);
  }
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return fail_errno("session_event_unavailable", errno);
  }
  UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stop) {
    // Saved first, because the unlink may overwrite errno.
    int error = errno;
    ::unlink(path.c_str());
    return fail_errno("session_event_unavailable", error);
  }
  return AutoResetEvent(std::move(socket), std::move(stop), std::move(path));
}

AutoResetEvent::~AutoResetEvent() {
  // An object that no longer holds a socket must leave the file alone, as the path may now serve
  // another object.
  if (socket_) ::unlink(path_.c_str());
}

Result<void> AutoResetEvent::signal() {
  auto address = TRY(socket_address(path_));
  return send_signal(socket_.get(), &address);
}

// Stop is tested before the socket, so it wins when both are ready and queued signals then stay
// unread.
Result<AutoResetEvent::Wake> AutoResetEvent::wait() {
  while (true) {
    pollfd watched[2] = {{socket_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return fail_errno("session_event_unavailable", errno);
    }
    // The stop count is never read back, so every later wait sees it too.
    if (watched[1].revents != 0) return Wake::Stopped;
    if ((watched[0].revents & (POLLERR | POLLNVAL)) != 0) return fail_errno("session_event_unavailable", EIO);
    // The queue is emptied before returning, which is what resets the event: three waiting
    // datagrams give one `Signalled`. If all came from other users, the outer loop polls again.
    bool signalled = false;
    while (true) {
      char byte = 0;
      iovec data{&byte, 1};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
      msghdr message{};
      message.msg_iov = &data;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      ssize_t received = ::recvmsg(socket_.get(), &message, MSG_DONTWAIT);
      if (received < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        return fail_errno("session_event_unavailable", errno);
      }
      for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_CREDENTIALS) continue;
        ucred sender{};
        std::memcpy(&sender, CMSG_DATA(header), sizeof sender);
        if (sender.uid == ::geteuid()) signalled = true;
      }
    }
    if (signalled) return Wake::Signalled;
  }
}

void AutoResetEvent::stop() {
  // Adding one makes the eventfd readable for good. Only an interrupted write is repeated.
  std::uint64_t one = 1;
  while (::write(stop_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

Result<AutoResetEventSignaller> AutoResetEventSignaller::open(const std::filesystem::path& folder,
                                                              std::string_view name) {
  auto address = TRY(socket_address(event_path(folder, name)));
  UniqueFd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket) return fail_errno("session_event_unavailable", errno);
  // Connecting fails when no socket file exists or when nobody holds the one left behind, which is
  // how a missing owner shows up here.
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return fail_errno("session_event_unavailable", errno);
  }
  return AutoResetEventSignaller(std::move(socket));
}

Result<void> AutoResetEventSignaller::signal() { return send_signal(socket_.get(), nullptr); }

}  // namespace vornai_vizez_desktop::platform
