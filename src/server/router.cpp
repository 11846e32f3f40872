/*
 * Takes a request from path to finished response. Paths beginning with "/api" are matched against
 * a route table sorted once at construction, pass the access checks of their route and reach its
 * handler; other paths are answered from the client files. handle wraps all this, turning
 * exceptions into a plain 500 answer and logging the request afterwards. Handling does not change
 * the router itself, only the request and response passed along.
 */
#include "server/router.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "database/database.h"
#include "server/auth.h"
#include "server/helpers.h"
#include "server/static_files.h"

namespace tv {
namespace {

constexpr std::string_view kRecoveryMessage = "系统处理请求时出现异常，请稍后重试";

// Empty segments are kept: "/a/" gives "a" and an empty one, so it does not match a route for
// "/a". The result always has at least one entry.
std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> parts;
  if (path.starts_with('/')) path.remove_prefix(1);
  while (true) {
    size_t slash = path.find('/');
    parts.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// Local time takes a process-wide lock, so each thread formats its stamp once a second.
const std::string& logStamp() {
  thread_local std::time_t second = -1;
  thread_local std::string text;
  const auto now = std::chrono::system_clock::now();
  if (const std::time_t s = std::chrono::system_clock::to_time_t(now); s != second) {
    text = db::FormatLocal(now, "%Y/%m/%d %H:%M:%S");
    second = s;
  }
  return text;
}

// One write per line, without the stdio lock; a line this short is written whole.
void logRequest(const Request& req, const Response& res, std::chrono::steady_clock::duration took) {
  double ms = std::chrono::duration<double, std::milli>(took).count();
  std::string line = logStamp();
  // Only the status and duration go through the fixed buffer; the address and path, whose length
  // is open, are appended to the string.
  char tail[64];
  std::snprintf(tail, sizeof tail, " | %3d | %10.3fms | ", res.status, ms);
  line += tail;
  line += clientIP(req);
  line += " | ";
  line += req.method;
  line += ' ';
  line += req.path;
  line += '\n';
  (void)!::write(STDOUT_FILENO, line.data(), line.size());
}

}  // namespace

// The rank holds one character per segment, 0 for fixed text and 1 for a parameter, and sorts as
// text. A route "/x/list" (00) is thus tried before "/x/:id" (01), whatever their order in the
// table. Routes of equal rank keep the table's order.
Router::Router(ClientTree client, const std::vector<RouteEntry>& routes) : client_(std::move(client)) {
  for (const RouteEntry& entry : routes) {
    Route route{entry, splitPath(entry.path), ""};
    for (const std::string& seg : route.segments) route.rank += seg.starts_with(':') ? '1' : '0';
    routes_.push_back(std::move(route));
  }
  std::ranges::stable_sort(routes_, {}, &Route::rank);
}

Response Router::handle(Request& req) const {
  auto start = std::chrono::steady_clock::now();
  Response res;
  try {
    dispatch(req, res);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s %s %s: %s\n",
                 db::FormatLocal(std::chrono::system_clock::now(), "%Y/%m/%d %H:%M:%S").c_str(),
                 req.method.c_str(), req.path.c_str(), e.what());
    // Starts from a new response so that headers or body the handler had already set do not mix
    // with the failure answer.
    res = Response{};
    writeFailure(res, 500, kRecoveryMessage);
  } catch (...) {
    res = Response{};
    writeFailure(res, 500, kRecoveryMessage);
  }
  logRequest(req, res, std::chrono::steady_clock::now() - start);
  return res;
}

// Returns the first fitting route in rank order, or null. The pointer refers into routes_, so it
// is valid as long as the router is.
const Router::Route* Router::match(Request& req, std::string_view apiPath) const {
  if (!apiPath.starts_with('/')) return nullptr;
  const std::vector<std::string> parts = splitPath(apiPath);
  for (const Route& route : routes_) {
    if (route.entry.method != req.method || route.segments.size() != parts.size()) continue;
    bool same = true;
    for (size_t i = 0; i < parts.size() && same; ++i) {
      const std::string& seg = route.segments[i];
      same = seg.starts_with(':') ? !parts[i].empty() : seg == parts[i];
    }
    if (!same) continue;
    // Parameters are stored only once the whole path fits, so a route that failed halfway leaves
    // nothing in the request. substr(1) drops the colon from the name.
    for (size_t i = 0; i < parts.size(); ++i) {
      if (route.segments[i].starts_with(':')) req.params[route.segments[i].substr(1)] = parts[i];
    }
    return &route;
  }
  return nullptr;
}

void Router::dispatch(Request& req, Response& res) const {
  if (!req.path.starts_with("/api")) {
    serveClient(req, res);
    return;
  }
  // Cuts off the four characters of "/api". For "/apix" the rest is "x", which match refuses for
  // its missing slash, so such a path gets the 404 and not a client file.
  const Route* route = match(req, std::string_view(req.path).substr(4));
  if (route == nullptr) {
    writeFailure(res, 404, "接口不存在");
    return;
  }
  Context ctx(req, res);
  const std::string_view access = route->entry.access;
  // Public routes skip both checks and signed-in ones need only the first; any other access text
  // is a permission code. Sign-in is checked before the permission, and a false from either ends
  // the request with no further answer written here.
  if (access != kPublic) {
    if (!authRequired(ctx)) return;
    if (access != kSignedIn && !requirePerm(ctx, access)) return;
  }
  route->entry.handler(ctx);
}

void Router::serveClient(const Request& req, Response& res) const {
  if (client_.empty()) {
    res.status = 404;
    res.setHeader("Content-Type", "text/plain; charset=utf-8");
    res.body = "404 page not found";
    return;
  }
  std::string_view name = req.path;
  if (name.starts_with('/')) name.remove_prefix(1);
  if (name.empty()) name = "index.html";
  if (const ClientFile* file = client_.find(name)) {
    serveFile(req, res, name, *file);
    return;
  }
  // Paths that name no file get the index page, so an address the client resolves itself still
  // loads when opened directly.
  if (const ClientFile* index = client_.find("index.html")) {
    serveFile(req, res, "index.html", *index);
    return;
  }
  res.status = 404;
  res.setHeader("Content-Type", "text/plain; charset=utf-8");
  res.body = "404 page not found";
}

}  // namespace tv
