#include "orvid/rdfReader.hpp"

#include <serd/serd.h>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "orvid/detail/textHash.hpp"

namespace orvid {
namespace {

// Bytes handed to serd at a time. Bigger pages mean fewer calls; serd
// keeps one page.
constexpr std::size_t kPageSize = std::size_t{1} << 16;
constexpr std::size_t kNoEvent = static_cast<std::size_t>(-1);

// The label prefix of blank nodes that the text writes without a label.
constexpr std::string_view kAnonymousPrefix = "anon";

// A place in the text: line and column from 1, the column in bytes.
struct Position {
  std::size_t line = 0;
  std::size_t column = 0;
  bool known() const noexcept { return line != 0; }
  friend bool operator<=(const Position& a, const Position& b) noexcept {
    return a.line < b.line || (a.line == b.line && a.column <= b.column);
  }
};

bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool isAlpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool allDigits(std::string_view text) noexcept {
  for (char c : text) {
    if (!isDigit(c)) return false;
  }
  return !text.empty();
}

bool hasScheme(std::string_view iri) noexcept { return hasIriScheme(iri); }
bool isLanguageTag(std::string_view tag) noexcept { return isWellFormedLanguageTag(tag); }

std::string_view view(const SerdNode& node) noexcept {
  return {reinterpret_cast<const char*>(node.buf), node.n_bytes};
}
std::string_view view(const SerdChunk& chunk) noexcept {
  return {reinterpret_cast<const char*>(chunk.buf), chunk.len};
}

// Text for an error message: bytes that are not printable UTF-8 (serd
// quotes the byte it stopped at, which may be any) as "\xNN".
std::string printable(std::string_view text) {
  const bool utf8 = simdjson::validate_utf8(text.data(), text.size());
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || (b >= 0x80 && !utf8)) {
      constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// Where serd's bytes come from.
class Input {
 public:
  virtual ~Input() = default;
  // Up to `size` bytes into `buffer`; fewer only at the end or on failure.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
  // Back to where reading began, to read the same bytes again; false when
  // the input cannot be read twice.
  virtual bool rewind() = 0;
  // Why reading failed; empty while it has not.
  virtual Error failure() const { return {}; }
};

class TextInput final : public Input {
 public:
  explicit TextInput(std::string_view text) : text_(text) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, text_.size() - at_);
    std::memcpy(buffer, text_.data() + at_, n);
    at_ += n;
    return n;
  }
  bool rewind() override {
    at_ = 0;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

class FileInput final : public Input {
 public:
  FileInput(std::FILE* file, std::string path)
      : file_(file), path_(std::move(path)), start_(ftello(file)) {}
  // A pipe or terminal cannot be read twice.
  bool rewindable() const noexcept { return start_ >= 0; }
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t n = std::fread(buffer, 1, size, file_);
    if (n < size && std::ferror(file_) && !failure_) {
      failure_ = NewError("read " + path_ + ": " + std::strerror(errno));
    }
    return n;
  }
  bool rewind() override {
    if (!rewindable() || failure_) return false;
    std::clearerr(file_);
    return fseeko(file_, start_, SEEK_SET) == 0;
  }
  Error failure() const override { return failure_; }

 private:
  std::FILE* file_;
  std::string path_;
  off_t start_;
  Error failure_;
};

// A set of 64-bit hashes, open addressing; 0 marks a free slot.
class HashSet {
 public:
  void insert(std::uint64_t h) {
    h = h ? h : 1;
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = h & mask;; at = (at + 1) & mask) {
      if (slots_[at] == h) return;
      if (slots_[at] == 0) {
        slots_[at] = h;
        ++size_;
        return;
      }
    }
  }
  bool contains(std::uint64_t h) const noexcept {
    if (slots_.empty()) return false;
    h = h ? h : 1;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = h & mask; slots_[at] != 0; at = (at + 1) & mask) {
      if (slots_[at] == h) return true;
    }
    return false;
  }

 private:
  void grow() {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
    size_ = 0;
    for (std::uint64_t h : old) {
      if (h) insert(h);
    }
  }
  std::vector<std::uint64_t> slots_;
  std::size_t size_ = 0;
};

