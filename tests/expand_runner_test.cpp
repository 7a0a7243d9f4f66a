// Tests of the conformance runner: its matcher, its report texts, and case
// selection on the command line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "conformance/runner.hpp"

namespace orvid::conformance {
namespace {

namespace fs = std::filesystem;

// A pattern matches when it is found anywhere in the name, so ^ and $ are what tie it to an end:
// "^Expand" fails because the name starts with "Test". In "00(0[1-3]|12)$" the digits after "00"
// must be 01, 02, 03 or 12, so 0012 matches and 0004 does not.
TEST(MatchString, UnanchoredSearch) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"", "TestExpand0001", true},
      {"0005", "TestExpand0005", true},
      {"0005", "TestExpand0006", false},
      {"Expand", "TestExpand0012", true},
      {"^Expand", "TestExpand0012", false},
      {"00(0[1-3]|12)$", "TestExpand0012", true},
      {"00(0[1-3]|12)$", "TestExpand0004", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
    auto [matched, err] = matchString(c.pattern, c.name);
    ASSERT_FALSE(err);
    EXPECT_EQ(matched, c.match);
  }
}

TEST(MatchString, CachesTheLastPattern) {
  ASSERT_FALSE(matchString("abc", "x").second);
  // The address stands for the identity of the compiled pattern; the name being matched differs in
  // the second call, so only the pattern can decide whether it is reused.
  const void* compiled = cachedPattern();
  ASSERT_NE(compiled, nullptr);
  ASSERT_FALSE(matchString("abc", "y").second);
  EXPECT_EQ(cachedPattern(), compiled);  // not compiled again

  // A pattern that does not compile also empties the cache, so the compiled "abc" is not left
  // behind under a different pattern.
  auto [matched, err] = matchString("(", "x");
  EXPECT_TRUE(err);
  EXPECT_FALSE(matched);
  EXPECT_EQ(cachedPattern(), nullptr);
  // The same bad pattern is compiled again, and fails again.
  EXPECT_TRUE(matchString("(", "x").second);
  ASSERT_FALSE(matchString("x", "x").second);
  EXPECT_NE(cachedPattern(), nullptr);
}

