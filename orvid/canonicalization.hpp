// Canonical form of RDF datasets: blank nodes relabelled "_:c14n0",
// "_:c14n1", ... by the structure of the graph around them, so that two
// datasets that differ only in their blank node labels and the order of
// their quads have the same canonical N-Quads, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
  // The bound on all the work spent telling apart blank nodes that look
  // alike, in the whole call: unlike the bound per blank node it does not
  // grow with the blank nodes, so it bounds the time a refusal takes. By
  // default it grows with the size of the dataset only, and only past a
  // few MB, so that a large dataset of many small look-alike pieces still
  // passes while refusing an input of a few MB takes a second at most. Counted in units of about
  // the cost of hashing one byte, so that the count follows the time taken whatever the shape of
  // the graph: each byte hashed, or put on a path that the orders of look-alike nodes are compared
  // by, counts one; each hashing counts 200 more and each node placed in an order 32 more, for
  // their fixed costs; and each level of the hashing past the 1,024th counts 256 more, as the
  // levels no longer stay in the processor's caches by then.
  // 0 means kDefaultCanonicalizationTotalWorkLimit, or
  // kCanonicalizationTotalWorkPerByte for each byte of the dataset's
  // N-Quads where that is more.
  std::uint64_t totalWorkLimit = 0;
  // The bound on the working state built while telling look-alike blank
  // nodes apart, in bytes: the stack of neighbourhoods being hashed (one
  // level per blank node that a chain of look-alike nodes leads to), their
  // paths and the state of the search over orders, and the labels that
  // each look-alike node's hashing issued, kept until its group is
  // labelled. Counted from the buffers' capacities as they grow, beside
  // the memory in proportion to the dataset that every call needs. 0 means
  // kDefaultCanonicalizationMemoryLimit.
  std::size_t memoryLimit = 0;
  // Asked every thousand hashings or so while look-alike blank nodes are
  // told apart: true stops the call with CANCELLED (see
  // `Options::Cancelled`). `API::Canonize` passes its options' own.
  std::function<bool()> cancelled{};
};

// The default bound per blank node. Within it: rings of up to about five
// hundred look-alike blank nodes, cliques of up to six (every ordered pair
// linked), binary trees of 255, and copies of such components, as many as
// the total bound allows; a clique of eight or more, or complete bipartite
// pieces joined together so that the search explodes, ends with
// CANONICALIZATION_WORK_LIMIT after at most 1024 x 64 hashings when small.
inline constexpr std::size_t kDefaultCanonicalizationWorkLimit = 1024;
inline constexpr std::size_t kCanonicalizationWorkFloorNodes = 64;

// The default total bound: under a second's work on a current x86-64 core
// (some two units a nanosecond), so that refusing any input takes about a
// second at most once it is read. Within it: datasets whose blank nodes
// are told apart by their own quads, in any number (they need no such
// work); a ring or chain of 1,024 look-alike nodes, the longest that the
// bound per blank node lets through (1.1 billion); the benchmark's 100,000
// look-alike blank nodes in 20,000 small rings and cliques (1.2 billion).
// A longer ring of look-alike nodes ends with CANONICALIZATION_WORK_LIMIT;
// more of those small components pass too, the bound growing with the
// dataset (see below).
inline constexpr std::uint64_t kDefaultCanonicalizationTotalWorkLimit = 1'600'000'000;
// Past about 4 MB of N-Quads, the default total bound is this much for each
// byte (the benchmark's small look-alike components take about 170): the
// time a refusal takes grows with the input from there, as reading it
// does.
inline constexpr std::uint64_t kCanonicalizationTotalWorkPerByte = 400;

// The default bound on the working state, 64 MiB. Within it: a chain of
// some 70,000 look-alike blank nodes (two copies of a list of that many
// items: each level of the hashing holds about a kilobyte), or a pair of
// look-alike blank nodes with 400,000 neighbours each; what the other
// bounds let through otherwise needs a few MB at most (the benchmark's
// small rings and cliques, 8 MB). A ring of more than about 60,000
// look-alike nodes ends here before the total bound, the longer the
// sooner.
inline constexpr std::size_t kDefaultCanonicalizationMemoryLimit = std::size_t{64} << 20;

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
// work than `workLimitPerBlankNode` or `totalWorkLimit` allows, or more
// working state than `memoryLimit`; its detail names the bound passed,
// its value (with the number of blank nodes, for the bound per blank
// node) and the option and command-line flag that raise it. Like the values of error.hpp it lives
// in static storage; it is not one of that table's values, so `isShared()` is false for it.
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
// the size of the dataset's N-Quads text, and at most `memoryLimit` more.
// Safe to call from several threads at once.
Result<CanonicalDataset> canonicalize(const RdfDataset& dataset,
                                      const CanonicalizationOptions& options = {});

}  // namespace orvid
