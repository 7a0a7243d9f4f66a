// Builds a small dataset from the input, canonicalises it, and again after
// relabelling its blank nodes and shuffling its quads (both derived from
// the input). Each issued map must turn its own input into its canonical
// N-Quads, one sorted line per quad; the two canonical forms must be the
// same, or, for a dataset that relates blank nodes through named graphs,
// the same but for their labels.
//
// The hashing relates a blank node to each other blank node of a quad by
// position and predicate only, not by the quad's remaining term, so blank
// nodes that two blank nodes of a named graph's quad relate can hash alike
// without being interchangeable, and the input order then decides between
// them (fuzz/FINDINGS.md, F7). The inputs that must come out identical
// hold two blank nodes in a quad only in the default graph.
//
// Input: a first byte of options (bits 0-2: blank nodes, 1 to 8; bit 3:
// SHA-384; bits 4-6: the work limit per blank node, 1 to 8, kept small so
// that a graph that makes the search explode ends fast; bit 7: quads of
// named graphs may hold several blank nodes), then three bytes per quad
// (subject; predicate and graph; object), at most 32 quads. The terms are
// the blank nodes, two IRIs and, as objects, two literals. With fewer than
// 32 quads, a byte left over after the last whole one sets a small total
// work limit (1 + 2048 times it), and a second one a small memory limit
// (512 + 64 times it: from less than one level of the hashing to about
// fifteen), so that refusals from deep inside the hashing are exercised
// too.
//
// Whether a graph right at a limit passes can depend on the order in which
// look-alike nodes are tried, so two different verdicts are allowed when
// the one that failed passes with four times the limits, with the same
// output.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzzSupport.hpp"
#include "orvid/canonicalization.hpp"
#include "orvid/error.hpp"
#include "orvid/rdfDataset.hpp"

namespace {

using namespace orvid;

constexpr std::size_t kMaxQuads = 32;

// A term of the input: a blank node by its number, else an IRI or literal.
struct Node {
  bool blank = false;
  std::size_t index = 0;
};

struct Input {
  std::size_t blanks = 1;
  bool sha384 = false;
  std::size_t limit = 1;
  std::uint64_t totalLimit = 0;  // 0: the default
  std::size_t memoryLimit = 0;   // 0: the default
  bool free = false;             // named graphs' quads with several blank nodes
  struct QuadOf {
    Node subject, object;
    std::size_t predicate = 0;
    bool hasGraph = false;
    Node graph;
  };
  std::vector<QuadOf> quads;
};

Input read(const std::uint8_t* data, std::size_t size) {
  Input in;
  if (size == 0) return in;
  in.blanks = 1 + (data[0] & 7);
  in.sha384 = (data[0] & 8) != 0;
  in.limit = 1 + ((data[0] >> 4) & 7);
  in.free = (data[0] & 0x80) != 0;
  const auto node = [&](std::uint8_t byte, std::size_t others) {
    const std::size_t n = byte % (in.blanks + others);
    return n < in.blanks ? Node{true, n} : Node{false, n - in.blanks};
  };
  std::size_t at = 1;
  for (; at + 3 <= size && in.quads.size() < kMaxQuads; at += 3) {
    Input::QuadOf q;
    q.subject = node(data[at], 2);
    q.predicate = data[at + 1] & 1;
    const unsigned graph = (data[at + 1] >> 1) & 3;
    q.hasGraph = graph != 0;
    q.graph = graph == 1 ? Node{false, 0} : node(data[at + 1] >> 3, 1);
    q.object = node(data[at + 2], 4);
    const int blanks =
        int{q.subject.blank} + int{q.object.blank} + int{q.hasGraph && q.graph.blank};
    if (!in.free && q.hasGraph && blanks > 1) q.hasGraph = false;
    in.quads.push_back(q);
  }
  if (in.quads.size() < kMaxQuads && at < size) in.totalLimit = 1 + std::uint64_t{data[at]} * 2048;
  if (in.quads.size() < kMaxQuads && at + 1 < size) in.memoryLimit = 512 + data[at + 1] * 64;
  return in;
}

// Random numbers from a seed taken from the whole input.
class Random {
 public:
  Random(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) state_ = (state_ ^ data[i]) * 0x100000001B3u;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  std::uint64_t state_ = 0xCBF29CE484222325u;
};

// The dataset of `in`, its quads in `order`, blank node n labelled
// labels[n].
RdfDataset build(const Input& in, const std::vector<std::size_t>& order,
                 const std::vector<std::string>& labels) {
  RdfDataset d;
  const auto term = [&](const Node& n, bool object) -> TermId {
    if (n.blank) return d.blankNode(labels[n.index]);
    if (object && n.index >= 2) return d.literal(n.index == 2 ? "v" : "w\n", kNoTerm);
    return d.iri(n.index == 0 ? "http://ex/i0" : "http://ex/i1");
  };
  for (const std::size_t i : order) {
    const Input::QuadOf& q = in.quads[i];
    d.add(term(q.subject, false), d.iri(q.predicate == 0 ? "http://ex/p" : "http://ex/q"),
          term(q.object, true), q.hasGraph ? term(q.graph, false) : kNoTerm);
  }
  return d;
}

std::string sortedLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n') + 1;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string_view line : lines) out += line;
  return out;
}

