/*
 * Checks how the router picks an answer: an API route, a JSON refusal for unknown API paths, or a
 * file of the client tree with the entry page as fallback. SetUp puts a router over a small
 * in-memory tree into router_, which call() sends its requests through. Tests that need other
 * routes or another tree replace router_ before their first request. Caching, partial content and
 * faults in a handler are checked on the same path.
 */
#include <stdexcept>

#include "server/auth.h"
#include "support/api_fixture.h"

namespace tv::test {
namespace {

// Stands in for a handler with a fault. The text "boom" must not turn up in the answer.
void throwingHandler(Context&) { throw std::runtime_error("boom"); }

class RouterTest : public ApiTest {
 protected:
  // Replaces the router of the base fixture but keeps the rest of its set-up. The third value of
  // each entry is the file's modification time, which the Last-Modified header needs.
  void SetUp() override {
    ApiTest::SetUp();
    ClientTree client{
        {"index.html", "<!doctype html><title>鹊程</title>", 1766000000},
        {"assets/app.js", "console.log(1)", 1766000000},
    };
    router_ = std::make_unique<Router>(NewRouter(client));
  }
};

TEST_F(RouterTest, ApiPathsThatMatchNoRouteAnswerNotFound) {
  // The match is exact: a trailing slash or a method without an entry is not found either. "/apix"
  // shows that anything beginning with "/api" gets the JSON refusal and never the entry page.
  for (auto [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/api/unknown"}, {"GET", "/apix"}, {"DELETE", "/api/auth/me"}, {"GET", "/api/health/"},
           {"GET", "/api"}}) {
    Answer a = call(method, path);
    EXPECT_EQ(a.status, 404) << method << " " << path;
    // Compared as text, so the order of the keys and the spacing count too.
    EXPECT_EQ(a.raw.body, R"({"code":1,"message":"接口不存在"})") << method << " " << path;
  }
}

TEST_F(RouterTest, HealthAndAboutNeedNoSession) {
  Answer health = call("GET", "/api/health");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.raw.body, R"({"code":0,"data":{"status":"ok"},"message":"ok"})");
  EXPECT_EQ(health.raw.header("Content-Type"), "application/json; charset=utf-8");

  // A public route must not reject a token it does not know, or a browser holding an old session
  // could not load this.
  Answer about = call("GET", "/api/about", "", "expired-or-unknown-token");
  EXPECT_EQ(about.status, 200);
  EXPECT_EQ(about.body["data"]["name"], "鹊程 Trevanto");
  EXPECT_EQ(about.body["data"]["version"], "V1.0.0");
}

TEST_F(RouterTest, OtherPathsServeTheClientTree) {
  struct Case {
    std::string path;
    std::string body;
    std::string type;
  };
  const std::string index = "<!doctype html><title>鹊程</title>";
  // Only the exact path of a file yields that file. A client-side page such as /orders, a bare
  // directory name and a path climbing out with ".." all match no entry and get the entry page
  // with status 200.
  for (const Case& c : std::vector<Case>{{"/", index, "text/html; charset=utf-8"},
                                         {"/orders", index, "text/html; charset=utf-8"},
                                         {"/assets", index, "text/html; charset=utf-8"},
                                         {"/assets/../../etc/passwd", index, "text/html; charset=utf-8"},
                                         {"/assets/app.js", "console.log(1)", "text/javascript; charset=utf-8"}}) {
    Answer a = call("GET", c.path);
    EXPECT_EQ(a.status, 200) << c.path;
    EXPECT_EQ(a.raw.body, c.body) << c.path;
    EXPECT_EQ(a.raw.header("Content-Type"), c.type) << c.path;
    EXPECT_FALSE(a.raw.header("Last-Modified").empty()) << c.path;
  }
}

TEST_F(RouterTest, StaticFilesHonourConditionalAndRangeRequests) {
  // Built by hand because these cases need request headers, which are set on the Request itself.
  Request req;
  req.method = "GET";
  req.path = "/assets/app.js";
  // Both ends of a byte range are inclusive, so 0-6 is seven bytes, "console", out of the 14 in
  // the file.
  req.headers["Range"] = "bytes=0-6";
  Response part = router_->handle(req);
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "console");
  EXPECT_EQ(part.header("Content-Range"), "bytes 0-6/14");

