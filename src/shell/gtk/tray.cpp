/*
 * Publishes a status notifier item on the session bus and passes clicks and menu choices to the
 * caller's callbacks. Startup runs in a fixed order: connect, own a unique name, export the item
 * object, build the menu, register with the watcher, then watch for a later watcher. One
 * heap-allocated TrayItem holds this state, and the handlers reach it through raw pointers, so its
 * address must not change. A failing step returns an error, and the TrayItem destructor undoes the
 * steps already done.
 */
#include "shell/gtk/tray.hpp"

#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <atomic>

namespace vornai_vizez_desktop::shell {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
// Startup waits for its replies on the calling thread, so this limits each such wait to two
// seconds.
constexpr int kCallTimeoutMs = 2000;

// GDBus checks incoming calls against this description, so a property must be both listed here and
// answered in on_property to be readable. Every property is read-only, so the vtable has no
// setter.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Takes ownership of the error: its text is copied before g_clear_error frees it. A null error
// gives "unknown".
std::string take_message(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown";
  g_clear_error(&error);
  return text;
}

// Without an icon the result is still a valid array, with zero pixmaps; the type given at init
// makes that possible.
GVariant* pixmaps(const std::optional<TrayIconPixmap>& icon) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  if (icon) {
    // The element size of 1 makes argb.size() a byte count, and the pixels are copied into the
    // variant. "@ay" then inserts that variant as it is.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon->argb.data(), icon->argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", icon->width, icon->height, bytes);
  }
  return g_variant_builder_end(&builder);
}

struct TrayItem {
  // Signal data that links one menu item to its tray and id. Each is held by unique_ptr, so the
  // address given to GLib stays the same when the vector grows.
  struct ItemBinding {
    TrayItem* owner;
    std::string id;
  };

  TrayDescription description;
  TrayCallbacks callbacks;
  // Stays empty until the bus has granted the name, so the destructor releases only a name this
  // item was given.
  std::string bus_name;
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint registration = 0;
  guint watch = 0;
  // True once the watch has made its first report; an appearance after that means a watcher that
  // has not been told of this item.
  bool watcher_seen = false;
  DbusmenuServer* menu_server = nullptr;
  DbusmenuMenuitem* menu_root = nullptr;
  std::vector<std::unique_ptr<ItemBinding>> bindings;

  // The watch and the exported object go first, because their handlers use this item. Zero, null
  // and empty values mark steps that startup did not reach.
  ~TrayItem() {
    if (watch != 0) g_bus_unwatch_name(watch);
    if (registration != 0) g_dbus_connection_unregister_object(connection, registration);
    if (connection != nullptr && !bus_name.empty()) {
      // The session connection is shared within the process, so dropping our reference need not
      // close it, and the name must be given back explicitly. With no callback, the destructor
      // does not wait for a reply.
      g_dbus_connection_call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "ReleaseName", g_variant_new("(s)", bus_name.c_str()), nullptr,
                             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }
    // A menu item referenced elsewhere could outlive this object while its handler data points
    // into bindings. The handlers are therefore removed while the root still leads to its
    // children.
    if (menu_root != nullptr) {
      for (GList* child = dbusmenu_menuitem_get_children(menu_root); child != nullptr; child = child->next) {
        g_signal_handlers_disconnect_matched(child->data, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             reinterpret_cast<gpointer>(&on_item_activated), nullptr);
      }
    }
    if (menu_server != nullptr) g_object_unref(menu_server);
    if (menu_root != nullptr) g_object_unref(menu_root);
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (connection != nullptr) g_object_unref(connection);
  }

  static void on_item_activated(DbusmenuMenuitem*, guint, gpointer data) {
    auto* binding = static_cast<ItemBinding*>(data);
    if (binding->owner->callbacks.menu_item) binding->owner->callbacks.menu_item(binding->id);
  }

  // The reply goes out before the callback runs, so the tray host does not wait for the program's
  // reaction. ContextMenu and Scroll are only acknowledged.
  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                        GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<TrayItem*>(data);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    std::string name = method;
    if (name == "Activate" && self->callbacks.activate) self->callbacks.activate();
    if (name == "SecondaryActivate" && self->callbacks.secondary_activate) self->callbacks.secondary_activate();
  }

  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                               GError** error, gpointer data) {
    auto* self = static_cast<TrayItem*>(data);
    std::string name = property;
    const auto& d = self->description;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(d.id.c_str());
    if (name == "Title") return g_variant_new_string(d.tooltip.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    // The icon is offered as pixel data alone; the overlay and attention pixmaps are empty arrays.
    if (name == "IconPixmap") return pixmaps(d.icon);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return pixmaps(std::nullopt);
    if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
        name == "AttentionMovieName") {
      return g_variant_new_string("");
    }
    if (name == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", pixmaps(std::nullopt), d.tooltip.c_str(), "");
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    // GDBus expects an error to be set whenever a property getter returns null.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  Result<void> register_with_watcher() {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
        &error);
    // A null reply covers both a missing watcher, which NO_AUTO_START keeps the bus from
    // launching, and one that did not answer in time.
    if (reply == nullptr) return fail("tray_watcher_unavailable:" + take_message(error));
    g_variant_unref(reply);
    return {};
  }

  // A tray host that restarts brings a new watcher, which knows nothing of this item until told again.
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<TrayItem*>(data);
    // The first appearance is the watcher that startup already registered with, so it is skipped.
    // After a restart the reports run appeared (false becomes true, return), vanished, appeared
    // (already true), and the last one registers again.
    if (!std::exchange(self->watcher_seen, true)) return;
    g_dbus_connection_call(self->connection, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", self->bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           kCallTimeoutMs, nullptr, nullptr, nullptr);
  }
  // If the watcher left before the watch began, this is the first report, and setting the flag
  // lets the next appearance register.
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<TrayItem*>(data)->watcher_seen = true;
  }
};

