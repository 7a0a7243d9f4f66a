/*
 * Stores each distinct term and quad once and writes the result as N-Quads text. Terms and quads
 * sit in vectors in the order they were added, and beside each vector an open-addressing table of
 * hash tags and indexes finds duplicates by linear probing. Terms come first, since a quad is four
 * term indexes and a literal names its datatype by index. Quads may also be appended in bulk
 * without indexing, and the next single add brings the index up to date. The writers only read,
 * resolving each index back to its term.
 */
#include "orvid/rdfDataset.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "orvid/detail/textHash.hpp"

namespace orvid {
namespace {

// The kind goes into the top bits, so it reaches the tag and with it the start of the probe: an
// IRI and a blank node with the same text start apart.
std::uint64_t termHash(TermKind kind, std::string_view value, TermId datatype,
                       std::string_view language) noexcept {
  std::uint64_t h = detail::hashText(value) ^ (static_cast<std::uint64_t>(kind) << 61);
  if (kind == TermKind::Literal) {
    // Adding 1 in 64 bits keeps the factor from being zero, both for datatype 0 and for kNoTerm,
    // which would wrap to 0 in 32 bits.
    h ^= (static_cast<std::uint64_t>(datatype) + 1) * 0x9E3779B97F4A7C15u;
    if (!language.empty()) h ^= detail::hashText(language) * 0x94D049BB133111EBu;
  }
  return h;
}

// The closing shifts fold high bits into low ones, because the quad table takes its start from the
// low bits and its tag from the upper half.
std::uint64_t quadHash(const Quad& q) noexcept {
  std::uint64_t h = (std::uint64_t{q.subject} << 32 | q.predicate) * 0x9E3779B97F4A7C15u;
  h ^= (std::uint64_t{q.object} << 32 | q.graph) * 0xBF58476D1CE4E5B9u;
  h ^= h >> 29;
  h *= 0x94D049BB133111EBu;
  return h ^ (h >> 32);
}

// Where a term's probe starts in a table of `size` slots: the top bits of
// its tag, so that the table grows from the slots alone, without reading a
// term or hashing its text again.
std::size_t home(std::uint32_t tag, std::size_t size) noexcept {
  return static_cast<std::size_t>((std::uint64_t{tag} * size) >> 32);
}

constexpr char kHex[] = "0123456789ABCDEF";

void appendUnicodeEscape(std::string& out, unsigned char c) {
  out += "\\u00";
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// The bytes an IRI cannot hold between angle brackets.
constexpr std::array<bool, 256> kBadInIri = [] {
  std::array<bool, 256> bad{};
  for (int c = 0; c <= 0x20; ++c) bad[c] = true;
  for (unsigned char c : std::string_view("<>\"{}|^`\\")) bad[c] = true;
  return bad;
}();

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool isAlpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void appendIri(std::string& out, std::string_view iri) {
  out += '<';
  std::size_t start = 0;
  for (std::size_t i = 0; i < iri.size(); ++i) {
    if (!kBadInIri[static_cast<unsigned char>(iri[i])]) continue;
    const auto c = static_cast<unsigned char>(iri[i]);
    out.append(iri, start, i - start);
    appendUnicodeEscape(out, c);
    start = i + 1;
  }
  out.append(iri, start, iri.size() - start);
  out += '>';
}

void appendLiteralText(std::string& out, std::string_view text) {
  out += '"';
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that UTF-8 bytes from 0x80 up compare above 0x20 and are not taken for
    // controls.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c != 0x7F) continue;
    out.append(text, start, i - start);
    start = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        appendUnicodeEscape(out, c);
    }
  }
  out.append(text, start, text.size() - start);
  out += '"';
}

}  // namespace

// The sizes must be powers of two, as probes wrap with size - 1, and not zero, as tables grow by
// doubling.
RdfDataset::RdfDataset() : termSlots_(64), quadSlots_(64) {}

