/*
 * Tests the preparation of the bot's own browser profile: a private folder tree, a preferences
 * file that blocks camera and microphone and keeps history off, and a probe that tells whether
 * another process holds the profile. ProfileFolders gives a test fresh folders and the environment
 * that leads the code to them. A typical test prepares the tree, damages one part of it, calls the
 * code again and then looks at the disk as well as at the result, because a refusal must also
 * leave things as they were. The helpers make the odd entries, such as sockets and locks held
 * elsewhere, that the tests put in the way.
 */
#include "local_meeting_bot_automation/profile/bot_profile.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_lock.hpp"
#include "support/build_paths.hpp"
#include "support/file_tree.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::make_fifo;
using test_support::make_file;
using test_support::permission_text;
using test_support::read_file;

// The copy of the preferences kept in the source tree, compared byte for byte with the constant
// built into the code.
const fs::path kCommittedPreferences =
    fs::path(test_support::build_paths::kTestsSource) / "local_meeting_bot_automation/profile/initial-preferences.json";

// Fresh XDG folders with the application's local data folder in place, as the shell leaves it.
class ProfileFolders {
 public:
  // The base path is made canonical so that it holds no link; the returned paths are compared with
  // it as text. Passing false leaves out the application's folder, for tests about its absence.
  explicit ProfileFolders(bool with_local_data = true) : base_(fs::canonical(temp_.path())) {
    variables_ = {{"HOME", (base_ / "home").string()},
                  {"XDG_DATA_HOME", (base_ / "data").string()},
                  {"XDG_CONFIG_HOME", (base_ / "config").string()},
                  {"XDG_CACHE_HOME", (base_ / "cache").string()}};
    fs::create_directories(base_ / "data");
    if (with_local_data) fs::create_directory(local_data());
  }
  // The lookup captures this, so it must not be used after the ProfileFolders object is gone. A
  // name other than the four set above counts as unset, which keeps the real user's environment
  // out of the tests.
  platform::EnvironmentLookup environment() const {
    return [this](std::string_view name) -> std::optional<std::string> {
      auto found = variables_.find(std::string(name));
      if (found == variables_.end()) return std::nullopt;
      return found->second;
    };
  }
  fs::path base() const { return base_; }
  fs::path local_data() const { return base_ / "data" / "ai.vorn.vizez"; }
  fs::path root() const { return local_data() / "local-meeting-bot"; }
  fs::path profile() const { return root() / "edge-profile"; }
  // Default is the folder in which Chromium-based browsers keep the first user profile inside
  // their data folder.
  fs::path user_profile() const { return profile() / "Default"; }
  fs::path preferences() const { return user_profile() / "Preferences"; }
  fs::path lock_file() const { return profile() / ".vornai-meeting-automation.lock"; }

 private:
  // Has to be declared before base_, which the constructor initialises from it; members are
  // initialised in the order of declaration.
  test_support::TempFolder temp_;
  fs::path base_;
  std::map<std::string, std::string> variables_;
};

// Gives the wait status from std::system, so 0 means that the command ran and ended with 0.
int shell(const std::string& command) { return std::system(command.c_str()); }
// Keeps the shell from splitting or expanding the path. The path must not contain a single quote
// itself.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Collects standard output only and keeps the final line break, so a comparison with one line has
// to include it. If the pipe cannot be opened the result is empty.
std::string shell_output(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  ::pclose(pipe);
  return output;
}

bool acl_tools_present() { return shell("command -v setfacl >/dev/null && command -v getfacl >/dev/null") == 0; }

// Leaves a socket entry on disk: bind creates it, and closing the descriptor does not remove it.
// The function returns void because ASSERT_EQ leaves it with a plain return.
void make_socket(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure starts zeroed and the last byte is never written, so the path stays terminated.
  // The path has to fit into sun_path, or the socket would appear under a shortened name.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
}

