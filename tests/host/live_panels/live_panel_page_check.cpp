// The live panels driven by their own pages in the real program's windows, channel and route table (run in a
// network namespace, under the desktop harness): scripted pages served on 127.0.0.1:8765 in place of the local
// core call the commands and post what they got back; the check reads those reports, the X server's view of the
// windows and the layout file. One scenario a run:
//   live_panel_page_check commands    showing, hiding and announcing the panels, and who may call what
//   live_panel_page_check work-area   a saved summary panel too high and too tall is put inside the work area
//                                     (run with openbox margins top 40 and bottom 60)
//   live_panel_page_check resize      a resize gesture of the summary panel's page (at the scale of GDK_SCALE)
// Exit code 0 when everything holds.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/startup.hpp"
#include "shell/application.hpp"
#include "shell/gtk/gtk_toolkit.hpp"
#include "support/page_server.hpp"

namespace {

using namespace vornai_vizez_desktop;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// The fragment tells the page its role and is not sent in the HTTP request, so the server sees a
// plain "/" and gives every page the same document.
constexpr const char* kMainPage = "http://127.0.0.1:8765/#as=main";
// Used to find the window on the X server, so it must match the title the program gives the
// summary panel.
constexpr const char* kSummaryTitle = "リアルタイム要約";
// The first report waits on a web process start and a page load, which a loaded machine holds back for seconds;
// the limit stays inside the test's own.
constexpr auto kFirstReportLimit = 40s;
// A report after a step of the check's own: a few commands, no page load, but a loaded machine's scheduling.
constexpr auto kLaterReportLimit = 30s;

// Shared by every page. `waitFor` polls the check for another page's report (or the check's own go-ahead).
constexpr const char* kPrelude = R"js(
const D = window.__VORNAI_DESKTOP__;
const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error }));
const report = (as, body) => fetch("/report", { method: "POST", body: JSON.stringify({ ...body, as }) });
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const waitFor = async (as) => { while (!(await fetch("/report?as=" + as)).ok) await pause(50); };
const until = async (holds, ms) => { const end = Date.now() + ms; while (!holds() && Date.now() < end) await pause(50); };
const role = new URLSearchParams(location.hash.slice(1));
const asMain = role.get("as") === "main", asSummary = role.get("panel") === "summary";
const failed = (as) => (error) => report(as, { failed: String(error) });
)js";

// The two pages and the check take turns through named reports. The main page's second show waits
// for "summary-listening", so the panel cannot miss that announcement. The panel posts "summary"
// and then waits for "checked", which keeps its window up while the check examines it; only then
// does it hide itself. The waits for events end after 3 or 5 seconds, so a missing event yields a
// report with an empty list rather than no report.
constexpr const char* kCommandsScript = R"js(
if (asMain) (async () => {
  const r = { heard: [] };
  await D.listen("vornai-recording-control-visibility", (p) => r.heard.push(p));
  r.show = await settle(D.invoke("show_live_panel", { panel: "summary" }));
  r.protection = await settle(D.invoke("get_live_panel_capture_protection", {}));
  // The first announcement may come before the new panel's page listens; this one comes after.
  await waitFor("summary-listening");
  r.showAgain = await settle(D.invoke("show_live_panel", { panel: "summary" }));
  r.control = await settle(D.invoke("show_recording_control", {}));
  await until(() => r.heard.length > 0, 3000);
  await report("main", r);
})().catch(failed("main"));
if (asSummary) (async () => {
  const r = { shown: [], heard: [] };
  await D.listen("vornai-secondary-surface-shown", (p) => r.shown.push(p));
  await D.listen("vornai-recording-control-visibility", (p) => r.heard.push(p));
  await report("summary-listening", {});
  await until(() => r.shown.length > 0 && r.heard.length > 0, 5000);
  r.hideOther = await settle(D.invoke("hide_live_panel", { panel: "translation" }));
  r.protection = await settle(D.invoke("get_live_panel_capture_protection", {}));
  r.minimize = await settle(D.invoke("minimize_live_panel", {}));
  await report("summary", r);
  await waitFor("checked");
  r.hideSelf = await settle(D.invoke("hide_live_panel", { panel: "summary" }));
  await report("summary-hidden", r);
})().catch(failed("summary"));
)js";

// Only the main page acts here. The panel it opens loads the same document and, in the work-area
// run, finds no branch for itself.
constexpr const char* kShowScript = R"js(
if (asMain) (async () => {
  await report("main", { show: await settle(D.invoke("show_live_panel", { panel: "summary" })) });
})().catch(failed("main"));
)js";

