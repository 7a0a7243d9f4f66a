#include "orvid/documentLoader.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "orvid/api.hpp"
#include "orvid/htmlDocument.hpp"
#include "orvid/jsonUtils.hpp"
#include "tests/testServer.hpp"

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

// The value of header `name` in `request`, or nullptr when it was not sent.
const std::string* headerOf(const test::SeenRequest& request, const char* name) {
  auto it = request.headers.find(name);
  return it == request.headers.end() ? nullptr : &it->second;
}

// Responses with Link headers, and the context each names (relative to the
// server; "" for none, nullptr for MULTIPLE_CONTEXT_LINK_HEADERS).
struct LinkCase {
  const char* type;
  std::array<const char*, 2> links;
  const char* wantContext;
};
#define ORVID_CONTEXT_REL "rel=\"http://www.w3.org/ns/json-ld#context\""
const LinkCase kLinkCases[] = {
    {"application/json",
     {"<ctx/a.jsonld>; " ORVID_CONTEXT_REL "; type=\"application/ld+json\""},
     "/link/ctx/a.jsonld"},
    {"application/vnd.example+json; charset=utf-8",
     {"<ctx/a.jsonld>;" ORVID_CONTEXT_REL},
     "/link/ctx/a.jsonld"},
    {"Application/JSON", {"</abs>; " ORVID_CONTEXT_REL}, "/abs"},
    {"application/ld+json", {"<ctx/a.jsonld>; " ORVID_CONTEXT_REL}, ""},
    {"text/html", {"<ctx/a.jsonld>; " ORVID_CONTEXT_REL}, ""},
    {"application/json", {"<ctx/a.jsonld>; rel=next"}, ""},
    {"application/json",
     {"<n>; rel=next, <ctx/b>; rel=\"alternate http://www.w3.org/ns/json-ld#context\""},
     "/link/ctx/b"},
    {"application/json", {"<a>; " ORVID_CONTEXT_REL ", <b>; " ORVID_CONTEXT_REL}, nullptr},
    {"application/json", {"<a>; " ORVID_CONTEXT_REL, "<b>; " ORVID_CONTEXT_REL}, nullptr},
};
#undef ORVID_CONTEXT_REL

// A server on 127.0.0.1 with every route the tests below request, running for
// the length of one test and recording each request.
class DocumentLoaderHttp : public testing::Test {
 protected:
  void SetUp() override {
    httplib::Server& routes = server_.routes();
    routes.Get("/doc", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"name": "doc"})", "application/ld+json");
    });
    routes.Get("/cookie", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "session=abc; Path=/");
      res.set_redirect("/doc");
    });
    routes.Get("/missing-json", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content(R"({"error": "not found", "tried": ["/missing-json"]})", "application/json");
    });
    routes.Get("/missing-html", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<html><body>Not Found</body></html>", "text/html");
    });
    routes.Get("/old", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(base() + "/new", 301);
    });
    routes.Get("/new", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"at": "new", "list": [1, 2]})", "application/json");
    });
    // /to?target=T redirects to T.
    routes.Get("/to", [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect(req.get_param_value("target"));
    });
    // /status/N answers status N with a JSON body.
    routes.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content(R"({"status": "given"})", "application/json");
    });
    // /link/N answers JSON with the media type and Link headers of
    // kLinkCases[N].
    routes.Get(R"(/link/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const LinkCase& c = kLinkCases[std::stoul(req.matches[1])];
      for (const char* link : c.links) {
        if (link != nullptr) res.set_header("Link", link);
      }
      res.set_content(R"({"linked": true})", c.type);
    });
    // /hop/N answers with a redirect to /hop/N-1; /hop/0 with a document.
    routes.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      int left = std::stoi(req.matches[1]);
      if (left == 0) {
        res.set_content(R"({"hops": "done"})", "application/json");
      } else {
        res.set_redirect("/hop/" + std::to_string(left - 1));
      }
    });
    // Requested by an IRI that holds text a URI may not (the server sees
    // the path decoded).
    routes.Get("/caf\xC3\xA9 menu", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"menu": true})", "application/json");
    });
    routes.Get("/to-file", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file://" + localFile_.path());
    });
    ASSERT_NO_FATAL_FAILURE(server_.start());
  }

  std::string base() const { return server_.base(); }
  std::vector<test::SeenRequest> seen() const { return server_.requests(); }

  // Declared first, so destroyed last: the loader's idle connections are
  // closed before the server stops, which would otherwise wait for them.
 private:
  test::TestServer server_;

 protected:
  std::shared_ptr<DocumentLoader> loader_ = NewDocumentLoader();
  TempFile localFile_{"redirect-target.json"};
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
    const std::string* accept = headerOf(requests[i], "Accept");
    ASSERT_TRUE(accept);
    EXPECT_EQ(*accept, kAcceptHeader);
    EXPECT_EQ(headerOf(requests[i], "Cookie"), nullptr);
  }
}

// Only a success is a document: an error page fails the load, JSON or not,
// with the status and its reason.
TEST_F(DocumentLoaderHttp, StatusOutsideSuccessFailsTheLoad) {
  struct Case {
    const char* path;
    const char* want;  // the message after "GET <uri>: "; nullptr: a document
  };
  const Case cases[] = {
      {"/missing-json", "HTTP 404 Not Found"},
      {"/missing-html", "HTTP 404 Not Found"},
      {"/status/500", "HTTP 500 Internal Server Error"},
      {"/status/403", "HTTP 403 Forbidden"},
      {"/status/203", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string uri = base() + c.path;
    auto [doc, err] = loader_->loadDocument(uri);
    if (c.want == nullptr) {
      ASSERT_FALSE(err) << err.message();
      EXPECT_TRUE(sameDocument(doc->document, R"({"status": "given"})"));
      continue;
    }
    ASSERT_TRUE(err);
    EXPECT_FALSE(err.isShared());
    EXPECT_EQ(err.message(), "GET " + uri + ": " + c.want);
    EXPECT_FALSE(doc);
  }
}

// Behind a redirect, the document's address is where it was found: its
// relative references mean what they say there.
TEST_F(DocumentLoaderHttp, DocumentUrlIsTheFinalAddressAfterARedirect) {
  auto [doc, err] = loader_->loadDocument(base() + "/old");
  ASSERT_FALSE(err) << err.message();
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->documentUrl, base() + "/new");
  EXPECT_TRUE(sameDocument(doc->document, R"({"at": "new", "list": [1, 2]})"));

  auto requests = seen();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/old");
  EXPECT_EQ(requests[1].path, "/new");
  const std::string* accept = headerOf(requests[1], "Accept");
  ASSERT_TRUE(accept);
  EXPECT_EQ(*accept, kAcceptHeader);

  // Without a redirect the address stays exactly as asked for.
  auto [direct, directErr] = loader_->loadDocument(base() + "/new?x=1#frag");
  ASSERT_FALSE(directErr) << directErr.message();
  EXPECT_EQ(direct->documentUrl, base() + "/new?x=1#frag");
}

// An IRI is kept as written, so it may hold text that a URI may not: the
// request goes to its URI form, the document keeps the IRI.
TEST_F(DocumentLoaderHttp, RequestsAnIriByItsUriForm) {
  const std::string iri = base() + "/caf\xC3\xA9 menu";
  auto [doc, err] = loader_->loadDocument(iri);
  ASSERT_FALSE(err) << err.describe();
  EXPECT_EQ(doc->documentUrl, iri);
  EXPECT_TRUE(sameDocument(doc->document, R"({"menu": true})"));
}

// A Link header naming a context applies to plain JSON, resolved against
// the document's address; it is left to the caller to load. JSON-LD
// carries its own context, so there the header is ignored.
TEST_F(DocumentLoaderHttp, ContextLinkHeader) {
  for (std::size_t i = 0; i < std::size(kLinkCases); ++i) {
    const LinkCase& c = kLinkCases[i];
    SCOPED_TRACE(std::string(c.type) + " " + c.links[0]);
    const std::size_t before = seen().size();
    auto [doc, err] = loader_->loadDocument(base() + "/link/" + std::to_string(i));
    if (c.wantContext == nullptr) {
      EXPECT_EQ(err, MULTIPLE_CONTEXT_LINK_HEADERS) << err.message();
      EXPECT_FALSE(doc);
      continue;
    }
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(doc->contextUrl, *c.wantContext ? base() + c.wantContext : "");
    // The context it names is not fetched by the loader.
    EXPECT_EQ(seen().size(), before + 1);
  }
}

