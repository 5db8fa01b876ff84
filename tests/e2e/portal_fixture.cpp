// The desktop portal's global shortcuts for the end-to-end tests: owns
// org.freedesktop.portal.Desktop on the session bus, grants every binding (as "Ctrl+Shift+Space"),
// appends each call ("CreateSession", "BindShortcuts toggle CTRL+SHIFT+space", "Close") as a
// line to the file it is given, and on SIGUSR1 fires the bound shortcut, as a press of it does.
// Ends on SIGTERM or SIGINT.
//
//   qev_portal_fixture CALLS-FILE

#include <gio/gio.h>
#include <glib-unix.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

const char* const portalPath = "/org/freedesktop/portal/desktop";

const char* const shortcutsXml =
    "<node><interface name='org.freedesktop.portal.GlobalShortcuts'>"
    "<method name='CreateSession'>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<method name='BindShortcuts'>"
    "<arg type='o' direction='in'/><arg type='a(sa{sv})' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='o' direction='out'/></method>"
    "<signal name='Activated'>"
    "<arg type='o'/><arg type='s'/><arg type='t'/><arg type='a{sv}'/></signal>"
    "<property name='version' type='u' access='read'/>"
    "</interface></node>";

const char* const sessionXml =
    "<node><interface name='org.freedesktop.portal.Session'><method name='Close'/>"
    "</interface></node>";

std::string callsFile;
GDBusConnection* bus = nullptr;
std::string session;  // the last session made
std::string boundId;  // the shortcut bound in it

void record(const std::string& line) {
  if (FILE* f = std::fopen(callsFile.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// The portal's path for a token of the caller's, under kind ("request", "session").
std::string pathFor(GDBusMethodInvocation* invocation, const char* kind, const char* token) {
  std::string sender = g_dbus_method_invocation_get_sender(invocation) + 1;
  std::replace(sender.begin(), sender.end(), '.', '_');
  return std::string(portalPath) + "/" + kind + "/" + sender + "/" + token;
}

void respond(GDBusMethodInvocation* invocation, const std::string& request, GVariant* results) {
  g_dbus_connection_emit_signal(bus, g_dbus_method_invocation_get_sender(invocation),
                                request.c_str(), "org.freedesktop.portal.Request", "Response",
                                g_variant_new("(u@a{sv})", 0u, results), nullptr);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
}

void called(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
            GVariant* params, GDBusMethodInvocation* invocation, gpointer);

GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                   GError**, gpointer) {
  return g_variant_new_uint32(1);
}

void called(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
            GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  const std::string name = method;
  if (name == "Close") {
    record("Close");
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  GVariant* options = g_variant_get_child_value(params, g_variant_n_children(params) - 1);
  const gchar* handleToken = nullptr;
  const gchar* sessionToken = nullptr;
  g_variant_lookup(options, "handle_token", "&s", &handleToken);
  g_variant_lookup(options, "session_handle_token", "&s", &sessionToken);
  const std::string request = pathFor(invocation, "request", handleToken ? handleToken : "t");
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  if (name == "CreateSession") {
    session = pathFor(invocation, "session", sessionToken ? sessionToken : "s");
    record("CreateSession");
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(sessionXml, nullptr);
    static const GDBusInterfaceVTable vtable = {called, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus, session.c_str(), node->interfaces[0], &vtable, nullptr,
                                      nullptr, nullptr);
    g_dbus_node_info_unref(node);
    g_variant_builder_add(&results, "{sv}", "session_handle",
                          g_variant_new_string(session.c_str()));
  } else {
    GVariant* wanted = g_variant_get_child_value(params, 1);
    GVariantBuilder given;
    g_variant_builder_init(&given, G_VARIANT_TYPE("a(sa{sv})"));
    GVariantIter it;
    g_variant_iter_init(&it, wanted);
    const gchar* id = nullptr;
    GVariant* props = nullptr;
    while (g_variant_iter_next(&it, "(&s@a{sv})", &id, &props)) {
      const gchar* trigger = "";
      g_variant_lookup(props, "preferred_trigger", "&s", &trigger);
      record(std::string("BindShortcuts ") + id + " " + trigger);
      boundId = id;
      GVariantBuilder desc;
      g_variant_builder_init(&desc, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&desc, "{sv}", "trigger_description",
                            g_variant_new_string("Ctrl+Shift+Space"));
      g_variant_builder_add(&given, "(s@a{sv})", id, g_variant_builder_end(&desc));
      g_variant_unref(props);
    }
    g_variant_unref(wanted);
    g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&given));
  }
  g_variant_unref(options);
  respond(invocation, request, g_variant_builder_end(&results));
}

gboolean press(gpointer) {
  if (bus && !session.empty() && !boundId.empty()) {
    g_dbus_connection_emit_signal(bus, nullptr, portalPath,
                                  "org.freedesktop.portal.GlobalShortcuts", "Activated",
                                  g_variant_new("(ost@a{sv})", session.c_str(), boundId.c_str(),
                                                guint64{0}, g_variant_new("a{sv}", nullptr)),
                                  nullptr);
    record("Activated");
  }
  return G_SOURCE_CONTINUE;
}

GDBusNodeInfo* node = nullptr;

void acquiredBus(GDBusConnection* conn, const gchar*, gpointer) {
  bus = conn;
  static const GDBusInterfaceVTable vtable = {called, property, nullptr, {}};
  g_dbus_connection_register_object(conn, portalPath, node->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
}

void acquiredName(GDBusConnection*, const gchar*, gpointer) {
  record("ready");
}

void lostName(GDBusConnection*, const gchar*, gpointer loop) {
  std::fprintf(stderr, "qev_portal_fixture: the name is taken or there is no session bus\n");
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

gboolean quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qev_portal_fixture CALLS-FILE\n");
    return 2;
  }
  callsFile = argv[1];
  node = g_dbus_node_info_new_for_xml(shortcutsXml, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);
  g_unix_signal_add(SIGUSR1, press, nullptr);
  guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.portal.Desktop",
                               G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, acquiredBus, acquiredName,
                               lostName, loop, nullptr);
  g_main_loop_run(loop);
  g_bus_unown_name(owner);
  g_main_loop_unref(loop);
  g_dbus_node_info_unref(node);
  return 0;
}