// Nothing of the gesture starts before "go", which gives the check time to measure the window
// first. The three commands are awaited in turn, so the update cannot overtake the begin. Each
// step report also carries the results so far.
constexpr const char* kResizeScript = R"js(
if (asSummary) (async () => {
  // Each step is posted as it is reached, so that a gesture that never reports says where it stopped.
  const r = {};
  const step = (name) => report("summary-step", { step: name, ...r });
  await step("waiting for go");
  await waitFor("go");
  await step("begin");
  r.begin = await settle(D.invoke("begin_live_panel_resize", { direction: "east", pointerX: 0, pointerY: 0 }));
  await step("update");
  r.update = await settle(D.invoke("update_live_panel_resize", { pointerX: 100, pointerY: 0 }));
  await step("end");
  r.end = await settle(D.invoke("end_live_panel_resize", {}));
  await report("summary", r);
})().catch(failed("summary"));
)js";

// Shared by the page server's handler and the check's thread, hence the mutex. A later report
// under the same name replaces the earlier one, so "summary-step" holds the latest step. The check
// also puts entries of its own, "checked" and "go", which release a waiting page.
struct Reports {
  std::mutex mutex;
  std::map<std::string, Json> by_page;

  void put(const std::string& as, Json body) {
    std::lock_guard lock(mutex);
    by_page[as] = std::move(body);
  }
  // Polls until a report of that name exists and returns a copy, leaving the entry in place for
  // others. It looks once before it tests the deadline, so a limit of 0 ms is a single look
  // without waiting.
  std::optional<Json> await(const std::string& as, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      {
        // Held only for the lookup. Sleeping with the lock would keep the server from storing the
        // very report awaited.
        std::lock_guard lock(mutex);
        if (auto found = by_page.find(as); found != by_page.end()) return found->second;
      }
      if (std::chrono::steady_clock::now() >= until) return std::nullopt;
      std::this_thread::sleep_for(50ms);
    }
  }
};

// Serves three things: storing a report, asking whether one is there, and the page itself. The
// page is put together on each request from the shared prelude and the script of the chosen
// scenario.
test_support::PageReply answer(const test_support::PageRequest& request, Reports& reports, const std::string& script) {
  if (request.method == "POST" && request.path == "/report") {
    // With exceptions turned off, malformed JSON gives a discarded value, which is not an object
    // and so ends in the 404 below instead of a throw in the handler.
    auto parsed = Json::parse(request.body, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("as") || !parsed["as"].is_string()) return {404, ""};
    reports.put(parsed["as"].get<std::string>(), parsed);
    return {};
  }
  // Answers at once with 200 or 404 and leaves the repeating to the page's waitFor.
  if (request.method == "GET" && request.path == "/report") {
    std::lock_guard lock(reports.mutex);
    // Takes everything after "as=" as the name, without decoding: "/report?as=go" gives "go".
    // Report names must therefore be plain text and the last thing in the query.
    const auto as = request.target.substr(request.target.find("as=") + 3);
    return {reports.by_page.contains(as) ? 200 : 404, ""};
  }
  if (request.method == "GET" && request.path == "/") {
    return {200, std::string("<!doctype html><meta charset=utf-8><body><script>") + kPrelude + script + "</script>"};
  }
  return {404, ""};
}

// Runs the command through the shell and collects its standard output. The exit status is not
// looked at, and a pipe that cannot be opened gives an empty string, so callers judge by the text
// alone.
std::string run_text(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

// The viewable window of that title as the X server has it, in screen pixels.
struct XWindow {
  // Kept as text because it is only tested for being empty and passed on to xprop.
  std::string id;
  int x = 0, y = 0, width = 0, height = 0;
};

// Reads the KEY=value lines that xdotool prints with --shell. When no window matches there is no
// WINDOW line, the id stays empty and the result is nullopt. The title goes into the shell command
// between single quotes, so it must not contain one.
std::optional<XWindow> viewable(const std::string& title) {
  std::istringstream lines(run_text("xdotool search --onlyvisible --name '" + title +
                                    "' getwindowgeometry --shell 2>/dev/null"));
  XWindow window;
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    // A line such as "WIDTH=480" becomes the key "WIDTH" and the value "480".
    const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "WINDOW") window.id = value;
    if (key == "X") window.x = std::stoi(value);
    if (key == "Y") window.y = std::stoi(value);
    if (key == "WIDTH") window.width = std::stoi(value);
    if (key == "HEIGHT") window.height = std::stoi(value);
  }
  if (window.id.empty()) return std::nullopt;
  return window;
}

