// The conformance runners: their case procedures, flags and name matcher.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "orvid/error.hpp"

namespace orvid::conformance {

// Where case files are read from, relative to the working directory.
inline constexpr std::string_view kCaseDirectory = "./test_files/";

// The handle of a running case: `Error` renders its items joined by one
// space, records the text as a failure of the case and lets it go on.
class CaseHandle {
 public:
  explicit CaseHandle(std::function<void(const std::string&)> record)
      : record_(std::move(record)) {}
  void Error(std::initializer_list<std::string_view> items) const;

 private:
  std::function<void(const std::string&)> record_;
};

// Runs one case: reads the input and the expected document from the case
// directory, expands the input with fixed options (empty base, a fresh
// document loader) and reports a mismatch with both documents as indented
// JSON.
void testExpand(const std::string& inputFile, const std::string& outputFile, const CaseHandle& t);

// The options a compaction or flattening case runs with; the rest are the
// defaults, with a fresh document loader.
struct CaseOptions {
  std::string base;
  bool compactArrays = true;
};

// Runs one compaction case named by `stem` ("compact-0001"), from these
// files of the case directory:
//   <stem>-in.jsonld       the input document;
//   <stem>-context.jsonld  a document whose "@context" entry is the context
//                          to compact with (null, an object, an array or an
//                          IRI);
//   <stem>-out.jsonld      the expected document, or instead
//   <stem>-error.txt       the message of the expected error, on one line.
// Checks `API::Compact`, then `API::CompactEach` on one thread and on
// three, with the document rebuilt from its frame and nodes: each must give
// the expected document, or fail with the expected error. A mismatch shows
// both documents as indented JSON.
void testCompact(const std::string& stem, const CaseOptions& options, const CaseHandle& t);

// Runs one flattening case named by `stem` ("flatten-0001") from the same
// files as `testCompact`, where the context file may be left out: the
// input is then flattened with a null context, to expanded form.
void testFlatten(const std::string& stem, const CaseOptions& options, const CaseHandle& t);

// The runners' own command-line flags.
struct RunnerFlags {
  // -test.run=PATTERN (or "-test.run PATTERN"): run the cases whose name
  // holds a match of the regular expression.
  std::string pattern;
  // -test.v: show every case as it runs.
  bool verbose = false;
};

// Takes the runner's flags out of argv, leaving GoogleTest's (a leading
// "--" works as "-" for them too). False, with a message on stderr naming
// `program`, when -test.run has no pattern.
bool takeRunnerFlags(int& argc, char** argv, RunnerFlags& flags, std::string_view program);

// Whether `str` contains a match of the regular expression `pat`. The last
// pattern compiled is cached, so matching every case name against one
// pattern compiles it once. An invalid pattern gives false and the
// compiler's error.
std::pair<bool, Error> matchString(const std::string& pat, const std::string& str);

// The cached compiled pattern, for tests: changes exactly when a new
// pattern is compiled. nullptr before the first compile and after a
// failed one.
const void* cachedPattern();

}  // namespace orvid::conformance
