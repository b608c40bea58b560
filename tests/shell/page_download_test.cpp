/*
 * Pins three naming rules for downloads started by a page: the address a blob URL carries, the
 * plain file name made from a suggested one, and the free path chosen when that name is taken. A
 * set of paths stands in for the disk through the callback.
 */
#include "shell/page_download.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vornai_vizez_desktop::shell {
namespace {

TEST(PageDownload, ABlobNamesTheAddressItWasMadeOn) {
  EXPECT_EQ(blob_creator_url("blob:http://127.0.0.1:8765/1d3550bb"), "http://127.0.0.1:8765/1d3550bb");
  EXPECT_EQ(blob_creator_url("blob:null/1d3550bb"), "null/1d3550bb");
  // The prefix must open the address and match in case, so an inner blob: or a capital B gives no
  // address.
  EXPECT_FALSE(blob_creator_url("http://127.0.0.1:8765/blob:x"));
  EXPECT_FALSE(blob_creator_url("Blob:http://127.0.0.1:8765/x"));
}

TEST(PageDownload, SuggestedNamesStayInsideTheFolder) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"vornai-voice-local-settings.json", "vornai-voice-local-settings.json"},
      {"../../.bashrc", "bashrc"},
      {"a\\b\\c.csv", "c.csv"},
      {"..", "download"},
      {"", "download"},
      {"line\nbreak.txt", "linebreak.txt"},
      {"議事録.md", "議事録.md"},
  };
  for (const auto& [suggested, name] : cases) EXPECT_EQ(download_file_name(suggested), name) << suggested;
}

TEST(PageDownload, AnExistingFileIsNeverTheDestination) {
  const std::filesystem::path folder = "/home/u/Downloads";
  std::set<std::filesystem::path> files;
  const auto taken = [&](const std::filesystem::path& path) { return files.contains(path); };
  EXPECT_EQ(unused_download_path(folder, "s.json", taken), folder / "s.json");
  files = {folder / "s.json", folder / "s (1).json"};
  EXPECT_EQ(unused_download_path(folder, "s.json", taken), folder / "s (2).json");
  files = {folder / "notes"};
  EXPECT_EQ(unused_download_path(folder, "notes", taken), folder / "notes (1)");
  files = {folder / "a.tar.gz"};
  // Just the last extension is split off, so the number lands before .gz.
  EXPECT_EQ(unused_download_path(folder, "a.tar.gz", taken), folder / "a.tar (1).gz");
}

}  // namespace
}  // namespace vornai_vizez_desktop::shell
