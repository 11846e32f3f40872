// The desktop window module (trevanto-desktop.so): a frameless GTK window
// whose web view shows the client from the program's own URI scheme. What the
// page gets from the host is described in desktop.h.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <strings.h>
#include <webkit2/webkit2.h>

#include <clocale>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "shell/desktop_module.h"

namespace tv::shell {
namespace {

using json = nlohmann::json;

constexpr const char* kTitle = "鹊程 Trevanto";
// The icon the package installs in the hicolor theme; without it the window has the theme's default.
constexpr const char* kIconName = "trevanto";
// The page the window opens; its relative fetch('/api/…') calls stay on the scheme.
constexpr const char* kScheme = "trevanto";
constexpr const char* kStartPage = "trevanto://app/index.html";
constexpr int kWidth = 1440, kHeight = 900, kMinWidth = 1200, kMinHeight = 720;
// Used for both the window's CSS and the web view's own background, so the two show one colour
// until the page paints.
constexpr const char* kBackground = "#F5F7FA";
// kHostScript spells this name out as messageHandlers.trevanto, so the two must change together.
constexpr const char* kChannel = "trevanto";
constexpr size_t kWorkers = 4;

// Runs before the page's own scripts. The page calls trevantoHost; a press on a
// drag region asks the host to move the window.
constexpr const char* kHostScript = R"JS((() => {
  const channel = window.webkit.messageHandlers.trevanto;
  const post = (what) => channel.postMessage(what);
  Object.defineProperty(window, 'trevantoHost', {
    value: Object.freeze({
      minimise: () => post('minimise'),
      toggleMaximise: () => post('toggleMaximise'),
      quit: () => post('quit'),
      print: () => post('print'),
    }),
  });
  const inDragRegion = (el) => {
    for (; el instanceof Element; el = el.parentElement) {
      const mark = getComputedStyle(el).getPropertyValue('--tv-window-drag').trim();
      if (mark) return mark === 'drag';
    }
    return false;
  };
  window.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !inDragRegion(e.target)) return;
    e.preventDefault();
    post('drag');
  }, true);
})();)JS";

// Lets a unique_ptr own one GObject reference, so a request is released on whichever path drops
// it.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using SchemeRequestRef = std::unique_ptr<WebKitURISchemeRequest, GObjectUnref>;

