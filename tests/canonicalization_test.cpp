#include "orvid/canonicalization.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvid/error.hpp"
#include "orvid/rdfDataset.hpp"

namespace orvid {
namespace {

// ---------------------------------------------------------------------------
// Fixtures

// A dataset from lines of N-Quads whose terms hold no spaces or escapes:
// <iri>, _:label, "lexical" with an optional @language or ^^<datatype>.
RdfDataset datasetOf(std::string_view text) {
  RdfDataset d;
  const auto term = [&d](std::string_view t) -> TermId {
    if (t.starts_with('<')) return d.iri(t.substr(1, t.size() - 2));
    if (t.starts_with("_:")) return d.blankNode(t.substr(2));
    const std::size_t close = t.rfind('"');
    const std::string_view lexical = t.substr(1, close - 1);
    const std::string_view rest = t.substr(close + 1);
    if (rest.starts_with('@')) return d.literal(lexical, kNoTerm, rest.substr(1));
    if (rest.starts_with("^^")) return d.literal(lexical, rest.substr(3, rest.size() - 4));
    return d.literal(lexical, kNoTerm);
  };
  while (!text.empty()) {
    std::string_view line = text.substr(0, text.find('\n'));
    text.remove_prefix(std::min(text.size(), line.size() + 1));
    if (line.empty()) continue;
    EXPECT_TRUE(line.ends_with(" .")) << line;
    line.remove_suffix(2);
    std::vector<TermId> terms;
    while (!line.empty()) {
      const std::string_view t = line.substr(0, line.find(' '));
      terms.push_back(term(t));
      line.remove_prefix(std::min(line.size(), t.size() + 1));
    }
    EXPECT_TRUE(terms.size() == 3 || terms.size() == 4);
    d.add(terms[0], terms[1], terms[2], terms.size() == 4 ? terms[3] : kNoTerm);
  }
  return d;
}

// The lines of `text` sorted and joined again.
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

// A copy of `d` with its quads in `order` and each blank node relabelled
// by `rename`.
RdfDataset copyOf(const RdfDataset& d, const std::function<std::string(std::string_view)>& rename,
                  const std::vector<std::size_t>& order) {
  RdfDataset out;
  const auto copy = [&](TermId id) -> TermId {
    if (id == kNoTerm) return kNoTerm;
    const Term& t = d.term(id);
    switch (t.kind) {
      case TermKind::IRI:
        return out.iri(t.value.view());
      case TermKind::BlankNode:
        return out.blankNode(rename(t.value.view()));
      case TermKind::Literal:
        return out.literal(t.value.view(), out.iri(d.term(t.datatype).value.view()),
                           t.language.view());
    }
    return kNoTerm;
  };
  for (const std::size_t i : order) {
    const Quad& q = d.quads()[i];
    out.add(copy(q.subject), copy(q.predicate), copy(q.object), copy(q.graph));
  }
  return out;
}

std::vector<std::string> blankLabels(const RdfDataset& d) {
  std::vector<std::string> labels;
  for (TermId t = 0; t < d.termCount(); ++t) {
    if (d.term(t).kind == TermKind::BlankNode) labels.emplace_back(d.term(t).value.view());
  }
  return labels;
}

// `d` with its blank nodes given fresh labels in a random order and its
// quads shuffled; `renamed` receives the old label of each new one.
RdfDataset shuffled(const RdfDataset& d, std::uint32_t seed,
                    std::map<std::string, std::string>& renamed) {
  std::mt19937 random(seed);
  std::vector<std::string> labels = blankLabels(d);
  std::shuffle(labels.begin(), labels.end(), random);
  std::map<std::string, std::string, std::less<>> fresh;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    fresh[labels[i]] = "n" + std::to_string(i);
    renamed["n" + std::to_string(i)] = labels[i];
  }
  std::vector<std::size_t> order(d.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  return copyOf(
      d, [&](std::string_view label) { return fresh.find(label)->second; }, order);
}

// The canonical form of `d`, failing the test on an error.
CanonicalDataset canonical(const RdfDataset& d, CanonicalizationOptions options = {}) {
  auto [out, err] = canonicalize(d, options);
  EXPECT_FALSE(err) << err.describe();
  return out;
}

// `issued` names every blank node of `d` once, c14n0 first, and relabelling
// `d` by it gives exactly the canonical N-Quads.
void expectIssuedMatches(const RdfDataset& d, const CanonicalDataset& c) {
  std::vector<std::string> labels = blankLabels(d);
  ASSERT_EQ(c.issued.size(), labels.size());
  std::map<std::string, std::string, std::less<>> map;
  for (std::size_t i = 0; i < c.issued.size(); ++i) {
    EXPECT_EQ(c.issued[i].second, "c14n" + std::to_string(i));
    EXPECT_TRUE(map.emplace(c.issued[i].first, c.issued[i].second).second) << c.issued[i].first;
  }
  std::vector<std::size_t> order(d.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const RdfDataset relabelled = copyOf(
      d,
      [&](std::string_view label) {
        const auto found = map.find(label);
        EXPECT_NE(found, map.end()) << label;
        return found == map.end() ? std::string() : found->second;
      },
      order);
  EXPECT_EQ(sortedLines(toNQuads(relabelled)), c.nquads);
}

// The lower-case hex hash of `text`, as the tests derive expected labels.
std::string hashHex(HashAlgorithm algorithm, std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const bool ok =
      EVP_Digest(text.data(), text.size(), digest, &size,
                 algorithm == HashAlgorithm::SHA384 ? EVP_sha384() : EVP_sha256(), nullptr) == 1;
  EXPECT_TRUE(ok);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

// Generated shapes, as N-Quads text. Labels are given in order, so a test
// that needs them scrambled shuffles them.
constexpr std::string_view kP = "<http://ex/p>";

std::string link(const std::string& from, const std::string& to, std::string_view p = kP) {
  return "_:" + from + " " + std::string(p) + " _:" + to + " .\n";
}

std::string ring(std::size_t n, bool bothWays, const std::string& prefix = "r") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string a = prefix + std::to_string(i);
    const std::string b = prefix + std::to_string((i + 1) % n);
    out += link(a, b);
    if (bothWays) out += link(b, a);
  }
  return out;
}

// Every ordered pair of `n` blank nodes linked.
std::string clique(std::size_t n, const std::string& prefix = "k") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if (i != j) out += link(prefix + std::to_string(i), prefix + std::to_string(j));
    }
  }
  return out;
}

