// The rules that differ between JSON-LD 1.0 and 1.1, each decided by the
// options' processing mode in one place. Internal: not installed.
//
// json-ld-1.0 is the reference: a predicate here says whether the 1.1
// rule applies, and where it does not, the code keeps its 1.0 path
// unchanged.
#pragma once

#include <string>
#include <string_view>

#include "orvid/context.hpp"
#include "orvid/error.hpp"

namespace orvid::detail {

inline constexpr std::string_view kJsonLd10 = "json-ld-1.0";
inline constexpr std::string_view kJsonLd11 = "json-ld-1.1";

// The error a call fails with before any work when its options name a mode
// that is neither; none for a known or empty mode.
inline Error checkProcessingMode(const Options* options) {
  if (options == nullptr || options->ProcessingMode.empty() ||
      options->ProcessingMode == kJsonLd10 || options->ProcessingMode == kJsonLd11) {
    return {};
  }
  return INVALID_PROCESSING_MODE.withDetail("\"" + options->ProcessingMode +
                                            "\": the processing mode is \"json-ld-1.0\" (the "
                                            "default) or \"json-ld-1.1\"");
}

// Whether the call follows the 1.1 rules.
inline bool isJsonLd11(const Options* options) noexcept {
  return options != nullptr && options->ProcessingMode == kJsonLd11;
}

// 1.1: a context may say "@version": 1.1. In json-ld-1.0 mode such a
// context is a conflict the caller resolves by switching modes.
inline bool versionAllowed(const Options* options) noexcept { return isJsonLd11(options); }

// 1.1: a value object may hold any JSON under "@type": "@json"; such a
// value reaches a dataset as an rdf:JSON literal of its canonical JSON
// text, and an rdf:JSON literal reads back as that JSON.
inline bool jsonLiteralsAllowed(const Options* options) noexcept { return isJsonLd11(options); }

// 1.1: loading a document follows the 1.1 rules (profiles on the Accept
// header, Link rel="alternate" for responses that are not JSON, any
// application/*+json type, HTML pages and their script elements).
inline bool loadingRules11(const Options* options) noexcept { return isJsonLd11(options); }

// How to switch, for the errors of json-ld-1.0 mode that a 1.1 construct
// meets.
#define ORVID_SWITCH_TO_11                                                                  \
  "JSON-LD 1.1 processing is Options::ProcessingMode = \"json-ld-1.1\" (--processing-mode " \
  "json-ld-1.1, processing_mode=\"json-ld-1.1\")"
inline constexpr std::string_view kSwitchTo11 = ORVID_SWITCH_TO_11;
inline constexpr std::string_view kHowToSwitch =
    "a JSON-LD 1.1 construct, which json-ld-1.0 mode does not read; " ORVID_SWITCH_TO_11;
#undef ORVID_SWITCH_TO_11

// Whether expansion refuses what it would otherwise drop without a word.
inline bool safeMode(const Options* options) noexcept { return options && options->Safe; }

// --- Loading documents ------------------------------------------------------
// What the library asks its loader for, by `loadingRules11`. In json-ld-1.0
// mode both are the default request, the one-argument `loadDocument`, so
// that mode loads exactly as it always has.

// The input document of a call: any profile, an HTML page welcome (its
// first script, the one the fragment names, or with ExtractAllScripts
// every one).
inline LoadRequest documentRequest(const Options* options) {
  if (!loadingRules11(options)) return {};
  LoadRequest request;
  request.jsonLd11 = true;
  request.extractAllScripts = options->ExtractAllScripts;
  return request;
}

// A remote context: asked for with the context profile, never read from
// HTML.
inline LoadRequest contextRequest(const Options* options) {
  if (!loadingRules11(options)) return {};
  LoadRequest request;
  request.jsonLd11 = true;
  request.profiles.emplace_back(kContextProfile);
  request.htmlAllowed = false;
  return request;
}

}  // namespace orvid::detail
