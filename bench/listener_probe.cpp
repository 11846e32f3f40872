// The measurements of the listener benchmark that wrk cannot take; driven by
// bench/listener/run.sh, each prints one line of "key=value" pairs.
//
//   prepare DB ORDERS          a database with ORDERS orders
//   orders PORT DB             the order page: its raw statements, the router in-process, and HTTP
//                              on one kept-open connection
//   answered PORT N            N connections at once, one request each: how many are answered
//   stall PORT                 /api/health while 500 idle and 16 one-byte-per-second clients are held open
//   memory PORT PID FRAMING    peak memory of the server while 8 bodies at the limit arrive at once,
//                              with a Content-Length ("length") or in chunks ("chunked")
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "database/database.h"
#include "database/seed.h"
#include "server/router.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The LEFT JOIN keeps orders whose store row is missing, so this counts the same orders that
// kPageSql pages through.
constexpr const char* kCountSql =
    "SELECT COUNT(1) FROM order_h o LEFT JOIN store s ON s.id=o.store_id WHERE o.is_deleted=0";
constexpr const char* kPageSql =
    "SELECT o.*,s.name AS store_name,s.store_no,s.line_id,l.name AS line_name "
    "FROM order_h o LEFT JOIN store s ON s.id=o.store_id LEFT JOIN line l ON l.id=s.line_id WHERE o.is_deleted=0 "
    "ORDER BY o.id DESC LIMIT ? OFFSET ?";
// 8,388,608 bytes, the exact length of each body that memory() sends.
constexpr size_t kBodyLimit = 8 * 1024 * 1024;
// prepare() stores this as the admin password and ordersPage() signs in with it, so a database
// made by another build with a different value fails at the sign-in.
constexpr const char* kPassword = "bench-admin";

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Takes its own copy, because sorting must not disturb the caller's samples. An even count gives
// the upper of the two middle values: for 2700 samples that is index 1350 of the sorted list. No
// samples give 0.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  return values[values.size() / 2];
}

// Being noreturn, it can stand where a function would otherwise need a return value, as at the end
// of statusKilobytes() and main().
[[noreturn]] void die(const std::string& why) {
  std::cerr << "listener_probe: " << why << "\n";
  std::exit(1);
}

