#include "shell/web_server.h"

// One event loop per core serves the sockets and runs the router for them. A
// request is read in full before the router sees it, so a slow or idle client
// holds a socket and a few kilobytes, never a thread. Each connection's
// handlers run on its strand, one at a time, also while a helper thread shares
// its loop.

#include <malloc.h>
#include <sched.h>
#include <strings.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include "server/context.h"
#include "shell/log.h"

namespace tv::shell {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

constexpr auto kSweepInterval = std::chrono::milliseconds(100);
constexpr auto kWriteDeadline = std::chrono::seconds(30);
// After a refusal the rest of the request is read and dropped for a moment, so
// that the client sees the answer instead of a reset connection.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr auto kAcceptRetry = std::chrono::milliseconds(50);
constexpr size_t kReadSize = 16 * 1024;
constexpr size_t kKeptBuffer = 64 * 1024;
constexpr size_t kLargeMessage = 1024 * 1024;  // freed memory goes back to the system after one
constexpr int kMaxLoops = 8;
constexpr auto kWatchInterval = std::chrono::milliseconds(10);
constexpr auto kHelperLook = std::chrono::milliseconds(20);
constexpr size_t kMaxHelpers = 32;

constexpr std::string_view kBusy = "连接数已达上限，请稍后重试";
constexpr std::string_view kTimeout = "请求接收超时，请重试";
constexpr std::string_view kBadRequestLine = "请求行格式不正确";
constexpr std::string_view kBadHeader = "请求头格式不正确";
constexpr std::string_view kBadChunks = "分块传输的请求内容格式不正确";
constexpr std::string_view kBadRequest = "请求格式不正确";

using Parser = http::request_parser<http::string_body>;

std::string_view view(boost::beast::string_view text) { return {text.data(), text.size()}; }

bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string sizeText(size_t bytes) {
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MB";
  if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KB";
  return std::to_string(bytes) + " 字节";
}

int loopCount() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus)
                                                            : static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores, 1, kMaxLoops);
}

// Every kept connection needs a descriptor; the usual soft limit of 1024 would
// fail accepts before the connection caps are reached.
void raiseDescriptorLimit(rlim_t needed) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= needed) return;
  limit.rlim_cur = std::min(limit.rlim_max, needed);
  setrlimit(RLIMIT_NOFILE, &limit);
}

// The bytes of one answer, written with a single call.
struct Outgoing {
  std::string head;
  std::string body;
  bool close = false;
};

void appendField(std::string& head, std::string_view name, std::string_view value) {
  // A line break inside a value would end the header block early.
  auto append = [&](std::string_view text) {
    for (char c : text) {
      if (c != '\r' && c != '\n') head += c;
    }
  };
  append(name);
  head += ": ";
  append(value);
  head += "\r\n";
}

Outgoing serialize(Response& res, bool keepAlive, bool http10, bool headOnly) {
  Outgoing out;
  out.close = !keepAlive;
  std::string& head = out.head;
  head.reserve(256);
  head += "HTTP/1.1 ";
  head += std::to_string(res.status);
  head += ' ';
  head += view(http::obsolete_reason(static_cast<http::status>(res.status)));
  head += "\r\n";
  bool typed = false;
  for (const auto& [name, value] : res.headers) {
    if (equalNoCase(name, "Content-Length") || equalNoCase(name, "Connection") ||
        equalNoCase(name, "Transfer-Encoding")) {
      continue;
    }
    typed = typed || equalNoCase(name, "Content-Type");
    appendField(head, name, value);
  }
  if (!typed) appendField(head, "Content-Type", "text/plain; charset=utf-8");
  appendField(head, "Content-Length", std::to_string(res.body.size()));
  if (out.close) appendField(head, "Connection", "close");
  else if (http10) appendField(head, "Connection", "keep-alive");
  head += "\r\n";
  if (!headOnly) out.body = std::move(res.body);
  return out;
}

Request toRequest(http::request<http::string_body>& message, const std::string& peer) {
  Request req;
  req.method = view(message.method_string());
  const std::string_view target = view(message.target());
  const size_t mark = target.find('?');
  req.path = percentDecode(target.substr(0, mark), false);
  if (mark != std::string_view::npos) req.query = parseQuery(target.substr(mark + 1));
  for (const auto& field : message) req.headers.emplace(view(field.name_string()), view(field.value()));
  req.body = std::move(message.body());
  req.peer = peer;
  return req;
}