// The loader reads the scheme itself: an address the client would guess a
// scheme for is refused before any request.
TEST_F(DocumentLoaderHttp, OnlyAddressesWithAnHttpSchemeAreRequested) {
  const std::string hostPort = base().substr(std::string_view("http://").size());
  for (const std::string& uri :
       {"localhost:" + hostPort.substr(hostPort.find(':') + 1) + "/doc", hostPort + "/doc",
        "http:" + hostPort + "/doc", "//" + hostPort + "/doc"}) {
    SCOPED_TRACE(uri);
    auto [doc, err] = loader_->loadDocument(uri);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), "GET " + uri + ": only http and https addresses can be fetched");
    EXPECT_FALSE(doc);
  }
  EXPECT_TRUE(seen().empty());
  // The scheme is case-insensitive.
  EXPECT_FALSE(loader_->loadDocument("HTTP://" + hostPort + "/doc").error);
  EXPECT_EQ(seen().size(), 1u);
}

// Offline, nothing is requested; with allowed hosts, only those are, on
// the first request and on every redirect.
TEST_F(DocumentLoaderHttp, OfflineAndAllowedHosts) {
  auto offline = NewDocumentLoader(LoaderSettings{.offline = true});
  auto [none, noneErr] = offline->loadDocument(base() + "/doc");
  ASSERT_TRUE(noneErr);
  EXPECT_EQ(noneErr.message(), "GET " + base() + "/doc: no network access (offline)");
  EXPECT_FALSE(none);
  EXPECT_TRUE(seen().empty());

  const std::string port = base().substr(base().rfind(':') + 1);
  auto onlyLoopback = NewDocumentLoader(LoaderSettings{.allowedHosts = {"127.0.0.1"}});
  EXPECT_FALSE(onlyLoopback->loadDocument(base() + "/old").error);  // redirects to 127.0.0.1
  EXPECT_EQ(seen().size(), 2u);
  struct Case {
    std::string uri;
    const char* want;
  };
  const Case cases[] = {
      {"http://localhost:" + port + "/doc", "the host is not among the allowed hosts"},
      {base() + "/to?target=http://localhost:" + port + "/doc",
       "whose host is not among the allowed hosts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    auto [doc, err] = onlyLoopback->loadDocument(c.uri);
    ASSERT_TRUE(err);
    EXPECT_NE(err.message().find(c.want), std::string_view::npos) << err.message();
  }
  // Only the first request of the redirect was made; localhost never saw one.
  EXPECT_EQ(seen().size(), 3u);
  auto otherHost = NewDocumentLoader(LoaderSettings{.allowedHosts = {"Example.ORG"}});
  EXPECT_TRUE(otherHost->loadDocument(base() + "/doc").error);
  EXPECT_EQ(seen().size(), 3u);
}

// With private addresses denied, no spelling of loopback reaches the
// server, directly or through a redirect; the check is on the address
// connected to.
TEST_F(DocumentLoaderHttp, DeniesPrivateAddresses) {
  const std::string port = base().substr(base().rfind(':') + 1);
  auto loader = NewDocumentLoader(LoaderSettings{.denyPrivateAddresses = true});
  for (const std::string& host :
       {std::string("127.0.0.1"), std::string("localhost"), std::string("127.1"),
        std::string("2130706433"), std::string("0x7f000001"), std::string("0")}) {
    SCOPED_TRACE(host);
    auto [doc, err] = loader->loadDocument("http://" + host + ":" + port + "/doc");
    ASSERT_TRUE(err);
    EXPECT_NE(err.message().find("is private and may not be fetched"), std::string_view::npos)
        << err.message();
    EXPECT_FALSE(doc);
  }
  EXPECT_TRUE(seen().empty());
  // Allowed where it is not asked for.
  EXPECT_FALSE(loader_->loadDocument("http://127.1:" + port + "/doc").error);
}

// Special-purpose ranges are refused as a whole, and an IPv4 address
// inside an IPv6 one counts as itself. Each is refused before any
// connection is tried, so none of these leaves the machine.
TEST(DocumentLoader, DeniesSpecialPurposeAddresses) {
  auto loader = NewDocumentLoader(LoaderSettings{.denyPrivateAddresses = true});
  for (const char* host : {"192.0.2.1",
                           "198.51.100.7",
                           "203.0.113.200",
                           "192.88.99.1",
                           "192.0.0.8",
                           "198.18.0.1",
                           "100.64.0.1",
                           "240.0.0.1",
                           "255.255.255.255",
                           "[2001:db8::1]",
                           "[2001:db8:ffff::1]",
                           "[2002:7f00:1::]",
                           "[2002:c0a8:101::1]",
                           "[2002:a00:1::1]",
                           "[64:ff9b::7f00:1]",
                           "[64:ff9b::a00:1]",
                           "[64:ff9b:1::1]",
                           "[::127.0.0.1]",
                           "[::ffff:10.0.0.1]",
                           "[::1]",
                           "[::]",
                           "[2001::1]",
                           "[2001:2::1]",
                           "[100::1]",
                           "[3fff::1]",
                           "[5f00::1]",
                           "[fd00::1]",
                           "[fe80::1]",
                           "[ff02::1]"}) {
    SCOPED_TRACE(host);
    auto [doc, err] = loader->loadDocument(std::string("http://") + host + ":9/doc");
    ASSERT_TRUE(err);
    EXPECT_NE(err.message().find("is private and may not be fetched"), std::string_view::npos)
        << err.message();
  }
}

// An allowed IPv6 host matches however it is written, brackets or not.
TEST_F(DocumentLoaderHttp, AllowedIpv6HostsMatchInAnySpelling) {
  for (const char* allowed : {"::1", "[::1]", "0:0:0:0:0:0:0:1", "[0::1]"}) {
    SCOPED_TRACE(allowed);
    auto loader = NewDocumentLoader(LoaderSettings{.allowedHosts = {allowed}});
    auto [doc, err] = loader->loadDocument("http://[::1]:1/doc");
    ASSERT_TRUE(err);
    // Not refused as a host: the request was tried (and found nothing).
    EXPECT_EQ(err.message().find("not among the allowed hosts"), std::string_view::npos)
        << err.message();
    auto other = NewDocumentLoader(LoaderSettings{.allowedHosts = {"::2"}});
    auto [none, otherErr] = other->loadDocument("http://[::1]:1/doc");
    ASSERT_TRUE(otherErr);
    EXPECT_NE(otherErr.message().find("not among the allowed hosts"), std::string_view::npos)
        << otherErr.message();
  }
}

// Requests of one loader share connections.
TEST_F(DocumentLoaderHttp, ReusesConnections) {
  for (int i = 0; i < 5; ++i) ASSERT_FALSE(loader_->loadDocument(base() + "/doc").error);
  auto requests = seen();
  ASSERT_EQ(requests.size(), 5u);
  for (const auto& request : requests) EXPECT_EQ(request.remotePort, requests[0].remotePort);
}

TEST_F(DocumentLoaderHttp, FollowsAtMostTenRedirectsInARow) {
  {
    auto [doc, err] = loader_->loadDocument(base() + "/hop/10");
    ASSERT_FALSE(err) << err.message();
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->documentUrl, base() + "/hop/0");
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

// A preloaded document is answered without any request; a cached one is
// loaded once. The pieces wrap the HTTP loader and each other.
TEST_F(DocumentLoaderHttp, PreloadedAndCachedDocuments) {
  auto cache = std::make_shared<CachingLoader>(NewDocumentLoader());
  auto loader = std::make_shared<PreloadedLoader>(cache);
  loader->preload(base() + "/doc", ParseJSON(R"({"name": "preloaded"})").value);
  loader->preload("http://nowhere.invalid/ctx", ParseJSON(R"({"@context": {}})").value);
  for (int round = 0; round < 2; ++round) {
    auto [doc, err] = loader->loadDocument(base() + "/doc");
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(doc->documentUrl, base() + "/doc");
    EXPECT_TRUE(sameDocument(doc->document, R"({"name": "preloaded"})"));
  }
  EXPECT_FALSE(loader->loadDocument("http://nowhere.invalid/ctx").error);
  EXPECT_TRUE(seen().empty());

  // Through the cache, the first load only is a request.
  for (int round = 0; round < 3; ++round) {
    auto [doc, err] = loader->loadDocument(base() + "/new");
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(doc->documentUrl, base() + "/new");
    EXPECT_TRUE(sameDocument(doc->document, R"({"at": "new", "list": [1, 2]})"));
  }
  EXPECT_EQ(seen().size(), 1u);
  // Failures are not kept: each one is tried again.
  EXPECT_TRUE(loader->loadDocument(base() + "/missing-html").error);
  EXPECT_TRUE(loader->loadDocument(base() + "/missing-html").error);
  EXPECT_EQ(seen().size(), 3u);
  cache->clear();
  EXPECT_FALSE(loader->loadDocument(base() + "/new").error);
  EXPECT_EQ(seen().size(), 4u);

  // Without a loader behind it, a preloaded loader knows only its own.
  PreloadedLoader alone;
  alone.preload("http://x.example/a", Value(true));
  EXPECT_FALSE(alone.loadDocument("http://x.example/a").error);
  auto [none, noneErr] = alone.loadDocument(base() + "/new");
  EXPECT_TRUE(noneErr);
  EXPECT_FALSE(none);
  EXPECT_EQ(seen().size(), 4u);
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
  test::RefusingPort refusing;
  ASSERT_GT(refusing.port(), 0);

  auto [doc, err] = NewDocumentLoader()->loadDocument(refusing.base() + "/doc");
  ASSERT_TRUE(err);
  EXPECT_FALSE(err.isShared());
  EXPECT_FALSE(err.message().empty());
  EXPECT_FALSE(doc);
}

// ---------------------------------------------------------------------------
// Hostile servers: each load must end with a clear error and no document.

// A server on 127.0.0.1 that writes raw bytes, for answers an HTTP server
// library would never give. It takes one connection at a time: it reads the
// request head, writes `reply` as it is and then, by `then`, closes the
// connection, holds it open without sending another byte, or writes `filler`
// over and over until the client goes away. Destroying the server wakes its
// thread, joins it and closes every connection it still holds, so a test
// never waits on it.
class RawServer {
 public:
  enum class Then { Close, Hold, Repeat };

  RawServer(std::string reply, Then then, std::string filler = "")
      : reply_(std::move(reply)), filler_(std::move(filler)), then_(then) {
    if (::pipe(wake_) != 0) return;
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listen_ < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_, 8) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~RawServer() {
    if (thread_.joinable()) {
      const char byte = 0;
      // Once the pipe is readable every wait of the thread gives up.
      if (::write(wake_[1], &byte, 1) != 1) std::abort();
      thread_.join();
    }
    for (int fd : held_) ::close(fd);
    for (int fd : {listen_, wake_[0], wake_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }

  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  // 0 when no port could be bound.
  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The request head of every connection so far.
  std::vector<std::string> heads() const {
    std::lock_guard<std::mutex> lock(mu_);
    return heads_;
  }

 private:
  void serve() {
    while (waitFor(listen_, POLLIN)) {
      const int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0) continue;
      std::string head = readHead(fd);
      {
        std::lock_guard<std::mutex> lock(mu_);
        heads_.push_back(std::move(head));
      }
      bool open = sendAll(fd, reply_);
      if (then_ == Then::Repeat) {
        while (open) open = sendAll(fd, filler_);
      }
      if (then_ == Then::Hold) {
        held_.push_back(fd);
      } else {
        ::close(fd);
      }
    }
  }

  // Waits until `fd` is ready for `events`; false once the server is being
  // destroyed.
  bool waitFor(int fd, short events) const {
    pollfd fds[2] = {{fd, events, 0}, {wake_[0], POLLIN, 0}};
    for (;;) {
      const int n = ::poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || fds[1].revents != 0) return false;
      if (fds[0].revents != 0) return true;
    }
  }

  // Everything up to and including the blank line that ends the head.
  std::string readHead(int fd) const {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 &&
           waitFor(fd, POLLIN)) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    return head;
  }

  // False when the client has gone or the server is being destroyed.
  bool sendAll(int fd, std::string_view data) const {
    while (!data.empty()) {
      if (!waitFor(fd, POLLOUT)) return false;
      const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  const std::string reply_;
  const std::string filler_;
  const Then then_;
  int wake_[2] = {-1, -1};
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::vector<int> held_;  // touched by the thread, then by the destructor
  mutable std::mutex mu_;
  std::vector<std::string> heads_;
};

using Load = Result<std::shared_ptr<RemoteDocument>>;

// `load`, the outcome of loading `uri`, is a platform error whose message
// names the request and contains `want`, and no document.
testing::AssertionResult failedWith(const Load& load, const std::string& uri,
                                    std::string_view want) {
  if (!load.error) {
    std::string text = load.value ? WriteJSON(load.value->document).value : "nothing";
    if (text.size() > 200) text.resize(200);
    return testing::AssertionFailure() << "no error; loaded " << text;
  }
  const std::string_view message = load.error.message();
  if (load.value) return testing::AssertionFailure() << "a document came with: " << message;
  if (load.error.isShared()) return testing::AssertionFailure() << "shared error: " << message;
  if (!message.starts_with("GET " + uri + ": ")) {
    return testing::AssertionFailure() << "does not name the request: " << message;
  }
  if (message.find(want) == std::string_view::npos) {
    return testing::AssertionFailure() << "no \"" << want << "\" in: " << message;
  }
  return testing::AssertionSuccess();
}

constexpr std::size_t kMiB = std::size_t{1} << 20;

// A JSON document of exactly `size` bytes (2 at least): one string.
std::string jsonOfSize(std::size_t size) { return '"' + std::string(size - 2, 'x') + '"'; }

// A server on 127.0.0.1 whose routes misbehave: bodies too large or without
// end, bodies that trickle, redirect loops, redirects anywhere.
class HostileHttp : public testing::Test {
 protected:
  // Lets every content provider still running give up before the server is
  // stopped.
  ~HostileHttp() override { stopping_ = true; }

  void SetUp() override {
    httplib::Server& routes = server_.routes();
    // /sized/N: a document of N bytes, announced by Content-Length.
    routes.Get(R"(/sized/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(jsonOfSize(std::stoul(req.matches[1])), "application/json");
    });
    // /slow: a document, after a while.
    routes.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      res.set_content(R"({"slow": true})", "application/json");
    });
    // /chunked/N: the same, in chunks with no length announced.
    routes.Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      auto body = std::make_shared<std::string>(jsonOfSize(std::stoul(req.matches[1])));
      res.set_chunked_content_provider(
          "application/json", [body](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= body->size()) {
              sink.done();
              return true;
            }
            const std::size_t n = std::min<std::size_t>(16 * 1024, body->size() - offset);
            return sink.write(body->data() + offset, n);
          });
    });
    // /endless: a JSON array in chunks that keep coming. Endless as far as
    // any limit under test goes; the cap only keeps a broken limit from
    // exhausting memory (the capped body is not JSON).
    routes.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json",
                                       [this](std::size_t offset, httplib::DataSink& sink) {
                                         static const std::string block = [] {
                                           std::string b = "[";
                                           while (b.size() < 64 * 1024) b += "0,";
                                           return b;
                                         }();
                                         if (stopping_ || offset >= 64 * kMiB) {
                                           sink.done();
                                           return true;
                                         }
                                         return sink.write(block.data(), block.size());
                                       });
    });
    // /trickle: one byte of whitespace every few milliseconds, never ending.
    routes.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json",
                                       [this](std::size_t, httplib::DataSink& sink) {
                                         if (stopping_) return false;
                                         std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                         return sink.write(" ", 1);
                                       });
    });
    // /loop/a and /loop/b redirect to each other.
    routes.Get("/loop/a", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/loop/b");
    });
    routes.Get("/loop/b", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/loop/a");
    });
    // /chain/N redirects to /chain/N-1; /chain/0 is a document.
    routes.Get(R"(/chain/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const int left = std::stoi(req.matches[1]);
      if (left == 0) {
        res.set_content(R"({"chain": "end"})", "application/json");
      } else {
        res.set_redirect("/chain/" + std::to_string(left - 1));
      }
    });
    // /to?target=T redirects to T.
    routes.Get("/to", [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect(req.get_param_value("target"));
    });
    ASSERT_NO_FATAL_FAILURE(server_.start());
  }

  std::string base() const { return server_.base(); }

  std::atomic<bool> stopping_{false};
  test::TestServer server_;
};

