// The rules that differ between JSON-LD 1.0 and 1.1, each decided by the
// options' processing mode in one place. Internal: not installed.
//
// json-ld-1.0 is the reference: a predicate here says whether the 1.1
// rule applies, and where it does not, the code keeps its 1.0 path
// unchanged.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "orvid/context.hpp"
#include "orvid/error.hpp"
#include "orvid/utils.hpp"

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
[[gnu::always_inline]] inline bool isJsonLd11(const Options* options) noexcept {
  // Asked at nearly every step of a walk: the size tells the common empty
  // mode apart, and a compare of known length is a few loads.
  return options != nullptr && options->ProcessingMode.size() == kJsonLd11.size() &&
         std::memcmp(options->ProcessingMode.data(), kJsonLd11.data(), kJsonLd11.size()) == 0;
}

// 1.1: a context may say "@version": 1.1. In json-ld-1.0 mode such a
// context is a conflict the caller resolves by switching modes.
[[gnu::always_inline]] inline bool versionAllowed(const Options* options) noexcept {
  return isJsonLd11(options);
}

// 1.1: a value object may hold any JSON under "@type": "@json"; such a
// value reaches a dataset as an rdf:JSON literal of its canonical JSON
// text, and an rdf:JSON literal reads back as that JSON.
[[gnu::always_inline]] inline bool jsonLiteralsAllowed(const Options* options) noexcept {
  return isJsonLd11(options);
}

// 1.1: loading a document follows the 1.1 rules (profiles on the Accept
// header, Link rel="alternate" for responses that are not JSON, any
// application/*+json type, HTML pages and their script elements).
[[gnu::always_inline]] inline bool loadingRules11(const Options* options) noexcept {
  return isJsonLd11(options);
}

// How to switch, for the errors of json-ld-1.0 mode that a 1.1 construct
// meets.
#define ORVID_SWITCH_TO_11                                                                  \
  "JSON-LD 1.1 processing is Options::ProcessingMode = \"json-ld-1.1\" (--processing-mode " \
  "json-ld-1.1, processing_mode=\"json-ld-1.1\")"
inline constexpr std::string_view kSwitchTo11 = ORVID_SWITCH_TO_11;
inline constexpr std::string_view kHowToSwitch =
    "a JSON-LD 1.1 construct, which json-ld-1.0 mode does not read; " ORVID_SWITCH_TO_11;
#undef ORVID_SWITCH_TO_11

// The keywords JSON-LD 1.1 adds to those of 1.0 (`isKeyword`): in
// json-ld-1.0 mode each is a key like any other.
inline constexpr std::string_view kKeywordsOf11[] = {
    "@direction", "@import",    "@included",  "@json",    "@nest",      "@none",
    "@prefix",    "@propagate", "@protected", "@version", "@requireAll"};

// Whether `key`, which starts with "@", is a keyword in the call's mode.
bool isKeywordAfterAt(const Options* options, std::string_view key) noexcept;

// Whether `key` is a keyword in the call's mode. Most keys are terms or
// IRIs, told apart by their first character.
[[gnu::always_inline]] inline bool isKeywordIn(const Options* options,
                                               std::string_view key) noexcept {
  return !key.empty() && key[0] == '@' && isKeywordAfterAt(options, key);
}

