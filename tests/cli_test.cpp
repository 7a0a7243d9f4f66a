// Tests of the orvid command-line tool, run as a separate process.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/testServer.hpp"

namespace {

namespace fs = std::filesystem;

// Runs the command-line tool as a child process and checks what a user would see: exit status,
// standard output, standard error and the files it leaves. Each test gets a scratch directory from
// the fixture, writes its inputs there with file(), and calls run(), which starts the tool through
// the shell with that directory as working directory and hands back the three results together.
// The scratch directory is the state a test's steps share, so inputs must be written before the
// run that reads them, and a later run overwrites the captured streams of an earlier one. Tests
// that need HTTP start a server inside the test process and may count the requests it received.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Returns the content byte for byte. A file that cannot be opened gives an empty string and no
// error, so a comparison with "" cannot tell an empty file from an absent one; where absence
// matters, a test has to ask fs::exists or list the directory.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the tool in a scratch directory of files.
class Cli : public testing::Test {
 protected:
  // The process id in the name keeps test processes that run at the same time apart. Tests within
  // one process follow each other and reuse the same path, which works because TearDown() removes
  // it after each of them.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orvid-cli-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  // Takes away inputs, captured streams and outputs together. The test framework calls this after
  // a fatal assertion too, so a test that returns early does not pass files on to the next one.
  void TearDown() override { fs::remove_all(dir_); }

  // Creates the file or replaces its content, and returns its full path for uses such as standard
  // input. `name` may contain a subdirectory, but that directory must exist already, since opening
  // the stream does not create it.
  std::string file(const std::string& name, const std::string& text) {
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before the caller can start the tool on it.
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }

  // `args` go through the shell; `stdinFile`, when given, is standard input.
  Outcome run(const std::string& args, const std::string& stdinFile = "/dev/null") {
    // The streams are captured in files, not pipes, so the tool can write megabytes without anyone
    // reading at the same time. Both files lie in the scratch directory and therefore show up when
    // it is listed; the names tests search for must not start like them.
    const fs::path out = dir_ / "stdout";
    const fs::path err = dir_ / "stderr";
    // ORVID_BINARY must be a string literal, as it is pasted between its neighbours at compile
    // time. The paths are single-quoted and so must hold no single quote. `args` is left unquoted
    // so that the shell splits it into words, which means a caller has to quote characters the
    // shell treats specially, such as "?" or "&".
    std::string command = "cd '" + dir_.string() + "' && '" ORVID_BINARY "' " + args + " < '" +
                          stdinFile + "' > '" + out.string() + "' 2> '" + err.string() + "'";
    // std::system returns once the shell has ended, so both capture files are complete when they
    // are read. Its result is a wait status that has to be decoded: the exit code is taken from a
    // normal exit, and -1 stands for an ending of another kind.
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
  }

  // The names of the files in the scratch directory that start with
  // `prefix`.
  std::vector<std::string> filesStartingWith(const std::string& prefix) {
    // The names come in whatever order the directory is listed, which is unspecified. The callers
    // here only compare the result with an empty list or look at its size; a comparison of several
    // names would need sorting first.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      // rfind with position 0 can match at the very start only, so this is a "starts with" test
      // that does not search the rest of the string. The same idiom checks the beginning of error
      // messages throughout the tests.
      if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
  }

  // Holds the inputs, the captured streams and what the tool writes. As it is also the tool's
  // working directory, tests can pass bare names such as "doc.jsonld", and error messages repeat
  // those bare names.
  fs::path dir_;
};

// "knows" is declared with "@type": "@id", so its plain string value is a reference to a node and
// expands to {"@id": ...}, while the "name" string becomes an "@value". Both identifiers are
// relative.
constexpr const char* kDocument = R"({
  "@context": {"name": "http://xmlns.com/foaf/0.1/name",
               "knows": {"@id": "http://xmlns.com/foaf/0.1/knows", "@type": "@id"}},
  "@id": "ada", "name": "Ada", "knows": "charles"})";

// With no --base, "ada" and "charles" stay relative in the output. The result is one line with no
// spaces and a final newline, and "knows" is written before "name" although the document has them
// the other way round.
TEST_F(Cli, ExpandsAFileCompactly) {
  file("doc.jsonld", kDocument);
  Outcome got = run("expand doc.jsonld");
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.out, R"([{"@id":"ada","http://xmlns.com/foaf/0.1/knows":[{"@id":"charles"}],)"
                     R"("http://xmlns.com/foaf/0.1/name":[{"@value":"Ada"}]}])"
                     "\n");
}

// The README's credential example: a protected context whose types carry
// contexts of their own, read in json-ld-1.1 mode and refused in 1.0.
TEST_F(Cli, ExpandsTheCredentialExample) {
  // ORVID_EXAMPLES has to be a path that still holds after the change into the scratch directory,
  // because the tool resolves it from there.
  const std::string examples = ORVID_EXAMPLES;
  // The preload answers the context's address from a local file, so no request is needed for it.
  // The string ends in a space because the next argument is appended directly to it.
  const std::string preload =
      "--preload https://example.org/credentials/v1=" + examples + "/credentials-context.jsonld ";
  Outcome got =
      run("expand --processing-mode json-ld-1.1 " + preload + examples + "/credential.jsonld");
  // This is an ASSERT because the rest of the test works on got.out: the fragments are looked up
  // in it, and it is then written to a file and compacted.
  ASSERT_EQ(got.status, 0) << got.err;
  // Only telling fragments are looked up here. The "evidence" one stops in the middle of its
  // object; the rest of that JSON literal is covered by the comparison after compaction below.
  for (const char* expected :
       {R"("https://example.org/credentials#issuer":[{"@id":"https://example.org/issuers/14"}])",
        R"("https://example.org/credentials#evidence":[{"@value":{"checkedBy":"registrar",)",
        R"("https://example.org/signatures#key":[{"@id":"https://example.org/issuers/14#key-1"}])",
        R"("http://xmlns.com/foaf/0.1/name":[{"@value":"Ada Lovelace"}])"}) {
    EXPECT_NE(got.out.find(expected), std::string::npos) << expected << "\n" << got.out;
  }

  // Compacted with its own contexts, the expanded credential is the
  // document it came from, its JSON literal, graph and scoped terms back.
  file("credential-expanded.jsonld", got.out);
  // -c is given the credential document itself. Its "@context" member serves as the context, so
  // the round trip uses exactly the contexts the document was expanded with.
  Outcome compacted = run("compact --processing-mode json-ld-1.1 " + preload + "-c " + examples +
                          "/credential.jsonld credential-expanded.jsonld");
  ASSERT_EQ(compacted.status, 0) << compacted.err;
  // The same document as examples/credential.jsonld, keys in the order
  // compaction writes them.
  EXPECT_EQ(
      compacted.out,
      R"({"@context":["https://example.org/credentials/v1",{"name":"http://xmlns.com/foaf/0.1/name")"
      R"(,"degree":"https://example.org/vocab#degree"}],"id":"https://example.org/credentials/3732")"
      R"(,"type":"Credential","evidence":{"checkedBy":"registrar","documents":[3,7]},"issued":"2026)"
      R"(-11-02T10:00:00Z","issuer":"https://example.org/issuers/14","proof":{"type":"Signature","c)"
      R"(reated":"2026-11-02T10:00:05Z","key":"https://example.org/issuers/14#key-1","value":"z58DA)"
      R"(dFfa9SkqZMVPxAQpic7ndSayn1PzZs6ZjWp1CktyGesjuTSwRdoWhAfGFCF5bppETSTojQCrfFPP2oumHKtz"},"su)"
      R"(bject":{"id":"did:example:ebfeb1f7","name":"Ada Lovelace","degree":"Mathematics"}})"
      "\n");

  // The same input with the processing mode left out: the default refuses this 1.1 context, which
  // shows that the earlier success depended on the option.
  got = run("expand " + preload + examples + "/credential.jsonld");
  EXPECT_EQ(got.status, 1);
  EXPECT_NE(got.err.find("processing mode conflict"), std::string::npos) << got.err;

  // The first context in the array protects "Credential" and the second, in the document itself,
  // gives it another IRI. The run has to fail and not let the later definition win.
  file("forged.jsonld", R"({"@context": ["https://example.org/credentials/v1",
                                           {"Credential": "https://example.org/other#Thing"}],
                             "type": "Credential"})");
  got = run("expand --processing-mode json-ld-1.1 " + preload + "forged.jsonld");
  EXPECT_EQ(got.status, 1);
  EXPECT_NE(got.err.find("protected term redefinition"), std::string::npos) << got.err;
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
  // An empty operand and "-" both mean standard input, while "doc.jsonld" is opened as a file.
  // Standard input is connected to the document in all three runs, and the literal before `input`
  // ends in a space so that the name does not run into "context.json".
  for (const char* input : {"", "-", "doc.jsonld"}) {
    SCOPED_TRACE(input);
    Outcome got = run(std::string("expand --pretty --base http://ex/people/ --expand-context "
                                  "context.json ") +
                          input,
                      doc);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, want);
  }
  // The "=" form of the options, again with no operand, so the document comes from standard input.
  Outcome equals =
      run("expand --pretty --base=http://ex/people/ --expand-context=context.json", doc);
  EXPECT_EQ(equals.out, want);
}

