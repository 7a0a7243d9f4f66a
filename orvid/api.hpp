// The public entry point of the library.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "orvid/canonicalization.hpp"
#include "orvid/context.hpp"
#include "orvid/error.hpp"
#include "orvid/rdfDataset.hpp"
#include "orvid/utils.hpp"

namespace orvid {

// How a compacted document holds its top-level nodes, for callers that
// write them out one at a time (`API::CompactEach`).
struct CompactedFrame {
  // The value of the document's "@context" entry; null when it has none.
  Value context;
  // The key the nodes are listed under: "@graph", or the context's alias.
  std::string graphKey;
  // Whether a document of one node is that node itself (with "@context"
  // added) rather than a list of one: `CompactArrays` is set. A document
  // of no nodes is `{}` with "@context" added, unless `alwaysListed`.
  bool loneNodeStandsAlone = false;
  // Whether the nodes stand under `graphKey` however many there are, none
  // included (an empty `Array`): a flattened document always has its
  // list of nodes. `loneNodeStandsAlone` is then false.
  bool alwaysListed = false;
  // Whether the document is the list of nodes itself, an `Array` (a
  // flattened document without a context); the fields above are then
  // empty.
  bool bareList = false;
};

// Holds the caller's options, shared; calls only read them. Calls may run
// on several threads at once through one `API`. The loader is called from
// whichever threads expand, so it must be safe for that (the standard
// loaders are). Every document the JSON reader accepts expands, however
// deep (a deep one on a thread of its own with a stack sized for it);
// values nested deeper than 10,000 levels fail with an error instead of
// exhausting the stack.
struct API {
  std::shared_ptr<orvid::Options> Options;

  // Expands a JSON-LD document into its expanded form, always an `Array`.
  // `input` is a parsed document, or a string containing ":" that names
  // one to fetch through the options' `DocumentLoader`; when `Base` is empty
  // the document's own address (after redirects) is then its base, for this
  // call only. `ExpandContext`, when not null, is applied first (the value
  // of its "@context" entry when it has one), then a context the loader
  // found linked from the response. Errors: LOADING_DOCUMENT_FAILED for a
  // document that cannot be fetched (or no loader to fetch it with), with
  // the loader's error as its detail; MULTIPLE_CONTEXT_LINK_HEADERS;
  // otherwise the error of context processing or expansion, unchanged.
  // Without `Options`, the defaults are used. Neither `input` nor the
  // options are ever modified.
  Result<Array> Expand(const Value& input) const;

  // Expands as `Expand` does, handing the items of the result to `each` one
  // at a time and in order instead of returning them together. For a
  // document that is an `Array`, or an `Object` of only "@graph" and
  // "@context", each item is handed over as soon as it is expanded and the
  // result is never held whole; other documents are expanded first. Errors
  // are those of `Expand`, or the first one `each` returns; either stops
  // the expansion, and items already handed over stay handed over. With
  // `threads` above 1, the items of such a document are expanded on that
  // many threads of its own; `each` is still called on the calling thread,
  // in order, and the outcome is the same as with one. `prepare`, when
  // given, is applied to each item on the thread that expanded it before
  // the item goes to `each` (to render it as text, say); its error counts
  // as that item's failure.
  Error ExpandEach(const Value& input, const std::function<Error(Value)>& each,
                   unsigned threads = 1, const std::function<Error(Value&)>& prepare = {}) const;

  // Compacts a JSON-LD document with `context`: expands `input` as `Expand`
  // does (every option applies), then shapes the expanded form by the
  // context's terms, compact IRIs and keyword aliases. `context` is an
  // `Object` (the value of its "@context" entry when it has one), an
  // `Array` of contexts, a string IRI loaded through the loader, or null.
  // The result is an `Object`: `{}` when nothing is left; the lone node
  // itself when there is one and `CompactArrays` is set; otherwise the
  // nodes in an `Array` under "@graph" (or the context's alias of it). Its
  // "@context" entry holds `context` as given, left out when that is null
  // or empty. IRIs in "@id" are made relative to the base only where that
  // reads back as the same IRI. Errors: those of `Expand`, those of
  // processing `context`, and COMPACTION_TO_LIST_OF_LISTS. The calling
  // thread keeps `context` processed, with its inverse context, for later
  // calls with an equal context and base (a remote one while the loader
  // gives the same documents for it): a loop compacting many documents
  // with one context processes it once (see `releaseThreadCaches`).
  Result<Object> Compact(const Value& input, const Value& context) const;

  // Compacts as `Compact` does, handing the top-level nodes of the result
  // to `each` one at a time and in order instead of returning them
  // together: `begin` first, once, with how the document frames them.
  // Streams as `ExpandEach` does (the same shapes, `threads` and `prepare`
  // likewise), so the compacted document is never held whole; `Compact`
  // gives the same nodes in the same order. Errors are those of `Compact`
  // or the first one `begin` or `each` returns.
  Error CompactEach(const Value& input, const Value& context,
                    const std::function<Error(const CompactedFrame&)>& begin,
                    const std::function<Error(Value)>& each, unsigned threads = 1,
                    const std::function<Error(Value&)>& prepare = {}) const;