class GdbusStatusNotifierTray final : public StatusNotifierTray {
 public:
  // Moving the unique_ptr leaves the TrayItem at its address, so the pointers held by GDBus and
  // the menu handlers stay valid.
  explicit GdbusStatusNotifierTray(std::unique_ptr<TrayItem> item) : item_(std::move(item)) {}
  const std::string& bus_name() const override { return item_->bus_name; }

 private:
  std::unique_ptr<TrayItem> item_;
};

}  // namespace

Result<std::unique_ptr<StatusNotifierTray>> start_status_notifier_tray(TrayDescription description,
                                                                       TrayCallbacks callbacks) {
  auto impl = std::make_unique<TrayItem>();
  impl->description = std::move(description);
  impl->callbacks = std::move(callbacks);

  GError* error = nullptr;
  impl->connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (impl->connection == nullptr) return fail("tray_bus_unavailable:" + take_message(error));

  static std::atomic<int> instances = 0;
  // The counter keeps several trays of one process apart: the second tray of process 4321 asks for
  // org.kde.StatusNotifierItem-4321-2.
  std::string name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++instances);
  // With this flag the bus refuses a name that is already owned instead of queueing the request.
  constexpr guint32 kDoNotQueue = 4;
  GVariant* owned = g_dbus_connection_call_sync(impl->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (owned == nullptr) return fail("tray_name_unavailable:" + take_message(error));
  guint32 outcome = 0;
  g_variant_get(owned, "(u)", &outcome);
  g_variant_unref(owned);
  // 1 means this connection is now the primary owner. Any other code goes into the error, so a
  // name owned elsewhere gives tray_name_unavailable:3.
  if (outcome != 1) return fail("tray_name_unavailable:" + std::to_string(outcome));
  impl->bus_name = name;

  impl->node = g_dbus_node_info_new_for_xml(kItemXml, &error);
  if (impl->node == nullptr) return fail("tray_bus_unavailable:" + take_message(error));
  static const GDBusInterfaceVTable vtable = {&TrayItem::on_method, &TrayItem::on_property, nullptr, {}};
  // Exported before the watcher hears of the item, so a host that reacts at once finds the object.
  // The handlers run in the calling thread's default main context, so its loop must run for hosts
  // to get answers.
  impl->registration =
      g_dbus_connection_register_object(impl->connection, kItemPath, g_dbus_node_info_lookup_interface(impl->node,
                                                                                                      kItemInterface),
                                        &vtable, impl.get(), nullptr, &error);
  if (impl->registration == 0) return fail("tray_bus_unavailable:" + take_message(error));

  impl->menu_root = dbusmenu_menuitem_new();
  for (const auto& entry : impl->description.menu) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.label.c_str());
    dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
    auto& binding = impl->bindings.emplace_back(std::make_unique<TrayItem::ItemBinding>(TrayItem::ItemBinding{impl.get(), entry.id}));
    g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(&TrayItem::on_item_activated),
                     binding.get());
    dbusmenu_menuitem_child_append(impl->menu_root, item);
    g_object_unref(item);  // the root holds it
  }
  // Uses the same path that the Menu property reports, since a host follows that property to find
  // the menu.
  impl->menu_server = dbusmenu_server_new(kMenuPath);
  dbusmenu_server_set_root(impl->menu_server, impl->menu_root);

  // On failure the early return destroys impl, which gives back the name, the object and the menu.
  TRY(impl->register_with_watcher());
  // Begins only after a successful registration, which is why on_watcher_appeared may ignore its
  // first report.
  impl->watch = g_bus_watch_name_on_connection(impl->connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               &TrayItem::on_watcher_appeared, &TrayItem::on_watcher_vanished, impl.get(),
                                               nullptr);
  return std::unique_ptr<StatusNotifierTray>(new GdbusStatusNotifierTray(std::move(impl)));
}

}  // namespace vornai_vizez_desktop::shell
