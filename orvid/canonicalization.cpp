#include "orvid/canonicalization.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvid {
namespace {
constexpr ErrorValue kWorkLimitValue("canonicalization work limit exceeded");
}  // namespace

// In static storage and constant-initialised, as the values of error.cpp
// are, so that no static initialiser can see it half-made.
constinit const Error CANONICALIZATION_WORK_LIMIT{&kWorkLimitValue};

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// What the total work bound counts besides the bytes hashed or put on a
// path, measured against the time it takes to hash one byte more, so that
// rings, cliques, trees, long IRIs and the benchmark's datasets all take
// about the same time per unit (within a tenth or so): the fixed cost of
// a hashing with the making of its text (one of fifty bytes takes about
// as long as one of 250) and of placing a node in an order; and the cost
// of a level of the hashing past the first kCachedLevels, when the stack
// of levels (about a kilobyte each) no longer stays in the processor's
// caches and is fetched again on the way down and up: a ring of 32,000
// takes a quarter longer per hashing than one of 4,000 on an idle
// machine, and more when other work shares the caches.
constexpr std::uint64_t kHashingCost = 200;
constexpr std::uint64_t kPlacementCost = 32;
constexpr std::size_t kCachedLevels = 1024;
constexpr std::uint64_t kUncachedLevelCost = 256;

