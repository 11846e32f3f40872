/*
 * Runs the web server on a real loopback socket and checks that HTTP requests reach the router,
 * including a login whose token opens a later request. It also checks that a port that cannot be
 * bound is reported as an error.
 */
#include <httplib.h>

#include <thread>

#include "shell/web_server.h"
#include "support/api_fixture.h"

namespace tv::test {
namespace {

using ListenerTest = ApiTest;

TEST_F(ListenerTest, ServesTheRouterOnLoopback) {
  shell::WebServer server(*router_);
  // Port 0 asks the system for a free port; bind returns the one chosen.
  auto port = server.bind(0);
  ASSERT_TRUE(port) << port.error().message;
  // run blocks while serving, so it needs its own thread; stop must come before join.
  std::thread serving([&] { EXPECT_TRUE(server.run()); });

  httplib::Client client("127.0.0.1", *port);
  auto health = client.Get("/api/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(health->get_header_value("Content-Type"), "application/json; charset=utf-8");

  auto login = client.Post("/api/auth/login",
                           json{{"username", "admin"}, {"password", kAdminPassword}}.dump(), "application/json");
  ASSERT_TRUE(login);
  ASSERT_EQ(login->status, 200) << login->body;
  const std::string token = json::parse(login->body)["data"]["token"];

  auto me = client.Get("/api/auth/me", {{"Authorization", "Bearer " + token}});
  ASSERT_TRUE(me);
  EXPECT_EQ(json::parse(me->body)["data"]["user"]["username"], "admin");
  auto unknown = client.Get("/api/stores/x/y");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);

  server.stop();
  serving.join();
}

TEST_F(ListenerTest, APortInUseIsReported) {
  shell::WebServer first(*router_);
  auto port = first.bind(0);
  ASSERT_TRUE(port);
  shell::WebServer second(*router_);
  auto taken = second.bind(*port);
  ASSERT_FALSE(taken);
  EXPECT_NE(taken.error().message.find("127.0.0.1:" + std::to_string(*port)), std::string::npos);
  // 70000 is above the highest TCP port, 65535.
  EXPECT_FALSE(second.bind(70000));
}

}  // namespace
}  // namespace tv::test