// --expand-context names a file or an address, as --context does, on
// every command that expands.
TEST_F(Cli, ExpandContextByAddress) {
  file("context.json", R"({"@context": {"name": "http://xmlns.com/foaf/0.1/name"}})");
  file("doc.jsonld", R"({"@id": "http://ex/ada", "name": "Ada"})");
  const std::string preload = "--preload https://ctx.example/people=context.json ";
  const std::string want =
      R"([{"@id":"http://ex/ada","http://xmlns.com/foaf/0.1/name":[{"@value":"Ada"}]}])"
      "\n";
  // The document is a single node with an absolute "@id" and one property, so expanding and
  // flattening it give the same text and `want` fits both. The N-Quads form of that node is one
  // line.
  for (const char* given : {"context.json", "https://ctx.example/people"}) {
    SCOPED_TRACE(given);
    EXPECT_EQ(run("expand " + preload + "--expand-context " + given + " doc.jsonld").out, want);
    EXPECT_EQ(run("flatten " + preload + "--expand-context " + given + " doc.jsonld").out, want);
    Outcome quads = run("to-rdf " + preload + "--expand-context " + given + " doc.jsonld");
    EXPECT_EQ(quads.out, "<http://ex/ada> <http://xmlns.com/foaf/0.1/name> \"Ada\" .\n")
        << quads.err;
  }
}

// The exit status separates two kinds of failure: 1 when the run itself fails on its input or
// output, 2 when the command line is wrong. In the table the rows with 2 continue with a usage
// text and the rows with 1 do not.
TEST_F(Cli, Errors) {
  file("redefines.jsonld", R"({"@context": {"@id": "http://ex/id"}, "@id": "x"})");
  file("broken.jsonld", R"({"@id": )");
  struct Case {
    const char* args;
    int status;
    const char* err;  // the whole of standard error, or its start for usage errors
  };
  // Short options are reported under their long names, so "-c" appears as --expand-context and "-j
  // 1025" as --jobs. The numeric rows sit just outside the range the message gives: -1 and 1025
  // for 0 to 1024, 86401 for 0 to 86400, 1001 for 0 to 1000.
  const Case cases[] = {
      {"expand redefines.jsonld", 1,
       "orvid: keyword redefinition: term \"@id\": \"http://ex/id\" at $[\"@context\"]\n"},
      {"expand missing.jsonld", 1, "orvid: missing.jsonld: No such file or directory\n"},
      {"expand broken.jsonld", 1, "orvid: broken.jsonld: invalid JSON"},
      {"expand --expand-context missing.json redefines.jsonld", 1,
       "orvid: missing.json: No such file or directory\n"},
      {"expand --frobnicate", 2, "orvid: unknown option --frobnicate\nusage:"},
      {"expand a.jsonld b.jsonld", 2, "orvid: more than one input\nusage:"},
      {"expand --base", 2, "orvid: --base needs an IRI\nusage:"},
      {"", 2, "orvid: no command given\nusage:"},
      {"compress", 2, "orvid: unknown command compress\nusage:"},
      // Usage errors of a command are followed by that command's usage.
      {"expand -c", 2, "orvid: --expand-context needs a context\nusage: orvid expand "},
      {"expand --jobs=-1", 2,
       "orvid: --jobs takes a whole number from 0 to 1024\nusage: orvid expand "},
      {"expand -j 1025", 2,
       "orvid: --jobs takes a whole number from 0 to 1024\nusage: orvid expand "},
      {"expand --timeout 86401", 2,
       "orvid: --timeout takes a whole number from 0 to 86400\nusage: orvid expand "},
      {"context --max-redirects 1001", 2,
       "orvid: --max-redirects takes a whole number from 0 to 1000\nusage: orvid context "},
      {"expand --pretty=yes", 2, "orvid: --pretty takes no value\nusage: orvid expand "},
      {"expand -x", 2, "orvid: unknown option -x\nusage: orvid expand "},
      {"expand --preload nofile", 2,
       "orvid: --preload takes IRI=FILE, not nofile\nusage: orvid expand "},
      {"expand --keep-going", 2, "orvid: --keep-going goes with --ndjson\nusage: orvid expand "},
      {"expand --ndjson -p", 2, "orvid: --pretty does not go with --ndjson\nusage: orvid expand "},
      {"expand --ndjson http://127.0.0.1:1/doc", 2,
       "orvid: --ndjson reads a file or standard input\nusage: orvid expand "},
      {"context a.jsonld b.jsonld", 2, "orvid: more than one input\nusage: orvid context "},
      {"context --ndjson", 2, "orvid: unknown option --ndjson\nusage: orvid context "},
      {"--frobnicate", 2, "orvid: unknown option --frobnicate\nusage: orvid expand "},
      {"help compress", 2, "orvid: unknown command compress\nusage: orvid help "},
      // The output cannot be made where it is asked for.
      {"expand -o nodir/out.json redefines.jsonld", 1,
       "orvid: nodir/out.json: No such file or directory\n"},
      {"expand -o . redefines.jsonld", 1, "orvid: .: Is a directory\n"},
  };
  // Each row is compared as the start of standard error, including rows that end in a newline, so
  // text after the given part does not fail a row. Standard output must stay empty in every case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome got = run(c.args);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err.rfind(c.err, 0), 0u) << got.err;
  }

  // Text that is not JSON is reported with where it went wrong.
  file("syntax.json", "{\"a\": 1,\n \"b\": tru}");
  // The second line is ` "b": tru}`. Counting from 1, the space is column 1, the key with its
  // quotes takes 2 to 4, the colon is 5, another space is 6, and the bad word starts at column 7.
  Outcome syntax = run("expand syntax.json");
  EXPECT_EQ(syntax.status, 1);
  EXPECT_EQ(syntax.err.rfind("orvid: syntax.json: invalid JSON: ", 0), 0u) << syntax.err;
  EXPECT_NE(syntax.err.find(" at line 2, column 7\n"), std::string::npos) << syntax.err;
}

// The output of a large document goes out item by item: an error in a
// later item ends it partway, with the error and a failing status.
TEST_F(Cli, ErrorPartwayThroughTheOutput) {
  // Each of the 20000 items ends in a comma, so a further item has to follow before the array can
  // be closed. Their indexes run from 0 to 19999, which makes the item added after them number
  // 20000.
  std::string graph;
  for (int i = 0; i < 20000; ++i) {
    graph +=
        R"({"@id": "http://ex/n)" + std::to_string(i) + R"(", "p": )" + std::to_string(i) + "},";
  }
  const std::string context = R"({"@context": {"p": "http://ex/p"}, "@graph": [)";
  file("fine.jsonld", context + graph + R"({"p": "last"}]})");
  // The number 5 is not a valid "@id", so the item at index 20000 fails. The "after" item behind
  // it is there to show that nothing past the failure is written.
  file("late.jsonld", context + graph + R"({"@id": 5}, {"p": "after"}]})");
  // However many threads expand the items, the output is the same.
  Outcome one = run("expand --jobs 1 fine.jsonld");
  // This single-threaded run is the reference for the comparisons below, both for the complete
  // output and for the part that must appear before an error.
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out.rfind(R"([{"@id":"http://ex/n0","http://ex/p":[{"@value":0}]},)", 0), 0u)
      << one.out.substr(0, 200);
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    // With "1" these comparisons would set a run against itself, so they are made for the other
    // thread count only.
    if (std::string(jobs) != "1") {
      Outcome fine = run(std::string("expand --pretty --jobs ") + jobs + " fine.jsonld");
      // EXPECT_TRUE on a comparison is used for large outputs here and below, because EXPECT_EQ
      // would print both texts in full when they differ.
      EXPECT_TRUE(fine.out == run("expand --pretty --jobs 1 fine.jsonld").out);
      EXPECT_TRUE(run(std::string("expand --jobs ") + jobs + " fine.jsonld").out == one.out);
    }
    Outcome got = run(std::string("expand --jobs ") + jobs + " late.jsonld");
    EXPECT_EQ(got.status, 1);
    // The error says where in the document it happened.
    EXPECT_EQ(got.err, "orvid: invalid @id value at $[\"@graph\"][20000][\"@id\"]\n");
    // Every item before the failing one, and nothing after it.
    const std::string before =
        one.out.substr(0, one.out.rfind(R"(,{"http://ex/p":[{"@value":"last")"));
    // `before` is the reference output cut just ahead of the comma that introduces the "last"
    // item. The failed run must therefore end without that comma, without a closing bracket and
    // without a newline.
    EXPECT_TRUE(got.out == before)
        << got.out.size() << " bytes, want " << before.size() << "; ends with "
        << got.out.substr(got.out.size() > 80 ? got.out.size() - 80 : 0);
  }
}

// The version test fixes only the leading word, so it survives a new version number. The help
// tests look for substrings that must or must not occur, so wording around them can change freely.
TEST_F(Cli, HelpAndVersion) {
  Outcome version = run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("orvid ", 0), 0u) << version.out;
  EXPECT_EQ(run("-V").out, version.out);

  // The tool's help lists the commands; a command's help, its own options
  // and those it shares, and none of another command's.
  struct Case {
    const char* args;
    std::vector<const char*> has;
    std::vector<const char*> hasNot;
  };
  // The `hasNot` lists carry half of the test. The tool's own help must not spill the options of
  // single commands, and a command's help must not show options that belong to another, such as
  // --ndjson under "context".
  const Case cases[] = {
      {"--help",
       {"usage: orvid expand", "orvid context [OPTIONS] [FILE]", "-V, --version"},
       {"--expand-context", "--serialize"}},
      {"expand --help",
       {"usage: orvid expand [OPTIONS] [INPUT]", "-c, --expand-context CONTEXT", "-j, --jobs N",
        "-o, --output FILE", "-p, --pretty", "--preload IRI=FILE", "(default 30)", "-h, --help"},
       {"--serialize", "--version"}},
      {"context --help",
       {"usage: orvid context [OPTIONS] [FILE]", "--serialize", "-b, --base IRI",
        "-o, --output FILE", "--max-size BYTES"},
       {"--ndjson", "--expand-context", "usage: orvid expand"}},
      {"frame --help",
       {"usage: orvid frame [OPTIONS] [INPUT]", "-f, --frame FRAME", "--embed MODE",
        "--require-all", "--no-omit-graph", "--no-prune-blank-node-identifiers",
        "--processing-mode MODE", "-p, --pretty"},
       {"--ndjson", "--serialize"}},
  };
  // Asking for help counts as success: status 0, with the text on standard output and nothing on
  // standard error. Usage errors are the opposite, with status 2 and the text on standard error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome help = run(c.args);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* text : c.has) EXPECT_NE(help.out.find(text), std::string::npos) << text;
    for (const char* text : c.hasNot) EXPECT_EQ(help.out.find(text), std::string::npos) << text;
  }
  // Every way of asking gives the same text.
  EXPECT_EQ(run("-h").out, run("--help").out);
  EXPECT_EQ(run("help").out, run("--help").out);
  EXPECT_EQ(run("expand -h").out, run("expand --help").out);
  EXPECT_EQ(run("help expand").out, run("expand --help").out);
  // This test never creates doc.jsonld. The run still gives the help text, so -h is honoured
  // before the input is opened, and also when it comes after an operand and other options.
  EXPECT_EQ(run("context doc.jsonld --pretty -h").out, run("context --help").out);
  // After "--", "--help" is an input like any other.
  Outcome input = run("expand -- --help");
  // Status 1 and the message about a missing file show that "--help" was treated as an operand. An
  // option would have printed the help, and a usage error would have given 2.
  EXPECT_EQ(input.status, 1);
  EXPECT_EQ(input.err, "orvid: --help: No such file or directory\n");
}

// Short names, "--name=value", options after the operand and "--" all
// mean what the long form does; given twice, the last value counts.
TEST_F(Cli, OptionSpellings) {
  file("doc.jsonld", R"({"@id": "ada", "name": "Ada"})");
  // A name starting with a dash can be passed only after "--", which is what one of the rows below
  // does with this file.
  file("-doc.jsonld", R"({"@id": "ada", "name": "Ada"})");
  file("context.json", R"({"@context": {"name": "http://xmlns.com/foaf/0.1/name"}})");
  const Outcome want =
      run("expand --pretty --base http://ex/people/ --expand-context context.json doc.jsonld");
  ASSERT_EQ(want.status, 0) << want.err;
  // Makes sure that the base really took effect in the reference run. Otherwise rows that lose the
  // base could agree with a reference that had lost it as well.
  ASSERT_NE(want.out.find("http://ex/people/ada"), std::string::npos) << want.out;
  for (const char* args : {
           "expand -p -b http://ex/people/ -c context.json doc.jsonld",
           "expand -pb http://ex/people/ -ccontext.json doc.jsonld",
           "expand -pj2 --base=http://ex/people/ --expand-context=context.json -- doc.jsonld",
           "expand doc.jsonld -c context.json -p -b http://ex/people/",
           "expand -b http://elsewhere/ -p -c context.json -b http://ex/people/ doc.jsonld",
           "expand -p -b http://ex/people/ -c context.json -- -doc.jsonld",
           "expand -p -b http://ex/people/ -c context.json -o - doc.jsonld",
       }) {
    SCOPED_TRACE(args);
    Outcome got = run(args);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, want.out);
  }
}

// With -o FILE the output goes to a temporary file beside FILE, which
// replaces FILE only once the whole run has succeeded: a run that fails,
// however late, leaves FILE as it was, or absent, and nothing else behind.
TEST_F(Cli, OutputFileReplacedOnlyOnSuccess) {
  file("doc.jsonld", kDocument);
  file("redefines.jsonld", R"({"@context": {"@id": "http://ex/id"}, "@id": "x"})");
  // Well over the 1 MiB the writer hands on at once, so the failure comes
  // after much of the output has gone to the temporary file.
  std::string graph;
  for (int i = 0; i < 40000; ++i) {
    graph += R"({"@id": "http://ex/n)" + std::to_string(i) + R"(", "http://ex/p": 1},)";
  }
  file("late.jsonld", "[" + graph + R"({"@id": 5}])");
  std::string lines;
  // Each output line is 53 bytes with its newline, so the 30000 lines come to 1590000 bytes, also
  // above 1 MiB. Shortening either input below that size would lose the case where output has
  // already been handed on when the error comes.
  for (int i = 0; i < 30000; ++i)
    lines += R"({"@id": "http://ex/n", "http://ex/p": 1})"
             "\n";
  file("stream.ndjson", lines);
  // The bad line is number 30001 and has 30000 good lines on either side, 60001 in all. The same
  // file is used again below with --keep-going, where these numbers appear in the report.
  file("late.ndjson", lines + "{\"@id\": 5}\n" + lines);
  file("bad-context.jsonld", R"({"@context": {"t": {"@id": 5}}})");

  struct Case {
    const char* args;
    int status;
  };
  // The failures are spread over the course of a run: a bad option before any work, a missing or
  // invalid input, and an error after much output, each on one thread and on several.
  const Case failing[] = {
      {"expand redefines.jsonld -o out.json", 1},
      {"expand --jobs 1 late.jsonld -o out.json", 1},
      {"expand --jobs 3 late.jsonld --output out.json", 1},
      {"expand --ndjson --jobs 1 late.ndjson -o out.json", 1},
      {"expand --ndjson --jobs 4 late.ndjson -o out.json", 1},
      {"context bad-context.jsonld -o out.json", 1},
      {"expand missing.jsonld -o out.json", 1},
      {"expand --jobs many doc.jsonld -o out.json", 2},
  };
  const fs::path out = dir_ / "out.json";
  for (const bool existed : {true, false}) {
    for (const auto& c : failing) {
      SCOPED_TRACE(std::string(c.args) + (existed ? ", over a file" : ", no file"));
      // Starts each case from a known state. Without this a file left by the previous case would
      // make the "no file" half of the loop meaningless.
      fs::remove(out);
      if (existed) file("out.json", "what was there\n");
      Outcome got = run(c.args);
      EXPECT_EQ(got.status, c.status) << got.err;
      EXPECT_EQ(got.out, "");
      if (existed) {
        EXPECT_EQ(slurp(out), "what was there\n");
      } else {
        EXPECT_FALSE(fs::exists(out));
      }
      // The prefix ends in a dot, so it matches names such as "out.json.something", which the
      // temporary file has, and not "out.json" itself. An empty list means the run cleaned up
      // after its failure.
      EXPECT_EQ(filesStartingWith("out.json."), std::vector<std::string>{});
    }
  }

  // A run that succeeds writes exactly what it prints without -o.
  for (const char* args : {"expand doc.jsonld", "expand --pretty --jobs 2 doc.jsonld",
                           "expand --ndjson --jobs 4 stream.ndjson", "context --pretty doc.jsonld",
                           "context --serialize --base http://xmlns.com/foaf/ doc.jsonld"}) {
    SCOPED_TRACE(args);
    const Outcome printed = run(args);
    ASSERT_EQ(printed.status, 0) << printed.err;
    for (const char* option : {" -o out.json", " --output=out.json", " -oout.json"}) {
      SCOPED_TRACE(option);
      // Puts old content back before each run, so that replacing an existing file is what is
      // tested, not creating a new one.
      file("out.json", "what was there\n");
      // The conversion to std::string is needed because two plain character pointers cannot be
      // added. Each option begins with a space that separates it from the arguments.
      Outcome got = run(args + std::string(option));
      EXPECT_EQ(got.status, 0) << got.err;
      EXPECT_EQ(got.out, "");
      EXPECT_TRUE(slurp(out) == printed.out) << slurp(out).substr(0, 200);
      EXPECT_EQ(filesStartingWith("out.json."), std::vector<std::string>{});
    }
  }

  // --keep-going asks for the lines that fail to be reported and left
  // out: the output of the others is kept, though the status is 1.
  fs::remove(out);
  Outcome kept = run("expand --ndjson --keep-going -j 4 late.ndjson -o out.json");
  EXPECT_EQ(kept.status, 1);
  EXPECT_EQ(kept.err,
            "orvid: line 30001: invalid @id value at $[\"@id\"]\n"
            "orvid: 60001 documents read, 1 failed\n");
  const std::string line = R"([{"@id":"http://ex/n","http://ex/p":[{"@value":1}]}])"
                           "\n";
  // All 60000 good lines give the same output, so the total size together with the first line
  // stands in for a comparison of the whole file.
  EXPECT_EQ(slurp(out).size(), 60000 * line.size());
  EXPECT_EQ(slurp(out).substr(0, line.size()), line);
}

// The file made has the mode any new file gets under the umask, not the
// private one of a temporary file; a file replaced keeps its own.
TEST_F(Cli, OutputFileMode) {
  file("doc.jsonld", kDocument);
  // The umask set here is inherited by the shell and by the tool. A new file asks for 0666, and
  // 0666 without the bits of 027 is 0640: read and write for the owner, read for the group,
  // nothing for others. The old value goes back right after the run because the umask belongs to
  // the whole process.
  const mode_t before = ::umask(027);
  Outcome made = run("expand doc.jsonld -o new.json");
  ::umask(before);
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(fs::status(dir_ / "new.json").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  const std::string old = file("old.json", "what was there\n");
  // The mode 0604 is chosen because a newly made file would not come by it: the common umask 022
  // gives 0644 and 027 gives 0640. Finding 0604 afterwards shows that the mode was carried over
  // from the replaced file.
  fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  Outcome replaced = run("expand doc.jsonld -o old.json");
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  // Confirms that the file was really replaced. An untouched file would also have kept its mode
  // and would pass the next check.
  EXPECT_NE(slurp(old), "what was there\n");
  EXPECT_EQ(fs::status(old).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
}

// An address is handed to the library, which fetches it; the document's
// own address becomes its base.
TEST_F(Cli, FetchesARemoteDocument) {
  // The tests that use a server share one order: register the routes, call start(), and only then
  // build addresses from base(). The server runs in this process while the tool connects to it
  // from its own.
  orvid::test::TestServer server;
  server.routes().Get("/people/doc.jsonld", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"@id": "ada", "http://ex/p": "v"})", "application/ld+json");
  });
  server.routes().Get("/moved", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/people/doc.jsonld");
  });
  server.start();
  const std::string url = server.base() + "/people/doc.jsonld";
  // "ada" resolved against /people/doc.jsonld replaces the last segment and gives /people/ada.
  const std::string want =
      R"([{"@id":")" + server.base() + R"(/people/ada","http://ex/p":[{"@value":"v"}]}])" + "\n";
  Outcome got = run("expand " + url);
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, want);
  // Behind a redirect, the base is where the document was found.
  Outcome moved = run("expand " + server.base() + "/moved");
  // Resolving against the requested address /moved would have given /ada, so the same expected
  // text also tells which of the two addresses became the base.
  EXPECT_EQ(moved.status, 0) << moved.err;
  EXPECT_EQ(moved.out, want);

  // A failure says why, after the shared message.
  Outcome missing = run("expand http://127.0.0.1:1/nothing.jsonld");
  EXPECT_EQ(missing.status, 1);
  // Only the start is compared, because what follows the last colon describes a failed connection
  // and is not fixed by the test. The 404 case below has a settled text and is compared in full.
  EXPECT_EQ(missing.err.rfind(
                "orvid: loading document failed: GET http://127.0.0.1:1/nothing.jsonld: ", 0),
            0u)
      << missing.err;
  Outcome notFound = run("expand " + server.base() + "/none");
  EXPECT_EQ(notFound.status, 1);
  EXPECT_EQ(notFound.err,
            "orvid: loading document failed: GET " + server.base() + "/none: HTTP 404 Not Found\n");
}