// A blocking loopback connection.
class Socket {
 public:
  explicit Socket(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in server{.sin_family = AF_INET, .sin_port = htons(static_cast<uint16_t>(port))};
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    // A refused connection ends the whole program, so callers never hold an unconnected Socket.
    if (connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) die("connect failed");
    int yes = 1;
    // Without this the kernel may hold back small writes until earlier ones are acknowledged,
    // which would distort the one-byte sends of stall() and the short chunk headers of memory().
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  }
  // The moved-from object keeps -1, so its destructor does not close a descriptor that now belongs
  // to another Socket. This is what lets a vector of clients grow.
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
      // connection closed by the server into a false return; otherwise SIGPIPE would end the
      // probe.
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // One answer with a Content-Length body; its status, or none within the wait.
  std::optional<int> answer(std::string* body = nullptr, std::chrono::milliseconds wait = 5s) {
    // The deadline is fixed once, so an answer that trickles in cannot extend the wait with each
    // piece received.
    const auto until = Clock::now() + wait;
    while (true) {
      size_t end = pending_.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t length = 0;
        size_t at = pending_.find("Content-Length: ");
        // The header counts only when it lies before the blank line, so the same words inside a
        // body are ignored. The 16 skips "Content-Length: " itself, and without the header the
        // body is taken as empty.
        if (at != std::string::npos && at < end) length = std::stoul(pending_.substr(at + 16));
        if (pending_.size() >= end + 4 + length) {
          // In "HTTP/1.1 200 OK" the status is the three characters from index 9.
          int status = std::stoi(pending_.substr(9, 3));
          if (body) *body = pending_.substr(end + 4, length);
          // Only this answer is removed; bytes already received beyond it stay in pending_ for the
          // next call on the kept-open connection.
          pending_.erase(0, end + 4 + length);
          return status;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      pollfd ready{.fd = fd_, .events = POLLIN};
      // A passed deadline, a poll timeout and a poll error all end as no answer, as does a
      // connection closed before the answer is complete.
      if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) return std::nullopt;
      char chunk[16 * 1024];
      ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return std::nullopt;
      pending_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  std::string pending_;
};

// The extra headers must each end in their own line break, because only the closing blank line is
// added after them.
std::string get(int port, const std::string& target, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra + "\r\n";
}

int prepare(const std::string& path, int orders) {
  tv::db::Installation install;
  install.adminPassword = kPassword;
  install.defaultPassword = "bench-default";
  if (!tv::db::OpenDatabase(path, install)) die("cannot open " + path);
  auto tx = tv::db::Begin();
  // The store ids cycle through 1 to 10, so the joins of the order page meet several stores.
  for (int i = 0; i < orders; ++i) {
    (void)tx->Exec("INSERT INTO order_h(order_no,store_id,order_date,total_qty,amount) VALUES(?,?,?,?,?)",
                   {"BENCH-" + std::to_string(i), 1 + i % 10, "2026-12-21", 10, 99.5});
  }
  // A successful commit also frees the locks the transaction holds. Close() needs the handle lock
  // exclusively and could not get it while this thread still had the transaction open.
  if (!tx->Commit()) die("cannot add the orders");
  (void)tv::db::Close();
  return 0;
}

std::string tokenIn(const std::string& body) {
  const std::string key = "\"token\":\"";
  const size_t at = body.find(key);
  if (at == std::string::npos) die("no token in " + body);
  // For {"token":"abc"} the key is found at 1 and is 9 long, so the value starts at 10; the
  // closing quote at 13 gives a length of 13 - 1 - 9 = 3.
  return body.substr(at + key.size(), body.find('"', at + key.size()) - at - key.size());
}

// The three ways to the same page take turns, so that they meet the same load on a shared machine.
int ordersPage(int port, const std::string& path) {
  if (!tv::db::Open(path)) die("cannot open " + path);
  // The router writes its request log to standard output; the figures go to the saved one.
  std::fflush(stdout);
  // The duplicate is taken before freopen points stdout at /dev/null, and the closing dprintf
  // writes to it.
  const int out = dup(STDOUT_FILENO);
  if (!std::freopen("/dev/null", "w", stdout)) die("cannot silence the request log");
  const tv::Router router = tv::NewRouter(tv::ClientTree{});
  const std::string credentials = std::string(R"({"username":"admin","password":")") + kPassword + R"("})";
  tv::Request login{.method = "POST", .path = "/api/auth/login", .body = credentials};
  // The in-process router and the server are signed in to separately, and each later request
  // carries the token its own side issued.
  const std::string localToken = tokenIn(router.handle(login).body);

  Socket client(port);
  client.send("POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
              "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(credentials.size()) +
              "\r\n\r\n" + credentials);
  std::string body;
  if (client.answer(&body) != 200) die("sign-in failed: " + body);
  const std::string request =
      get(port, "/api/orders?page=1&page_size=20", "Authorization: Bearer " + tokenIn(body) + "\r\n");

  std::vector<double> raw, routed, http;
  for (int i = 0; i < 3000; ++i) {
    // The first 300 rounds only warm up caches and connections; the medians rest on the remaining
    // 2700.
    const bool counted = i >= 300;
    auto start = Clock::now();
    auto total = tv::db::QueryOne(kCountSql);
    auto page = tv::db::QueryMaps(kPageSql, {20, 0});
    // A page short of 20 rows stops the run, so the database needs at least 20 orders that are not
    // deleted.
    if (!total || !page || page->size() != 20) die("the raw statements failed");
    if (counted) raw.push_back(micros(Clock::now() - start));

    tv::Request req{.method = "GET", .path = "/api/orders"};
    req.query = {{"page", "1"}, {"page_size", "20"}};
    req.headers["Authorization"] = "Bearer " + localToken;
    // The clock starts after the request object is built, so only the router's work is timed.
    start = Clock::now();
    if (router.handle(req).status != 200) die("the order page failed in-process");
    if (counted) routed.push_back(micros(Clock::now() - start));

    start = Clock::now();
    client.send(request);
    if (client.answer(&body) != 200) die("the order page failed: " + body);
    if (counted) http.push_back(micros(Clock::now() - start));
  }
  (void)tv::db::Close();
  dprintf(out, "raw_us=%.1f router_us=%.1f http_us=%.1f\n", median(raw), median(routed), median(http));
  return 0;
}

int answered(int port, int count) {
  std::vector<Socket> clients;
  // All connections are open before the first request goes out, and all requests are out before
  // the first answer is read, so the server faces the whole number at once.
  for (int i = 0; i < count; ++i) clients.emplace_back(port);
  for (Socket& client : clients) client.send(get(port, "/api/health"));
  int ok = 0;
  // A missing answer compares unequal to 200 and adds 0. Answers are read in turn, each with its
  // own wait, so a client late in the list has had longer to be answered.
  for (Socket& client : clients) ok += client.answer() == 200;
  std::printf("answered=%d of=%d\n", ok, count);
  return 0;
}

int stall(int port) {
  std::vector<Socket> idle;
  for (int i = 0; i < 500; ++i) idle.emplace_back(port);
  std::vector<Socket> slow;
  for (int i = 0; i < 16; ++i) slow.emplace_back(port);
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    const std::string request = get(port, "/api/health");
    // One byte per round to each slow client. With a four-digit port the request is 50 bytes and
    // takes about 50 seconds, while forty quick probes need little more than 4, so the slow
    // requests are still incomplete during the measurement.
    for (size_t next = 0; !done && next < request.size(); ++next) {
      for (Socket& client : slow) client.send(request.substr(next, 1));
      // The one-second pause is cut into tenths so that the join at the end waits only briefly
      // once done is set.
      for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(100ms);
    }
  });
  // Gives the first slow bytes time to reach the server before the probing starts.
  std::this_thread::sleep_for(300ms);
  std::vector<double> took;
  int unanswered = 0;
  for (int i = 0; i < 40; ++i) {
    auto start = Clock::now();
    // Each probe opens a new connection inside the timed span, so a delay in accepting connections
    // counts too.
    Socket probe(port);
    probe.send(get(port, "/api/health"));
    if (probe.answer() == 200) took.push_back(micros(Clock::now() - start) / 1000);
    else ++unanswered;
    std::this_thread::sleep_for(100ms);
  }
  done = true;
  trickle.join();
  std::printf("median_ms=%.2f max_ms=%.2f unanswered=%d\n", median(took),
              took.empty() ? 0.0 : *std::ranges::max_element(took), unanswered);
  return 0;
}

long statusKilobytes(int pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // For a line such as "VmRSS:    5120 kB", stol skips the blanks, reads 5120 and stops at the
    // unit.
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  die("no " + field + " for process " + std::to_string(pid));
}

// The body in one Content-Length piece, or in chunks of an uneven size.
int memory(int port, int pid, bool chunked) {
  constexpr int kBodies = 8;
  constexpr size_t kChunk = 100'000;
  // Taken before any sender connects; the peak and the final figure are both reported relative to
  // it.
  const long idle = statusKilobytes(pid, "VmRSS");
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";  // the peak starts again from here
  const std::string slice(1024 * 1024, 'x');
  // Holds every sender until all eight are connected, so the bodies overlap and the peak reflects
  // them together.
  std::barrier together(kBodies);
  std::atomic<int> refused{0};
  std::vector<std::thread> senders;
  for (int i = 0; i < kBodies; ++i) {
    senders.emplace_back([&] {
      Socket client(port);
      together.arrive_and_wait();
      // No token: the router refuses after the transport has taken the whole body.
      const std::string framing =
          chunked ? "Transfer-Encoding: chunked" : "Content-Length: " + std::to_string(kBodyLimit);
      client.send("POST /api/orders HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                  "\r\nContent-Type: application/json\r\n" + framing + "\r\n\r\n");
      for (size_t sent = 0; sent < kBodyLimit;) {
        // By length a body is 8 slices of 1 MiB. In chunks it is 83 pieces of 100,000 bytes,
        // announced as 186a0, and a last one of 88,608, announced as 15a20.
        const size_t n = std::min(chunked ? kChunk : slice.size(), kBodyLimit - sent);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        if (chunked) client.send(size);
        client.send(std::string_view(slice).substr(0, n));
        if (chunked) client.send("\r\n");
        sent += n;
      }
      // The zero-length chunk ends a chunked body; without it the server would keep waiting for
      // more.
      if (chunked) client.send("0\r\n\r\n");
      refused += client.answer() == 401;
    });
  }
  for (auto& sender : senders) sender.join();
  // Leaves the server half a second to give memory back before held_after_mb is read.
  std::this_thread::sleep_for(500ms);
  const long peak = statusKilobytes(pid, "VmHWM");
  const long after = statusKilobytes(pid, "VmRSS");
  std::printf("sent_mb=%.1f idle_mb=%.1f peak_above_idle_mb=%.1f held_after_mb=%.1f answered=%d\n",
              kBodies * kBodyLimit / 1048576.0, idle / 1024.0, (peak - idle) / 1024.0, (after - idle) / 1024.0,
              refused.load());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "prepare") return prepare(args[1], std::stoi(args[2]));
  if (args.size() == 3 && args[0] == "orders") return ordersPage(std::stoi(args[1]), args[2]);
  if (args.size() == 3 && args[0] == "answered") return answered(std::stoi(args[1]), std::stoi(args[2]));
  if (args.size() == 2 && args[0] == "stall") return stall(std::stoi(args[1]));
  // The framing word is checked here, so a misspelt one reaches the usage message and is not
  // silently run as "length".
  if (args.size() == 4 && args[0] == "memory" && (args[3] == "length" || args[3] == "chunked")) {
    return memory(std::stoi(args[1]), std::stoi(args[2]), args[3] == "chunked");
  }
  die("usage: prepare DB ORDERS | orders PORT DB | answered PORT N | stall PORT | memory PORT PID length|chunked");
}
