#pragma once

// The panel's web view: its own web context serving the app scheme, the page's message
// handlers, and how it draws. GTK thread only.

#include "apps/desktop/linux/apps/icon.h"
#include "apps/desktop/linux/glib_ptr.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace qev::desktop {

struct WebViewOptions {
  // Serves every qev://app/ address.
  Handler page;
  // Page console messages on standard output.
  bool consoleToStdout = false;
  // No GPU: the view may draw on the CPU (see rendering.h).
  bool softwareRendering = false;
};

class WebView {
 public:
  WebView(WebViewOptions opts, int width, int height);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  GtkWidget* Widget() const { return widget_.get(); }
  WebKitWebView* View() const;
  // Where the page's messages arrive: "qev" (calls, with a reply), "qevReady", "qevOutline".
  WebKitUserContentManager* Content() const { return content_.get(); }

  // Starts loading the page; a web process that ends on its own loads it afresh.
  void Load();
  // Draws with or without the GPU for the screen as it is (see DrawWithGPU): at start, and
  // again when the screen's compositing changes.
  void ChooseRendering(bool composited, bool atStart);
  // The view paints its background: it draws on the CPU, where nothing may show through.
  bool OpaqueBackground() const { return opaqueBackground_; }
  // Ends the web process; later ends are not answered with a reload.
  void Terminate();

 private:
  WebViewOptions opts_;  // the scheme handler serves from opts_.page
  Ref<WebKitWebContext> context_;
  Ref<WebKitUserContentManager> content_;
  Ref<GtkWidget> widget_;
  bool opaqueBackground_ = false;
  bool terminated_ = false;
};

}  // namespace qev::desktop
