// Conversion between expanded JSON-LD and RDF datasets.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "orvid/context.hpp"
#include "orvid/error.hpp"
#include "orvid/rdfDataset.hpp"
#include "orvid/utils.hpp"

namespace orvid {

// Turns expanded JSON-LD into the quads of a dataset, item by item, so that
// the expanded document need not exist whole. What it gives is what the
// node map of the whole document gives, as a set of quads:
// - every node with an IRI or a blank node as its "@id" is a subject;
//   blank nodes (the input's, renamed consistently across the document,
//   and those without "@id") are labelled `prefix` + "0", "1", ... in the
//   order they are met;
// - "@type" gives rdf:type quads; a property's values give one quad each:
//   node objects and references their node, value objects a literal, list
//   objects an rdf:first/rdf:rest chain of fresh blank nodes ending in
//   rdf:nil; "@reverse" gives quads from the value to the node;
// - a node's "@graph" is the named graph of that node;
// - booleans are xsd:boolean; numbers without a fractional part and below
//   10^21 in magnitude are xsd:integer, other numbers xsd:double in the
//   form "1.5E0" (unless the value object names another datatype, which is
//   kept, or xsd:double, which always takes that form); strings are
//   xsd:string, or rdf:langString with their language;
// - a quad whose subject, predicate, object or graph would be a relative
//   IRI is left out, and so is a literal whose datatype is not an absolute
//   IRI; a blank node as predicate is kept only with `generalized`;
// - a quad that would need what a dataset cannot hold and N-Quads could
//   not read back is left out, and `warn` (when given) hears of it once per
//   IRI, tag or label: an IRI with a character an IRI cannot hold (a
//   space, a control, <>"{}|^`\) or without a scheme, a language tag that
//   is not well-formed (letters, then "-" and letters or digits), a blank
//   node as a datatype. With `refuse` such a quad is an error instead:
//   INVALID_INPUT naming it, for callers (canonicalisation, signing) whose
//   result must state the whole document.
// Errors: CONFLICTING_INDEXES for a node given two different "@index"
// values, and an error for a document nested too deep to walk. The
// dataset is the caller's and must outlive the converter.
class RdfConverter {
 public:
  explicit RdfConverter(RdfDataset& dataset, bool generalized = false, std::string prefix = "b",
                        WarningHandler warn = {}, bool refuse = false);
  RdfConverter(const RdfConverter&) = delete;
  RdfConverter& operator=(const RdfConverter&) = delete;
  ~RdfConverter();

  // Asked every thousand nodes or so while `add` works: true stops it with
  // CANCELLED (see `Options::Cancelled`).
  void setCancelled(std::function<bool()> cancelled);

  // Adds the quads of `expanded`, an expanded item (a node object) or an
  // `Array` of them, in document order. After an error the converter must
  // not be used further.
  Error add(const Value& expanded);

 private:
  struct State;
  struct Walker;
  std::unique_ptr<State> state_;
};

// The expanded JSON-LD form of `dataset`, an `Array` of node objects in
// "@id" order, each named graph under "@graph" of its node:
// - rdf:type quads whose object is an IRI or a blank node become "@type",
//   unless `useRdfType`;
// - literals become value objects: "@language" for a language tag, "@type"
//   for a datatype other than xsd:string; with `useNativeTypes`, literals
//   of xsd:boolean ("true", "false"), xsd:integer and xsd:double become
//   JSON booleans and numbers where converting them back gives the same
//   literal, and stay typed strings where it would not;
// - well-formed lists (chains of blank nodes, each the object of one quad
//   in the whole dataset and named in no other graph, nor as a graph name,
//   with one rdf:first, one rdf:rest and nothing else but an rdf:type of
//   rdf:List) become "@list"; a list inside a list keeps its first node,
//   since a list cannot hold a list.
// Quads with a literal as subject or graph, or a literal as predicate, are
// left out: JSON-LD cannot state them. Never fails.
Array fromRdf(const RdfDataset& dataset, bool useNativeTypes = false, bool useRdfType = false);

// The lexical form a JSON number takes as an xsd:double: "1.5E0",
// "-5.3E-2", "1.0E21"; "INF", "-INF" and "NaN" for the values JSON cannot
// hold.
std::string doubleLexicalForm(double value);

}  // namespace orvid
