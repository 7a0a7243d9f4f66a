// Frames a document with a frame, both from the fuzz bytes, and checks
// that framing fails cleanly or gives a document that expands.
//
// Input: the frame as JSON, a NUL byte, the document as JSON, and
// optionally a NUL byte and one control byte: bit 0 json-ld-1.1 mode,
// bits 1-2 the options' embed mode (none, "@once", "@always", "@never"),
// bit 3 Explicit, bit 4 OmitDefault, bit 5 RequireAll, bit 6 OmitGraph
// off, bit 7 CompactArrays. Without the control byte, the defaults of
// json-ld-1.0 mode.
//
// Checks: no crash, hang or sanitizer finding; an error comes with no
// result; a result is an `Object` that expands without error under the
// same options. Remote documents and contexts come from the offline
// loader only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzzSupport.hpp"
#include "orvid/api.hpp"
#include "orvid/jsonUtils.hpp"

namespace {

using namespace orvid;

constexpr const char* kBase = "http://fuzz.example/base/doc";

std::shared_ptr<Options> optionsFor(std::uint8_t control) {
  auto options = std::make_shared<Options>();
  options->Base = kBase;
  options->DocumentLoader = fuzz::offlineLoader();
  if ((control & 1) != 0) options->ProcessingMode = "json-ld-1.1";
  static constexpr const char* kEmbed[] = {"", "@once", "@always", "@never"};
  options->EmbedMode = kEmbed[(control >> 1) & 3];
  options->Explicit = (control & 8) != 0;
  options->OmitDefault = (control & 16) != 0;
  options->RequireAll = (control & 32) != 0;
  if ((control & 64) != 0) options->OmitGraph = false;
  options->CompactArrays = (control & 128) != 0;
  // Small inputs: a small bound keeps each run short.
  options->MaxFrameGrowth = 4;
  return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all = fuzz::asText(data, size);
  const std::size_t split = all.find('\0');
  if (split == std::string_view::npos) return 0;
  const std::string_view rest = all.substr(split + 1);
  const std::size_t end = rest.find('\0');
  auto [frame, frameErr] = ParseJSON(all.substr(0, split));
  auto [input, inputErr] = ParseJSON(rest.substr(0, end));
  if (frameErr || inputErr) return 0;
  const std::uint8_t control = end != std::string_view::npos && end + 1 < rest.size()
                                   ? static_cast<std::uint8_t>(rest[end + 1])
                                   : 0;
  const API api{optionsFor(control)};
  auto [framed, err] = api.Frame(input, frame);
  if (err) {
    if (framed) fuzz::fail("Frame failed with " + err.describe() + " and gave a result", &input);
    return 0;
  }
  if (!framed) fuzz::fail("Frame succeeded without a result", &input);
  const Value result(framed);
  auto [expanded, expandErr] = api.Expand(result);
  if (expandErr) {
    fuzz::fail("the framed document does not expand: " + expandErr.describe() +
                   "\nframed: " + WriteJSON(result).value,
               &input);
  }
  return 0;
}