  // Flattens a JSON-LD document: expands `input` as `Expand` does, then
  // gathers every node at the top level, merged by "@id" across the whole
  // document, with nested nodes replaced by references, blank nodes named
  // "_:b0", "_:b1", ... in document order (those of the input renamed
  // consistently), named graphs under "@graph" of their node, and nodes in
  // "@id" order. With a null `context` the result is that flattened form
  // in expanded form, an `Array`; otherwise it is compacted with `context`
  // as `Compact` does, always as an `Object` with the nodes in an `Array`
  // under "@graph" (or its alias), an empty one when there are no nodes.
  // Errors: those of `Expand` and
  // `Compact`, and CONFLICTING_INDEXES for a node given two "@index"
  // values.
  Result<Value> Flatten(const Value& input, const Value& context = Value()) const;

  // Flattens as `Flatten` does, handing the top-level nodes of the result
  // to `each` one at a time and in order: `begin` first, once, with how
  // the document frames them (a bare list for a null context; otherwise
  // `alwaysListed`, so a document of no nodes has an empty list). The node
  // map is held whole, as flattening needs; the nodes are compacted and
  // handed over one at a time, each freed once handed over. Errors are
  // those of `Flatten` or the first one `begin` or `each` returns.
  Error FlattenEach(const Value& input, const Value& context,
                    const std::function<Error(const CompactedFrame&)>& begin,
                    const std::function<Error(Value)>& each) const;

  // Frames a JSON-LD document: expands `input` as `Expand` does (every
  // option applies) and flattens it, then writes the nodes that match
  // `frame` (an `Object`, an `Array` of one, or a string IRI loaded
  // through the loader as `input` is; its address is then the base of its
  // relative IRIs unless `Base` is set), in "@id" order, each with
  // the nodes its properties point to nested in it as the frame shapes
  // them, and compacts the result with the frame's "@context" as `Compact`
  // does. The frame matches on "@id" (an IRI, a list of them, or {} for
  // any), "@type" (likewise; [] for nodes without one, {"@default": T} for
  // any, writing T where a node has none), properties (value patterns of
  // "@value", "@type", "@language", "@direction"; node patterns; [] for
  // nodes without the property; "@default" values) and "@reverse"
  // properties; "@graph" at its top frames the default graph, else every
  // graph merged. Its flags ("@embed", "@explicit", "@omitDefault",
  // "@requireAll") win over the options' defaults (Options::EmbedMode and
  // the fields beside it). A node nested in itself is a reference there.
  // The result holds the nodes under "@graph" (or its alias), or is the
  // lone node itself with `OmitGraph`; null defaults are written as null.
  // Errors: those of `Expand` and `Compact`; INVALID_FRAME and
  // INVALID_EMBED_VALUE, saying where in the frame; an error when the
  // result would pass the bound of Options::MaxFrameGrowth, or nest more
  // than 10,000 nodes deep; CANCELLED.
  Result<Object> Frame(const Value& input, const Value& frame) const;

  // Converts a JSON-LD document to RDF: expands `input` as `Expand` does
  // (every option applies) and gives the quads its nodes state, as
  // `RdfConverter` (rdfApi.hpp) describes with the settings
  // `rdfSettingsFor` takes from the options: blank node predicates are
  // kept only with `ProduceGeneralizedRdf`; in json-ld-1.1 mode a value of
  // "@type": "@json" is an rdf:JSON literal; a string's "@direction" is
  // written as `RdfDirection` says. Blank nodes are labelled "b0", "b1",
  // ... Errors: INVALID_RDF_DIRECTION before any work, those of `Expand`,
  // and CONFLICTING_INDEXES for a node given two "@index" values.
  // Quads that would need a relative IRI, an IRI that is not one, a
  // language tag that is not well-formed or a blank node as datatype are
  // left out, each reported once to the options' `OnWarning`.
  Result<RdfDataset> ToRDF(const Value& input) const;

  // The canonical form (canonicalization.hpp) of the dataset a JSON-LD
  // document states: converts as `ToRDF` does, except that what `ToRDF`
  // would leave out with a warning fails the call with INVALID_INPUT (whose
  // detail names it), so that the canonical form never stands for less
  // than the document. Quads of relative IRIs, which no dataset holds, are
  // left out as `ToRDF` leaves them, with a warning to `OnWarning`.
  // Errors: those of `ToRDF` and `canonicalize`.
  Result<CanonicalDataset> Canonize(const Value& input,
                                    const CanonicalizationOptions& canonicalization = {}) const;

  // The expanded JSON-LD form of `dataset`, an `Array` of nodes in "@id"
  // order, as `fromRdf` (rdfApi.hpp) describes with the settings
  // `rdfSettingsFor` takes from the options: `UseNativeTypes`,
  // `UseRdfType`, `RdfDirection`, and in json-ld-1.1 mode rdf:JSON
  // literals read as JSON. Errors: INVALID_PROCESSING_MODE and
  // INVALID_RDF_DIRECTION before any work; INVALID_JSON_LITERAL for an
  // rdf:JSON literal that is not JSON, in json-ld-1.1 mode.
  Result<Array> FromRDF(const RdfDataset& dataset) const;
};

// Gives back what the calling thread keeps for reuse between calls: its
// recent results of context processing (up to 32), the contexts it
// compacted with, processed and with their inverse contexts built (up to
// 8, kept so that compacting many documents with one context processes it
// once per thread), the JSON reader's
// parser and its buffers, the spare storage chunks of the document model
// (up to 4 of 256 KiB per thread, and up to 64 shared by all threads).
// Each is bounded and freed when its
// thread exits anyway; call this on a long-lived thread after a large job, or before measuring
// memory. Values still in use stay valid. Never fails.
void releaseThreadCaches() noexcept;

}  // namespace orvid
