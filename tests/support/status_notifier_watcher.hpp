/*
 * Runs a small D-Bus service on its own thread and keeps the names passed to it. The constructor
 * returns only once that thread has set up its loop, exported the object and requested the bus
 * name. Calls then arrive on the loop thread, which appends to a list that tests read under the
 * same mutex. The destructor stops the loop and joins the thread, which releases what it created.
 */
#pragma once

// The smallest StatusNotifierWatcher a tray host would run, for tests of the tray on a private session bus.

#include <gio/gio.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vornai_vizez_desktop::shell {

inline constexpr const char* kWatcherXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)xml";

// Opens a connection separate from the shared one `g_bus_get` hands out, so the caller can close
// it without cutting off other users in the process. The caller owns the reference; on a failed
// connect the error is printed and null returned.
inline GDBusConnection* private_connection() {
  GError* error = nullptr;
  auto* connection = g_dbus_connection_new_for_address_sync(
      std::getenv("DBUS_SESSION_BUS_ADDRESS"),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection == nullptr) std::fprintf(stderr, "session bus unavailable: %s\n", error->message);
  g_clear_error(&error);
  return connection;
}

// The smallest StatusNotifierWatcher a tray host would run: it records the items that register. It serves the
// bus from a thread of its own, as a tray host is a process of its own.
class FakeWatcher {
 public:
  FakeWatcher() {
    // Started in the body, not the initializer list: `thread_` is declared first, and `run` uses
    // the members after it.
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ready_; });
  }
  ~FakeWatcher() {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  // Returns a copy, so the caller can walk it while the loop thread appends more.
  std::vector<std::string> items() {
    std::lock_guard lock(mutex_);
    return items_;
  }

 private:
  void run() {
    GMainContext* context = g_main_context_new();
    // Must precede the object registration, since GDBus delivers method calls to the context that
    // is the thread default at that moment.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusConnection* connection = private_connection();
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeWatcher::on_method, nullptr, nullptr, {}};
    // Exported before the name is requested, so a client that finds the name also finds the
    // object.
    guint id = g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                                 this, nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        nullptr);
    if (owned != nullptr) g_variant_unref(owned);
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex so the constructor cannot miss the wakeup between its check and its
      // wait. The lock also makes `loop_`, written earlier on this thread, visible there.
      ready_ = true;
    }
    changed_.notify_all();
    g_main_loop_run(loop_);
    g_dbus_connection_unregister_object(connection, id);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeWatcher*>(data);
    if (std::string(method) == "RegisterStatusNotifierItem") {
      const gchar* service = nullptr;
      // `&s` borrows the string from `parameters`; `emplace_back` makes the copy that outlives the
      // call. Registering the same name twice leaves two entries.
      g_variant_get(parameters, "(&s)", &service);
      std::lock_guard lock(self->mutex_);
      self->items_.emplace_back(service);
    }
    // The reply follows the append, so once a caller has its answer, `items()` includes its entry.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  std::vector<std::string> items_;
};

}  // namespace vornai_vizez_desktop::shell
