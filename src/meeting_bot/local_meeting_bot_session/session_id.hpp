#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vornai_vizez_desktop::meeting_bot {

// 36 bytes, "-" at 8, 13, 18 and 23, a hexadecimal digit of either case elsewhere. Version and variant digits are
// not judged: an id from a ledger written by another build still names its session.
bool is_session_id_shape(std::string_view text);

// What one session id is made of. Ids are names, not secrets: they follow from these inputs.
struct SessionIdInputs {
  std::uint64_t generation = 0;
  std::uint64_t counter = 0;
  std::uint32_t process_id = 0;
  std::uint64_t seconds = 0;      // wall clock since 1970
  std::uint32_t nanoseconds = 0;  // below one second
};

// A UUID version 7 in lower case: the milliseconds first, so that later ids sort after earlier ones, then bits
// mixed from every input, so that two ids of one millisecond differ.
std::string make_session_id(const SessionIdInputs& inputs);

// The process-wide id counter: 1 for the first id, one atomic step per id, so no two ids share a value.
std::uint64_t take_session_id_counter();

// The wall reading split as the id wants it; a reading before 1970 counts as 1970.
void split_wall_time(std::int64_t wall_ns, SessionIdInputs& inputs);

}  // namespace vornai_vizez_desktop::meeting_bot