// The program's work runs here, so a slow request never freezes the window.
class WorkerPool {
 public:
  explicit WorkerPool(size_t count) {
    // The threads start in the constructor's body, when the mutex, queue and flag they use are
    // already initialised.
    for (size_t i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
  }
  // stop() may already have run; the second call finds an empty queue and no joinable thread.
  ~WorkerPool() { stop(); }

  // The job type is move-only because the posted lambda owns a unique_ptr, which std::function
  // could not hold.
  void post(std::move_only_function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
  }

  // Running jobs finish; queued ones are dropped.
  void stop() {
    // Declared outside the locked block, so the dropped jobs, and the request references they own,
    // are destroyed on the calling thread after the joins and without the mutex held.
    std::deque<std::move_only_function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(jobs_);
    }
    // Wakes all the waiting workers; each one sees stopping_ and returns, which lets the joins
    // below end.
    ready_.notify_all();
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

 private:
  void work() {
    while (true) {
      std::move_only_function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // Tested before the queue is touched, so a worker that finishes a job during stop() takes
        // no further one.
        if (stopping_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Runs without the lock, so other workers can take jobs meanwhile. A job must not throw: an
      // exception leaving a thread's function ends the program.
      job();
    }
  }

  // Guards jobs_ and stopping_; threads_ is not covered by it and belongs to the thread that
  // creates and stops the pool.
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::move_only_function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Button 0 means that no press has been seen yet. The position is in root window coordinates and
// the time is the event's own, as gtk_window_begin_move_drag wants them.
struct Press {
  guint button = 0;
  double xRoot = 0, yRoot = 0;
  guint32 time = 0;
  bool second = false;  // completes a double press
  bool held = false;    // not yet released: a quick click must not start a move
};

// The state shared by the callbacks, which get its address as their data pointer. It lives on
// runWindow's stack, so it is valid for the whole main loop but not after runWindow returns.
struct Host {
  const DesktopServices& services;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // The web view's latest button press. The page sees presses after the move
  // of a first press took the pointer, so only GTK can tell a double press.
  Press lastPress;
  WorkerPool workers{kWorkers};
};

// Hands the answer to WebKit without copying the body: the string moves to the heap, GBytes points
// into it, and the free function deletes it once the last reference to the bytes is gone. Each
// g_object_unref or g_bytes_unref here gives up only this function's own reference, since the next
// object in the chain holds another.
void finish(WebKitURISchemeRequest* request, SchemeAnswer res) {
  auto* body = new std::string(std::move(res.body));
  const auto size = static_cast<gint64>(body->size());
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer text) { delete static_cast<std::string*>(text); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);

  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(res.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : res.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // WebKit takes the content type through its own setter, besides the header list. Header names
    // ignore case, hence strcasecmp.
    if (strcasecmp(name.c_str(), "Content-Type") == 0 && !value.empty()) {
      webkit_uri_scheme_response_set_content_type(answer, value.c_str());
    }
  }
  // The response takes ownership of the headers here, so they are not released in this function.
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
}

struct Answer {
  SchemeRequestRef request;
  SchemeAnswer response;
};

gboolean finishOnMainThread(gpointer data) {
  // Takes back the object that the worker gave up with release(); the request reference it holds
  // goes when this callback returns.
  std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
  finish(answer->request.get(), std::move(answer->response));
  return G_SOURCE_REMOVE;
}

std::string readAll(GInputStream* stream) {
  std::string out;
  char buffer[64 * 1024];
  gssize n = 0;
  // The loop ends at 0, the end of the stream, and at -1, an error; the caller gets the bytes read
  // until then.
  while ((n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr)) > 0) {
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

// Takes one of two ways: a request that answerFile can serve is finished at once on the main
// thread, and the rest go to a worker, whose answer comes back through finishOnMainThread. WebKit
// allows a request to be finished after this callback has returned, as long as a reference to it
// is kept.
void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* host = static_cast<Host*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SchemeCall call{method != nullptr ? method : "GET", webkit_uri_scheme_request_get_uri(request), {}, {}};
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers, [](const char* name, const char* value, gpointer out) {
          static_cast<HeaderList*>(out)->emplace_back(name, value);
        }, &call.headers);
  }
  // The lambda captures this reference by reference, which binds to the DesktopServices object
  // itself and not to the local name, so it stays valid after this function returns. runWindow
  // joins the workers before it gives control back to the owner of services.
  const DesktopServices& services = host->services;
  if (SchemeAnswer file; services.answerFile(services.program, call, file)) {
    finish(request, std::move(file));
    return;
  }
  // Read only when no file answered, and before the job is posted, so the worker gets a complete
  // call and doesn't touch the WebKit stream. The caller owns the returned stream and has to
  // release it.
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    call.body = readAll(body);
    g_object_unref(body);
  }
  // The added reference keeps the request alive until it is answered; if stop() drops the job, the
  // reference goes with it.
  host->workers.post([&services, ref = SchemeRequestRef(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
                      call = std::move(call)]() mutable {
    auto answer = std::make_unique<Answer>(Answer{std::move(ref), services.handle(services.program, std::move(call))});
    // A null context means the default one, which the main thread owns while gtk_main runs, so the
    // callback is queued there. WebKit and GTK objects are to be used from that thread.
    g_main_context_invoke(nullptr, finishOnMainThread, answer.release());
  });
}

gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  Press& press = static_cast<Host*>(data)->lastPress;
  // For a double click GDK sends press, release, press, then GDK_2BUTTON_PRESS. Each plain press
  // starts a new record with second false and held true, and the extra event then marks the record
  // of the second press.
  if (event->type == GDK_BUTTON_PRESS) press = {event->button, event->x_root, event->y_root, event->time, false, true};
  else if (event->type == GDK_2BUTTON_PRESS) press.second = true;
  // FALSE lets the event go on to the web view, so the page still gets its mousedown.
  return FALSE;
}

