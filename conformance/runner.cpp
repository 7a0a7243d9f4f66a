#include "conformance/runner.hpp"

#include <re2/re2.h>

#include <memory>

#include "orvid/api.hpp"
#include "orvid/documentLoader.hpp"
#include "orvid/jsonUtils.hpp"

namespace orvid::conformance {

void CaseHandle::Error(std::initializer_list<std::string_view> items) const {
  std::string text;
  bool first = true;
  for (std::string_view item : items) {
    if (!first) text += ' ';
    text += item;
    first = false;
  }
  record_(text);
}

void testExpand(const std::string& inputFile, const std::string& outputFile, const CaseHandle& t) {
  const std::string directory(kCaseDirectory);
  auto [input, inputErr] = ReadJSONFromFile(directory + inputFile);
  if (inputErr) {
    t.Error({"Could not open input file"});
    return;
  }
  auto [expected, expectedErr] = ReadJSONFromFile(directory + outputFile);
  if (expectedErr) {
    t.Error({"Could not open output file"});
    return;
  }

  auto options = std::make_shared<Options>();
  options->Base = "";
  options->CompactArrays = true;
  options->DocumentLoader = NewDocumentLoader();
  API api{options};

  auto [result, err] = api.Expand(input);
  if (err) {
    t.Error({"Expansion failed with error ", err.message()});
    return;
  }

  // A document that cannot be rendered shows as empty text.
  const Value got(result);
  const std::string gotText = WriteIndentedJSON(got).value;
  const std::string expectedText = WriteIndentedJSON(expected).value;
  if (!deepEqual(got, expected)) {
    t.Error({"Expected:\n", expectedText, "\nGot:\n", gotText});
  }
}

namespace {
// The pattern last compiled, and its compiled form.
std::string matchPat;
std::unique_ptr<RE2> matchRe;
}  // namespace

std::pair<bool, Error> matchString(const std::string& pat, const std::string& str) {
  if (!matchRe || pat != matchPat) {
    matchPat = pat;
    RE2::Options options;
    options.set_log_errors(false);
    matchRe = std::make_unique<RE2>(pat, options);
    if (!matchRe->ok()) {
      Error err = NewError("invalid pattern \"" + pat + "\": " + matchRe->error());
      matchRe.reset();
      return {false, err};
    }
  }
  return {RE2::PartialMatch(str, *matchRe), {}};
}

const void* cachedPattern() { return matchRe.get(); }

}  // namespace orvid::conformance
