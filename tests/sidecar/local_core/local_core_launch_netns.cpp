// Binds 127.0.0.1:8765 for its port probe, so it runs in a network namespace of its own (in-netns.sh).
#include "sidecar/local_core/local_core_launch.hpp"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "sidecar/local_core/sidecar_state.hpp"
#include "sidecar/storage_location/storage_root_state.hpp"
#include "shell/testing/fake_application.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::sidecar {
namespace {

namespace fs = std::filesystem;

// An empty failure means that the start went through; data_root is read back from the registered
// StorageRootState once the start has returned.
struct Start {
  std::optional<StartupFailure> failure;
  std::optional<fs::path> data_root;
};

// One start on a fresh home: `prepare` shapes the folders first; no local core lies beside the test program, so
// a start that gets as far as the spawn fails there.
Start start_in(const fs::path& home, const std::function<void(const fs::path& local_data)>& prepare) {
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  // The local data folder follows from XDG_DATA_HOME set above, so prepare can shape it before the
  // start looks at it.
  auto local_data = home / "data" / "ai.vorn.vizez";
  prepare(local_data);

  shell::Builder builder;
  // Both states must be registered before the application takes the builder over, because looking
  // up a type that was not registered ends the process.
  builder.states->manage(std::make_shared<SidecarState>());
  builder.states->manage(std::make_shared<StorageRootState>());
  shell::FakeApplication app(std::move(builder));
  Start result;
  result.failure = start_local_core(app, platform::system_clock(), {});
  result.data_root = app.states().state<StorageRootState>().root();
  // Stop comes before join: threads have to be told to end before they are waited for.
  app.states().state<SidecarState>().stop();
  app.states().state<SidecarState>().join_threads();
  return result;
}

TEST(LocalCoreLaunch, PreparesTheDataRootOrRefusesWithItsFailure) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> prepare;
    StartupFailure failure;
    std::function<void(const fs::path& local_data)> check;
  };
  // The expected failure also tells how far a start came. SidecarSpawn means that the folders and
  // the token file were accepted and the missing program ended it; the other failures come before
  // that point.
  const std::vector<Case> cases = {
      {"fresh home: folders made, no local core beside the program", [](const fs::path&) {},
       StartupFailure::SidecarSpawn,
       [](const fs::path& local) {
         EXPECT_TRUE(fs::is_directory(local / "cache"));
         EXPECT_TRUE(fs::is_directory(local / "native-temp"));
         // The mask drops the set-uid, set-gid and sticky bits. What remains must be owner_all,
         // mode 0700, so group and others have no access to the cache.
         EXPECT_EQ(fs::status(local / "cache").permissions() & fs::perms::all, fs::perms::owner_all);
       }},
      {"cache is a file",
       [](const fs::path& local) {
         fs::create_directories(local);
         std::ofstream(local / "cache") << "x";
       },
       StartupFailure::DataDirectory, {}},
      {"cache is a link to a folder",
       [](const fs::path& local) {
         fs::create_directories(local.parent_path() / "elsewhere");
         fs::create_directories(local);
         // The link leads to a real folder, so a check that follows links would accept it.
         fs::create_directory_symlink(local.parent_path() / "elsewhere", local / "cache");
       },
       StartupFailure::DataDirectory, {}},
      {"left-over token file is deleted",
       [](const fs::path& local) {
         fs::create_directories(local / "cache");
         // The content has 43 letters, the form of a valid token, and the file must go all the
         // same.
         std::ofstream(local / "cache" / "api-session.token") << std::string(43, 'a');
       },
       StartupFailure::SidecarSpawn,
       [](const fs::path& local) { EXPECT_FALSE(fs::exists(fs::symlink_status(local / "cache" / "api-session.token"))); }},
      {"left-over token folder stays",
       [](const fs::path& local) { fs::create_directories(local / "cache" / "api-session.token"); },
       StartupFailure::StaleCapability,
       [](const fs::path& local) { EXPECT_TRUE(fs::is_directory(local / "cache" / "api-session.token")); }},
      {"left-over token link stays",
       [](const fs::path& local) {
         fs::create_directories(local / "cache");
         // The link must be refused and left in place. The check of this case asks is_symlink,
         // which looks at the link itself and not at its target.
         fs::create_symlink("/etc/hostname", local / "cache" / "api-session.token");
       },
       StartupFailure::StaleCapability,
       [](const fs::path& local) { EXPECT_TRUE(fs::is_symlink(local / "cache" / "api-session.token")); }},
      {"invalid storage document", [](const fs::path& local) {
         // Two steps up from data/ai.vorn.vizez is the home folder, whose config folder is the
         // XDG_CONFIG_HOME of this start. The lone brace is not a complete JSON document.
         fs::create_directories(local.parent_path().parent_path() / "config" / "ai.vorn.vizez");
         std::ofstream(local.parent_path().parent_path() / "config" / "ai.vorn.vizez" / "storage-location.json") << "{";
       },
       StartupFailure::DataDirectory, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempFolder home;
    auto started = start_in(home.path(), c.prepare);
    ASSERT_TRUE(started.failure.has_value());
    EXPECT_EQ(*started.failure, c.failure);
    if (c.check) c.check(home.path() / "data" / "ai.vorn.vizez");
  }
}