std::string copies(std::size_t count, const std::function<std::string(const std::string&)>& of) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += of("c" + std::to_string(i) + "_");
  return out;
}

// A binary tree of blank nodes whose children look alike.
std::string tree(std::size_t depth, const std::string& node = "t") {
  if (depth == 0) return {};
  std::string out;
  for (const char* child : {"0", "1"}) {
    out += link(node, node + child);
    out += tree(depth - 1, node + child);
  }
  return out;
}

// Two copies of a chain of `n` blank nodes, each told from the others of
// its chain by a literal but not from its twin in the other copy: hashing
// a node of one copy follows the chain down to its end, a level deeper
// per node, and labels the whole copy at once.
std::string twoChains(std::size_t n) {
  return copies(2, [n](const std::string& p) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string node = p + std::to_string(i);
      out += "_:" + node + " <http://ex/v> \"" + std::to_string(i) + "\" .\n";
      if (i + 1 < n) out += link(node, p + std::to_string(i + 1));
    }
    return out;
  });
}

// Random quads over a few blank nodes and IRIs, some in named graphs named
// by either.
std::string randomGraph(std::uint32_t seed, std::size_t blanks, std::size_t quads) {
  std::mt19937 random(seed);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const auto node = [&]() -> std::string {
    if (pick(4) == 0) return "<http://ex/i" + std::to_string(pick(2)) + ">";
    return "_:x" + std::to_string(pick(blanks));
  };
  std::string out;
  for (std::size_t i = 0; i < quads; ++i) {
    out += node() + " <http://ex/p" + std::to_string(pick(2)) + "> ";
    out += pick(5) == 0 ? "\"v" + std::to_string(pick(2)) + "\"" : node();
    if (pick(3) == 0) out += " " + node();
    out += " .\n";
  }
  return out;
}

// ---------------------------------------------------------------------------
// Datasets without blank nodes: their N-Quads, sorted