std::pair<int, std::string> parseRefusal(const error_code& ec, const WebLimits& limits) {
  using E = http::error;
  if (ec == E::body_limit) return {413, "请求内容过大，不能超过 " + sizeText(limits.bodyBytes)};
  if (ec == E::header_limit) return {431, "请求头过大，不能超过 " + sizeText(limits.headerBytes)};
  if (ec == E::bad_method || ec == E::bad_target || ec == E::bad_version) return {400, std::string(kBadRequestLine)};
  if (ec == E::bad_field || ec == E::bad_value || ec == E::bad_line_ending || ec == E::bad_obs_fold ||
      ec == E::bad_content_length || ec == E::bad_transfer_encoding) {
    return {400, std::string(kBadHeader)};
  }
  if (ec == E::bad_chunk || ec == E::bad_chunk_extension) return {400, std::string(kBadChunks)};
  return {400, std::string(kBadRequest)};
}

class Connection;

// One event loop per core, each normally run by one thread that also runs the
// router for its connections. A loop whose threads have all been inside one
// router call for a whole watch interval (a sign-in hashing its password, a
// statement waiting for the database) gets a helper thread, which serves the
// loop's other connections until one of its threads is free again.
struct Loop {
  asio::io_context context;
  asio::steady_timer sweepTimer{context};
  std::mutex connectionsMutex;
  std::vector<std::weak_ptr<Connection>> connections;
  std::atomic<int> runners{0};   // threads running the context
  std::atomic<int> inRouter{0};  // of those, threads inside a router call
  std::atomic<uint64_t> routerCalls{0};
  uint64_t watchedCalls = 0;  // the watcher's last look
  bool watchedStalled = false;

  // Counts a router call for the watcher while it lasts.
  struct RouterCall {
    explicit RouterCall(Loop& loop) : loop(loop) {
      loop.routerCalls.fetch_add(1, std::memory_order_relaxed);
      loop.inRouter.fetch_add(1, std::memory_order_relaxed);
    }
    ~RouterCall() { loop.inRouter.fetch_sub(1, std::memory_order_relaxed); }
    Loop& loop;
  };
};

class Listener {
 public:
  Listener(const Router& router, WebLimits limits);

  db::Result<int> bind(int64_t port);
  bool run();
  void stop();

  const Router& router() const { return router_; }
  const WebLimits& limits() const { return limits_; }
  bool hostAllowed(std::string_view host) const;
  const std::string& hostRefusal() const { return hostRefusal_; }
  void releaseSlot(const std::string& address);

 private:
  struct Helper {
    std::atomic<bool> done{false};
    std::thread thread;
  };

  void accept();
  void admit(Loop& loop, tcp::socket socket);
  bool takeSlot(const std::string& address);
  void scheduleSweep(Loop& loop);
  void watch();
  void help(Loop& loop, Helper& helper);

