// Every route, fed what a careless or hostile client sends, answers an
// envelope with a 4xx status or a success: never 500, never a crash.
#include <string>
#include <vector>

#include "server/router.h"
#include "support/api_fixture.h"

namespace tv::test {
namespace {

// Member names the request records of every area use.
const std::vector<std::string> kFieldNames = {
    "id",         "store_id",   "line_id",     "sku_id",      "vehicle_id", "driver_id",  "task_id",
    "wave_id",    "pick_id",    "qty",         "qty_done",    "qty_short",  "qty_recv",   "short_qty",
    "damage_qty", "reject_qty", "crate_lent",  "crate_returned", "actual_qty", "amount",  "price",
    "price_deliver", "temp_out", "temp_layer", "month",       "period",     "order_date", "wave_date",
    "date",       "shift",      "status",      "action",      "remark",     "reason",     "name",
    "username",   "password",   "role_code",   "items",       "permissions", "expire_date", "batch_no",
    "seal_no",    "arrive_at",  "punch_type",  "result",      "keyword",    "mileage",    "capacity_kg",
    "weight_kg",  "volume_m3",  "window_start", "window_end", "picker_id",  "checker",    "value",
};

// Gives every known name the same value, so one body can go to any route without knowing which
// fields that route reads.
json everyField(const json& value) {
  json body = json::object();
  for (const std::string& name : kFieldNames) body[name] = value;
  return body;
}

// The first 14 bodies are written by hand, mostly as raw text, since dump could not produce broken
// JSON or invalid UTF-8. The 12 after them are well-formed objects with unsuitable values. The
// test reports a body by its index, so #14 is the one that holds "x" in every field.
std::vector<std::string> hostileBodies() {
  // 1 << 20 is 1,048,576 characters. Four fields of it make a body of a little over 4 MB.
  const std::string megabyte(1 << 20, 'x');
  std::vector<std::string> bodies = {
      "",
      "null",
      "[]",
      "[{}]",
      "\"text\"",
      "-1",
      "{",
      "{\"qty\":1e999}",
      "{\"name\":\"\xff\xfe\"}",
      std::string(100000, '[') + std::string(100000, ']'),
      "{\"items\":" + std::string(20000, '[') + std::string(20000, ']') + "}",
      "{\"items\":[null,1,\"x\",{\"sku_id\":\"1\"},{\"sku_id\":1,\"qty\":1e300}]}",
      "{\"remark\":\"a\\u0000b\",\"name\":\"\\ud800\"}",
      json{{"name", megabyte}, {"remark", megabyte}, {"seal_no", megabyte}, {"month", megabyte}}.dump(),
  };
  // The values mix wrong types with extremes: the largest int64, where adding one overflows,
  // 1e300, which fits a double but no integer type, and a text shaped like a date with month 13.
  for (const json& value : {json("x"), json(1.5), json(-1), json(0), json(9223372036854775807LL), json(1e300),
                            json(-1e300), json::array({1}), json::object(), json(true),
                            json("2026-13-45"), json("'; DROP TABLE sys_user; --")}) {
    bodies.push_back(everyField(value).dump());
  }
  return bodies;
}

// A path of the route with every parameter replaced by `value`.
std::string pathWith(std::string_view route, const std::string& value) {
  // The route is cut at its slashes and each piece keeps its leading one. With "abc", the route
  // /freight/:id/payment falls into /freight, /:id and /payment and becomes
  // /api/freight/abc/payment. A route without parameters is just prefixed.
  std::string out = "/api";
  size_t pos = 0;
  while (pos < route.size()) {
    size_t next = route.find('/', pos + 1);
    std::string_view seg = route.substr(pos, next == std::string_view::npos ? route.size() - pos : next - pos);
    out += seg.starts_with("/:") ? "/" + value : std::string(seg);
    pos = next == std::string_view::npos ? route.size() : next;
  }
  return out;
}

class HostileInputTest : public ApiTest {
 protected:
  // A session that survives the calls: some of them end the admin's sessions.
  std::string token() {
    // On first use token_ is empty, so this probe fails and a login follows. Later the session is
    // reused until a call has ended it.
    if (call("GET", "/api/auth/me", "", token_).status != 200) token_ = adminToken();
    return token_;
  }

