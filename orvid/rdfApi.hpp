// Conversion between expanded JSON-LD and RDF datasets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "orvid/context.hpp"
#include "orvid/error.hpp"
#include "orvid/rdfDataset.hpp"
#include "orvid/utils.hpp"

namespace orvid {

// How a string's base direction ("@direction") is written to a dataset and
// read back from one, as `Options::RdfDirection` names it.
enum class RdfDirectionForm : std::uint8_t {
  // "": the direction is left out; a string keeps its language, if any.
  None,
  // "i18n-datatype": a literal of the datatype
  // https://www.w3.org/ns/i18n#LANG_DIR, LANG the lower-cased language
  // (empty when there is none) and DIR the direction.
  I18nDatatype,
  // "compound-literal": a fresh blank node with rdf:value (the string),
  // rdf:direction and, with a language, rdf:language (the lower-cased
  // language), each an xsd:string literal.
  CompoundLiteral,
};

// How a conversion between expanded JSON-LD and a dataset goes, either way:
// the settings of `RdfConverter` and `fromRdf`. A plain value, cheap to
// copy, which several threads may read at once; `warn` is shared by the
// copies, so it is called from whichever thread converts.
struct RdfSettings {
  // Both ways.
  // Whether a value of "@type": "@json" is an rdf:JSON literal of its
  // canonical JSON text (canonicalJson.hpp), and an rdf:JSON literal reads
  // back as that JSON: the json-ld-1.1 rule. Without it the value has no
  // datatype a dataset takes and is left out, and an rdf:JSON literal
  // reads back as a typed string.
  bool jsonLiterals = false;
  RdfDirectionForm direction = RdfDirectionForm::None;
  // To RDF.
  // Whether a blank node may be a predicate.
  bool generalized = false;
  // What the labels of blank nodes start with, before their counter.
  std::string blankNodePrefix = "b";
  // Hears of what the dataset leaves out (see `RdfConverter`).
  WarningHandler warn;
  // Whether what a dataset cannot hold is an error instead of a warning.
  bool refuse = false;
  // From RDF.
  bool useNativeTypes = false;
  bool useRdfType = false;
};

// The settings `options` give a conversion: the mode's rule for JSON
// literals, `RdfDirection`, `ProduceGeneralizedRdf`, `OnWarning`,
// `UseNativeTypes` and `UseRdfType`; the blank node prefix "b", and
// nothing refused. Errors, before any work: INVALID_PROCESSING_MODE for a
// mode that is not one, INVALID_RDF_DIRECTION (its detail naming the value
// and the two allowed) for an `RdfDirection` other than "",
// "i18n-datatype" and "compound-literal".
Result<RdfSettings> rdfSettingsFor(const Options& options);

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
// - with `jsonLiterals`, a value of "@type": "@json" is an rdf:JSON literal
//   whose lexical form is the canonical JSON text of its "@value", whatever
//   JSON that is (null, a scalar, an array, an object);
// - a string's "@direction" ("ltr" or "rtl") is written as `direction`
//   says; a compound literal's blank node is labelled like any other, when
//   it is met, and its quads are in the graph of the quad that names it;
//   as a node holds each value once, one value object given twice to a
//   property of one node is one compound literal (each item of a list
//   has its own);
// - a quad whose subject, predicate, object, graph or datatype would be a
//   relative IRI is left out, and `warn` hears of it once per IRI (with
//   `refuse` too: a relative IRI never was part of a dataset); a blank node
//   as predicate is kept only with `generalized`;
// - a quad that would need what a dataset cannot hold and N-Quads could
//   not read back is left out, and `warn` (when given) hears of it once per
//   IRI, tag or label: an IRI with a character an IRI cannot hold (a
//   space, a control, <>"{}|^`\) or without a scheme, a language tag that
//   is not well-formed (letters, then "-" and letters or digits), a blank
//   node as a datatype, a direction other than "ltr" and "rtl" (where
//   `direction` writes it), a JSON value with no canonical text (invalid
//   UTF-8, a number JSON cannot hold). With `refuse` such a quad is an
//   error instead: INVALID_INPUT naming it, for callers (canonicalisation,
//   signing) whose result must state the whole document.
// Errors: CONFLICTING_INDEXES for a node given two different "@index"
// values, and an error for a document nested too deep to walk. The
// dataset is the caller's and must outlive the converter.
class RdfConverter {
 public:
  // The json-ld-1.0 conversion, without JSON literals or directions.
  explicit RdfConverter(RdfDataset& dataset, bool generalized = false, std::string prefix = "b",
                        WarningHandler warn = {}, bool refuse = false);
  // The conversion `settings` describe (their "From RDF" fields unused).
  RdfConverter(RdfDataset& dataset, RdfSettings settings);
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

// The expanded JSON-LD form of `dataset` as `settings` ask (their "To RDF"
// fields unused): as above, with `useNativeTypes` and `useRdfType`, and
// - with `jsonLiterals`, an rdf:JSON literal becomes {"@value": the JSON
//   its lexical form holds, "@type": "@json"}; `useNativeTypes` leaves it
//   be;
// - with `direction` I18nDatatype, a literal of an i18n datatype becomes
//   {"@value", "@language" (when the part before "_" is not empty),
//   "@direction"};
// - with `direction` CompoundLiteral, a blank node with one rdf:value, one
//   rdf:direction, at most one rdf:language and nothing else, named as the
//   object of one quad only and in no other graph, becomes that value
//   object in place of its reference, and is no node of the result (of
//   two equal ones under one property of one node, the first by label).
// Each is read so only where converting the value object back gives the
// same quads: a language with upper-case letters, a direction other than
// "ltr" and "rtl", a value that is not an xsd:string, or a blank node named
// twice keeps its plain form, so nothing is lost either way.
// Errors: INVALID_JSON_LITERAL, naming the literal and why, for an
// rdf:JSON literal that is not JSON (with `jsonLiterals`).
Result<Array> fromRdf(const RdfDataset& dataset, const RdfSettings& settings);

// The lexical form a JSON number takes as an xsd:double: "1.5E0",
// "-5.3E-2", "1.0E21"; "INF", "-INF" and "NaN" for the values JSON cannot
// hold.
std::string doubleLexicalForm(double value);

}  // namespace orvid
