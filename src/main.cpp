// Start-up: command line, data directory, database, router, then web mode.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <thread>

#include "database/seed.h"
#include "server/router.h"
#include "shell/cli.h"
#include "shell/datadir.h"
#include "shell/log.h"
#include "shell/web_server.h"

namespace {

[[noreturn]] void fatal(const std::string& message) {
  tv::shell::logLine(message);
  std::_Exit(1);
}

// SIGINT and SIGTERM end web mode cleanly: stop serving, close the database, exit 0.
int runWeb(const tv::Router& router, int64_t port) {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  tv::shell::WebServer server(router);
  auto bound = server.bind(port);
  if (!bound) {
    tv::shell::logLine(bound.error().message);
    return 1;
  }
  tv::shell::logLine("鹊程 Trevanto 调试服务已启动: http://127.0.0.1:" + std::to_string(port));

  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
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

  const tv::Router router = tv::NewRouter(tv::embeddedClient());
  if (options->web) return runWeb(router, options->port);
  fatal("启动桌面程序失败: 此版本尚未包含桌面窗口，请使用 -web 启动");
}