gboolean onButtonRelease(GtkWidget*, GdkEventButton*, gpointer data) {
  // The page's 'drag' message arrives some time after the press; if the button is up by then,
  // onHostMessage starts no move.
  static_cast<Host*>(data)->lastPress.held = false;
  return FALSE;
}

void toggleMaximise(GtkWindow* window) {
  if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
  else gtk_window_maximize(window);
}

// The detail goes into the script as JSON, which JavaScript reads as an object literal, so quotes
// and line breaks in a message are escaped by dump. The event name is inserted as it is and must
// hold no quote; the callers here pass fixed names. With the replace handler, bytes that aren't
// UTF-8, possible in a file name, become a replacement character instead of making dump throw.
void tellPage(WebKitWebView* view, const char* event, const json& detail) {
  const std::string script = std::string("window.dispatchEvent(new CustomEvent('") + event + "', {detail: " +
                             detail.dump(-1, ' ', false, json::error_handler_t::replace) + "}));";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void onPrintFailed(WebKitPrintOperation*, GError* error, gpointer data) {
  tellPage(static_cast<Host*>(data)->view, "trevanto-print",
           {{"printed", false}, {"message", std::string("打印失败: ") + error->message}});
}

// The system print dialog, so a PDF printer serves too, preset to A4 portrait without
// margins: the print views lay out whole A4 sheets with margins of their own. A file
// printer names the file after the page's title.
void printPage(Host& host) {
  WebKitPrintOperation* operation = webkit_print_operation_new(host.view);
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  GtkPageSetup* setup = gtk_page_setup_new();
  gtk_page_setup_set_paper_size(setup, a4);
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  for (auto* setMargin : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin,
                          gtk_page_setup_set_left_margin, gtk_page_setup_set_right_margin}) {
    setMargin(setup, 0, GTK_UNIT_MM);
  }
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_paper_size(settings, a4);
  gtk_print_settings_set_orientation(settings, GTK_PAGE_ORIENTATION_PORTRAIT);
  // A page without a title leaves the output name to the print dialog's default.
  if (const char* title = webkit_web_view_get_title(host.view); title != nullptr && *title != '\0') {
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, title);
  }
  webkit_print_operation_set_page_setup(operation, setup);
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);
  g_object_unref(setup);
  gtk_paper_size_free(a4);
  // Connected before the dialog runs, so a failure during the run is not missed.
  g_signal_connect(operation, "failed", G_CALLBACK(onPrintFailed), &host);
  webkit_print_operation_run_dialog(operation, GTK_WINDOW(host.window));
  g_object_unref(operation);
}

void onHostMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* host = static_cast<Host*>(data);
  g_autofree char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  const std::string_view what(text);
  GtkWindow* window = GTK_WINDOW(host->window);
  if (what == "minimise") {
    gtk_window_iconify(window);
  } else if (what == "toggleMaximise") {
    toggleMaximise(window);
  } else if (what == "quit") {
    // Destroying the window emits "destroy", which runWindow has connected to gtk_main_quit, so
    // this ends the main loop as well.
    gtk_widget_destroy(host->window);
  } else if (what == "print") {
    printPage(*host);
  } else if (what == "drag" && host->lastPress.button != 0) {
    Press& p = host->lastPress;
    // On a drag region the first press sends 'drag' and may start a move; the second press sends
    // it again, now with second set, and toggles the size instead. Clearing the flag makes one
    // double press toggle once.
    if (p.second) {
      p.second = false;
      toggleMaximise(window);
      return;
    }
    if (!p.held) return;
    // The window manager takes over the pointer from here and needs the button, position and time
    // of the real press, which the script message doesn't carry.
    gtk_window_begin_move_drag(window, static_cast<gint>(p.button), static_cast<gint>(p.xRoot),
                               static_cast<gint>(p.yRoot), p.time);
  }
}