// `flock(1)` holding the file from a process of its own until it is killed. The marker is written once flock(1)
// itself has ended, so the lock then lives only in the one process that the destructor kills and reaps.
class FlockHolder {
 public:
  // Returns at once, possibly before the lock is taken, so the caller has to wait for the marker
  // file before it relies on the lock.
  FlockHolder(const fs::path& file, const fs::path& marker) {
    pid_ = ::fork();
    if (pid_ == 0) {
      // Descriptor 9 is opened for reading and writing without emptying the file. The lock belongs
      // to that open file, so it survives the exec into sleep, which keeps the descriptor and the
      // process id that the destructor kills.
      std::string script =
          "exec 9<>" + quoted(file) + " && flock -x 9 && : > " + quoted(marker) + " && exec sleep 60";
      ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~FlockHolder() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_;
};

TEST(BotProfile, FreshFoldersGetAPrivateTreeAndTheFixedPreferences) {
  ProfileFolders folders;
  auto profile = prepare_edge_preferences(folders.environment());
  ASSERT_TRUE(profile) << profile.error().code;
  EXPECT_EQ(*profile, folders.profile());

  // The expected modes are exact: only the owner has rights, whatever the umask of the test run
  // allows.
  for (const auto& [path, mode] : {std::pair{folders.root(), "700"}, std::pair{folders.profile(), "700"},
                                   std::pair{folders.user_profile(), "700"}, std::pair{folders.preferences(), "600"}})
    EXPECT_EQ(shell_output("stat -c %a " + quoted(path)), std::string(mode) + "\n") << path;
  EXPECT_EQ(shell("cmp -s " + quoted(folders.preferences()) + " " + quoted(kCommittedPreferences)), 0);
  EXPECT_EQ(read_file(kCommittedPreferences), kInitialPreferences);
  EXPECT_EQ(kInitialPreferences.size(), 128u);

  // The next start checks the file and leaves it as it is, even when the browser has rewritten it since.
  std::string rewritten = R"({"profile":{"default_content_setting_values":{"media_stream_camera":2,"media_stream_mic":2},)"
                          R"("name":"x"},"history":{"saving_disabled":true}})";
  // The same settings in another key order with an extra name, so the text differs from the
  // initial preferences while both requirements still hold.
  make_file(folders.preferences(), rewritten);
  struct stat before {};
  ASSERT_EQ(::stat(folders.preferences().c_str(), &before), 0);
  ASSERT_TRUE(prepare_edge_preferences(folders.environment()));
  struct stat after {};
  ASSERT_EQ(::stat(folders.preferences().c_str(), &after), 0);
  EXPECT_EQ(read_file(folders.preferences()), rewritten);
  // An unchanged inode rules out that a new file was moved into place, and the unchanged time
  // stamp speaks against a rewrite of the same bytes.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST(BotProfile, WiderRightsAndAccessListsAreTakenAwayAtTheNextPrepare) {
  if (!acl_tools_present()) GTEST_SKIP() << "setfacl and getfacl (Debian's acl package) are not installed";
  ProfileFolders folders;
  ASSERT_TRUE(prepare_edge_preferences(folders.environment()));
  ASSERT_EQ(shell("setfacl -m u:nobody:rwx " + quoted(folders.profile())), 0);
  // A default access list grants nothing on the folder itself but is inherited by what is created
  // in it later, so it has to go as well.
  ASSERT_EQ(shell("setfacl -d -m u:nobody:rwx " + quoted(folders.user_profile())), 0);
  ASSERT_EQ(shell("setfacl -m u:nobody:rw " + quoted(folders.preferences())), 0);
  ASSERT_EQ(shell("chmod 0755 " + quoted(folders.root())), 0);
  // Makes sure that the file system really stored the entry; otherwise the checks after the second
  // prepare would pass without proving anything.
  ASSERT_NE(shell_output("getfacl -p " + quoted(folders.profile())).find("user:nobody:rwx"), std::string::npos);

  ASSERT_TRUE(prepare_edge_preferences(folders.environment()));
  for (const auto& path : {folders.root(), folders.profile(), folders.user_profile(), folders.preferences()}) {
    std::string listing = shell_output("getfacl -p " + quoted(path));
    EXPECT_EQ(listing.find("nobody"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("default:"), std::string::npos) << listing;
  }
  // With an access list present, the group bits of the mode show the list's mask. Removing the
  // list and setting the mode therefore both matter for ending at 700 and 600.
  EXPECT_EQ(permission_text(folders.root()), "700");
  EXPECT_EQ(permission_text(folders.profile()), "700") << "the access list's mask must not stay in the group bits";
  EXPECT_EQ(permission_text(folders.user_profile()), "700");
  EXPECT_EQ(permission_text(folders.preferences()), "600");
}

TEST(BotProfile, PreferencesMustKeepMediaBlockedAndHistoryOff) {
  const std::string defaults = R"("default_content_setting_values":{"media_stream_mic":2,"media_stream_camera":2})";
  // Adds text after the media defaults inside the profile object and closes both objects. The
  // inner text is either empty or starts with a comma, as in ,"name":"x".
  auto with_profile = [&](const std::string& inner) {
    return R"({"history":{"saving_disabled":true},"profile":{)" + defaults + inner + "}}";
  };
  struct Case {
    const char* name;
    std::string content;
    bool passes;
  };
  // In Chromium's content settings 1 allows and 2 blocks. The value must be the integer 2, so 2.0
  // and "2" fail, and a single site exception that does not block spoils the file even if the
  // default is right. Unknown keys are accepted, because the browser adds its own. A repeated key
  // is refused anywhere: with 1 followed by 2 for the microphone, a reader that keeps the last
  // value would see 2 and one that keeps the first would see 1.
  const Case cases[] = {
      {"as written", std::string(kInitialPreferences), true},
      {"keys the browser adds", with_profile(R"(,"exit_type":"Normal","content_settings":{"pref_version":1})"), true},
      {"site exceptions that block",
       with_profile(R"(,"content_settings":{"exceptions":{"media_stream_mic":{"https://a,*":{"setting":2}},)"
                    R"("media_stream_camera":{"https://b,*":{"setting":2,"last_modified":"1"}}}})"),
       true},
      {"no exceptions", with_profile(R"(,"content_settings":{"exceptions":{"media_stream_mic":{}}})"), true},
      {"a microphone site allowed",
       with_profile(R"(,"content_settings":{"exceptions":{"media_stream_mic":{"https://a,*":{"setting":1}}}})"), false},
      {"a camera site allowed after a blocked one",
       with_profile(R"(,"content_settings":{"exceptions":{"media_stream_camera":{"a":{"setting":2},"b":{"setting":1}}}})"),
       false},
      {"an exception without setting",
       with_profile(R"(,"content_settings":{"exceptions":{"media_stream_mic":{"https://a,*":{}}}})"), false},
      {"a floating setting",
       with_profile(R"(,"content_settings":{"exceptions":{"media_stream_mic":{"https://a,*":{"setting":2.0}}}})"),
       false},
      {"exceptions as a list", with_profile(R"(,"content_settings":{"exceptions":{"media_stream_mic":[]}})"), false},
      {"microphone default 2.0",
       R"({"history":{"saving_disabled":true},"profile":{"default_content_setting_values":{"media_stream_mic":2.0,"media_stream_camera":2}}})",
       false},
      {"microphone default allowed",
       R"({"history":{"saving_disabled":true},"profile":{"default_content_setting_values":{"media_stream_mic":1,"media_stream_camera":2}}})",
       false},
      {"camera default missing",
       R"({"history":{"saving_disabled":true},"profile":{"default_content_setting_values":{"media_stream_mic":2}}})",
       false},
      {"camera default as text",
       R"({"history":{"saving_disabled":true},"profile":{"default_content_setting_values":{"media_stream_mic":2,"media_stream_camera":"2"}}})",
       false},
      {"history saving on",
       R"({"history":{"saving_disabled":false},"profile":{)" + defaults + "}}", false},
      {"history saving as 1", R"({"history":{"saving_disabled":1},"profile":{)" + defaults + "}}", false},
      {"no history", R"({"profile":{)" + defaults + "}}", false},
      {"repeated microphone default",
       R"({"history":{"saving_disabled":true},"profile":{"default_content_setting_values":{"media_stream_mic":1,"media_stream_mic":2,"media_stream_camera":2}}})",
       false},
      {"a repeated key elsewhere", with_profile(R"(,"name":"a","name":"b")"), false},
      {"JSON that blocks nothing", "{}", false},
  };
  // One tree serves all the cases; each pass overwrites the preferences, so no case depends on the
  // one before.
  ProfileFolders folders;
  ASSERT_TRUE(prepare_edge_preferences(folders.environment()));
  for (const auto& c : cases) {
    make_file(folders.preferences(), c.content);
    // The two checks together must agree with the outcome of the full prepare, which is tested on
    // the same content further down.
    bool checks = has_blocked_media_defaults(folders.preferences()) && has_history_saving_disabled(folders.preferences());
    EXPECT_EQ(checks, c.passes) << c.name;
    auto prepared = prepare_edge_preferences(folders.environment());
    EXPECT_EQ(prepared.has_value(), c.passes) << c.name;
    if (!prepared) {
      EXPECT_EQ(prepared.error().code, "local_meeting_bot_profile_unavailable") << c.name;
    }
    EXPECT_EQ(read_file(folders.preferences()), c.content) << c.name << ": a failed check rewrites nothing";
  }
}

// Draws the line between damage and decision. A regular file of the user that does not parse is
// replaced with the initial preferences, while one that parses but does not block is refused and
// kept, as are foreign files, links and folders.
TEST(BotProfile, PreferencesOfOursWithNoJsonInThemAreWrittenAfreshAndTheRestStaysRefused) {
  const std::string unblocking = R"({"history":{"saving_disabled":true},)"
                                 R"("profile":{"default_content_setting_values":{"media_stream_mic":1}}})";
  struct Case {
    const char* name;
    // std::function and not a function pointer, because one of the cases captures the unblocking
    // text.
    std::function<void(const ProfileFolders&)> make;
    bool replaced;
  };
  const Case cases[] = {
      {"empty", [](const ProfileFolders& f) { make_file(f.preferences(), ""); }, true},
      {"cut short",
       [](const ProfileFolders& f) { make_file(f.preferences(), std::string(kInitialPreferences.substr(0, 60))); },
       true},
      {"zeros a crash left", [](const ProfileFolders& f) { make_file(f.preferences(), std::string(128, '\0')); }, true},
      {"not JSON", [](const ProfileFolders& f) { make_file(f.preferences(), "history off, media blocked"); }, true},
      {"parseable and unblocking", [&](const ProfileFolders& f) { make_file(f.preferences(), unblocking); }, false},
      {"of another user",
       [](const ProfileFolders& f) {
         make_file(f.preferences(), "");
         ASSERT_EQ(::chown(f.preferences().c_str(), 65534, 65534), 0);
       },
       false},
      {"a link to a cut file",
       [](const ProfileFolders& f) {
         make_file(f.base() / "elsewhere", "{\"history\":");
         fs::create_symlink(f.base() / "elsewhere", f.preferences());
       },
       false},
      {"a folder", [](const ProfileFolders& f) { fs::create_directory(f.preferences()); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string_view(c.name) == "of another user" && ::geteuid() != 0) continue;  // only root can give it away
    ProfileFolders folders;
    ASSERT_TRUE(prepare_edge_preferences(folders.environment()));
    // The name has to be free, since a link or a folder cannot be created over an existing file.
    fs::remove(folders.preferences());
    c.make(folders);
    // symlink_status looks at the entry itself. A plain status call would follow the link and
    // report a regular file.
    const auto before = fs::symlink_status(folders.preferences()).type();
    const bool regular = before == fs::file_type::regular;
    // Only a regular file is read, so a folder or a link stands for empty content in the
    // comparison below.
    const std::string content = regular ? read_file(folders.preferences()) : "";
    auto prepared = prepare_edge_preferences(folders.environment());
    EXPECT_EQ(prepared.has_value(), c.replaced);
    if (c.replaced) {
      EXPECT_EQ(read_file(folders.preferences()), kInitialPreferences);
      EXPECT_EQ(permission_text(folders.preferences()), "600");
    } else {
      EXPECT_EQ(prepared.error().code, "local_meeting_bot_profile_unavailable");
      EXPECT_EQ(fs::symlink_status(folders.preferences()).type(), before) << "a refused file is left as it was";
      EXPECT_EQ(regular ? read_file(folders.preferences()) : "", content);
    }
    if (fs::exists(folders.base() / "elsewhere")) {
      EXPECT_EQ(read_file(folders.base() / "elsewhere"), "{\"history\":") << "nothing is written through a link";
    }
    std::vector<std::string> names;
    // Lists the whole folder, so that a temporary file left by a replacement or by a refused
    // attempt would show up as a second name.
    for (const auto& entry : fs::directory_iterator(folders.user_profile())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"Preferences"}) << "nothing written beside it stays behind";
  }
}

TEST(BotProfile, PreferencesUpToTheLimitAreReadAndOneByteMoreIsRefused) {
  ProfileFolders folders;
  ASSERT_TRUE(prepare_edge_preferences(folders.environment()));
  std::string at_limit(kInitialPreferences);
  // Trailing spaces are valid JSON whitespace, so the padded text means the same as before and has
  // exactly the permitted size. The one extra space below changes nothing but the size, which must
  // then be the reason for the refusal.
  at_limit.append(kPreferencesLimit - at_limit.size(), ' ');
  make_file(folders.preferences(), at_limit);
  EXPECT_TRUE(has_blocked_media_defaults(folders.preferences()));
  EXPECT_TRUE(has_history_saving_disabled(folders.preferences()));
  EXPECT_TRUE(prepare_edge_preferences(folders.environment()));

  make_file(folders.preferences(), at_limit + " ");
  EXPECT_FALSE(has_blocked_media_defaults(folders.preferences()));
  EXPECT_FALSE(has_history_saving_disabled(folders.preferences()));
  EXPECT_FALSE(prepare_edge_preferences(folders.environment()));
}

TEST(BotProfile, PreferencesThatAreNoPlainFileAreRefusedWithoutWaiting) {
  struct Case {
    const char* name;
    // These lambdas capture nothing, so they convert to plain function pointers.
    void (*make)(const ProfileFolders&);
  };
  // Opening a FIFO for reading normally waits for a writer, and reading /dev/zero never reaches an
  // end. The kind of entry therefore has to be settled before anything is read from it. The device
  // is reached through a link here.
  const Case cases[] = {
      {"FIFO", [](const ProfileFolders& f) { make_fifo(f.preferences()); }},
      {"socket", [](const ProfileFolders& f) { make_socket(f.preferences()); }},
      {"folder", [](const ProfileFolders& f) { fs::create_directory(f.preferences()); }},
      {"link to good preferences",
       [](const ProfileFolders& f) {
         make_file(f.base() / "elsewhere", std::string(kInitialPreferences));
         fs::create_symlink(f.base() / "elsewhere", f.preferences());
       }},
      {"dangling link", [](const ProfileFolders& f) { fs::create_symlink(f.base() / "nowhere", f.preferences()); }},
      {"device", [](const ProfileFolders& f) { fs::create_symlink("/dev/zero", f.preferences()); }},
  };
  for (const auto& c : cases) {
    ProfileFolders folders;
    ASSERT_TRUE(prepare_edge_preferences(folders.environment()));
    fs::remove(folders.preferences());
    c.make(folders);
    auto started = std::chrono::steady_clock::now();
    auto prepared = prepare_edge_preferences(folders.environment());
    EXPECT_FALSE(prepared) << c.name;
    EXPECT_FALSE(has_blocked_media_defaults(folders.preferences())) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << c.name;
    // Opening a dangling link with permission to create would make its target, so the missing file
    // shows that this did not happen.
    EXPECT_FALSE(fs::exists(folders.base() / "nowhere")) << c.name << ": nothing is made through a link";
  }
}

TEST(BotProfile, TheTreeIsRefusedWhereAnyLevelIsNoFolderOfItsOwn) {
  struct Case {
    const char* name;
    void (*make)(const ProfileFolders&);
  };
  // Each case spoils one level: the root, the browser folder below it or the user profile below
  // that. The levels above the spoiled one are made by hand so that the walk gets as far as the
  // bad entry.
  const Case cases[] = {
      {"root as a link",
       [](const ProfileFolders& f) {
         fs::create_directory(f.base() / "other");
         fs::create_directory_symlink(f.base() / "other", f.root());
       }},
      {"root as a file", [](const ProfileFolders& f) { make_file(f.root()); }},
      {"profile as a link",
       [](const ProfileFolders& f) {
         fs::create_directory(f.root());
         fs::create_directory(f.base() / "other");
         fs::create_directory_symlink(f.base() / "other", f.profile());
       }},
      {"user profile as a FIFO",
       [](const ProfileFolders& f) {
         fs::create_directories(f.profile());
         make_fifo(f.user_profile());
       }},
  };
  for (const auto& c : cases) {
    ProfileFolders folders;
    c.make(folders);
    auto prepared = prepare_edge_preferences(folders.environment());
    ASSERT_FALSE(prepared) << c.name;
    EXPECT_EQ(prepared.error().code, "local_meeting_bot_profile_unavailable") << c.name;
    // Only the link cases create this folder. It must stay empty, since anything in it would mean
    // that folders had been made through the link.
    EXPECT_TRUE(!fs::exists(folders.base() / "other") || fs::is_empty(folders.base() / "other")) << c.name;
  }
}

TEST(BotProfile, TheLocalDataFolderMustExistAndIsNeverMade) {
  ProfileFolders missing(false);
  auto root = ensure_meeting_bot_profile_root(missing.environment());
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().code, "local_meeting_bot_profile_unavailable");
  EXPECT_FALSE(fs::exists(missing.local_data()));
  EXPECT_FALSE(prepare_edge_preferences(missing.environment()));
  EXPECT_FALSE(fs::exists(missing.local_data()));
  // The failed result is passed on as it is: when the root could not be established, the profile
  // does not count as free.
  EXPECT_FALSE(is_edge_profile_free(root));

  // A link in place of the local data folder is refused although it leads to a real folder, and
  // nothing is made in that folder.
  ProfileFolders linked(false);
  fs::create_directory(linked.base() / "real");
  fs::create_directory_symlink(linked.base() / "real", linked.local_data());
  EXPECT_FALSE(ensure_meeting_bot_profile_root(linked.environment()));
  EXPECT_TRUE(fs::is_empty(linked.base() / "real"));

  ProfileFolders present;
  auto made = ensure_meeting_bot_profile_root(present.environment());
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, present.root());
  EXPECT_EQ(permission_text(present.root()), "700");
}

TEST(BotProfile, RestrictingRefusesWhatIsNoFolderOrFileOfTheUser) {
  ProfileFolders folders;
  auto base = folders.base();
  make_file(base / "file");
  ::chmod((base / "file").c_str(), 0666);
  fs::create_directory(base / "folder");
  make_fifo(base / "fifo");
  fs::create_symlink(base / "file", base / "link");
  make_file(base / "foreign");
  // Giving a file away needs privileges, so this case is added only if chown worked and the tests
  // do not themselves run as user 65534.
  bool foreign = ::chown((base / "foreign").c_str(), 65534, 65534) == 0 && ::geteuid() != 65534;
  struct Case {
    const char* name;
    bool succeeds;
    const char* mode;
  };
  // Mode is what must be on disk afterwards. The file goes from 666 to 600, while the FIFO keeps
  // the mode it was made with. A link shows 777 on Linux, which also tells that neither it nor its
  // target was changed in its place.
  std::vector<Case> cases{{"file", true, "600"},   {"folder", true, "700"}, {"fifo", false, "600"},
                          {"link", false, "777"},  {"missing", false, "missing"}};
  // A null mode skips the comparison; only the refusal matters for a file that belongs to someone
  // else.
  if (foreign) cases.push_back({"foreign", false, nullptr});
  for (const auto& c : cases) {
    auto restricted = restrict_to_current_user(base / c.name);
    EXPECT_EQ(restricted.has_value(), c.succeeds) << c.name;
    if (c.mode != nullptr) {
      EXPECT_EQ(permission_text(base / c.name), c.mode) << c.name;
    }
  }
  EXPECT_FALSE(restrict_to_current_user("relative/path"));
  EXPECT_FALSE(ensure_private_directory("relative"));
  EXPECT_FALSE(ensure_private_directory(base / "missing" / "deeper")) << "one level only";
  EXPECT_FALSE(fs::exists(base / "missing"));
}

TEST(BotProfile, TheLockProbeTellsFreeHeldAndUnsafe) {
  using enum ProfileLockState;
  // Each case starts with an existing root and nothing below it; make adds what the probe is to
  // find.
  struct Case {
    const char* name;
    void (*make)(const ProfileFolders&);
    ProfileLockState expected;
  };
  // Missing entries mean that nobody uses the profile yet, and a lock file that exists without a
  // lock is free too: the lock counts, not the file. An entry of the wrong kind is Unsafe, so the
  // probe gives no answer about a lock it could have read through a link.
  const Case cases[] = {
      {"no edge-profile", [](const ProfileFolders&) {}, Free},
      {"no lock file", [](const ProfileFolders& f) { fs::create_directory(f.profile()); }, Free},
      {"a lock file nobody holds",
       [](const ProfileFolders& f) {
         fs::create_directory(f.profile());
         make_file(f.lock_file(), "");
       },
       Free},
      {"edge-profile as a link",
       [](const ProfileFolders& f) {
         fs::create_directory(f.base() / "other");
         fs::create_directory_symlink(f.base() / "other", f.profile());
       },
       Unsafe},
      {"edge-profile as a file", [](const ProfileFolders& f) { make_file(f.profile()); }, Unsafe},
      {"lock file as a FIFO",
       [](const ProfileFolders& f) {
         fs::create_directory(f.profile());
         make_fifo(f.lock_file());
       },
       Unsafe},
      {"lock file as a folder",
       [](const ProfileFolders& f) {
         fs::create_directory(f.profile());
         fs::create_directory(f.lock_file());
       },
       Unsafe},
      {"lock file as a link",
       [](const ProfileFolders& f) {
         fs::create_directory(f.profile());
         make_file(f.base() / "target", "");
         fs::create_symlink(f.base() / "target", f.lock_file());
       },
       Unsafe},
      {"lock file as a socket",
       [](const ProfileFolders& f) {
         fs::create_directory(f.profile());
         make_socket(f.lock_file());
       },
       Unsafe},
  };
  for (const auto& c : cases) {
    ProfileFolders folders;
    auto root = ensure_meeting_bot_profile_root(folders.environment());
    ASSERT_TRUE(root) << c.name;
    c.make(folders);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(probe_edge_profile_lock(*root), c.expected) << c.name;
    // Unsafe is treated like a held lock here: only the Free state makes the profile usable.
    EXPECT_EQ(is_edge_profile_free(root), c.expected == Free) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << c.name;
  }
  EXPECT_EQ(probe_profile_lock_file("relative/edge-profile"), Unsafe);
}

TEST(BotProfile, ALockHeldElsewhereIsLockedAndAFreeOneIsNotKept) {
  ProfileFolders folders;
  auto root = ensure_meeting_bot_profile_root(folders.environment());
  ASSERT_TRUE(root);
  fs::create_directory(folders.profile());
  make_file(folders.lock_file(), "");
  {
    FlockHolder holder(folders.lock_file(), folders.base() / "locked");
    // Waits for the marker for up to five seconds. If it does not appear, the test goes on and
    // fails at the next check and does not hang.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!fs::exists(folders.base() / "locked") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    EXPECT_EQ(probe_edge_profile_lock(*root), ProfileLockState::Locked);
    EXPECT_FALSE(is_edge_profile_free(root));
  }
  // The holder has been killed and reaped by now, so the kernel has closed its descriptor and
  // dropped the lock. The lock file is still there.
  EXPECT_EQ(probe_edge_profile_lock(*root), ProfileLockState::Free);
  // The probe let go of what it took: the worker's own lock succeeds right after.
  auto entry = platform::open_entry(folders.lock_file());
  ASSERT_TRUE(entry);
  // The outer test asks whether the call worked, the inner value whether the lock was obtained.
  // The entry has to stay open until the probe below, because closing it would release the lock.
  auto taken = platform::lock_entry_file_exclusive(entry->get());
  ASSERT_TRUE(taken && *taken);
  // On local Linux file systems flock locks and fcntl locks do not see each other, so the probe
  // has to notice both kinds; the holder above covered the first. An open-file-description lock
  // also conflicts within one process when the file is opened again, which is why no second
  // process is needed here.
  EXPECT_EQ(probe_profile_lock_file(folders.profile()), ProfileLockState::Locked) << "an OFD-lock holder is seen too";

  // A lock that someone else holds is reported as "try again"; an error such as a missing file
  // must not be mistaken for it.
  EXPECT_TRUE(is_lock_violation(std::make_error_code(std::errc::resource_unavailable_try_again)));
  EXPECT_FALSE(is_lock_violation(std::make_error_code(std::errc::no_such_file_or_directory)));
}

}  // namespace
}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