// Polls until `holds` is true of the window (or of its absence) or the limit passes; the last look either way.
std::optional<XWindow> look_until(const std::function<bool(const std::optional<XWindow>&)>& holds,
                                  std::chrono::milliseconds limit = 3s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Each round starts the external tool again, so nothing seen earlier is kept.
    auto window = viewable(kSummaryTitle);
    if (holds(window) || std::chrono::steady_clock::now() >= until) return window;
    std::this_thread::sleep_for(50ms);
  }
}

std::string describe(const std::optional<XWindow>& window) {
  if (!window) return "not viewable";
  return std::to_string(window->width) + "x" + std::to_string(window->height) + " at " + std::to_string(window->x) +
         "," + std::to_string(window->y);
}

// Needs XDG_CONFIG_HOME to be set, because building a path from a null pointer is undefined. The
// main function leaves before any use when it is missing.
std::filesystem::path layout_file() {
  return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "ai.vorn.vizez" / "live-panel-layout.json";
}

// Has to run before the program loads its layout. The numbers are physical pixels, and only the
// summary panel gets bounds.
void write_layout(int x, int y, int width, int height) {
  std::filesystem::create_directories(layout_file().parent_path());
  std::ofstream(layout_file()) << Json{{"schema_version", 1},
                                       {"summary", {{"x", x}, {"y", y}, {"width", width}, {"height", height}}}}
                                      .dump();
}

// Gives a null value when the file is missing, does not parse or has no summary. A caller that
// polls can thus treat a file not yet complete like one without the result.
Json saved_summary() {
  std::ifstream in(layout_file());
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = Json::parse(text.str(), nullptr, false);
  return parsed.is_object() && parsed.contains("summary") ? parsed["summary"] : Json();
}

// Collects failures instead of stopping at the first, so one run shows them all. It has no lock:
// the judge thread fills it and the main thread reads it after joining that thread.
struct Verdict {
  std::vector<std::string> problems;
  // The message is built before the call even when the condition holds, so callers must not take
  // it from a report that may be absent; hence their "no report" branches.
  void expect(bool holds, const std::string& what) {
    if (!holds) problems.push_back(what);
  }
};

// The answer as the pages' settle helper wraps it, with "value" for a promise that resolved. The
// comparison covers the whole object, so an extra field in the answer would also fail.
const Json kUnavailable = {{"value",
                            {{"state", "unavailable"},
                             {"capture_excluded", false},
                             {"best_effort", true},
                             {"warning_code", "capture_protection_unavailable"}}}};

// The other outcome of settle: the text with which the command's promise was rejected.
Json refusal(const std::string& text) { return Json{{"error", text}}; }

