// The meeting link must not linger in freed memory. This program replaces operator delete with one that searches
// every block freed on the main thread for a marker that only the link holds, then runs a START read,
// `navigate_to` through the fake DevTools server and the release. A plain std::string holding the marker is the
// control: it must be found. Prints one line and exits 0 when the link left nothing behind.
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "local_meeting_bot_automation/devtools/cdp_connection.hpp"
#include "local_meeting_bot_automation/protocol/worker_frames.hpp"
#include "local_meeting_bot_automation/testing/byte_buffers.hpp"
#include "local_meeting_bot_automation/testing/fake_devtools_server.hpp"

namespace {

// Split so that the program's own text never holds it whole.
constexpr char kMarkerHead[] = "ZqXwMarker";
constexpr char kMarkerTail[] = "9b7e31f0";
char marker[sizeof kMarkerHead + sizeof kMarkerTail];
std::size_t marker_size = 0;

std::atomic<bool> watching{false};
std::atomic<int> found{0};
std::thread::id watched_thread;

void inspect(void* block) {
  if (block == nullptr || marker_size == 0 || !watching.load(std::memory_order_relaxed)) return;
  if (std::this_thread::get_id() != watched_thread) return;
  std::size_t size = malloc_usable_size(block);
  if (size >= marker_size && memmem(block, size, marker, marker_size) != nullptr) found.fetch_add(1);
}

}  // namespace

// New and delete both on malloc, so that a block's usable size is known when it is freed.
void* operator new(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }

void operator delete(void* block) noexcept {
  inspect(block);
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  inspect(block);
  std::free(block);
}
void operator delete[](void* block) noexcept {
  inspect(block);
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  inspect(block);
  std::free(block);
}

namespace automation = vornai_vizez_desktop::local_meeting_bot_automation;

int main() {
  std::strcpy(marker, kMarkerHead);
  std::strcat(marker, kMarkerTail);
  marker_size = std::strlen(marker);
  watched_thread = std::this_thread::get_id();
  // A Meet link with the marker in its query, which the rule allows and the fake server never echoes.
  const std::string url_text = std::string("https://meet.google.com/abc-defg-hij?authuser=") + marker;

  automation::testing::FakeDevtoolsServer server(automation::testing::after_setup(
      [](automation::testing::FakeDevtoolsPeer& peer, const nlohmann::json& command) {
        if (command.value("method", "") == "Page.navigate") peer.answer(command, {{"frameId", "F"}});
      }));

  // The START as the main side writes it, built before the watch begins.
  automation::testing::BufferSink start;
  const automation::WorkerIdentity identity{1, 1};
  if (!automation::send_worker_start(start, "/p/local-meeting-bot/edge-profile", {}, identity,
                                     automation::MeetingProvider::GoogleMeet, url_text)) {
    std::puts("the START could not be written");
    return 1;
  }
  auto endpoint = server.endpoint();

  watching = true;
  bool navigated = false;
  {
    automation::testing::BufferSource source(start.bytes);
    auto request = automation::read_worker_request(source);
    auto* start_request = request ? std::get_if<automation::StartRequest>(&*request) : nullptr;
    if (start_request != nullptr) {
      auto connection = automation::connect_devtools(endpoint, {}, start_request->provider, start_request->meeting_url,
                                                     vornai_vizez_desktop::platform::system_clock());
      navigated = connection && automation::navigate_to(*connection, start_request->meeting_url);
    }
  }
  const int from_the_link = found.exchange(0);
  {
    std::string control = url_text;
    control.push_back('x');
  }
  const int from_the_control = found.exchange(0);
  watching = false;

  std::printf("navigated=%d blocks_with_link=%d control_found=%d\n", navigated, from_the_link, from_the_control);
  return navigated && from_the_link == 0 && from_the_control > 0 ? 0 : 1;
}
