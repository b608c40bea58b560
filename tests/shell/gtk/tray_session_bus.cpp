/*
 * Tests the tray over a real session bus by playing the part of the tray host. A FakeWatcher has
 * to exist before the tray starts, because starting includes registering with it. The host's
 * blocking calls run on a second thread inside serve_while, while the test's thread iterates the
 * main context from which the tray answers. Replies are copied into local variables there and
 * compared after that thread has been joined.
 */
#include "shell/gtk/tray.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "support/status_notifier_watcher.hpp"

namespace vornai_vizez_desktop::shell {
namespace {

// Runs `client` on a thread of its own (as a tray host would call in) while this thread serves the tray from its
// main context, as the program's event loop does.
template <typename F>
void serve_while(F client) {
  // The client must not run on this thread: its synchronous calls would block the very loop that
  // has to answer them.
  std::atomic<bool> done = false;
  // The flag is set before the wakeup. The loop may be blocked with nothing to dispatch, and the
  // wakeup makes it return and see the flag.
  std::thread calls([&] {
    client();
    done = true;
    g_main_context_wakeup(nullptr);
  });
  while (!done) g_main_context_iteration(nullptr, TRUE);
  calls.join();
  // Dispatches what is still pending without blocking, so that callbacks queued by the last calls
  // are not left behind.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Makes one blocking call with a limit of 5,000 ms. The caller owns the reply and must unref it;
// null means failure, and the reason is copied out only if a string was passed for it.
GVariant* call(GDBusConnection* connection, const std::string& name, const char* path, const char* interface,
               const char* method, GVariant* parameters, std::string* failure = nullptr) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(connection, name.c_str(), path, interface, method, parameters, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (reply == nullptr && failure != nullptr) *failure = error->message;
  g_clear_error(&error);
  return reply;
}

// Reads a property through the standard Get method, whose reply wraps the value in a variant.
// Strings come back bare and other types in GVariant's text form, so an object path keeps its
// quotes, as in '/MenuBar'.
std::string string_property(GDBusConnection* connection, const std::string& name, const char* property) {
  GVariant* reply = call(connection, name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", property));
  // A readable marker instead of an empty string, so a failed call shows up as such in the
  // comparison.
  if (reply == nullptr) return "<no reply>";
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::string text;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
    text = g_variant_get_string(value, nullptr);
  } else {
    gchar* printed = g_variant_print(value, FALSE);
    text = printed;
    g_free(printed);
  }
  g_variant_unref(value);
  g_variant_unref(reply);
  return text;
}

TrayDescription description() {
  return {"vornai-voice-tray",
          "VornAI Daruv",
          {{"vornai-tray-show", "VornAI Daruvを開く"}, {"vornai-tray-exit", "VornAI Daruvを終了"}},
          std::nullopt};
}

// Skips the tests when no session bus address is set; a skip in SetUp also keeps the test body
// from running.
class StatusNotifierTrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "needs a session bus (dbus-run-session)";
  }
};

TEST_F(StatusNotifierTrayTest, WithoutATrayHostItFailsAndLeavesNothingBehind) {
  // No FakeWatcher is created here, so nothing takes the registration and the start has to report
  // an error.
  auto tray = start_status_notifier_tray(description(), {});
  ASSERT_FALSE(tray);
  EXPECT_TRUE(tray.error().code.starts_with("tray_watcher_unavailable:")) << tray.error().code;
}

TEST_F(StatusNotifierTrayTest, RegistersTheItemAndReportsClicksAndMenuChoices) {
  FakeWatcher watcher;
  // Needs no lock: the callbacks are dispatched while this thread iterates the main context, even
  // though the calls come from the client thread.
  std::vector<std::string> happened;
  TrayCallbacks callbacks{[&] { happened.push_back("activate"); }, [&] { happened.push_back("secondary"); },
                          [&](const std::string& id) { happened.push_back("menu " + id); }};
  auto tray = start_status_notifier_tray(description(), callbacks);
  ASSERT_TRUE(tray) << tray.error().code;
  const std::string name = (*tray)->bus_name();
  // The loop has not been iterated yet, so the registration must be complete when the start
  // returns.
  EXPECT_EQ(watcher.items(), std::vector<std::string>{name});

  std::string introspection, id, title, tooltip, menu_path;
  std::vector<std::pair<int, std::string>> items;
  serve_while([&] {
    GDBusConnection* connection = private_connection();
    if (GVariant* xml = call(connection, name, "/StatusNotifierItem", "org.freedesktop.DBus.Introspectable",
                             "Introspect", nullptr)) {
      const gchar* text = nullptr;
      // The "&s" format lends a pointer into the reply, so the text is copied before the reply is
      // released.
      g_variant_get(xml, "(&s)", &text);
      introspection = text;
      g_variant_unref(xml);
    }
    id = string_property(connection, name, "Id");
    title = string_property(connection, name, "Title");
    tooltip = string_property(connection, name, "ToolTip");
    menu_path = string_property(connection, name, "Menu");
    if (GVariant* done = call(connection, name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                              g_variant_new("(ii)", 10, 20))) {
      g_variant_unref(done);
    }
    if (GVariant* done = call(connection, name, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                              "SecondaryActivate", g_variant_new("(ii)", 10, 20))) {
      g_variant_unref(done);
    }
    // The menu is exported as soon as the tray's loop has run; ask until it answers.
    GVariant* layout = nullptr;
    // At most 100 attempts with 20 ms between them, about 2 s plus the time of the calls. Parent 0
    // is the menu's root, depth -1 asks for all levels, and an empty name list asks for all
    // properties.
    for (int attempt = 0; attempt < 100 && layout == nullptr; ++attempt) {
      const char* no_properties[] = {nullptr};
      layout = call(connection, name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                    g_variant_new("(ii^as)", 0, -1, no_properties));
      if (layout == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (layout != nullptr) {
      guint32 revision = 0;
      GVariant* root = nullptr;
      // The reply is a revision and the root node. A node consists of id, properties and children,
      // hence index 2 for the children.
      g_variant_get(layout, "(u@(ia{sv}av))", &revision, &root);
      GVariant* children = g_variant_get_child_value(root, 2);
      for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        // Each child is boxed in a variant of its own and has to be unwrapped before its fields
        // can be read.
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        gint32 item_id = 0;
        GVariant* properties = nullptr;
        g_variant_get_child(child, 0, "i", &item_id);
        properties = g_variant_get_child_value(child, 1);
        // Stays empty if the item has no label. Otherwise it points into the properties, so
        // emplace_back copies it before they are released.
        const gchar* label = "";
        g_variant_lookup(properties, "label", "&s", &label);
        items.emplace_back(item_id, label);
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(boxed);
      }
      g_variant_unref(children);
      g_variant_unref(root);
      g_variant_unref(layout);
    }
    // Choosing the exit entry, as a tray host reports a click on it.
    if (items.size() == 2) {
      // The id is taken from the layout just read, as the description names its entries by string
      // and does not fix the numbers used on the bus.
      if (GVariant* done = call(connection, name, "/MenuBar", "com.canonical.dbusmenu", "Event",
                                g_variant_new("(isvu)", items[1].first, "clicked", g_variant_new_int32(0), 0u))) {
        g_variant_unref(done);
      }
    }
    g_object_unref(connection);
  });

  EXPECT_NE(introspection.find("<interface name=\"org.kde.StatusNotifierItem\">"), std::string::npos);
  EXPECT_NE(introspection.find("<method name=\"Activate\">"), std::string::npos);
  EXPECT_EQ(id, "vornai-voice-tray");
  EXPECT_EQ(title, "VornAI Daruv");
  // The tooltip is a structure of icon name, icon images, title and text; only the title is
  // filled.
  EXPECT_EQ(tooltip, "('', [], 'VornAI Daruv', '')");
  EXPECT_EQ(menu_path, "'/MenuBar'");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].second, "VornAI Daruvを開く");
  EXPECT_EQ(items[1].second, "VornAI Daruvを終了");
  // The menu's Event answers before its handler runs in the loop.
  for (int spin = 0; spin < 100 && happened.size() < 3; ++spin) g_main_context_iteration(nullptr, FALSE);
  // The choice arrives as the entry's string id from the description, not as its label or its
  // number on the bus.
  EXPECT_EQ(happened, (std::vector<std::string>{"activate", "secondary", "menu vornai-tray-exit"}));
}

}  // namespace
}  // namespace vornai_vizez_desktop::shell