TEST(Canonicalize, WithoutBlankNodesSortsTheLinesByByte) {
  RdfDataset d;
  const TermId p = d.iri("http://ex/p");
  d.add(d.iri("http://ex/b"), p, d.literal("z", kNoTerm));
  d.add(d.iri("http://ex/a"), p, d.literal("\xC3\xA9", kNoTerm));
  d.add(d.iri("http://ex/a"), p, d.literal("e", kNoTerm, "en"));
  d.add(d.iri("http://ex/B"), p, d.literal("1", "http://www.w3.org/2001/XMLSchema#integer"),
        d.iri("http://ex/g"));
  d.add(d.iri("http://ex/a"), p, d.literal("a\"b\nc", kNoTerm));
  const CanonicalDataset c = canonical(d);
  EXPECT_EQ(c.nquads,
            "<http://ex/B> <http://ex/p> \"1\"^^<http://www.w3.org/2001/XMLSchema#integer> "
            "<http://ex/g> .\n"
            "<http://ex/a> <http://ex/p> \"a\\\"b\\nc\" .\n"
            "<http://ex/a> <http://ex/p> \"e\"@en .\n"
            "<http://ex/a> <http://ex/p> \"\xC3\xA9\" .\n"
            "<http://ex/b> <http://ex/p> \"z\" .\n");
  EXPECT_TRUE(c.issued.empty());

  const CanonicalDataset empty = canonical(RdfDataset());
  EXPECT_EQ(empty.nquads, "");
  EXPECT_TRUE(empty.issued.empty());
}

// ---------------------------------------------------------------------------
// Outputs derived by hand: the hashes are those the derivation names,
// computed here; which order they come in is what decides the labels.

// _:x -p-> _:y, and _:y has the literal. Each blank node's own quads hash
// differently, so the lesser hash gets c14n0. `yFirst` is the order worked
// out independently of this code.
struct ChainCase {
  HashAlgorithm hash;
  const char* literal;
  bool yFirst;
};

constexpr ChainCase kChainCases[] = {
    {HashAlgorithm::SHA256, "v0", true},
    {HashAlgorithm::SHA256, "v1", false},
    {HashAlgorithm::SHA384, "v1", true},
    {HashAlgorithm::SHA384, "v4", false},
};

TEST(Canonicalize, ChainOfTwoBlankNodes) {
  for (const auto& c : kChainCases) {
    const std::string v = c.literal;
    SCOPED_TRACE(v + (c.hash == HashAlgorithm::SHA384 ? " SHA-384" : " SHA-256"));
    const std::string hx = hashHex(c.hash, "_:a <http://ex/p> _:z .\n");
    const std::string hy =
        hashHex(c.hash, "_:a <http://ex/q> \"" + v + "\" .\n_:z <http://ex/p> _:a .\n");
    ASSERT_EQ(hy < hx, c.yFirst);
    const std::string want =
        c.yFirst ? "_:c14n0 <http://ex/q> \"" + v + "\" .\n_:c14n1 <http://ex/p> _:c14n0 .\n"
                 : "_:c14n0 <http://ex/p> _:c14n1 .\n_:c14n1 <http://ex/q> \"" + v + "\" .\n";
    const std::vector<std::pair<std::string, std::string>> issued =
        c.yFirst ? std::vector<std::pair<std::string, std::string>>{{"y", "c14n0"}, {"x", "c14n1"}}
                 : std::vector<std::pair<std::string, std::string>>{{"x", "c14n0"}, {"y", "c14n1"}};
    const CanonicalizationOptions options{c.hash, 0};
    const CanonicalDataset got = canonical(
        datasetOf("_:x <http://ex/p> _:y .\n_:y <http://ex/q> \"" + v + "\" .\n"), options);
    EXPECT_EQ(got.nquads, want);
    EXPECT_EQ(got.issued, issued);
  }
}

// _:a -p-> _:b with "1", _:c -p-> _:d with "2": _:a and _:c share the hash
// of their own quads, so they are told apart by their neighbours, which
// are named first.
TEST(Canonicalize, LookAlikesToldApartByNamedNeighbours) {
  for (const HashAlgorithm hash : {HashAlgorithm::SHA256, HashAlgorithm::SHA384}) {
    const auto h = [hash](const std::string& text) { return hashHex(hash, text); };
    const std::string hb = h("_:a <http://ex/q> \"1\" .\n_:z <http://ex/p> _:a .\n");
    const std::string hd = h("_:a <http://ex/q> \"2\" .\n_:z <http://ex/p> _:a .\n");
    const int kb = hb < hd ? 0 : 1;
    const int kd = 1 - kb;
    const auto nDegree = [&](int k) {
      const std::string label = "_:c14n" + std::to_string(k);
      return h(h("o<http://ex/p>" + label) + label);
    };
    const int ka = nDegree(kb) < nDegree(kd) ? 2 : 3;
    const int kc = 5 - ka;
    const auto l = [](int k) { return "_:c14n" + std::to_string(k); };
    const std::string want = sortedLines(l(ka) + " <http://ex/p> " + l(kb) + " .\n" + l(kb) +
                                         " <http://ex/q> \"1\" .\n" + l(kc) + " <http://ex/p> " +
                                         l(kd) + " .\n" + l(kd) + " <http://ex/q> \"2\" .\n");
    const RdfDataset d = datasetOf(
        "_:a <http://ex/p> _:b .\n_:b <http://ex/q> \"1\" .\n"
        "_:c <http://ex/p> _:d .\n_:d <http://ex/q> \"2\" .\n");
    const CanonicalDataset got = canonical(d, {hash, 0});
    EXPECT_EQ(got.nquads, want);
    const std::vector<std::pair<std::string, std::string>> issued = {
        {kb == 0 ? "b" : "d", "c14n0"},
        {kb == 0 ? "d" : "b", "c14n1"},
        {ka == 2 ? "a" : "c", "c14n2"},
        {ka == 2 ? "c" : "a", "c14n3"}};
    EXPECT_EQ(got.issued, issued);
  }
}

