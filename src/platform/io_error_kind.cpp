/*
 * Translates operating-system errors into a fixed set of kinds and the kinds into their text
 * names. An error code goes through io_error_kind, which checks its category, then through the
 * errno table, and io_error_kind_name finally looks the name up by the kind's number. For example,
 * EEXIST becomes AlreadyExists, whose number 12 selects the name at index 12. Both tables are
 * constant, so the functions share no changing state and may be called from several threads at
 * once.
 */
#include "platform/io_error_kind.hpp"

#include <array>
#include <cerrno>
#include <utility>

namespace vornai_vizez_desktop::platform {
namespace {

// Indexed by the enum's numeric value, so the names must stand in exactly the order of
// IoErrorKind; a new kind needs its name at the same place in both lists.
constexpr std::array<std::string_view, 42> kNames = {
    "NotFound",
    "PermissionDenied",
    "ConnectionRefused",
    "ConnectionReset",
    "HostUnreachable",
    "NetworkUnreachable",
    "ConnectionAborted",
    "NotConnected",
    "AddrInUse",
    "AddrNotAvailable",
    "NetworkDown",
    "BrokenPipe",
    "AlreadyExists",
    "WouldBlock",
    "NotADirectory",
    "IsADirectory",
    "DirectoryNotEmpty",
    "ReadOnlyFilesystem",
    "FilesystemLoop",
    "StaleNetworkFileHandle",
    "InvalidInput",
    "InvalidData",
    "TimedOut",
    "WriteZero",
    "StorageFull",
    "NotSeekable",
    "QuotaExceeded",
    "FileTooLarge",
    "ResourceBusy",
    "ExecutableFileBusy",
    "Deadlock",
    "CrossesDevices",
    "TooManyLinks",
    "InvalidFilename",
    "ArgumentListTooLong",
    "Interrupted",
    "Unsupported",
    "UnexpectedEof",
    "OutOfMemory",
    "InProgress",
    "Other",
    "Uncategorized",
};
// Catches a kind added without a name or the reverse, but compares only the counts: two swapped
// names would still compile.
static_assert(kNames.size() == static_cast<std::size_t>(IoErrorKind::Uncategorized) + 1);

// The one place where errno values meet the kinds. The Windows table's codes have these Linux counterparts;
// EAGAIN and EWOULDBLOCK are one value here, as are EDEADLK and EDEADLOCK.
constexpr std::pair<int, IoErrorKind> kErrnoKinds[] = {
    {ENOENT, IoErrorKind::NotFound},
    {EACCES, IoErrorKind::PermissionDenied},
    {EPERM, IoErrorKind::PermissionDenied},
    {ECONNREFUSED, IoErrorKind::ConnectionRefused},
    {ECONNRESET, IoErrorKind::ConnectionReset},
    {EHOSTUNREACH, IoErrorKind::HostUnreachable},
    {ENETUNREACH, IoErrorKind::NetworkUnreachable},
    {ECONNABORTED, IoErrorKind::ConnectionAborted},
    {ENOTCONN, IoErrorKind::NotConnected},
    {EADDRINUSE, IoErrorKind::AddrInUse},
    {EADDRNOTAVAIL, IoErrorKind::AddrNotAvailable},
    {ENETDOWN, IoErrorKind::NetworkDown},
    {EPIPE, IoErrorKind::BrokenPipe},
    {EEXIST, IoErrorKind::AlreadyExists},
    {EAGAIN, IoErrorKind::WouldBlock},
    {ENOTDIR, IoErrorKind::NotADirectory},
    {EISDIR, IoErrorKind::IsADirectory},
    {ENOTEMPTY, IoErrorKind::DirectoryNotEmpty},
    {EROFS, IoErrorKind::ReadOnlyFilesystem},
    {ELOOP, IoErrorKind::FilesystemLoop},
    {ESTALE, IoErrorKind::StaleNetworkFileHandle},
    {EINVAL, IoErrorKind::InvalidInput},
    {ETIMEDOUT, IoErrorKind::TimedOut},
    {ENOSPC, IoErrorKind::StorageFull},
    {ESPIPE, IoErrorKind::NotSeekable},
    {EDQUOT, IoErrorKind::QuotaExceeded},
    {EFBIG, IoErrorKind::FileTooLarge},
    {EBUSY, IoErrorKind::ResourceBusy},
    {ETXTBSY, IoErrorKind::ExecutableFileBusy},
    {EDEADLK, IoErrorKind::Deadlock},
    {EXDEV, IoErrorKind::CrossesDevices},
    {EMLINK, IoErrorKind::TooManyLinks},
    {ENAMETOOLONG, IoErrorKind::InvalidFilename},
    {E2BIG, IoErrorKind::ArgumentListTooLong},
    {EINTR, IoErrorKind::Interrupted},
    {ENOSYS, IoErrorKind::Unsupported},
    {EOPNOTSUPP, IoErrorKind::Unsupported},
    {ENOMEM, IoErrorKind::OutOfMemory},
    {EINPROGRESS, IoErrorKind::InProgress},
};

}  // namespace

std::string_view io_error_kind_name(IoErrorKind kind) {
  auto index = static_cast<std::size_t>(kind);
  // A number outside the enum, possible through a cast, gets the last name, "Uncategorized",
  // instead of reading past the array.
  return index < kNames.size() ? kNames[index] : kNames.back();
}

IoErrorKind io_error_kind_of_errno(int error_number) {
  // A linear search is enough for a table this short; InvalidData, WriteZero, UnexpectedEof and
  // Other have no errno here and never come out of it.
  for (const auto& [number, kind] : kErrnoKinds) {
    if (number == error_number) return kind;
  }
  return IoErrorKind::Uncategorized;
}

IoErrorKind io_error_kind(const std::error_code& error) {
  // Only these two categories carry errno values on Linux; the same number in another category
  // would mean something else.
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return io_error_kind_of_errno(error.value());
  }
  return IoErrorKind::Other;
}

}  // namespace vornai_vizez_desktop::platform