// Runs each test in a scratch directory holding ./test_files/.
class TestExpandReports : public testing::Test {
 protected:
  void SetUp() override {
    // The working directory belongs to the whole process, so it is saved before the change. The
    // process id in the name keeps runs at the same time out of each other's files.
    previous_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("orvid-runner-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "test_files");
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Steps out of the scratch directory before deleting it, so the process is not left in a
    // directory that no longer exists.
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  void write(const std::string& name, const std::string& text) {
    // The stream is a temporary, closed at the end of this statement, so the text is in the file
    // before a case reads it.
    std::ofstream(dir_ / "test_files" / name) << text;
  }
  // The reports of one case.
  std::vector<std::string> run(const std::string& in, const std::string& out) {
    std::vector<std::string> reports;
    // The handle passes each report to this callback, so a case that succeeds returns an empty
    // vector.
    CaseHandle t([&](const std::string& text) { reports.push_back(text); });
    testExpand(in, out, t);
    return reports;
  }

  fs::path previous_;
  fs::path dir_;
};

TEST_F(TestExpandReports, ExactTexts) {
  write("bad-in.jsonld", "{\"@id\": ");
  write("ok-in.jsonld", R"({"@id": "http://ex/a", "http://ex/p": "v"})");
  write("ok-out.jsonld", R"([{"@id": "http://ex/a", "http://ex/p": [{"@value": "v"}]}])");
  write("wrong-out.jsonld", "[]");
  write("error-in.jsonld", R"({"@id": 5})");

  using Reports = std::vector<std::string>;
  EXPECT_EQ(run("missing-in.jsonld", "ok-out.jsonld"), Reports{"Could not open input file"});
  // The input breaks off after "@id", and unparsable JSON gives the same report as a missing file.
  EXPECT_EQ(run("bad-in.jsonld", "ok-out.jsonld"), Reports{"Could not open input file"});
  EXPECT_EQ(run("ok-in.jsonld", "missing-out.jsonld"), Reports{"Could not open output file"});
  EXPECT_EQ(run("error-in.jsonld", "ok-out.jsonld"),
            Reports{"Expansion failed with error  invalid @id value"});
  EXPECT_EQ(run("ok-in.jsonld", "ok-out.jsonld"), Reports{});
  // The match is exact, down to the spaces around the line breaks and the four-space indentation
  // of the result.
  EXPECT_EQ(run("ok-in.jsonld", "wrong-out.jsonld"), Reports{"Expected:\n [] \nGot:\n [\n"
                                                             "    {\n"
                                                             "        \"@id\": \"http://ex/a\",\n"
                                                             "        \"http://ex/p\": [\n"
                                                             "            {\n"
                                                             "                \"@value\": \"v\"\n"
                                                             "            }\n"
                                                             "        ]\n"
                                                             "    }\n"
                                                             "]"});
}

// An expected document that is not an array never matches, even when the
// result holds exactly that object.
TEST_F(TestExpandReports, TopLevelMustBeAnArray) {
  write("in.jsonld", R"({"@id": "http://ex/a", "http://ex/p": "v"})");
  write("out.jsonld", R"({"@id": "http://ex/a", "http://ex/p": [{"@value": "v"}]})");
  auto reports = run("in.jsonld", "out.jsonld");
  ASSERT_EQ(reports.size(), 1u);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(reports[0].rfind("Expected:\n", 0), 0u);
}

// Output and exit status of the runner binary, run from `dir`.
struct Outcome {
  std::string output;
  // The exit code, or -1 when no pipe could be opened or the command did not exit normally.
  int status;
};

Outcome runBinary(const std::string& dir, const std::string& args) {
  // The directory and the binary are put in single quotes, so neither path may contain one. `args`
  // goes to the shell as it is, and callers quote what needs it. Standard error is merged in so
  // that messages from both streams can be searched.
  std::string command = "cd '" + dir + "' && '" EXPAND_TEST_BINARY "' " + args + " 2>&1";
  Outcome run{"", -1};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  // Closing waits for the command to end and yields a wait status, which has to be decoded before
  // it can be compared with an exit code.
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa". `word` must not be empty.
std::size_t count(const std::string& text, const std::string& word) {
  std::size_t n = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    ++n;
  }
  return n;
}

TEST(ExpandTestBinary, PatternSelectsCases) {
  const std::string dir = CONFORMANCE_DIR;
  Outcome one = runBinary(dir, "-test.run=0005 --gtest_list_tests");
  EXPECT_EQ(one.status, 0);
  // One hit for the common prefix shows that a single case is listed, and the next check shows
  // that it is the right one.
  EXPECT_EQ(count(one.output, "TestExpand"), 1u) << one.output;
  EXPECT_EQ(count(one.output, "TestExpand0005"), 1u) << one.output;

  Outcome spaced = runBinary(dir, "-test.run 001 --gtest_list_tests");
  // 0001, 0010, 0011 and 0012 all contain "001".
  EXPECT_EQ(count(spaced.output, "TestExpand"), 4u) << spaced.output;

  Outcome all = runBinary(dir, "-test.run=Expand --gtest_list_tests");
  EXPECT_EQ(count(all.output, "TestExpand"), 12u) << all.output;

  // The shell removes the quotes, so the runner receives a lone parenthesis, which is not a valid
  // pattern.
  Outcome bad = runBinary(dir, "-test.run='('");
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.output.find("invalid pattern"), std::string::npos) << bad.output;
}

TEST(ExpandTestBinary, MissingInputFailsThatCaseOnly) {
  const fs::path dir =
      fs::temp_directory_path() / ("orvid-runner-bin-" + std::to_string(::getpid()));
  // The directory is left empty, so the selected case finds neither of its files.
  fs::create_directories(dir / "test_files");
  Outcome run = runBinary(dir.string(), "-test.run=0005");
  fs::remove_all(dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(count(run.output, "Could not open input file"), 1u) << run.output;
  // The case stops at the missing input and does not go on to report the missing output as well.
  EXPECT_EQ(count(run.output, "Could not open output file"), 0u) << run.output;
  EXPECT_NE(run.output.find("TestExpand0005"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace orvid::conformance
