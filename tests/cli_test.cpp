// Tests of the orvid command-line tool, run as a separate process.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/testServer.hpp"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the tool in a scratch directory of files.
class Cli : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orvid-cli-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string file(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }

  // `args` go through the shell; `stdinFile`, when given, is standard input.
  Outcome run(const std::string& args, const std::string& stdinFile = "/dev/null") {
    const fs::path out = dir_ / "stdout";
    const fs::path err = dir_ / "stderr";
    std::string command = "cd '" + dir_.string() + "' && '" ORVID_BINARY "' " + args + " < '" +
                          stdinFile + "' > '" + out.string() + "' 2> '" + err.string() + "'";
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
  }

  fs::path dir_;
};

constexpr const char* kDocument = R"({
  "@context": {"name": "http://xmlns.com/foaf/0.1/name",
               "knows": {"@id": "http://xmlns.com/foaf/0.1/knows", "@type": "@id"}},
  "@id": "ada", "name": "Ada", "knows": "charles"})";

TEST_F(Cli, ExpandsAFileCompactly) {
  file("doc.jsonld", kDocument);
  Outcome got = run("expand doc.jsonld");
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.out, R"([{"@id":"/ada","http://xmlns.com/foaf/0.1/knows":[{"@id":"/charles"}],)"
                     R"("http://xmlns.com/foaf/0.1/name":[{"@value":"Ada"}]}])"
                     "\n");
}

TEST_F(Cli, OptionsAndStandardInput) {
  const std::string doc = file("doc.jsonld", R"({"@id": "ada", "name": "Ada"})");
  file("context.json", R"({"@context": {"name": "http://xmlns.com/foaf/0.1/name"}})");
  const std::string want =
      "[\n"
      "    {\n"
      "        \"@id\": \"http://ex/people/ada\",\n"
      "        \"http://xmlns.com/foaf/0.1/name\": [\n"
      "            {\n"
      "                \"@value\": \"Ada\"\n"
      "            }\n"
      "        ]\n"
      "    }\n"
      "]\n";
  for (const char* input : {"", "-", "doc.jsonld"}) {
    SCOPED_TRACE(input);
    Outcome got = run(std::string("expand --pretty --base http://ex/people/ --expand-context "
                                  "context.json ") +
                          input,
                      doc);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, want);
  }
  Outcome equals =
      run("expand --pretty --base=http://ex/people/ --expand-context=context.json", doc);
  EXPECT_EQ(equals.out, want);
}

