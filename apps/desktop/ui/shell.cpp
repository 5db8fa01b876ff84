#include "apps/desktop/ui/shell.h"

#include <gtk/gtk.h>

#include <cstring>

#include "apps/desktop/ui/app_scheme.h"
#include "apps/desktop/ui/appearance.h"
#include "apps/desktop/ui/backdrop.h"
#include "apps/desktop/ui/placement.h"
#include "apps/desktop/ui/web_view.h"
#include "apps/desktop/ui/window_shape.h"
#include "apps/desktop/ui/x11.h"

namespace qev::desktop {

namespace {

// The panel's own window: undecorated, above the others, hidden until the first Show.
GtkWidget* newPanelWindow() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window);
  gtk_widget_set_name(window, "panel");
  gtk_window_set_title(win, "Qev");
  gtk_window_set_decorated(win, FALSE);
  gtk_window_set_resizable(win, FALSE);
  gtk_window_set_keep_above(win, TRUE);
  gtk_window_set_skip_taskbar_hint(win, FALSE);
  gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  gtk_window_set_default_size(win, panelWidth, panelHeight);
  return window;
}

}  // namespace

// Its pieces are declared in the order they are made; the window outlives them all.
struct Shell::Impl {
  GtkThread& gtk;
  ShellOptions opts;
  GtkWidget* window;
  PanelBackdrop backdrop;
  WebView view;
  WindowShape shape;
  PageChannel channel;
  AppearanceWatch appearance;
  std::uint32_t userTime = 0;  // the hot-key's event time, for the next show

  Impl(GtkThread& g, ShellOptions o)
      : gtk(g),
        opts(std::move(o)),
        window(newPanelWindow()),
        backdrop(window, opts.log),
        view({.page = opts.page,
              .consoleToStdout = opts.consoleToStdout,
              .softwareRendering = opts.softwareRendering},
             panelWidth, panelHeight),
        shape(window, panelWidth, panelHeight),
        channel(gtk, view.View(), view.Content(), window,
                {.onCall = opts.onCall,
                 .onLoad = [this] { backdrop.PageLoading(); },
                 .onReady = [this] { pageReady(); },
                 .onOutline =
                     [this](const PageOutline& o) {
                       shape.SetOutline(o.Box, o.Fill);
                       shape.Apply(view.OpaqueBackground());
                     }}),
        appearance({.onChange = [this](Appearance a) { followAppearance(a, /*tellPage=*/true); }}) {
    followAppearance(appearance.Current(), /*tellPage=*/false);
    g_signal_connect(window, "delete-event", G_CALLBACK(onDelete), this);
    view.ChooseRendering(composited(), /*atStart=*/true);
    shape.Apply(view.OpaqueBackground());
    g_signal_connect(gtk_widget_get_screen(window), "composited-changed",
                     G_CALLBACK(onCompositedChanged), this);
    // GTK shapes a window as it is realized, in application pixels; the shape is cut again in
    // device pixels then, and whenever the display's scale changes.
    g_signal_connect_after(window, "realize", G_CALLBACK(onRealized), this);
    g_signal_connect(window, "notify::scale-factor", G_CALLBACK(onScaleChanged), this);
    gtk_container_add(GTK_CONTAINER(window), view.Widget());
    gtk_widget_show(view.Widget());  // the window itself stays hidden until the first Show
    view.Load();
  }

  ~Impl() {
    close();
    g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(window), this);
    g_signal_handlers_disconnect_by_data(window, this);
  }

  // Ends the web view's processes with the shell: a web process busy with a long queue would
  // otherwise go on after we exit.
  void close() {
    channel.Close();
    view.Terminate();
  }

  bool composited() const { return gdk_screen_is_composited(gtk_widget_get_screen(window)); }

  // The page is up: it says where its card is before it says so; one that never does shows
  // whole.
  void pageReady() {
    if (!shape.HasOutline()) {
      shape.SetOutline(Outline{0, 0, panelWidth, panelHeight, 0}, "");
      shape.Apply(view.OpaqueBackground());
    }
    if (gtk_widget_get_realized(window)) sendBackdrop();
    sendAppearance(appearance.Current());
    if (opts.onLoaded) opts.onLoaded();
  }

  // The desktop's appearance, for GTK (WebKit's prefers-color-scheme reads it) and for the page,
  // whose "system" theme takes it as it is told: a dark theme's name would keep WebKit dark
  // where the desktop prefers light.
  void followAppearance(Appearance a, bool tellPage) {
    if (opts.log) opts.log(std::string("appearance: ") + std::string(AppearanceName(a)));
    if (GtkSettings* settings = gtk_widget_get_settings(window)) {
      g_object_set(settings, "gtk-application-prefer-dark-theme", a == Appearance::Dark, nullptr);
    }
    if (tellPage) sendAppearance(a);
  }

  void sendAppearance(Appearance a) {
    const std::string payload = R"({"appearance":")" + std::string(AppearanceName(a)) + R"("})";
    channel.Deliver("panel:appearance", DispatchScript("panel:appearance", payload), false);
  }

  // Tells the page whether a real blur is behind it, so it draws its card opaque otherwise.
  void sendBackdrop() {
    if (auto blur = backdrop.BlurNews()) {
      channel.Deliver(
          "panel:backdrop",
          DispatchScript("panel:backdrop", *blur ? R"({"blur":true})" : R"({"blur":false})"),
          false);
    }
  }

  static void onCompositedChanged(GdkScreen*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->view.ChooseRendering(self->composited(), /*atStart=*/false);
    self->shape.Apply(self->view.OpaqueBackground());
  }

  static void onRealized(GtkWidget*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->shape.Apply(self->view.OpaqueBackground());
  }

  static void onScaleChanged(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->shape.Apply(self->view.OpaqueBackground());
  }

  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->opts.onClose) self->opts.onClose();
    return TRUE;  // the window lives for the whole run; the launcher hides it
  }

  std::uint32_t focusTime() {
    std::uint32_t t = userTime;
    userTime = 0;
    if (t != 0) return t;
    // A current server time still counts as recent for the window manager's focus rules.
    return ServerTime(window);
  }
};

