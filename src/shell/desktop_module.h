#pragma once
// The boundary between the program and its desktop window module
// (trevanto-desktop.so). The window needs GTK and WebKit, a couple of hundred
// libraries that web mode and -h never use, so the program loads the module
// only when it opens the window (desktop_loader.cpp).
//
// Only plain standard types cross the boundary, and the module calls nothing
// of the program but the two services below, so it links against GUI
// libraries alone. Change kDesktopModuleVersion with any change of this file.

#include <string>
#include <utility>
#include <vector>

namespace tv::shell {

inline constexpr int kDesktopModuleVersion = 1;
inline constexpr const char* kDesktopModuleFile = "trevanto-desktop.so";
inline constexpr const char* kDesktopModuleEntry = "trevanto_desktop_module";

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A request of the web view to the program's own URI scheme.
struct SchemeCall {
  std::string method;
  std::string uri;  // as the web view reports it, e.g. "trevanto://app/api/orders?page=2"
  HeaderList headers;
  std::string body;
};

struct SchemeAnswer {
  int status = 200;
  HeaderList headers;
  std::string body;
};

// What the program lends the window. `program` is handed back to both calls.
struct DesktopServices {
  const void* program = nullptr;
  // A GET of a client file, answered at once on the window's thread (the body
  // is not read yet); false leaves the call to `handle`.
  bool (*answerFile)(const void* program, const SchemeCall& call, SchemeAnswer& answer) = nullptr;
  // Every other call; runs on worker threads, several at a time.
  SchemeAnswer (*handle)(const void* program, SchemeCall call) = nullptr;
};

struct DesktopModule {
  int version = kDesktopModuleVersion;
  // Runs the window until it is closed (or SIGINT/SIGTERM close it). False,
  // with the reason in `error`, when no window can be started, e.g. without a display.
  bool (*run)(const DesktopServices& services, std::string& error) = nullptr;
};

}  // namespace tv::shell

// The module's one exported symbol (kDesktopModuleEntry).
extern "C" const tv::shell::DesktopModule* trevanto_desktop_module();