// First judges what the two pages reported, then the windows as the X server has them, then
// releases the panel to hide itself. This order matters, because the window checks need the panel
// still up.
void judge_commands(Reports& reports, Verdict& v) {
  auto main = reports.await("main", kFirstReportLimit);
  auto summary = reports.await("summary", kFirstReportLimit);
  v.expect(main && summary, "no report from the main page or the summary panel");
  // Everything below dereferences both reports.
  if (!main || !summary) return;
  v.expect((*main)["show"] == kUnavailable, "show: " + (*main)["show"].dump());
  v.expect((*main)["showAgain"] == kUnavailable, "second show: " + (*main)["showAgain"].dump());
  // The same command succeeds further down when the panel calls it, so the permission depends on
  // the calling window.
  v.expect((*main)["protection"] == refusal("Command get_live_panel_capture_protection not allowed by ACL"),
           "protection from main: " + (*main)["protection"].dump());
  v.expect((*main)["control"] == Json{{"value", nullptr}}, "recording control: " + (*main)["control"].dump());
  const Json visible = Json{{"visible", true}};
  // Exactly one event is expected, so a repeated announcement that arrives before the report fails
  // as well as a missing one.
  v.expect((*main)["heard"] == Json::array({visible}), "main heard: " + (*main)["heard"].dump());
  v.expect((*summary)["heard"] == Json::array({visible}), "summary heard: " + (*summary)["heard"].dump());
  const Json& shown = (*summary)["shown"];
  // The number of announcements is not fixed, because the first may come before the page listens.
  // One or more is accepted, but each must name the summary panel.
  bool only_summary = !shown.empty();
  for (const auto& payload : shown) only_summary = only_summary && payload == Json{{"panel", "summary"}};
  v.expect(only_summary, "summary announcements: " + shown.dump());
  // A panel may hide itself, as it does later, but not another panel.
  v.expect((*summary)["hideOther"] == refusal("live_panel_forbidden"), "hide other: " + (*summary)["hideOther"].dump());
  v.expect((*summary)["protection"] == kUnavailable, "protection from the panel: " + (*summary)["protection"].dump());
  v.expect((*summary)["minimize"] == refusal("Command minimize_live_panel not found"),
           "minimize: " + (*summary)["minimize"].dump());

  auto panel = viewable(kSummaryTitle);
  v.expect(panel.has_value(), "the summary panel is not viewable");
  if (panel) {
    // xprop prints the window's states by name, so a text search is enough.
    const std::string state = run_text("xprop -id " + panel->id + " _NET_WM_STATE");
    v.expect(state.find("_NET_WM_STATE_ABOVE") != std::string::npos, "not kept above: " + state);
    v.expect(state.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos, "in the taskbar: " + state);
  }
  v.expect(viewable("録音コントロール").has_value(), "the recording control is not viewable");
  // Releases the panel's page, which has been polling for this name since its report.
  reports.put("checked", Json::object());

  auto hidden = reports.await("summary-hidden", kLaterReportLimit);
  v.expect(hidden && (*hidden)["hideSelf"] == Json{{"value", nullptr}},
           "hide itself: " + (hidden ? (*hidden)["hideSelf"].dump() : "no report"));
  // The window is polled because it may leave the screen later than the command's answer arrives.
  auto after = look_until([](const auto& window) { return !window; });
  v.expect(!after, "the summary panel is still viewable after it hid itself");
}

void judge_work_area(Reports& reports, Verdict& v) {
  // Saved far too high and too tall for a work area from y 40 to 1080 - 60.
  auto main = reports.await("main", kFirstReportLimit);
  v.expect(main && (*main)["show"] == kUnavailable, "show: " + (main ? main->dump() : "no report"));
  // Waits for the two values that must change, since the window may be seen before it has its
  // final place. From y 0 it goes to 40, and its height of 1600 becomes 1080 - 40 - 60 = 980; x
  // and width already fit and stay at 100 and 480.
  auto panel = look_until([](const auto& window) { return window && window->y == 40 && window->height == 980; });
  v.expect(panel && panel->x == 100 && panel->y == 40 && panel->width == 480 && panel->height == 980,
           "the panel is " + describe(panel) + ", not 480x980 at 100,40");
}

// Measures the window, lets the page make its gesture, then expects the new width both on the X
// server and in the layout file.
void judge_resize(Reports& reports, Verdict& v, int scale) {
  auto main = reports.await("main", kFirstReportLimit);
  v.expect(main && (*main)["show"] == kUnavailable, "show: " + (main ? main->dump() : "no report"));
  auto before = look_until([](const auto& window) { return window.has_value(); });
  v.expect(before.has_value(), "the summary panel is not viewable");
  if (!before) return;
  // The window is mapped before its page has loaded, which waits on a web process start as the first report does:
  // the gesture's own limit starts once the page is there.
  auto started = reports.await("summary-step", kFirstReportLimit);
  v.expect(started.has_value(), "the summary panel's page never started");
  if (!started) return;
  // Given only after the window was measured, so the starting size cannot already include the
  // gesture.
  reports.put("go", Json::object());
  auto summary = reports.await("summary", kLaterReportLimit);
  const Json done = Json{{"value", nullptr}};
  // Reads the latest step without waiting, for the message of a gesture that never reported.
  auto last_step = [&reports] {
    auto step = reports.await("summary-step", 0ms);
    return step ? step->dump() : std::string("none");
  };
  v.expect(summary && (*summary)["begin"] == done && (*summary)["update"] == done && (*summary)["end"] == done,
           "gesture: " + (summary ? summary->dump() : "no report; the page's last step: " + last_step()));
  // The page moves the pointer by 100 logical pixels, while the X server counts physical ones: at
  // scale 1 a width of 480 becomes 580, at scale 2 a width of 960 becomes 1160. Pulling the east
  // edge must leave x, y and height as they were.
  const int wider = before->width + 100 * scale;
  auto after = look_until([wider](const auto& window) { return window && window->width == wider; });
  v.expect(after && after->width == wider && after->height == before->height && after->x == before->x &&
               after->y == before->y,
           "from " + describe(before) + " the gesture made " + describe(after));
  Json saved;
  // The file may be written later than the window changes, so up to 40 looks, 50 ms apart, are
  // allowed: about two seconds.
  for (int tries = 0; tries < 40; ++tries) {
    saved = saved_summary();
    // The object test comes first because value() throws on a null value, which is what a missing
    // file gives.
    if (saved.is_object() && saved.value("width", 0) == wider) break;
    std::this_thread::sleep_for(50ms);
  }
  v.expect(saved == Json{{"x", before->x}, {"y", before->y}, {"width", wider}, {"height", before->height}},
           "the layout file holds " + saved.dump());
}

}  // namespace