// A document that is a JSON string is never taken as an address to fetch,
// from a file, standard input or a stream line; only the command line
// names documents to fetch.
TEST_F(Cli, NeverFetchesAStringReadFromInput) {
  orvid::test::TestServer server;
  server.routes().Get("/doc", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"http://ex/p": "v"})", "application/ld+json");
  });
  server.start();
  // The document is the address in JSON quotes. The route behind it works, so a tool that followed
  // the string would succeed and would also leave a count on the server.
  const std::string quoted = "\"" + server.base() + "/doc\"";
  file("string.json", quoted + "\n");
  file("lines.ndjson", R"({"http://ex/p": 1})"
                       "\n" +
                           quoted + "\n");
  Outcome fromFile = run("expand string.json");
  EXPECT_EQ(fromFile.status, 1);
  EXPECT_NE(fromFile.err.find("the document is a JSON string"), std::string::npos) << fromFile.err;
  Outcome fromLines = run("expand --ndjson --keep-going lines.ndjson");
  EXPECT_EQ(fromLines.status, 1);
  EXPECT_EQ(fromLines.out, R"([{"http://ex/p":[{"@value":1}]}])"
                           "\n");
  EXPECT_NE(fromLines.err.find("line 2: the document is a JSON string"), std::string::npos)
      << fromLines.err;
  // The error messages alone would not rule out a request made before the refusal. The server's
  // count does, for both runs together.
  EXPECT_EQ(server.count("/doc"), 0u);
}

// Local contexts are read only with --allow-files, and only from under its
// directory; a local document then has its own file: address as base.
TEST_F(Cli, ReadsLocalContextsOnlyWhenAllowed) {
  // The directory has to exist before the next lines, since file() does not create directories.
  fs::create_directories(dir_ / "docs");
  file("docs/ctx.jsonld", R"({"@context": {"p": "http://ex/p"}})");
  file("docs/doc.jsonld", R"({"@context": "ctx.jsonld", "@id": "#me", "p": 1})");
  // "../secret.jsonld" leads out of docs/, the directory that --allow-files names below. The term
  // in secret.jsonld maps to an IRI containing "stolen", which makes any use of that file visible
  // in the output.
  file("docs/escape.jsonld", R"({"@context": "../secret.jsonld", "p": 1})");
  file("secret.jsonld", R"({"@context": {"p": "http://stolen/p"}})");

  // Reading the operand itself needs no permission, as it was named on the command line. What is
  // refused is the context that the document refers to.
  Outcome refused = run("expand docs/doc.jsonld");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("only http and https addresses can be fetched"), std::string::npos)
      << refused.err;

  Outcome allowed = run("expand --allow-files docs docs/doc.jsonld");
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_EQ(allowed.out, R"([{"@id":"file://)" + (dir_ / "docs/doc.jsonld").string() +
                             R"(#me","http://ex/p":[{"@value":1}]}])"
                             "\n");

  Outcome escaped = run("expand --allow-files docs docs/escape.jsonld");
  EXPECT_EQ(escaped.status, 1);
  EXPECT_NE(escaped.err.find("where files may be read"), std::string::npos) << escaped.err;
  EXPECT_EQ(escaped.out.find("stolen"), std::string::npos);

  // Naming a directory that does not exist is an error of the run, not an option that is silently
  // without effect.
  EXPECT_EQ(run("expand --allow-files missing-dir docs/doc.jsonld").status, 1);
}

// Ways to run safely on documents from untrusted sources: no network, only
// some hosts, or no private addresses; none of them lets a request through.
TEST_F(Cli, FetchesOnlyWhereAllowed) {
  orvid::test::TestServer server;
  server.routes().Get("/ctx", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"@context": {"p": "http://ex/p"}})", "application/ld+json");
  });
  server.start();
  const std::string ctx = server.base() + "/ctx";
  file("doc.jsonld", R"({"@context": ")" + ctx + R"(", "p": 1})");
  file("local-ctx.json", R"({"@context": {"p": "http://local/p"}})");
  const std::string want = R"([{"http://ex/p":[{"@value":1}]}])"
                           "\n";

  struct Case {
    std::string options;
    const char* wantError;  // nullptr: the document expands
  };
  const Case cases[] = {
      {"--offline", "no network access (offline)"},
      {"--deny-private", "is private and may not be fetched"},
      {"--allow-host example.org", "not among the allowed hosts"},
      {"--allow-host example.org --allow-host 127.0.0.1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Outcome got = run("expand " + c.options + " doc.jsonld");
    if (c.wantError == nullptr) {
      EXPECT_EQ(got.status, 0) << got.err;
      EXPECT_EQ(got.out, want);
    } else {
      EXPECT_EQ(got.status, 1);
      EXPECT_NE(got.err.find(c.wantError), std::string::npos) << got.err;
    }
  }
  // Four runs asked for the context and one request arrived, so the three refusals happened before
  // anything was sent.
  EXPECT_EQ(server.count("/ctx"), 1u);  // the allowed run only

  Outcome preloaded = run("expand --offline --preload " + ctx + "=local-ctx.json doc.jsonld");
  EXPECT_EQ(preloaded.status, 0) << preloaded.err;
  EXPECT_EQ(preloaded.out, R"([{"http://local/p":[{"@value":1}]}])"
                           "\n");
  EXPECT_EQ(server.count("/ctx"), 1u);
}

// A document as deep as the reader goes expands through the tool, on one
// thread or several, as an item of an array and as a document of its own.
TEST_F(Cli, ExpandsTheDeepestDocuments) {
  // The outer array and 4999 pairs of object and array make 9999 nested containers in deep.json.
  // In the output the innermost 1 becomes {"@value":1}, which adds one more level.
  constexpr int kLevels = 4999;  // an object and an array each, inside the outer array
  std::string deep;
  std::string want;
  for (int i = 0; i < kLevels; ++i) {
    deep += R"({"http://ex/p":[)";
    want += R"({"http://ex/p":[)";
  }
  deep += "1";
  want += R"({"@value":1})";
  for (int i = 0; i < kLevels; ++i) {
    deep += "]}";
    want += "]}";
  }
  // The second, shallow item makes this an array of two, so the deep value is one item among
  // others and a run on several threads has more than one item to hand out.
  file("deep.json", "[" + deep + ", {\"http://ex/q\": 2}]");
  const std::string expected = "[" + want + R"(,{"http://ex/q":[{"@value":2}]}])" + "\n";
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    Outcome got = run(std::string("expand -j ") + jobs + " deep.json");
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_TRUE(got.out == expected) << got.out.size() << " bytes, want " << expected.size();
  }
  file("deep.ndjson", deep + "\n" + deep + "\n");
  Outcome lines = run("expand --ndjson -j 2 deep.ndjson");
  EXPECT_EQ(lines.status, 0) << lines.err;
  // As a line of its own the deep value has no array around it. Expansion supplies one, hence the
  // brackets on each output line.
  EXPECT_TRUE(lines.out == "[" + want + "]\n[" + want + "]\n") << lines.out.size() << " bytes";
}

// "context" without options prints the processed form, with compact IRIs resolved and "@reverse"
// spelled out for each defined term. With --serialize it prints a context that can be used again,
// with IRIs compacted.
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
  // The language tag "DE" comes out in lower case, and a context that defines no terms still shows
  // an empty "termDefinitions".
  EXPECT_EQ(fromStdin.out,
            "{\n"
            "    \"@base\": \"\",\n"
            "    \"@language\": \"de\",\n"
            "    \"@vocab\": \"http://v/\",\n"
            "    \"termDefinitions\": {}\n"
            "}\n");

  Outcome serialized = run("context --serialize --pretty --base http://ex/doc context.jsonld");
  EXPECT_EQ(serialized.status, 0) << serialized.err;
  // The text runs from the key across the line break to the start of its definition, so it ties
  // "ex:knows" to the term "knows" and also checks the indentation.
  EXPECT_NE(serialized.out.find("\"knows\": {\n            \"@id\": \"ex:knows\""),
            std::string::npos)
      << serialized.out;
  EXPECT_NE(serialized.out.find("\"gone\": null"), std::string::npos) << serialized.out;
  // The base is the one the options gave, so it is not written.
  EXPECT_EQ(serialized.out.find("@base"), std::string::npos) << serialized.out;

  // IRI mappings are never written relative to the base, so any base
  // serialises the same terms, and what is written reads back the same.
  Outcome elsewhere = run("context --serialize context.jsonld");
  EXPECT_EQ(elsewhere.status, 0) << elsewhere.err;
  const std::string written = file("written.jsonld", elsewhere.out);
  Outcome again = run("context --serialize " + written);
  EXPECT_EQ(again.status, 0) << again.err;
  // Serialising the serialised context gives the same text again, so nothing is lost or reworded
  // on the way through.
  EXPECT_EQ(again.out, elsewhere.out);

  // A failing definition is named, with its value as written.
  file("bad.jsonld", R"({"@context": {"t": {"@id": 5}}})");
  Outcome bad = run("context bad.jsonld");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "orvid: invalid IRI mapping: term \"t\": {\"@id\":5}\n");
  file("newer.jsonld", R"({"@context": {"@version": 1.1, "t": "http://ex/t"}})");
  Outcome newer = run("context newer.jsonld");
  EXPECT_EQ(newer.status, 1);
  // No processing mode is given, so "@version" 1.1 meets the default mode and is refused. The
  // comparison stops before the version value.
  EXPECT_EQ(newer.err.rfind("orvid: processing mode conflict: the context says \"@version\": ", 0),
            0u)
      << newer.err;
}