// Serd's Turtle reader renames a written label "_:b<digit>..." to
// "B<digit>..." so that it cannot meet the labels "b1", "b2", ... it gives
// to nodes written without one, which makes "_:b1" and "_:B1" one node.
// This scanner looks at the raw bytes, ahead of serd, for labels of both
// forms, so that a "B" label can be told back: a label the text wrote
// appears in it literally (labels have no escapes). It also finds such
// text inside literals, IRIs and comments; that only ever makes a label
// look ambiguous, never takes one for the other.
class RawLabels {
 public:
  void feed(const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) step(bytes[i]);
  }
  // At the end of the text, which ends a label too.
  void end() {
    if (state_ == State::Tail) finish();
    state_ = State::Other;
  }
  // Whether "_:b" + tail and "_:B" + tail have been seen; `tail` starts
  // with a digit.
  bool sawLower(std::string_view tail) const { return lower_.contains(detail::hashText(tail)); }
  bool sawUpper(std::string_view tail) const { return upper_.contains(detail::hashText(tail)); }

 private:
  static bool isLabelByte(char c) noexcept {
    return isAlpha(c) || isDigit(c) || c == '_' || c == '-' || c == '.' ||
           static_cast<unsigned char>(c) >= 0x80;
  }
  // Could `c` end a token that a label may follow? A name character or an
  // escape's backslash before "_:" makes it a part of a prefixed name.
  static bool mayPrecedeLabel(char c) noexcept {
    return !(isAlpha(c) || isDigit(c) || c == '_' || c == '-' || c == ':' || c == '\\' ||
             static_cast<unsigned char>(c) >= 0x80);
  }

  void step(char c) {
    switch (state_) {
      case State::Other:
        if (c == '_' && mayPrecedeLabel(previous_)) state_ = State::Underscore;
        break;
      case State::Underscore:
        state_ = c == ':' ? State::Colon : State::Other;
        break;
      case State::Colon:
        state_ = c == 'b' || c == 'B' ? State::Letter : State::Other;
        upper_case_ = c == 'B';
        break;
      case State::Letter:
        if (isDigit(c)) {
          tail_.assign(1, c);
          state_ = State::Tail;
        } else {
          state_ = State::Other;
        }
        break;
      case State::Tail:
        if (isLabelByte(c)) {
          tail_ += c;
        } else {
          // Not a label byte, so not an '_' that could start the next label.
          finish();
          state_ = State::Other;
        }
        break;
    }
    previous_ = c;
  }

  void finish() {
    while (tail_.back() == '.') tail_.pop_back();  // a label does not end with '.'
    (upper_case_ ? upper_ : lower_).insert(detail::hashText(tail_));
  }

  enum class State { Other, Underscore, Colon, Letter, Tail };
  State state_ = State::Other;
  char previous_ = ' ';
  bool upper_case_ = false;
  std::string tail_;
  HashSet lower_;
  HashSet upper_;
};

// The source serd reads from: hands over the input's bytes, stops at a NUL
// byte (serd would take it for the end of the text and read no further,
// losing the rest without a word), and counts lines. Tracking, it hands
// over one byte at a time, so that where serd is in the text is known at
// every statement: serd has taken exactly the bytes handed over, the last
// one being the byte it looks at next.
class Feed {
 public:
  // `turtleLike`: a statement may end before the punctuation after it.
  Feed(Input& input, bool tracking, bool turtleLike, RawLabels* labels)
      : input_(input), tracking_(tracking), turtleLike_(turtleLike), labels_(labels) {}

  std::size_t pageSize() const noexcept { return tracking_ ? 1 : kPageSize; }

  static std::size_t read(void* buffer, std::size_t size, std::size_t count, void* self) {
    auto& feed = *static_cast<Feed*>(self);
    return feed.tracking_ ? feed.readByte(static_cast<char*>(buffer))
                          : feed.readPage(static_cast<char*>(buffer), size * count);
  }
  // serd asks after a short read whether it was an error; the input's own
  // failure is reported instead, so the answer is always no.
  static int error(void* /*self*/) { return 0; }

  bool sawNul() const noexcept { return nul_.known(); }
  Position nulPosition() const noexcept { return nul_; }
  bool handedNothing() const noexcept { return offset_ == 0; }
  // Where the bytes handed over end, once they have.
  Position endPosition() const noexcept { return end_; }