// The program runs on this thread, the check on a second one, and the page server answers both
// sides' reports. The check's thread ends the program when it is done, and the exit code combines
// the program's own with the collected problems.
int main(int argc, char** argv) {
  const std::string mode = argc == 2 ? argv[1] : "";
  // An unknown mode also gets a script here, but the next test leaves before it is used.
  const std::string script = mode == "commands" ? std::string(kCommandsScript)
                             : mode == "resize"  ? std::string(kShowScript) + kResizeScript
                                                 : std::string(kShowScript);
  if (mode != "commands" && mode != "work-area" && mode != "resize") {
    std::fputs("usage: live_panel_page_check commands | work-area | resize\n", stderr);
    return 2;
  }
  // The check takes a fixed port and writes into the configuration folder, so it refuses to run
  // where these could be the user's own.
  if (std::getenv("VORNAI_PRIVATE_NETNS") == nullptr || std::getenv("XDG_CONFIG_HOME") == nullptr) {
    std::fputs("live_panel_page_check: runs only inside a private network namespace and the desktop harness\n", stderr);
    return 1;
  }
  const int scale = std::getenv("GDK_SCALE") != nullptr ? std::atoi(std::getenv("GDK_SCALE")) : 1;
  // The layout must be on disk before the program starts, because it is read during setup.
  if (mode == "work-area") write_layout(100, 0, 480, 1600);
  if (mode == "resize") write_layout(0, 100 * scale, 480 * scale, 500 * scale);  // at the left of the screen

  // The server's handler and the judge thread hold references to this, so it is declared before
  // both.
  Reports reports;
  test_support::PageServer core(
      8765, [&reports, &script](const test_support::PageRequest& request) { return answer(request, reports, script); });

  // Guards only the pointer below, which the setup callback sets on one thread and the judge
  // thread reads on another.
  std::mutex app_mutex;
  shell::Application* running = nullptr;
  Verdict verdict;
  std::thread judge([&] {
    if (mode == "commands") judge_commands(reports, verdict);
    if (mode == "work-area") judge_work_area(reports, verdict);
    if (mode == "resize") judge_resize(reports, verdict, scale);
    // The check may finish before setup has stored the application, so the thread keeps trying
    // until there is one to exit.
    for (;;) {
      {
        std::lock_guard lock(app_mutex);
        if (running != nullptr) {
          running->exit(0);
          return;
        }
      }
      std::this_thread::sleep_for(50ms);
    }
  });
  // The program's own setup would start the local core; this one loads the saved layout and shows the scripted
  // main page, as the local core's readiness would.
  const std::vector<std::string> arguments{"vornai-daruv"};
  // Does not return until the program has ended, which the judge thread brings about through
  // exit(0).
  const int code = host::run_desktop(arguments, platform::system_clock(), [&](shell::Application& app, host::HostApplication&) -> Result<void> {
    {
      std::lock_guard lock(app_mutex);
      running = &app;
    }
    // Comes before the main page is loaded, since that page asks for the summary panel and the
    // saved bounds must be known by then.
    host::load_saved_panel_layout(app);
    TRY(app.get_window("main")->navigate(kMainPage));
    TRY(app.get_window("main")->show());
    return {};
  }, shell::gtk_desktop_toolkit());
  // After this the verdict can be read without a lock.
  judge.join();
  for (const auto& problem : verdict.problems) std::fprintf(stderr, "live_panel_page_check: %s\n", problem.c_str());
  {
    // The server is still alive here, so a late report could arrive while the map is printed.
    std::lock_guard lock(reports.mutex);
    for (const auto& [as, body] : reports.by_page) std::fprintf(stderr, "  %s: %s\n", as.c_str(), body.dump().c_str());
  }
  return code == 0 && verdict.problems.empty() ? 0 : 1;
}