  const Router& router_;
  const WebLimits limits_;
  std::mutex slotsMutex_;
  std::unordered_map<std::string, int> slotsPerAddress_;
  int slotsTaken_ = 0;
  // Destroyed before the slots: the handlers still queued own connections.
  std::vector<std::unique_ptr<Loop>> loops_;
  tcp::acceptor acceptor_;  // and its retry timer on the first loop
  asio::steady_timer acceptRetry_;
  size_t nextLoop_ = 0;
  std::vector<std::string> hosts_;
  std::string hostRefusal_;
  std::mutex watchMutex_;
  std::condition_variable watchWake_;
  bool stopping_ = false;
  std::list<Helper> helpers_;  // the watcher's
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Listener& listener, Loop& loop, tcp::socket socket, std::string peer, bool counted)
      : listener_(listener), loop_(loop), socket_(std::move(socket)), peer_(std::move(peer)), counted_(counted) {}
  ~Connection() {
    if (counted_) listener_.releaseSlot(peer_);
  }

  void start() {
    asio::dispatch(socket_.get_executor(), [self = shared_from_this()] {
      if (!self->counted_) return self->refuse(503, kBusy);
      self->awaitRequest();
    });
  }

  // Called by the listener's sweep on another strand: an overdue connection
  // is looked at again on its own strand.
  void sweep(Clock::time_point now) {
    if (now.time_since_epoch().count() < dueHint_.load(std::memory_order_relaxed)) return;
    if (expiring_.exchange(true)) return;
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->expire(); });
  }

 private:
  enum class Phase { Idle, Header, Body, Handling, Writing, Lingering, Closed };
  static constexpr Clock::rep kNever = std::numeric_limits<Clock::rep>::max();

  const WebLimits& limits() const { return listener_.limits(); }

  void enter(Phase phase, Clock::duration allowed) {
    phase_ = phase;
    due_ = Clock::now() + allowed;
    dueHint_.store(due_.time_since_epoch().count(), std::memory_order_relaxed);
  }

  void enterUnbounded(Phase phase) {
    phase_ = phase;
    due_ = Clock::time_point::max();
    dueHint_.store(kNever, std::memory_order_relaxed);
  }

  void expire() {
    expiring_ = false;
    if (phase_ == Phase::Closed || phase_ == Phase::Handling || Clock::now() < due_) return;
    if (phase_ == Phase::Header || phase_ == Phase::Body) {
      // The pending read ends with an error and answers 408; a read that
      // completed meanwhile is cancelled at the next look.
      timedOut_ = true;
      error_code ignored;
      socket_.cancel(ignored);
      return;
    }
    close();
  }

  void awaitRequest() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits().headerBytes));
    parser_->body_limit(limits().bodyBytes);
    headerChecked_ = false;
    timedOut_ = false;
    received_ = buffer_.size();
    if (buffer_.size() > 0) {  // the next request came with the last one
      enter(Phase::Header, limits().headerDeadline);
      parse();
      return;
    }
    enter(Phase::Idle, firstRequest_ ? limits().headerDeadline : limits().idleTimeout);
    readMore();
  }

  void readMore() {
    socket_.async_read_some(buffer_.prepare(kReadSize), [self = shared_from_this()](const error_code& ec, size_t n) {
      self->onRead(ec, n);
    });
  }

  void onRead(const error_code& ec, size_t n) {
    if (phase_ == Phase::Closed) return;
    if (ec) {
      if (timedOut_) return refuse(408, kTimeout);
      return close();
    }
    buffer_.commit(n);
    received_ += n;
    if (phase_ == Phase::Idle) enter(Phase::Header, limits().headerDeadline);
    parse();
  }

  void parse() {
    while (!parser_->is_done() && buffer_.size() > 0) {
      error_code ec;
      const size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec == http::error::need_more) break;
      if (ec) {
        auto [status, message] = parseRefusal(ec, limits());
        return refuse(status, message);
      }
      if (!headerChecked_ && parser_->is_header_done()) {
        headerChecked_ = true;
        if (!checkHeader()) return;
        if (!parser_->is_done()) {
          // A chunked body would grow by doubling and copying; reserved at the limit, it costs
          // address space, and memory only as it fills.
          if (parser_->chunked()) parser_->get().body().reserve(limits().bodyBytes);
          enter(Phase::Body, limits().bodyDeadline);
          if (buffer_.size() == 0 && expectsContinue()) return sendContinue();
        }
      }
      if (used == 0) break;
    }
    if (parser_->is_done()) return dispatch();
    readMore();
  }

  bool checkHeader() {
    const auto& message = parser_->get();
    if (!view(message.target()).starts_with('/')) {
      refuse(400, kBadRequestLine);
      return false;
    }
    // A page on another site can reach a loopback port through a name it
    // controls (DNS rebinding); only the loopback names are served.
    if (message.count(http::field::host) != 1 || !listener_.hostAllowed(view(message[http::field::host]))) {
      refuse(403, listener_.hostRefusal());
      return false;
    }
    return true;
  }

  bool expectsContinue() const {
    return equalNoCase(view(parser_->get()[http::field::expect]), "100-continue");
  }

  void sendContinue() {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = shared_from_this()](const error_code& ec, size_t) {
                        if (ec) return self->close();
                        self->readMore();
                      });
  }

  void dispatch() {
    auto& message = parser_->get();
    const bool keepAlive = message.keep_alive();
    const bool http10 = message.version() == 10;
    const bool headOnly = message.method() == http::verb::head;
    Request req = toRequest(message, peer_);
    parser_.reset();
    firstRequest_ = false;
    enterUnbounded(Phase::Handling);
    Response res;
    {
      Loop::RouterCall counted(loop_);
      res = listener_.router().handle(req);
    }
    req = Request{};
    send(serialize(res, keepAlive, http10, headOnly));
  }

  void refuse(int status, std::string_view message) {
    Response res;
    writeFailure(res, status, message);
    parser_.reset();
    send(serialize(res, false, false, false));
  }

  void send(Outgoing out) {
    if (phase_ == Phase::Closed) return;
    out_ = std::move(out);
    enter(Phase::Writing, kWriteDeadline);
    const std::array<asio::const_buffer, 2> parts{asio::buffer(out_.head), asio::buffer(out_.body)};
    asio::async_write(socket_, parts, [self = shared_from_this()](const error_code& ec, size_t) { self->onSent(ec); });
  }

  void onSent(const error_code& ec) {
    const bool closeAfter = out_.close;
    const bool large = received_ >= kLargeMessage || out_.body.size() >= kLargeMessage;
    out_ = Outgoing{};
    if (buffer_.capacity() > kKeptBuffer && buffer_.size() < kKeptBuffer) buffer_.shrink_to_fit();
    if (large) malloc_trim(0);
    if (ec || phase_ == Phase::Closed) return close();
    if (closeAfter) return linger();
    awaitRequest();
  }

  void linger() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    enter(Phase::Lingering, kLingerTime);
    discard();
  }

  void discard() {
    buffer_.clear();
    socket_.async_read_some(buffer_.prepare(kReadSize), [self = shared_from_this()](const error_code& ec, size_t) {
      if (ec || self->phase_ == Phase::Closed) return self->close();
      self->discard();
    });
  }

  void close() {
    if (phase_ == Phase::Closed) return;
    enterUnbounded(Phase::Closed);
    error_code ignored;
    socket_.close(ignored);
  }

  Listener& listener_;
  Loop& loop_;
  tcp::socket socket_;  // on the connection's strand
  const std::string peer_;
  const bool counted_;  // holds one of the listener's connection slots
  boost::beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  Outgoing out_;
  Phase phase_ = Phase::Idle;
  Clock::time_point due_ = Clock::time_point::max();
  std::atomic<Clock::rep> dueHint_{kNever};  // due_ as the sweep may read it
  std::atomic<bool> expiring_{false};        // a look on the strand is pending
  size_t received_ = 0;                        // bytes of the current request
  bool headerChecked_ = false;
  bool timedOut_ = false;
  bool firstRequest_ = true;
};

