/*
 * Checks how custom-scheme URIs become ordinary requests and which of them the host answers from
 * the client files. The tests first convert a URI with schemeRequest, then offer the result to
 * answerFromClient, whose return value tells whether it filled the response.
 */
#include <gtest/gtest.h>

#include "shell/scheme_request.h"

namespace tv::shell {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The host name is dropped, a missing path becomes "/" and the fragment is cut off. Percent
// sequences are decoded in both parts, but '+' means a blank only in the query: "A+1" in a path
// would keep its plus sign.
TEST(SchemeRequestTest, UriBecomesDecodedPathAndQuery) {
  struct Case {
    std::string uri, path;
    Pairs query;
  };
  for (const Case& c : std::vector<Case>{
           {"trevanto://app/index.html", "/index.html", {}},
           {"trevanto://app", "/", {}},
           {"trevanto://app?x=1", "/", {{"x", "1"}}},
           {"trevanto://app/api/logs?page=2&keyword=%E9%97%A8%E5%BA%97+A#/logs", "/api/logs",
            {{"page", "2"}, {"keyword", "门店 A"}}},
           {"trevanto://app/api/stores/%E4%B8%80+1", "/api/stores/一+1", {}},
           {"trevanto://app/assets/app.js#top", "/assets/app.js", {}},
       }) {
    Request req = schemeRequest("GET", c.uri);
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.path, c.path) << c.uri;
    EXPECT_EQ(req.query, c.query) << c.uri;
    // No network peer exists for these requests, and clientIP maps an empty one to 127.0.0.1.
    EXPECT_TRUE(req.peer.empty());
  }
}

// "/" is answered although the tree has no such entry. A missing asset, a POST and an API path
// return false, which leaves the request to another handler.
TEST(SchemeRequestTest, HostAnswersOnlyGetsForClientFiles) {
  const ClientTree client{
      {"index.html", "<!doctype html>", 1766000000},
      {"assets/app.js", "console.log(1)", 1766000000},
  };
  struct Case {
    std::string method, uri;
    bool byHost;
  };
  for (const Case& c : std::vector<Case>{
           {"GET", "trevanto://app/", true},
           {"GET", "trevanto://app/assets/app.js", true},
           {"GET", "trevanto://app/assets/missing.js", false},
           {"POST", "trevanto://app/index.html", false},
           {"GET", "trevanto://app/api/health", false},
       }) {
    Request req = schemeRequest(c.method, c.uri);
    Response res;
    EXPECT_EQ(answerFromClient(req, client, res), c.byHost) << c.method << " " << c.uri;
  }

  Request script = schemeRequest("GET", "trevanto://app/assets/app.js");
  Response res;
  // Stops here on false, because the checks below need a filled response.
  ASSERT_TRUE(answerFromClient(script, client, res));
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "console.log(1)");
  // The tree entry names no content type, so it has to follow from the file path.
  EXPECT_EQ(res.header("Content-Type"), "text/javascript; charset=utf-8");
}

}  // namespace
}  // namespace tv::shell