// Blank nodes as graph names: a graph's node is related to what its quads
// hold by position, not predicate.
TEST(Canonicalize, BlankNodesAsGraphNames) {
  const std::string hx = hashHex(HashAlgorithm::SHA256, "<http://ex/s> <http://ex/p> _:a _:z .\n");
  const std::string hg =
      hashHex(HashAlgorithm::SHA256,
              "<http://ex/s> <http://ex/p> _:z _:a .\n_:a <http://ex/src> \"feed\" .\n");
  const std::string x = hx < hg ? "_:c14n0" : "_:c14n1";
  const std::string g = hx < hg ? "_:c14n1" : "_:c14n0";
  const CanonicalDataset got = canonical(
      datasetOf("<http://ex/s> <http://ex/p> _:x _:g .\n_:g <http://ex/src> \"feed\" .\n"));
  EXPECT_EQ(got.nquads, "<http://ex/s> <http://ex/p> " + x + " " + g + " .\n" + g +
                            " <http://ex/src> \"feed\" .\n");

  EXPECT_EQ(canonical(datasetOf("_:g <http://ex/p> \"x\" _:g .\n")).nquads,
            "_:c14n0 <http://ex/p> \"x\" _:c14n0 .\n");
}

// A quad is among a blank node's quads once, even where the node fills two
// places of it: its line is hashed once.
TEST(Canonicalize, NodeInTwoPlacesOfAQuadHashesItOnce) {
  const std::string hs = hashHex(HashAlgorithm::SHA256, "_:a <http://ex/p> _:a .\n");
  const std::string ht = hashHex(HashAlgorithm::SHA256, "_:a <http://ex/q> \"v0\" .\n");
  const std::string s = hs < ht ? "_:c14n0" : "_:c14n1";
  const std::string t = hs < ht ? "_:c14n1" : "_:c14n0";
  const CanonicalDataset got =
      canonical(datasetOf("_:s <http://ex/p> _:s .\n_:t <http://ex/q> \"v0\" .\n"));
  EXPECT_EQ(got.nquads,
            sortedLines(s + " <http://ex/p> " + s + " .\n" + t + " <http://ex/q> \"v0\" .\n"));
}