  // Status 200 goes with code 0. Anything else must be from 400 to 499 with code 1 and a text
  // message, so a redirect fails too. Bodies are cut to 300 characters because an answer may be
  // long.
  void expectEnvelope(const std::string& what, const Answer& a) {
    SCOPED_TRACE(what);
    EXPECT_NE(a.status, 500) << a.raw.body.substr(0, 300);
    if (a.raw.header("Content-Type").starts_with("application/json")) {
      ASSERT_TRUE(a.body.is_object()) << a.raw.body.substr(0, 300);
      EXPECT_EQ(a.body["code"], a.status == 200 ? 0 : 1);
      if (a.status != 200) {
        EXPECT_GE(a.status, 400);
        EXPECT_LT(a.status, 500);
        EXPECT_TRUE(a.body["message"].is_string());
      }
    } else {
      EXPECT_EQ(a.status, 200);  // a workbook download
    }
  }

  std::string token_;
};

TEST_F(HostileInputTest, EveryRouteAnswersAnEnvelopeAndNever500) {
  // Built once for all routes, as some of these bodies are megabytes long.
  const std::vector<std::string> bodies = hostileBodies();
  // Id 1 is the administrator's account, which a reset would lock out of the test.
  const std::vector<std::string> ids = {"2", "0", "-1", "99999999999999999999", "abc", "%FF", "2%00"};
  for (const RouteEntry& route : RouteTable()) {
    if (route.path == "/auth/logout") continue;
    // A route without a parameter runs once with an empty id, which pathWith ignores. The others
    // run with each id, among them a number beyond int64 and an encoded zero byte after a valid
    // id.
    for (const std::string& id : route.path.find(':') == std::string_view::npos ? std::vector<std::string>{""}
                                                                                  : ids) {
      const std::string path = pathWith(route.path, id);
      const std::string what = std::string(route.method) + " " + path;
      if (route.method == "GET") {
        for (const char* query : {"", "?page=-5&page_size=99999999999999999999&keyword=%FF%00&month=2026-1",
                                  "?status='&line_id=abc&store_id=1e9&date=x&start=2026-99-99&end="}) {
          // The token is asked for again on every call, because the call before may have ended the
          // session. Calls that succeed really change the database that later routes run on.
          expectEnvelope(what + query, call("GET", path + query, "", token()));
        }
        continue;
      }
      for (size_t i = 0; i < bodies.size(); ++i) {
        // The trace names the index and not the body, which could fill the log with megabytes.
        expectEnvelope(what + " body #" + std::to_string(i), call(std::string(route.method), path, bodies[i], token()));
      }
    }
  }
}

TEST_F(HostileInputTest, UnusualPathsAndHeadersAreRefusedCleanly) {
  const std::string admin = adminToken();
  // The token belongs to the case, so a broken or overlong one can be tried on an ordinary path.
  struct Case {
    std::string method, path, token;
  };
  const std::vector<Case> cases = {
      {"GET", "/api//orders", admin},          {"GET", "/api/orders/", admin},
      {"GET", "/api/" + std::string(20000, 'a'), admin}, {"GET", "/api/orders/%2e%2e/users", admin},
      {"BREW", "/api/orders", admin},          {"GET", "/api/orders", "\xff\xfe"},
      {"GET", "/api/orders", std::string(10000, 'a')}, {"POST", "/api/auth/login", ""},
  };
  // The path is cut to 60 characters for the trace, since one of them has more than 20,000.
  for (const Case& c : cases) expectEnvelope(c.method + " " + c.path.substr(0, 60), call(c.method, c.path, "", c.token));
}

}  // namespace
}  // namespace tv::test
