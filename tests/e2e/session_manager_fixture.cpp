// A desktop session manager for the end-to-end tests: owns org.gnome.SessionManager on the
// session bus, answers Logout, Reboot and Shutdown at once without ending anything, and appends
// each call ("Reboot", "Logout 0") as a line to the file it is given. Ends on SIGTERM or SIGINT.
//
//   qev_session_fixture CALLS-FILE

#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <string>

namespace {

const char* const introspection =
    "<node><interface name='org.gnome.SessionManager'>"
    "<method name='Logout'><arg type='u' direction='in'/></method>"
    "<method name='Reboot'/><method name='Shutdown'/>"
    "</interface></node>";

std::string callsFile;

void record(const std::string& line) {
  if (FILE* f = std::fopen(callsFile.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

void called(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
            GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  char line[64];
  if (g_variant_n_children(params) > 0) {
    guint32 mode = 0;
    g_variant_get(params, "(u)", &mode);
    std::snprintf(line, sizeof line, "%s %u", method, mode);
  } else {
    std::snprintf(line, sizeof line, "%s", method);
  }
  record(line);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GDBusNodeInfo* node = nullptr;

void acquiredBus(GDBusConnection* conn, const gchar*, gpointer) {
  static const GDBusInterfaceVTable vtable = {called, nullptr, nullptr, {}};
  g_dbus_connection_register_object(conn, "/org/gnome/SessionManager", node->interfaces[0], &vtable,
                                    nullptr, nullptr, nullptr);
}

void acquiredName(GDBusConnection*, const gchar*, gpointer) {
  record("ready");
}

void lostName(GDBusConnection*, const gchar*, gpointer loop) {
  std::fprintf(stderr, "qev_session_fixture: the name is taken or there is no session bus\n");
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

gboolean quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qev_session_fixture CALLS-FILE\n");
    return 2;
  }
  callsFile = argv[1];
  node = g_dbus_node_info_new_for_xml(introspection, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);
  guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.gnome.SessionManager",
                               G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, acquiredBus, acquiredName,
                               lostName, loop, nullptr);
  g_main_loop_run(loop);
  g_bus_unown_name(owner);
  g_main_loop_unref(loop);
  g_dbus_node_info_unref(node);
  return 0;
}