// Downloads: the user's download directory, never overwriting an earlier file.
std::string downloadDir() {
  // Null when the user has no download directory configured; the home directory serves then.
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return dir != nullptr ? dir : g_get_home_dir();
}

// "name.xlsx", else "name (2).xlsx", "name (3).xlsx" …
std::string unusedPath(const std::string& dir, const std::string& name) {
  const size_t dot = name.rfind('.');
  // A dot at position 0 belongs to the name: ".profile" becomes ".profile (2)". Only the last dot
  // counts, so "a.tar.gz" becomes "a.tar (2).gz".
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : "";
  std::string path = dir + "/" + name;
  for (int n = 2; g_file_test(path.c_str(), G_FILE_TEST_EXISTS); ++n) {
    path = dir + "/" + stem + " (" + std::to_string(n) + ")" + extension;
  }
  return path;
}

// The two keys keep a download's state on the download object itself, so several downloads can run
// at once without a shared table.
constexpr const char* kSavedPath = "trevanto-path";
constexpr const char* kFailed = "trevanto-failed";

void tellPage(WebKitDownload* download, const json& detail) {
  // A download may have no web view, and then there is no page to tell.
  if (WebKitWebView* view = webkit_download_get_web_view(download)) tellPage(view, "trevanto-download", detail);
}

std::string savedPath(WebKitDownload* download) {
  const auto* path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kSavedPath));
  return path != nullptr ? path : "";
}

gboolean onDecideDestination(WebKitDownload* download, const char* suggested, gpointer) {
  // Only the last path component is kept, so a suggested "../list.xlsx" is saved as "list.xlsx"
  // inside the download directory.
  g_autofree char* name = g_path_get_basename(suggested != nullptr && *suggested != '\0' ? suggested : "下载文件");
  const std::string dir = downloadDir();
  g_mkdir_with_parents(dir.c_str(), 0755);
  const std::string path = unusedPath(dir, name);
  g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  // The download owns this copy of the path and frees it with g_free; the later signals read it
  // through savedPath.
  g_object_set_data_full(G_OBJECT(download), kSavedPath, g_strdup(path.c_str()), g_free);
  webkit_download_set_destination(download, uri);
  // TRUE tells WebKit that the destination is settled here.
  return TRUE;
}

void onDownloadFailed(WebKitDownload* download, GError* error, gpointer) {
  // WebKit emits "finished" after "failed" as well; the mark keeps onDownloadFinished from
  // reporting the same download as saved.
  g_object_set_data(G_OBJECT(download), kFailed, GINT_TO_POINTER(1));
  g_autofree char* file = g_path_get_basename(savedPath(download).c_str());
  tellPage(download, {{"file", file}, {"saved", false}, {"message", std::string("文件保存失败: ") + error->message}});
}

void onDownloadFinished(WebKitDownload* download, gpointer) {
  if (g_object_get_data(G_OBJECT(download), kFailed) != nullptr) return;
  const std::string path = savedPath(download);
  g_autofree char* file = g_path_get_basename(path.c_str());
  tellPage(download, {{"file", file}, {"saved", true}, {"path", path}});
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(onDownloadFailed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(onDownloadFinished), nullptr);
}

gboolean onStopSignal(gpointer) {
  gtk_main_quit();
  // The source has to stay installed, because runWindow removes it by its id after the loop and
  // GLib complains about an id that is already gone.
  return G_SOURCE_CONTINUE;
}

// Tells two cases apart for the message: with DISPLAY=:0 set it names "DISPLAY=:0" as the display
// that failed, and with both variables unset or empty it says that none is configured.
std::string displayFailure() {
  std::string named;
  for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = g_getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    named += (named.empty() ? "" : ", ") + std::string(variable) + "=" + value;
  }
  return named.empty() ? "未设置图形显示 (DISPLAY)" : "无法打开图形显示 (" + named + ")";
}