// Graphs with automorphisms: whichever of the look-alike nodes is named
// first, the output is the same.
TEST(Canonicalize, AutomorphicGraphs) {
  // Around a ring of look-alike nodes the labels follow the links one way
  // or the other: the way whose related hash, from the node's own quads,
  // is less.
  const std::string own =
      hashHex(HashAlgorithm::SHA256, "_:a <http://ex/p> _:z .\n_:z <http://ex/p> _:a .\n");
  const bool forward = hashHex(HashAlgorithm::SHA256, "o<http://ex/p>" + own) <
                       hashHex(HashAlgorithm::SHA256, "s<http://ex/p>" + own);
  const auto ringOut = [&](std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string a = "c14n" + std::to_string(i);
      const std::string b = "c14n" + std::to_string((i + 1) % n);
      out += forward ? link(a, b) : link(b, a);
    }
    return sortedLines(out);
  };
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  const Case cases[] = {
      {"ring of 3", ring(3, false), ringOut(3)},
      {"ring of 5", ring(5, false), ringOut(5)},
      {"symmetric pair", link("x", "y") + link("y", "x"),
       "_:c14n0 <http://ex/p> _:c14n1 .\n_:c14n1 <http://ex/p> _:c14n0 .\n"},
      // Two copies of the first chain: its node with the literal comes
      // first under SHA-256, and each copy is named whole before the other.
      {"two identical components",
       copies(2,
              [](const std::string& p) {
                return link(p + "x", p + "y") + "_:" + p + "y <http://ex/q> \"v0\" .\n";
              }),
       "_:c14n0 <http://ex/q> \"v0\" .\n_:c14n1 <http://ex/p> _:c14n0 .\n"
       "_:c14n2 <http://ex/q> \"v0\" .\n_:c14n3 <http://ex/p> _:c14n2 .\n"},
      {"clique of 3", clique(3),
       sortedLines(link("c14n0", "c14n1") + link("c14n0", "c14n2") + link("c14n1", "c14n0") +
                   link("c14n1", "c14n2") + link("c14n2", "c14n0") + link("c14n2", "c14n1"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RdfDataset d = datasetOf(c.input);
    const CanonicalDataset got = canonical(d);
    EXPECT_EQ(got.nquads, c.want);
    expectIssuedMatches(d, got);
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
      std::map<std::string, std::string> renamed;
      const RdfDataset other = shuffled(d, seed, renamed);
      const CanonicalDataset again = canonical(other);
      EXPECT_EQ(again.nquads, c.want);
      expectIssuedMatches(other, again);
    }
  }
}

// A ring of 4 with two links doubled back: the look-alike nodes are told
// apart only by the search over the orders of their neighbours, whose
// least path decides. The outputs were worked out with a separate, literal
// transcription of the algorithm.
TEST(Canonicalize, SearchKeepsTheLeastPath) {
  const std::string input = ring(4, false) + link("r2", "r1") + link("r0", "r3");
  const std::pair<HashAlgorithm, const char*> cases[] = {
      {HashAlgorithm::SHA256,
       "_:c14n0 <http://ex/p> _:c14n1 .\n_:c14n0 <http://ex/p> _:c14n2 .\n"
       "_:c14n1 <http://ex/p> _:c14n3 .\n_:c14n2 <http://ex/p> _:c14n0 .\n"
       "_:c14n3 <http://ex/p> _:c14n1 .\n_:c14n3 <http://ex/p> _:c14n2 .\n"},
      {HashAlgorithm::SHA384,
       "_:c14n0 <http://ex/p> _:c14n2 .\n_:c14n1 <http://ex/p> _:c14n0 .\n"
       "_:c14n1 <http://ex/p> _:c14n3 .\n_:c14n2 <http://ex/p> _:c14n0 .\n"
       "_:c14n2 <http://ex/p> _:c14n3 .\n_:c14n3 <http://ex/p> _:c14n1 .\n"},
  };
  for (const auto& [hash, want] : cases) {
    SCOPED_TRACE(hash == HashAlgorithm::SHA384 ? "SHA-384" : "SHA-256");
    const RdfDataset d = datasetOf(input);
    EXPECT_EQ(canonical(d, {hash, 0}).nquads, want);
    std::map<std::string, std::string> renamed;
    EXPECT_EQ(canonical(shuffled(d, 11, renamed), {hash, 0}).nquads, want);
  }
}

// _:c and _:d each link to _:a and _:b, one link of each in a named graph:
// _:c's to _:a, _:d's to _:b. They are not interchangeable, but the hash of
// a related node holds no graph name, so theirs come out alike and the one
// met first is labelled first: the two orders of the same dataset give two
// canonical forms. (Worked out with the separate transcription of the
// algorithm, which does the same.)
TEST(Canonicalize, NamedGraphTiesFollowTheInputOrder) {
  const std::string named = "_:c <http://ex/p> _:a <http://ex/g> .\n_:c <http://ex/p> _:b .\n";
  const std::string other = "_:d <http://ex/p> _:a .\n_:d <http://ex/p> _:b <http://ex/g> .\n";
  const std::string literals = "_:a <http://ex/q> \"1\" .\n_:b <http://ex/q> \"2\" .\n";
  const std::string first = "_:c14n0 <http://ex/q> \"2\" .\n_:c14n1 <http://ex/q> \"1\" .\n";
  const std::string cFirst =
      first + "_:c14n2 <http://ex/p> _:c14n0 .\n_:c14n2 <http://ex/p> _:c14n1 <http://ex/g> .\n" +
      "_:c14n3 <http://ex/p> _:c14n0 <http://ex/g> .\n_:c14n3 <http://ex/p> _:c14n1 .\n";
  const std::string dFirst =
      first + "_:c14n2 <http://ex/p> _:c14n0 <http://ex/g> .\n_:c14n2 <http://ex/p> _:c14n1 .\n" +
      "_:c14n3 <http://ex/p> _:c14n0 .\n_:c14n3 <http://ex/p> _:c14n1 <http://ex/g> .\n";
  EXPECT_EQ(canonical(datasetOf(named + other + literals)).nquads, cFirst);
  EXPECT_EQ(canonical(datasetOf(other + named + literals)).nquads, dFirst);
}

// ---------------------------------------------------------------------------
// The same dataset under other labels and in another order

struct Shape {
  const char* name;
  std::string text;
  // No two blank nodes can swap places: the issued labels of a relabelled
  // copy must then follow the relabelling.
  bool rigid;
};

std::vector<Shape> shapes() {
  std::vector<Shape> out = {
      {"ring of 6 both ways", ring(6, true), false},
      {"clique of 4", clique(4), false},
      {"ring of 7 with some links both ways",
       ring(7, false) + link("r1", "r0") + link("r5", "r4") + link("r6", "r5"), false},
      {"ring of 5 with a chord", ring(5, false) + link("r0", "r2"), false},
      {"three rings of 4", copies(3, [](const std::string& p) { return ring(4, false, p); }),
       false},
      {"two trees of 7", copies(2, [](const std::string& p) { return tree(2, p); }), false},
      {"rings with a tail",
       ring(5, false) + link("r0", "tail") + "_:tail <http://ex/q> \"end\" .\n", true},
      {"named graphs of blank nodes",
       "_:a <http://ex/p> _:b _:g .\n_:b <http://ex/p> _:a _:g .\n_:g <http://ex/p> _:h .\n"
       "_:c <http://ex/p> _:d _:h .\n_:d <http://ex/p> _:c _:h .\n_:h <http://ex/p> _:g .\n",
       false},
      {"distinct neighbourhoods",
       "_:a <http://ex/name> \"A\" .\n_:b <http://ex/name> \"B\" .\n_:c <http://ex/name> \"C\" "
       ".\n" +
           link("a", "b") + link("b", "c") + link("c", "a") + link("a", "c", "<http://ex/q>"),
       true},
  };
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    out.push_back({"random", randomGraph(seed, 3 + seed % 5, 6 + seed), false});
  }
  return out;
}

