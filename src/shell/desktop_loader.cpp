// Desktop mode from the program's side: finds and loads the window module,
// then lends it the router and the client files through DesktopServices.
#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "shell/desktop.h"
#include "shell/desktop_module.h"
#include "shell/scheme_request.h"

namespace tv::shell {
namespace {

namespace fs = std::filesystem;

// Reaches the module only as the opaque `program` pointer of DesktopServices; answerFile and
// handle cast it back. It holds references, so router and client must outlive the window.
struct Program {
  const Router& router;
  const ClientTree& client;
};

// Leaves the body out: answerFile has no use for it, and handle moves it in afterwards instead of
// copying it.
Request toRequest(const SchemeCall& call) {
  Request req = schemeRequest(call.method, call.uri);
  for (const auto& [name, value] : call.headers) req.headers.emplace(name, value);
  return req;
}

// On false `answer` is left untouched, and the same call can still go to handle.
bool answerFile(const void* program, const SchemeCall& call, SchemeAnswer& answer) {
  Response res;
  if (!answerFromClient(toRequest(call), static_cast<const Program*>(program)->client, res)) return false;
  answer = {res.status, std::move(res.headers), std::move(res.body)};
  return true;
}

// Runs on several worker threads at once, so it shares nothing but the const Program; `call` is
// taken by value so that its body can be moved out.
SchemeAnswer handle(const void* program, SchemeCall call) {
  Request req = toRequest(call);
  req.body = std::move(call.body);
  Response res = static_cast<const Program*>(program)->router.handle(req);
  return {res.status, std::move(res.headers), std::move(res.body)};
}

// Beside the program (the build folder), then in the installed library folder of its prefix.
std::vector<fs::path> modulePlaces() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  // Without a readable /proc/self/exe the search starts from the current directory.
  const fs::path dir = error ? fs::current_path(error) : program.parent_path();
  // lexically_normal folds the ".." as text: /usr/bin/../lib becomes /usr/lib.
  return {dir / kDesktopModuleFile, (dir / ".." / TV_DESKTOP_MODULE_DIR / kDesktopModuleFile).lexically_normal()};
}

// The module stays loaded for the rest of the process: GTK cannot be unloaded.
db::Result<const DesktopModule*> loadModule() {
  std::string looked;
  for (const fs::path& place : modulePlaces()) {
    std::error_code error;
    // Only an absent file moves the search on. One that exists but fails to load, lacks the entry
    // or has the wrong version ends it with an error.
    if (!fs::exists(place, error)) {
      looked += (looked.empty() ? "" : ", ") + place.string();
      continue;
    }
    // RTLD_NOW resolves every function here, so an unresolved symbol becomes an error now rather
    // than a crash once the window is open.
    void* library = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return std::unexpected(db::Error{std::string("无法加载桌面模块: ") + dlerror()});
    using Entry = const DesktopModule* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(library, kDesktopModuleEntry));
    if (entry == nullptr) return std::unexpected(db::Error{"桌面模块缺少入口: " + place.string()});
    const DesktopModule* module = entry();
    // Compared before `run` is touched, since a module built from a different header may lay out
    // the rest of the struct differently.
    if (module->version != kDesktopModuleVersion) {
      std::string message = "桌面模块版本不符: " + place.string();
      message += " 为 " + std::to_string(module->version) + "，程序需要 " + std::to_string(kDesktopModuleVersion);
      return std::unexpected(db::Error{std::move(message)});
    }
    return module;
  }
  std::string message = "未找到桌面模块 ";
  message.append(kDesktopModuleFile).append(" (已查找 ").append(looked).append(")");
  return std::unexpected(db::Error{std::move(message)});
}

}  // namespace

db::Result<void> runDesktop(const Router& router, const ClientTree& client) {
  auto module = loadModule();
  if (!module) return std::unexpected(module.error());
  // Both structs live on this stack frame and the module gets pointers into it, which holds
  // because run returns only after the window has closed.
  const Program program{router, client};
  const DesktopServices services{&program, answerFile, handle};
  if (std::string error; !(*module)->run(services, error)) return std::unexpected(db::Error{error});
  return {};
}

}  // namespace tv::shell
