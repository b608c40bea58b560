// Any bytes: the reader answers without a fault, and what it serialises reads back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "meeting_bot/whatwg_url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vornai_vizez_desktop::meeting_bot::parse_whatwg_url;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto url = parse_whatwg_url(input);
  if (!url || !url->host) return 0;
  const std::string href = url->href();
  auto again = parse_whatwg_url(href);
  if (!again || again->href() != href) std::abort();
  return 0;
}