  // Tracking only: the position of the first byte after the last mark that
  // is neither white space nor in a comment, nor in Turtle and TriG the
  // punctuation that closes what came before (".;,])}"): where the next
  // statement's text begins; unknown until serd has taken it.
  Position statementStart() const noexcept { return start_; }
  // Tracking only, at each statement: what follows begins a new one. Serd
  // has already taken the byte after the statement.
  void mark() {
    if (!tracking_) return;
    skip_ = Skip::Space;
    start_ = {};
    if (offset_ > 0) skipOver(last_, offset_ - 1);
  }

 private:
  std::size_t readPage(char* buffer, std::size_t size) {
    if (ended_) return 0;
    std::size_t n = input_.read(buffer, size);
    const void* nul = std::memchr(buffer, 0, n);
    if (nul) n = static_cast<std::size_t>(static_cast<const char*>(nul) - buffer);
    if (labels_) labels_->feed(buffer, n);
    const char* at = buffer;
    const char* end = buffer + n;
    while (const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at))) {
      at = static_cast<const char*>(found) + 1;
      ++line_;
      lineStart_ = offset_ + static_cast<std::size_t>(at - buffer);
    }
    offset_ += n;
    if (nul || n < size) finish(nul != nullptr);
    return n;
  }

  // Tracking: one byte, from pages read ahead, since the input may be a
  // pipe, slow to read a byte at a time.
  std::size_t readByte(char* out) {
    if (ended_) return 0;
    if (pageAt_ == page_.size()) {
      page_.resize(kPageSize);
      page_.resize(input_.read(page_.data(), kPageSize));
      pageAt_ = 0;
    }
    if (pageAt_ == page_.size()) {
      finish(false);
      return 0;
    }
    const char c = page_[pageAt_++];
    if (c == '\0') {
      finish(true);
      return 0;
    }
    *out = c;
    if (labels_) labels_->feed(&c, 1);
    if (skip_ != Skip::Done) skipOver(c, offset_);
    ++offset_;
    if (c == '\n') {
      ++line_;
      lineStart_ = offset_;
    }
    last_ = c;
    return 1;
  }

  // At the end of what is handed over: the end of the input or a NUL.
  void finish(bool atNul) {
    if (labels_) labels_->end();
    end_ = {line_, offset_ - lineStart_ + 1};
    if (atNul) nul_ = end_;
    ended_ = true;
  }

  // `c` is the byte at `offset`, on the current line unless it ends it.
  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a byte, then where it is
  void skipOver(char c, std::size_t offset) {
    switch (skip_) {
      case Skip::Space:
        if (c == '#') {
          skip_ = Skip::Comment;
        } else if (!isSpace(c) && !(turtleLike_ && std::strchr(".;,])}", c))) {
          start_ = {line_, offset - lineStart_ + 1};
          skip_ = Skip::Done;
        }
        break;
      case Skip::Comment:
        if (c == '\n' || c == '\r') skip_ = Skip::Space;
        break;
      case Skip::Done:
        break;
    }
  }

  Input& input_;
  bool tracking_;
  bool turtleLike_;
  RawLabels* labels_;
  bool ended_ = false;  // at a NUL or the end of the input: nothing more
  std::string page_;    // tracking: read ahead, not yet handed over
  std::size_t pageAt_ = 0;
  std::size_t offset_ = 0;  // bytes handed over
  std::size_t line_ = 1;
  std::size_t lineStart_ = 0;  // offset of the current line's first byte
  Position nul_;
  Position end_;
  enum class Skip { Space, Comment, Done };
  Skip skip_ = Skip::Space;
  Position start_;
  char last_ = 0;
};

// What ended a read early: the first thing wrong, and where.
struct Problem {
  std::string what;
  Position at;            // unknown until located
  std::size_t event = 0;  // the statement or directive it was found in, from 1;
                          // kNoEvent when found after the last one
  explicit operator bool() const noexcept { return !what.empty(); }
};

SerdSyntax serdSyntax(RdfSyntax syntax) {
  switch (syntax) {
    case RdfSyntax::Turtle:
      return SERD_TURTLE;
    case RdfSyntax::TriG:
      return SERD_TRIG;
    default:
      // N-Triples is N-Quads without graphs; serd's own N-Triples reader
      // takes parts of Turtle too.
      return SERD_NQUADS;
  }
}

std::size_t appendSink(const void* bytes, std::size_t size, void* out) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), size);
  return size;
}