TEST(Canonicalize, SameOutputUnderAnyLabelsAndOrder) {
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(std::string(shape.name) + ":\n" + shape.text);
    const RdfDataset d = datasetOf(shape.text);
    const CanonicalDataset want = canonical(d);
    expectIssuedMatches(d, want);
    std::map<std::string, std::string> labelOf;
    for (const auto& [label, issued] : want.issued) labelOf[label] = issued;
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
      std::map<std::string, std::string> renamed;
      const RdfDataset other = shuffled(d, seed * 7919, renamed);
      const CanonicalDataset got = canonical(other);
      EXPECT_EQ(got.nquads, want.nquads) << "seed " << seed;
      expectIssuedMatches(other, got);
      if (!shape.rigid) continue;
      for (const auto& [label, issued] : got.issued) EXPECT_EQ(issued, labelOf[renamed[label]]);
    }
  }
}

TEST(Canonicalize, HashAlgorithmsGiveDifferentStableLabels) {
  const CanonicalizationOptions sha384{HashAlgorithm::SHA384, 0};
  // The chain whose hashes come in one order under SHA-256 and in the other
  // under SHA-384 (see ChainOfTwoBlankNodes).
  const RdfDataset chain = datasetOf("_:x <http://ex/p> _:y .\n_:y <http://ex/q> \"v1\" .\n");
  EXPECT_NE(canonical(chain).nquads, canonical(chain, sha384).nquads);

  const RdfDataset d = datasetOf(ring(7, false) + link("r0", "r3", "<http://ex/q>") + clique(3) +
                                 randomGraph(3, 5, 12));
  const CanonicalDataset want = canonical(d, sha384);
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    std::map<std::string, std::string> renamed;
    const RdfDataset other = shuffled(d, seed, renamed);
    const CanonicalDataset got = canonical(other, sha384);
    EXPECT_EQ(got.nquads, want.nquads);
    expectIssuedMatches(other, got);
  }
}

// ---------------------------------------------------------------------------
// The work limit