TEST_F(Cli, Errors) {
  file("redefines.jsonld", R"({"@context": {"@id": "http://ex/id"}, "@id": "x"})");
  file("broken.jsonld", R"({"@id": )");
  struct Case {
    const char* args;
    int status;
    const char* err;  // the whole of standard error, or its start for usage errors
  };
  const Case cases[] = {
      {"expand redefines.jsonld", 1, "orvid: keyword redefinition\n"},
      {"expand missing.jsonld", 1, "orvid: missing.jsonld: No such file or directory\n"},
      {"expand broken.jsonld", 1, "orvid: broken.jsonld: invalid JSON"},
      {"expand --expand-context missing.json redefines.jsonld", 1,
       "orvid: missing.json: No such file or directory\n"},
      {"expand --frobnicate", 2, "orvid: unknown option --frobnicate\nusage:"},
      {"expand a.jsonld b.jsonld", 2, "orvid: more than one input\nusage:"},
      {"expand --base", 2, "orvid: --base needs an IRI\nusage:"},
      {"", 2, "orvid: no command given\nusage:"},
      {"compress", 2, "orvid: unknown command compress\nusage:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome got = run(c.args);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err.rfind(c.err, 0), 0u) << got.err;
  }
}

// The output of a large document goes out item by item: an error in a
// later item ends it partway, with the error and a failing status.
TEST_F(Cli, ErrorPartwayThroughTheOutput) {
  std::string graph;
  for (int i = 0; i < 20000; ++i) {
    graph +=
        R"({"@id": "http://ex/n)" + std::to_string(i) + R"(", "p": )" + std::to_string(i) + "},";
  }
  const std::string context = R"({"@context": {"p": "http://ex/p"}, "@graph": [)";
  file("fine.jsonld", context + graph + R"({"p": "last"}]})");
  file("late.jsonld", context + graph + R"({"@id": 5}, {"p": "after"}]})");
  // However many threads expand the items, the output is the same.
  Outcome one = run("expand --jobs 1 fine.jsonld");
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out.rfind(R"([{"@id":"http://ex/n0","http://ex/p":[{"@value":0}]},)", 0), 0u)
      << one.out.substr(0, 200);
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    if (std::string(jobs) != "1") {
      Outcome fine = run(std::string("expand --pretty --jobs ") + jobs + " fine.jsonld");
      EXPECT_TRUE(fine.out == run("expand --pretty --jobs 1 fine.jsonld").out);
      EXPECT_TRUE(run(std::string("expand --jobs ") + jobs + " fine.jsonld").out == one.out);
    }
    Outcome got = run(std::string("expand --jobs ") + jobs + " late.jsonld");
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "orvid: invalid @id value\n");
    // Every item before the failing one, and nothing after it.
    const std::string before =
        one.out.substr(0, one.out.rfind(R"(,{"http://ex/p":[{"@value":"last")"));
    EXPECT_TRUE(got.out == before)
        << got.out.size() << " bytes, want " << before.size() << "; ends with "
        << got.out.substr(got.out.size() > 80 ? got.out.size() - 80 : 0);
  }
}

TEST_F(Cli, HelpAndVersion) {
  Outcome version = run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("orvid ", 0), 0u) << version.out;
  for (const char* args : {"--help", "expand --help"}) {
    Outcome help = run(args);
    EXPECT_EQ(help.status, 0) << args;
    EXPECT_NE(help.out.find("usage: orvid expand"), std::string::npos) << help.out;
  }
}

// An address is handed to the library, which fetches it; the document's
// own address becomes its base.
TEST_F(Cli, FetchesARemoteDocument) {
  orvid::test::TestServer server;
  server.routes().Get("/people/doc.jsonld", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"@id": "ada", "http://ex/p": "v"})", "application/ld+json");
  });
  server.start();
  const std::string url = server.base() + "/people/doc.jsonld";
  Outcome got = run("expand " + url);
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, R"([{"@id":")" + server.base() +
                         R"(/people/ada","http://ex/p":[{"@value":"v"}]}])" + "\n");

  Outcome missing = run("expand http://127.0.0.1:1/nothing.jsonld");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "orvid: loading document failed\n");
}

TEST_F(Cli, ShowsAndSerialisesAContext) {
  file("context.jsonld", R"({"@context": {"ex": "http://ex/", "name": "ex:name", "gone": null,
                                          "knows": {"@id": "ex:knows", "@type": "@id"}},
                             "name": "ignored"})");
  Outcome shown = run("context context.jsonld");
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out,
            R"({"@base":"","termDefinitions":{"ex":{"@id":"http://ex/","@reverse":false},)"
            R"("gone":null,"knows":{"@id":"http://ex/knows","@reverse":false,"@type":"@id"},)"
            R"("name":{"@id":"http://ex/name","@reverse":false}}})"
            "\n");

  // A bare context object works the same, from standard input too.
  const std::string bare = file("bare.json", R"({"@vocab": "http://v/", "@language": "DE"})");
  Outcome fromStdin = run("context --pretty", bare);
  EXPECT_EQ(fromStdin.out,
            "{\n"
            "    \"@base\": \"\",\n"
            "    \"@language\": \"de\",\n"
            "    \"@vocab\": \"http://v/\",\n"
            "    \"termDefinitions\": {}\n"
            "}\n");

  Outcome serialized = run("context --serialize --pretty --base http://ex/doc context.jsonld");
  EXPECT_EQ(serialized.status, 0) << serialized.err;
  EXPECT_NE(serialized.out.find("\"knows\": {\n            \"@id\": \"ex:knows\""),
            std::string::npos)
      << serialized.out;
  EXPECT_NE(serialized.out.find("\"gone\": null"), std::string::npos) << serialized.out;
  // The base is the one the options gave, so it is not written.
  EXPECT_EQ(serialized.out.find("@base"), std::string::npos) << serialized.out;

  // An IRI on another host than the base cannot be made relative: the
  // message says so.
  Outcome elsewhere = run("context --serialize context.jsonld");
  EXPECT_EQ(elsewhere.status, 1);
  EXPECT_EQ(elsewhere.err.rfind("orvid: unknown error (", 0), 0u) << elsewhere.err;
  EXPECT_NE(elsewhere.err.find("--base"), std::string::npos) << elsewhere.err;

  file("bad.jsonld", R"({"@context": {"t": {"@id": 5}}})");
  Outcome bad = run("context bad.jsonld");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "orvid: invalid IRI mapping\n");
}

