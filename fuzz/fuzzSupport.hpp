// Helpers shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvid/documentLoader.hpp"
#include "orvid/utils.hpp"

namespace orvid::fuzz {

// The IRIs the offline loader answers, and the contexts it answers them
// with. Every other IRI fails without a request (see offlineLoader.cpp).
inline constexpr std::string_view kContextIri = "http://fuzz.example/ctx";
inline constexpr std::string_view kChainedContextIri = "http://fuzz.example/chained";
inline constexpr std::string_view kSelfContextIri = "http://fuzz.example/self";

// A loader that answers the preloaded contexts and refuses everything else
// without touching the network. Built once.
std::shared_ptr<const DocumentLoader> offlineLoader();

// The bytes as text.
inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Up to `limit` strings of `value` (keys and string values), outermost
// first, each once.
std::vector<std::string> collectStrings(const Value& value, std::size_t limit);

// Up to `limit` `Object`s of `value`, outermost first.
std::vector<Value> collectObjects(const Value& value, std::size_t limit);

// A copy of `value` in which every `Object` holds its entries in the
// reverse of their order in `value`. Walks over an `Object` visit entries
// in storage order, so this is the same document walked the other way.
Value reversedOrder(const Value& value);

// Whether to pass over property violations that an open finding of
// fuzz/FINDINGS.md explains: true when ORVID_FUZZ_IGNORE_KNOWN=1 is set
// (scripts/fuzz campaign sets it, so that one shallow finding does not
// stop the search for others). Never set for smoke runs or reproductions.
// A check guarded by it names its finding; none is open at present.
bool ignoringKnown();

// Ends the run with `what` and, when given, the JSON text of `value`, so
// that libFuzzer records the input as a crash.
[[noreturn]] void fail(std::string_view what, const Value* value = nullptr);

}  // namespace orvid::fuzz