TEST(Canonicalize, DefaultLimitPassesModerateSymmetricGraphs) {
  const std::pair<const char*, std::string> cases[] = {
      {"clique of 6", clique(6)},
      {"ring of 48 both ways", ring(48, true)},
      {"twenty cliques of 5", copies(20, [](const std::string& p) { return clique(5, p); })},
      {"two trees of 63", copies(2, [](const std::string& p) { return tree(5, p); })},
      {"pairs", copies(50, [](const std::string& p) { return ring(2, false, p); })},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    const RdfDataset d = datasetOf(text);
    expectIssuedMatches(d, canonical(d));
  }
}

TEST(Canonicalize, PoisonGraphsEndWithTheWorkLimit) {
  const std::pair<const char*, std::string> cases[] = {
      {"clique of 10", clique(10)},
      {"complete bipartite pieces joined", copies(16,
                                                  [](const std::string& p) {
                                                    std::string out;
                                                    for (const char* a : {"a0", "a1", "a2"}) {
                                                      for (const char* b : {"b0", "b1", "b2"})
                                                        out += link(p + a, p + b);
                                                    }
                                                    return out;
                                                  }) +
                                               [] {
                                                 std::string joins;
                                                 for (int i = 0; i < 16; ++i) {
                                                   joins += link(
                                                       "c" + std::to_string(i) + "_a0",
                                                       "c" + std::to_string((i + 1) % 16) + "_b0");
                                                 }
                                                 return joins;
                                               }()},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    auto [got, err] = canonicalize(datasetOf(text));
    EXPECT_EQ(err, CANONICALIZATION_WORK_LIMIT);
    EXPECT_EQ(err.message(), "canonicalization work limit exceeded");
    EXPECT_NE(err.detail().find("1024 per blank node"), std::string_view::npos) << err.detail();
    EXPECT_NE(err.detail().find(" blank nodes"), std::string_view::npos) << err.detail();
    EXPECT_TRUE(got.nquads.empty());
    EXPECT_TRUE(got.issued.empty());
  }
}

TEST(Canonicalize, CustomLimit) {
  const RdfDataset d = datasetOf(clique(6));
  ASSERT_FALSE(canonicalize(d).error);
  auto [got, err] = canonicalize(d, {HashAlgorithm::SHA256, 8});
  EXPECT_EQ(err, CANONICALIZATION_WORK_LIMIT);
  EXPECT_NE(err.detail().find("8 per blank node, 6 blank nodes"), std::string_view::npos)
      << err.detail();
  // A limit that allows for everything gives what the default gives.
  EXPECT_EQ(canonical(d, {HashAlgorithm::SHA256, 1'000'000}).nquads, canonical(d).nquads);
}

