// RDF datasets: sets of quads over IRIs, blank nodes and literals, and
// their text form, N-Quads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "orvid/utils.hpp"

namespace orvid {

enum class TermKind : std::uint8_t { IRI, BlankNode, Literal };

// A dataset holds each of its terms once and names it by its index.
using TermId = std::uint32_t;

// No term: the graph of a quad in the default graph, the datatype of a
// term that is not a literal.
inline constexpr TermId kNoTerm = std::numeric_limits<TermId>::max();

inline constexpr std::string_view kXsdString = "http://www.w3.org/2001/XMLSchema#string";
inline constexpr std::string_view kRdfLangString =
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#langString";

struct Term {
  TermKind kind = TermKind::IRI;
  // The IRI; a blank node's label without "_:"; a literal's lexical form.
  SharedString value;
  // A literal's language tag as given, or empty.
  SharedString language;
  // A literal's datatype, an IRI term of the same dataset (rdf:langString
  // for a literal with a language tag); kNoTerm for other terms.
  TermId datatype = kNoTerm;
};

struct Quad {
  TermId subject = kNoTerm;
  TermId predicate = kNoTerm;
  TermId object = kNoTerm;
  TermId graph = kNoTerm;  // kNoTerm: the default graph
  friend bool operator==(const Quad&, const Quad&) = default;
};

// A set of quads, in the order they were first added. Terms are made
// through the dataset and shared by every quad that uses them; a term is
// never removed. Not safe for use from several threads at once while any
// of them adds.
class RdfDataset {
 public:
  RdfDataset();

  // The term for an IRI, a blank node label (without "_:"), or a literal.
  // The same arguments give the same term. A literal's datatype is an IRI
  // term of this dataset; with a language tag it is rdf:langString
  // whatever `datatype` says.
  TermId iri(std::string_view iri);
  TermId blankNode(std::string_view label);
  TermId literal(std::string_view lexical, TermId datatype, std::string_view language = {});
  TermId literal(std::string_view lexical, std::string_view datatypeIri,
                 std::string_view language = {});

  // Adds a quad unless the dataset holds it already; whether it was added.
  // `graph` is kNoTerm for the default graph. The terms must be this
  // dataset's.
  bool add(const Quad& quad);
  bool add(TermId subject, TermId predicate, TermId object, TermId graph = kNoTerm) {
    return add(Quad{subject, predicate, object, graph});
  }

  const Term& term(TermId id) const noexcept { return terms_[id]; }
  std::size_t termCount() const noexcept { return terms_.size(); }
  const std::vector<Quad>& quads() const noexcept { return quads_; }
  std::size_t size() const noexcept { return quads_.size(); }
  bool empty() const noexcept { return quads_.empty(); }

  // Room for `quads` quads and about as many terms.
  void reserve(std::size_t quads);

 private:
  friend class RdfConverter;

  // A slot of an open-addressing table: the upper half of an entry's hash
  // beside its index, so that a probe settles most mismatches without
  // touching the entry. `index` is kNoTerm in a free slot.
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t index = kNoTerm;
  };

  TermId intern(TermKind kind, std::string_view value, const SharedString* shared, TermId datatype,
                std::string_view language);
  // Appends quads known to be distinct from each other and from every quad
  // held; they join the index when `add` next needs it.
  void appendDistinct(const Quad* quads, std::size_t count);
  void indexQuads();
  void rehashTerms(std::size_t size);  // a power of two

  std::vector<Term> terms_;
  std::vector<Slot> termSlots_;
  std::vector<Quad> quads_;
  std::vector<Slot> quadSlots_;
  std::size_t indexed_ = 0;  // quads_[0, indexed_) are in quadSlots_
};

// Whether `iri` starts with a scheme: a letter, then letters, digits, "+",
// "-" or ".", then ":".
bool hasIriScheme(std::string_view iri) noexcept;

// Whether `iri` can stand in a dataset and be read back from N-Quads as
// itself: it has a scheme and holds no character that an IRI cannot hold
// (controls, space, and <>"{}|^`\).
bool isWritableIri(std::string_view iri) noexcept;

// Whether `tag` is a well-formed language tag: letters, then runs of
// letters and digits, each after a "-".
bool isWellFormedLanguageTag(std::string_view tag) noexcept;

// Writes terms and quads in the canonical form of N-Quads: IRIs in angle
// brackets, blank nodes as "_:label", literals quoted with only '"', '\',
// line feed, carriage return, and the other control characters escaped
// (`\"`, `\\`, `\n`, `\r`, `\b`, `\t`, `\f`, else `\u00XX`), "@language"
// or "^^<datatype>" after them unless the datatype is xsd:string. One quad
// per line, each ended by "\n". IRIs are written as they are: a dataset
// that `ToRDF` or the reader made holds only IRIs that `isWritableIri`
// takes. Characters an IRI cannot hold between angle brackets (controls,
// space, and <>"{}|^`\), in a dataset built by hand, are written as
// `\uXXXX`, which keeps the line one quad but does not read back:
// `canonicalize` refuses such a dataset.
void appendTerm(std::string& out, const RdfDataset& dataset, TermId term);
void appendQuad(std::string& out, const RdfDataset& dataset, const Quad& quad);

// Every quad of `dataset` in the order it holds them.
std::string toNQuads(const RdfDataset& dataset);

}  // namespace orvid