TEST_F(Cli, NewlineDelimitedDocuments) {
  std::string lines;
  std::string want;
  // More lines than the workers may run ahead of the writer.
  for (int i = 0; i < 9000; ++i) {
    const std::string n = std::to_string(i);
    lines +=
        R"({"@context": {"p": "http://ex/p"}, "@id": "http://ex/)" + n + R"(", "p": )" + n + "}\n";
    // This adds a blank line after documents 50, 1050 and so on up to 8050, nine in all. `lines`
    // thus holds 9000 documents on 9009 physical lines, which matters for the line number expected
    // further down.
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
  EXPECT_EQ(stops.err, "orvid: line 2: invalid @id value at $[\"@id\"]\n");

  // Reads the stream from standard input, where the previous run opened it as a file.
  Outcome goesOn = run("expand --ndjson --keep-going --jobs 2", (dir_ / "bad.ndjson").string());
  EXPECT_EQ(goesOn.status, 1);
  EXPECT_EQ(goesOn.out, first + last);
  EXPECT_EQ(goesOn.err.rfind("orvid: line 2: invalid @id value at $[\"@id\"]\norvid: line 3: ", 0),
            0u)
      << goesOn.err;
  EXPECT_TRUE(goesOn.err.ends_with("\norvid: 4 documents read, 2 failed\n")) << goesOn.err;
  // Nothing failing, the count is said all the same.
  file("fine.ndjson",
       "{\"@id\": \"http://ex/a\", \"http://ex/p\": 1}\n\n"
       "{\"@id\": \"http://ex/b\", \"http://ex/p\": 2}\n");
  Outcome allFine = run("expand --ndjson --keep-going fine.ndjson");
  EXPECT_EQ(allFine.status, 0);
  EXPECT_EQ(allFine.out, first + last);
  // The blank line in fine.ndjson is not counted as a document: three physical lines, two
  // documents read.
  EXPECT_EQ(allFine.err, "orvid: 2 documents read, 0 failed\n");

  // A failing line far into a long stream stops the workers and the
  // output right after the lines before it.
  std::string late = lines + "{\"@id\": 5}\n" + lines;
  file("late.ndjson", late);
  Outcome stopsLate = run("expand --ndjson --jobs 3 late.ndjson");
  EXPECT_EQ(stopsLate.status, 1);
  EXPECT_EQ(stopsLate.out, want);
  // Blank lines are skipped but still counted in line numbers. The first part has 9009 physical
  // lines, so the bad one is number 9010, although it is the 9001st document.
  EXPECT_EQ(stopsLate.err, "orvid: line 9010: invalid @id value at $[\"@id\"]\n");

  // With --keep-going every failing line is reported, in input order
  // however the lines are shared out between threads, and only those lines
  // are missing from the output.
  std::string scattered;
  std::string kept;
  std::string errors;
  for (int i = 0; i < 9000; ++i) {
    const std::string n = std::to_string(i);
    // i % 997 == 3 holds for 3, 1000, 1997 and so on up to 8976, ten values, and the very last
    // line is added to them. That makes the 11 failures of the final count and covers a stream
    // that ends on an error.
    if (i % 997 == 3 || i == 8999) {
      // Odd and even lines fail with different errors, so a message attached to the wrong line
      // would be noticed, not just a wrong number of messages.
      scattered += i % 2 ? "{\"@id\": 5}\n" : "{\"@context\": {\"@id\": \"x\"}}\n";
      errors += "orvid: line " + std::to_string(i + 1) +
                (i % 2 ? ": invalid @id value at $[\"@id\"]\n"
                       : ": keyword redefinition: term \"@id\": \"x\" at $[\"@context\"]\n");
      continue;
    }
    scattered += R"({"@id": "http://ex/)" + n + R"(", "http://ex/p": )" + n + "}\n";
    kept += R"([{"@id":"http://ex/)" + n + R"(","http://ex/p":[{"@value":)" + n + "}]}]\n";
  }
  file("scattered.ndjson", scattered);
  for (const char* jobs : {"1", "3", "16"}) {
    SCOPED_TRACE(jobs);
    Outcome got = run(std::string("expand --ndjson --keep-going -j ") + jobs + " scattered.ndjson");
    EXPECT_EQ(got.status, 1);
    EXPECT_TRUE(got.out == kept) << got.out.size() << " bytes, want " << kept.size();
    // The run ends by counting what it read and what failed.
    EXPECT_EQ(got.err, errors + "orvid: 9000 documents read, 11 failed\n");
  }

  // Both are usage errors, hence status 2: --keep-going without --ndjson, and a thread count that
  // is not a number.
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
  // The document names the same context twice, at the top and in a nested node. Without a cache
  // the server would see two requests; the count below must be 1.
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
  // The count is still the 1 from the first run. The preloaded file gives "name" a different IRI,
  // so the output confirms where the context came from.
  EXPECT_EQ(server.count("/ctx.jsonld"), 1u);  // no request

  // Repeated, each IRI is answered by its own file; an IRI may have "="
  // in its query, as the file name follows the last one. Neither is
  // fetched: nothing listens on port 1.
  file("other-ctx.json", R"({"@context": {"age": "http://local/age"}})");
  file("two.jsonld",
       R"({"@context": [")" + ctx + R"(", "http://127.0.0.1:1/ctx?v=1"], "name": "a", "age": 1})");
  Outcome two = run("expand --preload " + ctx +
                    "=local-ctx.json --preload 'http://127.0.0.1:1/ctx?v=1=other-ctx.json' "
                    "two.jsonld");
  EXPECT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(two.out, R"([{"http://local/age":[{"@value":1}],"http://local/name":[{"@value":"a"}]}])"
                     "\n");
  EXPECT_EQ(server.count("/ctx.jsonld"), 1u);

  // A value without "=" is a usage error, status 2. A well-formed value that names a missing file
  // fails the run instead, status 1.
  EXPECT_EQ(run("expand --preload nofile doc.jsonld").status, 2);
  Outcome missing = run("expand --preload " + ctx + "=missing.json doc.jsonld");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "orvid: missing.json: No such file or directory\n");
}

// ---------------------------------------------------------------------------
// orvid compact and orvid flatten

// The context the compact and flatten tests name, and how it is written
// back under "@context".
constexpr const char* kFoafContext =
    R"({"@context": {"foaf": "http://xmlns.com/foaf/0.1/", "name": "foaf:name",
                     "knows": {"@id": "foaf:knows", "@type": "@id"}}})";
// The same context without its "@context" wrapper and without spaces, members in their original
// order. It matches output written without -p; indented output sorts the members, so those
// expectations spell the context out.
constexpr const char* kFoafContextWritten =
    R"({"foaf":"http://xmlns.com/foaf/0.1/","name":"foaf:name",)"
    R"("knows":{"@id":"foaf:knows","@type":"@id"}})";

// One node has a single name and the other has two, so one output shows both the unwrapped value
// and the array that must remain.
constexpr const char* kTwoPeople =
    R"([{"@id": "http://ex/ada", "http://xmlns.com/foaf/0.1/name": "Ada",
         "http://xmlns.com/foaf/0.1/knows": {"@id": "http://ex/charles"}},
        {"@id": "http://ex/charles", "http://xmlns.com/foaf/0.1/name": ["Charles", "Babbage"]}])";

// Terms, compact IRIs and one-item arrays as the context says, under
// "@graph" with the context first; a context named by address is loaded
// through the loader and written back as the address.
TEST_F(Cli, CompactsWithAContext) {
  file("people.jsonld", kTwoPeople);
  file("context.json", kFoafContext);
  // Starts at the bracket of the list and ends with the brace that closes the whole document. Both
  // expectations below can then put their own "@context" in front of it.
  const std::string nodes = R"([{"@id":"http://ex/ada","knows":"http://ex/charles","name":"Ada"},)"
                            R"({"@id":"http://ex/charles","name":["Charles","Babbage"]}]})"
                            "\n";
  Outcome got = run("compact -c context.json people.jsonld");
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.out,
            std::string(R"({"@context":)") + kFoafContextWritten + R"(,"@graph":)" + nodes);

  // Nothing listens on port 1: the context can only come from --preload.
  const std::string address = "http://127.0.0.1:1/ctx.jsonld";
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    Outcome preloaded = run("compact --offline --preload " + address + "=context.json -j " + jobs +
                            " --context " + address + " people.jsonld");
    EXPECT_EQ(preloaded.status, 0) << preloaded.err;
    EXPECT_EQ(preloaded.out, R"({"@context":")" + address + R"(","@graph":)" + nodes);
  }
  // The counterpart of the preloaded runs: with --preload gone, the same address cannot be loaded,
  // so it was the option that made them succeed.
  Outcome offline = run("compact --offline -c " + address + " people.jsonld");
  EXPECT_EQ(offline.status, 1);
  EXPECT_NE(offline.err.find("no network access (offline)"), std::string::npos) << offline.err;

  // The base makes "@id" relative; --expand-context applies before the
  // document's own context; -p indents and sorts.
  file("short.jsonld", R"({"@id": "http://ex/ada", "name": "Ada", "knows": "http://ex/b"})");
  Outcome pretty =
      run("compact -p -b http://ex/ --expand-context context.json -c context.json short.jsonld");
  EXPECT_EQ(pretty.status, 0) << pretty.err;
  EXPECT_EQ(pretty.out,
            "{\n"
            "    \"@context\": {\n"
            "        \"foaf\": \"http://xmlns.com/foaf/0.1/\",\n"
            "        \"knows\": {\n"
            "            \"@id\": \"foaf:knows\",\n"
            "            \"@type\": \"@id\"\n"
            "        },\n"
            "        \"name\": \"foaf:name\"\n"
            "    },\n"
            "    \"@id\": \"ada\",\n"
            "    \"knows\": \"b\",\n"
            "    \"name\": \"Ada\"\n"
            "}\n");
}

