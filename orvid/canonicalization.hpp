// Canonical form of RDF datasets: blank nodes relabelled "_:c14n0",
// "_:c14n1", ... by the structure of the graph around them, so that two
// datasets that differ only in their blank node labels and the order of
// their quads have the same canonical N-Quads, byte for byte.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "orvid/error.hpp"
#include "orvid/rdfDataset.hpp"

namespace orvid {

enum class HashAlgorithm { SHA256, SHA384 };

struct CanonicalizationOptions {
  // The hash that labels are derived from; it changes the labels issued,
  // not which datasets come out alike.
  HashAlgorithm hash = HashAlgorithm::SHA256;
  // The bound on the work spent telling apart blank nodes that look alike
  // from their own quads: how many times the neighbourhood of a blank node
  // may be hashed, in the whole call, per blank node of the dataset (a
  // dataset of fewer than kCanonicalizationWorkFloorNodes blank nodes
  // counts as that many, so that small ones are not cut off). 0 means
  // kDefaultCanonicalizationWorkLimit.
  std::size_t workLimitPerBlankNode = 0;
};

// The default bound per blank node. Within it: rings of up to about five
// hundred look-alike blank nodes, cliques of up to six (every ordered pair
// linked), binary trees of 255, and any number of copies of such
// components; a clique of eight or more, or complete bipartite pieces
// joined together so that the search explodes, ends with
// CANONICALIZATION_WORK_LIMIT after at most 1024 x 64 hashings when small.
inline constexpr std::size_t kDefaultCanonicalizationWorkLimit = 1024;
inline constexpr std::size_t kCanonicalizationWorkFloorNodes = 64;

// The canonical form of a dataset.
struct CanonicalDataset {
  // One line per quad in canonical N-Quads (the form `appendQuad` writes),
  // blank nodes under their canonical labels, lines sorted by byte (the
  // code point order of UTF-8), each ended by "\n". Empty for an empty
  // dataset.
  std::string nquads;
  // Each blank node of the dataset: its label there and its canonical
  // label, both without "_:", in the order the canonical labels were
  // issued ("c14n0" first).
  std::vector<std::pair<std::string, std::string>> issued;
};

// Returned, compared by identity, when canonicalisation would take more
// work than `workLimitPerBlankNode` allows; its detail gives the bound and
// the number of blank nodes. Like the values of error.hpp it lives in
// static storage; it is not one of that table's values, so `isShared()`
// is false for it.
extern const Error CANONICALIZATION_WORK_LIMIT;

// The canonical form of `dataset`. Blank nodes that its structure cannot
// tell apart (the nodes of a ring, two copies of one component) may be
// matched to canonical labels either way, so `issued` is then one of the
// equally good relabellings. `nquads` is the same for every relabelling and
// quad order of the same dataset, but for a limit of the algorithm: a
// blank node is related to another through a quad by position and
// predicate alone, not by the quad's graph name (nor, where the relation
// is through the graph name, by its other term), so two blank nodes that
// differ only in which named graph relates them to others can hash alike,
// and the input order then decides which is labelled first. Errors:
// CANONICALIZATION_WORK_LIMIT (whether a dataset right at the bound passes
// can depend on the order in which look-alike nodes are tried); INVALID_INPUT,
// with the quad in its detail, for a quad that is not RDF (a subject that is
// not an IRI or blank node, a predicate that is not an IRI, a graph name
// that is a literal, a term that is not the dataset's, an IRI, language
// tag or datatype that N-Quads cannot write as itself, see
// `isWritableIri`). Reads `dataset`
// only, which must not change during the call; needs memory of a few times
// the size of the dataset's N-Quads text. Safe to call from several
// threads at once.
Result<CanonicalDataset> canonicalize(const RdfDataset& dataset,
                                      const CanonicalizationOptions& options = {});

}  // namespace orvid
