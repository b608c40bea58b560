// The command channel in real web views of the GTK shell (run in a network namespace, under the desktop
// harness): the program's shell and channel handler, with scripted pages served on 127.0.0.1:8765 and one foreign
// page on 127.0.0.1:8766. The pages call commands through the page interface and post what they got back; the
// check reads those reports and the servers' request log. Exit code 0 when everything holds.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "context/app_context.hpp"
#include "host/channel/command_channel.hpp"
#include "host/command_table.hpp"
#include "host/channel/navigation_guard.hpp"
#include "host/startup.hpp"
#include "shell/gtk/gtk_application.hpp"
#include "support/page_server.hpp"

namespace {

using namespace vornai_vizez_desktop;
using Json = nlohmann::json;

constexpr const char* kForeignPage = "http://127.0.0.1:8766/foreign.html";

// Shared by every page: `report` posts to the page's own origin.
constexpr const char* kPrelude = R"js(
const D = window.__VORNAI_DESKTOP__;
const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error, type: typeof error }));
const report = (body) => fetch("/report", { method: "POST", body: JSON.stringify(body) });
const within = (promise, ms) => Promise.race([promise, new Promise((r) => setTimeout(() => r("timed out"), ms))]);
)js";

constexpr const char* kMainProbe = R"js(
(async () => {
  const results = { has: typeof D, frozen: Object.isFrozen(D), keys: Object.keys(D).sort() };
  results.acl = await settle(D.invoke("minimize_live_panel", {}));
  results.nope = await settle(D.invoke("nope", {}));
  const payload = { text: "a \"quoted\" \\ <\/script> 会議 ✓", list: [1, 2.5, null, true] };
  let heard;
  const echo = new Promise((resolve) => { heard = resolve; });
  results.listen = await settle(D.listen("probe:echo", (p) => heard(p)));
  results.emit = await settle(D.invoke("plugin:event|emit", { event: "probe:echo", payload }));
  results.echo = await within(echo, 3000);
  results.sent = payload;
  results.badEvent = await settle(D.listen("bad name", () => {}));
  // A 64 MiB message is refused by its size alone; the call sent right after it is not held up behind it.
  const huge = "x".repeat(64 << 20);
  const oversize = settle(D.invoke("plugin:event|emit", { event: "probe:echo", payload: huge }));
  const sentAt = performance.now();
  results.afterOversize = await settle(D.invoke("plugin:event|listen", { event: "probe:after" }));
  results.afterOversizeMs = performance.now() - sentAt;
  results.oversize = await oversize;
  // Posted past the page interface, it reaches the host, which refuses it by its length.
  results.rawOversize = await window.webkit.messageHandlers.vornai.postMessage(huge);
  const frame = document.createElement("iframe");
  frame.src = "http://127.0.0.1:8766/";
  document.body.appendChild(frame);
  await new Promise((r) => setTimeout(r, 300));
  await report({ as: "main", results });
  location.href = "http://localhost:8765/probe.html";
  setTimeout(() => report({ as: "main-after", href: location.href }), 700);
})().catch((error) => report({ as: "main", failed: String(error) }));
)js";

constexpr const char* kPanelProbe = R"js(
(async () => {
  const results = { has: typeof D };
  results.notFound = await settle(D.invoke("minimize_live_panel", {}));
  results.resizeBad = await settle(D.invoke("plugin:window|start_resize_dragging", { direction: "up" }));
  await report({ as: "summary-panel", results });
})();
)js";

constexpr const char* kForeignProbe = R"js(
(async () => {
  const results = { has: typeof window.__VORNAI_DESKTOP__ };
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vornai;
  results.direct = channel
    ? await channel.postMessage(JSON.stringify({ command: "plugin:event|listen", args: { event: "x" } }))
    : "no channel";
  await report({ as: "foreign", results });
})();
)js";

struct Served {
  std::mutex mutex;
  std::vector<std::string> requests;  // "<port> <method> <path> <host>"
  std::map<std::string, Json> reports;
};

std::string page(const char* probe) {
  return std::string("<!doctype html><meta charset=utf-8><body><script>") + kPrelude + probe + "</script>";
}

test_support::PageReply answer(const test_support::PageRequest& request, Served& served) {
  std::lock_guard lock(served.mutex);
  served.requests.push_back(std::to_string(request.port) + " " + request.method + " " + request.path + " " +
                            request.host);
  if (request.method == "POST" && request.path == "/report") {
    auto parsed = Json::parse(request.body, nullptr, false);
    if (parsed.is_object() && parsed.contains("as")) served.reports[parsed["as"].get<std::string>()] = parsed;
    return {};
  }
  if (request.port == 8765 && request.path == "/probe.html") {
    return {200, page(request.target.find("as=summary-panel") != std::string::npos ? kPanelProbe : kMainProbe)};
  }
  if (request.port == 8766 && request.path == "/foreign.html") return {200, page(kForeignProbe)};
  return {404, ""};
}

struct Verdict {
  std::vector<std::string> problems;
  void expect(bool holds, const std::string& what) {
    if (!holds) problems.push_back(what);
  }
};

Json rejection(const std::string& text) {
  return Json{{"error", text}, {"type", "string"}};
}