// A cache bounded in bytes keeps the most recently used documents that
// fit, and hands on without keeping one that alone is larger.
TEST_F(HostileHttp, CacheKeepsWhatFitsMostRecentlyUsedFirst) {
  auto cache = std::make_shared<CachingLoader>(NewDocumentLoader(), 250000);
  auto load = [&](std::size_t size, int copy) {
    return cache->loadDocument(base() + "/sized/" + std::to_string(size) +
                               "?copy=" + std::to_string(copy));
  };
  auto requests = [&] { return server_.requests().size(); };
  const std::size_t before = requests();
  for (int copy = 0; copy < 3; ++copy) ASSERT_FALSE(load(100000, copy).error);  // a, b, c
  EXPECT_EQ(requests() - before, 3u);
  EXPECT_LE(cache->keptBytes(), 250000u);
  // Only two fit: "a" went first. Touching "b" makes "c" the oldest.
  ASSERT_FALSE(load(100000, 1).error);
  EXPECT_EQ(requests() - before, 3u);
  ASSERT_FALSE(load(100000, 0).error);  // "a" again: loaded, "c" goes
  EXPECT_EQ(requests() - before, 4u);
  ASSERT_FALSE(load(100000, 1).error);
  EXPECT_EQ(requests() - before, 4u);
  ASSERT_FALSE(load(100000, 2).error);
  EXPECT_EQ(requests() - before, 5u);

  // Larger than the whole cache: answered, never kept, nothing evicted.
  const std::size_t kept = cache->keptBytes();
  for (int round = 0; round < 2; ++round) {
    auto [big, err] = load(400000, 9);
    ASSERT_FALSE(err) << err.message();
    EXPECT_TRUE(big->document.isString());
  }
  EXPECT_EQ(requests() - before, 7u);
  EXPECT_EQ(cache->keptBytes(), kept);
}

