#pragma once

#include <cstdint>
#include <string_view>
#include <system_error>

namespace vornai_vizez_desktop::platform {

// The kinds of an operating-system error that error codes name ("storage_io_failed:NotFound"), in their fixed
// order. The names are those of the Windows program's error texts, so pages and stored texts read the same here.
enum class IoErrorKind : std::uint8_t {
  NotFound,
  PermissionDenied,
  ConnectionRefused,
  ConnectionReset,
  HostUnreachable,
  NetworkUnreachable,
  ConnectionAborted,
  NotConnected,
  AddrInUse,
  AddrNotAvailable,
  NetworkDown,
  BrokenPipe,
  AlreadyExists,
  WouldBlock,
  NotADirectory,
  IsADirectory,
  DirectoryNotEmpty,
  ReadOnlyFilesystem,
  FilesystemLoop,
  StaleNetworkFileHandle,
  InvalidInput,
  InvalidData,
  TimedOut,
  WriteZero,
  StorageFull,
  NotSeekable,
  QuotaExceeded,
  FileTooLarge,
  ResourceBusy,
  ExecutableFileBusy,
  Deadlock,
  CrossesDevices,
  TooManyLinks,
  InvalidFilename,
  ArgumentListTooLong,
  Interrupted,
  Unsupported,
  UnexpectedEof,
  OutOfMemory,
  InProgress,
  Other,
  Uncategorized,
};

std::string_view io_error_kind_name(IoErrorKind kind);

// The kind of an errno value; every value the table does not list is Uncategorized.
IoErrorKind io_error_kind_of_errno(int error_number);

// The kind of a system error code; an error of another category (one the program makes itself) is Other.
IoErrorKind io_error_kind(const std::error_code& error);

}  // namespace vornai_vizez_desktop::platform