// A lone node is the document itself, no node is "@context" alone (or
// nothing), and the list of nodes goes under the context's alias of
// "@graph", before "@context" when sorted keys put it there; on one
// thread or several.
TEST_F(Cli, CompactedShapes) {
  file("context.json", kFoafContext);
  file("empty-context.json", R"({"@context": {}})");
  // "-" comes before "@" in byte order, so the alias "-nodes" is sorted ahead of "@context" when
  // -p sorts the keys. An alias starting with a letter would not show this case.
  file("aliases.json", R"({"-nodes": "@graph", "name": "http://xmlns.com/foaf/0.1/name"})");
  file("ada.jsonld", R"({"@id": "http://ex/ada", "http://xmlns.com/foaf/0.1/name": "Ada"})");
  file("unordered.jsonld", R"({"@id": "http://ex/ada",
                              "http://xmlns.com/foaf/0.1/name": ["Countess", "Ada"]})");
  // The only property of the node is a null value, which expansion drops, and the node goes with
  // it. What is left to compact is an empty list.
  file("none.jsonld", R"({"@context": {"p": "http://ex/p"}, "@graph": [{"p": {"@value": null}}]})");
  file("two.jsonld", R"([{"@id": "http://ex/a", "http://xmlns.com/foaf/0.1/name": "A"},
                         {"@id": "http://ex/b", "http://xmlns.com/foaf/0.1/name": "B"}])");
  const std::string foaf = kFoafContextWritten;
  struct Case {
    const char* args;
    std::string want;
  };
  // The rows vary one thing at a time. --no-compact-arrays keeps a lone node under "@graph" and
  // its single name in an array, an empty context is not written at all, and --ordered turns
  // ["Countess","Ada"] into ["Ada","Countess"].
  const Case cases[] = {
      {"-c context.json ada.jsonld",
       R"({"@context":)" + foaf + R"(,"@id":"http://ex/ada","name":"Ada"})"},
      {"--no-compact-arrays -c context.json ada.jsonld",
       R"({"@context":)" + foaf + R"(,"@graph":[{"@id":"http://ex/ada","name":["Ada"]}]})"},
      {"-c empty-context.json ada.jsonld",
       R"({"@id":"http://ex/ada","http://xmlns.com/foaf/0.1/name":"Ada"})"},
      {"-c context.json none.jsonld", R"({"@context":)" + foaf + "}"},
      {"-c empty-context.json none.jsonld", "{}"},
      // The values of a set in the order of their JSON text; identifiers in
      // full.
      {"--ordered -b http://ex/ -c context.json unordered.jsonld",
       R"({"@context":)" + foaf + R"(,"@id":"ada","name":["Ada","Countess"]})"},
      {"--ordered --no-compact-to-relative -b http://ex/ -c context.json unordered.jsonld",
       R"({"@context":)" + foaf + R"(,"@id":"http://ex/ada","name":["Ada","Countess"]})"},
      {"-c aliases.json two.jsonld",
       R"({"@context":{"-nodes":"@graph","name":"http://xmlns.com/foaf/0.1/name"},)"
       R"("-nodes":[{"@id":"http://ex/a","name":"A"},{"@id":"http://ex/b","name":"B"}]})"},
      {"-p -c aliases.json two.jsonld",
       "{\n"
       "    \"-nodes\": [\n"
       "        {\n"
       "            \"@id\": \"http://ex/a\",\n"
       "            \"name\": \"A\"\n"
       "        },\n"
       "        {\n"
       "            \"@id\": \"http://ex/b\",\n"
       "            \"name\": \"B\"\n"
       "        }\n"
       "    ],\n"
       "    \"@context\": {\n"
       "        \"-nodes\": \"@graph\",\n"
       "        \"name\": \"http://xmlns.com/foaf/0.1/name\"\n"
       "    }\n"
       "}"},
      {"-p -c context.json ada.jsonld",
       "{\n"
       "    \"@context\": {\n"
       "        \"foaf\": \"http://xmlns.com/foaf/0.1/\",\n"
       "        \"knows\": {\n"
       "            \"@id\": \"foaf:knows\",\n"
       "            \"@type\": \"@id\"\n"
       "        },\n"
       "        \"name\": \"foaf:name\"\n"
       "    },\n"
       "    \"@id\": \"http://ex/ada\",\n"
       "    \"name\": \"Ada\"\n"
       "}"},
      {"-p -c context.json none.jsonld",
       "{\n"
       "    \"@context\": {\n"
       "        \"foaf\": \"http://xmlns.com/foaf/0.1/\",\n"
       "        \"knows\": {\n"
       "            \"@id\": \"foaf:knows\",\n"
       "            \"@type\": \"@id\"\n"
       "        },\n"
       "        \"name\": \"foaf:name\"\n"
       "    }\n"
       "}"},
  };
  for (const auto& c : cases) {
    // Each case runs on one thread and on four with the same expected text. The case list leaves
    // out the final newline, which is added in the comparison.
    for (const char* jobs : {" -j 1", " -j 4"}) {
      SCOPED_TRACE(std::string(c.args) + jobs);
      Outcome got = run(std::string("compact ") + c.args + jobs);
      EXPECT_EQ(got.status, 0) << got.err;
      EXPECT_EQ(got.out, c.want + "\n");
    }
  }
}

// A document of many nodes is written node by node, the same on any
// number of threads; an error in a late node ends the output right after
// the nodes before it, and -o then leaves the file as it was.
TEST_F(Cli, CompactsManyNodesOnAnyNumberOfThreads) {
  std::string graph;
  std::string want = R"({"@context":{"p":"http://ex/p"},"@graph":[)";
  for (int i = 0; i < 20000; ++i) {
    const std::string n = std::to_string(i);
    graph += R"({"@id": "http://ex/n)" + n + R"(", "http://ex/p": )" + n + "},";
    want += R"({"@id":"http://ex/n)" + n + R"(","p":)" + n + "},";
  }
  file("ctx.json", R"({"p": "http://ex/p"})");
  file("fine.jsonld", R"({"@graph": [)" + graph + R"({"http://ex/p": "last"}]})");
  // Here the nodes are the top-level array, not the content of "@graph" as in fine.jsonld, so the
  // error is located at $[20000]. The list of nodes before it is the same, and the output still
  // puts it under "@graph".
  file("late.jsonld", "[" + graph + R"({"@id": 5}, {"http://ex/p": "after"}])");
  want += R"({"p":"last"}]})"
          "\n";

  Outcome one = run("compact -j 1 -c ctx.json fine.jsonld");
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_TRUE(one.out == want) << one.out.substr(0, 200);
  Outcome four = run("compact -j 4 -c ctx.json fine.jsonld");
  EXPECT_TRUE(four.out == want) << four.out.substr(0, 200);
  Outcome prettyOne = run("compact -p -j 1 -c ctx.json fine.jsonld");
  EXPECT_EQ(prettyOne.status, 0) << prettyOne.err;
  EXPECT_EQ(prettyOne.out.rfind("{\n    \"@context\": {\n        \"p\": \"http://ex/p\"\n    },\n"
                                "    \"@graph\": [\n        {\n            \"@id\": "
                                "\"http://ex/n0\",\n            \"p\": 0\n        },\n",
                                0),
            0u)
      << prettyOne.out.substr(0, 300);
  EXPECT_TRUE(run("compact -p -j 4 -c ctx.json fine.jsonld").out == prettyOne.out);

  // The expected output up to, but not including, the comma before the last node. A run stopped by
  // the bad node must end there, leaving the list and the document unclosed.
  const std::string before = want.substr(0, want.rfind(R"(,{"p":"last"})"));
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    Outcome late = run(std::string("compact -c ctx.json late.jsonld -j ") + jobs);
    EXPECT_EQ(late.status, 1);
    EXPECT_EQ(late.err.rfind("orvid: invalid @id value at $[20000]", 0), 0u) << late.err;
    EXPECT_TRUE(late.out == before) << late.out.size() << " bytes, want " << before.size();

    // Written again for each thread count, so that each run has old content it could damage.
    file("out.json", "what was there\n");
    Outcome kept = run(std::string("compact -c ctx.json late.jsonld -o out.json -j ") + jobs);
    EXPECT_EQ(kept.status, 1);
    EXPECT_EQ(kept.out, "");
    EXPECT_EQ(slurp(dir_ / "out.json"), "what was there\n");
    EXPECT_EQ(filesStartingWith("out.json."), std::vector<std::string>{});
  }
  // No -j here, so this covers the default number of threads. out.json still holds the old text
  // from the loop and has to be replaced by the complete output.
  Outcome written = run("compact -c ctx.json fine.jsonld -o out.json");
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_TRUE(slurp(dir_ / "out.json") == want);
}

// Every node at the top level, nested ones as references, blank nodes
// named in document order; with a context, compacted and always under
// "@graph", even when there is one node.
TEST_F(Cli, Flattens) {
  file("nested.jsonld", R"({"@id": "http://ex/ada", "http://ex/pet": {"http://ex/name": "Tom"},
    "http://ex/knows": {"@id": "http://ex/charles", "http://ex/name": "Charles"}})");
  Outcome expanded = run("flatten -p nested.jsonld");
  EXPECT_EQ(expanded.status, 0) << expanded.err;
  // The nodes are ordered by identifier, "_:b0" first because "_" sorts before "h". The pet had no
  // "@id" and is given a blank node label; both nested nodes leave a bare reference behind.
  EXPECT_EQ(expanded.out,
            "[\n"
            "    {\n"
            "        \"@id\": \"_:b0\",\n"
            "        \"http://ex/name\": [\n"
            "            {\n"
            "                \"@value\": \"Tom\"\n"
            "            }\n"
            "        ]\n"
            "    },\n"
            "    {\n"
            "        \"@id\": \"http://ex/ada\",\n"
            "        \"http://ex/knows\": [\n"
            "            {\n"
            "                \"@id\": \"http://ex/charles\"\n"
            "            }\n"
            "        ],\n"
            "        \"http://ex/pet\": [\n"
            "            {\n"
            "                \"@id\": \"_:b0\"\n"
            "            }\n"
            "        ]\n"
            "    },\n"
            "    {\n"
            "        \"@id\": \"http://ex/charles\",\n"
            "        \"http://ex/name\": [\n"
            "            {\n"
            "                \"@value\": \"Charles\"\n"
            "            }\n"
            "        ]\n"
            "    }\n"
            "]\n");

  file("context.json", kFoafContext);
  file("people.jsonld", R"({"@context": {"foaf": "http://xmlns.com/foaf/0.1/"},
    "@id": "http://ex/ada", "foaf:knows": {"@id": "http://ex/charles", "foaf:name": "Charles"}})");
  file("ada.jsonld", R"({"@id": "http://ex/ada", "http://xmlns.com/foaf/0.1/name": "Ada"})");
  file("empty.jsonld", "{}");
  file("context-only.jsonld", R"({"@context": {"p": "http://ex/p"}})");
  file("none.jsonld", R"({"@context": {"p": "http://ex/p"}, "@graph": [{"p": {"@value": null}}]})");
  file("empty-context.json", R"({"@context": {}})");
  file("aliases.json", R"({"-nodes": "@graph", "name": "http://xmlns.com/foaf/0.1/name"})");
  // The common start of the expectations that use context.json. Each row supplies the list and the
  // closing brace.
  const std::string head = std::string(R"({"@context":)") + kFoafContextWritten + R"(,"@graph":)";
  struct Case {
    const char* args;
    std::string want;
  };
  // The point of the table is where flatten and compact part ways: for a document without nodes
  // flatten keeps an empty list and compact writes the context alone, and for one node flatten
  // keeps the list where compact unwraps it.
  const Case cases[] = {
      // A document of no nodes keeps its (empty) list, under the alias of
      // "@graph" when the context has one.
      {"flatten -c context.json empty.jsonld", head + "[]}"},
      {"flatten -c context.json context-only.jsonld", head + "[]}"},
      {"flatten -c context.json none.jsonld", head + "[]}"},
      {"flatten -c empty-context.json empty.jsonld", R"({"@graph":[]})"},
      {"flatten -c aliases.json context-only.jsonld",
       R"({"@context":{"-nodes":"@graph","name":"http://xmlns.com/foaf/0.1/name"},"-nodes":[]})"},
      {"flatten -p -c aliases.json empty.jsonld",
       "{\n"
       "    \"-nodes\": [],\n"
       "    \"@context\": {\n"
       "        \"-nodes\": \"@graph\",\n"
       "        \"name\": \"http://xmlns.com/foaf/0.1/name\"\n"
       "    }\n"
       "}"},
      {"flatten context-only.jsonld", "[]"},
      // Compaction of the same documents still writes "@context" alone.
      {"compact -c context.json context-only.jsonld",
       R"({"@context":)" + std::string(kFoafContextWritten) + "}"},
      {"compact -c aliases.json empty.jsonld",
       R"({"@context":{"-nodes":"@graph","name":"http://xmlns.com/foaf/0.1/name"}})"},
      {"flatten -c context.json people.jsonld",
       head + R"([{"@id":"http://ex/ada","knows":"http://ex/charles"},)" +
           R"({"@id":"http://ex/charles","name":"Charles"}]})"},
      {"flatten -c context.json ada.jsonld", head + R"([{"@id":"http://ex/ada","name":"Ada"}]})"},
      {"flatten --no-compact-arrays -c context.json ada.jsonld",
       head + R"([{"@id":"http://ex/ada","name":["Ada"]}]})"},
      {"flatten --offline --preload http://127.0.0.1:1/ctx=context.json -c http://127.0.0.1:1/ctx "
       "ada.jsonld",
       R"({"@context":"http://127.0.0.1:1/ctx","@graph":[{"@id":"http://ex/ada","name":"Ada"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome got = run(c.args);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, c.want + "\n");
  }
}

// orvid frame: the frame's nodes nested as it shapes them, the flags from
// the command line as the defaults of frames that do not say.
TEST_F(Cli, Frame) {
  // The library refers to the book by identifier only, and the two are separate nodes in the data.
  // Any nesting in the results therefore comes from framing.
  file("library.jsonld", R"({"@context": {"@vocab": "http://ex/"}, "@graph": [
    {"@id": "http://ex/lib", "@type": "Library", "contains": {"@id": "http://ex/book"}},
    {"@id": "http://ex/book", "@type": "Book", "title": "B"}]})");
  file("frame.json", R"({"@context": {"@vocab": "http://ex/"}, "@type": "Library"})");
  // "year" does not occur in the data. A frame that asks for it gets "year": null as a default,
  // unless --omit-default leaves it out.
  file("books.json", R"({"@context": {"@vocab": "http://ex/"}, "@type": "Book", "year": {}})");
  file("bad-embed.json", R"({"@type": "http://ex/Book", "@embed": "@sometimes"})");
  file("string.json", R"("frame")");
  const std::string context = R"("@context":{"@vocab":"http://ex/"})";
  const std::string library =
      R"("@id":"http://ex/lib","@type":"Library","contains":{"@id":"http://ex/book",)"
      R"("@type":"Book","title":"B"})";
  struct Case {
    const char* args;
    int status;
    std::string out;
    // The rows with status 0 leave this empty, and each string starts with the empty string, so
    // for them nothing is checked on standard error.
    const char* err = "";  // the start of standard error
  };
  // A single result stays under "@graph" in the default mode and becomes the document itself in
  // json-ld-1.1 mode, where --no-omit-graph brings the list back. --embed @never reduces the book
  // to its identifier, and --explicit drops "title", which the frame does not mention.
  const Case cases[] = {
      {"frame -f frame.json library.jsonld", 0,
       "{" + context + R"(,"@graph":[{)" + library + "}]}"},
      {"frame --processing-mode json-ld-1.1 --frame frame.json library.jsonld", 0,
       "{" + context + "," + library + "}"},
      {"frame --processing-mode json-ld-1.1 --no-omit-graph -f frame.json library.jsonld", 0,
       "{" + context + R"(,"@graph":[{)" + library + "}]}"},
      {"frame --offline --preload http://127.0.0.1:1/frame=frame.json -f http://127.0.0.1:1/frame "
       "library.jsonld",
       0, "{" + context + R"(,"@graph":[{)" + library + "}]}"},
      {"frame --embed @never -f books.json library.jsonld", 0,
       "{" + context + R"(,"@graph":[{"@id":"http://ex/book"}]})"},
      {"frame -f books.json library.jsonld", 0,
       "{" + context + R"(,"@graph":[{"@id":"http://ex/book","@type":"Book","title":"B",)" +
           R"("year":null}]})"},
      {"frame --omit-default --explicit -f books.json library.jsonld", 0,
       "{" + context + R"(,"@graph":[{"@id":"http://ex/book","@type":"Book"}]})"},
      {"frame library.jsonld", 2, "", "orvid: frame needs a frame: -f or --frame\n"},
      {"frame -f bad-embed.json library.jsonld", 1, "", "orvid: invalid @embed value: "},
      {"frame -f string.json library.jsonld", 1, "", "orvid: invalid frame: "},
      {"frame --embed @last --processing-mode json-ld-1.1 -f frame.json library.jsonld", 1, "",
       "orvid: invalid @embed value: "},
      {"frame -f missing.json library.jsonld", 1, "",
       "orvid: missing.json: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome got = run(c.args);
    EXPECT_EQ(got.status, c.status) << got.err;
    // An empty expectation means no output at all, so the final newline is added only to the
    // others.
    EXPECT_EQ(got.out, c.out.empty() ? "" : c.out + "\n");
    EXPECT_EQ(got.err.rfind(c.err, 0), 0u) << got.err;
  }
}

// Rows with status 2 are errors of the command line and rows with status 1 are failures of the
// run, as in the general error test. Each row runs twice, without and with -o, so that a failure
// is also shown to leave an existing output file alone.
TEST_F(Cli, CompactAndFlattenErrors) {
  file("doc.jsonld", R"({"@id": "http://ex/a", "http://ex/p": 1})");
  file("context.json", kFoafContext);
  file("notjson.txt", "name: foaf:name\n");
  file("bad-context.json", R"({"@context": {"t": {"@id": 5}}})");
  file("string.json", "\"http://127.0.0.1:1/doc\"\n");
  struct Case {
    const char* args;
    int status;
    const char* err;  // the start of standard error
  };
  const Case cases[] = {
      {"compact doc.jsonld", 2,
       "orvid: compact needs a context: -c or --context\nusage: orvid "
       "compact [OPTIONS] [INPUT]\n"},
      {"compact -c", 2, "orvid: --context needs a context\nusage: orvid compact "},
      {"flatten -j 2 doc.jsonld", 2, "orvid: --jobs goes with --ndjson\nusage: orvid flatten "},
      {"compact --keep-going -c context.json doc.jsonld", 2,
       "orvid: --keep-going goes with --ndjson\nusage: orvid compact "},
      {"flatten --keep-going doc.jsonld", 2,
       "orvid: --keep-going goes with --ndjson\nusage: orvid flatten "},
      {"compact --ndjson -p -c context.json doc.jsonld", 2,
       "orvid: --pretty does not go with --ndjson\nusage: orvid compact "},
      {"flatten --ndjson --pretty doc.jsonld", 2,
       "orvid: --pretty does not go with --ndjson\nusage: orvid flatten "},
      {"compact --ndjson -c context.json http://127.0.0.1:1/doc", 2,
       "orvid: --ndjson reads a file or standard input\nusage: orvid compact "},
      {"compact --ndjson doc.jsonld", 2, "orvid: compact needs a context: -c or --context\n"},
      {"compact --ndjson -c missing.json doc.jsonld", 1,
       "orvid: missing.json: No such file or directory\n"},
      {"flatten --ndjson missing.jsonld", 1, "orvid: missing.jsonld: No such file or directory\n"},
      {"compact -c context.json --no-compact-arrays=no doc.jsonld", 2,
       "orvid: --no-compact-arrays takes no value\nusage: orvid compact "},
      {"compact -c notjson.txt doc.jsonld", 1, "orvid: notjson.txt: invalid JSON"},
      {"flatten -c notjson.txt doc.jsonld", 1, "orvid: notjson.txt: invalid JSON"},
      {"compact -c missing.json doc.jsonld", 1, "orvid: missing.json: No such file or directory\n"},
      {"compact -c context.json --expand-context notjson.txt doc.jsonld", 1,
       "orvid: notjson.txt: invalid JSON"},
      {"compact -c bad-context.json doc.jsonld", 1, "orvid: invalid IRI mapping"},
      {"flatten -c bad-context.json doc.jsonld", 1, "orvid: invalid IRI mapping"},
      {"compact -c context.json string.json", 1,
       "orvid: string.json: the document is a JSON string"},
      {"flatten string.json", 1, "orvid: string.json: the document is a JSON string"},
      {"flatten missing.jsonld", 1, "orvid: missing.jsonld: No such file or directory\n"},
  };
  file("out.json", "what was there\n");
  for (const auto& c : cases) {
    for (const char* output : {"", " -o out.json"}) {
      // Right after the command's name, where no option can take it as
      // its value.
      const std::string args = c.args;
      // "compact -c" becomes "compact -o out.json -c". Appending the option at the end would give
      // "compact -c -o out.json", where -c could take "-o" as its value and the intended error
      // would not occur.
      const std::size_t space = args.find(' ');
      SCOPED_TRACE(args + output);
      Outcome got = run(args.substr(0, space) + output + args.substr(space));
      EXPECT_EQ(got.status, c.status);
      EXPECT_EQ(got.out, "");
      EXPECT_EQ(got.err.rfind(c.err, 0), 0u) << got.err;
      EXPECT_EQ(slurp(dir_ / "out.json"), "what was there\n");
    }
  }

  // Each command's help has its own options; flatten takes --jobs only for
  // the lines of --ndjson.
  Outcome compactHelp = run("compact --help");
  EXPECT_EQ(compactHelp.status, 0);
  for (const char* text : {"usage: orvid compact [OPTIONS] [INPUT]", "-c, --context CONTEXT",
                           "--expand-context CONTEXT", "--no-compact-arrays", "-j, --jobs N",
                           "--ndjson", "--keep-going", "-o, --output FILE", "--preload IRI=FILE"}) {
    EXPECT_NE(compactHelp.out.find(text), std::string::npos) << text;
  }
  Outcome flattenHelp = run("help flatten");
  EXPECT_EQ(flattenHelp.status, 0);
  // The last text is the wording flatten has for --jobs, which it accepts only together with
  // --ndjson; the table above has the matching error.
  for (const char* text : {"-c, --context CONTEXT", "--ndjson", "--keep-going", "-j, --jobs N",
                           "with --ndjson: flatten the lines on N threads"}) {
    EXPECT_NE(flattenHelp.out.find(text), std::string::npos) << text;
  }
  Outcome rootHelp = run("--help");
  EXPECT_NE(rootHelp.out.find("orvid compact [OPTIONS] [INPUT]"), std::string::npos);
  EXPECT_NE(rootHelp.out.find("orvid flatten [OPTIONS] [INPUT]"), std::string::npos);
}

// With --ndjson every line is a document of its own: its output line is
// what the command prints for that document alone, in input order, on any
// number of threads, blank lines skipped; a context named by address is
// loaded through the loader as for one document.
TEST_F(Cli, CompactsAndFlattensLines) {
  file("context.json", kFoafContext);
  const std::vector<std::string> documents = {
      R"({"@id": "http://ex/ada", "http://xmlns.com/foaf/0.1/name": "Ada"})",
      R"([{"@id": "http://ex/a", "http://xmlns.com/foaf/0.1/knows": {"@id": "http://ex/b"}},
          {"@id": "http://ex/b", "http://xmlns.com/foaf/0.1/name": ["B", "Bee"]}])",
      "{}",
      R"({"@context": {"n": "http://xmlns.com/foaf/0.1/name"}, "@id": "http://ex/c",
          "n": "C", "http://ex/pet": {"n": "Tom"}})",
  };
  // Many lines, so that several threads share the work.
  std::string stream;
  std::vector<std::string> lines;
  for (int round = 0; round < 200; ++round) {
    for (const std::string& document : documents) {
      std::string line = document;
      // Two of the documents contain line breaks from their raw strings. In a stream a line break
      // ends a document, so each is turned into a space, which leaves the JSON unchanged.
      std::replace(line.begin(), line.end(), '\n', ' ');
      lines.push_back(line);
      // In each seventh round, a line holding two spaces follows each document. It must be skipped
      // like an empty one, although it has characters in it.
      stream += line + (round % 7 == 0 ? "\n  \n" : "\n");
    }
  }
  file("stream.ndjson", stream);
  const std::string address = "http://127.0.0.1:1/ctx.jsonld";
  const std::vector<std::string> commands = {
      "compact -c context.json",
      "compact --no-compact-arrays -c context.json",
      "compact --offline --preload " + address + "=context.json -c " + address,
      "flatten",
      "flatten -c context.json",
      "flatten --offline --preload " + address + "=context.json -c " + address,
  };
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    std::vector<std::string> alone;
    // The first entries of `lines` are the documents of the first round in their one-line form, so
    // the separate runs read the same text that the stream contains.
    for (std::size_t i = 0; i < documents.size(); ++i) {
      file("one.jsonld", lines[i]);
      Outcome one = run(command + " one.jsonld");
      ASSERT_EQ(one.status, 0) << one.err;
      alone.push_back(one.out);
    }
    std::string want;
    // The stream repeats the documents in a fixed order, so line i has the output of document i
    // modulo their number. 200 rounds of four give 800 output lines.
    for (std::size_t i = 0; i < lines.size(); ++i) want += alone[i % documents.size()];
    // The empty entry leaves -j out and so covers the default number of threads.
    for (const char* jobs : {" -j 1", " -j 3", ""}) {
      SCOPED_TRACE(jobs);
      Outcome got = run(command + " --ndjson" + jobs + " stream.ndjson");
      EXPECT_EQ(got.status, 0) << got.err;
      EXPECT_EQ(got.err, "");
      EXPECT_TRUE(got.out == want) << got.out.substr(0, 400) << "\nwant\n" << want.substr(0, 400);
    }
    Outcome piped = run(command + " --ndjson", dir_ / "stream.ndjson");
    EXPECT_TRUE(piped.out == want) << piped.out.substr(0, 400);
  }
}

// A failing line stops the run after the lines before it; with
// --keep-going every failing line is reported, in order, and left out,
// the others are written and the status is 1.
TEST_F(Cli, LinesThatFail) {
  file("context.json", kFoafContext);
  file("bad-context.json", R"({"@context": {"t": {"@id": 5}}})");
  const std::string good = R"({"@id": "http://ex/ada", "http://xmlns.com/foaf/0.1/name": "Ada"})";
  std::string stream;
  for (int i = 0; i < 300; ++i) {
    if (i == 120) {
      stream += R"({"@id": 5})"
                "\n";
    } else if (i == 250) {
      stream += "{\"@id\": \n";
    } else if (i == 260) {
      stream += "\"http://127.0.0.1:1/doc\"\n";
    } else {
      stream += good + "\n";
    }
  }
  file("stream.ndjson", stream);
  struct Case {
    const char* command;
    std::string line;  // the output of a good line
  };
  const Case cases[] = {
      {"compact -c context.json", R"({"@context":)" + std::string(kFoafContextWritten) +
                                      R"(,"@id":"http://ex/ada","name":"Ada"})"
                                      "\n"},
      {"flatten -c context.json", R"({"@context":)" + std::string(kFoafContextWritten) +
                                      R"(,"@graph":[{"@id":"http://ex/ada","name":"Ada"}]})"
                                      "\n"},
      {"flatten", R"([{"@id":"http://ex/ada","http://xmlns.com/foaf/0.1/name":[{"@value":"Ada"}]}])"
                  "\n"},
  };
  for (const auto& c : cases) {
    for (const char* jobs : {" -j 1", " -j 4"}) {
      SCOPED_TRACE(std::string(c.command) + jobs);
      Outcome stopped = run(std::string(c.command) + " --ndjson" + jobs + " stream.ndjson");
      EXPECT_EQ(stopped.status, 1);
      EXPECT_EQ(stopped.err, "orvid: line 121: invalid @id value at $[\"@id\"]\n");
      std::string before;
      for (int i = 0; i < 120; ++i) before += c.line;
      EXPECT_TRUE(stopped.out == before) << stopped.out.size() << " bytes";

      Outcome kept =
          run(std::string(c.command) + " --ndjson --keep-going" + jobs + " stream.ndjson");
      EXPECT_EQ(kept.status, 1);
      EXPECT_EQ(kept.err.rfind("orvid: line 121: invalid @id value at $[\"@id\"]\n"
                               "orvid: line 251: invalid JSON",
                               0),
                0u)
          << kept.err;
      EXPECT_NE(kept.err.find("\norvid: line 261: the document is a JSON string"),
                std::string::npos)
          << kept.err;
      std::string others;
      // 300 lines less the three bad ones leave 297.
      for (int i = 0; i < 297; ++i) others += c.line;
      EXPECT_TRUE(kept.out == others) << kept.out.size() << " bytes";

      // -o keeps what was there when the run stops, and writes the other
      // lines with --keep-going.
      file("out.json", "what was there\n");
      EXPECT_EQ(
          run(std::string(c.command) + " --ndjson -o out.json" + jobs + " stream.ndjson").status,
          1);
      EXPECT_EQ(slurp(dir_ / "out.json"), "what was there\n");
      EXPECT_EQ(run(std::string(c.command) + " --ndjson --keep-going -o out.json" + jobs +
                    " stream.ndjson")
                    .status,
                1);
      // The run ends with status 1 and the file is replaced all the same. With --keep-going,
      // failed lines do not count as a failed run for the output file.
      EXPECT_TRUE(slurp(dir_ / "out.json") == others);
    }
  }
  // A context that cannot be processed fails every line.
  Outcome context = run("compact --ndjson --keep-going -c bad-context.json stream.ndjson");
  EXPECT_EQ(context.status, 1);
  EXPECT_EQ(context.out, "");
  EXPECT_EQ(context.err.rfind("orvid: line 1: invalid IRI mapping", 0), 0u) << context.err;
}

}  // namespace

namespace {

// The plain run writes what N-Quads allows, and --generalized also keeps quads whose predicate is
// a blank node. The document holds one of those, and one object that is a relative IRI, so that
// both kinds of omission are exercised.
TEST_F(Cli, ConvertsToNQuads) {
  file("doc.jsonld", R"({
    "@context": {"@vocab": "http://ex/", "knows": {"@type": "@id"}},
    "@id": "http://ex/ada", "name": "Ada", "age": 36, "knows": {"name": "Charles"},
    "_:p": "generalized only", "rel": {"@id": "relative"}})");
  // A node's quads come after those of the nodes inside it.
  const std::string want =
      "_:b1 <http://ex/name> \"Charles\" .\n"
      "<http://ex/ada> <http://ex/age> \"36\"^^<http://www.w3.org/2001/XMLSchema#integer> .\n"
      "<http://ex/ada> <http://ex/knows> _:b1 .\n"
      "<http://ex/ada> <http://ex/name> \"Ada\" .\n";
  Outcome got = run("to-rdf doc.jsonld");
  EXPECT_EQ(got.status, 0) << got.err;
  // The blank predicate "_:p" has taken the label _:b0, as the generalized run below shows, so
  // Charles is _:b1 even though no quad with _:b0 is written here.
  EXPECT_EQ(got.out, want);

  Outcome generalized = run("to-rdf --generalized -o out.nq doc.jsonld");
  EXPECT_EQ(generalized.status, 0) << generalized.err;
  EXPECT_EQ(generalized.out, "");
  EXPECT_NE(slurp(dir_ / "out.nq").find("<http://ex/ada> _:b0 \"generalized only\" .\n"),
            std::string::npos);

  // The same node in two items: each quad once.
  file("twice.jsonld", R"([{"@id": "http://ex/a", "http://ex/p": "x"},
                           {"@id": "http://ex/a", "http://ex/p": ["x", "y"]}])");
  // The statement with "x" occurs in both items. It must be written once even when the items are
  // converted on different threads.
  Outcome twice = run("to-rdf -j 3 twice.jsonld");
  EXPECT_EQ(twice.status, 0) << twice.err;
  EXPECT_EQ(twice.out,
            "<http://ex/a> <http://ex/p> \"x\" .\n<http://ex/a> <http://ex/p> \"y\" .\n");

  Outcome bad = run("to-rdf missing.jsonld");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("missing.jsonld"), std::string::npos);
}

TEST_F(Cli, ConvertsAStreamToNQuadsWithBlankNodesKeptApart) {
  std::string lines;
  std::string want;
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i + 1);
    lines += R"({"@id": "_:b0", "http://ex/n": )" + std::to_string(i) + "}\n";
    want += "_:l" + n + "b0 <http://ex/n> \"" + std::to_string(i) +
            "\"^^<http://www.w3.org/2001/XMLSchema#integer> .\n";
  }
  file("stream.ndjson", lines);
  for (const char* jobs : {"1", "2", "5"}) {
    SCOPED_TRACE(jobs);
    Outcome got = run(std::string("to-rdf --ndjson -j ") + jobs + " stream.ndjson");
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, want);
  }

  // The second line breaks off inside an array. By default the quad of the first line is written
  // and the run ends there; with --keep-going the third line is converted too, though the status
  // is still 1.
  file("bad.ndjson",
       "{\"@id\": \"http://ex/a\", \"http://ex/p\": true}\n[1, \n"
       "{\"@id\": \"http://ex/b\", \"http://ex/p\": false}\n");
  Outcome stops = run("to-rdf --ndjson bad.ndjson");
  EXPECT_EQ(stops.status, 1);
  EXPECT_EQ(stops.out,
            "<http://ex/a> <http://ex/p> \"true\"^^<http://www.w3.org/2001/XMLSchema#boolean> .\n");
  EXPECT_EQ(stops.err.rfind("orvid: line 2: ", 0), 0u) << stops.err;
  Outcome goesOn = run("to-rdf --ndjson --keep-going bad.ndjson");
  EXPECT_EQ(goesOn.status, 1);
  EXPECT_NE(goesOn.out.find("<http://ex/b>"), std::string::npos);

  EXPECT_EQ(run("to-rdf --keep-going stream.ndjson").status, 2);
}

// The input has three things whose JSON-LD form depends on options or structure: a type statement,
// a typed number and a quad in a named graph.
TEST_F(Cli, ConvertsFromRdf) {
  file("data.nq",
       "<http://ex/a> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://ex/T> .\n"
       "<http://ex/a> <http://ex/n> \"5\"^^<http://www.w3.org/2001/XMLSchema#integer> .\n"
       "_:x <http://ex/p> \"hi\"@en <http://ex/g> .\n");
  Outcome got = run("from-rdf data.nq");
  EXPECT_EQ(got.status, 0) << got.err;
  // By default the type statement becomes "@type", the number stays the string "5" with its
  // datatype, and the named graph becomes a node that holds its content under "@graph".
  EXPECT_EQ(got.out,
            R"([{"@id":"http://ex/a","@type":["http://ex/T"],"http://ex/n":[{"@value":"5",)"
            R"("@type":"http://www.w3.org/2001/XMLSchema#integer"}]},)"
            R"({"@id":"http://ex/g","@graph":[{"@id":"_:x","http://ex/p":[{"@value":"hi",)"
            R"("@language":"en"}]}]}])"
            "\n");
  Outcome native = run("from-rdf --use-native-types --use-rdf-type data.nq");
  EXPECT_EQ(native.status, 0) << native.err;
  // --use-native-types turns the typed string into the JSON number 5, and --use-rdf-type keeps the
  // type statement as an ordinary property with a node reference.
  EXPECT_NE(native.out.find(R"("http://ex/n":[{"@value":5}])"), std::string::npos) << native.out;
  EXPECT_NE(native.out.find(R"("http://www.w3.org/1999/02/22-rdf-syntax-ns#type":[{"@id":)"),
            std::string::npos)
      << native.out;

  // Turtle, with a list, read back as N-Quads would be.
  file("data.ttl", "@prefix ex: <http://ex/> .\nex:a ex:l (1 2) .\n");
  Outcome turtle = run("from-rdf --format turtle --use-native-types data.ttl");
  EXPECT_EQ(turtle.status, 0) << turtle.err;
  EXPECT_EQ(turtle.out,
            R"([{"@id":"http://ex/a","http://ex/l":[{"@list":[{"@value":1},{"@value":2}]}]}])"
            "\n");

  // to-rdf and back gives the flattened form.
  file("doc.jsonld", R"({"@id": "http://ex/a", "http://ex/p": {"http://ex/q": "v"}})");
  Outcome quads = run("to-rdf -o back.nq doc.jsonld");
  ASSERT_EQ(quads.status, 0) << quads.err;
  // Flattening and the way through N-Quads have to agree on the label of the inner blank node as
  // well, since the two texts are compared whole.
  EXPECT_EQ(run("from-rdf back.nq").out, run("flatten doc.jsonld").out);

  file("bad.nq", "<http://ex/a> <http://ex/p> \"x\" .\n<http://ex/a> <http://ex/p> \"y\"\n");
  Outcome bad = run("from-rdf bad.nq");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  // The statement without its dot runs into the end of the text.
  EXPECT_EQ(bad.err.rfind("orvid: bad.nq:3:1: ", 0), 0u) << bad.err;
  EXPECT_EQ(run("from-rdf --format rdfxml data.nq").status, 2);
}

TEST_F(Cli, Canonizes) {
  // One dataset under two labellings and quad orders.
  file("one.nq",
       "_:x <http://ex/p> _:y .\n_:y <http://ex/p> _:x .\n_:y <http://ex/q> \"v\" .\n"
       "<http://ex/s> <http://ex/r> _:x <http://ex/g> .\n");
  // Renames x to n2 and y to n1 and shuffles the quads; the statements are otherwise those of
  // one.nq. These pairs are used again when the label maps are compared.
  file("two.nq",
       "<http://ex/s> <http://ex/r> _:n2 <http://ex/g> .\n_:n1 <http://ex/q> \"v\" .\n"
       "_:n2 <http://ex/p> _:n1 .\n_:n1 <http://ex/p> _:n2 .\n");
  Outcome one = run("canonize --from nquads one.nq");
  Outcome two = run("canonize --from nquads two.nq");
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(one.out, two.out);
  EXPECT_EQ(one.out.find("_:x"), std::string::npos);
  EXPECT_NE(one.out.find("_:c14n1"), std::string::npos);
  // Sorted lines.
  std::vector<std::string> lines;
  // Splits the output into lines without their newlines. The loop relies on the output ending in a
  // newline: each step moves just past one, so the last step lands on the size and ends the loop.
  for (std::size_t at = 0; at < one.out.size();) {
    const std::size_t end = one.out.find('\n', at);
    lines.push_back(one.out.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(lines.size(), 4u);
  EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));

  // The labels issued relate both inputs to the same canonical labels.
  Outcome mapOne = run("canonize --from nquads --map one.nq");
  Outcome mapTwo = run("canonize --from nquads --map two.nq");
  ASSERT_EQ(mapOne.status, 0) << mapOne.err;
  // Takes the value of one member out of the map by plain text search, which works because the
  // labels need no JSON escapes. A missing label gives "(none)"; the checks below that x and y
  // differ and that x starts with "c14n" would then fail.
  auto issuedFor = [](const std::string& map, const std::string& label) {
    const std::string key = "\"" + label + "\":\"";
    const std::size_t at = map.find(key);
    if (at == std::string::npos) return std::string("(none)");
    const std::size_t start = at + key.size();
    return map.substr(start, map.find('"', start) - start);
  };
  EXPECT_EQ(mapOne.out.back(), '\n');
  EXPECT_EQ(issuedFor(mapOne.out, "x"), issuedFor(mapTwo.out, "n2")) << mapOne.out << mapTwo.out;
  EXPECT_EQ(issuedFor(mapOne.out, "y"), issuedFor(mapTwo.out, "n1")) << mapOne.out << mapTwo.out;
  EXPECT_NE(issuedFor(mapOne.out, "x"), issuedFor(mapOne.out, "y"));
  EXPECT_EQ(issuedFor(mapOne.out, "x").rfind("c14n", 0), 0u);

  Outcome sha384 = run("canonize --from nquads --hash-algorithm SHA384 one.nq");
  EXPECT_EQ(sha384.status, 0) << sha384.err;
  // The hash decides which node gets which canonical label but does not appear in the output
  // itself. The labels keep their length, so the size stays the same while the text may differ.
  EXPECT_EQ(sha384.out.size(), one.out.size());

  // From JSON-LD: the document converted as to-rdf does.
  file("doc.jsonld", R"({"@id": "http://ex/a", "http://ex/p": {"http://ex/q": "v"}})");
  Outcome fromJson = run("canonize doc.jsonld");
  EXPECT_EQ(fromJson.status, 0) << fromJson.err;
  // The canonical lines are sorted, and "<" comes before "_", so the quad with the IRI as subject
  // is first.
  EXPECT_EQ(fromJson.out, "<http://ex/a> <http://ex/p> _:c14n0 .\n_:c14n0 <http://ex/q> \"v\" .\n");

  // A clique of ten blank nodes: every permutation looks alike.
  std::string clique;
  // Each node points to each of the others, 90 quads in all, and nothing tells one node from the
  // next. Ten such nodes have 3628800 orderings, which is why the tool must give up with an error
  // and write nothing.
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) {
      if (i != j)
        clique += "_:k" + std::to_string(i) + " <http://ex/e> _:k" + std::to_string(j) + " .\n";
    }
  }
  file("poison.nq", clique);
  Outcome poison = run("canonize --from nquads poison.nq");
  EXPECT_EQ(poison.status, 1);
  EXPECT_EQ(poison.out, "");
  EXPECT_EQ(poison.err.rfind("orvid: canonicalization work limit exceeded", 0), 0u) << poison.err;

  // A ring of six look-alike nodes passes with the defaults, and is refused
  // under a small bound of the whole call, whose detail names it.
  std::string ring;
  // Each node points to the next, and the remainder closes the ring: r5 points to r0.
  for (int i = 0; i < 6; ++i) {
    ring += "_:r" + std::to_string(i) + " <http://ex/e> _:r" + std::to_string((i + 1) % 6) + " .\n";
  }
  file("ring.nq", ring);
  EXPECT_EQ(run("canonize --from nquads ring.nq").status, 0);
  // Pairs an option with the text its refusal must give. The bound itself is part of the message,
  // so the test also shows that the value was passed on.
  const std::pair<const char*, const char*> bounds[] = {
      {"--total-work-limit 1000",
       "1000 units of work telling look-alike blank nodes apart: the "
       "total work limit, whatever the number of blank nodes"},
      {"--memory-limit 1000",
       "1000 bytes of working state telling look-alike blank nodes "
       "apart: the memory limit"},
  };
  for (const auto& [flag, detail] : bounds) {
    SCOPED_TRACE(flag);
    Outcome refused = run(std::string("canonize --from nquads ") + flag + " ring.nq");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    const std::string want =
        std::string("orvid: canonicalization work limit exceeded: more than ") + detail;
    EXPECT_EQ(refused.err.rfind(want, 0), 0u) << refused.err;
  }

  // Values that canonize does not accept, Turtle as input format and MD5 as hash, are usage
  // errors.
  EXPECT_EQ(run("canonize --from turtle one.nq").status, 2);
  EXPECT_EQ(run("canonize --hash-algorithm MD5 one.nq").status, 2);
}

// What N-Quads cannot hold is left out with a warning on standard error,
// which changes neither the output nor the status; --quiet silences it.
// What is written reads back; canonize refuses such a document.
TEST_F(Cli, WarnsOfWhatADatasetLeavesOut) {
  // One IRI contains a space and is used both as a subject and as an object. The language tag
  // contains a quote, a line break and text shaped like another statement; written out as it
  // stands, it would read back as a quad that the document never stated.
  file("bad.jsonld", R"([{"@id": "http://ex.org/a b", "http://ex.org/p": "gone"},
    {"@id": "http://ex.org/s", "http://ex.org/p": [{"@id": "http://ex.org/a b"}, "kept",
      {"@value": "v", "@language": "en .\n<http://ex.org/b> <http://ex.org/p> \"w\""}]}])");
  const std::string kept = "<http://ex.org/s> <http://ex.org/p> \"kept\" .\n";
  Outcome got = run("to-rdf bad.jsonld");
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, kept);
  // The invalid IRI is reported once although two places use it. The tag is printed with its line
  // break and quotes escaped, so the warning stays on one line.
  EXPECT_EQ(got.err,
            "warning: \"http://ex.org/a b\" is not a valid IRI: the quads that need it are left "
            "out\n"
            "warning: node \"http://ex.org/s\", property \"http://ex.org/p\": \"en .\\n<http://"
            "ex.org/b> <http://ex.org/p> \\\"w\\\"\" is not a well-formed language tag: the quads "
            "of its strings are left out\n");
  Outcome quiet = run("to-rdf --quiet -o out.nq bad.jsonld");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(slurp(dir_ / "out.nq"), kept);
  // Reading the file back shows that what remained after the omissions is well-formed N-Quads.
  Outcome back = run("from-rdf out.nq");
  EXPECT_EQ(back.status, 0) << back.err;

  // In a stream the warning names the line.
  file("bad.ndjson",
       "{\"@id\": \"http://ex.org/s\", \"http://ex.org/p\": 1}\n"
       "{\"@id\": \"http://ex.org/s\", \"http://ex.org/q\": {\"@id\": \"x:a b\"}}\n");
  Outcome lines = run("to-rdf --ndjson bad.ndjson");
  EXPECT_EQ(lines.status, 0);
  EXPECT_EQ(lines.err.rfind("warning: line 2: node \"http://ex.org/s\", property "
                            "\"http://ex.org/q\": \"x:a b\" is not a valid IRI",
                            0),
            0u)
      << lines.err;

  // Where to-rdf drops the quads and warns, canonize fails: a canonical form of part of the data
  // could be mistaken for that of the whole.
  Outcome canonical = run("canonize bad.jsonld");
  EXPECT_EQ(canonical.status, 1);
  EXPECT_EQ(canonical.out, "");
  EXPECT_EQ(
      canonical.err.rfind("orvid: invalid input: \"http://ex.org/a b\" is not a valid IRI", 0), 0u)
      << canonical.err;
}

// Stopped by SIGINT or SIGTERM while it writes to -o FILE, the tool
// removes its temporary file, leaves FILE as it was and exits 128 plus the
// signal's number.
TEST_F(Cli, StoppedRunsLeaveNoTemporaryFile) {
  // These three are declared before the server, so they are destroyed after it. The handler refers
  // to them and runs on the server's side while the test goes on.
  std::mutex lock;
  std::condition_variable released;
  bool done = false;
  orvid::test::TestServer server;
  server.routes().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock held(lock);
    // Holds the answer back, so that the tool is still waiting for its document when the signal
    // comes. The wait ends when `done` is set or after 20 seconds, so a test that returns early
    // does not hang for good; the predicate covers wakeups without a cause.
    released.wait_for(held, std::chrono::seconds(20), [&] { return done; });
    res.set_content("[]", "application/json");
  });
  server.start();
  file("out.json", "kept\n");
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    // run() cannot be used here: it blocks until the tool ends and goes through a shell. With fork
    // and exec the child's process id is the tool's own, so the signal reaches the tool directly.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::chdir(dir_.c_str());
      // From here the child must either become the tool or leave through _exit with 127. Returning
      // would let a second copy of the test program carry on with the remaining tests.
      const std::string address = server.base() + "/stall";
      ::execl(ORVID_BINARY, ORVID_BINARY, "expand", address.c_str(), "-o", "out.json",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Waits for the temporary file to be made: the run is under way.
    for (int i = 0; i < 2000 && filesStartingWith("out.json.").empty(); ++i) {
      // Polls for at most 2000 times 5 milliseconds, 10 seconds in all. That is shorter than the
      // 20 seconds the server stalls, so the tool cannot finish while the test is still waiting.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(filesStartingWith("out.json.").size(), 1u);
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The tool must exit by itself after cleaning up. A process killed outright by the signal
    // would not count as exited and would fail here.
    ASSERT_TRUE(WIFEXITED(status));
    // 130 for SIGINT, which is 2, and 143 for SIGTERM, which is 15.
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_TRUE(filesStartingWith("out.json.").empty());
    EXPECT_EQ(slurp(dir_ / "out.json"), "kept\n");
  }
  {
    // The flag is set under the lock that the handler's predicate is checked with, so the change
    // cannot slip between a check and the start of a wait. The inner block releases the lock
    // before the waiters are woken.
    std::lock_guard held(lock);
    done = true;
  }
  // Handlers still holding a request return now and need not sit out their 20 seconds.
  released.notify_all();
}

// --safe and --processing-mode reach the library on every JSON-LD command.
TEST_F(Cli, SafeModeAndProcessingMode) {
  // No context defines "name", so it does not expand to an IRI. Normally such a property is
  // dropped without an error; with --safe the same document is refused.
  file("loose.jsonld", R"({"@id": "http://ex/a", "name": "Ada", "http://ex/p": 1})");
  for (const char* command : {"expand", "to-rdf", "canonize", "flatten", "compact -c {}"}) {
    SCOPED_TRACE(command);
    // The context argument "{}" is a file name, not inline JSON, so a file of that name is created
    // with an empty context in it. string_view is there to compare the text, as == on two
    // character pointers would compare addresses.
    if (std::string_view(command) == "compact -c {}") file("{}", "{}");
    Outcome relaxed = run(std::string(command) + " loose.jsonld");
    EXPECT_EQ(relaxed.status, 0) << relaxed.err;
    Outcome safe = run(std::string(command) + " --safe loose.jsonld");
    EXPECT_EQ(safe.status, 1);
    EXPECT_EQ(safe.err.rfind("orvid: safe mode violation: \"name\" expands to \"name\"", 0), 0u)
        << safe.err;
  }
  EXPECT_EQ(run("expand --processing-mode json-ld-1.0 loose.jsonld").status, 0);
  Outcome unknown = run("expand --processing-mode json-ld-2 loose.jsonld");
  // An unknown mode gives status 1, unlike an out-of-range number for --jobs, which is a usage
  // error with status 2.
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err.rfind("orvid: invalid processing mode: \"json-ld-2\"", 0), 0u)
      << unknown.err;
}

// The recipe page of tests/htmlDocument/: a recipe in the head, its baker
// in the body under the id "baker", and <base href> on another site.
std::string recipePage() {
  std::string text = slurp(fs::path(ORVID_HTML_FIXTURES) / "recipe.html");
  // A missing page would read as an empty string, and the later failures would point elsewhere.
  // ASSERT cannot be used in a function that returns a value, so this records the failure and the
  // test goes on.
  EXPECT_FALSE(text.empty()) << "cannot read recipe.html";
  return text;
}

#define ORVID_RECIPE                                                                       \
  R"({"@id":"https://cookbook.example/recipes/soda-bread",)"                               \
  R"("@type":["http://schema.example/Recipe"],)"                                           \
  R"("http://schema.example/author":[{"@id":"https://cookbook.example/recipes/#baker"}],)" \
  R"("http://schema.example/name":[{"@value":"Soda bread"}]})"
#define ORVID_BAKER                                                                               \
  R"({"@id":"https://cookbook.example/recipes/#baker","@type":["http://schema.example/Person"],)" \
  R"("http://schema.example/name":[{"@value":"Maeve"}]})"

// In json-ld-1.1 mode a local .html file is a page: its first JSON-LD
// script, or every one with --extract-all-scripts, with its <base href> as
// base unless --base is given; a file: address (with --allow-files) names
// a script by its fragment. json-ld-1.0 mode fails as it always has,
// saying how to read the page.
TEST_F(Cli, ReadsHtmlPages) {
  file("recipe.html", recipePage());
  // A page whose script breaks off in the middle of its JSON, under the other extension, .htm.
  file("broken.htm", R"(<script type="application/ld+json">{"price": </script>)");
  file("vocab.json", R"({"@context": {"@vocab": "http://schema.example/"}})");
  // The canonical form resolves symbolic links in the temporary path, so the address names the
  // real directory even where the system's temporary directory is a link.
  const std::string page = "file://" + fs::canonical(dir_).string() + "/recipe.html";
  const std::string v11 = "--processing-mode json-ld-1.1 ";
  struct Case {
    std::string args;
    int status;
    std::string out;
    std::string err;  // the start of standard error
  };
  const Case cases[] = {
      {"expand " + v11 + "recipe.html", 0, "[" ORVID_RECIPE "]\n", ""},
      {"expand " + v11 + "--extract-all-scripts recipe.html", 0,
       "[" ORVID_RECIPE "," ORVID_BAKER "]\n", ""},
      {"expand " + v11 + "--base http://caller.example/ recipe.html", 0,
       R"([{"@id":"http://caller.example/soda-bread","@type":["http://schema.example/Recipe"],)"
       R"("http://schema.example/author":[{"@id":"http://caller.example/#baker"}],)"
       R"("http://schema.example/name":[{"@value":"Soda bread"}]}])"
       "\n",
       ""},
      {"expand " + v11 + "--allow-files . " + page + "#baker", 0, "[" ORVID_BAKER "]\n", ""},
      {"compact " + v11 + "-c vocab.json recipe.html", 0,
       R"({"@context":{"@vocab":"http://schema.example/"},"@id":"soda-bread","@type":"Recipe",)"
       R"("author":{"@id":"#baker"},"name":"Soda bread"})"
       "\n",
       ""},
      {"flatten " + v11 + "--extract-all-scripts recipe.html", 0,
       "[" ORVID_BAKER "," ORVID_RECIPE "]\n", ""},
      {"expand " + v11 + page, 1, "",
       "orvid: " + page + ": a file: address is read with --allow-files DIR, from under DIR\n"},
      {"expand " + v11 + "broken.htm", 1, "",
       "orvid: broken.htm: invalid script element: invalid JSON"},
      {"expand recipe.html", 1, "", "orvid: recipe.html: invalid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome got = run(c.args);
    EXPECT_EQ(got.status, c.status) << got.err;
    EXPECT_EQ(got.out, c.out);
    // For the rows that succeed `err` is empty and this check passes with any text; status and
    // output carry those rows.
    EXPECT_EQ(got.err.rfind(c.err, 0), 0u) << got.err;
  }
  Outcome in10 = run("expand recipe.html");
  // The hint follows the parser's message, which is not fixed here, so it is searched for inside
  // the text and not compared from the start.
  EXPECT_NE(in10.err.find("; HTML documents are read in json-ld-1.1 mode: JSON-LD 1.1 processing "
                          "is Options::ProcessingMode = \"json-ld-1.1\" (--processing-mode "
                          "json-ld-1.1, "),
            std::string::npos)
      << in10.err;

  // Every command that reads JSON-LD takes the option.
  for (const char* command : {"expand", "compact", "flatten", "to-rdf", "canonize", "context"}) {
    SCOPED_TRACE(command);
    Outcome help = run(std::string(command) + " --help");
    EXPECT_NE(help.out.find("--extract-all-scripts"), std::string::npos);
  }
}

// A page fetched over HTTP: by its fragment, or every script; json-ld-1.0
// mode fails to read it, saying how.
TEST_F(Cli, FetchesAnHtmlPage) {
  orvid::test::TestServer server;
  const std::string recipe = recipePage();
  // The handler keeps its own copy of the page. The address has no .html ending, so what marks the
  // answer as a page is its text/html type, not its name.
  server.routes().Get("/recipe", [recipe](const httplib::Request&, httplib::Response& res) {
    res.set_content(recipe, "text/html");
  });
  server.start();
  const std::string url = server.base() + "/recipe";
  // The "#" stands inside a word, where the shell does not take it for the start of a comment, so
  // the address needs no quotes.
  Outcome baker = run("expand --processing-mode json-ld-1.1 " + url + "#baker");
  EXPECT_EQ(baker.status, 0) << baker.err;
  EXPECT_EQ(baker.out, "[" ORVID_BAKER "]\n");
  Outcome all = run("expand --processing-mode json-ld-1.1 --extract-all-scripts " + url);
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out, "[" ORVID_RECIPE "," ORVID_BAKER "]\n");
  Outcome in10 = run("expand " + url);
  EXPECT_EQ(in10.status, 1);
  EXPECT_EQ(in10.err.rfind("orvid: loading document failed: GET " + url + ": invalid JSON", 0), 0u)
      << in10.err;
  EXPECT_NE(in10.err.find("HTML documents are read in json-ld-1.1 mode"), std::string::npos)
      << in10.err;
}

#undef ORVID_RECIPE
#undef ORVID_BAKER

// --rdf-direction on the RDF commands, --processing-mode on from-rdf, and
// the warnings for relative IRIs.
TEST_F(Cli, JsonLiteralsDirectionsAndRelativeIris) {
  for (const char* command : {"to-rdf", "from-rdf", "canonize"}) {
    SCOPED_TRACE(command);
    Outcome help = run(std::string(command) + " --help");
    EXPECT_NE(help.out.find("--rdf-direction FORM"), std::string::npos) << help.out;
    // No file called "missing" exists. Status 2 and the message about the option show that the
    // value is checked before the input is opened.
    Outcome wrong = run(std::string(command) + " --rdf-direction up missing");
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(
        wrong.err.rfind(
            "orvid: --rdf-direction takes i18n-datatype or compound-literal, not \"up\"\n", 0),
        0u)
        << wrong.err;
  }
  EXPECT_NE(run("from-rdf --help").out.find("--processing-mode MODE"), std::string::npos);

  const std::string rdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
  // Three values, each in a form that one option or mode gives a meaning: a direction packed into
  // a datatype, a direction spread over the statements of the blank node _:c, and a JSON literal.
  file("data.nq",
       "<http://ex/s> <http://ex/p> \"x\"^^<https://www.w3.org/ns/i18n#en-us_rtl> .\n"
       "<http://ex/s> <http://ex/q> _:c .\n_:c <" +
           rdf + "value> \"y\" .\n_:c <" + rdf +
           "direction> \"ltr\" .\n"
           "<http://ex/s> <http://ex/r> \"[1,{\\\"a\\\":null}]\"^^<" +
           rdf + "JSON> .\n");
  Outcome i18n =
      run("from-rdf --rdf-direction i18n-datatype --processing-mode json-ld-1.1 data.nq");
  // With i18n-datatype the first value is unpacked into a language and a direction, and _:c
  // remains an ordinary node. The 1.1 mode turns the JSON literal into the array it describes.
  EXPECT_EQ(i18n.status, 0) << i18n.err;
  EXPECT_EQ(
      i18n.out,
      R"([{"@id":"_:c",")" + rdf + R"(value":[{"@value":"y"}],")" + rdf +
          R"(direction":[{"@value":"ltr"}]},{"@id":"http://ex/s","http://ex/p":[{"@value":"x",)"
          R"("@language":"en-us","@direction":"rtl"}],"http://ex/q":[{"@id":"_:c"}],)"
          R"("http://ex/r":[{"@value":[1,{"a":null}],"@type":"@json"}]}])"
          "\n");
  Outcome compound = run("from-rdf --rdf-direction compound-literal data.nq");
  // The reverse case: _:c is folded into the value that refers to it and disappears as a node,
  // while the packed datatype stays as it was. Without the 1.1 mode the JSON literal stays a
  // string with a datatype.
  EXPECT_EQ(compound.status, 0) << compound.err;
  EXPECT_EQ(compound.out,
            R"([{"@id":"http://ex/s","http://ex/p":[{"@value":"x","@type":)"
            R"("https://www.w3.org/ns/i18n#en-us_rtl"}],"http://ex/q":[{"@value":"y",)"
            R"("@direction":"ltr"}],"http://ex/r":[{"@value":"[1,{\"a\":null}]","@type":")" +
                rdf + R"(JSON"}]}])" + "\n");

  file("bad.nq", "<http://ex/s> <http://ex/p> \"{oops\"^^<" + rdf + "JSON> .\n");
  // The default mode treats the literal as a plain typed string and does not parse it, so broken
  // JSON passes. The 1.1 mode has to parse it and fails, with nothing written.
  EXPECT_EQ(run("from-rdf bad.nq").status, 0);
  Outcome bad = run("from-rdf --processing-mode json-ld-1.1 bad.nq");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err.rfind("orvid: invalid JSON literal: \"{oops\" is not JSON: ", 0), 0u)
      << bad.err;
  // missing.nq does not exist, and the error is about the mode, so the mode is checked before the
  // input is read.
  Outcome mode = run("from-rdf --processing-mode json-ld-2 missing.nq");
  EXPECT_EQ(mode.status, 1);
  EXPECT_EQ(mode.err.rfind("orvid: invalid processing mode: \"json-ld-2\"", 0), 0u) << mode.err;

  // A relative IRI leaves its quads out with a warning, in to-rdf and in
  // canonize alike, and the output is what it was.
  file("relative.jsonld", R"([{"@id": "rel", "http://ex/p": "gone"},
                              {"@id": "http://ex/s", "http://ex/p": "kept"}])");
  const std::string kept = "<http://ex/s> <http://ex/p> \"kept\" .\n";
  const std::string warning =
      "warning: \"rel\" is a relative IRI: the quads that need it are left out\n";
  // A relative IRI is treated more mildly than an invalid one: canonize warns and goes on here,
  // whereas it refuses a document with a malformed IRI. The --rdf-direction variants make sure
  // that the option changes neither output nor warning for data without directions.
  for (const char* command : {"to-rdf", "canonize", "to-rdf --rdf-direction compound-literal",
                              "canonize --rdf-direction i18n-datatype"}) {
    SCOPED_TRACE(command);
    Outcome got = run(std::string(command) + " relative.jsonld");
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, kept);
    EXPECT_EQ(got.err, warning);
    EXPECT_EQ(run(std::string(command) + " --quiet relative.jsonld").err, "");
  }
}

}  // namespace