// Requests for one IRI at once make one request; everyone gets the document.
TEST_F(HostileHttp, ConcurrentLoadsOfOneIriMakeOneRequest) {
  auto cache = std::make_shared<CachingLoader>(NewDocumentLoader());
  const std::string uri = base() + "/slow";
  std::vector<std::thread> threads;
  std::atomic<int> answered{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      auto [doc, err] = cache->loadDocument(uri);
      if (!err && doc && doc->documentUrl == uri && doc->document.isObject()) ++answered;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(answered.load(), 8);
  EXPECT_EQ(server_.count("/slow"), 1u);
}

TEST_F(HostileHttp, BodyLargerThanTheLimitIsRefused) {
  struct Case {
    const char* path;
    bool wantError;
  };
  const Case cases[] = {
      {"/sized/1048576", false},  // exactly the limit, announced
      {"/sized/1048577", true},    {"/sized/2097152", true},
      {"/chunked/1048576", false},  // exactly the limit, unannounced
      {"/chunked/1048577", true},  {"/endless", true},
  };
  auto loader = NewDocumentLoader(LoaderSettings{.maxBodyBytes = kMiB});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string uri = base() + c.path;
    Load load = loader->loadDocument(uri);
    if (c.wantError) {
      EXPECT_TRUE(failedWith(load, uri, "response body larger than 1048576 bytes"));
    } else {
      ASSERT_FALSE(load.error) << load.error.message();
      ASSERT_TRUE(load.value);
      ASSERT_TRUE(load.value->document.isString());
      EXPECT_EQ(load.value->document.getString().size(), kMiB - 2);
    }
  }
  // Each was requested once: a refused body is not asked for again.
  EXPECT_EQ(server_.requests().size(), std::size(cases));
}

TEST_F(HostileHttp, RequestTimeLimitEndsABodyThatNeverEnds) {
  // The server keeps sending, so only a limit on the whole request, not on
  // silence, can end it.
  const std::string uri = base() + "/trickle";
  auto loader = NewDocumentLoader(LoaderSettings{.timeoutMs = 1000});
  EXPECT_TRUE(failedWith(loader->loadDocument(uri), uri, "timed out"));
  EXPECT_EQ(server_.count("/trickle"), 1u);
}