void RdfDataset::reserve(std::size_t quads) {
  quads_.reserve(quads);
  terms_.reserve(quads);
  std::size_t slots = termSlots_.size();
  while (slots * 3 < quads * 4) slots *= 2;
  // Only the term table grows here; the quad table catches up in `add`. For 100 quads, 64 slots
  // double to 256, since 128 * 3 is still below 400.
  if (slots != termSlots_.size()) rehashTerms(slots);
}

// Finds the term or appends it. A given `shared` is copied into a new term in place of text built
// from `value`, so both must hold the same text: the lookup compares `value` alone.
TermId RdfDataset::intern(TermKind kind, std::string_view value, const SharedString* shared,
                          TermId datatype, std::string_view language) {
  // Growing before the probe keeps at least a quarter of the slots free, so the loop below must
  // end. With 64 slots, the 49th term doubles the table.
  if ((terms_.size() + 1) * 4 > termSlots_.size() * 3) rehashTerms(termSlots_.size() * 2);
  const std::uint64_t hash = termHash(kind, value, datatype, language);
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  const std::size_t mask = termSlots_.size() - 1;
  for (std::size_t at = home(tag, termSlots_.size());; at = (at + 1) & mask) {
    Slot& slot = termSlots_[at];
    if (slot.index == kNoTerm) {
      const auto fresh = static_cast<TermId>(terms_.size());
      terms_.push_back(Term{kind, shared != nullptr ? *shared : SharedString(value),
                            SharedString(language), datatype});
      slot = Slot{tag, fresh};
      return fresh;
    }
    if (slot.tag != tag) continue;
    const Term& t = terms_[slot.index];
    if (t.kind == kind && t.datatype == datatype && t.value == value && t.language == language) {
      return slot.index;
    }
  }
}

// Moves slots without comparing terms, which are already distinct. Indexes stay as they are, so
// every TermId handed out remains valid.
void RdfDataset::rehashTerms(std::size_t size) {
  std::vector<Slot> slots(size);
  const std::size_t mask = slots.size() - 1;
  for (const Slot& old : termSlots_) {
    if (old.index == kNoTerm) continue;
    std::size_t at = home(old.tag, slots.size());
    while (slots[at].index != kNoTerm) at = (at + 1) & mask;
    slots[at] = old;
  }
  termSlots_ = std::move(slots);
}

// Enters the quads from `indexed_` on, with no check for duplicates: it relies on what
// `appendDistinct` asks of its caller.
void RdfDataset::indexQuads() {
  std::size_t size = quadSlots_.size();
  while (size * 3 < (quads_.size() + 1) * 4) size *= 2;
  if (size != quadSlots_.size()) {
    // A quad's slot comes from low hash bits that the tag does not keep, so a larger table is
    // refilled by hashing every quad again.
    quadSlots_.assign(size, Slot{});
    indexed_ = 0;
  }
  const std::size_t mask = quadSlots_.size() - 1;
  for (; indexed_ < quads_.size(); ++indexed_) {
    const std::uint64_t hash = quadHash(quads_[indexed_]);
    std::size_t at = hash & mask;
    while (quadSlots_[at].index != kNoTerm) at = (at + 1) & mask;
    quadSlots_[at] =
        Slot{static_cast<std::uint32_t>(hash >> 32), static_cast<std::uint32_t>(indexed_)};
  }
}

// Leaves `indexed_` behind the size of `quads_`, which is how `add` sees that the index is stale.
void RdfDataset::appendDistinct(const Quad* quads, std::size_t count) {
  quads_.insert(quads_.end(), quads, quads + count);
}

TermId RdfDataset::iri(std::string_view iri) {
  return intern(TermKind::IRI, iri, nullptr, kNoTerm, {});
}

TermId RdfDataset::blankNode(std::string_view label) {
  return intern(TermKind::BlankNode, label, nullptr, kNoTerm, {});
}

TermId RdfDataset::literal(std::string_view lexical, TermId datatype, std::string_view language) {
  if (!language.empty()) {
    // Interning the datatype here, before the literal, makes equal literals compare equal however
    // they were asked for: kNoTerm and an explicit xsd:string give one term.
    datatype = iri(kRdfLangString);
  } else if (datatype == kNoTerm) {
    datatype = iri(kXsdString);
  }
  return intern(TermKind::Literal, lexical, nullptr, datatype, language);
}

