// Whatever the reader accepts has a canonical text, which reads back as an
// equal value (-0 as 0, which compares equal) and is its own canonical
// text; the order entries are stored in does not change it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzzSupport.hpp"
#include "orvid/canonicalJson.hpp"
#include "orvid/jsonUtils.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvid;
  auto [value, err] = ParseJSON(fuzz::asText(data, size));
  if (err) return 0;
  auto [text, textErr] = CanonicalJSON(value);
  if (textErr) {
    fuzz::fail("a value the reader made has no canonical text: " + textErr.describe(), &value);
  }
  auto [back, backErr] = ParseJSON(text);
  if (backErr) {
    fuzz::fail("canonical text does not read back: " + backErr.describe() + "\ntext: " + text,
               &value);
  }
  if (!deepEqual(value, back)) fuzz::fail("value read back differs\ntext: " + text, &value);
  auto [again, againErr] = CanonicalJSON(back);
  if (againErr || again != text) {
    fuzz::fail(
        "canonical text of the value read back differs\nfirst:  " + text + "\nsecond: " + again,
        &value);
  }
  auto [reversed, reversedErr] = CanonicalJSON(fuzz::reversedOrder(value));
  if (reversedErr || reversed != text) {
    fuzz::fail(
        "canonical text depends on the order of entries\nfirst:  " + text + "\nsecond: " + reversed,
        &value);
  }
  return 0;
}
