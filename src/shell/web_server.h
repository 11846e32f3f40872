#pragma once
// Web mode: the router served on 127.0.0.1:<port>, loopback only.

#include <cstdint>
#include <memory>

#include "database/database.h"
#include "server/router.h"

namespace tv::shell {

class WebServer {
 public:
  explicit WebServer(const Router& router);
  ~WebServer();

  // Binds 127.0.0.1:<port> and returns the port bound (port 0 lets the system choose).
  db::Result<int> bind(int64_t port);
  // Serves until stop(); false when serving failed.
  bool run();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tv::shell
