/*
 * Pins down the exact texts of storage errors, which other code passes on as rejection strings.
 * One table builds errors through the factory functions and compares the code with its appended
 * details; the other runs errno values through `StorageError::io` to check the kind name chosen
 * for them. A change in either spelling changes what callers of the commands receive.
 */
#include "sidecar/storage_location/storage_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <string>
#include <vector>

namespace vornai_vizez_desktop::sidecar {
namespace {

TEST(StorageError, TextIsTheErrorCodeWithItsDetails) {
  struct Case {
    StorageError error;
    std::string text;
  };
  // Details follow the code after colons, in the order of the arguments, so 73,400,320 and
  // 1,048,576 give `:73400320:1048576`. `broken_promise` belongs to the future category, where its
  // number is no errno; the category must therefore be looked at before the table, and the answer
  // is `Other`.
  const std::vector<Case> cases = {
      {StorageError::path_invalid(storage_detail::kAbsoluteChildRequired),
       "storage_path_invalid:absolute child required"},
      {StorageError::path_invalid(storage_detail::kDocumentParentMissing),
       "storage_path_invalid:document parent missing"},
      {StorageError::path_unsafe(storage_detail::kDirectoryChainChanged),
       "storage_path_unsafe:directory chain changed"},
      {StorageError::path_unsafe(storage_detail::kDirectoryResolutionChanged),
       "storage_path_unsafe:directory resolution changed"},
      {StorageError::destination_exists(), "storage_destination_exists"},
      {StorageError::space_insufficient(73'400'320, 1'048'576), "storage_space_insufficient:73400320:1048576"},
      {StorageError::space_insufficient(UINT64_MAX, 0), "storage_space_insufficient:18446744073709551615:0"},
      {StorageError::source_changed(), "storage_source_changed"},
      {StorageError::preference_invalid(), "storage_preference_invalid"},
      {StorageError::io(std::error_code(ENOENT, std::system_category())), "storage_io_failed:NotFound"},
      {StorageError::io(platform::IoErrorKind::WriteZero), "storage_io_failed:WriteZero"},
      {StorageError::io(std::make_error_code(std::future_errc::broken_promise)), "storage_io_failed:Other"},
      {StorageError::document_invalid({1, 0}), "storage_document_invalid:1:0"},
      {StorageError::document_invalid({12, 345}), "storage_document_invalid:12:345"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    // The general error carries the whole text as its code, details included, so nothing is lost
    // in the conversion.
    EXPECT_EQ(c.error.to_error().code, c.text);
  }
}

// Every errno value the program can meet names the kind its Windows counterpart names.
TEST(StorageError, IoKindComesFromTheErrnoTable) {
  struct Case {
    int error_number;
    std::string kind;
  };
  // Several numbers may share a kind, as `EACCES` and `EPERM` do. A number without a kind of its
  // own, here `EIO`, `ENXIO` and 0, gives `Uncategorized`, which is distinct from the `Other` of a
  // foreign category.
  const std::vector<Case> cases = {
      {ENOENT, "NotFound"},
      {EACCES, "PermissionDenied"},
      {EPERM, "PermissionDenied"},
      {ECONNREFUSED, "ConnectionRefused"},
      {ECONNRESET, "ConnectionReset"},
      {EHOSTUNREACH, "HostUnreachable"},
      {ENETUNREACH, "NetworkUnreachable"},
      {ECONNABORTED, "ConnectionAborted"},
      {ENOTCONN, "NotConnected"},
      {EADDRINUSE, "AddrInUse"},
      {EADDRNOTAVAIL, "AddrNotAvailable"},
      {ENETDOWN, "NetworkDown"},
      {EPIPE, "BrokenPipe"},
      {EEXIST, "AlreadyExists"},
      {EAGAIN, "WouldBlock"},
      {EWOULDBLOCK, "WouldBlock"},
      {ENOTDIR, "NotADirectory"},
      {EISDIR, "IsADirectory"},
      {ENOTEMPTY, "DirectoryNotEmpty"},
      {EROFS, "ReadOnlyFilesystem"},
      {ELOOP, "FilesystemLoop"},
      {ESTALE, "StaleNetworkFileHandle"},
      {EINVAL, "InvalidInput"},
      {ETIMEDOUT, "TimedOut"},
      {ENOSPC, "StorageFull"},
      {ESPIPE, "NotSeekable"},
      {EDQUOT, "QuotaExceeded"},
      {EFBIG, "FileTooLarge"},
      {EBUSY, "ResourceBusy"},
      {ETXTBSY, "ExecutableFileBusy"},
      {EDEADLK, "Deadlock"},
      {EXDEV, "CrossesDevices"},
      {EMLINK, "TooManyLinks"},
      {ENAMETOOLONG, "InvalidFilename"},
      {E2BIG, "ArgumentListTooLong"},
      {EINTR, "Interrupted"},
      {ENOSYS, "Unsupported"},
      {EOPNOTSUPP, "Unsupported"},
      {ENOMEM, "OutOfMemory"},
      {EINPROGRESS, "InProgress"},
      {EIO, "Uncategorized"},
      {ENXIO, "Uncategorized"},
      {0, "Uncategorized"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error_number);
    // An errno can arrive in either category: system when wrapped directly, generic when made from
    // `std::errc`. On POSIX the numbers agree, so both must lead to the same kind.
    EXPECT_EQ(StorageError::io(std::error_code(c.error_number, std::system_category())).text(),
              "storage_io_failed:" + c.kind);
    EXPECT_EQ(StorageError::io(std::error_code(c.error_number, std::generic_category())).text(),
              "storage_io_failed:" + c.kind);
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::sidecar
