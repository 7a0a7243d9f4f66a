// Reads arbitrary bytes as JSON. A failure must be one of the reader's own
// errors, never a shared error value, and a success must hold a value.
// Reading the bytes in place from an owned buffer, as the file and HTTP
// readers do, gives the same outcome.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzzSupport.hpp"
#include "orvid/jsonUtils.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvid;
  auto [value, err] = ParseJSON(fuzz::asText(data, size));
  if (err) {
    if (err.isShared()) fuzz::fail("the reader failed with a shared error value");
    if (!value.isNull()) fuzz::fail("a failed read left a value", &value);
  } else {
    // Walking the whole value touches every container the reader built.
    (void)fuzz::collectStrings(value, 64);
  }

  auto [owned, ownedErr] = ParseJSONBuffer(std::string(fuzz::asText(data, size)));
  if (static_cast<bool>(err) != static_cast<bool>(ownedErr)) {
    fuzz::fail("reading in place disagrees with ParseJSON on whether the text is JSON");
  }
  if (!err && !deepEqual(value, owned)) fuzz::fail("reading in place gives another value", &value);
  return 0;
}
