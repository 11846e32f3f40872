// Start-up: command line, data directory, database, router, then the desktop window or web mode.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "database/seed.h"
#include "server/router.h"
#include "shell/cli.h"
#include "shell/datadir.h"
#include "shell/desktop.h"
#include "shell/log.h"
#include "shell/web_server.h"

namespace {

[[noreturn]] void fatal(const std::string& message) {
  tv::shell::logLine(message);
  std::_Exit(1);
}

// SIGINT and SIGTERM end web mode cleanly: stop serving, close the database, exit 0.
// The handler only wakes the waiting thread. It may run on any thread, also on
// those the web view's libraries start before main, which a blocked signal mask
// would not cover.
int stopPipe[2] = {-1, -1};

void onStopSignal(int) {
  const char byte = 0;
  [[maybe_unused]] ssize_t written = write(stopPipe[1], &byte, 1);
}

int runWeb(const tv::Router& router, int64_t port) {
  if (pipe2(stopPipe, O_CLOEXEC) != 0) {
    tv::shell::logLine(std::string("pipe: ") + std::strerror(errno));
    return 1;
  }
  struct sigaction stop {};
  stop.sa_handler = onStopSignal;
  stop.sa_flags = SA_RESTART;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);

  tv::shell::WebServer server(router);
  auto bound = server.bind(port);
  if (!bound) {
    tv::shell::logLine(bound.error().message);
    return 1;
  }
  tv::shell::logLine("鹊程 Trevanto 调试服务已启动: http://127.0.0.1:" + std::to_string(port));

  std::thread waiter([&] {
    char byte = 0;
    while (read(stopPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    server.stop();
  });
  bool served = server.run();
  if (!served) {
    tv::shell::logLine("http: Server closed unexpectedly");
    std::_Exit(1);
  }
  waiter.join();
  if (auto closed = tv::db::Close(); !closed) tv::shell::logLine("关闭数据库失败: " + closed.error().message);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = tv::shell::parseCommandLine(std::vector<std::string>(argv, argv + argc));
  if (!options) {
    std::fputs(options.error().message.c_str(), stderr);
    return options.error().status;
  }

  auto dataDir = tv::shell::ensureDataDir(tv::shell::configBase());
  if (!dataDir) fatal("初始化数据目录失败: " + dataDir.error().message);

  auto seeded = tv::db::OpenDatabase(*dataDir + "/trevanto.db", tv::db::Installation::FromEnvironment());
  if (!seeded) fatal("初始化数据库失败: " + seeded.error().message);
  if (!seeded->passwordFile.empty()) tv::shell::logLine("初始账号密码已写入 " + seeded->passwordFile);

  const tv::ClientTree client = tv::embeddedClient();
  const tv::Router router = tv::NewRouter(client);
  if (options->web) return runWeb(router, options->port);
  if (auto shown = tv::shell::runDesktop(router, client); !shown) fatal("启动桌面程序失败: " + shown.error().message);
  if (auto closed = tv::db::Close(); !closed) tv::shell::logLine("关闭数据库失败: " + closed.error().message);
  return 0;
}