// The bounds of the whole call. The total work does not grow with the
// number of blank nodes, so a long ring of look-alike nodes, within the
// bound per blank node, ends at it; a longer one first fills the working
// state with the chain of neighbourhoods being hashed, one per node.
TEST(Canonicalize, LongRingsEndWithTheBoundsOfTheWholeCall) {
  const struct {
    const char* name;
    std::string text;
    std::string detail;
  } cases[] = {
      {"ring of 4000", ring(4000, false),
       "more than " + std::to_string(kDefaultCanonicalizationTotalWorkLimit) +
           " units of work telling look-alike blank nodes apart: the total work limit"},
      {"ring of 100000", ring(100'000, false),
       "more than " + std::to_string(kDefaultCanonicalizationMemoryLimit) +
           " bytes of working state telling look-alike blank nodes apart: the memory limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [got, err] = canonicalize(datasetOf(c.text));
    EXPECT_EQ(err, CANONICALIZATION_WORK_LIMIT);
    EXPECT_EQ(err.detail().rfind(c.detail, 0), 0u) << err.detail();
    EXPECT_TRUE(got.nquads.empty());
    EXPECT_TRUE(got.issued.empty());
  }
}

// A caller's cancellation stops the work of telling look-alike blank
// nodes apart, asked now and then, not at every hashing.
TEST(Canonicalize, StopsWhenCancelled) {
  const RdfDataset d = datasetOf(ring(600, false));
  ASSERT_FALSE(canonicalize(d).error);
  int asked = 0;
  CanonicalizationOptions options;
  options.cancelled = [&] { return ++asked == 3; };
  auto [got, err] = canonicalize(d, options);
  EXPECT_EQ(err, CANCELLED);
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(got.nquads.empty());
  options.cancelled = [] { return false; };
  EXPECT_EQ(canonicalize(d, options).value.nquads, canonicalize(d).value.nquads);
}

// Datasets that pass with the defaults, refused under a small bound of
// the whole call; under a bound that allows for them, what the defaults
// give.
TEST(Canonicalize, CustomBoundsOfTheWholeCall) {
  const auto total = [](std::uint64_t limit) {
    CanonicalizationOptions options;
    options.totalWorkLimit = limit;
    return options;
  };
  const auto memory = [](std::size_t limit) {
    CanonicalizationOptions options;
    options.memoryLimit = limit;
    return options;
  };
  const struct {
    const char* name;
    std::string text;
    CanonicalizationOptions small;
    CanonicalizationOptions enough;
    const char* detail;
  } cases[] = {
      {"clique of 6", clique(6), total(1'000'000), total(1'000'000'000),
       "more than 1000000 units of work telling look-alike blank nodes apart: the total work "
       "limit, whatever the number of blank nodes (raise totalWorkLimit, or --total-work-limit "
       "in orvid canonize)"},
      {"ring of 300", ring(300, false), total(50'000'000), total(1'000'000'000),
       "more than 50000000 units of work"},
      {"two chains of 200", twoChains(200), memory(64 << 10), memory(16 << 20),
       "more than 65536 bytes of working state telling look-alike blank nodes apart: the memory "
       "limit (raise memoryLimit, or --memory-limit in orvid canonize)"},
      {"ring of 300 under memory", ring(300, false), memory(100'000), memory(16 << 20),
       "more than 100000 bytes of working state"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RdfDataset d = datasetOf(c.text);
    const CanonicalDataset want = canonical(d);
    expectIssuedMatches(d, want);
    auto [got, err] = canonicalize(d, c.small);
    EXPECT_EQ(err, CANONICALIZATION_WORK_LIMIT);
    EXPECT_EQ(err.detail().rfind(c.detail, 0), 0u) << err.detail();
    EXPECT_TRUE(got.nquads.empty());
    EXPECT_EQ(canonical(d, c.enough).nquads, want.nquads);
  }
}

// ---------------------------------------------------------------------------
// Quads that are not RDF

TEST(Canonicalize, RefusesQuadsThatAreNotRdf) {
  struct Case {
    const char* name;
    std::function<void(RdfDataset&)> add;
    const char* detail;
  };
  const Case cases[] = {
      {"literal subject",
       [](RdfDataset& d) {
         d.add(d.literal("s", kNoTerm), d.iri("http://ex/p"), d.iri("http://ex/o"));
       },
       "quad 1: a literal as subject"},
      {"blank node predicate",
       [](RdfDataset& d) { d.add(d.iri("http://ex/s"), d.blankNode("p"), d.iri("http://ex/o")); },
       "quad 1: a predicate that is not an IRI"},
      {"literal graph name",
       [](RdfDataset& d) {
         d.add(d.iri("http://ex/s"), d.iri("http://ex/p"), d.iri("http://ex/o"),
               d.literal("g", kNoTerm));
       },
       "quad 1: a literal as graph name"},
      {"foreign term",
       [](RdfDataset& d) { d.add(d.iri("http://ex/s"), d.iri("http://ex/p"), TermId{999}); },
       "quad 1: a term that is not the dataset's"},
      // Written as they stand, these would read back as other quads, or
      // not at all.
      {"IRI with a space",
       [](RdfDataset& d) {
         d.add(d.iri("http://ex/s t"), d.iri("http://ex/p"), d.iri("http://ex/o"));
       },
       "quad 1: an IRI, language tag or datatype that N-Quads cannot write as itself"},
      {"language tag holding a quad",
       [](RdfDataset& d) {
         d.add(d.iri("http://ex/s"), d.iri("http://ex/p"),
               d.literal("v", kNoTerm, "en .\n<http://ex/b> <http://ex/p> \"w\""));
       },
       "quad 1: an IRI, language tag or datatype that N-Quads cannot write as itself"},
      {"datatype without a scheme",
       [](RdfDataset& d) {
         d.add(d.iri("http://ex/s"), d.iri("http://ex/p"), d.literal("v", "dt"),
               d.iri("http://ex/g"));
       },
       "quad 1: an IRI, language tag or datatype that N-Quads cannot write as itself"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RdfDataset d = datasetOf("_:x <http://ex/p> _:y .\n");
    c.add(d);
    auto [got, err] = canonicalize(d);
    EXPECT_EQ(err, INVALID_INPUT);
    EXPECT_EQ(err.detail(), c.detail);
    EXPECT_TRUE(got.nquads.empty());
  }
}

}  // namespace
}  // namespace orvid