// One run of serd over an input. With a dataset, the statements go into
// it; without one, the run only follows the statements so as to find
// where the `stopAt`-th begins.
class Pass {
 public:
  Pass(Input& input, const RdfReadOptions& options, RdfDataset* dataset, bool tracking,
       std::size_t stopAt)
      : options_(options),
        dataset_(dataset),
        turtleLike_(options.syntax == RdfSyntax::Turtle || options.syntax == RdfSyntax::TriG),
        feed_(input, tracking, turtleLike_, dataset && turtleLike_ ? &labels_ : nullptr),
        stopAt_(stopAt) {}

  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;
  ~Pass() {
    if (env_) serd_env_free(env_);
  }

  const Problem& run(std::string_view name) {
    if (turtleLike_) {
      const SerdNode base = serd_node_from_substring(
          SERD_URI, reinterpret_cast<const std::uint8_t*>(options_.base.c_str()),
          options_.base.size());
      env_ = serd_env_new(options_.base.empty() ? nullptr : &base);
    }
    std::unique_ptr<SerdReader, void (*)(SerdReader*)> reader(
        serd_reader_new(serdSyntax(options_.syntax), this, nullptr, &Pass::onBase, &Pass::onPrefix,
                        &Pass::onStatement, nullptr),
        &serd_reader_free);
    serd_reader_set_strict(reader.get(), true);
    serd_reader_set_error_sink(reader.get(), &Pass::onError, this);
    const std::string nameText(name);
    const SerdStatus status = serd_reader_read_source(
        reader.get(), &Feed::read, &Feed::error, &feed_,
        reinterpret_cast<const std::uint8_t*>(nameText.c_str()), feed_.pageSize());
    // Serd gives up on some statements without a word (a literal or other
    // text where a subject should start), and on empty text, which is fine.
    if (!problem_ && !stopped_ && status != SERD_SUCCESS && !feed_.handedNothing()) {
      fail(turtleLike_ ? "invalid statement" : "expected a subject: an IRI or a blank node");
      problem_.event = kNoEvent;
      problem_.at = tracking() ? statementStartOrEnd() : Position{};
    }
    return problem_;
  }

  const Feed& feed() const noexcept { return feed_; }
  // Where the statement after the last one begins, or the end of the text
  // when nothing but space came after it.
  Position statementStartOrEnd() const noexcept {
    return feed_.statementStart().known() ? feed_.statementStart() : feed_.endPosition();
  }
  bool tracking() const noexcept { return feed_.pageSize() == 1; }
  // The start of the `stopAt`-th statement, once the run has reached it.
  Position stopPosition() const noexcept { return stopPosition_; }

 private:
  static SerdStatus onError(void* self, const SerdError* error) {
    auto& pass = *static_cast<Pass*>(self);
    if (pass.problem_ || pass.stopped_) return SERD_SUCCESS;
    std::va_list args;
    va_copy(args, *error->args);
    char buffer[256];
    const int n = std::vsnprintf(buffer, sizeof buffer, error->fmt, args);
    va_end(args);
    std::string what(buffer, n < 0 ? 0 : std::min<std::size_t>(n, sizeof buffer - 1));
    while (!what.empty() && (what.back() == '\n' || what.back() == ' ')) what.pop_back();
    if (what.empty()) what = "syntax error";
    // Serd counts the columns of later lines from 0, and those of the first
    // from 1 when it reads by pages but from 2 when it reads single bytes.
    std::size_t column = error->col;
    if (error->line > 1) {
      ++column;
    } else if (pass.tracking() && column > 1) {
      --column;
    }
    const Position at{error->line, column};
    // Serd quotes the end of the text as the byte 0xFF.
    if (const std::size_t quoted = what.find("`\xFF'");
        quoted != std::string::npos && at.line == pass.feed_.endPosition().line &&
        at.column == pass.feed_.endPosition().column) {
      what.replace(quoted, 3, "the end of the text");
    }
    if (error->status == SERD_ERR_ID_CLASH) {
      what =
          "a blank node label of the form _:B<digit>... after one of the form _:b<digit>...: "
          "the Turtle parser cannot keep both apart";
    }
    pass.fail(printable(what));
    pass.problem_.at = at;
    return SERD_SUCCESS;
  }

  // At every statement and directive. False when the run stops here.
  bool beginEvent() {
    ++events_;
    const Position start = feed_.statementStart();
    feed_.mark();
    if (events_ == stopAt_) {
      stopPosition_ = start;
      stopped_ = true;
    }
    eventStart_ = start;
    return !stopped_ && !problem_;
  }

