/*
 * Runs resolve_application_folders over a table of environments and compares its three paths, or
 * its error code, with what each row expects. The variables reach it through a lookup callback
 * rather than being set in the process, so the rows cannot disturb one another.
 */
#include "platform/app_folders.hpp"

#include <gtest/gtest.h>

#include <map>

namespace vornai_vizez_desktop::platform {
namespace {

TEST(ApplicationFolders, FollowTheXdgVariablesAndRefuseOverlaps) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    bool ok;
    std::string local, roaming, web_view;
  };
  // An XDG value replaces the default below HOME for its own folder alone. The trailing slash of
  // "/c/" is absorbed, giving "/c/ai.vorn.vizez", and HOME may be absent once all three XDG values
  // are given.
  const std::vector<Case> cases = {
      {{{"HOME", "/home/u"}}, true, "/home/u/.local/share/ai.vorn.vizez", "/home/u/.config/ai.vorn.vizez",
       "/home/u/.cache/ai.vorn.vizez"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c/"}, {"XDG_CACHE_HOME", "/k"}},
       true, "/d/ai.vorn.vizez", "/c/ai.vorn.vizez", "/k/ai.vorn.vizez"},
      // A relative XDG value is ignored, as the XDG rule says.
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "rel"}}, true, "/home/u/.local/share/ai.vorn.vizez",
       "/home/u/.config/ai.vorn.vizez", "/home/u/.cache/ai.vorn.vizez"},
      {{{"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_CACHE_HOME", "/k"}}, true, "/d/ai.vorn.vizez",
       "/c/ai.vorn.vizez", "/k/ai.vorn.vizez"},
      {{}, false, "", "", ""},
      {{{"HOME", "relative"}}, false, "", "", ""},
      {{{"HOME", "/h"}, {"XDG_DATA_HOME", "/same"}, {"XDG_CONFIG_HOME", "/same"}}, false, "", "", ""},
      // The roaming folder inside the local one.
      {{{"HOME", "/h"}, {"XDG_DATA_HOME", "/x"}, {"XDG_CONFIG_HOME", "/x/ai.vorn.vizez"}}, false, "", "", ""},
  };
  for (const auto& c : cases) {
    auto lookup = [&](std::string_view name) -> std::optional<std::string> {
      auto found = c.env.find(std::string(name));
      // An unset variable is reported as nullopt, which keeps it distinct from one set to an empty
      // text.
      if (found == c.env.end()) return std::nullopt;
      return found->second;
    };
    auto folders = resolve_application_folders(lookup);
    // Has to stop the test on a mismatch, because the lines below read either the error or the
    // paths without asking again.
    ASSERT_EQ(folders.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(folders.error().code, "application_folders_unavailable");
      continue;
    }
    EXPECT_EQ(folders->local_data, c.local);
    EXPECT_EQ(folders->roaming_data, c.roaming);
    EXPECT_EQ(folders->web_view_data, c.web_view);
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::platform
