#pragma once

// Owning pointers for the GLib objects, buffers and errors the desktop host hands around.

#include <glib-object.h>

#include <memory>
#include <string>
#include <string_view>

#include "kernel/error.h"

namespace qev::desktop {

struct ObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using Ref = std::unique_ptr<T, ObjectUnref>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GText = std::unique_ptr<gchar, GFree>;

// A string GLib hands over, copied and freed; none reads as "".
inline std::string TakeText(gchar* s) {
  GText owned(s);
  return s ? std::string(s) : std::string();
}

struct StrvFree {
  void operator()(gchar** v) const { g_strfreev(v); }
};
using Strv = std::unique_ptr<gchar*, StrvFree>;

struct KeyFileFree {
  void operator()(GKeyFile* k) const { g_key_file_free(k); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

struct BytesUnref {
  void operator()(GBytes* b) const {
    if (b) g_bytes_unref(b);
  }
};
using BytesRef = std::unique_ptr<GBytes, BytesUnref>;

struct UriUnref {
  void operator()(GUri* u) const {
    if (u) g_uri_unref(u);
  }
};
using UriRef = std::unique_ptr<GUri, UriUnref>;

struct VariantUnref {
  void operator()(GVariant* v) const {
    if (v) g_variant_unref(v);
  }
};
using VariantRef = std::unique_ptr<GVariant, VariantUnref>;

struct MainContextUnref {
  void operator()(GMainContext* c) const {
    if (c) g_main_context_unref(c);
  }
};
using MainContextRef = std::unique_ptr<GMainContext, MainContextUnref>;

struct MainLoopUnref {
  void operator()(GMainLoop* l) const {
    if (l) g_main_loop_unref(l);
  }
};
using MainLoopRef = std::unique_ptr<GMainLoop, MainLoopUnref>;

// The message of a GLib error; "unknown error" when a call failed without one.
inline std::string ErrorText(const GError* e) {
  return e && e->message ? e->message : "unknown error";
}

// The error a GLib call reports through its GError** argument, freed with this:
//   GErrorSlot err;
//   if (!g_file_load_contents(file, nullptr, &data, &len, nullptr, err.Out()))
//     return err.Fail("read: ");
class GErrorSlot {
 public:
  GErrorSlot() = default;
  ~GErrorSlot() { Clear(); }
  GErrorSlot(const GErrorSlot&) = delete;
  GErrorSlot& operator=(const GErrorSlot&) = delete;

  // Where the call writes its error; an error from an earlier call is freed first.
  GError** Out() {
    Clear();
    return &error_;
  }
  const GError* Get() const { return error_; }
  explicit operator bool() const { return error_ != nullptr; }
  bool Matches(GQuark domain, gint code) const { return g_error_matches(error_, domain, code); }

  std::string Text() const { return ErrorText(error_); }
  // The failure the error makes: prefix, then its message.
  std::unexpected<qev::Error> Fail(std::string_view prefix) const {
    return qev::Fail(std::string(prefix) + Text());
  }

  void Clear() {
    if (error_) g_error_free(error_);
    error_ = nullptr;
  }

 private:
  GError* error_ = nullptr;
};

}  // namespace qev::desktop