// The lines of canonical N-Quads with every label cut to "_:", sorted.
std::string withoutLabels(std::string_view nquads) {
  std::string out;
  for (std::size_t i = 0; i < nquads.size(); ++i) {
    out += nquads[i];
    if (nquads[i] == ':' && i > 0 && nquads[i - 1] == '_') {
      while (i + 1 < nquads.size() && nquads[i + 1] != ' ') ++i;
    }
  }
  return sortedLines(out);
}

// The issued map names each blank node of `d` once, in order, and
// relabelling `d` by it gives the canonical N-Quads.
void checkIssued(const Input& in, const std::vector<std::size_t>& order,
                 const std::vector<std::string>& labels, const RdfDataset& d,
                 const CanonicalDataset& c, const char* which) {
  std::size_t blanks = 0;
  for (TermId t = 0; t < d.termCount(); ++t) {
    blanks += d.term(t).kind == TermKind::BlankNode ? 1 : 0;
  }
  if (c.issued.size() != blanks) fuzz::fail(std::string(which) + ": not every blank node issued");
  std::map<std::string, std::string> issued;
  for (std::size_t i = 0; i < c.issued.size(); ++i) {
    if (c.issued[i].second != "c14n" + std::to_string(i)) {
      fuzz::fail(std::string(which) + ": labels issued out of order");
    }
    if (!issued.emplace(c.issued[i].first, c.issued[i].second).second) {
      fuzz::fail(std::string(which) + ": a blank node issued twice");
    }
  }
  std::vector<std::string> relabelled(labels.size());
  for (std::size_t n = 0; n < labels.size(); ++n) {
    const auto found = issued.find(labels[n]);
    relabelled[n] = found == issued.end() ? labels[n] : found->second;
  }
  if (sortedLines(toNQuads(build(in, order, relabelled))) != c.nquads) {
    fuzz::fail(std::string(which) + ": the issued map does not give the canonical N-Quads:\n" +
               c.nquads);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Input in = read(data, size);
  Random random(data, size);

  std::vector<std::size_t> order(in.quads.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<std::string> labels(in.blanks);
  for (std::size_t n = 0; n < in.blanks; ++n) labels[n] = "b" + std::to_string(n);
  const RdfDataset first = build(in, order, labels);

  // The same dataset, blank nodes relabelled in a random order, quads in
  // another.
  std::vector<std::size_t> shuffled = order;
  for (std::size_t i = shuffled.size(); i > 1; --i)
    std::swap(shuffled[i - 1], shuffled[random.below(i)]);
  std::vector<std::size_t> rename(in.blanks);
  for (std::size_t n = 0; n < in.blanks; ++n) rename[n] = n;
  for (std::size_t i = rename.size(); i > 1; --i) std::swap(rename[i - 1], rename[random.below(i)]);
  std::vector<std::string> otherLabels(in.blanks);
  for (std::size_t n = 0; n < in.blanks; ++n) otherLabels[n] = "x" + std::to_string(rename[n]);
  const RdfDataset second = build(in, shuffled, otherLabels);

  CanonicalizationOptions options;
  options.hash = in.sha384 ? HashAlgorithm::SHA384 : HashAlgorithm::SHA256;
  options.workLimitPerBlankNode = in.limit;
  options.totalWorkLimit = in.totalLimit;
  options.memoryLimit = in.memoryLimit;
  auto a = canonicalize(first, options);
  auto b = canonicalize(second, options);
  for (const Error* err : {&a.error, &b.error}) {
    if (*err && *err != CANONICALIZATION_WORK_LIMIT) {
      fuzz::fail("canonicalize failed: " + err->describe());
    }
  }
  if (a.error && b.error) return 0;
  if (a.error || b.error) {
    CanonicalizationOptions more = options;
    more.workLimitPerBlankNode *= 4;
    more.totalWorkLimit *= 4;
    more.memoryLimit *= 4;
    auto& failed = a.error ? a : b;
    failed = canonicalize(a.error ? first : second, more);
    if (failed.error) {
      fuzz::fail("one labelling passes the work limit and another fails it even with 4 times it");
    }
  }
  if (in.free) {
    if (withoutLabels(a.value.nquads) != withoutLabels(b.value.nquads)) {
      fuzz::fail("relabelling changed more than the labels of the canonical form of\n" +
                 toNQuads(first) + "---\n" + a.value.nquads + "--- and of\n" + toNQuads(second) +
                 "---\n" + b.value.nquads);
    }
  } else if (a.value.nquads != b.value.nquads) {
    fuzz::fail("relabelling changed the canonical form of\n" + toNQuads(first) + "---\n" +
               a.value.nquads + "--- and of\n" + toNQuads(second) + "---\n" + b.value.nquads);
  }
  if (std::count(a.value.nquads.begin(), a.value.nquads.end(), '\n') !=
      static_cast<std::ptrdiff_t>(first.size())) {
    fuzz::fail("the canonical form does not hold one line per quad");
  }
  checkIssued(in, order, labels, first, a.value, "first");
  checkIssued(in, shuffled, otherLabels, second, b.value, "relabelled");
  return 0;
}