  void fail(std::string what) {
    problem_.what = std::move(what);
    problem_.event = events_;
    problem_.at = eventStart_;
  }

  // Hands `set` the absolute form of `uri`, a base or a prefix's IRI.
  template <class Set>
  SerdStatus withAbsolute(const SerdNode& uri, Set&& set) {
    const std::string_view resolved = absolute(uri);
    if (problem_) return SERD_ERR_BAD_ARG;
    const SerdNode node = serd_node_from_substring(
        SERD_URI, reinterpret_cast<const std::uint8_t*>(resolved.data()), resolved.size());
    return set(node) == SERD_SUCCESS ? SERD_SUCCESS : SERD_ERR_BAD_ARG;
  }

  static SerdStatus onBase(void* self, const SerdNode* uri) {
    auto& pass = *static_cast<Pass*>(self);
    if (!pass.beginEvent()) return SERD_ERR_BAD_ARG;
    if (!pass.dataset_) return SERD_SUCCESS;
    return pass.withAbsolute(
        *uri, [&](const SerdNode& node) { return serd_env_set_base_uri(pass.env_, &node); });
  }

  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): serd's callback signature
  static SerdStatus onPrefix(void* self, const SerdNode* name, const SerdNode* uri) {
    auto& pass = *static_cast<Pass*>(self);
    if (!pass.beginEvent()) return SERD_ERR_BAD_ARG;
    if (!pass.dataset_) return SERD_SUCCESS;
    return pass.withAbsolute(
        *uri, [&](const SerdNode& node) { return serd_env_set_prefix(pass.env_, name, &node); });
  }

  static SerdStatus onStatement(void* self, SerdStatementFlags /*flags*/, const SerdNode* graph,
                                const SerdNode* subject, const SerdNode* predicate,
                                const SerdNode* object, const SerdNode* datatype,
                                const SerdNode* language) {
    auto& pass = *static_cast<Pass*>(self);
    if (!pass.beginEvent()) return SERD_ERR_BAD_ARG;
    if (!pass.dataset_) return SERD_SUCCESS;
    return pass.statement(graph, *subject, *predicate, *object, datatype, language)
               ? SERD_SUCCESS
               : SERD_ERR_BAD_ARG;
  }

  bool statement(const SerdNode* graph, const SerdNode& subject, const SerdNode& predicate,
                 const SerdNode& object, const SerdNode* datatype, const SerdNode* language) {
    if (graph && options_.syntax == RdfSyntax::NTriples) {
      fail("a graph term is not N-Triples (read the text as N-Quads)");
      return false;
    }
    if (graph && options_.syntax == RdfSyntax::Turtle) {
      fail("a graph is not Turtle (read the text as TriG)");
      return false;
    }
    // Serd checks the kinds of terms in each place; this keeps a slip of
    // its from reaching the dataset.
    if (subject.type == SERD_LITERAL || predicate.type == SERD_LITERAL ||
        predicate.type == SERD_BLANK || (graph && graph->type == SERD_LITERAL)) {
      fail("a term of the wrong kind for its place");
      return false;
    }
    const TermId s = term(subject);
    const TermId p = term(predicate);
    const TermId o =
        object.type == SERD_LITERAL ? literal(object, datatype, language) : term(object);
    const TermId g = graph ? term(*graph) : kNoTerm;
    if (problem_) return false;
    dataset_->add(s, p, o, g);
    return true;
  }

  TermId term(const SerdNode& node) {
    if (problem_) return kNoTerm;
    if (node.type == SERD_BLANK) return blank(view(node));
    if (node.type == SERD_URI && hasScheme(view(node))) return iri(view(node));
    const std::string_view absoluteIri = absolute(node);
    return problem_ ? kNoTerm : iri(absoluteIri);
  }

  // The term of an absolute IRI, through a small cache: predicates,
  // datatypes, graphs and often subjects recur from one statement to the
  // next, and a hit here stays in the processor's cache where a lookup in
  // the dataset's large tables does not.
  TermId iri(std::string_view text) {
    CachedIri& slot = iris_[detail::hashText(text) % iris_.size()];
    if (slot.id != kNoTerm && slot.text == text) return slot.id;
    if (!validText(text)) return kNoTerm;
    slot.id = dataset_->iri(text);
    slot.text.assign(text);
    return slot.id;
  }

  // The IRI of a URI or CURIE node, absolute; a view of the node or of
  // `iri_`, valid until the next call.
  std::string_view absolute(const SerdNode& node) {
    const std::string_view text = view(node);
    if (node.type == SERD_CURIE) {
      SerdChunk prefix{};
      SerdChunk suffix{};
      if (!env_ || serd_env_expand(env_, &node, &prefix, &suffix) != SERD_SUCCESS) {
        fail("undefined prefix in " + printable(text));
        return {};
      }
      iri_.assign(view(prefix));
      iri_.append(view(suffix));
    } else if (hasScheme(text)) {
      if (!validText(text)) return {};
      return text;
    } else {
      iri_.clear();
      if (env_) {
        SerdURI base{};
        serd_env_get_base_uri(env_, &base);
        // serd parses up to a NUL.
        const std::string reference(text);
        SerdURI parsed{};
        SerdURI resolved{};
        serd_uri_parse(reinterpret_cast<const std::uint8_t*>(reference.c_str()), &parsed);
        serd_uri_resolve(&parsed, &base, &resolved);
        serd_uri_serialise(&resolved, &appendSink, &iri_);
      }
      if (!hasScheme(iri_)) {
        fail("relative IRI <" + printable(text) + "> and no base IRI to resolve it against");
        return {};
      }
    }
    if (!validText(iri_)) return {};
    return iri_;
  }

  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): as serd's statement gives them
  TermId literal(const SerdNode& node, const SerdNode* datatype, const SerdNode* language) {
    if (problem_) return kNoTerm;
    const std::string_view lexical = view(node);
    if (!validText(lexical)) return kNoTerm;
    if (language && language->n_bytes > 0) {
      const std::string_view tag = view(*language);
      if (!isLanguageTag(tag)) {
        fail("invalid language tag \"" + printable(tag) + "\"");
        return kNoTerm;
      }
      return dataset_->literal(lexical, kNoTerm, tag);
    }
    TermId type;
    if (datatype) {
      type = term(*datatype);
      if (problem_) return kNoTerm;
    } else {
      if (xsdString_ == kNoTerm) xsdString_ = dataset_->iri(kXsdString);
      type = xsdString_;
    }
    return dataset_->literal(lexical, type);
  }

  // Serd checks the UTF-8 of the text it reads but not what its escapes
  // give: "\uD800" comes out as the three bytes of a lone surrogate.
  bool validText(std::string_view text) {
    if (simdjson::validate_utf8(text.data(), text.size())) return true;
    fail("an escape gives a surrogate code point (U+D800 to U+DFFF), which is not a character");
    return false;
  }

  TermId blank(std::string_view label) {
    // Serd reads "_:x.." before the end of a statement as the label "x."
    // and the final dot; a label cannot end with a dot.
    if (label.empty() || label.back() == '.') {
      fail("blank node label _:" + printable(label) + " ends with '.'");
      return kNoTerm;
    }
    if (!turtleLike_) return dataset_->blankNode(label);
    // Serd's own labels for nodes written without one: "b" and a number.
    if (label.size() >= 2 && label[0] == 'b' && allDigits(label.substr(1))) {
      std::size_t n = 0;
      const auto [end, ec] = std::from_chars(label.data() + 1, label.data() + label.size(), n);
      if (ec == std::errc() && end == label.data() + label.size()) return anonymous(n);
    }
    std::string_view written = label;
    if (label.size() >= 2 && label[0] == 'B' && isDigit(label[1])) {
      const std::string_view tail = label.substr(1);
      const bool lower = labels_.sawLower(tail);
      const bool upper = labels_.sawUpper(tail);
      if (lower && upper) {
        const std::string shown = printable(tail);
        fail("blank node labels _:b" + shown + " and _:B" + shown +
             " cannot be told apart: the Turtle parser reads both as one");
        return kNoTerm;
      }
      if (!upper) {
        label_.assign(1, 'b');
        label_.append(tail);
        written = label_;
      }
    }
    const TermId id = dataset_->blankNode(written);
    if (written.starts_with(kAnonymousPrefix) && anonymousTerms_.count(id) != 0) {
      fail("blank node label _:" + printable(written) +
           " is also the label given to a node written without one");
      return kNoTerm;
    }
    return id;
  }

  // The node serd numbered `n`, under a label no blank node of the dataset
  // has had.
  TermId anonymous(std::size_t n) {
    if (n >= anonymous_.size()) anonymous_.resize(n + 1, kNoTerm);
    if (anonymous_[n] != kNoTerm) return anonymous_[n];
    for (;;) {
      label_.assign(kAnonymousPrefix);
      label_ += std::to_string(nextAnonymous_++);
      const std::size_t before = dataset_->termCount();
      const TermId id = dataset_->blankNode(label_);
      if (dataset_->termCount() > before) {
        anonymous_[n] = id;
        anonymousTerms_.insert(id);
        return id;
      }
    }
  }

  const RdfReadOptions& options_;
  RdfDataset* dataset_;
  bool turtleLike_;
  RawLabels labels_;
  Feed feed_;
  SerdEnv* env_ = nullptr;
  std::size_t stopAt_;
  std::size_t events_ = 0;
  bool stopped_ = false;
  Position stopPosition_;
  Position eventStart_;
  Problem problem_;
  TermId xsdString_ = kNoTerm;
  struct CachedIri {
    std::string text;
    TermId id = kNoTerm;
  };
  std::array<CachedIri, 256> iris_;
  std::string iri_;                // scratch: an expanded or resolved IRI
  std::string label_;              // scratch: a blank node label
  std::vector<TermId> anonymous_;  // by serd's number
  std::unordered_set<TermId> anonymousTerms_;
  std::size_t nextAnonymous_ = 1;
};

