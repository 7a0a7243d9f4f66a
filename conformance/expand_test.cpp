// expand_test: runs the numbered expansion cases from ./test_files/.
//
//   expand_test [-test.run=PATTERN] [-test.v] [GoogleTest flags]
//
// -test.run (also "-test.run PATTERN") selects the cases whose name holds a
// match of the regular expression; -test.v shows every case as it runs.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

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

// Takes the runner's own options out of argv, leaving GoogleTest's.
struct RunnerFlags {
  std::string pattern;
  bool verbose = false;
};

bool takeRunnerFlags(int& argc, char** argv, RunnerFlags& flags) {
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--", 0) == 0 && arg.rfind("--gtest", 0) != 0) arg.erase(0, 1);
    if (arg == "-test.v" || arg == "-test.v=true") {
      flags.verbose = true;
    } else if (arg == "-test.v=false") {
      flags.verbose = false;
    } else if (arg.rfind("-test.run=", 0) == 0) {
      flags.pattern = arg.substr(std::strlen("-test.run="));
    } else if (arg == "-test.run") {
      if (i + 1 >= argc) {
        std::cerr << "expand_test: -test.run needs a pattern\n";
        return false;
      }
      flags.pattern = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  argc = static_cast<int>(rest.size());
  for (int i = 0; i < argc; ++i) argv[i] = rest[i];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  RunnerFlags flags;
  if (!takeRunnerFlags(argc, argv, flags)) return 2;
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
