// expand_test: runs the numbered expansion cases from ./test_files/.
//
//   expand_test [-test.run=PATTERN] [-test.v] [GoogleTest flags]
//
// -test.run (also "-test.run PATTERN") selects the cases whose name holds a
// match of the regular expression; -test.v shows every case as it runs.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "conformance/runner.hpp"

namespace {

struct Case {
  const char* name;
  const char* input;
  const char* output;
};

constexpr Case kCases[] = {
    {"TestExpand0001", "expand-0001-in.jsonld", "expand-0001-out.jsonld"},
    {"TestExpand0002", "expand-0002-in.jsonld", "expand-0002-out.jsonld"},
    {"TestExpand0003", "expand-0003-in.jsonld", "expand-0003-out.jsonld"},
    {"TestExpand0004", "expand-0004-in.jsonld", "expand-0004-out.jsonld"},
    {"TestExpand0005", "expand-0005-in.jsonld", "expand-0005-out.jsonld"},
    {"TestExpand0006", "expand-0006-in.jsonld", "expand-0006-out.jsonld"},
    {"TestExpand0007", "expand-0007-in.jsonld", "expand-0007-out.jsonld"},
    {"TestExpand0008", "expand-0008-in.jsonld", "expand-0008-out.jsonld"},
    {"TestExpand0009", "expand-0009-in.jsonld", "expand-0009-out.jsonld"},
    {"TestExpand0010", "expand-0010-in.jsonld", "expand-0010-out.jsonld"},
    {"TestExpand0011", "expand-0011-in.jsonld", "expand-0011-out.jsonld"},
    {"TestExpand0012", "expand-0012-in.jsonld", "expand-0012-out.jsonld"},
};

class ExpandCase : public testing::Test {
 public:
  explicit ExpandCase(const Case& c) : case_(c) {}
  void TestBody() override {
    orvid::conformance::CaseHandle t([](const std::string& text) { ADD_FAILURE() << text; });
    orvid::conformance::testExpand(case_.input, case_.output, t);
  }

 private:
  const Case& case_;
};

}  // namespace

int main(int argc, char** argv) {
  orvid::conformance::RunnerFlags flags;
  if (!orvid::conformance::takeRunnerFlags(argc, argv, flags, "expand_test")) return 2;
  // Quiet by default: only failures and the summary, unless -test.v.
  if (!flags.verbose) GTEST_FLAG_SET(brief, true);
  testing::InitGoogleTest(&argc, argv);

  for (const Case& c : kCases) {
    auto [matched, err] = orvid::conformance::matchString(flags.pattern, c.name);
    if (err) {
      std::cerr << "expand_test: " << err.message() << "\n";
      return 2;
    }
    if (!matched) continue;
    testing::RegisterTest("Expand", c.name, nullptr, nullptr, __FILE__, __LINE__,
                          [&c]() -> testing::Test* { return new ExpandCase(c); });
  }
  return RUN_ALL_TESTS();
}