Error located(std::string_view name, Position at, std::string_view what) {
  std::string message(name);
  message += ':';
  message += std::to_string(at.line);
  message += ':';
  message += std::to_string(at.column);
  message += ": ";
  message += what;
  return NewError(std::move(message));
}

Error readFrom(Input& input, bool rewindable, RdfDataset& dataset, const RdfReadOptions& options,
               std::string_view name) {
  if (!options.base.empty() && !hasScheme(options.base)) {
    return NewError("invalid base IRI <" + printable(options.base) + ">: not absolute");
  }
  // Pages are much faster than single bytes; an input that can be read a
  // second time is read by pages, and read again byte by byte only to find
  // where a problem serd did not place lies.
  Pass pass(input, options, &dataset, !rewindable, kNoEvent);
  Problem problem = pass.run(name);
  if (Error failure = input.failure()) return failure;
  if (problem && !problem.at.known() && !pass.tracking()) {
    if (input.rewind()) {
      Pass locate(input, options, nullptr, true, problem.event);
      (void)locate.run(name);
      problem.at = problem.event == kNoEvent ? locate.statementStartOrEnd() : locate.stopPosition();
    }
    if (Error failure = input.failure()) return failure;
  }
  const Feed& feed = pass.feed();
  // Serd saw the text up to the NUL as all there is: a problem at that
  // point is the NUL's doing.
  if (feed.sawNul() && (!problem || !problem.at.known() || feed.nulPosition() <= problem.at)) {
    return located(name, feed.nulPosition(),
                   "a NUL byte, which the text cannot hold (a literal writes it as \\u0000)");
  }
  if (!problem) return {};
  if (!problem.at.known()) problem.at = {1, 1};  // the input changed between readings
  return located(name, problem.at, problem.what);
}

}  // namespace

bool parseRdfSyntax(std::string_view name, RdfSyntax& syntax) {
  constexpr std::pair<std::string_view, RdfSyntax> kNames[] = {{"nquads", RdfSyntax::NQuads},
                                                               {"ntriples", RdfSyntax::NTriples},
                                                               {"turtle", RdfSyntax::Turtle},
                                                               {"trig", RdfSyntax::TriG}};
  for (const auto& [known, value] : kNames) {
    if (name == known) {
      syntax = value;
      return true;
    }
  }
  return false;
}

Error readRdf(std::string_view text, RdfDataset& dataset, const RdfReadOptions& options,
              std::string_view name) {
  TextInput input(text);
  return readFrom(input, true, dataset, options, name);
}

Error readRdfFile(const std::string& path, RdfDataset& dataset, const RdfReadOptions& options) {
  if (path == "-") {
    FileInput input(stdin, "<stdin>");
    return readFrom(input, input.rewindable(), dataset, options, "<stdin>");
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) return NewError("open " + path + ": " + std::strerror(errno));
  FileInput input(file.get(), path);
  return readFrom(input, input.rewindable(), dataset, options, path);
}

}  // namespace orvid
