// libFuzzer target: the router in-process over a seeded database, signed in as
// the administrator. An input picks a route, an id and a body; any 500 or a
// crash is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "database/database.h"
#include "database/seed.h"
#include "server/router.h"

namespace {

// The router and the administrator's token, kept together because every input is sent through
// both.
struct Harness {
  tv::Router router{tv::NewRouter(tv::ClientTree{})};
  std::string token;
};

// Built on the first input and reused until the process ends. Inputs therefore share one session
// and one database, and a finding may depend on what earlier inputs changed.
Harness& harness() {
  static Harness* h = [] {
    std::freopen("/dev/null", "w", stdout);  // the request log
    // A writable array, because mkdtemp replaces the XXXXXX in place.
    char dir[] = "/tmp/trevanto-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    tv::db::Installation install;
    install.adminPassword = "Admin#fuzz-2026";
    install.defaultPassword = "Passw0rd!";
    if (!tv::db::OpenDatabase(std::string(dir) + "/trevanto.db", install)) std::abort();
    auto* made = new Harness;
    tv::Request login;
    login.method = "POST";
    login.path = "/api/auth/login";
    login.body = R"({"username":"admin","password":"Admin#fuzz-2026"})";
    tv::Response res = made->router.handle(login);
    made->token = tv::json::parse(res.body)["data"]["token"];
    return made;
  }();
  return *h;
}

// Fills an id into a route pattern: "/a/:id/b" with "3" becomes "/api/a/3/b". Each segment keeps
// its leading slash, so the search starts at pos + 1; from pos it would find the same slash again
// and never advance.
std::string pathFor(std::string_view route, std::string_view id) {
  std::string out = "/api";
  size_t pos = 0;
  while (pos < route.size()) {
    const size_t next = route.find('/', pos + 1);
    const std::string_view seg = route.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
    out += seg.starts_with("/:") ? "/" + std::string(id) : std::string(seg);
    pos = next == std::string_view::npos ? route.size() : next;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two bytes are needed to choose the route and the id; an input of exactly two sends an empty
  // body.
  if (size < 2) return 0;
  Harness& h = harness();
  const auto& routes = tv::RouteTable();
  const tv::RouteEntry& route = routes[data[0] % routes.size()];
  if (route.path == "/auth/logout" || route.path.find("reset-password") != std::string_view::npos ||
      route.path.find("restore") != std::string_view::npos) {
    return 0;  // they end the harness's session or replace its database
  }
  tv::Request req;
  req.method = std::string(route.method);
  req.path = pathFor(route.path, std::to_string(data[1] % 8));
  // A GET uses these same bytes as its query string too.
  req.body.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  if (req.method == "GET") req.query = tv::parseQuery(req.body);
  req.headers["Authorization"] = "Bearer " + h.token;
  const tv::Response res = h.router.handle(req);
  if (res.status >= 500) {
    // Printed before the abort, which ends the process and makes libFuzzer keep the input.
    std::fprintf(stderr, "%s %s answered %d: %s\n", req.method.c_str(), req.path.c_str(), res.status,
                 res.body.c_str());
    std::abort();
  }
  return 0;
}