// The scheme, its security marks, downloads, and web storage that outlives the process.
WebKitWebContext* newWebContext(Host& host) {
  const std::string dataDir = std::string(g_get_user_data_dir()) + "/Trevanto/webview";
  const std::string cacheDir = std::string(g_get_user_cache_dir()) + "/Trevanto/webview";
  WebKitWebsiteDataManager* storage = webkit_website_data_manager_new(
      "base-data-directory", dataDir.c_str(), "base-cache-directory", cacheDir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(storage);
  g_object_unref(storage);

  // Has to happen before the start page is loaded, as that page already uses the scheme. The null
  // last argument means that nothing frees the Host, which lives on the stack.
  webkit_web_context_register_uri_scheme(context, kScheme, onSchemeRequest, &host, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // As a secure scheme its pages count as a secure context, as https pages do; the next call lets
  // the scheme take part in cross-origin requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
  return context;
}

WebKitUserContentManager* newContentManager(Host& host) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_autofree char* signal = g_strdup_printf("script-message-received::%s", kChannel);
  // Connected before the handler is registered, so no message can arrive without a receiver. The
  // signal's detail selects messages of this channel only.
  g_signal_connect(content, signal, G_CALLBACK(onHostMessage), &host);
  webkit_user_content_manager_register_script_message_handler(content, kChannel);
  // Injected into the top frame alone, so a page in an iframe gets no trevantoHost.
  WebKitUserScript* script = webkit_user_script_new(kHostScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  return content;
}

GtkWidget* newWindow() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), kTitle);
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  // The mask says which fields of hints count; the zeroed rest, such as the maximum size, is
  // ignored.
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);

  GtkCssProvider* css = gtk_css_provider_new();
  g_autofree char* rule = g_strdup_printf("window { background-color: %s; }", kBackground);
  gtk_css_provider_load_from_data(css, rule, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  return window;
}

bool runWindow(const DesktopServices& services, std::string& error) {
  g_set_prgname("trevanto");
  g_set_application_name(kTitle);
  // Unlike gtk_init, this returns false without a usable display instead of ending the process, so
  // the caller gets the reason in error.
  if (!gtk_init_check(nullptr, nullptr)) {
    error = displayFailure();
    return false;
  }
  // GTK adopts the user's locale; the server's printf-style texts need the plain decimal point.
  std::setlocale(LC_NUMERIC, "C");
  gtk_window_set_default_icon_name(kIconName);

  Host host{services};
  host.window = newWindow();
  WebKitWebContext* context = newWebContext(host);
  WebKitUserContentManager* content = newContentManager(host);
  // Both properties can be set only at construction, hence g_object_new with the two together.
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  GdkRGBA background;
  gdk_rgba_parse(&background, kBackground);
  webkit_web_view_set_background_color(view, &background);
  // Set before the page loads, because printing and its failure message reach the view through
  // host.
  host.view = view;
  g_signal_connect(view, "button-press-event", G_CALLBACK(onButtonPress), &host);
  g_signal_connect(view, "button-release-event", G_CALLBACK(onButtonRelease), &host);

  gtk_container_add(GTK_CONTAINER(host.window), GTK_WIDGET(view));
  g_signal_connect(host.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  const guint stopInt = g_unix_signal_add(SIGINT, onStopSignal, nullptr);
  const guint stopTerm = g_unix_signal_add(SIGTERM, onStopSignal, nullptr);
  webkit_web_view_load_uri(view, kStartPage);
  gtk_widget_show_all(host.window);
  gtk_main();

  g_source_remove(stopInt);
  g_source_remove(stopTerm);
  // Waits for running jobs, which still use services and WebKit requests, so it comes before the
  // context is released and host goes out of scope.
  host.workers.stop();
  g_object_unref(context);
  return true;
}

constexpr DesktopModule kModule{kDesktopModuleVersion, runWindow};

}  // namespace
}  // namespace tv::shell

// C linkage keeps the symbol's name unmangled, so it can be looked up by that name at run time,
// and default visibility exports it even where the build hides symbols. The result points to a
// constant inside the module: the caller must not free it or use it after unloading the module.
extern "C" __attribute__((visibility("default"))) const tv::shell::DesktopModule* trevanto_desktop_module() {
  return &tv::shell::kModule;
}