TEST_F(HostileHttp, RedirectLoopEndsAtTheRedirectLimit) {
  struct Case {
    const char* name;
    long maxRedirects;
    const char* path;
    const char* wantMessage;  // nullptr: the chain's document
    std::size_t wantRequests;
  };
  const Case cases[] = {
      {"default limit", 10, "/loop/a", "stopped after 10 redirects", 11},
      {"limit of 2", 2, "/loop/a", "stopped after 2 redirects", 3},
      {"limit of 1", 1, "/loop/b", "stopped after 1 redirect", 2},
      {"2 redirects within a limit of 2", 2, "/chain/2", nullptr, 3},
      {"3 redirects beyond a limit of 2", 2, "/chain/3", "stopped after 2 redirects", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server_.requests().size();
    auto loader = c.maxRedirects == 10
                      ? NewDocumentLoader()
                      : NewDocumentLoader(LoaderSettings{.maxRedirects = c.maxRedirects});
    const std::string uri = base() + c.path;
    Load load = loader->loadDocument(uri);
    if (c.wantMessage) {
      EXPECT_TRUE(failedWith(load, uri, c.wantMessage));
    } else {
      ASSERT_FALSE(load.error) << load.error.message();
      ASSERT_TRUE(load.value);
      EXPECT_EQ(load.value->documentUrl, base() + "/chain/0");
      EXPECT_TRUE(sameDocument(load.value->document, R"({"chain": "end"})"));
    }
    EXPECT_EQ(server_.requests().size() - before, c.wantRequests);
  }
}

TEST_F(HostileHttp, RedirectsLeaveHttpForNoOtherScheme) {
  // Any request that reaches this server is counted; an http redirect to it
  // shows that it answers, so a count of zero for the other schemes means
  // the loader never connected.
  RawServer target(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 10\r\n"
      "Connection: close\r\n\r\n{\"a\":1234}",
      RawServer::Then::Close);
  ASSERT_GT(target.port(), 0);
  const std::string marker = "orvid-local-file-marker";
  TempFile local("scheme-target.json");
  local.write(R"({"secret": ")" + marker + R"("})");
  const std::string hostPort = "127.0.0.1:" + std::to_string(target.port());

  {
    SCOPED_TRACE("http");
    auto [doc, err] =
        NewDocumentLoader()->loadDocument(base() + "/to?target=" + target.base() + "/doc");
    ASSERT_FALSE(err) << err.message();
    EXPECT_TRUE(sameDocument(doc->document, R"({"a": 1234})"));
    ASSERT_EQ(target.heads().size(), 1u);
    EXPECT_TRUE(target.heads()[0].starts_with("GET /doc HTTP/1.1\r\n")) << target.heads()[0];
  }

  const std::string targets[] = {
      "file:" + local.path(),    "FILE://" + local.path(),     "file://localhost" + local.path(),
      "ftp://" + hostPort + "/", "gopher://" + hostPort + "/", "dict://" + hostPort + "/d:x",
      "telnet://" + hostPort,    "scp://" + hostPort + "/x",   "ws://" + hostPort + "/",
  };
  auto loader = NewDocumentLoader();
  for (const std::string& t : targets) {
    SCOPED_TRACE(t);
    const std::size_t before = server_.count("/to");
    const std::string uri = base() + "/to?target=" + httplib::detail::encode_query_param(t);
    Load load = loader->loadDocument(uri);
    EXPECT_TRUE(failedWith(load, uri, ""));
    EXPECT_EQ(load.error.message().find(marker), std::string_view::npos) << load.error.message();
    EXPECT_EQ(server_.count("/to") - before, 1u);
  }
  EXPECT_EQ(target.heads().size(), 1u);
}

TEST_F(HostileHttp, ServerThatNeverAnswers) {
  // The connection is accepted and the request read; no byte comes back.
  RawServer silent("", RawServer::Then::Hold);
  ASSERT_GT(silent.port(), 0);
  const std::string uri = silent.base() + "/doc";
  auto loader = NewDocumentLoader(LoaderSettings{.connectTimeoutMs = 1000, .timeoutMs = 1000});
  EXPECT_TRUE(failedWith(loader->loadDocument(uri), uri, "timed out"));
  // The limit struck after the request was sent, not while connecting.
  auto heads = silent.heads();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_TRUE(heads[0].starts_with("GET /doc HTTP/1.1\r\n")) << heads[0];
}

// Answers cut short or malformed, from a server that writes raw bytes.
TEST_F(HostileHttp, BrokenAnswersFail) {
  struct Case {
    const char* name;
    std::string reply;
    RawServer::Then then;
    std::string filler;
    const char* wantMessage;  // "": any error
  };
  const std::string jsonHead =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n";
  const std::string chunkedHead =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Every body below that arrives is valid JSON on its own, so only a loader
  // that took a part for the whole would return a document.
  const Case cases[] = {
      {"closes mid-body", jsonHead + R"({"a":1234})", RawServer::Then::Close, "", ""},
      {"stops mid-body", jsonHead + R"({"a":1234})", RawServer::Then::Hold, "", "timed out"},
      {"closes mid-chunk", chunkedHead + "3e8\r\n" + R"({"a":1234})", RawServer::Then::Close, "",
       ""},
      {"closes before the last chunk", chunkedHead + "a\r\n" + R"({"a":1234})" + "\r\n",
       RawServer::Then::Close, "", ""},
      {"closes without answering", "", RawServer::Then::Close, "", ""},
      {"answers without a status line", R"({"a":1234})", RawServer::Then::Close, "", ""},
      {"headers without end", "HTTP/1.1 200 OK\r\n", RawServer::Then::Repeat,
       "X-Filler: " + std::string(1000, 'f') + "\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.reply, c.then, c.filler);
    ASSERT_GT(server.port(), 0);
    const std::string uri = server.base() + "/doc";
    // Generous limits that no case but the ones waiting for the time limit
    // comes near.
    const long timeoutMs = std::string_view(c.wantMessage) == "timed out" ? 1000 : 30000;
    auto loader = NewDocumentLoader(LoaderSettings{.timeoutMs = timeoutMs, .maxBodyBytes = kMiB});
    Load load = loader->loadDocument(uri);
    EXPECT_TRUE(failedWith(load, uri, c.wantMessage));
    if (*c.wantMessage == '\0') {
      EXPECT_EQ(load.error.message().find("timed out"), std::string_view::npos)
          << load.error.message();
    }
    EXPECT_EQ(server.heads().size(), 1u);
  }
}

// Local files are read from under the one directory given, and from
// nowhere else: not through "..", not through a link that leads out.
TEST(FileLoader, ReadsOnlyUnderItsDirectory) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("orvid-files-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "allowed" / "sub");
  auto write = [](const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  };
  write(root / "allowed" / "ctx.json", R"({"@context": {"p": "http://ex/p"}})");
  write(root / "allowed" / "with space.json", R"({"spaced": true})");
  write(root / "outside.json", R"({"secret": true})");
  fs::create_symlink(root / "outside.json", root / "allowed" / "link.json");
  fs::create_directory_symlink(root, root / "allowed" / "up");
  const std::string dir = (root / "allowed").string();

  FileLoader loader(dir + "/sub/..");  // resolved like any path
  struct Case {
    std::string iri;
    bool loads;
  };
  const Case cases[] = {
      {"file://" + dir + "/ctx.json", true},
      {"file://localhost" + dir + "/ctx.json", true},
      {"file:" + dir + "/sub/../ctx.json", true},
      {FileIri(dir + "/with space.json"), true},
      {"file://" + dir + "/ctx.json?query#fragment", true},
      {"file://" + dir + "/../outside.json", false},
      {"file://" + dir + "/link.json", false},
      {"file://" + dir + "/up/outside.json", false},
      {"file://" + dir + "/missing.json", false},
      {"file://" + dir + "/ctx.json%00", false},
      {"file://elsewhere" + dir + "/ctx.json", false},
      {"file:relative.json", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iri);
    auto [doc, err] = loader.loadDocument(c.iri);
    EXPECT_EQ(!err, c.loads) << err.message();
    if (c.loads) {
      ASSERT_TRUE(doc);
      EXPECT_EQ(doc->documentUrl, c.iri);
    } else {
      EXPECT_FALSE(doc);
      EXPECT_EQ(err.message().find("secret"), std::string_view::npos);
    }
  }
  EXPECT_EQ(FileIri(dir + "/with space.json"), "file://" + dir + "/with%20space.json");

  // Other schemes go on to the next loader, or fail without one.
  auto next = std::make_shared<PreloadedLoader>();
  next->preload("http://x.example/doc", Value(true));
  FileLoader chained(dir, next);
  EXPECT_FALSE(chained.loadDocument("http://x.example/doc").error);
  EXPECT_TRUE(loader.loadDocument("http://x.example/doc").error);
  // A directory that does not exist allows nothing.
  EXPECT_TRUE(FileLoader(dir + "/none").loadDocument("file://" + dir + "/ctx.json").error);
  fs::remove_all(root);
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

// ---------------------------------------------------------------------------
// Loads with a request: the JSON-LD 1.1 loading rules

// The recipe page of tests/htmlDocument/: a recipe in the head, its baker
// in the body under the id "baker", and <base href> on another site.
std::string recipePage() {
  std::ifstream in(std::string(ORVID_HTML_FIXTURES) + "/recipe.html", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(in) << "cannot read recipe.html";
  return text.str();
}

constexpr const char* kRecipeBase = "https://cookbook.example/recipes/";
// The two scripts of the recipe page, as written there.
constexpr const char* kRecipeScript = R"({
  "@context": {"@vocab": "http://schema.example/"}, "@id": "soda-bread", "@type": "Recipe",
  "name": "Soda bread", "author": {"@id": "#baker"}})";
constexpr const char* kBakerScript = R"({
  "@context": {"@vocab": "http://schema.example/"}, "@id": "#baker", "@type": "Person",
  "name": "Maeve"})";

constexpr const char* kExpanded = "http://www.w3.org/ns/json-ld#expanded";

LoadRequest request10() { return {}; }
LoadRequest documentRequest11(bool allScripts = false) {
  return {.jsonLd11 = true, .profiles = {}, .htmlAllowed = true, .extractAllScripts = allScripts};
}
LoadRequest contextRequest11() {
  return {.jsonLd11 = true, .profiles = {std::string(kContextProfile)}, .htmlAllowed = false};
}

#define ORVID_ACCEPT_10                                                         \
  "application/ld+json, application/json;q=0.9, application/javascript;q=0.5, " \
  "text/javascript;q=0.5, text/plain;q=0.2, */*;q=0.1"
#define ORVID_ACCEPT_HTML ", text/html;q=0.8, application/xhtml+xml;q=0.8"

// A server of the responses the 1.1 rules tell apart: JSON media types,
// Link rel="alternate", HTML pages.
class Loading11 : public testing::Test {
 protected:
  void SetUp() override {
    httplib::Server& routes = server_.routes();
    auto serve = [&routes](const char* path, std::string body, const char* type,
                           std::vector<std::string> links = {}) {
      routes.Get(path, [body, type, links](const httplib::Request&, httplib::Response& res) {
        for (const std::string& link : links) res.set_header("Link", link);
        res.set_content(body, type);
      });
    };
    const std::string recipe = recipePage();
    serve("/recipe", recipe, "text/html; charset=utf-8");
    serve("/recipe.xhtml", recipe, "application/xhtml+xml");
    serve("/shelf/recipe", recipe, "text/html");
    routes.Get("/moved-recipe", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/shelf/recipe");
    });
    serve("/broken", R"(<p>Price list</p><script type="application/ld+json">{"price": </script>)",
          "text/html");
    serve("/no-script", "<p>Nothing for machines here.</p>", "text/html");
    serve("/vendor", R"({"@id": "v"})", "application/vnd.example+json");
    serve("/profiled", R"({"@id": "p"})",
          "application/ld+json; profile=\"http://www.w3.org/ns/json-ld#expanded\"");
    serve("/text", R"({"@id": "t"})", "text/plain");
    serve("/text-json", R"({"@id": "tj"})", "text/x+json");
    const std::string alternate = R"(<data.jsonld>; rel="alternate"; type="application/ld+json")";
    serve("/about/described", "A kettle, described in words.", "text/plain", {alternate});
    serve("/about/data.jsonld", R"({"@id": "d"})", "application/ld+json");
    serve("/about/wrong-type", "Turtle elsewhere.", "text/plain",
          {R"(<data.ttl>; rel="alternate"; type="text/turtle")"});
    serve("/about/html-with-alternate", recipe, "text/html", {alternate});
    serve("/loop/a", "a", "text/plain", {R"(<b>; rel=alternate; type="application/ld+json")"});
    serve("/loop/b", "b", "text/plain", {R"(<a>; rel=Alternate; type="application/ld+json")"});
    serve("/two-contexts", R"({"@id": "x"})", "application/json",
          {R"(<a>; rel="http://www.w3.org/ns/json-ld#context")",
           R"(<b>; rel="http://www.w3.org/ns/json-ld#context")"});
    serve("/doc-with-context", R"({"@context": "/ctx", "@id": "x", "name": "N", "@type": "T"})",
          "application/ld+json");
    serve("/ctx", R"({"@context": {"@vocab": "http://schema.example/"}})", "application/ld+json");
    ASSERT_NO_FATAL_FAILURE(server_.start());
  }

  std::string base() const { return server_.base(); }
  std::vector<std::string> paths() const { return server_.paths(); }
  // The Accept header of the last request for `path`; empty when none
  // was made.
  std::string acceptOf(const std::string& path) const {
    std::string accept;
    for (const test::SeenRequest& request : server_.requests()) {
      if (request.path != path) continue;
      const std::string* header = headerOf(request, "Accept");
      accept = header ? *header : "(none)";
    }
    return accept;
  }

 private:
  test::TestServer server_;

 protected:
  std::shared_ptr<HttpLoader> loader_ = NewDocumentLoader();
};

// The Accept header names what the request asks for: the profiles first,
// then what json-ld-1.0 mode sends, then HTML when a page may answer. A
// request of json-ld-1.0 mode sends what that mode always has.
TEST_F(Loading11, AcceptHeaderOfEachRequest) {
  struct Case {
    const char* name;
    LoadRequest request;
    const char* want;
  };
  const Case cases[] = {
      {"json-ld-1.0", request10(), ORVID_ACCEPT_10},
      {"json-ld-1.0 ignores the rest",
       {.jsonLd11 = false, .profiles = {kExpanded}, .htmlAllowed = true, .extractAllScripts = true},
       ORVID_ACCEPT_10},
      {"input document", documentRequest11(), ORVID_ACCEPT_10 ORVID_ACCEPT_HTML},
      {"remote context", contextRequest11(),
       "application/ld+json;profile=\"http://www.w3.org/ns/json-ld#context\", " ORVID_ACCEPT_10},
      {"two profiles",
       {.jsonLd11 = true,
        .profiles = {kExpanded, "http://www.w3.org/ns/json-ld#compacted"},
        .htmlAllowed = true},
       "application/ld+json;profile=\"http://www.w3.org/ns/json-ld#expanded "
       "http://www.w3.org/ns/json-ld#compacted\", " ORVID_ACCEPT_10 ORVID_ACCEPT_HTML},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AcceptHeader(c.request), c.want);
    auto [doc, err] = loader_->loadDocument(base() + "/profiled", c.request);
    ASSERT_FALSE(err) << err.describe();
    EXPECT_EQ(acceptOf("/profiled"), c.want);
  }

  // A profile that would end the quoted text, or the header line, is never
  // sent: the load fails before any request.
  const std::size_t before = paths().size();
  for (const char* profile : {"http://a/\r\nX-Injected: 1", "", "http://a/ b", "http://a/\"q"}) {
    SCOPED_TRACE(profile);
    const LoadRequest bad{.jsonLd11 = true, .profiles = {profile}};
    EXPECT_EQ(AcceptHeader(bad), "");
    auto [doc, err] = loader_->loadDocument(base() + "/profiled", bad);
    ASSERT_TRUE(err);
    EXPECT_NE(err.message().find("a profile asked for"), std::string_view::npos) << err.message();
    EXPECT_FALSE(doc);
  }
  EXPECT_EQ(paths().size(), before);
}

// json-ld-1.0 mode reads any body as JSON; json-ld-1.1 mode reads
// application/ld+json, application/json and application/*+json, and
// refuses other types. Either way the media type and its profile are
// recorded.
TEST_F(Loading11, MediaTypesByMode) {
  struct Case {
    const char* path;
    const char* wantType;
    const char* wantProfile;
    const char* want;    // the document, in either mode
    const char* fail11;  // nullptr: json-ld-1.1 mode reads it too
  };
  const Case cases[] = {
      {"/vendor", "application/vnd.example+json", "", R"({"@id": "v"})", nullptr},
      {"/profiled", "application/ld+json", kExpanded, R"({"@id": "p"})", nullptr},
      {"/text", "text/plain", "", R"({"@id": "t"})",
       "the response is text/plain, neither JSON (application/ld+json, application/json, "
       "application/*+json) nor HTML, and names no alternate of type application/ld+json"},
      {"/text-json", "text/x+json", "", R"({"@id": "tj"})", "the response is text/x+json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string iri = base() + c.path;
    auto [doc, err] = loader_->loadDocument(iri, request10());
    ASSERT_FALSE(err) << err.describe();
    EXPECT_TRUE(sameDocument(doc->document, c.want));
    EXPECT_EQ(doc->contentType, c.wantType);
    EXPECT_EQ(doc->profile, c.wantProfile);

    auto [doc11, err11] = loader_->loadDocument(iri, documentRequest11());
    if (c.fail11 != nullptr) {
      ASSERT_TRUE(err11);
      EXPECT_FALSE(err11.isShared());
      EXPECT_EQ(err11.message().rfind("GET " + iri + ": " + c.fail11, 0), 0u) << err11.message();
      EXPECT_FALSE(doc11);
    } else {
      ASSERT_FALSE(err11) << err11.describe();
      EXPECT_TRUE(sameDocument(doc11->document, c.want));
      EXPECT_EQ(doc11->contentType, c.wantType);
      EXPECT_EQ(doc11->profile, c.wantProfile);
    }
  }
}

// A response the request does not take may name a JSON-LD alternate of
// itself: json-ld-1.1 mode follows it once, as one more redirect, and the
// document keeps the address of the response that named it.
TEST_F(Loading11, AlternateLinks) {
  struct Case {
    const char* name;
    const char* path;
    LoadRequest request;
    long maxRedirects;
    std::vector<const char*> wantPaths;  // the requests made
    const char* want;                    // the document; nullptr: the load fails
    const char* wantError;               // a part of the failure's message
  };
  const Case cases[] = {
      {"followed",
       "/about/described",
       documentRequest11(),
       10,
       {"/about/described", "/about/data.jsonld"},
       R"({"@id": "d"})",
       nullptr},
      {"not in json-ld-1.0 mode",
       "/about/described",
       request10(),
       10,
       {"/about/described"},
       nullptr,
       "invalid JSON"},
      {"only to JSON-LD",
       "/about/wrong-type",
       documentRequest11(),
       10,
       {"/about/wrong-type"},
       nullptr,
       "names no alternate of type application/ld+json"},
      {"once, never in a loop",
       "/loop/a",
       documentRequest11(),
       10,
       {"/loop/a", "/loop/b"},
       nullptr,
       "the response is text/plain, neither JSON"},
      {"counted as a redirect",
       "/about/described",
       documentRequest11(),
       0,
       {"/about/described"},
       nullptr,
       "stopped after 0 redirects"},
      {"not from a page that is read",
       "/about/html-with-alternate",
       documentRequest11(),
       10,
       {"/about/html-with-alternate"},
       kRecipeScript,
       nullptr},
      {"from a page a context is not read from",
       "/about/html-with-alternate",
       contextRequest11(),
       10,
       {"/about/html-with-alternate", "/about/data.jsonld"},
       R"({"@id": "d"})",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoaderSettings settings;
    settings.maxRedirects = c.maxRedirects;
    const std::size_t before = paths().size();
    const std::string iri = base() + c.path;
    auto [doc, err] = NewDocumentLoader(settings)->loadDocument(iri, c.request);
    const std::vector<std::string> all = paths();
    const std::vector<std::string> made(all.begin() + static_cast<std::ptrdiff_t>(before),
                                        all.end());
    EXPECT_EQ(made, std::vector<std::string>(c.wantPaths.begin(), c.wantPaths.end()));
    if (c.want == nullptr) {
      ASSERT_TRUE(err);
      EXPECT_NE(err.message().find(c.wantError), std::string_view::npos) << err.message();
      continue;
    }
    ASSERT_FALSE(err) << err.describe();
    EXPECT_TRUE(sameDocument(doc->document, c.want));
    EXPECT_EQ(doc->documentUrl, iri);
  }
}

// Two Link headers naming a context on plain JSON fail the load in either
// mode, whatever is asked for.
TEST_F(Loading11, TwoContextLinksFailInEitherMode) {
  for (const LoadRequest& request : {request10(), documentRequest11(), contextRequest11()}) {
    SCOPED_TRACE(AcceptHeader(request));
    auto [doc, err] = loader_->loadDocument(base() + "/two-contexts", request);
    EXPECT_EQ(err, MULTIPLE_CONTEXT_LINK_HEADERS) << err.describe();
    EXPECT_FALSE(doc);
  }
}

// An HTML page answers with its first JSON-LD script, the one the IRI's
// fragment names, or every one; its <base href> is the document's base
// while its address stays where it was found.
TEST_F(Loading11, HtmlPages) {
  struct Case {
    const char* path;
    bool allScripts;
    const char* want;
    const char* wantUrl;  // relative to the server
    const char* wantType;
  };
  const std::string both = "[" + std::string(kRecipeScript) + "," + kBakerScript + "]";
  const Case cases[] = {
      {"/recipe", false, kRecipeScript, "/recipe", "text/html"},
      {"/recipe#baker", false, kBakerScript, "/recipe#baker", "text/html"},
      {"/recipe", true, both.c_str(), "/recipe", "text/html"},
      {"/recipe.xhtml#baker", false, kBakerScript, "/recipe.xhtml#baker", "application/xhtml+xml"},
      // The fragment asked for still names the script behind a redirect.
      {"/moved-recipe#baker", false, kBakerScript, "/shelf/recipe", "text/html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.allScripts ? " (all scripts)" : ""));
    auto [doc, err] = loader_->loadDocument(base() + c.path, documentRequest11(c.allScripts));
    ASSERT_FALSE(err) << err.describe();
    EXPECT_TRUE(sameDocument(doc->document, c.want));
    EXPECT_EQ(doc->documentUrl, base() + c.wantUrl);
    EXPECT_EQ(doc->documentBase, kRecipeBase);
    EXPECT_EQ(doc->contentType, c.wantType);
    EXPECT_EQ(doc->contextUrl, "");
  }

  struct Failure {
    const char* path;
    Error want;
    const char* wantDetail;
  };
  const Failure failures[] = {
      {"/recipe#missing", LOADING_DOCUMENT_FAILED, "no element of the HTML has the id \"missing\""},
      {"/broken", INVALID_SCRIPT_ELEMENT, "invalid JSON"},
      {"/no-script", LOADING_DOCUMENT_FAILED, "the HTML has no JSON-LD script element"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.path);
    const std::string iri = base() + f.path;
    auto [doc, err] = loader_->loadDocument(iri, documentRequest11());
    EXPECT_EQ(err, f.want) << err.describe();
    EXPECT_EQ(err.detail().rfind("GET " + iri + ": " + f.wantDetail, 0), 0u) << err.describe();
    EXPECT_FALSE(doc);
  }

  // json-ld-1.0 mode reads the page as JSON, and fails saying how to read
  // it; a remote context is never read from HTML.
  auto [doc10, err10] = loader_->loadDocument(base() + "/recipe", request10());
  ASSERT_TRUE(err10);
  EXPECT_FALSE(err10.isShared());
  EXPECT_NE(err10.message().find("invalid JSON"), std::string_view::npos) << err10.message();
  EXPECT_NE(err10.message().find("; HTML documents are read in json-ld-1.1 mode: JSON-LD 1.1 "
                                 "processing is Options::ProcessingMode = \"json-ld-1.1\""),
            std::string_view::npos)
      << err10.message();
  auto [asContext, contextErr] = loader_->loadDocument(base() + "/recipe", contextRequest11());
  ASSERT_TRUE(contextErr);
  EXPECT_EQ(contextErr.message(), "GET " + base() +
                                      "/recipe: the response is HTML (text/html), which this "
                                      "load does not take (a context is never read from HTML)");
}

// The bound on a response body holds for a page as for any body.
TEST_F(Loading11, HtmlBodyKeepsToMaxBodyBytes) {
  LoaderSettings settings;
  settings.maxBodyBytes = 200;  // the page is about a kilobyte
  auto [doc, err] =
      NewDocumentLoader(settings)->loadDocument(base() + "/recipe", documentRequest11());
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("response body larger than 200 bytes"), std::string_view::npos)
      << err.message();
}

// Expanding a page by its address: the page's <base href> is the base of
// its relative IRIs, unless the caller gives one; its errors reach the
// caller as they are.
TEST_F(Loading11, ExpandReadsAPage) {
  constexpr const char* kRecipe = R"({"@id": "https://cookbook.example/recipes/soda-bread",
      "@type": ["http://schema.example/Recipe"],
      "http://schema.example/name": [{"@value": "Soda bread"}],
      "http://schema.example/author": [{"@id": "https://cookbook.example/recipes/#baker"}]})";
  constexpr const char* kBaker = R"({"@id": "https://cookbook.example/recipes/#baker",
      "@type": ["http://schema.example/Person"],
      "http://schema.example/name": [{"@value": "Maeve"}]})";
  struct Case {
    const char* path;
    bool allScripts;
    const char* base;  // the caller's
    std::string want;
  };
  const Case cases[] = {
      {"/recipe", false, "", "[" + std::string(kRecipe) + "]"},
      {"/recipe#baker", false, "", "[" + std::string(kBaker) + "]"},
      {"/recipe", true, "", "[" + std::string(kRecipe) + "," + kBaker + "]"},
      {"/recipe#baker", false, "http://caller.example/people/",
       R"([{"@id": "http://caller.example/people/#baker", "@type": ["http://schema.example/Person"],
           "http://schema.example/name": [{"@value": "Maeve"}]}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.base);
    auto options = std::make_shared<Options>();
    options->ProcessingMode = "json-ld-1.1";
    options->ExtractAllScripts = c.allScripts;
    options->Base = c.base;
    options->DocumentLoader = loader_;
    auto [expanded, err] = API{options}.Expand(Value(base() + c.path));
    ASSERT_FALSE(err) << err.describe();
    EXPECT_TRUE(sameDocument(Value(expanded), c.want.c_str()));
    EXPECT_EQ(options->Base, c.base);  // the caller's options are left as they were
  }

  struct Failure {
    const char* mode;
    const char* path;
    Error want;
    const char* wantDetail;
  };
  const Failure failures[] = {
      {"json-ld-1.1", "/recipe#missing", LOADING_DOCUMENT_FAILED, "GET "},
      {"json-ld-1.1", "/broken", INVALID_SCRIPT_ELEMENT, "GET "},
      {"", "/recipe", LOADING_DOCUMENT_FAILED, "GET "},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(std::string(f.mode) + f.path);
    auto options = std::make_shared<Options>();
    options->ProcessingMode = f.mode;
    options->DocumentLoader = loader_;
    auto [expanded, err] = API{options}.Expand(Value(base() + f.path));
    EXPECT_EQ(err, f.want) << err.describe();
    // Said once, not wrapped in a second "loading document failed".
    EXPECT_EQ(err.detail().rfind(f.wantDetail, 0), 0u) << err.describe();
  }
}

