/*
 * Wraps an HTTP library server around the router: one handler, registered for six methods, copies
 * the library's request into a Request, lets the router answer and copies the Response back. The
 * constructor sets up routes and limits, bind() takes the port, and run() then serves on it, so
 * bind() must succeed before run(). stop() ends run() and has to come from another thread, because
 * run() blocks.
 */
#include "shell/web_server.h"

#include <httplib.h>

#include <cerrno>
#include <cstring>
#include <strings.h>

namespace tv::shell {

struct WebServer::Impl {
  explicit Impl(const Router& r) : router(r) {}
  // Held by reference, so the router must outlive the server.
  const Router& router;
  httplib::Server server;
};

namespace {

Request toRequest(const httplib::Request& in) {
  Request req;
  req.method = in.method;
  req.path = in.path;
  for (const auto& [k, v] : in.params) req.query.emplace_back(k, v);
  for (const auto& [k, v] : in.headers) req.headers.emplace(k, v);
  req.body = in.body;
  req.peer = in.remote_addr;
  return req;
}

// The library compresses a body set with set_content whenever the client
// accepts it (brotli costs seconds for the client bundle); answers are sent
// as they are, through a provider of known length.
void sendUncompressed(httplib::Response& out, std::string body, const std::string& contentType) {
  if (body.empty()) {
    out.set_content("", contentType);
    return;
  }
  // The library calls the provider after this function has returned, so the lambda shares
  // ownership of the body.
  auto shared = std::make_shared<std::string>(std::move(body));
  out.set_content_provider(shared->size(), contentType,
                           [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(shared->data() + offset, length);
                           });
}

}  // namespace

WebServer::WebServer(const Router& router) : impl_(std::make_unique<Impl>(router)) {
  auto handler = [this](const httplib::Request& in, httplib::Response& out) {
    Request req = toRequest(in);
    Response res = impl_->router.handle(req);
    out.status = res.status;
    std::string contentType = "text/plain; charset=utf-8";
    for (auto& [k, v] : res.headers) {
      // Content-Type is held back because setting the body writes that header itself. Names are
      // compared without case, as HTTP requires.
      if (strcasecmp(k.c_str(), "Content-Type") == 0) contentType = v;
      else out.set_header(k, v);
    }
    sendUncompressed(out, std::move(res.body), contentType);
  };
  const char* everything = R"(/.*)";
  auto& s = impl_->server;
  s.Get(everything, handler);
  s.Post(everything, handler);
  s.Put(everything, handler);
  s.Delete(everything, handler);
  s.Patch(everything, handler);
  s.Options(everything, handler);
  // The library's default also sets SO_REUSEPORT, which would let a second
  // instance share a port that is already served.
  s.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  s.set_keep_alive_max_count(1000);
  s.set_payload_max_length(64 * 1024 * 1024);
}

WebServer::~WebServer() = default;

db::Result<int> WebServer::bind(int64_t port) {
  const std::string address = "127.0.0.1:" + std::to_string(port);
  if (port < 0 || port > 65535) return std::unexpected(db::Error{"listen tcp: address " + address + ": invalid port"});
  // Cleared first so that a failure below cannot report a stale error from an earlier call.
  errno = 0;
  // Port 0 returns the number the system chose; a fixed port returns itself, or -1 on failure.
  int bound = port == 0 ? impl_->server.bind_to_any_port("127.0.0.1")
                        : (impl_->server.bind_to_port("127.0.0.1", static_cast<int>(port)) ? static_cast<int>(port) : -1);
  if (bound < 0) {
    std::string why = errno != 0 ? std::strerror(errno) : "cannot bind";
    return std::unexpected(db::Error{"listen tcp " + address + ": bind: " + why});
  }
  return bound;
}

bool WebServer::run() { return impl_->server.listen_after_bind(); }

void WebServer::stop() { impl_->server.stop(); }

}  // namespace tv::shell
