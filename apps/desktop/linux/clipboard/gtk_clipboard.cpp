#include "apps/desktop/linux/clipboard/gtk_clipboard.h"

#include <gtk/gtk.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/linux/glib_ptr.h"
#include "apps/desktop/linux/ui_thread/gtk_thread.h"

namespace qev::desktop {

namespace {

using ports::Paste;

constexpr const char* pngType = "image/png";
constexpr const char* uriType = "text/uri-list";

enum : guint { infoText = 1, infoURIs = 2, infoPNG = 3 };

GtkClipboard* clipboard() {
  return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

// ---- reading ----

struct reading {
  std::shared_ptr<Reply<Expected<Paste>>> done;
  Paste paste;
  bool png = false, uris = false, text = false;
};

void readNext(std::unique_ptr<reading> r);

void onPNG(GtkClipboard*, GtkSelectionData* data, gpointer user) {
  std::unique_ptr<reading> r(static_cast<reading*>(user));
  const gint n = data ? gtk_selection_data_get_length(data) : -1;
  if (n < 0) return r->done->Set(Fail("clipboard: the owner did not hand over the image"));
  const guchar* bytes = gtk_selection_data_get_data(data);
  r->paste.PNG.assign(bytes, bytes + n);
  readNext(std::move(r));
}

void onURIs(GtkClipboard*, GtkSelectionData* data, gpointer user) {
  std::unique_ptr<reading> r(static_cast<reading*>(user));
  Strv uris(data ? gtk_selection_data_get_uris(data) : nullptr);
  if (!uris) return r->done->Set(Fail("clipboard: the owner did not hand over the files"));
  for (gchar** u = uris.get(); *u; ++u) {
    // Only local files have paths; other addresses are left out.
    if (GText path{g_filename_from_uri(*u, nullptr, nullptr)}) {
      if (path.get()[0] == '/') r->paste.Paths.emplace_back(path.get());
    }
  }
  readNext(std::move(r));
}

void onText(GtkClipboard*, const gchar* text, gpointer user) {
  std::unique_ptr<reading> r(static_cast<reading*>(user));
  if (!text) return r->done->Set(Fail("clipboard: the owner did not hand over the text"));
  r->paste.Text = text;
  readNext(std::move(r));
}

void readNext(std::unique_ptr<reading> r) {
  if (r->done->Done()) return;  // the reader gave up: ask the owner nothing more
  if (std::exchange(r->png, false)) {
    gtk_clipboard_request_contents(clipboard(), gdk_atom_intern_static_string(pngType), onPNG,
                                   r.release());
  } else if (std::exchange(r->uris, false)) {
    gtk_clipboard_request_contents(clipboard(), gdk_atom_intern_static_string(uriType), onURIs,
                                   r.release());
  } else if (std::exchange(r->text, false)) {
    gtk_clipboard_request_text(clipboard(), onText, r.release());
  } else {
    r->done->Set(std::move(r->paste));
  }
}

void onTargets(GtkClipboard*, GdkAtom* atoms, gint n, gpointer user) {
  std::unique_ptr<reading> r(static_cast<reading*>(user));
  // No targets: nobody owns the clipboard, or the owner offers nothing.
  for (gint i = 0; atoms && i < n; ++i) {
    if (atoms[i] == gdk_atom_intern_static_string(pngType)) r->png = true;
    if (atoms[i] == gdk_atom_intern_static_string(uriType)) r->uris = true;
  }
  r->text = atoms && gtk_targets_include_text(atoms, n);
  readNext(std::move(r));
}

// ---- writing ----

struct offer {
  std::string text;
  std::vector<std::string> uris;
  ports::Bytes png;
};

void onGet(GtkClipboard*, GtkSelectionData* data, guint info, gpointer user) {
  const auto* o = static_cast<const offer*>(user);
  switch (info) {
    case infoText:
      gtk_selection_data_set_text(data, o->text.c_str(), static_cast<gint>(o->text.size()));
      break;
    case infoURIs: {
      std::vector<gchar*> list;
      for (const auto& u : o->uris) list.push_back(const_cast<gchar*>(u.c_str()));
      list.push_back(nullptr);
      gtk_selection_data_set_uris(data, list.data());
      break;
    }
    case infoPNG:
      gtk_selection_data_set(data, gdk_atom_intern_static_string(pngType), 8, o->png.data(),
                             static_cast<gint>(o->png.size()));
      break;
    default:
      break;
  }
}

void onClear(GtkClipboard*, gpointer user) {
  delete static_cast<offer*>(user);
}

Status writeHere(const Paste& p) {
  auto o = std::make_unique<offer>();
  o->png = p.PNG;
  o->text = p.Text;
  for (const auto& path : p.Paths) {
    if (GText uri{g_filename_to_uri(path.c_str(), nullptr, nullptr)})
      o->uris.emplace_back(uri.get());
  }
  // Files pasted where only text is taken arrive as their paths, one a line.
  if (o->text.empty()) {
    for (const auto& path : p.Paths) o->text += (o->text.empty() ? "" : "\n") + path;
  }
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  if (!o->png.empty()) {
    gtk_target_list_add(list, gdk_atom_intern_static_string(pngType), 0, infoPNG);
  }
  if (!o->uris.empty()) gtk_target_list_add_uri_targets(list, infoURIs);
  if (!o->text.empty()) gtk_target_list_add_text_targets(list, infoText);
  gint n = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &n);
  gtk_target_list_unref(list);
  if (n == 0) {
    gtk_clipboard_clear(clipboard());
    return Ok();
  }
  const bool taken = gtk_clipboard_set_with_data(clipboard(), targets, static_cast<guint>(n), onGet,
                                                 onClear, o.get());
  gtk_target_table_free(targets, n);
  if (!taken) return Fail("clipboard: the window system refused the new content");
  o.release();  // onClear frees it
  // Every target may be handed to a clipboard manager when the program ends.
  gtk_clipboard_set_can_store(clipboard(), nullptr, 0);
  return Ok();
}

void onOwnerChange(GtkClipboard*, GdkEvent*, gpointer data);

}  // namespace

// The read under way, by owner change. changes counts the owner changes seen on the GTK
// thread; tracked stays false where the display does not report them. No content is kept: the
// history's watcher reads only after a change, and a large text held here would be one more
// copy for as long as it stays on the clipboard.
struct SystemClipboard::readState {
  std::mutex mu;
  std::condition_variable_any changed;  // changes moved
  bool tracked = false;
  std::uint64_t changes = 0;
  std::shared_ptr<Reply<Expected<Paste>>> inFlight;  // a read not yet answered
  std::uint64_t inFlightChange = 0;
};

namespace {
void onOwnerChange(GtkClipboard*, GdkEvent*, gpointer data) {
  auto& state = *static_cast<std::shared_ptr<SystemClipboard::readState>*>(data);
  {
    std::lock_guard lock(state->mu);
    ++state->changes;
  }
  // The history's watcher reads at once: the owner may hand over to the next one any moment.
  state->changed.notify_all();
}
}  // namespace

SystemClipboard::SystemClipboard(std::chrono::milliseconds limit)
    : limit_(limit), state_(std::make_shared<readState>()) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !gdk_display_supports_selection_notification(display)) return;
  // The handler keeps the state alive: the clipboard object lives as long as the display.
  g_signal_connect_data(
      clipboard(), "owner-change", G_CALLBACK(onOwnerChange),
      new std::shared_ptr<readState>(state_),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<readState>*>(data); },
      GConnectFlags(0));
  state_->tracked = true;
}

