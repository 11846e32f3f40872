// The cost of the HTTP frame: an in-process API request against the SQLite
// work it does. Run with `make bench`; compare the medians as ratios, since
// absolute times move with the machine's load.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <iostream>
#include <random>

#include "database/seed.h"
#include "server/router.h"

namespace {

using tv::json;

constexpr const char* kOrderPage =
    "SELECT o.*,s.name AS store_name,s.store_no,s.line_id,l.name AS line_name "
    "FROM order_h o LEFT JOIN store s ON s.id=o.store_id LEFT JOIN line l ON l.id=s.line_id WHERE 1=1 "
    "ORDER BY o.id DESC LIMIT ? OFFSET ?";

// One seeded database with a thousand extra orders, shared by all benchmarks.
struct Fixture {
  std::filesystem::path dir;
  std::unique_ptr<tv::Router> router;
  std::string token;

  Fixture() {
    dir = std::filesystem::temp_directory_path() / ("trevanto-bench-" + std::to_string(std::random_device{}()));
    tv::db::Installation install;
    install.adminPassword = "bench-admin";
    install.defaultPassword = "bench-default";
    if (!tv::db::OpenDatabase((dir / "trevanto.db").string(), install)) std::abort();
    auto tx = tv::db::Begin();
    for (int i = 0; i < 1000; ++i) {
      (void)tx->Exec("INSERT INTO order_h(order_no,store_id,order_date,total_qty,amount) VALUES(?,?,?,?,?)",
                     {"BENCH-" + std::to_string(i), 1 + i % 10, "2026-12-21", 10, 99.5});
    }
    (void)tx->Commit();
    router = std::make_unique<tv::Router>(tv::NewRouter(tv::ClientTree{}));
    tv::Request login{.method = "POST", .path = "/api/auth/login",
                      .body = R"({"username":"admin","password":"bench-admin"})"};
    token = json::parse(router->handle(login).body)["data"]["token"];
    std::freopen("/dev/null", "w", stdout);  // the request log would dominate the numbers
  }
  ~Fixture() {
    (void)tv::db::Close();
    std::filesystem::remove_all(dir);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void RawOrderPage(benchmark::State& state) {
  fixture();
  for (auto _ : state) benchmark::DoNotOptimize(tv::db::QueryMaps(kOrderPage, {20, 0}));
}
BENCHMARK(RawOrderPage);

void ApiOrderPage(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    tv::Request req{.method = "GET", .path = "/api/orders"};
    req.query = {{"page", "1"}, {"page_size", "20"}};
    req.headers["Authorization"] = "Bearer " + f.token;
    benchmark::DoNotOptimize(f.router->handle(req));
  }
}
BENCHMARK(ApiOrderPage);

void ApiHealth(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    tv::Request req{.method = "GET", .path = "/api/health"};
    benchmark::DoNotOptimize(f.router->handle(req));
  }
}
BENCHMARK(ApiHealth);

}  // namespace

// Results go to stderr: stdout carries the router's request log, sent to /dev/null.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