// Expand asks for its input with the request of its mode, and for remote
// contexts with the context profile in json-ld-1.1 mode; the result is
// the same in both modes.
TEST_F(Loading11, ExpandAsksForWhatItLoads) {
  struct Case {
    const char* mode;
    const char* wantDocument;
    const char* wantContext;
  };
  const Case cases[] = {
      {"", ORVID_ACCEPT_10, ORVID_ACCEPT_10},
      {"json-ld-1.0", ORVID_ACCEPT_10, ORVID_ACCEPT_10},
      {"json-ld-1.1", ORVID_ACCEPT_10 ORVID_ACCEPT_HTML,
       "application/ld+json;profile=\"http://www.w3.org/ns/json-ld#context\", " ORVID_ACCEPT_10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    auto options = std::make_shared<Options>();
    options->ProcessingMode = c.mode;
    options->DocumentLoader = std::make_shared<CachingLoader>(loader_);
    auto [expanded, err] = API{options}.Expand(Value(base() + "/doc-with-context"));
    ASSERT_FALSE(err) << err.describe();
    EXPECT_TRUE(sameDocument(Value(expanded), ("[{\"@id\": \"" + base() +
                                               "/x\", \"@type\": [\"http://schema.example/T\"], "
                                               "\"http://schema.example/name\": [{\"@value\": "
                                               "\"N\"}]}]")
                                                  .c_str()));
    EXPECT_EQ(acceptOf("/doc-with-context"), c.wantDocument);
    EXPECT_EQ(acceptOf("/ctx"), c.wantContext);
  }
}

// Answers with the request it was given, as a document, and counts its
// loads: to see what a wrapper hands on.
class RequestEcho final : public DocumentLoader {
 public:
  Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri) const override {
    return loadDocument(uri, LoadRequest{});
  }
  Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri,
                                                       const LoadRequest& request) const override {
    ++loads;
    auto remote = std::make_shared<RemoteDocument>();
    remote->documentUrl = uri;
    remote->document = Value(AcceptHeader(request) + (request.extractAllScripts ? " (all)" : ""));
    return {remote, {}};
  }
  mutable std::atomic<int> loads{0};
};