void appendNumber(std::string& out, std::uint32_t number) {
  char digits[16];
  const char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

// ---------------------------------------------------------------------------
// The blank nodes of a dataset and the quads that hold them

// A quad that holds blank nodes, written once in canonical N-Quads with
// every blank node as "_:a": each form the hashing and the output need
// ("_:a" for the node being hashed and "_:z" for the others, or the
// canonical labels) is this line with its label characters replaced.
struct BlankQuad {
  std::size_t text = 0;  // the line's start in BlankNodes::templates
  std::uint32_t length = 0;
  TermId predicate = kNoTerm;
  std::array<std::uint32_t, 3> at{};    // the label characters, from the start of the line
  std::array<std::uint32_t, 3> node{};  // the blank nodes there
  std::uint8_t count = 0;               // how many: subject, object, graph, in that order
  std::array<char, 3> position{};       // 's', 'o' or 'g'
};

// Blank nodes are numbered in the order they are first met.
struct BlankNodes {
  std::vector<std::uint32_t> nodeOfTerm;  // per term: its blank node, or kNone
  std::vector<TermId> termOfNode;
  std::string templates;
  std::vector<BlankQuad> quads;
  // The quads of node n are quads[quadsOfNode[quadsBegin[n] .. quadsBegin[n + 1])],
  // each once even where the node fills two places of it.
  std::vector<std::size_t> quadsBegin;
  std::vector<std::uint32_t> quadsOfNode;

  std::size_t size() const noexcept { return termOfNode.size(); }
  bool holdsBlank(const Quad& q) const noexcept {
    return nodeOfTerm[q.subject] != kNone || nodeOfTerm[q.object] != kNone ||
           (q.graph != kNoTerm && nodeOfTerm[q.graph] != kNone);
  }
};

// Checks that every quad is RDF (a quad that is not would leave a label in
// the output or make it unreadable) and gathers its blank nodes.
Error collectBlankNodes(const RdfDataset& dataset, BlankNodes& blanks) {
  const std::vector<Quad>& quads = dataset.quads();
  const std::size_t termCount = dataset.termCount();
  blanks.nodeOfTerm.assign(termCount, kNone);
  const auto invalid = [](std::size_t index, const char* what) {
    return INVALID_INPUT.withDetail("quad " + std::to_string(index) + ": " + what);
  };
  // By term: 0 not checked yet, 1 writable. A term N-Quads cannot write
  // as itself (an IRI with a space, a language tag that is not
  // well-formed) would make two datasets hash alike.
  std::vector<std::uint8_t> writable(termCount, 0);
  const auto writes = [&](TermId t) {
    if (t == kNoTerm || writable[t]) return true;
    const Term& term = dataset.term(t);
    bool ok = true;
    if (term.kind == TermKind::IRI) {
      ok = isWritableIri(term.value);
    } else if (term.kind == TermKind::Literal) {
      ok = (term.language.empty() || isWellFormedLanguageTag(term.language)) &&
           (term.datatype == kNoTerm ||
            (term.datatype < termCount && dataset.term(term.datatype).kind == TermKind::IRI &&
             isWritableIri(dataset.term(term.datatype).value)));
    }
    if (ok) writable[t] = 1;
    return ok;
  };
  std::size_t blankQuads = 0;
  for (std::size_t i = 0; i < quads.size(); ++i) {
    const Quad& q = quads[i];
    if (q.subject >= termCount || q.predicate >= termCount || q.object >= termCount ||
        (q.graph != kNoTerm && q.graph >= termCount)) {
      return invalid(i, "a term that is not the dataset's");
    }
    if (!writes(q.subject) || !writes(q.predicate) || !writes(q.object) || !writes(q.graph)) {
      return invalid(i, "an IRI, language tag or datatype that N-Quads cannot write as itself");
    }
    if (dataset.term(q.subject).kind == TermKind::Literal) {
      return invalid(i, "a literal as subject");
    }
    if (dataset.term(q.predicate).kind != TermKind::IRI) {
      return invalid(i, "a predicate that is not an IRI");
    }
    if (q.graph != kNoTerm && dataset.term(q.graph).kind == TermKind::Literal) {
      return invalid(i, "a literal as graph name");
    }
    bool blank = false;
    for (const TermId t : {q.subject, q.object, q.graph}) {
      if (t == kNoTerm || dataset.term(t).kind != TermKind::BlankNode) continue;
      blank = true;
      if (blanks.nodeOfTerm[t] == kNone) {
        blanks.nodeOfTerm[t] = static_cast<std::uint32_t>(blanks.termOfNode.size());
        blanks.termOfNode.push_back(t);
      }
    }
    blankQuads += blank ? 1 : 0;
  }

  blanks.quads.reserve(blankQuads);
  blanks.templates.reserve(blankQuads * 80);
  std::string& text = blanks.templates;
  for (std::size_t i = 0; i < quads.size(); ++i) {
    const Quad& q = quads[i];
    if (!blanks.holdsBlank(q)) continue;
    BlankQuad& b = blanks.quads.emplace_back();
    b.text = text.size();
    b.predicate = q.predicate;
    const auto part = [&](TermId t, char position) {
      const std::uint32_t node = blanks.nodeOfTerm[t];
      if (node == kNone) {
        appendTerm(text, dataset, t);
        return;
      }
      text += "_:";
      b.at[b.count] = static_cast<std::uint32_t>(text.size() - b.text);
      b.node[b.count] = node;
      b.position[b.count] = position;
      ++b.count;
      text += 'a';
    };
    part(q.subject, 's');
    text += ' ';
    appendTerm(text, dataset, q.predicate);
    text += ' ';
    part(q.object, 'o');
    if (q.graph != kNoTerm) {
      text += ' ';
      part(q.graph, 'g');
    }
    text += " .\n";
    if (text.size() - b.text > std::numeric_limits<std::uint32_t>::max()) {
      return NewError("quad " + std::to_string(i) + " is longer than 4 GiB in N-Quads");
    }
    b.length = static_cast<std::uint32_t>(text.size() - b.text);
  }

  const std::size_t nodes = blanks.size();
  const auto forEachNodeOnce = [](const BlankQuad& b, auto&& visit) {
    for (std::uint32_t k = 0; k < b.count; ++k) {
      bool seen = false;
      for (std::uint32_t j = 0; j < k; ++j) seen |= b.node[j] == b.node[k];
      if (!seen) visit(b.node[k]);
    }
  };
  blanks.quadsBegin.assign(nodes + 1, 0);
  for (const BlankQuad& b : blanks.quads) {
    forEachNodeOnce(b, [&](std::uint32_t node) { ++blanks.quadsBegin[node + 1]; });
  }
  for (std::size_t n = 0; n < nodes; ++n) blanks.quadsBegin[n + 1] += blanks.quadsBegin[n];
  blanks.quadsOfNode.resize(blanks.quadsBegin[nodes]);
  std::vector<std::size_t> fill(blanks.quadsBegin.begin(), blanks.quadsBegin.end() - 1);
  for (std::uint32_t i = 0; i < blanks.quads.size(); ++i) {
    forEachNodeOnce(blanks.quads[i],
                    [&](std::uint32_t node) { blanks.quadsOfNode[fill[node]++] = i; });
  }
  return {};
}

// A line of a text: where it starts and how long it is.
struct Line {
  std::size_t start;
  std::size_t length;
};

// Sorts lines of `text` by their bytes, the code point order of UTF-8.
void sortLines(std::string_view text, std::vector<Line>& lines) {
  std::sort(lines.begin(), lines.end(), [text](const Line& x, const Line& y) {
    return text.substr(x.start, x.length) < text.substr(y.start, y.length);
  });
}

// ---------------------------------------------------------------------------
// Hashing

// One hash context, reused for every hash of a call: libcrypto's set-up
// costs more than hashing a short line.
class Hasher {
 public:
  explicit Hasher(const char* algorithm)
      : md_(EVP_MD_fetch(nullptr, algorithm, nullptr)), ctx_(EVP_MD_CTX_new()) {
    if (md_ != nullptr) size_ = static_cast<std::size_t>(EVP_MD_get_size(md_));
  }
  ~Hasher() {
    EVP_MD_CTX_free(ctx_);
    EVP_MD_free(md_);
  }
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  // False when libcrypto could not give the hash or failed while hashing.
  bool ok() const noexcept { return md_ != nullptr && ctx_ != nullptr && size_ > 0 && !failed_; }
  std::size_t size() const noexcept { return size_; }

  void begin() { failed_ |= EVP_DigestInit_ex2(ctx_, md_, nullptr) != 1; }
  void update(std::string_view text) {
    failed_ |= EVP_DigestUpdate(ctx_, text.data(), text.size()) != 1;
  }
  // Into `out`, which has room for size() bytes.
  void finish(unsigned char* out) {
    unsigned int length = 0;
    failed_ |= EVP_DigestFinal_ex(ctx_, out, &length) != 1;
  }

 private:
  EVP_MD* md_;
  EVP_MD_CTX* ctx_;
  std::size_t size_ = 0;
  bool failed_ = false;
};

// A digest of `kSize` bytes. Digests compare as their bytes do, and so as
// their lower-case hex does.
template <std::size_t kSize>
using Digest = std::array<unsigned char, kSize>;

template <std::size_t kSize>
Digest<kSize> finish(Hasher& hasher) {
  Digest<kSize> out;
  hasher.finish(out.data());
  return out;
}

template <std::size_t kSize>
Digest<kSize> digestOf(Hasher& hasher, std::string_view text) {
  hasher.begin();
  hasher.update(text);
  return finish<kSize>(hasher);
}

template <std::size_t kSize>
void appendHex(std::string& out, const Digest<kSize>& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t start = out.size();
  out.resize(start + 2 * kSize);
  char* at = out.data() + start;
  for (const unsigned char byte : digest) {
    *at++ = kHex[byte >> 4];
    *at++ = kHex[byte & 0xF];
  }
}

// A blank node next to the one being hashed, and the hash of how it is
// related to it.
template <std::size_t kSize>
struct Related {
  Digest<kSize> hash;
  std::uint32_t node;
  friend bool operator<(const Related& a, const Related& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.node < b.node;
  }
};

// One level of the N-degree hashing of a blank node: its related blank
// nodes grouped by hash, and for the group at hand the search over the
// orders of the group's nodes for the least path. Kept between levels so
// that its buffers are reused.
template <std::size_t kSize>
struct Frame {
  // What the search over one group has put down at a depth, to take back.
  struct Mark {
    std::size_t path;
    std::size_t issued;
    std::size_t recursion;
  };
  enum class Step { NextGroup, Search, Recurse, Resume };

  std::vector<Related<kSize>> related;
  std::size_t group = 0;  // the group at hand: related[group, groupEnd)
  std::size_t groupEnd = 0;
  std::string dataToHash;
  Step step = Step::NextGroup;

  // The search. `values` are the group's distinct nodes and `remaining`
  // how many of each are still to be placed; those with some left form a
  // list through `next` and `prev`, whose head is index values.size(), so
  // that taking one out and putting it back are constant-time.
  std::vector<std::uint32_t> values;
  std::vector<std::uint32_t> remaining;
  std::vector<std::uint32_t> next;
  std::vector<std::uint32_t> prev;
  std::vector<std::uint32_t> choice;  // per depth: the value placed there, or the head
  std::vector<Mark> marks;
  std::size_t depth = 0;
  std::size_t length = 0;      // the group's size: the depth of a whole order
  std::size_t checkpoint = 0;  // the temporary issuer's size when the group began

  std::string path;
  std::string chosen;  // the least path so far, when haveChosen
  bool haveChosen = false;
  std::size_t same = 0;                     // how far path and chosen agree from the start
  std::vector<std::uint32_t> chosenIssued;  // what its issuer issued past checkpoint
  std::vector<std::uint32_t> recursion;
  std::size_t recursionAt = 0;
  Digest<kSize> childHash{};
  std::size_t bytes = 0;  // what the memory bound counts for it

  std::uint32_t head() const noexcept { return static_cast<std::uint32_t>(values.size()); }
};

// The bytes a frame holds, its buffers by their capacity (which they keep
// when cleared).
template <std::size_t kSize>
std::size_t bytesOf(const Frame<kSize>& frame) {
  const auto held = [](const auto& buffer) { return buffer.capacity() * sizeof buffer[0]; };
  return sizeof frame + sizeof(std::unique_ptr<Frame<kSize>>) + held(frame.related) +
         held(frame.dataToHash) + held(frame.values) + held(frame.remaining) + held(frame.next) +
         held(frame.prev) + held(frame.choice) + held(frame.marks) + held(frame.path) +
         held(frame.chosen) + held(frame.chosenIssued) + held(frame.recursion);
}

// The bounds of one call, defaults filled in.
struct Bounds {
  std::size_t perBlankNode;
  std::uint64_t totalWork;
  std::size_t memory;
  const std::function<bool()>* cancelled;  // null: never asked
};

// The canonical labels of a dataset's blank nodes: each node's number, and
// the nodes in order of issue.
struct Labels {
  std::vector<std::uint32_t> number;
  std::vector<std::uint32_t> order;
};

// Issues the canonical labels of a dataset's blank nodes, with digests of
// `kSize` bytes.
template <std::size_t kSize>
class Labeller {
 public:
  Labeller(const RdfDataset& dataset, const BlankNodes& blanks, Hasher& hasher, Bounds bounds)
      : dataset_(dataset), blanks_(blanks), hasher_(hasher), bounds_(bounds) {}

  Error run(Labels& labels);

 private:
  void hashFirstDegreeQuads(std::uint32_t node);
  Error issueSharedGroup(const std::uint32_t* begin, const std::uint32_t* end);
  Result<Digest<kSize>> hashNDegreeQuads(std::uint32_t root);
  Error countCall();
  bool pastBounds() const noexcept { return work_ > bounds_.totalWork || memory_ > bounds_.memory; }
  // Whether the caller asks to stop, asked once in 1024 times.
  bool cancelRequested() {
    return bounds_.cancelled != nullptr && ++polls_ % 1024 == 0 && (*bounds_.cancelled)();
  }
  Error boundError() const;
  void account(Frame<kSize>& frame);
  void startFrame(Frame<kSize>& frame, std::uint32_t node);
  void startGroup(Frame<kSize>& frame);
  bool search(Frame<kSize>& frame);
  void place(Frame<kSize>& frame, std::uint32_t value);
  void undo(Frame<kSize>& frame);

  void appendIdentifier(std::string& out, std::uint32_t node) const;
  std::uint32_t issueTemporary(std::uint32_t node);
  void rollBackTemporary(std::size_t size);
  void issueCanonical(std::uint32_t node);

  void appendPath(Frame<kSize>& frame, std::string_view text);
  static void truncatePath(Frame<kSize>& frame, std::size_t length);
  static bool pathNotLess(const Frame<kSize>& frame);

  const RdfDataset& dataset_;
  const BlankNodes& blanks_;
  Hasher& hasher_;
  Bounds bounds_;
  std::size_t budget_ = 0;
  std::size_t calls_ = 0;
  std::uint32_t polls_ = 0;  // of `cancelRequested`
  // The work done and the working state held, against the bounds of the
  // whole call. Work is counted where it is done and memory where it
  // grows; both are checked at every step of the hashing and inside the
  // search, so a bound is found passed soon after it is.
  std::uint64_t work_ = 0;
  std::size_t memory_ = 0;

  std::vector<Digest<kSize>> firstDegree_;
  std::vector<std::uint32_t> canonical_;  // per node: its canonical number, or kNone
  std::vector<std::uint32_t> canonicalOrder_;
  // The temporary issuer: numbers per node and the nodes in order of
  // issue. Every copy the search makes extends the one it was made from,
  // so one issuer serves them all, cut back to where a copy began.
  std::vector<std::uint32_t> temporary_;
  std::vector<std::uint32_t> temporaryOrder_;

  std::vector<std::unique_ptr<Frame<kSize>>> frames_;
  std::string lines_;
  std::vector<Line> spans_;
  std::string input_;
};

template <std::size_t kSize>
Error Labeller<kSize>::run(Labels& labels) {
  const std::size_t nodes = blanks_.size();
  const std::size_t counted = std::max(nodes, kCanonicalizationWorkFloorNodes);
  budget_ = bounds_.perBlankNode > std::numeric_limits<std::size_t>::max() / counted
                ? std::numeric_limits<std::size_t>::max()
                : bounds_.perBlankNode * counted;

  firstDegree_.resize(nodes);
  for (std::uint32_t n = 0; n < nodes; ++n) hashFirstDegreeQuads(n);
  lines_ = {};
  spans_ = {};
  canonical_.assign(nodes, kNone);
  temporary_.assign(nodes, kNone);
  canonicalOrder_.reserve(nodes);

  // Blank nodes by the hash of their own quads, in hash order; a hash that
  // only one node has names it outright, before any shared hash is looked
  // into further.
  std::vector<std::uint32_t> byHash(nodes);
  for (std::uint32_t n = 0; n < nodes; ++n) byHash[n] = n;
  std::stable_sort(byHash.begin(), byHash.end(), [this](std::uint32_t a, std::uint32_t b) {
    return firstDegree_[a] < firstDegree_[b];
  });
  const auto groupEnd = [&](std::size_t from) {
    std::size_t to = from + 1;
    while (to < nodes && firstDegree_[byHash[to]] == firstDegree_[byHash[from]]) ++to;
    return to;
  };
  for (std::size_t from = 0; from < nodes;) {
    const std::size_t to = groupEnd(from);
    if (to - from == 1) issueCanonical(byHash[from]);
    from = to;
  }
  for (std::size_t from = 0; from < nodes;) {
    const std::size_t to = groupEnd(from);
    if (to - from > 1) {
      if (Error err = issueSharedGroup(byHash.data() + from, byHash.data() + to)) return err;
    }
    from = to;
  }
  labels.number = std::move(canonical_);
  labels.order = std::move(canonicalOrder_);
  return {};
}

// The hash of a blank node's quads alone, with the node itself as "_:a"
// and every other blank node as "_:z", the lines sorted.
template <std::size_t kSize>
void Labeller<kSize>::hashFirstDegreeQuads(std::uint32_t node) {
  lines_.clear();
  spans_.clear();
  for (std::size_t i = blanks_.quadsBegin[node]; i < blanks_.quadsBegin[node + 1]; ++i) {
    const BlankQuad& b = blanks_.quads[blanks_.quadsOfNode[i]];
    const std::size_t start = lines_.size();
    lines_.append(blanks_.templates, b.text, b.length);
    for (std::uint32_t k = 0; k < b.count; ++k) {
      lines_[start + b.at[k]] = b.node[k] == node ? 'a' : 'z';
    }
    spans_.push_back({start, b.length});
  }
  const std::string_view all = lines_;
  sortLines(all, spans_);
  hasher_.begin();
  for (const Line& line : spans_) hasher_.update(all.substr(line.start, line.length));
  firstDegree_[node] = finish<kSize>(hasher_);
}

// How a related blank node is named in a hash: by its canonical label,
// else by its temporary one, else by the hash of its own quads.
template <std::size_t kSize>
void Labeller<kSize>::appendIdentifier(std::string& out, std::uint32_t node) const {
  if (canonical_[node] != kNone) {
    out += "_:c14n";
    appendNumber(out, canonical_[node]);
  } else if (temporary_[node] != kNone) {
    out += "_:b";
    appendNumber(out, temporary_[node]);
  } else {
    appendHex(out, firstDegree_[node]);
  }
}

template <std::size_t kSize>
std::uint32_t Labeller<kSize>::issueTemporary(std::uint32_t node) {
  if (temporary_[node] == kNone) {
    temporary_[node] = static_cast<std::uint32_t>(temporaryOrder_.size());
    temporaryOrder_.push_back(node);
  }
  return temporary_[node];
}

template <std::size_t kSize>
void Labeller<kSize>::rollBackTemporary(std::size_t size) {
  while (temporaryOrder_.size() > size) {
    temporary_[temporaryOrder_.back()] = kNone;
    temporaryOrder_.pop_back();
  }
}

template <std::size_t kSize>
void Labeller<kSize>::issueCanonical(std::uint32_t node) {
  if (canonical_[node] != kNone) return;
  canonical_[node] = static_cast<std::uint32_t>(canonicalOrder_.size());
  canonicalOrder_.push_back(node);
}

template <std::size_t kSize>
Error Labeller<kSize>::countCall() {
  if (cancelRequested()) return CANCELLED;
  if (++calls_ <= budget_) return {};
  return CANONICALIZATION_WORK_LIMIT.withDetail(
      "more than " + std::to_string(budget_) + " hashings of blank node neighbourhoods (" +
      std::to_string(bounds_.perBlankNode) + " per blank node, " + std::to_string(blanks_.size()) +
      " blank nodes): the work limit per blank node (raise workLimitPerBlankNode, or "
      "--work-limit in orvid canonize)");
}

// Which of the bounds of the whole call was passed, once one was.
template <std::size_t kSize>
Error Labeller<kSize>::boundError() const {
  if (work_ > bounds_.totalWork) {
    return CANONICALIZATION_WORK_LIMIT.withDetail(
        "more than " + std::to_string(bounds_.totalWork) +
        " units of work telling look-alike blank nodes apart: the total work limit, whatever "
        "the number of blank nodes (raise totalWorkLimit, or --total-work-limit in orvid "
        "canonize)");
  }
  if (memory_ > bounds_.memory) {
    return CANONICALIZATION_WORK_LIMIT.withDetail(
        "more than " + std::to_string(bounds_.memory) +
        " bytes of working state telling look-alike blank nodes apart: the memory limit (raise "
        "memoryLimit, or --memory-limit in orvid canonize)");
  }
  return {};
}

// Brings what the memory bound counts for `frame` up to date. Only the
// frame at the top of the stack changes, so accounting for it as it grows
// keeps the count of all of them.
template <std::size_t kSize>
void Labeller<kSize>::account(Frame<kSize>& frame) {
  const std::size_t bytes = bytesOf(frame);
  memory_ = memory_ - frame.bytes + bytes;
  frame.bytes = bytes;
}

// The path is compared with the least one so far after every step, and
// only ever grows or is cut back, so how far the two agree is kept up as
// it changes instead of comparing from the start each time.
template <std::size_t kSize>
void Labeller<kSize>::appendPath(Frame<kSize>& frame, std::string_view text) {
  const std::size_t before = frame.path.size();
  work_ += text.size();
  frame.path += text;
  if (!frame.haveChosen || frame.same != before) return;
  const std::size_t end = std::min(frame.path.size(), frame.chosen.size());
  while (frame.same < end && frame.path[frame.same] == frame.chosen[frame.same]) ++frame.same;
}

template <std::size_t kSize>
void Labeller<kSize>::truncatePath(Frame<kSize>& frame, std::size_t length) {
  frame.path.resize(length);
  frame.same = std::min(frame.same, length);
}

// Whether the path can no longer end up less than the least path so far:
// it is greater already, or equal, and growing it only makes it greater.
// (Passing over an order whose path is only equal changes nothing: the
// first order that reached a path keeps it.)
template <std::size_t kSize>
bool Labeller<kSize>::pathNotLess(const Frame<kSize>& frame) {
  if (!frame.haveChosen) return false;
  const std::string& path = frame.path;
  const std::string& chosen = frame.chosen;
  if (frame.same < path.size() && frame.same < chosen.size()) {
    return static_cast<unsigned char>(path[frame.same]) >
           static_cast<unsigned char>(chosen[frame.same]);
  }
  if (frame.same == path.size()) return path.size() == chosen.size();
  return true;  // the least path so far is a proper prefix of this one
}

// Gathers the blank nodes related to `node` through its quads, each with
// the hash of its place there (position, predicate, identifier), sorted so
// that the groups come in hash order.
template <std::size_t kSize>
void Labeller<kSize>::startFrame(Frame<kSize>& frame, std::uint32_t node) {
  frame.related.clear();
  frame.dataToHash.clear();
  for (std::size_t i = blanks_.quadsBegin[node]; i < blanks_.quadsBegin[node + 1]; ++i) {
    const BlankQuad& b = blanks_.quads[blanks_.quadsOfNode[i]];
    for (std::uint32_t k = 0; k < b.count; ++k) {
      const std::uint32_t other = b.node[k];
      if (other == node) continue;
      input_.clear();
      input_ += b.position[k];
      if (b.position[k] != 'g') {
        input_ += '<';
        input_ += dataset_.term(b.predicate).value.view();
        input_ += '>';
      }
      appendIdentifier(input_, other);
      work_ += kHashingCost + input_.size();
      frame.related.push_back({digestOf<kSize>(hasher_, input_), other});
    }
  }
  std::sort(frame.related.begin(), frame.related.end());
  frame.group = 0;
  frame.step = Frame<kSize>::Step::NextGroup;
}

template <std::size_t kSize>
void Labeller<kSize>::startGroup(Frame<kSize>& frame) {
  std::size_t end = frame.group + 1;
  while (end < frame.related.size() && frame.related[end].hash == frame.related[frame.group].hash) {
    ++end;
  }
  frame.groupEnd = end;
  appendHex(frame.dataToHash, frame.related[frame.group].hash);

  // The group's nodes are sorted, so repeats of one node are neighbours.
  frame.values.clear();
  frame.remaining.clear();
  for (std::size_t i = frame.group; i < end; ++i) {
    const std::uint32_t node = frame.related[i].node;
    if (!frame.values.empty() && frame.values.back() == node) {
      ++frame.remaining.back();
    } else {
      frame.values.push_back(node);
      frame.remaining.push_back(1);
    }
  }
  const std::uint32_t head = frame.head();
  frame.next.resize(head + 1);
  frame.prev.resize(head + 1);
  for (std::uint32_t v = 0; v <= head; ++v) {
    frame.next[v] = v == head ? 0 : v + 1;
    frame.prev[v] = v == 0 ? head : v - 1;
  }
  frame.length = end - frame.group;
  frame.choice.assign(frame.length + 1, head);
  frame.marks.resize(frame.length);
  frame.depth = 0;
  frame.checkpoint = temporaryOrder_.size();
  frame.path.clear();
  frame.chosen.clear();
  frame.haveChosen = false;
  frame.same = 0;
  frame.chosenIssued.clear();
  frame.recursion.clear();
  frame.step = Frame<kSize>::Step::Search;
}

// Puts `value` at the frame's depth: its identifier onto the path, issuing
// a temporary one to a node that has none yet and queueing that node to be
// hashed in turn once the order is whole.
template <std::size_t kSize>
void Labeller<kSize>::place(Frame<kSize>& frame, std::uint32_t value) {
  work_ += kPlacementCost;
  frame.marks[frame.depth] = {frame.path.size(), temporaryOrder_.size(), frame.recursion.size()};
  frame.choice[frame.depth] = value;
  if (--frame.remaining[value] == 0) {
    frame.next[frame.prev[value]] = frame.next[value];
    frame.prev[frame.next[value]] = frame.prev[value];
  }
  const std::uint32_t node = frame.values[value];
  const bool isCanonical = canonical_[node] != kNone;
  if (!isCanonical && temporary_[node] == kNone) frame.recursion.push_back(node);
  const std::string_view prefix = isCanonical ? "_:c14n" : "_:b";
  char id[24];
  char* end = std::copy(prefix.begin(), prefix.end(), id);
  end =
      std::to_chars(end, id + sizeof id, isCanonical ? canonical_[node] : issueTemporary(node)).ptr;
  appendPath(frame, std::string_view(id, static_cast<std::size_t>(end - id)));
}

// Takes back what was placed at the frame's depth, and everything that
// followed it.
template <std::size_t kSize>
void Labeller<kSize>::undo(Frame<kSize>& frame) {
  const std::uint32_t value = frame.choice[frame.depth];
  const auto& mark = frame.marks[frame.depth];
  truncatePath(frame, mark.path);
  rollBackTemporary(mark.issued);
  frame.recursion.resize(mark.recursion);
  if (frame.remaining[value]++ == 0) {
    frame.next[frame.prev[value]] = value;
    frame.prev[frame.next[value]] = value;
  }
}

// Walks the orders of the group depth first, each node of it once per
// order (a node listed twice, twice), leaving out every order whose path
// has already fallen behind the least one. Returns true with a whole order
// placed, false when every order has been seen or the total work bound is
// passed (which the caller checks for first).
template <std::size_t kSize>
bool Labeller<kSize>::search(Frame<kSize>& frame) {
  const std::uint32_t head = frame.head();
  for (;;) {
    if (frame.depth == frame.length) return true;
    // Orders that fall behind the least path are left without hashing, so
    // a long search may hash nothing; it stops at the bound all the same.
    if (work_ > bounds_.totalWork) return false;
    const std::uint32_t placed = frame.choice[frame.depth];
    if (placed != head) undo(frame);
    const std::uint32_t candidate = frame.next[placed];
    if (candidate == head) {
      frame.choice[frame.depth] = head;
      if (frame.depth == 0) return false;
      --frame.depth;
      continue;
    }
    place(frame, candidate);
    if (pathNotLess(frame)) continue;  // try the next node at this depth
    ++frame.depth;
    frame.choice[frame.depth] = head;
  }
}

// The N-degree hash of `root` under the temporary issuer as it stands,
// which it leaves extended by the identifiers of the orders chosen. The
// recursion into related nodes runs on a stack of frames of its own, not
// the caller's: a long chain of look-alike nodes recurses once per node.
template <std::size_t kSize>
Result<Digest<kSize>> Labeller<kSize>::hashNDegreeQuads(std::uint32_t root) {
  using Step = typename Frame<kSize>::Step;
  std::size_t top = 0;
  const auto push = [&](std::uint32_t node) {
    if (top == frames_.size()) frames_.push_back(std::make_unique<Frame<kSize>>());
    startFrame(*frames_[top++], node);
    if (top > kCachedLevels) work_ += kUncachedLevelCost;
  };
  push(root);
  for (;;) {
    Frame<kSize>& frame = *frames_[top - 1];
    if (pastBounds()) return {{}, boundError()};
    if (cancelRequested()) return {{}, CANCELLED};
    switch (frame.step) {
      case Step::NextGroup: {
        // A frame grows between groups and before it recurses, and is
        // accounted for there.
        account(frame);
        if (frame.group < frame.related.size()) {
          startGroup(frame);
          break;
        }
        work_ += kHashingCost + frame.dataToHash.size();
        const Digest<kSize> hash = digestOf<kSize>(hasher_, frame.dataToHash);
        if (--top == 0) return {hash, {}};
        frames_[top - 1]->childHash = hash;
        break;
      }
      case Step::Search:
        if (search(frame)) {
          frame.recursionAt = 0;
          frame.step = Step::Recurse;
          break;
        }
        if (pastBounds()) return {{}, boundError()};
        if (cancelRequested()) return {{}, CANCELLED};
        if (cancelRequested()) return {{}, CANCELLED};
        // Every order seen: the group goes with the least path and the
        // issuer that made it.
        rollBackTemporary(frame.checkpoint);
        for (const std::uint32_t node : frame.chosenIssued) issueTemporary(node);
        frame.dataToHash += frame.chosen;
        frame.group = frame.groupEnd;
        frame.step = Step::NextGroup;
        break;
      case Step::Recurse: {
        if (frame.recursionAt < frame.recursion.size()) {
          if (Error err = countCall()) return {{}, err};
          account(frame);
          frame.step = Step::Resume;
          push(frame.recursion[frame.recursionAt]);
          break;
        }
        if (frame.values.size() == 1) {
          // The only order there is: it stands as it is, with no copy of
          // its issuer to keep and put back (a chain of look-alike nodes
          // would otherwise copy its issuer once per link).
          frame.dataToHash += frame.path;
          frame.group = frame.groupEnd;
          frame.step = Step::NextGroup;
          break;
        }
        if (!frame.haveChosen || frame.path < frame.chosen) {
          work_ += frame.path.size();
          frame.chosen = frame.path;
          frame.haveChosen = true;
          frame.same = frame.path.size();
          frame.chosenIssued.assign(temporaryOrder_.begin() + frame.checkpoint,
                                    temporaryOrder_.end());
        }
        frame.depth = frame.length - 1;
        frame.step = Step::Search;
        break;
      }
      case Step::Resume: {
        const std::uint32_t node = frame.recursion[frame.recursionAt++];
        input_.clear();
        input_ += "_:b";
        appendNumber(input_, issueTemporary(node));
        input_ += '<';
        appendHex(input_, frame.childHash);
        input_ += '>';
        appendPath(frame, input_);
        if (pathNotLess(frame)) {
          frame.depth = frame.length - 1;
          frame.step = Step::Search;
        } else {
          frame.step = Step::Recurse;
        }
        break;
      }
    }
  }
}

// Blank nodes that share the hash of their own quads: each is hashed
// with its neighbourhood, from a fresh temporary issuer, and in the order
// of those hashes every node each of them reached is issued its canonical
// label, in the order it was reached.
template <std::size_t kSize>
Error Labeller<kSize>::issueSharedGroup(const std::uint32_t* begin, const std::uint32_t* end) {
  struct Path {
    Digest<kSize> hash;
    std::size_t begin;
    std::size_t end;
  };
  std::vector<Path> paths;
  paths.reserve(static_cast<std::size_t>(end - begin));
  std::vector<std::uint32_t> issued;
  // What the memory bound counts for `paths` and `issued`, given back once
  // the group is labelled (an error ends the call, so it needs none then).
  // A chain of look-alike nodes has each of its nodes' hashings reach all
  // of it, so `issued` grows as the square of the chain's length.
  std::size_t held = 0;
  for (const std::uint32_t* at = begin; at != end; ++at) {
    if (canonical_[*at] != kNone) continue;
    rollBackTemporary(0);
    issueTemporary(*at);
    if (Error err = countCall()) return err;
    auto [hash, err] = hashNDegreeQuads(*at);
    if (err) return err;
    paths.push_back({hash, issued.size(), issued.size() + temporaryOrder_.size()});
    issued.insert(issued.end(), temporaryOrder_.begin(), temporaryOrder_.end());
    const std::size_t now =
        paths.capacity() * sizeof(Path) + issued.capacity() * sizeof(std::uint32_t);
    memory_ = memory_ - held + now;
    held = now;
    if (pastBounds()) return boundError();
    if (cancelRequested()) return CANCELLED;
  }
  memory_ -= held;
  std::stable_sort(paths.begin(), paths.end(),
                   [](const Path& a, const Path& b) { return a.hash < b.hash; });
  for (const Path& path : paths) {
    for (std::size_t i = path.begin; i < path.end; ++i) issueCanonical(issued[i]);
  }
  return {};
}

// ---------------------------------------------------------------------------
// Output

// Every quad with its blank nodes under their canonical labels, the lines
// sorted. The blank nodes' working state goes as soon as the lines are
// written, before the sorted copy is made.
CanonicalDataset writeCanonical(const RdfDataset& dataset, BlankNodes& blanks,
                                const Labels& labels) {
  const std::vector<std::uint32_t>& order = labels.order;
  CanonicalDataset out;
  out.issued.reserve(order.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) {
    std::string label = "c14n";
    appendNumber(label, i);
    out.issued.emplace_back(std::string(dataset.term(blanks.termOfNode[order[i]]).value.view()),
                            std::move(label));
  }

  std::string text;
  text.reserve(blanks.templates.size() + blanks.quads.size() * 8 +
               (dataset.size() - blanks.quads.size()) * 96);
  std::vector<Line> lines;
  lines.reserve(dataset.size());
  std::size_t nextBlank = 0;
  for (const Quad& q : dataset.quads()) {
    const std::size_t start = text.size();
    if (!blanks.holdsBlank(q)) {
      appendQuad(text, dataset, q);
    } else {
      const BlankQuad& b = blanks.quads[nextBlank++];
      const std::string_view line(blanks.templates.data() + b.text, b.length);
      std::size_t from = 0;
      for (std::uint32_t k = 0; k < b.count; ++k) {
        text.append(line.substr(from, b.at[k] - from));
        text += "c14n";
        appendNumber(text, labels.number[b.node[k]]);
        from = b.at[k] + 1;
      }
      text.append(line.substr(from));
    }
    lines.push_back({start, text.size() - start});
  }
  blanks = {};

  sortLines(text, lines);
  out.nquads.reserve(text.size());
  for (const Line& line : lines) out.nquads.append(text, line.start, line.length);
  return out;
}

}  // namespace

