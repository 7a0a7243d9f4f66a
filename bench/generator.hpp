// Deterministic JSON-LD documents for the benchmarks.
//
// Every generator draws from its own fixed-seed pseudo-random sequence
// (splitmix64, written out here, so the text is the same on every
// platform and library version): the same arguments give the same bytes.
// Each document expands without error with a fresh `Options` record and no
// document loader, except the credentials, which name remote contexts and
// need json-ld-1.1 mode (see `generateCredentials`).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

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

// The addresses of the two remote contexts every credential names, in the
// order its "@context" lists them.
inline constexpr const char* kCredentialsContextIri = "https://example.org/credentials/v1";
inline constexpr const char* kExamplesContextIri = "https://example.org/examples/v1";

// A remote context: its address and the JSON text of the document a
// loader answers it with (an object whose "@context" is the context).
struct RemoteContext {
  std::string iri;
  std::string text;
};

// Credentials and the contexts they need; a plain record.
struct Credentials {
  // Newline-delimited JSON, one credential a line.
  std::string ndjson;
  // What a loader must answer for the lines to expand: the base context
  // (kCredentialsContextIri) and the examples context (kExamplesContextIri).
  std::vector<RemoteContext> contexts;
};

// `documents` credential-shaped documents, one a line, each naming the two
// remote contexts by address and nothing else. The base context is a
// protected JSON-LD 1.1 context: "id" and "type" aliases, the credential
// type's terms in its type-scoped context (which nested nodes do not
// inherit), two proof types whose type-scoped contexts define the proof's
// terms, property-scoped contexts (the credential status, the proof's
// purpose), a proof in a graph container, a "@json" property and date-time
// typed properties. The examples context adds five kinds of credential and
// their subjects' claims, some of them defined only in a property- or
// type-scoped context. Lines differ in their ids, issuers (an IRI or an
// object), dates, kind, number of claims and which optional entries they
// carry. Expands only in json-ld-1.1 mode, with the contexts preloaded.
Credentials generateCredentials(std::size_t documents);

}  // namespace orvid::bench
