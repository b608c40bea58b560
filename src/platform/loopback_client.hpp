#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vornai_vizez_desktop::platform {

// Why one exchange with a loopback peer failed, in the terms a caller needs to sort failures into "try again"
// and "broken".
enum class LoopbackFault {
  ConnectFailed,      // refused, timed out, or any other connect error
  WriteFailed,        // an error, a write that accepted no bytes, or one stalled past its time-out
  ReadTimedOutEarly,  // the read timed out before the first byte
  ReadFailed,         // any other read error, or one after the first byte
};

struct LoopbackTimeouts {
  std::chrono::milliseconds connect{5000};
  std::chrono::milliseconds read{5000};
  std::chrono::milliseconds write{5000};
  // The whole exchange: a peer that trickles a byte now and then must not hold the caller past this. Once it has
  // passed, the read counts as timed out (before or after the first byte, as any read time-out).
  std::chrono::milliseconds overall{15000};
};

// One request on a fresh TCP connection to 127.0.0.1:`port`: writes all of `request`, then reads until the peer
// closes or `read_limit` bytes have arrived, and closes. The caller owns and wipes both buffers.
std::expected<void, LoopbackFault> loopback_exchange(std::uint16_t port, std::string_view request,
                                                     std::string& reply, std::size_t read_limit,
                                                     const LoopbackTimeouts& timeouts = {});

}  // namespace vornai_vizez_desktop::platform
