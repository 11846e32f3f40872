#pragma once
// Web mode: the router served on 127.0.0.1:<port>, loopback only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "database/database.h"
#include "server/router.h"

namespace tv::shell {

// What one client may cost the listener. Every refusal is answered with the
// failure envelope.
struct WebLimits {
  size_t bodyBytes = 8 * 1024 * 1024;  // Content-Length and chunked alike → 413
  size_t headerBytes = 64 * 1024;      // request line and header fields → 431
  std::chrono::milliseconds headerDeadline{10'000};  // from the first byte of a request → 408
  std::chrono::milliseconds idleTimeout{5'000};      // a kept-open connection between requests
  std::chrono::milliseconds bodyDeadline{30'000};    // from the end of the header block → 408
  int connectionsPerAddress = 768;  // → 503
  int connectionsTotal = 1024;      // → 503
};

class WebServer {
 public:
  explicit WebServer(const Router& router, WebLimits limits = {});
  ~WebServer();

  // Binds 127.0.0.1:<port> and returns the port bound (port 0 lets the system choose).
  db::Result<int> bind(int64_t port);
  // Serves until stop(); false when serving failed.
  bool run();
  // May be called from any thread, also before run().
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tv::shell