TermId RdfDataset::literal(std::string_view lexical, std::string_view datatypeIri,
                           std::string_view language) {
  // With a language, `datatypeIri` is not interned, so no unused term is left in the dataset.
  return literal(lexical, language.empty() ? iri(datatypeIri) : kNoTerm, language);
}

bool RdfDataset::add(const Quad& quad) {
  // The index must cover every held quad before the probe, or a quad appended in bulk could be
  // added twice.
  if (indexed_ < quads_.size() || (quads_.size() + 1) * 4 > quadSlots_.size() * 3) indexQuads();
  const std::uint64_t hash = quadHash(quad);
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  const std::size_t mask = quadSlots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    Slot& slot = quadSlots_[at];
    // Quads are never removed, so a free slot on the probe path proves the quad is new.
    if (slot.index == kNoTerm) {
      slot = Slot{tag, static_cast<std::uint32_t>(quads_.size())};
      quads_.push_back(quad);
      ++indexed_;
      return true;
    }
    if (slot.tag == tag && quads_[slot.index] == quad) return false;
  }
}

bool hasIriScheme(std::string_view iri) noexcept {
  if (iri.empty() || !isAlpha(iri[0])) return false;
  for (std::size_t i = 1; i < iri.size(); ++i) {
    const char c = iri[i];
    if (c == ':') return true;
    // A character such as "/" before the first colon ends the search, so "a/b:c" has no scheme.
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

bool isWritableIri(std::string_view iri) noexcept {
  if (!hasIriScheme(iri)) return false;
  for (char c : iri) {
    if (kBadInIri[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

// "en-US" passes as "en", then "-" and "US"; "en-" fails on its empty last run, and "e1" because a
// digit follows the first letters without a "-".
bool isWellFormedLanguageTag(std::string_view tag) noexcept {
  std::size_t i = 0;
  while (i < tag.size() && isAlpha(tag[i])) ++i;
  if (i == 0) return false;
  while (i < tag.size()) {
    if (tag[i++] != '-') return false;
    const std::size_t start = i;
    while (i < tag.size() && (isAlpha(tag[i]) || isDigit(tag[i]))) ++i;
    if (i == start) return false;
  }
  return true;
}

void appendTerm(std::string& out, const RdfDataset& dataset, TermId id) {
  const Term& term = dataset.term(id);
  switch (term.kind) {
    case TermKind::IRI:
      appendIri(out, term.value);
      return;
    case TermKind::BlankNode:
      out += "_:";
      out += term.value.view();
      return;
    case TermKind::Literal:
      appendLiteralText(out, term.value);
      // A language tag already implies rdf:langString, so the datatype is written only without
      // one.
      if (!term.language.empty()) {
        out += '@';
        out += term.language.view();
      } else if (term.datatype != kNoTerm && dataset.term(term.datatype).value != kXsdString) {
        out += "^^";
        appendIri(out, dataset.term(term.datatype).value);
      }
      return;
  }
}

void appendQuad(std::string& out, const RdfDataset& dataset, const Quad& quad) {
  appendTerm(out, dataset, quad.subject);
  out += ' ';
  appendTerm(out, dataset, quad.predicate);
  out += ' ';
  appendTerm(out, dataset, quad.object);
  // kNoTerm is no index into the terms, so the default graph must be skipped, not passed to
  // `appendTerm`.
  if (quad.graph != kNoTerm) {
    out += ' ';
    appendTerm(out, dataset, quad.graph);
  }
  out += " .\n";
}

std::string toNQuads(const RdfDataset& dataset) {
  std::string out;
  // A rough size per line to save reallocations; longer lines just make the string grow.
  out.reserve(dataset.size() * 96);
  for (const Quad& quad : dataset.quads()) appendQuad(out, dataset, quad);
  return out;
}

}  // namespace orvid
