// compact_test: runs the numbered compaction and flattening cases from
// ./test_files/.
//
//   compact_test [-test.run=PATTERN] [-test.v] [GoogleTest flags]
//
// -test.run (also "-test.run PATTERN") selects the cases whose name holds a
// match of the regular expression; -test.v shows every case as it runs.
//
// A case "compact-NNNN" or "flatten-NNNN" is the files
//   <case>-in.jsonld       the input;
//   <case>-context.jsonld  {"@context": CONTEXT}, the context to compact
//                          with; a flattening case without one flattens to
//                          expanded form;
//   <case>-out.jsonld      the expected document, or instead
//   <case>-error.txt       the message of the expected error, such as
//                          "compaction to list of lists".
// Each runs with an empty base and `CompactArrays` set unless its row below
// says otherwise.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "conformance/runner.hpp"

namespace {

enum class Kind { Compact, Flatten };

struct Case {
  Kind kind;
  const char* number;
  const char* base = "";
  bool compactArrays = true;
};

constexpr Case kCases[] = {
    {Kind::Compact, "0001"},
    {Kind::Compact, "0002"},
    {Kind::Compact, "0003", "http://ex.org/docs/a"},
    {Kind::Compact, "0004"},
    {Kind::Compact, "0005"},
    {Kind::Compact, "0006"},
    {Kind::Compact, "0007"},
    {Kind::Compact, "0008"},
    {Kind::Compact, "0009"},
    {Kind::Compact, "0010"},
    {Kind::Compact, "0011"},
    {Kind::Compact, "0012"},
    {Kind::Compact, "0013"},
    {Kind::Compact, "0014"},
    {Kind::Compact, "0015"},
    {Kind::Compact, "0016", "", false},
    {Kind::Compact, "0017", "", false},
    {Kind::Compact, "0018"},
    {Kind::Compact, "0019"},
    {Kind::Compact, "0020"},
    {Kind::Compact, "0021"},
    {Kind::Compact, "0022"},
    {Kind::Compact, "0023"},
    {Kind::Compact, "0024"},
    {Kind::Flatten, "0001"},
    {Kind::Flatten, "0002"},
    {Kind::Flatten, "0003"},
    {Kind::Flatten, "0004"},
    {Kind::Flatten, "0005"},
    {Kind::Flatten, "0006"},
    {Kind::Flatten, "0007"},
    {Kind::Flatten, "0008"},
    {Kind::Flatten, "0009"},
    {Kind::Flatten, "0010"},
};

class ShapeCase : public testing::Test {
 public:
  ShapeCase(const Case& c, std::string stem) : case_(c), stem_(std::move(stem)) {}
  void TestBody() override {
    orvid::conformance::CaseHandle t([](const std::string& text) { ADD_FAILURE() << text; });
    const orvid::conformance::CaseOptions options{case_.base, case_.compactArrays};
    if (case_.kind == Kind::Compact) {
      orvid::conformance::testCompact(stem_, options, t);
    } else {
      orvid::conformance::testFlatten(stem_, options, t);
    }
  }

 private:
  const Case& case_;
  std::string stem_;
};

}  // namespace

int main(int argc, char** argv) {
  orvid::conformance::RunnerFlags flags;
  if (!orvid::conformance::takeRunnerFlags(argc, argv, flags, "compact_test")) return 2;
  // Quiet by default: only failures and the summary, unless -test.v.
  if (!flags.verbose) GTEST_FLAG_SET(brief, true);
  testing::InitGoogleTest(&argc, argv);

  for (const Case& c : kCases) {
    const bool compact = c.kind == Kind::Compact;
    const std::string name = std::string(compact ? "TestCompact" : "TestFlatten") + c.number;
    auto [matched, err] = orvid::conformance::matchString(flags.pattern, name);
    if (err) {
      std::cerr << "compact_test: " << err.message() << "\n";
      return 2;
    }
    if (!matched) continue;
    std::string stem = std::string(compact ? "compact-" : "flatten-") + c.number;
    testing::RegisterTest(compact ? "Compact" : "Flatten", name.c_str(), nullptr, nullptr, __FILE__,
                          __LINE__,
                          [&c, stem]() -> testing::Test* { return new ShapeCase(c, stem); });
  }
  return RUN_ALL_TESTS();
}
