// Whatever the reader accepts, the writer writes, compact and indented, and
// the reader reads back as an equal value. Writing that value again gives
// the same text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzzSupport.hpp"
#include "orvid/jsonUtils.hpp"

namespace {

using namespace orvid;

// Writes `value` with `options`, reads the text back and checks it.
void roundTrip(const Value& value, const JsonWriteOptions& options, const char* form) {
  std::string text;
  if (Error err = AppendJSON(text, value, options)) {
    fuzz::fail(std::string(form) +
                   ": a value the reader made cannot be written: " + std::string(err.message()),
               &value);
  }
  auto [back, err] = ParseJSON(text);
  if (err) {
    fuzz::fail(std::string(form) + ": written text does not read back: " +
                   std::string(err.message()) + "\ntext: " + text,
               &value);
  }
  if (!deepEqual(value, back)) {
    fuzz::fail(std::string(form) + ": value read back differs\ntext: " + text, &value);
  }
  std::string again;
  if (Error againErr = AppendJSON(again, back, options); againErr || again != text) {
    fuzz::fail(std::string(form) + ": writing the value read back gives other text\nfirst:  " +
                   text + "\nsecond: " + again,
               &value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [value, err] = ParseJSON(fuzz::asText(data, size));
  if (err) return 0;
  roundTrip(value, JsonWriteOptions{}, "compact");
  roundTrip(value, JsonWriteOptions{.indent = 0, .sortKeys = true}, "compact sorted");
  roundTrip(value, JsonWriteOptions{.indent = 4, .sortKeys = true}, "indented");

  // The two public writers are those forms.
  auto [compact, compactErr] = WriteJSON(value);
  std::string expected;
  if (compactErr || AppendJSON(expected, value) || compact != expected) {
    fuzz::fail("WriteJSON differs from the compact form", &value);
  }
  auto [indented, indentedErr] = WriteIndentedJSON(value);
  expected.clear();
  if (indentedErr || AppendJSON(expected, value, JsonWriteOptions{4, true}) ||
      indented != expected) {
    fuzz::fail("WriteIndentedJSON differs from the indented form", &value);
  }
  return 0;
}
