// Deterministic JSON-LD documents for the benchmarks.
//
// Every generator draws from its own fixed-seed pseudo-random sequence
// (splitmix64, written out here, so the text is the same on every
// platform and library version): the same arguments give the same bytes.
// Each document expands without error with a fresh `Options` record and no
// document loader.
#pragma once

#include <cstddef>
#include <string>

namespace orvid::bench {

// The host of every IRI in `generateContext`: a context serialised with
// this base makes each of its IRIs relative to it.
inline constexpr const char* kContextBase = "https://w3id.org/";

// One JSON-LD document of about `targetBytes` bytes (never much less, at
// most one node more): an `Object` with a "@context" of about 150 terms
// (prefixes, compact-IRI terms, "@id" and "@vocab" typed terms, typed
// literals, a default language, per-term languages and null languages,
// language, index, list and set containers, reverse properties, keyword
// aliases and terms defined as null) and a "@graph" of node objects that
// use all of them.
std::string generateDocument(std::size_t targetBytes);

// Newline-delimited JSON: `documents` lines, each one small document with
// its own inline context of about 30 terms. Most lines share one of a few
// dozen contexts; the rest draw a context of their own.
std::string generateStream(std::size_t documents);

// A local context `Object` (what stands under "@context") of `terms` term
// definitions besides "@vocab" and "@language": prefixes first, then plain,
// typed, compact-IRI, reverse and container terms, every IRI on the host
// `kContextBase`, apart from the XML Schema datatypes.
std::string generateContext(std::size_t terms);

// A document of `nodes` node objects in a "@graph", each carrying a small
// "@context" of its own (3 to 5 terms, some redefining terms of the
// document's context) beneath a document context of 1,000 terms.
std::string generateEmbeddedContextDocument(std::size_t nodes);

}  // namespace orvid::bench
