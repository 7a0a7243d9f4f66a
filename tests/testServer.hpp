// An HTTP server on 127.0.0.1 for tests, and a loopback port that refuses
// connections.
//
//   test::TestServer server;
//   server.routes().Get("/doc", [](const httplib::Request&, httplib::Response& res) {
//     res.set_content(R"({"a": 1})", "application/json");
//   });
//   server.start();
//   ... load server.base() + "/doc" ...
//   EXPECT_EQ(server.count("/doc"), 1u);
//
// Every test binary that includes this header runs with proxies from the
// environment bypassed for 127.0.0.1, so no request of a test leaves the
// machine.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace orvid {
namespace test {

// A proxy named in the environment would carry requests to 127.0.0.1 off
// the machine. Set before the first test runs, while no other thread reads
// the environment.
class NoProxyForLoopback : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
  }
};
inline ::testing::Environment* const kNoProxyForLoopback =
    ::testing::AddGlobalTestEnvironment(new NoProxyForLoopback);

// What the server saw of one request.
struct SeenRequest {
  std::string method;
  std::string path;
  httplib::Headers headers;
  int remotePort = -1;  // the client's port: one per connection
};

// A server bound to a free port on 127.0.0.1 from construction, so `base()`
// can go into the routes. Add the routes, then `start()`: the server is not
// safe to change once it runs. Stopped and joined on destruction. Every
// request is recorded before it is routed, so a client that has its answer
// finds its request in `requests()`.
class TestServer {
 public:
  TestServer() {
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard<std::mutex> lock(mu_);
      seen_.push_back({req.method, req.path, req.headers, req.remote_port});
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // Clients keep connections open for reuse, each holding a server thread
    // while it idles: enough threads that they never run out, and idle
    // connections dropped soon, so that stopping does not wait long. Without
    // TCP_NODELAY, an answer on a reused connection waits for the client's
    // delayed acknowledgement.
    server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server_.set_keep_alive_timeout(1);
    server_.set_tcp_nodelay(true);
    port_ = server_.bind_to_any_port("127.0.0.1");
  }

  ~TestServer() {
    if (!thread_.joinable()) return;
    server_.stop();
    thread_.join();
  }

  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Where the routes go. Replacing the pre-routing handler stops the
  // recording.
  httplib::Server& routes() { return server_; }

  // Serves on a thread of its own; returns once the server accepts
  // connections. Fails the test when no port could be bound.
  void start() {
    ASSERT_GT(port_, 0) << "no free port on 127.0.0.1";
    ASSERT_FALSE(thread_.joinable()) << "started twice";
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing until the accept loop has started, and the
    // destructor relies on it.
    while (!server_.is_running()) std::this_thread::yield();
  }

  int port() const { return port_; }
  // "http://127.0.0.1:PORT", without a trailing slash.
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Every request so far, in the order they arrived.
  std::vector<SeenRequest> requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }

  // The paths of every request so far, in the order they arrived.
  std::vector<std::string> paths() const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    out.reserve(seen_.size());
    for (const auto& r : seen_) out.push_back(r.path);
    return out;
  }

  // How many requests asked for `path`.
  std::size_t count(std::string_view path) const {
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<std::size_t>(std::count_if(
        seen_.begin(), seen_.end(), [&](const SeenRequest& r) { return r.path == path; }));
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  mutable std::mutex mu_;
  std::vector<SeenRequest> seen_;
};

// A port on 127.0.0.1 that is bound but not listening: connecting to it is
// refused for as long as this object lives, and nothing else can start
// listening on it meanwhile. `port()` is 0 when no port could be bound.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
  }
  ~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT", without a trailing slash.
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace test
}  // namespace orvid
