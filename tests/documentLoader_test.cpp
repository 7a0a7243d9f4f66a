#include "orvid/documentLoader.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvid/jsonUtils.hpp"

namespace orvid {
namespace {

// Compares `got` with the parse of `wantText`, printing both as indented
// JSON when they differ.
testing::AssertionResult sameDocument(const Value& got, const char* wantText) {
  auto [want, err] = ParseJSON(wantText);
  if (err) return testing::AssertionFailure() << "bad expected JSON: " << err.message();
  if (deepEqual(got, want)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "got:\n"
                                     << WriteIndentedJSON(got).value << "\nwant:\n"
                                     << WriteIndentedJSON(want).value;
}

// A file in the temporary directory, removed when the test ends.
class TempFile {
 public:
  explicit TempFile(const std::string& name)
      : path_(std::filesystem::temp_directory_path() /
              ("orvid-" + std::to_string(::getpid()) + "-" + name)) {}
  ~TempFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  void write(const std::string& content) const {
    std::ofstream(path_, std::ios::binary) << content;
  }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// A proxy named in the environment would carry requests to 127.0.0.1 off
// the machine, so every test runs with proxies bypassed for it.
class NoProxyForLoopback : public testing::Environment {
 public:
  void SetUp() override {
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
  }
};
testing::Environment* const kNoProxy = testing::AddGlobalTestEnvironment(new NoProxyForLoopback);

// What the server saw of one request.
struct SeenRequest {
  std::string method;
  std::string path;
  bool hasAccept;
  std::string accept;
  bool hasCookie;
};

// A server on 127.0.0.1 with every route the tests below request, running on
// its own thread for the length of one test and recording each request.
class DocumentLoaderHttp : public testing::Test {
 protected:
  void SetUp() override {
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard<std::mutex> lock(mu_);
      seen_.push_back({req.method, req.path, req.has_header("Accept"),
                       req.get_header_value("Accept"), req.has_header("Cookie")});
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server_.Get("/doc", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"name": "doc"})", "application/ld+json");
    });
    server_.Get("/cookie", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "session=abc; Path=/");
      res.set_redirect("/doc");
    });
    server_.Get("/missing-json", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content(R"({"error": "not found", "tried": ["/missing-json"]})", "application/json");
    });
    server_.Get("/missing-html", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<html><body>Not Found</body></html>", "text/html");
    });
    server_.Get("/old", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(base() + "/new", 301);
    });
    server_.Get("/new", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"at": "new", "list": [1, 2]})", "application/json");
    });
    server_.Get("/linked", [this](const httplib::Request&, httplib::Response& res) {
      std::string link = base();
      link.insert(0, 1, '<');
      link +=
          "/context.jsonld>; rel=\"http://www.w3.org/ns/json-ld#context\"; "
          "type=\"application/ld+json\"";
      res.set_header("Link", link);
      res.set_content(R"({"name": "linked"})", "application/json");
    });
    server_.Get("/context.jsonld", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"@context": {"name": "http://example.org/name"}})",
                      "application/ld+json");
    });
    // /hop/N answers with a redirect to /hop/N-1; /hop/0 with a document.
    server_.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      int left = std::stoi(req.matches[1]);
      if (left == 0) {
        res.set_content(R"({"hops": "done"})", "application/json");
      } else {
        res.set_redirect("/hop/" + std::to_string(left - 1));
      }
    });
    server_.Get("/to-file", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file://" + localFile_.path());
    });

    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }

  void TearDown() override {
    if (!thread_.joinable()) return;
    // stop() does nothing until the accept loop has started.
    while (!server_.is_running()) std::this_thread::yield();
    server_.stop();
    thread_.join();
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<SeenRequest> seen() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }

  std::shared_ptr<DocumentLoader> loader_ = NewDocumentLoader();
  TempFile localFile_{"redirect-target.json"};

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  std::mutex mu_;
  std::vector<SeenRequest> seen_;
};

TEST_F(DocumentLoaderHttp, SendsOnlyGetWithTheAcceptHeaderAndNoCookies) {
  EXPECT_EQ(kAcceptHeader,
            "application/ld+json, application/json;q=0.9, application/javascript;q=0.5, "
            "text/javascript;q=0.5, text/plain;q=0.2, */*;q=0.1");
  EXPECT_EQ(kAcceptHeader.size(), 125u);

  // /cookie sets a cookie and redirects; neither the redirect nor the second
  // load may send it back, and the second load is a fresh fetch.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto [doc, err] = loader_->loadDocument(base() + "/cookie");
    ASSERT_FALSE(err) << err.message();
    ASSERT_TRUE(doc);
    EXPECT_TRUE(sameDocument(doc->document, R"({"name": "doc"})"));
  }

  auto requests = seen();
  ASSERT_EQ(requests.size(), 4u);
  const char* wantPaths[] = {"/cookie", "/doc", "/cookie", "/doc"};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].path, wantPaths[i]);
    EXPECT_EQ(requests[i].method, "GET");
    EXPECT_TRUE(requests[i].hasAccept);
    EXPECT_EQ(requests[i].accept, kAcceptHeader);
    EXPECT_FALSE(requests[i].hasCookie);
  }
}