std::string echoed(const LoadRequest& request) {
  return AcceptHeader(request) + (request.extractAllScripts ? " (all)" : "");
}

// The standard wrappers hand the request on; the cache keeps each load by
// its request, so a context and a document of one address, or the two
// modes, never get each other's answer.
TEST(LoadRequests, WrappersHandTheRequestOn) {
  auto echo = std::make_shared<RequestEcho>();
  auto cache = std::make_shared<CachingLoader>(echo);
  auto preloaded = std::make_shared<PreloadedLoader>(cache);
  preloaded->preload("http://x.example/preloaded", Value("kept"));
  FileLoader files(std::filesystem::temp_directory_path().string(), preloaded);

  const LoadRequest requests[] = {request10(), documentRequest11(), documentRequest11(true),
                                  contextRequest11()};
  for (int round = 0; round < 2; ++round) {
    for (const LoadRequest& request : requests) {
      SCOPED_TRACE(echoed(request));
      auto [doc, err] = files.loadDocument("http://x.example/doc", request);
      ASSERT_FALSE(err) << err.describe();
      EXPECT_TRUE(deepEqual(doc->document, Value(echoed(request))))
          << WriteIndentedJSON(doc->document).value;
      // A preloaded document answers whatever the request.
      auto [kept, keptErr] = files.loadDocument("http://x.example/preloaded", request);
      ASSERT_FALSE(keptErr) << keptErr.describe();
      EXPECT_TRUE(deepEqual(kept->document, Value("kept")));
    }
  }
  EXPECT_EQ(echo->loads, 4);  // once per request, the second round from the cache
  // The one-argument form is the request of json-ld-1.0 mode.
  EXPECT_TRUE(deepEqual(cache->loadDocument("http://x.example/doc").value->document,
                        Value(echoed(request10()))));
  EXPECT_EQ(echo->loads, 4);
}

