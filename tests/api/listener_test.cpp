/*
 * Tests the web server over real loopback sockets: Serving runs a listener on its own thread, and
 * RawClient writes hand-made bytes to it and parses what comes back. They cover what happens
 * around the router: refusing malformed or oversized requests, checking the Host field, limiting
 * connections, enforcing deadlines, and keeping waiting handlers from blocking other connections.
 * Several tests shorten the limits or lower the caps through WebLimits, so their expected results
 * depend on those numbers.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "shell/web_server.h"
#include "support/api_fixture.h"

namespace tv::test {
namespace {

namespace http = boost::beast::http;
using namespace std::chrono_literals;

// Header names are compared without regard to case, as HTTP requires. When a field is repeated,
// the first value is kept.
struct Reply {
  int status = 0;
  std::map<std::string, std::string, CaseInsensitiveLess> headers;
  std::string body;

  // With exceptions switched off, a body that is not JSON gives a discarded value instead of
  // throwing from the parser.
  json envelope() const { return json::parse(body, nullptr, false); }
};

// A blocking loopback client that sends raw bytes, so that malformed and
// partial requests can be sent as they are. Every read gives up after 5 s.
class RawClient {
 public:
  // The source may be another 127.x.x.x address, which lets one test process appear to the server
  // as several clients. The local port stays 0, so the system picks a free one.
  explicit RawClient(int port, const char* source = "127.0.0.1") : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    // The limit applies to each recv, not to a whole answer: one that arrives in pieces may take
    // longer than 5 s in total.
    timeval timeout{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in local{.sin_family = AF_INET};
    inet_pton(AF_INET, source, &local.sin_addr);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    sockaddr_in server{.sin_family = AF_INET, .sin_port = htons(static_cast<uint16_t>(port))};
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
  }
  // The moved-from client is left with -1 so that its destructor does not close the socket now
  // owned by the new one. The tests keep clients in vectors, which move them when they grow.
  RawClient(RawClient&& other) noexcept : fd_(std::exchange(other.fd_, -1)), pending_(std::move(other.pending_)) {}
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }

  // False once the server no longer takes bytes.
  bool send(std::string_view bytes) {
    // The system may take only part of the bytes in one call, so the rest is sent again until
    // nothing is left.
    while (!bytes.empty()) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error result; without it SIGPIPE
      // would end the whole test process.
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // The next answer; none when the connection ends (or stays silent) first.
  std::optional<Reply> read() {
    // A fresh parser for each answer, while unread bytes carry over in pending_. The parser is
    // never told of the end of the connection, so an answer needs a length or chunks to count as
    // complete.
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    while (true) {
      // Bytes left from an earlier read are parsed before the socket is touched. Otherwise the
      // second of two answers that arrived together would be waited for in vain.
      if (!pending_.empty()) {
        boost::beast::error_code ec;
        size_t used = parser.put(boost::asio::buffer(pending_), ec);
        // Only what the parser consumed is removed; anything after the end of this answer belongs
        // to the next one.
        pending_.erase(0, used);
        // need_more only says that the answer is still incomplete. Any other error means the bytes
        // are not a valid answer.
        if (ec && ec != http::error::need_more) return std::nullopt;
        if (parser.is_done()) break;
        // The parser can stop after the header block with body bytes still in hand, so it is run
        // again before more is read.
        if (!ec && used > 0) continue;
      }
      if (!fill()) return std::nullopt;
    }
    Reply reply;
    auto& message = parser.get();
    reply.status = static_cast<int>(message.result_int());
    for (const auto& field : message) {
      reply.headers.emplace(std::string(field.name_string().data(), field.name_string().size()),
                            std::string(field.value().data(), field.value().size()));
    }
    reply.body = std::move(message.body());
    return reply;
  }

  // True when the server closes the connection without sending anything more.
  bool closedByServer() {
    // Zero from recv is an orderly close. A received byte, a reset or the 5 s timeout all give
    // false. It looks at the socket only, so earlier answers should have been read completely.
    char byte = 0;
    return recv(fd_, &byte, 1, 0) == 0;
  }

 private:
  // Waits for one piece of data and appends it; false covers a close, an error and the timeout
  // alike.
  bool fill() {
    char chunk[16 * 1024];
    ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    pending_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  // Owned by this object; -1 once it has been moved from.
  int fd_;
  std::string pending_;
};

// The listener on a free port, serving on its own thread for the test's length.
class Serving {
 public:
  explicit Serving(const Router& router, shell::WebLimits limits = {}) : server_(router, limits) {
    // Port 0 asks the system for a free port. Binding happens before the thread starts, so port()
    // is already settled when the constructor returns.
    auto bound = server_.bind(0);
    EXPECT_TRUE(bound) << bound.error().message;
    port_ = bound.value_or(0);
    // run() occupies the thread until stop() is called, and it must report success when it ends.
    thread_ = std::thread([this] { EXPECT_TRUE(server_.run()); });
  }
  ~Serving() {
    // stop() has to come first, since the join waits for run() to return.
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  // Each header line in extra must end with its own CRLF, because the blank line that closes the
  // header block follows directly.
  std::string get(const std::string& target, const std::string& extra = "") const {
    return "GET " + target + " HTTP/1.1\r\nHost: " + host() + "\r\n" + extra + "\r\n";
  }

 private:
  shell::WebServer server_;
  int port_ = 0;
  std::thread thread_;
};

using ListenerTest = ApiTest;

TEST_F(ListenerTest, ServesTheRouterOnOneKeptOpenConnection) {
  Serving serving(*router_);
  // Uses an address other than the default, so that the log check below can tell the peer's
  // address from a fixed 127.0.0.1.
  RawClient client(serving.port(), "127.0.0.2");

  ASSERT_TRUE(client.send(serving.get("/api/health")));
  auto health = client.read();
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(health->headers["Content-Type"], "application/json; charset=utf-8");

  const std::string credentials = json{{"username", "admin"}, {"password", kAdminPassword}}.dump();
  ASSERT_TRUE(client.send("POST /api/auth/login HTTP/1.1\r\nHost: " + serving.host() +
                          "\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(credentials.size()) + "\r\n\r\n" + credentials));
  auto login = client.read();
  ASSERT_TRUE(login);
  ASSERT_EQ(login->status, 200) << login->body;
  const std::string token = login->envelope()["data"]["token"];
  // The client's address reaches the handlers.
  EXPECT_EQ(scalar("SELECT ip FROM sys_log WHERE action='登录' ORDER BY id DESC LIMIT 1"), "127.0.0.2");

  // Two requests sent at once are answered in order.
  ASSERT_TRUE(client.send(serving.get("/api/auth/me", "Authorization: Bearer " + token + "\r\n") +
                          serving.get("/api/stores/x/y?page=1")));
  // Both answers may arrive in one piece; the first read then leaves the second in the client's
  // buffer for the next call.
  auto me = client.read();
  auto unknown = client.read();
  ASSERT_TRUE(me && unknown);
  EXPECT_EQ(me->envelope()["data"]["user"]["username"], "admin");
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(unknown->envelope()["message"], "接口不存在");
}

TEST_F(ListenerTest, APortInUseIsReported) {
  shell::WebServer first(*router_);
  auto port = first.bind(0);
  ASSERT_TRUE(port);
  shell::WebServer second(*router_);
  // The first server has not been run, so binding alone must be enough to hold the port.
  auto taken = second.bind(*port);
  ASSERT_FALSE(taken);
  EXPECT_NE(taken.error().message.find("127.0.0.1:" + std::to_string(*port)), std::string::npos);
  // 70000 is above 65535. Cut down to 16 bits it would become 4464 and might bind, so it has to be
  // refused instead.
  EXPECT_FALSE(second.bind(70000));
}

TEST_F(ListenerTest, TransportRefusalsAnswerWithTheEnvelope) {
  Serving serving(*router_);
  const std::string host = "Host: " + serving.host() + "\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
    std::string message;
  };
  // The declared length is 8 * 1024 * 1024 + 1 with no body sent, so the refusal must come from
  // the header alone. BREW is well formed as a method and therefore gets the router's 404 instead
  // of a 400.
  const std::vector<Case> cases = {
      {"not a request line", "NOT A REQUEST\r\n\r\n", 400, "请求行格式不正确"},
      {"a target without a slash", "GET api/health HTTP/1.1\r\n" + host + "\r\n", 400, "请求行格式不正确"},
      {"an unknown version", "GET /api/health HTTP/2.0\r\n" + host + "\r\n", 400, "请求行格式不正确"},
      {"a malformed field", "GET /api/health HTTP/1.1\r\n" + host + "Bad Field: x\r\n\r\n", 400, "请求头格式不正确"},
      {"a malformed length", "POST /api/auth/login HTTP/1.1\r\n" + host + "Content-Length: 12x\r\n\r\n", 400,
       "请求头格式不正确"},
      {"malformed chunks", "POST /api/auth/login HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
       400, "分块传输的请求内容格式不正确"},
      {"a declared length over the limit",
       "POST /api/auth/login HTTP/1.1\r\n" + host + "Content-Length: 8388609\r\n\r\n", 413,
       "请求内容过大，不能超过 8 MB"},
      {"an unknown method on the API", "BREW /api/health HTTP/1.1\r\n" + host + "\r\n", 404, "接口不存在"},
      // No length and no chunks: an empty body, answered by the handler at once.
      {"a POST without a length", "POST /api/auth/login HTTP/1.1\r\n" + host + "\r\n", 400, "请输入账号和密码"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own connection, so bytes left over from a malformed request cannot affect
    // the next one.
    RawClient client(serving.port());
    ASSERT_TRUE(client.send(c.request));
    auto reply = client.read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->headers["Content-Type"], "application/json; charset=utf-8");
    EXPECT_EQ(reply->envelope()["code"], 1);
    EXPECT_EQ(reply->envelope()["message"], c.message);
  }
}

TEST_F(ListenerTest, BodiesAndHeaderBlocksOverTheLimitAreRefused) {
  Serving serving(*router_);
  {
    SCOPED_TRACE("a chunked body of 9 MB");
    RawClient client(serving.port());
    // The size is 1048576 bytes, or 100000 in hexadecimal, which is the chunk length sent below.
    const std::string chunk(1024 * 1024, 'x');
    ASSERT_TRUE(client.send("POST /api/auth/login HTTP/1.1\r\nHost: " + serving.host() +
                            "\r\nTransfer-Encoding: chunked\r\n\r\n"));
    // Nine chunks pass 8 MB, and no closing chunk follows. The server must therefore refuse while
    // the body is still open.
    for (int i = 0; i < 9; ++i) {
      if (!client.send("100000\r\n" + chunk + "\r\n")) break;  // refused part-way
    }
    auto reply = client.read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 413);
    EXPECT_EQ(reply->envelope()["message"], "请求内容过大，不能超过 8 MB");
  }
  {
    SCOPED_TRACE("a header block of 100 KB");
    RawClient client(serving.port());
    std::string request = "GET /api/health HTTP/1.1\r\nHost: " + serving.host() + "\r\n";
    // Each line takes 54 to 57 bytes, so 2000 of them come to about 113000 bytes, well over 64 KB.
    for (int i = 0; i < 2000; ++i) request += "X-Filler-" + std::to_string(i) + ": " + std::string(40, 'y') + "\r\n";
    // The result is ignored because the server may refuse and stop reading before everything is
    // sent.
    client.send(request + "\r\n");
    auto reply = client.read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 431);
    EXPECT_EQ(reply->envelope()["message"], "请求头过大，不能超过 64 KB");
  }
  {
    SCOPED_TRACE("a body at the limit is taken");
    RawClient client(serving.port());
    // Exactly 8388608 bytes, so the limit itself is still allowed. The blanks hold no credentials,
    // and the login handler's own message proves that the body got through.
    const std::string body(8 * 1024 * 1024, ' ');
    ASSERT_TRUE(client.send("POST /api/auth/login HTTP/1.1\r\nHost: " + serving.host() +
                            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
    auto reply = client.read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->envelope()["message"], "请输入账号和密码");
  }
}

TEST_F(ListenerTest, OnlyLoopbackHostNamesAreServed) {
  Serving serving(*router_);
  const std::string port = std::to_string(serving.port());
  // A neighbouring port that is still valid: 65535 has no successor, so 1 is used there.
  const std::string other = std::to_string(serving.port() == 65535 ? 1 : serving.port() + 1);
  struct Case {
    std::string request;
    int status;
  };
  // The Host must be a loopback name, in any letter case, together with the port actually served.
  // A missing port, a second Host field and an HTTP/1.0 request without any Host are all refused.
  const std::vector<Case> cases = {
      {"GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n", 200},
      {"GET /api/health HTTP/1.1\r\nHost: LocalHost:" + port + "\r\n", 200},
      {"GET /api/health HTTP/1.1\r\nHost: [::1]:" + port + "\r\n", 200},
      {"GET /api/health HTTP/1.1\r\nHost: rebound.example:" + port + "\r\n", 403},
      {"GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:" + other + "\r\n", 403},
      {"GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n", 403},
      {"GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nHost: rebound.example\r\n", 403},
      {"GET /api/health HTTP/1.0\r\n", 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    RawClient client(serving.port());
    // The cases stop inside the header block; this adds a foreign Origin and the blank line that
    // ends it.
    ASSERT_TRUE(client.send(c.request + "Origin: http://rebound.example\r\n\r\n"));
    auto reply = client.read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    // Checked for the accepted requests too: a foreign origin never receives permission to read
    // the answer.
    EXPECT_EQ(reply->headers.count("Access-Control-Allow-Origin"), 0u);
    if (c.status == 403) {
      EXPECT_EQ(reply->envelope()["message"],
                "只能通过本机地址访问本服务，请使用 http://127.0.0.1:" + port + " 或 http://localhost:" + port);
    }
  }
}

TEST_F(ListenerTest, ConnectionsAreCappedPerAddressAndInTotal) {
  // Two per address and three in total, so each cap can be reached without the other.
  Serving serving(*router_, {.connectionsPerAddress = 2, .connectionsTotal = 3});
  // Gives the status of a health request, or 0 when the connection brings no answer.
  auto served = [&](RawClient& client) {
    auto reply = client.send(serving.get("/api/health")) ? client.read() : std::nullopt;
    return reply ? reply->status : 0;
  };
  // Nothing is sent here: a connection over a cap is answered with 503 as soon as it is made.
  auto refused = [](RawClient& client) {
    auto reply = client.read();
    return reply && reply->status == 503 && reply->envelope()["message"] == "连接数已达上限，请稍后重试";
  };
  std::vector<RawClient> held;
  held.emplace_back(serving.port());
  held.emplace_back(serving.port());
  // The answers prove that both connections have been accepted and counted before the third one
  // arrives.
  for (RawClient& client : held) EXPECT_EQ(served(client), 200);
  RawClient thirdFromOneAddress(serving.port());
  EXPECT_TRUE(refused(thirdFromOneAddress));
  RawClient another(serving.port(), "127.0.0.2");
  EXPECT_EQ(served(another), 200);
  // This address holds no connection yet, so only the total of three can cause the refusal.
  RawClient overTotal(serving.port(), "127.0.0.3");
  EXPECT_TRUE(refused(overTotal));

  // A closed connection gives its place back.
  held.pop_back();
  int status = 0;
  // The server notices the close in its own time, so the attempt is repeated for about 5 s. Each
  // failed attempt closes its own connection at the end of the round.
  for (int tries = 0; tries < 50 && status != 200; ++tries) {
    std::this_thread::sleep_for(100ms);
    RawClient again(serving.port());
    status = served(again);
  }
  EXPECT_EQ(status, 200);
}

TEST_F(ListenerTest, IdleAndSlowClientsNeitherStallNorStay) {
  // Only the deadlines are shortened; the connection caps keep their defaults, which must admit
  // all the clients below from a single address.
  Serving serving(*router_, {.headerDeadline = 500ms, .idleTimeout = 300ms, .bodyDeadline = 500ms});
  std::vector<RawClient> idle;
  for (int i = 0; i < 500; ++i) idle.emplace_back(serving.port());
  // Half stop inside the header block, half inside the body: more than the listener's workers.
  std::vector<RawClient> slow;
  for (int i = 0; i < 16; ++i) {
    slow.emplace_back(serving.port());
    // The body variant announces 100 bytes and sends 6, so the server is left waiting for the
    // rest.
    slow.back().send(i % 2 ? "GET /api/health HTTP/1.1\r\nHo"
                           : "POST /api/auth/login HTTP/1.1\r\nHost: " + serving.host() +
                                 "\r\nContent-Length: 100\r\n\r\n{\"user");
  }

  RawClient probe(serving.port());
  ASSERT_TRUE(probe.send(serving.get("/api/health")));
  auto health = probe.read();
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);

  EXPECT_TRUE(probe.closedByServer()) << "a kept-open connection is closed when idle";
  // A client that stopped in the middle of a request is told so with 408, unlike an idle one,
  // which is closed without an answer.
  for (RawClient& client : slow) {
    auto reply = client.read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 408);
    EXPECT_EQ(reply->envelope()["message"], "请求接收超时，请重试");
  }
  EXPECT_TRUE(idle.front().closedByServer());
  EXPECT_TRUE(idle.back().closedByServer());
}

// Router calls that wait (on the database, on a password hash) must not keep
// the other connections of their thread waiting.
std::shared_future<void> releaseWaitingCalls;

// A plain function cannot capture the test's future, so it uses the global one, which has to be
// set before the first request reaches it.
void waitForRelease(Context& ctx) {
  releaseWaitingCalls.wait();
  ctx.ok(json{});
}

void answerAtOnce(Context& ctx) { ctx.ok(json{{"status", "ok"}}); }

TEST_F(ListenerTest, RouterCallsThatWaitDoNotHoldUpOtherConnections) {
  // The routes are given without /api, while the clients below request them with it. Both are
  // public, so no login is needed.
  const Router router(ClientTree{},
                      {{"GET", "/wait", kPublic, waitForRelease}, {"GET", "/health", kPublic, answerAtOnce}});
  Serving serving(router);
  // Declared after serving and therefore destroyed before it. Dropping an unset promise also makes
  // the future ready, so the waiting handlers return and the listener can stop.
  std::promise<void> release;  // given up before the listener stops, also when the test fails
  releaseWaitingCalls = release.get_future().share();
  std::vector<RawClient> waiting;
  for (int i = 0; i < 12; ++i) {  // more than the listener has event loops
    waiting.emplace_back(serving.port());
    ASSERT_TRUE(waiting.back().send(serving.get("/api/wait")));
  }
  // A single probe could land on a thread without a waiting call, so several connections are
  // tried.
  for (int i = 0; i < 8; ++i) {
    RawClient probe(serving.port());
    ASSERT_TRUE(probe.send(serving.get("/api/health")));
    auto health = probe.read();
    ASSERT_TRUE(health) << "connection " << i << " went unanswered";
    EXPECT_EQ(health->status, 200);
  }
  // One release wakes all twelve calls through the shared future, and each must still deliver its
  // answer.
  release.set_value();
  for (RawClient& client : waiting) {
    auto reply = client.read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
  }
}

TEST_F(ListenerTest, ABodyAnnouncedWithExpectContinueIsInvited) {
  Serving serving(*router_);
  RawClient client(serving.port());
  // Only the header block is sent. The two announced bytes are held back until the server asks for
  // them.
  ASSERT_TRUE(client.send("POST /api/auth/login HTTP/1.1\r\nHost: " + serving.host() +
                          "\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
  // A 100 answer has no body, so the client reads it as a complete reply of its own, before the
  // final one.
  auto invitation = client.read();
  ASSERT_TRUE(invitation);
  EXPECT_EQ(invitation->status, 100);
  ASSERT_TRUE(client.send("{}"));
  auto reply = client.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->envelope()["message"], "请输入账号和密码");
}

}  // namespace
}  // namespace tv::test