Shell::Shell(GtkThread& gtk, ShellOptions opts)
    : gtk_(gtk), impl_(std::make_unique<Impl>(gtk, std::move(opts))) {}

Shell::~Shell() {
  GtkWidget* window = impl_->window;
  impl_.reset();
  gtk_widget_destroy(window);
}

void Shell::Close() {
  impl_->close();
}

GtkWindow* Shell::Window() const {
  return GTK_WINDOW(impl_->window);
}

void Shell::Emit(const std::string& name, const std::string& json, bool provisional) {
  // On the GTK thread at once: whatever other threads queued before runs after this, and the
  // last of those always carries the newest payload.
  if (GtkThread::OnGtkThread()) {
    impl_->channel.Deliver(name, DispatchScript(name, json), provisional);
    return;
  }
  Impl* impl = impl_.get();
  gtk_.Post([impl, name, script = DispatchScript(name, json), provisional]() mutable {
    impl->channel.Deliver(name, std::move(script), provisional);
  });
}

void Shell::Show() {
  shown_ = true;
  Impl& s = *impl_;
  gtk_widget_show(s.window);
  s.backdrop.Show();
  s.sendBackdrop();
  ApplyPanelPlacement(GTK_WINDOW(s.window));
  s.channel.Shown();
  gtk_window_present_with_time(GTK_WINDOW(s.window), s.focusTime());
  gtk_widget_grab_focus(s.view.Widget());
}

void Shell::Hide() {
  shown_ = false;
  impl_->userTime = 0;
  gtk_widget_hide(impl_->window);
}

bool Shell::Visible() const {
  return gtk_widget_get_visible(impl_->window);
}

void Shell::ExpectKeys() {
  impl_->channel.ExpectKeys();
}

void Shell::TakeKeys(const std::vector<KeyStroke>& keys) {
  std::deque<GdkEvent*> events;
  GdkWindow* target = gtk_widget_get_window(impl_->window);
  if (target) {
    GdkDisplay* display = gdk_window_get_display(target);
    GdkKeymap* keymap = gdk_keymap_get_for_display(display);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
    for (const auto& k : keys) {
      GdkEvent* e = gdk_event_new(k.press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
      GdkEventKey& key = e->key;
      key.window = GDK_WINDOW(g_object_ref(target));
      key.time = k.time;
      key.state = k.state;
      key.hardware_keycode = k.code;
      key.group = static_cast<guint8>((k.state >> 13) & 3);  // the XKB group bits
      gdk_keymap_translate_keyboard_state(keymap, k.code, static_cast<GdkModifierType>(k.state),
                                          key.group, &key.keyval, nullptr, nullptr, nullptr);
      key.is_modifier = (key.keyval >= GDK_KEY_Shift_L && key.keyval <= GDK_KEY_Hyper_R) ||
                        key.keyval == GDK_KEY_ISO_Level3_Shift || key.keyval == GDK_KEY_Mode_switch;
      char text[8] = {};
      if (gunichar c = gdk_keyval_to_unicode(key.keyval); c >= 0x20 && c != 0x7f) {
        text[g_unichar_to_utf8(c, text)] = '\0';
      }
      key.string = g_strdup(text);
      key.length = static_cast<gint>(std::strlen(text));
      if (keyboard) gdk_event_set_device(e, keyboard);
      events.push_back(e);
    }
  }
  impl_->channel.KeysArrived(std::move(events));
}

unsigned long Shell::NativeWindow() {
  return desktop::NativeWindow(impl_->window);
}

void Shell::NoteUserTime(std::uint32_t time) {
  impl_->userTime = time;
}

}  // namespace qev::desktop
