// qev_floor: what WebKitGTK itself costs for a key -> changed rows on this machine, with the
// panel's CPU-drawing setup and none of the launcher: a window like the panel (titled "Qev", so
// qev_probe finds it) whose page shows ten rows of text while its field holds text.
//
//   qev_floor local       the page draws the rows itself on input: WebKit's pipeline alone
//   qev_floor roundtrip   the page posts the text to this program, which answers at once with
//                         evaluate_javascript: the trip a View takes, at no cost of its own
//
// floor.sh runs both on a private display and times them with qev_probe.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr int width = 680;
constexpr int height = 520;

// The panel's bar and rows, roughly: a 62 px field, then rows of an icon, a title and a subtitle.
constexpr std::string_view page = R"HTML(<!doctype html><html><head><meta charset="utf-8"><style>
html, body { margin: 0; background: #202020; color: #eee; font-family: sans-serif; overflow: hidden; }
.bar { height: 62px; display: flex; align-items: center; padding: 0 18px; }
input { flex: 1; font: 300 22px sans-serif; background: transparent; color: #eee; border: 0; outline: none; }
.row { display: flex; align-items: center; gap: 10px; padding: 7px 10px; height: 44px; box-sizing: border-box; }
.icon { width: 28px; height: 28px; border-radius: 6px; background: #4a8; }
.title { font-size: 14px; font-weight: 500; }
.sub { font-size: 11px; color: #aaa; }
</style></head><body><div class="bar"><input id="q" placeholder="Search"></div><div id="rows"></div>
<script>
const q = document.getElementById('q');
const rows = document.getElementById('rows');
function draw(text) {
  rows.replaceChildren();
  if (text === '') return;
  for (let i = 0; i < 10; i++) {
    const row = document.createElement('div');
    row.className = 'row';
    const icon = document.createElement('div');
    icon.className = 'icon';
    const body = document.createElement('div');
    const title = document.createElement('div');
    title.className = 'title';
    title.textContent = `${text} application ${i}`;
    const sub = document.createElement('div');
    sub.className = 'sub';
    sub.textContent = 'Application';
    body.append(title, sub);
    row.append(icon, body);
    rows.append(row);
  }
}
window.__draw = draw;
q.addEventListener('input', () => {
  if (ROUNDTRIP) window.webkit.messageHandlers.floor.postMessage(q.value);
  else draw(q.value);
});
q.focus();
</script></body></html>)HTML";

struct Floor {
  WebKitWebView* view = nullptr;
};

void onText(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* floor = static_cast<Floor*>(data);
  gchar* json = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
  const std::string script = std::string("window.__draw(") + (json ? json : "''") + ");";
  g_free(json);
  webkit_web_view_evaluate_javascript(floor->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "local";
  if (mode != "local" && mode != "roundtrip") {
    std::fprintf(stderr, "usage: qev_floor [local|roundtrip]\n");
    return 2;
  }
  // As the program does where it draws on the CPU (apps/desktop/ui/rendering.h).
  setenv("GDK_GL", "disable", 0);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null", 0);
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "qev_floor: cannot open the display\n");
    return 1;
  }

  Floor floor;
  WebKitWebContext* context = webkit_web_context_new();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "floor");
  g_signal_connect(content, "script-message-received::floor", G_CALLBACK(onText), &floor);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Qev");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                              content, "settings", settings, nullptr));
  g_object_unref(settings);
  floor.view = WEBKIT_WEB_VIEW(view);
  gtk_widget_set_size_request(view, width, height);
  const GdkRGBA black = {0, 0, 0, 1};
  webkit_web_view_set_background_color(floor.view, &black);
  gtk_container_add(GTK_CONTAINER(window), view);

  std::string html(page);
  html.insert(html.find("<script>") + 8,
              std::string("\nconst ROUNDTRIP = ") + (mode == "roundtrip" ? "true" : "false") + ";");
  webkit_web_view_load_html(floor.view, html.c_str(), "about:blank");
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(view);
  gtk_main();
  g_object_unref(content);
  g_object_unref(context);
  return 0;
}
