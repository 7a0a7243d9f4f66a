#include "orvid/documentLoader.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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
    routes.Get("/linked", [this](const httplib::Request&, httplib::Response& res) {
      std::string link = base();
      link.insert(0, 1, '<');
      link +=
          "/context.jsonld>; rel=\"http://www.w3.org/ns/json-ld#context\"; "
          "type=\"application/ld+json\"";
      res.set_header("Link", link);
      res.set_content(R"({"name": "linked"})", "application/json");
    });
    routes.Get("/context.jsonld", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"@context": {"name": "http://example.org/name"}})",
                      "application/ld+json");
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
    routes.Get("/to-file", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file://" + localFile_.path());
    });
    ASSERT_NO_FATAL_FAILURE(server_.start());
  }

  std::string base() const { return server_.base(); }
  std::vector<test::SeenRequest> seen() const { return server_.requests(); }

  std::shared_ptr<DocumentLoader> loader_ = NewDocumentLoader();
  TempFile localFile_{"redirect-target.json"};

 private:
  test::TestServer server_;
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
  const std::string* accept = headerOf(requests[1], "Accept");
  ASSERT_TRUE(accept);
  EXPECT_EQ(*accept, kAcceptHeader);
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

// A preloaded document is answered without any request; a cached one is
// fetched once. Neither is there unless asked for.
TEST_F(DocumentLoaderHttp, PreloadedAndCachedDocuments) {
  auto loader = NewDocumentLoader();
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

  // Without a cache every load is a request; with one, the first only.
  loader->enableCache();
  for (int round = 0; round < 3; ++round) {
    auto [doc, err] = loader->loadDocument(base() + "/new");
    ASSERT_FALSE(err) << err.message();
    EXPECT_TRUE(sameDocument(doc->document, R"({"at": "new", "list": [1, 2]})"));
  }
  EXPECT_EQ(seen().size(), 1u);
  // Failures are not kept: each one is tried again.
  EXPECT_TRUE(loader->loadDocument(base() + "/missing-html").error);
  EXPECT_TRUE(loader->loadDocument(base() + "/missing-html").error);
  EXPECT_EQ(seen().size(), 3u);
  loader->clearCache();
  EXPECT_FALSE(loader->loadDocument(base() + "/new").error);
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