Verdict judge(Served& served) {
  std::lock_guard lock(served.mutex);
  Verdict v;
  auto& reports = served.reports;
  for (const char* as : {"main", "main-after", "summary-panel", "foreign"}) {
    v.expect(reports.contains(as), std::string("no report from ") + as);
  }
  if (v.problems.empty()) {
    const Json& main = reports["main"]["results"];
    v.expect(main["has"] == "object" && main["frozen"] == true, "main has no frozen global: " + main.dump());
    v.expect(main["keys"] == Json{"invoke", "listen", "unlisten", "version"}, "global's keys: " + main["keys"].dump());
    v.expect(main["acl"] == rejection("Command minimize_live_panel not allowed by ACL"), "acl: " + main["acl"].dump());
    v.expect(main["nope"] == rejection("Command nope not allowed by ACL"), "nope: " + main["nope"].dump());
    v.expect(main["listen"].contains("value") && main["listen"]["value"].is_number(),
             "listen: " + main["listen"].dump());
    v.expect(main["emit"] == Json{{"value", nullptr}}, "emit: " + main["emit"].dump());
    v.expect(main["echo"] == main["sent"], "echo: " + main["echo"].dump() + " sent " + main["sent"].dump());
    v.expect(main["badEvent"].value("type", "") == "string", "bad event: " + main["badEvent"].dump());
    v.expect(main["oversize"] == rejection("command_message_too_large"), "oversize: " + main["oversize"].dump());
    v.expect(main["rawOversize"] == R"({"error":"command_message_too_large","ok":false})",
             "oversize posted directly: " + main["rawOversize"].dump());
    v.expect(main["afterOversize"].contains("value") && main["afterOversizeMs"].is_number() &&
                 // Carrying 64 MiB to the host would take WebKit seconds; the rest is room for a loaded machine.
                 main["afterOversizeMs"].get<double>() < 1000,
             "call after the oversize message: " + main["afterOversize"].dump() + " after " +
                 main["afterOversizeMs"].dump() + " ms");
    v.expect(reports["main-after"]["href"] == "http://127.0.0.1:8765/probe.html?as=main",
             "main left its page: " + reports["main-after"].dump());
    const Json& panel = reports["summary-panel"]["results"];
    v.expect(panel["notFound"] == rejection("Command minimize_live_panel not found"), "panel: " + panel.dump());
    v.expect(panel["resizeBad"].value("type", "") == "string", "resize: " + panel.dump());
    const Json& foreign = reports["foreign"]["results"];
    v.expect(foreign["has"] == "undefined", "foreign page has a global: " + foreign.dump());
    v.expect(foreign["direct"] == R"({"error":"Command plugin:event|listen not allowed by ACL","ok":false})",
             "foreign direct post: " + foreign.dump());
  }
  for (const auto& request : served.requests) {
    v.expect(request.find(" localhost:8765") == std::string::npos, "request to localhost: " + request);
    v.expect(!(request.starts_with("8766 ") && request.find(" /foreign.html ") == std::string::npos &&
               request.find(" /report ") == std::string::npos),
             "request on 8766: " + request);
  }
  return v;
}

}  // namespace

int main() {
  if (std::getenv("VORNAI_PRIVATE_NETNS") == nullptr) {
    std::fputs("command_channel_check: refuses to bind ports outside a private network namespace\n", stderr);
    return 1;
  }
  Served served;
  auto handle = [&served](const test_support::PageRequest& request) { return answer(request, served); };
  test_support::PageServer core(8765, handle);
  test_support::PageServer other(8766, handle);

  auto app_context = context::build_app_context(context::embedded_assets());
  shell::Builder builder;
  builder.navigation_guards.push_back(
      [](std::string_view url) { return host::allow_navigation(url) || url == kForeignPage; });
  platform::TaskRuntime runtime;
  builder.command_handler = host::command_channel_handler(app_context, runtime, {});
  builder.setup = [](shell::Application& app) -> Result<void> {
    TRY(app.get_window("main")->navigate("http://127.0.0.1:8765/probe.html?as=main"));
    TRY(app.get_window("main")->show());  // a hidden page's timers may be held back
    shell::WindowSpec panel;
    panel.label = "summary-panel";
    panel.url = "http://127.0.0.1:8765/probe.html?as=summary-panel";
    TRY(app.create_window(panel));
    shell::WindowSpec foreign;
    foreign.label = "recording-control";  // granted, so only the origin keeps it out
    foreign.url = kForeignPage;
    TRY(app.create_window(foreign));
    return {};
  };
  builder.startup_windows.push_back(host::main_window_spec(app_context.main_window));
  auto application = shell::build_gtk_application(std::move(builder), app_context);
  if (!application) {
    std::fprintf(stderr, "command_channel_check: %s\n", application.error().code.c_str());
    return 1;
  }
  shell::Application& app = **application;
  std::thread watcher([&] {
    // WebKit alone takes seconds to carry the 64 MiB message that the main page posts directly, many more on a
    // loaded machine; the limit stays inside the test's own.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < until) {
      {
        std::lock_guard lock(served.mutex);
        if (served.reports.size() >= 4) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    app.exit(0);
  });
  app.run({});
  watcher.join();
  const Verdict verdict = judge(served);
  for (const auto& problem : verdict.problems) std::fprintf(stderr, "command_channel_check: %s\n", problem.c_str());
  {
    std::lock_guard lock(served.mutex);
    for (const auto& request : served.requests) std::fprintf(stderr, "  served %s\n", request.c_str());
  }
  return verdict.problems.empty() ? 0 : 1;
}