// A loader of the one-argument form only, as callers have written them,
// answers every request.
TEST(LoadRequests, ALoaderOfOneFormAnswersEveryRequest) {
  class OneForm final : public DocumentLoader {
   public:
    Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri) const override {
      auto remote = std::make_shared<RemoteDocument>();
      remote->documentUrl = uri;
      remote->document = ParseJSON(R"({"@vocab": "x", "http://ex/p": "v"})").value;
      return {remote, {}};
    }
  };
  auto loader = std::make_shared<OneForm>();
  const DocumentLoader& asBase = *loader;
  auto [doc, err] = asBase.loadDocument("http://x.example/doc", contextRequest11());
  ASSERT_FALSE(err) << err.describe();
  EXPECT_TRUE(sameDocument(doc->document, R"({"@vocab": "x", "http://ex/p": "v"})"));

  auto options = std::make_shared<Options>();
  options->ProcessingMode = "json-ld-1.1";
  options->DocumentLoader = loader;
  auto [expanded, expandErr] = API{options}.Expand(Value("http://x.example/doc"));
  ASSERT_FALSE(expandErr) << expandErr.describe();
  EXPECT_TRUE(sameDocument(Value(expanded), R"([{"http://ex/p": [{"@value": "v"}]}])"));
}

// In json-ld-1.1 mode a local .html, .htm or .xhtml file is a page, read
// as one served over HTTP; json-ld-1.0 mode and remote contexts read it
// as JSON, or not at all.
TEST(FileLoader, ReadsHtmlFilesIn11) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("orvid-html-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  const std::string recipe = recipePage();
  for (const char* name : {"recipe.html", "notes.HTM", "page.xhtml"}) {
    std::ofstream(root / name, std::ios::binary) << recipe;
  }
  std::ofstream(root / "data.json", std::ios::binary) << R"({"@id": "j"})";
  // One byte longer than a page may be: refused, not read in part.
  std::ofstream(root / "huge.html", std::ios::binary)
      << std::string(kMaxHtmlBytes - recipe.size() + 1, ' ') << recipe;
  const std::string dir = fs::canonical(root).string();
  FileLoader loader(dir);

  struct Case {
    const char* name;
    LoadRequest request;
    const char* want;      // nullptr: the load fails
    const char* wantType;  // or a part of the failure's message
  };
  const std::string both = "[" + std::string(kRecipeScript) + "," + kBakerScript + "]";
  const Case cases[] = {
      {"recipe.html", documentRequest11(), kRecipeScript, "text/html"},
      {"recipe.html#baker", documentRequest11(), kBakerScript, "text/html"},
      {"notes.HTM", documentRequest11(true), both.c_str(), "text/html"},
      {"page.xhtml", documentRequest11(), kRecipeScript, "application/xhtml+xml"},
      {"data.json", documentRequest11(), R"({"@id": "j"})", ""},
      {"recipe.html", request10(), nullptr, "; HTML documents are read in json-ld-1.1 mode: "},
      {"recipe.html", contextRequest11(), nullptr, "a context is never read from HTML"},
      {"huge.html", documentRequest11(), nullptr, "the HTML is 16777217 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string iri = "file://" + dir + "/" + c.name;
    auto [doc, err] = loader.loadDocument(iri, c.request);
    if (c.want == nullptr) {
      ASSERT_TRUE(err);
      EXPECT_NE(err.describe().find(c.wantType), std::string::npos) << err.describe();
      EXPECT_FALSE(doc);
      continue;
    }
    ASSERT_FALSE(err) << err.describe();
    EXPECT_TRUE(sameDocument(doc->document, c.want));
    EXPECT_EQ(doc->documentUrl, iri);
    EXPECT_EQ(doc->contentType, c.wantType);
    EXPECT_EQ(doc->documentBase, *c.wantType ? kRecipeBase : "");
  }
  fs::remove_all(root);
}

#undef ORVID_ACCEPT_10
#undef ORVID_ACCEPT_HTML

}  // namespace
}  // namespace orvid
