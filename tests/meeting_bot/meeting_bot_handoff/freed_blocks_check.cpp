// Replaces the global allocation functions to search every block freed during an exchange for secret markers:
// the request buffer, the body's texts and the record must be wiped before their memory goes back. A program of
// its own, since the replacement covers the whole binary.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "meeting_bot/meeting_bot_handoff/handoff_exchange.hpp"
#include "meeting_bot/meeting_bot_handoff/handoff_world.hpp"

namespace {

// Off except around the code under test, since the test's own strings hold the same markers and
// are freed as well.
std::atomic<bool> watching{false};
std::atomic<int> blocks_with_marker{0};
// Plain pointers and sizes, so that the search inside operator delete allocates and frees nothing
// itself. A null entry is skipped.
const char* markers[2] = {nullptr, nullptr};
std::size_t marker_sizes[2] = {0, 0};

// Must run before the block is freed, while its bytes may still be read. It searches the usable
// size, which can exceed the size asked for, so leftovers in the slack count too. A block that
// holds both markers adds two.
void inspect(void* block) {
  if (block == nullptr || !watching.load(std::memory_order_relaxed)) return;
  auto size = malloc_usable_size(block);
  for (int i = 0; i < 2; ++i) {
    if (markers[i] != nullptr && memmem(block, size, markers[i], marker_sizes[i]) != nullptr) ++blocks_with_marker;
  }
}

}  // namespace

void* operator new(std::size_t size) {
  // malloc may return null for a size of zero, which would look like a failed allocation here, so
  // one byte is requested instead.
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// The array and sized forms below all end up here, so a block is inspected once whichever form
// frees it.
void operator delete(void* block) noexcept {
  inspect(block);
  std::free(block);
}
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { operator delete(block); }

namespace vornai_vizez_desktop::meeting_bot {
namespace {

using namespace testing;

// Hands out one request from memory the check never frees, in pieces as a socket would.
class FixedPeer final : public HandoffConnection {
 public:
  // Keeps only a view: the request string must outlive the peer.
  explicit FixedPeer(std::string_view request) : rest_(request) {}
  HandoffRead read(std::span<char> into, std::chrono::milliseconds) override {
    if (rest_.empty()) return {HandoffReadKind::ended, 0};
    // At most 700 bytes per read, so a request of 1,500 bytes takes at least three reads and has
    // to be gathered piece by piece.
    auto count = std::min({into.size(), rest_.size(), std::size_t{700}});
    std::memcpy(into.data(), rest_.data(), count);
    rest_.remove_prefix(count);
    return {HandoffReadKind::data, count};
  }
  // Skips the nine characters of "HTTP/1.1 " and keeps the three status digits. With no answer
  // written, status stays empty, which is what the cut short case expects.
  void write(std::string_view bytes) override { status = std::string(bytes.substr(9, 3)); }
  std::string status;

 private:
  std::string_view rest_;
};

constexpr std::string_view kSecretToken = "5ec12e75ec12e75ec12e75ec12e75ec1";
constexpr std::string_view kSecretId = "5ec12e75-9999-7999-8999-5ec12e75ec12";

// The padding sits right after the opening brace, so it moves the secret id to a later offset
// while the JSON keeps its meaning. The schema goes in as raw text and is read as a number.
std::string request_body(std::string_view schema, std::size_t padding) {
  return std::string("{") + std::string(padding, ' ') + "\"schemaVersion\":" + std::string(schema) +
         ",\"requestId\":\"" + std::string(kSecretId) +
         "\",\"service\":\"google_meet\",\"meetingUrl\":\"https://meet.google.com/abc-defg-hij\"}";
}

TEST(HandoffFreedBlocks, HoldNoTokenAndNoRequestText) {
  markers[0] = kSecretToken.data();
  marker_sizes[0] = kSecretToken.size();
  markers[1] = kSecretId.data();
  marker_sizes[1] = kSecretId.size();

  // The detector itself: a plain string with the marker is found.
  watching = true;
  {
    std::string plain;
    // 64 characters do not fit inside the string object, so the marker lands in a heap block that
    // is freed at the closing brace.
    plain.reserve(64);
    plain.append(kSecretToken);
  }
  watching = false;
  ASSERT_EQ(blocks_with_marker.exchange(0), 1);

  struct Case {
    std::string name;
    std::string request;
    std::string status;
    bool fresh = false;  // against a newly opened record
  };
  std::vector<Case> cases;
  const std::string bearer = "Bearer " + std::string(kSecretToken);
  // The padding varies the buffer sizes. The largest valid body is 8,000 + 146 = 8,146 bytes,
  // still within the 8,192 that the endpoint takes.
  for (std::size_t padding : {0u, 100u, 1000u, 4000u, 8000u}) {
    cases.push_back({"valid, padded " + std::to_string(padding), post(request_body("1", padding), bearer), "202", true});
    // Gets 200 only because the valid case just before it left the same body accepted in the
    // record, so the order of these cases matters.
    cases.push_back({"retry, padded " + std::to_string(padding), post(request_body("1", padding), bearer), "200"});
    cases.push_back({"schema 2, padded " + std::to_string(padding), post(request_body("2", padding), bearer), "422"});
    cases.push_back({"unreadable, padded " + std::to_string(padding), post(request_body("300", padding), bearer), "400"});
  }
  std::string wrong_token = bearer;
  // The changed token no longer matches the first marker, but the request id in the body still
  // matches the second.
  wrong_token.back() = '0';
  cases.push_back({"wrong token", post(request_body("1", 0), wrong_token), "401"});
  std::string long_head = post(request_body("1", 0), bearer);
  long_head.insert(long_head.find("\r\n") + 2, "X-Pad: " + std::string(7000, 'p') + "\r\n");
  cases.push_back({"long head", long_head, "202", true});
  // The input ends before the request is whole. The exchange closes without an answer and must
  // still wipe what it has read.
  cases.push_back({"cut short", post(request_body("1", 0), bearer).substr(0, 300), ""});

  platform::ManualClock clock;
  HandoffShared shared;
  auto open = [&] {
    shared.record.reset();
    shared.record.token.emplace();
    std::copy(kSecretToken.begin(), kSecretToken.end(), shared.record.token->begin());
    shared.record.deadline = clock.now() + kHandoffLifetime;
  };
  open();
  auto settings = handoff_settings();
  for (const auto& c : cases) {
    if (c.fresh) open();
    FixedPeer peer(c.request);
    // Watches the exchange alone: the case strings and the peer hold or view plain copies of the
    // secrets and are released outside this window.
    watching = true;
    handle_handoff_connection(peer, shared, settings, [&clock] { return clock.now(); });
    watching = false;
    EXPECT_EQ(peer.status, c.status) << c.name;
    EXPECT_EQ(blocks_with_marker.exchange(0), 0) << c.name;
  }
  // The long head case left its token and its draft in the record, so this reset has something to
  // wipe.
  watching = true;
  shared.record.reset();
  watching = false;
  EXPECT_EQ(blocks_with_marker.exchange(0), 0) << "the record's reset";
}

}  // namespace
}  // namespace vornai_vizez_desktop::meeting_bot