std::uint64_t defaultTotalWorkLimit(const RdfDataset& dataset) {
  // About the bytes of the dataset's N-Quads: its terms' text, and a few
  // bytes of punctuation a term.
  std::uint64_t bytes = 0;
  for (const Quad& q : dataset.quads()) {
    for (const TermId t : {q.subject, q.predicate, q.object, q.graph}) {
      if (t != kNoTerm && t < dataset.termCount()) bytes += dataset.term(t).value.size() + 4;
    }
  }
  return std::max(kDefaultCanonicalizationTotalWorkLimit,
                  bytes * kCanonicalizationTotalWorkPerByte);
}

Result<CanonicalDataset> canonicalize(const RdfDataset& dataset,
                                      const CanonicalizationOptions& options) {
  BlankNodes blanks;
  if (Error err = collectBlankNodes(dataset, blanks)) return {{}, err};

  Hasher hasher(options.hash == HashAlgorithm::SHA384 ? "SHA384" : "SHA256");
  if (!hasher.ok()) return {{}, NewError("libcrypto cannot compute the hash")};
  const Bounds bounds{
      options.workLimitPerBlankNode != 0 ? options.workLimitPerBlankNode
                                         : kDefaultCanonicalizationWorkLimit,
      options.totalWorkLimit != 0 ? options.totalWorkLimit : defaultTotalWorkLimit(dataset),
      options.memoryLimit != 0 ? options.memoryLimit : kDefaultCanonicalizationMemoryLimit,
      options.cancelled ? &options.cancelled : nullptr};
  Labels labels;
  Error err;
  if (hasher.size() == 48) {
    err = Labeller<48>(dataset, blanks, hasher, bounds).run(labels);
  } else if (hasher.size() == 32) {
    err = Labeller<32>(dataset, blanks, hasher, bounds).run(labels);
  } else {
    err = NewError("libcrypto gave a digest of an unexpected size");
  }
  if (err) return {{}, err};
  if (!hasher.ok()) return {{}, NewError("libcrypto failed while hashing")};
  return {writeCanonical(dataset, blanks, labels), {}};
}

}  // namespace orvid
