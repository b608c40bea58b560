// Run through tests/support/in-netns.sh: these tests bind ports and must not meet another test's sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "local_meeting_bot_automation/worker/devtools_endpoint.hpp"
#include "platform/loopback_listener.hpp"
#include "support/job_listener.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr std::uint16_t kPort = 9555;
const std::string kBrowserPath = "/devtools/browser/3f1c2b4a-5d6e-4f70-8a9b-0c1d2e3f4a5b";
const std::string kGoodFile = std::to_string(kPort) + "\n" + kBrowserPath;
const std::string kEndpoint = "ws://127.0.0.1:" + std::to_string(kPort) + kBrowserPath;

// Writes beside the target and renames over it, so a reader polling the path never sees half a
// file. The temporary stream closes at the end of its statement, which flushes the content before
// the rename.
void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path.string() + ".new", std::ios::binary) << content;
  fs::rename(path.string() + ".new", path);
}

class DevtoolsEndpointWait : public ::testing::Test {
 public:
  void SetUp() override {
    const char* private_namespace = std::getenv("VORNAI_PRIVATE_NETNS");
    // The variable alone could be inherited by a process elsewhere, so it is compared with the
    // namespace this process is really in. A fatal failure here keeps the test body from running.
    ASSERT_TRUE(private_namespace != nullptr && fs::read_symlink("/proc/self/ns/net") == private_namespace)
        << "run these tests through tests/support/in-netns.sh";
    auto job = platform::Job::create();
    ASSERT_TRUE(job);
    job_.emplace(std::move(*job));
  }

  std::expected<std::string, AutomationErrorCode> wait(std::chrono::milliseconds limit = 5000ms) {
    auto& clock = platform::system_clock();
    // The limit becomes an absolute deadline on the same clock that is passed along.
    return wait_for_devtools_endpoint(profile(), clock.now() + limit, *job_, clock);
  }
  void listen_in_job(bool ipv6 = false, const std::string& address = "127.0.0.1") {
    auto child = test_support::spawn_job_listener(*job_, ipv6, address, kPort);
    ASSERT_TRUE(child) << child.error().code;
    listener_.emplace(std::move(*child));
  }
  const fs::path& profile() const { return temp_.path(); }
  fs::path port_file() const { return profile() / kDevtoolsPortFileName; }

  // A fresh job, no listener and no port file.
  void reset() {
    // Every case binds the same port, so both kinds of listener are let go before the next one is
    // arranged.
    listener_.reset();
    outside_.reset();
    job_->close();
    auto job = platform::Job::create();
    ASSERT_TRUE(job);
    job_.emplace(std::move(*job));
    // `remove_all` copes with whatever a case left at this path: a file, a FIFO, a folder, or a
    // link, of which only the link itself goes.
    fs::remove_all(port_file());
  }

  test_support::TempFolder temp_;
  std::optional<platform::Job> job_;
  std::optional<platform::JobChild> listener_;
  platform::UniqueFd outside_;
};

TEST_F(DevtoolsEndpointWait, AGoodFileAndTheJobsListenerGiveTheEndpoint) {
  listen_in_job();
  write_file(port_file(), kGoodFile);
  EXPECT_EQ(wait(), kEndpoint);
}

TEST_F(DevtoolsEndpointWait, FilesNotYetUsableAreWaitedPastUntilAGoodOne) {
  listen_in_job();
  // Each early file has one defect: port 0, a query after the path, or no path at all.
  for (const std::string& early : {std::string("0\n") + kBrowserPath, std::to_string(kPort) + "\n" + kBrowserPath + "?x",
                                   std::to_string(kPort) + "\n"}) {
    SCOPED_TRACE(early);
    fs::remove(port_file());
    write_file(port_file(), early);
    std::thread writer([this] {
      std::this_thread::sleep_for(300ms);
      write_file(port_file(), kGoodFile);
    });
    auto started = Steady::now();
    auto endpoint = wait();
    auto took = Steady::now() - started;
    // Joined before the loop goes on, so a late write cannot replace the next round's early file.
    writer.join();
    EXPECT_EQ(endpoint, kEndpoint);
    // The lower bound shows that the early file was neither accepted nor refused at once. It sits
    // 10 ms under the writer's sleep because that thread starts before the clock is read.
    EXPECT_GE(took, 290ms);
    EXPECT_LT(took, 4s) << "well before the 5 s deadline";
  }
}

TEST_F(DevtoolsEndpointWait, NoListenerYetIsWaitedForAndTheDeadlineBlocks) {
  write_file(port_file(), kGoodFile);
  auto started = Steady::now();
  EXPECT_EQ(wait(400ms), std::unexpected(AutomationErrorCode::BrowserPolicyBlocked));
  // The error code is the same as for an immediate refusal, so the elapsed time is what proves the
  // wait lasted to its deadline.
  EXPECT_GE(Steady::now() - started, 390ms);
  // Now the port file is missing as well as the listener, and the outcome is the same.
  fs::remove(port_file());
  EXPECT_EQ(wait(200ms), std::unexpected(AutomationErrorCode::BrowserPolicyBlocked));
}

TEST_F(DevtoolsEndpointWait, ForeignListenersAndBadEntriesBlockAtOnce) {
  struct Case {
    std::string name;
    std::function<void(DevtoolsEndpointWait&)> arrange;
  };
  const std::vector<Case> cases = {
      {"listener outside the job", [](DevtoolsEndpointWait& t) {
         auto outside = platform::probe_loopback_port(kPort);
         // A fatal assertion inside the lambda leaves only the lambda; the loop still runs its
         // expectations for this case.
         ASSERT_TRUE(outside);
         // Keeping the descriptor in the fixture holds the port open through the wait, in the test
         // process instead of a child of the job.
         t.outside_ = std::move(*outside);
         write_file(t.port_file(), kGoodFile);
       }},
      {"wildcard listener", [](DevtoolsEndpointWait& t) {
         t.listen_in_job(false, "0.0.0.0");
         write_file(t.port_file(), kGoodFile);
       }},
      {"IPv6 loopback listener", [](DevtoolsEndpointWait& t) {
         t.listen_in_job(true, "::1");
         write_file(t.port_file(), kGoodFile);
       }},
      {"FIFO", [](DevtoolsEndpointWait& t) { ::mkfifo(t.port_file().c_str(), 0600); }},
      {"link", [](DevtoolsEndpointWait& t) {
         // The link's target has good content, so the content gives no reason to refuse it.
         write_file(t.profile() / "elsewhere", kGoodFile);
         fs::create_symlink(t.profile() / "elsewhere", t.port_file());
       }},
      {"folder", [](DevtoolsEndpointWait& t) { fs::create_directory(t.port_file()); }},
      {"513 bytes", [](DevtoolsEndpointWait& t) { write_file(t.port_file(), kGoodFile + std::string(513 - kGoodFile.size(), '\n')); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    c.arrange(*this);
    auto started = Steady::now();
    EXPECT_EQ(wait(), std::unexpected(AutomationErrorCode::BrowserPolicyBlocked));
    // The cases with a bad entry start no listener, so merely waiting would end in the same error
    // after 5 s. Finishing in under half that time shows the entry itself was refused.
    EXPECT_LT(Steady::now() - started, 2500ms) << "long before the 5 s deadline";
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