// Calls `run` again when an exception escapes a handler. Router calls catch
// their own faults; what is left (memory running out inside the transport)
// ends the one connection whose handler threw, and the loop goes on.
template <typename Run>
void runGuarded(Run run) {
  while (true) {
    try {
      run();
      return;
    } catch (const std::exception& e) {
      logLine(std::string("web listener: ") + e.what());
    }
  }
}

std::vector<std::unique_ptr<Loop>> makeLoops() {
  std::vector<std::unique_ptr<Loop>> loops;
  for (int i = loopCount(); i > 0; --i) loops.push_back(std::make_unique<Loop>());
  return loops;
}

Listener::Listener(const Router& router, WebLimits limits)
    : router_(router),
      limits_(limits),
      loops_(makeLoops()),
      acceptor_(loops_.front()->context),
      acceptRetry_(loops_.front()->context) {}

db::Result<int> Listener::bind(int64_t port) {
  const std::string address = "127.0.0.1:" + std::to_string(port);
  if (port < 0 || port > 65535) return std::unexpected(db::Error{"listen tcp: address " + address + ": invalid port"});
  raiseDescriptorLimit(static_cast<rlim_t>(limits_.connectionsTotal) * 2 + 256);
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
  error_code ec;
  acceptor_.open(endpoint.protocol(), ec);
  // SO_REUSEADDR only: SO_REUSEPORT would let a second instance share a port already served.
  if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error_code ignored;
    acceptor_.close(ignored);
    return std::unexpected(db::Error{"listen tcp " + address + ": bind: " + ec.message()});
  }
  const std::string bound = std::to_string(acceptor_.local_endpoint().port());
  hosts_ = {"127.0.0.1:" + bound, "localhost:" + bound, "[::1]:" + bound};
  if (bound == "80") hosts_.insert(hosts_.end(), {"127.0.0.1", "localhost", "[::1]"});
  hostRefusal_ = "只能通过本机地址访问本服务，请使用 http://127.0.0.1:" + bound + " 或 http://localhost:" + bound;
  return std::stoi(bound);
}

bool Listener::hostAllowed(std::string_view host) const {
  return std::ranges::any_of(hosts_, [&](const std::string& allowed) { return equalNoCase(host, allowed); });
}

bool Listener::run() {
  if (!acceptor_.is_open()) return false;
  for (auto& loop : loops_) scheduleSweep(*loop);
  asio::post(acceptor_.get_executor(), [this] { accept(); });
  std::thread watcher([this] { watch(); });
  auto serve = [](Loop& loop) {
    loop.runners.fetch_add(1);
    runGuarded([&] { loop.context.run(); });
    loop.runners.fetch_sub(1);
  };
  std::vector<std::thread> threads;
  for (size_t i = 1; i < loops_.size(); ++i) threads.emplace_back(serve, std::ref(*loops_[i]));
  serve(*loops_.front());
  // Router calls run on these threads: once joined, none is left when the caller closes the database.
  for (auto& thread : threads) thread.join();
  watcher.join();
  for (Helper& helper : helpers_) helper.thread.join();
  helpers_.clear();
  return true;
}