TEST_F(Cli, NewlineDelimitedDocuments) {
  std::string lines;
  std::string want;
  // More lines than the workers may run ahead of the writer.
  for (int i = 0; i < 9000; ++i) {
    const std::string n = std::to_string(i);
    lines +=
        R"({"@context": {"p": "http://ex/p"}, "@id": "http://ex/)" + n + R"(", "p": )" + n + "}\n";
    if (i % 1000 == 50) lines += "\n";  // blank lines are skipped
    want += R"([{"@id":"http://ex/)" + n + R"(","http://ex/p":[{"@value":)" + n + "}]}]\n";
  }
  file("stream.ndjson", lines);
  for (const char* jobs : {"1", "2", "7"}) {
    SCOPED_TRACE(jobs);
    Outcome got = run(std::string("expand --ndjson --jobs ") + jobs + " stream.ndjson");
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, want);
  }

  file("bad.ndjson",
       "{\"@id\": \"http://ex/a\", \"http://ex/p\": 1}\n{\"@id\": 5}\nnot json\n"
       "{\"@id\": \"http://ex/b\", \"http://ex/p\": 2}\n");
  const std::string first = R"([{"@id":"http://ex/a","http://ex/p":[{"@value":1}]}])"
                            "\n";
  const std::string last = R"([{"@id":"http://ex/b","http://ex/p":[{"@value":2}]}])"
                           "\n";
  Outcome stops = run("expand --ndjson bad.ndjson");
  EXPECT_EQ(stops.status, 1);
  EXPECT_EQ(stops.out, first);
  EXPECT_EQ(stops.err, "orvid: line 2: invalid @id value\n");

  Outcome goesOn = run("expand --ndjson --keep-going --jobs 2", (dir_ / "bad.ndjson").string());
  EXPECT_EQ(goesOn.status, 1);
  EXPECT_EQ(goesOn.out, first + last);
  EXPECT_EQ(goesOn.err.rfind("orvid: line 2: invalid @id value\norvid: line 3: ", 0), 0u)
      << goesOn.err;

  // A failing line far into a long stream stops the workers and the
  // output right after the lines before it.
  std::string late = lines + "{\"@id\": 5}\n" + lines;
  file("late.ndjson", late);
  Outcome stopsLate = run("expand --ndjson --jobs 3 late.ndjson");
  EXPECT_EQ(stopsLate.status, 1);
  EXPECT_EQ(stopsLate.out, want);
  EXPECT_EQ(stopsLate.err, "orvid: line 9010: invalid @id value\n");

  EXPECT_EQ(run("expand --keep-going stream.ndjson").status, 2);
  EXPECT_EQ(run("expand --ndjson --jobs many stream.ndjson").status, 2);
}

// Contexts can come from local files instead of the network, and what is
// fetched is fetched once per run.
TEST_F(Cli, PreloadedAndCachedContexts) {
  orvid::test::TestServer server;
  server.routes().Get("/ctx.jsonld", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"@context": {"name": "http://ex/name"}})", "application/ld+json");
  });
  server.start();
  const std::string ctx = server.base() + "/ctx.jsonld";
  file("doc.jsonld", R"({"@context": ")" + ctx + R"(", "name": "a",
                         "http://ex/knows": {"@context": ")" +
                         ctx + R"(", "name": "b"}})");
  const std::string want =
      R"([{"http://ex/knows":[{"http://ex/name":[{"@value":"b"}]}],"http://ex/name":[{"@value":"a"}]}])"
      "\n";
  Outcome fetched = run("expand doc.jsonld");
  EXPECT_EQ(fetched.status, 0) << fetched.err;
  EXPECT_EQ(fetched.out, want);
  EXPECT_EQ(server.count("/ctx.jsonld"), 1u);

  file("local-ctx.json", R"({"@context": {"name": "http://local/name"}})");
  Outcome preloaded = run("expand --preload " + ctx + "=local-ctx.json doc.jsonld");
  EXPECT_EQ(preloaded.status, 0) << preloaded.err;
  EXPECT_NE(preloaded.out.find("http://local/name"), std::string::npos) << preloaded.out;
  EXPECT_EQ(server.count("/ctx.jsonld"), 1u);  // no request

  EXPECT_EQ(run("expand --preload nofile doc.jsonld").status, 2);
  Outcome missing = run("expand --preload " + ctx + "=missing.json doc.jsonld");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "orvid: missing.json: No such file or directory\n");
}

}  // namespace