// Whether `key` looks like a keyword: "@" and one or more ASCII letters.
inline bool hasKeywordForm(std::string_view key) noexcept {
  if (key.size() < 2 || key[0] != '@') return false;
  for (char c : key.substr(1)) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// 1.1: a term, IRI or key that looks like a keyword but is none is set
// aside (with a warning), so that keywords a later version adds never
// change what today's documents mean. json-ld-1.0 mode reads such keys as
// it always has.
[[gnu::always_inline]] inline bool keywordFormReserved(const Options* options) noexcept {
  return isJsonLd11(options);
}

// 1.1: the error for remote contexts that include one another in a cycle
// is "context overflow"; json-ld-1.0 says "recursive context inclusion".
inline const Error& contextCycleError(const Options* options) noexcept {
  return isJsonLd11(options) ? CONTEXT_OVERFLOW : RECURSIVE_CONTEXT_INCLUSION;
}

// 1.1: a term that aliases a keyword means that keyword wherever a value
// is expanded, not only where terms are looked up ("@id" values, say).
[[gnu::always_inline]] inline bool aliasesExpandEverywhere(const Options* options) noexcept {
  return isJsonLd11(options);
}

// 1.1: a compact IRI expands only with a term that is a prefix: a simple
// term whose IRI ends with ":", "/", "?", "#", "[", "]" or "@" (or is a
// blank node), or one that says "@prefix": true. json-ld-1.0 takes any
// term as a prefix.
[[gnu::always_inline]] inline bool prefixFlagRequired(const Options* options) noexcept {
  return isJsonLd11(options);
}

// 1.1: a remote context, or an "@import", named outside remote contexts
// resolves against the document's own address, whatever "@base" the
// contexts before it set; json-ld-1.0 resolves it against the base IRI.
[[gnu::always_inline]] inline bool referencesAgainstDocument(const Options* options) noexcept {
  return isJsonLd11(options);
}

// 1.1: a value is a compact IRI only when its colon comes after a prefix
// (":x" is not one), and one whose prefix is no term stays as written only
// when it is an absolute IRI; anything else is a term or a relative IRI.
[[gnu::always_inline]] inline bool compactIriNeedsPrefix(const Options* options) noexcept {
  return isJsonLd11(options);
}

// 1.1: terms carry contexts of their own. A property's context applies to
// its values, a type's to the nodes of that type (and not to the nodes
// nested in them, which go back to the context the type's was applied
// to).
[[gnu::always_inline]] inline bool scopedContextsApply(const Options* options) noexcept {
  return isJsonLd11(options);
}

// 1.1: the maps and containers JSON-LD 1.0 has not: "@id", "@type" and
// "@graph" containers, "@index" property maps, "@none" keys, "@nest",
// "@included", "@direction" and "@json" values.
[[gnu::always_inline]] inline bool containers11(const Options* options) noexcept {
  return isJsonLd11(options);
}

// 1.1: a list may hold lists (an array in an array under a "@list"
// container is one); json-ld-1.0 refuses them with LIST_OF_LISTS.
[[gnu::always_inline]] inline bool listsOfListsAllowed(const Options* options) noexcept {
  return isJsonLd11(options);
}

// 1.1: two keys that both expand to "@type" (the keyword and an alias), or
// both to "@included", add up rather than collide.
[[gnu::always_inline]] inline bool typesAddUp(const Options* options) noexcept {
  return isJsonLd11(options);
}

// 1.1: compaction chooses terms the 1.1 way: the inverse context files
// container combinations under one key ("@graph@id@set"), terms typed
// "@none" under "@any", and languages with a base direction ("en_rtl",
// "_rtl"); term selection prefers graph containers for graph objects, "@id"
// and "@type" maps for nodes, and lets a plain string or a value without
// an index go under "@none" in a language or index map.
[[gnu::always_inline]] inline bool termSelection11(const Options* options) noexcept {
  return isJsonLd11(options);
}

// Whether expansion refuses what it would otherwise drop without a word.
[[gnu::always_inline]] inline bool safeMode(const Options* options) noexcept {
  return options && options->Safe;
}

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

// --- Framing ----------------------------------------------------------------
// How `API::Frame` writes its result where a frame and the options leave
// it open.

// 1.1: a node matched again in the same graph is written as a reference
// ("@once"); json-ld-1.0 writes it in full where it is met last ("@last"),
// the earlier place getting the reference.
[[gnu::always_inline]] inline bool embedOnceByDefault(const Options* options) noexcept {
  return isJsonLd11(options);
}

// 1.1: "@last" is no "@embed" value (true is "@once"); json-ld-1.0 takes
// it, and reads true as "@last".
[[gnu::always_inline]] inline bool lastEmbedAllowed(const Options* options) noexcept {
  return !isJsonLd11(options);
}

// 1.1: a result of one node is that node (with "@context"), not a
// "@graph" of one; json-ld-1.0 always lists the nodes under "@graph".
[[gnu::always_inline]] inline bool omitGraphByDefault(const Options* options) noexcept {
  return isJsonLd11(options);
}

// 1.1: a blank node identifier written once in the result is left out;
// json-ld-1.0 keeps every one.
[[gnu::always_inline]] inline bool pruneBlankNodesByDefault(const Options* options) noexcept {
  return isJsonLd11(options);
}

}  // namespace orvid::detail