void Listener::stop() {
  for (auto& loop : loops_) loop->context.stop();
  {
    std::lock_guard lock(watchMutex_);
    stopping_ = true;
  }
  watchWake_.notify_all();
}

void Listener::watch() {
  std::unique_lock lock(watchMutex_);
  while (!watchWake_.wait_for(lock, kWatchInterval, [this] { return stopping_; })) {
    std::erase_if(helpers_, [](Helper& helper) {
      if (!helper.done) return false;
      helper.thread.join();
      return true;
    });
    for (auto& loop : loops_) {
      // Stalled: every thread of the loop in a router call, and no call begun since the last look.
      const uint64_t calls = loop->routerCalls.load(std::memory_order_relaxed);
      const int runners = loop->runners.load();
      const bool allBusy = runners > 0 && loop->inRouter.load() >= runners;
      if (allBusy && loop->watchedStalled && calls == loop->watchedCalls && helpers_.size() < kMaxHelpers) {
        Helper& helper = helpers_.emplace_back();
        helper.thread = std::thread([this, &loop = *loop, &helper] { help(loop, helper); });
      }
      loop->watchedStalled = allBusy;
      loop->watchedCalls = calls;
    }
  }
}

void Listener::help(Loop& loop, Helper& helper) {
  loop.runners.fetch_add(1);
  // Leaves once another thread of the loop is free.
  while (!loop.context.stopped() && loop.inRouter.load() >= loop.runners.load() - 1) {
    runGuarded([&] { loop.context.run_one_for(kHelperLook); });
  }
  loop.runners.fetch_sub(1);
  helper.done = true;
}

void Listener::accept() {
  Loop& loop = *loops_[nextLoop_++ % loops_.size()];
  acceptor_.async_accept(asio::make_strand(loop.context), [this, &loop](const error_code& ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {  // out of descriptors or memory: wait rather than spin
      acceptRetry_.expires_after(kAcceptRetry);
      acceptRetry_.async_wait([this](const error_code& waited) {
        if (!waited) accept();
      });
      return;
    }
    admit(loop, std::move(socket));
    accept();
  });
}

void Listener::admit(Loop& loop, tcp::socket socket) {
  error_code ec;
  // Headers and body go out in one write; without this a kept-open
  // connection waits for the client's delayed acknowledgement.
  socket.set_option(tcp::no_delay(true), ec);
  const tcp::endpoint remote = socket.remote_endpoint(ec);
  if (ec) return;
  std::string peer = remote.address().to_string();
  const bool counted = takeSlot(peer);
  auto connection = std::make_shared<Connection>(*this, loop, std::move(socket), std::move(peer), counted);
  {
    std::lock_guard lock(loop.connectionsMutex);
    loop.connections.push_back(connection);
  }
  connection->start();
}

bool Listener::takeSlot(const std::string& address) {
  std::lock_guard lock(slotsMutex_);
  int& mine = slotsPerAddress_[address];
  if (slotsTaken_ >= limits_.connectionsTotal || mine >= limits_.connectionsPerAddress) {
    if (mine == 0) slotsPerAddress_.erase(address);
    return false;
  }
  ++mine;
  ++slotsTaken_;
  return true;
}

void Listener::releaseSlot(const std::string& address) {
  std::lock_guard lock(slotsMutex_);
  --slotsTaken_;
  if (auto it = slotsPerAddress_.find(address); it != slotsPerAddress_.end() && --it->second == 0) {
    slotsPerAddress_.erase(it);
  }
}

void Listener::scheduleSweep(Loop& loop) {
  loop.sweepTimer.expires_after(kSweepInterval);
  loop.sweepTimer.async_wait([this, &loop](const error_code& ec) {
    if (ec) return;
    const auto now = Clock::now();
    {
      std::lock_guard lock(loop.connectionsMutex);
      std::erase_if(loop.connections, [now](const std::weak_ptr<Connection>& weak) {
        auto connection = weak.lock();
        if (connection) connection->sweep(now);
        return !connection;
      });
    }
    scheduleSweep(loop);
  });
}

}  // namespace

struct WebServer::Impl {
  Impl(const Router& router, WebLimits limits) : listener(router, limits) {}
  Listener listener;
};

WebServer::WebServer(const Router& router, WebLimits limits) : impl_(std::make_unique<Impl>(router, limits)) {}

WebServer::~WebServer() = default;

db::Result<int> WebServer::bind(int64_t port) { return impl_->listener.bind(port); }

bool WebServer::run() { return impl_->listener.run(); }

void WebServer::stop() { impl_->listener.stop(); }

}  // namespace tv::shell