  // The range has to go before the second request, so that the 304 answers a plain conditional
  // request for the whole file. Sending back the file's own time means it has not changed since.
  req.headers.erase("Range");
  req.headers["If-Modified-Since"] = part.header("Last-Modified");
  EXPECT_EQ(router_->handle(req).status, 304);
}

// Built assets carry a hash in their names and never change; the entry page and the paths that fall
// back to it must be checked again, or a new build would load last build's assets.
TEST_F(RouterTest, HashedAssetsAreCachedForGoodAndTheEntryPageIsRevalidated) {
  // The last path lies under /assets/ but has no file, so it receives the entry page. The cache
  // rule must follow what is served, not the prefix: otherwise a browser would keep that page
  // under a script's name for 31536000 seconds, or 365 days.
  for (auto [path, cache] : std::vector<std::pair<std::string, std::string>>{
           {"/assets/app.js", "public, max-age=31536000, immutable"},
           {"/", "no-cache"},
           {"/index.html", "no-cache"},
           {"/orders", "no-cache"},
           {"/assets/missing.js", "no-cache"}}) {
    EXPECT_EQ(call("GET", path).raw.header("Cache-Control"), cache) << path;
  }
}

// The browser asks for /favicon.ico by itself; the client build has one (make builds it before the tests).
TEST_F(RouterTest, TheBuiltClientAnswersTheIconAtItsUsualPath) {
  router_ = std::make_unique<Router>(NewRouter(ClientTree::FromDirectory(TV_SOURCE_DIR "/frontend/dist")));
  Answer icon = call("GET", "/favicon.ico");
  EXPECT_EQ(icon.status, 200);
  EXPECT_EQ(icon.raw.header("Content-Type"), "image/x-icon");
  // The length is given because the bytes begin with a zero; without it the string would end there
  // and be empty.
  EXPECT_EQ(icon.raw.body.substr(0, 4), std::string("\0\0\1\0", 4)) << "an icon file";
  EXPECT_EQ(icon.raw.header("Cache-Control"), "no-cache");
}

TEST_F(RouterTest, WithoutAClientTreeUnknownPathsGetAPlainNotFound) {
  // With no entry page to fall back on, the answer is a 404 without a JSON body, unlike the one
  // for API paths.
  router_ = std::make_unique<Router>(NewRouter(ClientTree{}));
  Answer a = call("GET", "/orders");
  EXPECT_EQ(a.status, 404);
  EXPECT_TRUE(a.body.is_null());
}

TEST_F(RouterTest, AFaultingHandlerAnswers500AndTheNextRequestIsServed) {
  // Route entries are written without the "/api" prefix, which the router adds: "/boom" is reached
  // as /api/boom. The second route shows that the exception does not outlive its own request.
  router_ = std::make_unique<Router>(
      ClientTree{}, std::vector<RouteEntry>{{"GET", "/boom", kPublic, throwingHandler}, {"GET", "/health", kPublic,
                                                                                      [](Context& c) {
                                                                                        c.ok(json{{"status", "ok"}});
                                                                                      }}});
  Answer boom = call("GET", "/api/boom");
  EXPECT_EQ(boom.status, 500);
  EXPECT_EQ(boom.raw.body, R"({"code":1,"message":"系统处理请求时出现异常，请稍后重试"})");
  EXPECT_EQ(call("GET", "/api/health").status, 200);
}

TEST_F(RouterTest, LiteralSegmentsWinOverParameters) {
  // Static, so the handlers below can write to it without capturing anything.
  static std::string seen;
  // The parameter route is listed first on purpose. If the router took the first match in table
  // order, "export" would be read as a store id.
  router_ = std::make_unique<Router>(
      ClientTree{},
      std::vector<RouteEntry>{
          {"GET", "/stores/:id", kPublic, [](Context& c) { seen = "id=" + c.param("id"); c.ok(json::object()); }},
          {"GET", "/stores/export", kPublic, [](Context& c) { seen = "export"; c.ok(json::object()); }}});
  call("GET", "/api/stores/export");
  EXPECT_EQ(seen, "export");
  call("GET", "/api/stores/42");
  EXPECT_EQ(seen, "id=42");
}

}  // namespace
}  // namespace tv::test