TEST(LocalCoreLaunch, TheDataRootIsTheCanonicalLocalDataFolderOrTheDocumentsActiveRoot) {
  test_support::TempFolder home;
  auto default_start = start_in(home.path(), [](const fs::path&) {});
  ASSERT_TRUE(default_start.data_root);
  // canonical needs an existing path, so this also shows that the start created the folder.
  EXPECT_EQ(*default_start.data_root, fs::canonical(home.path() / "data" / "ai.vorn.vizez"));

  test_support::TempFolder moved_home;
  auto moved_root = moved_home.path() / "moved root";
  auto moved = start_in(moved_home.path(), [&](const fs::path&) {
    fs::create_directories(moved_root);
    fs::create_directories(moved_home.path() / "config" / "ai.vorn.vizez");
    // dump writes the path as a quoted JSON string with the escapes it needs, so the document
    // stays valid whatever the temporary folder is called.
    std::ofstream(moved_home.path() / "config" / "ai.vorn.vizez" / "storage-location.json")
        << "{\n  \"schema_version\": 1,\n  \"active_root\": " << nlohmann::json(moved_root.string()).dump()
        << ",\n  \"previous_root\": null,\n  \"updated_at_unix_ms\": 1\n}\n";
  });
  ASSERT_TRUE(moved.data_root);
  EXPECT_EQ(*moved.data_root, fs::canonical(moved_root));
  // The cache folder is made under the active root from the document, not under the default one.
  EXPECT_TRUE(fs::is_directory(moved_root / "cache"));
}

TEST(LocalCoreLaunch, ANativeTempPathOutsideAsciiIsRefused) {
  test_support::TempFolder home;
  // The bytes C3 A9 are one valid UTF-8 letter, so the refusal comes from leaving ASCII and not
  // from broken encoding.
  auto accented = home.path() / "h\xC3\xA9";
  fs::create_directories(accented);
  auto started = start_in(accented, [](const fs::path&) {});
  ASSERT_TRUE(started.failure);
  EXPECT_EQ(*started.failure, StartupFailure::DataDirectory);
}

TEST(LocalCoreLaunch, APortHeldByAnotherProcessTouchesNothing) {
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(8765);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Bound and listening on the loopback address, this socket makes the port taken for the start,
  // even though both live in one process.
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  test_support::TempFolder home;
  auto started = start_in(home.path(), [](const fs::path&) {});
  ::close(holder);
  ASSERT_TRUE(started.failure);
  EXPECT_EQ(*started.failure, StartupFailure::PortUnavailable);
  // The missing data folder proves that the port is probed before folders are made.
  EXPECT_FALSE(fs::exists(home.path() / "data"));
}

TEST(LocalCoreLaunch, FindsTheLocalCoreBesideTheProgramOrAboveADepsFolder) {
  // A last component named exactly deps is left out and the folder above it is used. With deps in
  // the middle of the path, or a name such as deps2, the folder stays as given.
  EXPECT_EQ(local_core_program("/opt/vornai"), "/opt/vornai/vornai-local-core");
  EXPECT_EQ(local_core_program("/opt/vornai/deps"), "/opt/vornai/vornai-local-core");
  EXPECT_EQ(local_core_program("/opt/vornai/deps/x"), "/opt/vornai/deps/x/vornai-local-core");
  EXPECT_EQ(local_core_program("/opt/deps2"), "/opt/deps2/vornai-local-core");
}

}  // namespace
}  // namespace vornai_vizez_desktop::sidecar
