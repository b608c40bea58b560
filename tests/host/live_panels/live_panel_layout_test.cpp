/*
 * Checks how the bounds of the live panels are read from and written to a JSON layout file. One
 * test gives text straight to the parser, one compares the formatter's output character for
 * character and parses it back, and one puts different things at the file's path and goes through
 * the loader. Input that is not acceptable is reported by no error: the result is the default
 * layout, in which no panel has bounds. The tests build their other expected layouts with one
 * shared helper.
 */
#include "host/live_panels/live_panel_layout.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/live_panels/panel_program.hpp"
#include "host/live_panels/live_panel_layout_save.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::host {
namespace {

// The three parameters have the same type, so the compiler does not notice two swapped arguments.
// Their order is that of the keys in the written file: translation, summary, control.
LivePanelLayout layout_of(std::optional<LivePanelBounds> translation, std::optional<LivePanelBounds> summary,
                          std::optional<LivePanelBounds> control) {
  LivePanelLayout layout;
  layout.translation = translation;
  layout.summary = summary;
  layout.control = control;
  return layout;
}

TEST(LivePanelLayoutFile, AcceptsOnlyWholeValidDocumentsAndFallsBackToTheDefault) {
  // The expected result both for a rejected document and for a valid one that holds no bounds,
  // such as the row with only the schema version.
  const LivePanelLayout none;
  // Four different numbers, so that a parser mixing up two of the fields would give unequal
  // bounds.
  const LivePanelBounds summary{100, 200, 480, 500};
  struct Case {
    std::string name;
    std::string text;
    LivePanelLayout layout;
  };
  const std::vector<Case> cases = {
      {"complete",
       R"({"schema_version":1,"translation":{"x":28,"y":96,"width":720,"height":320},)"
       R"("summary":{"x":100,"y":200,"width":480,"height":500},"control":null,"control_layout_version":1})",
       layout_of(LivePanelBounds{28, 96, 720, 320}, summary, std::nullopt)},
      {"only the schema", R"({"schema_version":1})", none},
      {"white space around", " \n\t{\"schema_version\":1,\"summary\":{\"x\":100,\"y\":200,\"width\":480,\"height\":500}}\n ",
       layout_of(std::nullopt, summary, std::nullopt)},
      {"schema version 2", R"({"schema_version":2,"summary":{"x":1,"y":2,"width":3,"height":4}})", none},
      {"schema version 0", R"({"schema_version":0})", none},
      {"schema version missing", R"({"summary":{"x":1,"y":2,"width":3,"height":4}})", none},
      {"schema version as text", R"({"schema_version":"1"})", none},
      {"schema version as a fraction", R"({"schema_version":1.0})", none},
      {"schema version beyond a byte", R"({"schema_version":257})", none},
      {"control layout version 2", R"({"schema_version":1,"control_layout_version":2})", none},
      {"control layout version 3", R"({"schema_version":1,"control_layout_version":3})", none},
      {"old control without a version gets its new height",
       R"({"schema_version":1,"control":{"x":750,"y":48,"width":420,"height":190}})",
       layout_of(std::nullopt, std::nullopt, LivePanelBounds{750, 48, 420, 176})},
      {"old control with version 0",
       R"({"schema_version":1,"control":{"x":1,"y":2,"width":500,"height":300},"control_layout_version":0})",
       layout_of(std::nullopt, std::nullopt, LivePanelBounds{1, 2, 500, 176})},
      {"version 0 without control bounds", R"({"schema_version":1,"summary":null,"control_layout_version":0})", none},
      {"unknown key of any kind",
       R"({"schema_version":1,"theme":{"a":[1,2]},"summary":{"x":100,"y":200,"width":480,"height":500}})",
       layout_of(std::nullopt, summary, std::nullopt)},
      {"known key twice",
       R"({"schema_version":1,"summary":{"x":1,"y":2,"width":3,"height":4},"summary":null})", none},
      {"unknown key twice", R"({"schema_version":1,"theme":1,"theme":2})", none},
      {"bounds without height", R"({"schema_version":1,"summary":{"x":1,"y":2,"width":3}})", none},
      {"bounds with a key twice", R"({"schema_version":1,"summary":{"x":1,"x":1,"y":2,"width":3,"height":4}})", none},
      {"bounds with an unknown key twice",
       R"({"schema_version":1,"summary":{"x":1,"y":2,"z":0,"width":3,"height":4,"z":0}})", none},
      {"key twice through an escape", R"({"schema_version":1,"summ\u0061ry":null,"summary":null})", none},
      {"bounds with an unknown key",
       R"({"schema_version":1,"summary":{"x":100,"y":200,"width":480,"height":500,"z":"top"}})",
       layout_of(std::nullopt, summary, std::nullopt)},
      {"monitor left of the primary", R"({"schema_version":1,"translation":{"x":-1200,"y":0,"width":720,"height":320}})",
       layout_of(LivePanelBounds{-1200, 0, 720, 320}, std::nullopt, std::nullopt)},
      {"negative width", R"({"schema_version":1,"summary":{"x":1,"y":2,"width":-5,"height":4}})", none},
      {"x past 32 bits", R"({"schema_version":1,"summary":{"x":2147483648,"y":2,"width":3,"height":4}})", none},
      {"extreme 32-bit values",
       R"({"schema_version":1,"summary":{"x":-2147483648,"y":2147483647,"width":4294967295,"height":0}})",
       layout_of(std::nullopt, LivePanelBounds{-2147483648, 2147483647, 4294967295u, 0}, std::nullopt)},
      {"height past 32 bits", R"({"schema_version":1,"summary":{"x":1,"y":2,"width":3,"height":4294967296}})", none},
      {"fractional coordinate", R"({"schema_version":1,"summary":{"x":1.5,"y":2,"width":3,"height":4}})", none},
      {"bounds as an array", R"({"schema_version":1,"summary":[1,2,3,4]})", none},
      {"not an object", "[1]", none},
      {"two values", R"({"schema_version":1} {})", none},
      {"cut short", R"({"schema_version":1,"summary":{"x":1)", none},
      {"empty", "", none},
  };
  for (const auto& c : cases) {
    // Adds the row's name to a failure message, as the rows share one assertion line.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_live_panel_layout(c.text), c.layout);
  }
}

// The text is compared whole, so a change of key order, indentation or the final line break fails
// here even if the parser would still accept the result.
TEST(LivePanelLayoutFile, IsWrittenInItsExactIndentedForm) {
  // A negative x and an absent panel between two present ones cover the sign and the null in the
  // middle of the object.
  auto layout = layout_of(LivePanelBounds{-1200, 96, 720, 320}, std::nullopt, LivePanelBounds{750, 48, 480, 176});
  EXPECT_EQ(format_live_panel_layout(layout),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"translation\": {\n"
            "    \"x\": -1200,\n"
            "    \"y\": 96,\n"
            "    \"width\": 720,\n"
            "    \"height\": 320\n"
            "  },\n"
            "  \"summary\": null,\n"
            "  \"control\": {\n"
            "    \"x\": 750,\n"
            "    \"y\": 48,\n"
            "    \"width\": 480,\n"
            "    \"height\": 176\n"
            "  },\n"
            "  \"control_layout_version\": 1\n"
            "}\n");
  // What is written must be read back unchanged, including the null summary, which has to return
  // as an absent value and not as zero bounds.
  EXPECT_EQ(parse_live_panel_layout(format_live_panel_layout(layout)), layout);
  // Panels without bounds are written as null and not left out, so the file has the same five keys
  // whatever is saved.
  EXPECT_EQ(format_live_panel_layout({}),
            "{\n  \"schema_version\": 1,\n  \"translation\": null,\n  \"summary\": null,\n  \"control\": null,\n"
            "  \"control_layout_version\": 1\n}\n");
}

TEST(LivePanelLayoutFile, IsLoadedOnlyFromASmallRegularFileThatIsNoLink) {
  const std::string document = R"({"schema_version":1,"summary":{"x":100,"y":200,"width":480,"height":500}})";
  const auto saved = layout_of(std::nullopt, LivePanelBounds{100, 200, 480, 500}, std::nullopt);
  // Trailing spaces are white space the parser accepts, so the padded rows differ from the good
  // document in size alone. The size must not be below that of the document, since the unsigned
  // subtraction would wrap to a huge count.
  auto padded = [&](std::size_t size) { return document + std::string(size - document.size(), ' '); };
  struct Case {
    std::string name;
    // Gets the path the loader will look at, where nothing exists yet, and puts the row's object
    // there.
    std::function<void(const std::filesystem::path& file)> make;
    LivePanelLayout layout;
  };
  // Each temporary ofstream is closed at the end of its statement, so the content is on disk
  // before the load. The limit is inclusive: 16384 bytes load, 16385 do not. The link row points
  // to a valid document, so only its being a link can be the reason for the default.
  const std::vector<Case> cases = {
      {"regular file", [&](const auto& file) { std::ofstream(file) << document; }, saved},
      {"exactly at the limit", [&](const auto& file) { std::ofstream(file) << padded(16'384); }, saved},
      {"one byte over the limit", [&](const auto& file) { std::ofstream(file) << padded(16'385); }, {}},
      {"missing", [](const auto&) {}, {}},
      {"link to a valid file",
       [&](const auto& file) {
         std::ofstream(file.string() + ".real") << document;
         std::filesystem::create_symlink(file.string() + ".real", file);
       },
       {}},
      {"folder", [](const auto& file) { std::filesystem::create_directory(file); }, {}},
      // Opening a FIFO for reading would wait for a writer; start-up must not.
      {"fifo", [](const auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, {}},
      {"not acceptable", [](const auto& file) { std::ofstream(file) << R"({"schema_version":2})"; }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each row keeps an object left by one row, such as the FIFO, out of the
    // next. It is declared before the home that uses its path and so is destroyed after it.
    test_support::TempFolder folder;
    testing::FreshHome home(folder.path());
    // Has to be the folder the loader works out for itself from the home set above; otherwise the
    // rows that expect the default would pass without testing anything.
    const auto roaming = folder.path() / "config" / "ai.vorn.vizez";
    std::filesystem::create_directories(roaming);
    // An ASSERT inside one of these lambdas leaves only the lambda, so after a failed mkfifo the
    // load below still runs.
    c.make(roaming / "live-panel-layout.json");
    EXPECT_EQ(load_live_panel_layout(), c.layout);
  }

  // Outside the loop, since this case has no file to prepare: the load must still return, with the
  // default layout.
  testing::FreshHome::lose();
  EXPECT_EQ(load_live_panel_layout(), LivePanelLayout{});
}

}  // namespace
}  // namespace vornai_vizez_desktop::host
