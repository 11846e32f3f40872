#pragma once
// The single entry of the HTTP API and of the client files.
//
// Every request passes: request log → recovery → session check (signed-in
// routes) → permission check (routes with a code) → handler. Paths starting
// with "/api" that match no route answer 404 "接口不存在"; every other path is
// served from the client tree, falling back to index.html.

#include <string>
#include <string_view>
#include <vector>

#include "server/client_tree.h"
#include "server/context.h"
#include "server/http.h"

namespace tv {

using Handler = void (*)(Context&);

// Access of a route: one of these two markers, or a permission code ("a|b": either of two).
inline constexpr std::string_view kPublic = "(none)";
inline constexpr std::string_view kSignedIn = "(signed in)";

struct RouteEntry {
  std::string_view method;
  std::string_view path;  // below "/api"; ":name" marks a parameter
  std::string_view access;
  Handler handler;
};

class Router {
 public:
  Router(ClientTree client, const std::vector<RouteEntry>& routes);

  Response handle(Request& req) const;

 private:
  struct Route {
    RouteEntry entry;
    std::vector<std::string> segments;
    std::string rank;  // per segment '0' literal, '1' parameter: literals win at the first difference
  };

  void dispatch(Request& req, Response& res) const;
  // The route for the request, with its path parameters filled in.
  const Route* match(Request& req, std::string_view apiPath) const;
  void serveClient(const Request& req, Response& res) const;

  ClientTree client_;
  std::vector<Route> routes_;
};

// The program's route table (routes.cpp) and the router over it.
const std::vector<RouteEntry>& RouteTable();
Router NewRouter(ClientTree client);

}  // namespace tv
