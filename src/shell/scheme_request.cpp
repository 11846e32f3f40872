/*
 * Reduces a web view URI to a router request, and answers plain file requests from the client tree
 * before the router sees them. The query is split off before the path is decoded, so an encoded
 * question mark stays in the path.
 */
#include "shell/scheme_request.h"

#include "server/static_files.h"

namespace tv::shell {

Request schemeRequest(std::string method, std::string_view uri) {
  Request req;
  req.method = std::move(method);
  if (size_t hash = uri.find('#'); hash != std::string_view::npos) uri = uri.substr(0, hash);
  if (size_t scheme = uri.find("://"); scheme != std::string_view::npos) {
    uri.remove_prefix(scheme + 3);
    size_t pathStart = uri.find_first_of("/?");
    uri = pathStart == std::string_view::npos ? std::string_view() : uri.substr(pathStart);
  }
  size_t question = uri.find('?');
  std::string_view path = uri.substr(0, question);
  req.path = path.starts_with('/') ? percentDecode(path, false) : "/" + percentDecode(path, false);
  if (question != std::string_view::npos) req.query = parseQuery(uri.substr(question + 1));
  return req;
}

bool answerFromClient(const Request& req, const ClientTree& client, Response& res) {
  if (req.method != "GET" || req.path.starts_with("/api")) return false;
  std::string_view name = req.path;
  name.remove_prefix(1);
  if (name.empty()) name = "index.html";
  const ClientFile* file = client.find(name);
  if (file == nullptr) return false;
  serveFile(req, res, name, *file);
  return true;
}

}  // namespace tv::shell