TEST_F(DocumentLoaderHttp, ErrorStatusBodyIsTheDocumentWhenItIsJson) {
  auto [doc, err] = loader_->loadDocument(base() + "/missing-json");
  ASSERT_FALSE(err) << err.message();
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->documentUrl, base() + "/missing-json");
  EXPECT_TRUE(sameDocument(doc->document, R"({"error": "not found", "tried": ["/missing-json"]})"));
  EXPECT_EQ(doc->contextUrl, "");

  auto [htmlDoc, htmlErr] = loader_->loadDocument(base() + "/missing-html");
  ASSERT_TRUE(htmlErr);
  EXPECT_FALSE(htmlErr.isShared());
  EXPECT_FALSE(htmlErr.message().empty());
  EXPECT_FALSE(htmlDoc);
}

TEST_F(DocumentLoaderHttp, DocumentUrlIsTheRequestedAddressAfterARedirect) {
  auto [doc, err] = loader_->loadDocument(base() + "/old");
  ASSERT_FALSE(err) << err.message();
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->documentUrl, base() + "/old");
  EXPECT_TRUE(sameDocument(doc->document, R"({"at": "new", "list": [1, 2]})"));

  auto requests = seen();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/old");
  EXPECT_EQ(requests[1].path, "/new");
  EXPECT_EQ(requests[1].accept, kAcceptHeader);
}

TEST_F(DocumentLoaderHttp, LinkHeaderIsIgnored) {
  auto [doc, err] = loader_->loadDocument(base() + "/linked");
  ASSERT_FALSE(err) << err.message();
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->contextUrl, "");
  EXPECT_TRUE(sameDocument(doc->document, R"({"name": "linked"})"));

  // The context it names is never fetched.
  auto requests = seen();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/linked");
}

TEST_F(DocumentLoaderHttp, FollowsAtMostTenRedirectsInARow) {
  {
    auto [doc, err] = loader_->loadDocument(base() + "/hop/10");
    ASSERT_FALSE(err) << err.message();
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->documentUrl, base() + "/hop/10");
    EXPECT_TRUE(sameDocument(doc->document, R"({"hops": "done"})"));
  }
  {
    auto [doc, err] = loader_->loadDocument(base() + "/hop/11");
    ASSERT_TRUE(err);
    EXPECT_FALSE(err.isShared());
    EXPECT_NE(err.message().find("stopped after 10 redirects"), std::string_view::npos)
        << err.message();
    EXPECT_FALSE(doc);
  }
}

TEST_F(DocumentLoaderHttp, RefusesToFollowARedirectToAFile) {
  const std::string marker = "orvid-local-file-marker";
  localFile_.write(R"({"secret": ")" + marker + R"("})");

  auto [doc, err] = loader_->loadDocument(base() + "/to-file");
  ASSERT_TRUE(err);
  EXPECT_FALSE(err.isShared());
  EXPECT_EQ(err.message().find(marker), std::string_view::npos) << err.message();
  EXPECT_FALSE(doc);

  // The refusal came at the redirect, not before the first request.
  auto requests = seen();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/to-file");
}

TEST(DocumentLoader, UnsupportedSchemesFail) {
  // A local file holding valid JSON: reading it would give a document.
  const std::string marker = "orvid-local-file-marker";
  TempFile local("direct.json");
  local.write(R"({"secret": ")" + marker + R"("})");

  auto loader = NewDocumentLoader();
  for (const std::string& uri : {std::string("ftp://127.0.0.1/x"),
                                 std::string("file:///etc/hostname"), "file://" + local.path()}) {
    SCOPED_TRACE(uri);
    auto [doc, err] = loader->loadDocument(uri);
    ASSERT_TRUE(err);
    EXPECT_FALSE(err.isShared());
    EXPECT_FALSE(err.message().empty());
    EXPECT_EQ(err.message().find(marker), std::string_view::npos) << err.message();
    EXPECT_FALSE(doc);
  }
}

TEST(DocumentLoader, UnreachableAddressFails) {
  // A port bound but not listening refuses connections for as long as it is
  // held, so nothing else can start listening on it meanwhile.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);

  auto [doc, err] = NewDocumentLoader()->loadDocument(
      "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/doc");
  ::close(fd);
  ASSERT_TRUE(err);
  EXPECT_FALSE(err.isShared());
  EXPECT_FALSE(err.message().empty());
  EXPECT_FALSE(doc);
}

TEST(ReadJSONFromFile, ReadsOrReportsTheFileAsIs) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: the file does not exist
    bool wantError;
    const char* want;  // the document read back when there is no error
  };
  const Case cases[] = {
      {"missing", nullptr, true, nullptr},
      {"null", "null", false, "null"},
      {"trailing-garbage", R"({"a": 1} x)", true, nullptr},
      {"nested", R"({"a": [1, {"b": null, "c": "d"}], "e": {"f": true, "g": 2.5}})", false,
       R"({"e": {"g": 2.5, "f": true}, "a": [1, {"c": "d", "b": null}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file(std::string(c.name) + ".json");
    if (c.content != nullptr) file.write(c.content);

    auto [value, err] = ReadJSONFromFile(file.path());
    if (c.wantError) {
      ASSERT_TRUE(err);
      EXPECT_FALSE(err.isShared());
      EXPECT_FALSE(err.message().empty());
      EXPECT_TRUE(value.isNull());
    } else {
      ASSERT_FALSE(err) << err.message();
      EXPECT_TRUE(sameDocument(value, c.want));
    }
  }
}

}  // namespace
}  // namespace orvid