Expected<Paste> SystemClipboard::Read() {
  if (GtkThread::OnGtkThread()) {
    return Fail("clipboard: read on the GTK thread, which must run to receive the answer");
  }
  std::shared_ptr<Reply<Expected<Paste>>> done;
  std::uint64_t change = 0;
  bool start = true;
  {
    std::lock_guard lock(state_->mu);
    change = state_->changes;
    if (state_->tracked) {
      // The owner may still be handing over the last read's answer: wait for that one.
      if (state_->inFlight && state_->inFlightChange == change) {
        done = state_->inFlight;
        start = false;
      }
    }
    if (start) {
      done = std::make_shared<Reply<Expected<Paste>>>();
      state_->inFlight = done;
      state_->inFlightChange = change;
    }
  }
  std::optional<Expected<Paste>> got;
  if (start) {
    got = Await<Expected<Paste>>(
        [](std::shared_ptr<Reply<Expected<Paste>>> d) {
          gtk_clipboard_request_targets(clipboard(), onTargets, new reading{.done = d});
        },
        limit_, done);
  } else {
    got = done->Wait(limit_);
  }
  if (!got) {
    if (!state_->tracked) done->Set(Fail("clipboard: given up"));  // later answers stop there
    return Fail("clipboard: the clipboard's owner did not answer in time");
  }
  std::lock_guard lock(state_->mu);
  if (state_->inFlight == done) state_->inFlight.reset();
  return std::move(*got);
}

std::optional<std::uint64_t> SystemClipboard::Changes() {
  std::lock_guard lock(state_->mu);
  if (!state_->tracked) return std::nullopt;
  return state_->changes;
}

std::optional<std::uint64_t> SystemClipboard::WaitChanges(std::uint64_t seen,
                                                          std::stop_token stop) {
  std::unique_lock lock(state_->mu);
  if (!state_->tracked) return std::nullopt;
  if (!state_->changed.wait(lock, stop, [&] { return state_->changes != seen; })) {
    return std::nullopt;
  }
  return state_->changes;
}

Status SystemClipboard::Write(const Paste& p) {
  auto got = Invoke<Status>([p] { return writeHere(p); }, limit_);
  if (!got) return Fail("clipboard: the desktop did not take the new content in time");
  return *got;
}

void SystemClipboard::Store() {
  gtk_clipboard_store(clipboard());
}

}  // namespace qev::desktop
