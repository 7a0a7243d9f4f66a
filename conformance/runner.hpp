// The expansion conformance runner: its case procedure and name matcher.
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
