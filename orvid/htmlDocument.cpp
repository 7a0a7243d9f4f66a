#include "orvid/htmlDocument.hpp"

#include <gumbo.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "orvid/jsonUtils.hpp"
#include "orvid/urlUtils.hpp"

namespace orvid {
namespace {

bool isAsciiWhitespace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::string_view trimAsciiWhitespace(std::string_view text) noexcept {
  while (!text.empty() && isAsciiWhitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isAsciiWhitespace(text.back())) text.remove_suffix(1);
  return text;
}

char asciiLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

// A media type as written in a Content-Type header or a `type` attribute,
// without its parameters and the whitespace around it.
std::string_view mediaTypeOf(std::string_view type) noexcept {
  return trimAsciiWhitespace(type.substr(0, type.find(';')));
}

bool isJsonLdScriptType(std::string_view type) noexcept {
  return equalsIgnoringAsciiCase(mediaTypeOf(type), "application/ld+json");
}

const char* attribute(const GumboNode* element, const char* name) noexcept {
  const GumboAttribute* found = gumbo_get_attribute(&element->v.element.attributes, name);
  return found == nullptr ? nullptr : found->value;
}

bool isHtmlElement(const GumboNode* node, GumboTag tag) noexcept {
  return node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == tag &&
         node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
}

bool isJsonLdScript(const GumboNode* node) noexcept {
  if (!isHtmlElement(node, GUMBO_TAG_SCRIPT)) return false;
  const char* type = attribute(node, "type");
  return type != nullptr && isJsonLdScriptType(type);
}

// The parser's memory. Every block the parser asks for is cut from chunks
// this arena owns, and the chunks are freed as a whole: the parser's own
// teardown walks its tree recursively, which a page nested a few hundred
// thousand elements deep overflows the stack with. Blocks the parser frees
// are not reused (before the end it frees little: the short buffers of
// each tag, a buffer outgrown), so the arena holds what the parser asked
// for in all, and that is what `budget` bounds.
//
// When the budget is spent, the system has no memory left or `cancelled`
// says stop, the parse is abandoned: `allocate` jumps back to `runParser`
// out of the parser's C code. Only C frames lie between the two, none
// with anything to destroy, and the parser keeps nothing outside this
// arena and its own stack, so abandoning it leaves nothing behind.
class ParserArena {
 public:
  enum class Stop { None, Budget, NoMemory, Cancelled };

  ParserArena(std::size_t budget, const std::function<bool()>& cancelled) noexcept
      : budget_(budget), cancelled_(cancelled) {}
  ~ParserArena() {
    while (chunks_ != nullptr) std::free(std::exchange(chunks_, chunks_->next));
  }
  ParserArena(const ParserArena&) = delete;
  ParserArena& operator=(const ParserArena&) = delete;

  GumboOptions options() noexcept {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &ParserArena::allocate;
    options.deallocator = &ParserArena::deallocate;
    options.userdata = this;
    // The parser copies the stack of open elements into every error it
    // records: a deep page with an error at each tag would take memory
    // that grows with the square of its depth. The errors are of no use
    // here.
    options.max_errors = 0;
    return options;
  }

  Stop stop() const noexcept { return stop_; }
  std::size_t budget() const noexcept { return budget_; }

  // Where `allocate` jumps to when it abandons the parse.
  std::jmp_buf abandon;

 private:
  struct Chunk {
    Chunk* next;
  };
  static constexpr std::size_t kAlignment = alignof(std::max_align_t);
  static constexpr std::size_t kHeader = (sizeof(Chunk) + kAlignment - 1) / kAlignment * kAlignment;
  static constexpr std::size_t kFirstChunk = std::size_t{64} << 10;
  static constexpr std::size_t kLargestChunk = std::size_t{4} << 20;
  // Blocks at least this large get a chunk of their own, so that a long
  // text's buffer, outgrown and asked for again at twice the size, wastes
  // no chunk space.
  static constexpr std::size_t kOwnChunk = std::size_t{64} << 10;
  // The cancellation hook is asked once per this many allocations: the
  // parser allocates for every tag it reads, so at least that often.
  static constexpr std::size_t kCallsPerPoll = 16;

  static void* allocate(void* userdata, std::size_t bytes) {
    return static_cast<ParserArena*>(userdata)->take(bytes);
  }
  static void deallocate(void*, void*) {}

  void* take(std::size_t bytes) {
    if (cancelled_ && ++calls_ % kCallsPerPoll == 0 && cancelled_()) abandonParse(Stop::Cancelled);
    if (bytes > budget_) abandonParse(Stop::Budget);
    const std::size_t size =
        bytes == 0 ? kAlignment : (bytes + kAlignment - 1) / kAlignment * kAlignment;
    if (size >= kOwnChunk) return newChunk(size) + kHeader;
    if (static_cast<std::size_t>(end_ - cursor_) < size) {
      std::byte* chunk = newChunk(nextChunk_ - kHeader);
      cursor_ = chunk + kHeader;
      end_ = chunk + nextChunk_;
      if (nextChunk_ < kLargestChunk) nextChunk_ *= 2;
    }
    return std::exchange(cursor_, cursor_ + size);
  }

  // A chunk with room for `size` bytes after its header, linked in.
  std::byte* newChunk(std::size_t size) {
    const std::size_t total = kHeader + size;
    if (total > budget_ - taken_) abandonParse(Stop::Budget);
    void* memory = std::malloc(total);
    if (memory == nullptr) abandonParse(Stop::NoMemory);
    taken_ += total;
    chunks_ = new (memory) Chunk{chunks_};
    return static_cast<std::byte*>(memory);
  }

  [[noreturn]] void abandonParse(Stop why) noexcept {
    stop_ = why;
    std::longjmp(abandon, 1);
  }

  const std::size_t budget_;
  const std::function<bool()>& cancelled_;
  Chunk* chunks_ = nullptr;
  std::byte* cursor_ = nullptr;
  std::byte* end_ = nullptr;
  std::size_t taken_ = 0;
  std::size_t nextChunk_ = kFirstChunk;
  std::size_t calls_ = 0;
  Stop stop_ = Stop::None;
};

// The parser's tree of `html`, in the arena's memory; null when the arena
// abandoned the parse (see `ParserArena::stop`). Nothing here may need
// destroying, since the jump back skips whatever the parser had made.
GumboOutput* runParser(ParserArena& arena, const GumboOptions& options, std::string_view html) {
  if (setjmp(arena.abandon) != 0) return nullptr;
  return gumbo_parse_with_options(&options, html.empty() ? "" : html.data(), html.size());
}

// A parsed page: the tree lives as long as the arena.
struct ParsedPage {
  std::unique_ptr<ParserArena> arena;
  const GumboOutput* output = nullptr;
};

// The parser's tree of `text`, with the parser's memory bounded by the
// length of the HTML (`htmlBytes`) and the parse stopped when `cancelled`
// says so.
Result<ParsedPage> parsePage(std::string_view text, std::size_t htmlBytes,
                             const std::function<bool()>& cancelled) {
  ParsedPage page;
  page.arena = std::make_unique<ParserArena>(
      kHtmlParserBaseBytes + kHtmlParserBytesPerByte * htmlBytes, cancelled);
  const GumboOptions options = page.arena->options();
  page.output = runParser(*page.arena, options, text);
  switch (page.arena->stop()) {
    case ParserArena::Stop::None:
      return {std::move(page), {}};
    case ParserArena::Stop::Cancelled:
      return {{}, CANCELLED};
    case ParserArena::Stop::Budget:
      return {{},
              LOADING_DOCUMENT_FAILED.withDetail("parsing the HTML takes more than " +
                                                 std::to_string(page.arena->budget()) +
                                                 " bytes of memory")};
    case ParserArena::Stop::NoMemory:
      break;
  }
  return {{}, LOADING_DOCUMENT_FAILED.withDetail("out of memory parsing the HTML")};
}

// SVG and MathML are kept from the parser. Debian's gumbo (0.10) aborts
// the whole process on some malformed markup inside them, found by feeding
// it random markup (a CDATA section, or a select, table or cell element,
// where SVG or MathML lets HTML in, within a table or a template), while
// millions of random pages without them never made it fail. So every
// "<svg" and "<math" that would open an element is renamed, "<xvg" and
// "<xath": the parser reads them as elements it does not know, and what
// they hold as HTML. For scripts and attributes outside of them this
// changes nothing on ordinary pages.
//
// The same letters inside a script or an attribute value are not a tag,
// and must reach the result as written: a first parse of the renamed text
// tells where the scripts' text and the attribute values lie, and a second
// parse, of the text with the letters there put back, is the one read.
// Putting them back changes no tag, so both parses build the same tree.
constexpr char kRenamed = 'x';

bool endsTagName(char c) noexcept { return isAsciiWhitespace(c) || c == '/' || c == '>'; }

// The offsets of the "<" of every "<svg" and "<math" in `html` that is
// followed by what ends a tag name (or by the end of the text), in order.
std::vector<std::size_t> foreignTagsOf(std::string_view html) {
  std::vector<std::size_t> found;
  for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    for (std::string_view name : {std::string_view("svg"), std::string_view("math")}) {
      if (!equalsIgnoringAsciiCase(html.substr(at + 1, name.size()), name)) continue;
      const std::size_t after = at + 1 + name.size();
      if (after == html.size() || endsTagName(html[after])) found.push_back(at);
    }
  }
  return found;
}

// The stretches of `text` [begin, end) the parser read the content of
// scripts and the values of attributes from, in no particular order.
std::vector<std::pair<std::size_t, std::size_t>> rawTextOf(const GumboNode* document,
                                                           std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  const auto add = [&](const GumboStringPiece& piece) {
    if (piece.data == nullptr || piece.length == 0 || piece.data < text.data() ||
        piece.data >= text.data() + text.size()) {
      return;
    }
    const auto begin = static_cast<std::size_t>(piece.data - text.data());
    spans.emplace_back(begin, begin + piece.length);
  };
  std::vector<const GumboNode*> pending{document};
  while (!pending.empty()) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    const GumboVector* children = nullptr;
    if (node->type == GUMBO_NODE_DOCUMENT) {
      children = &node->v.document.children;
    } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
      children = &node->v.element.children;
      const GumboVector& attributes = node->v.element.attributes;
      for (unsigned i = 0; i < attributes.length; ++i) {
        add(static_cast<const GumboAttribute*>(attributes.data[i])->original_value);
      }
    } else {
      continue;
    }
    const bool script = isHtmlElement(node, GUMBO_TAG_SCRIPT);
    for (unsigned i = 0; i < children->length; ++i) {
      const auto* child = static_cast<const GumboNode*>(children->data[i]);
      if (script && child->type != GUMBO_NODE_ELEMENT && child->type != GUMBO_NODE_TEMPLATE) {
        add(child->v.text.original_text);
      } else {
        pending.push_back(child);
      }
    }
  }
  return spans;
}

// The parser's tree of `html`, with SVG and MathML renamed as above.
Result<ParsedPage> parseHtml(std::string_view html, const std::function<bool()>& cancelled) {
  const std::vector<std::size_t> foreign = foreignTagsOf(html);
  if (foreign.empty()) return parsePage(html, html.size(), cancelled);

  std::string renamed(html);
  for (std::size_t at : foreign) renamed[at + 1] = kRenamed;
  auto [first, err] = parsePage(renamed, html.size(), cancelled);
  if (err) return {{}, err};

  // Puts back the names that lie in a script or an attribute value.
  auto spans = rawTextOf(first.output->document, renamed);
  std::sort(spans.begin(), spans.end());
  bool restored = false;
  auto span = spans.begin();
  for (std::size_t at : foreign) {
    while (span != spans.end() && span->second <= at) ++span;
    if (span != spans.end() && span->first <= at) {
      renamed[at + 1] = html[at + 1];
      restored = true;
    }
  }
  if (!restored) return {std::move(first), {}};
  first = {};
  return parsePage(renamed, html.size(), cancelled);
}

// The text of a script: its text children, which is all a script of HTML
// holds, exactly as the parser read them (no character reference is
// decoded in a script).
std::string scriptText(const GumboNode* script) {
  std::string text;
  const GumboVector& children = script->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(children.data[i]);
    if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
        child->type == GUMBO_NODE_CDATA) {
      text += child->v.text.text;
    }
  }
  return text;
}

int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `text` with each "%XX" made the byte it stands for; a "%" that starts no
// escape stays as written.
std::string percentDecoded(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    decoded += text[i];
  }
  return decoded;
}

// What the walk looks for.
struct Wanted {
  bool extractAllScripts = false;
  // The fragment of the document's IRI, as written and percent-decoded;
  // empty when it has none.
  std::string fragment;
  std::string decodedFragment;
};

// What the walk found, each first in page order.
struct Found {
  const GumboNode* base = nullptr;
  // The element whose id is the fragment as written, and the one whose id
  // is the decoded fragment.
  const GumboNode* byId = nullptr;
  const GumboNode* byDecodedId = nullptr;
  // The JSON-LD scripts: every one with `extractAllScripts` (one more
  // than kMaxHtmlScripts at most), else the first.
  std::vector<const GumboNode*> scripts;
};

// Whether the rest of the page can change nothing: past the bound on
// scripts the extraction fails whatever follows.
bool walkDone(const Wanted& wanted, const Found& found) noexcept {
  if (wanted.extractAllScripts) return found.scripts.size() > kMaxHtmlScripts;
  if (found.base == nullptr) return false;
  if (!wanted.fragment.empty()) return found.byId != nullptr;
  return !found.scripts.empty();
}

// Walks the page in order, with a stack of its own rather than recursion,
// so that depth costs heap, not the thread's stack. The contents of a
// `<template>` are not part of the page and are passed over.
Found walkPage(const GumboNode* document, const Wanted& wanted) {
  Found found;
  std::vector<const GumboNode*> pending{document};
  while (!pending.empty() && !walkDone(wanted, found)) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE &&
        node->type != GUMBO_NODE_DOCUMENT) {
      continue;
    }
    if (node->type != GUMBO_NODE_DOCUMENT) {
      if (found.base == nullptr && isHtmlElement(node, GUMBO_TAG_BASE) &&
          attribute(node, "href") != nullptr) {
        found.base = node;
      }
      if (!wanted.fragment.empty() && (found.byId == nullptr || found.byDecodedId == nullptr)) {
        if (const char* id = attribute(node, "id")) {
          if (found.byId == nullptr && wanted.fragment == id) found.byId = node;
          if (found.byDecodedId == nullptr && wanted.decodedFragment == id) {
            found.byDecodedId = node;
          }
        }
      }
      if ((wanted.extractAllScripts || found.scripts.empty()) && isJsonLdScript(node)) {
        found.scripts.push_back(node);
      }
    }
    if (node->type == GUMBO_NODE_TEMPLATE) continue;
    const GumboVector& children =
        node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
    for (unsigned i = children.length; i > 0; --i) {
      pending.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
    }
  }
  return found;
}

// The text a URL is read from: the spaces and controls around it dropped,
// tabs and line breaks inside it too, as browsers read `href`.
std::string urlText(std::string_view href) {
  while (!href.empty() && static_cast<unsigned char>(href.front()) <= 0x20) href.remove_prefix(1);
  while (!href.empty() && static_cast<unsigned char>(href.back()) <= 0x20) href.remove_suffix(1);
  std::string text;
  text.reserve(href.size());
  for (char c : href) {
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  }
  return text;
}

// The parsed text of a JSON-LD script.
Result<Value> parseScript(const GumboNode* script) {
  auto [value, err] = ParseJSON(scriptText(script));
  if (err) return {{}, INVALID_SCRIPT_ELEMENT.withDetail(err.describe())};
  return {std::move(value), {}};
}

// The document the page gives: one script's, or every script's.
Result<Value> documentOf(const Wanted& wanted, const Found& found) {
  if (wanted.extractAllScripts) {
    if (found.scripts.size() > kMaxHtmlScripts) {
      return {{},
              LOADING_DOCUMENT_FAILED.withDetail("the HTML has more than " +
                                                 std::to_string(kMaxHtmlScripts) +
                                                 " JSON-LD script elements")};
    }
    Array all = NewArray();
    for (const GumboNode* script : found.scripts) {
      auto [value, err] = parseScript(script);
      if (err) return {{}, err};
      // A script holding an array contributes its items, not the array.
      if (const Array* items = value.asArray()) {
        if (*items) {
          for (const Value& item : **items) all->push_back(item);
        }
      } else {
        all->push_back(std::move(value));
      }
    }
    return {Value(std::move(all)), {}};
  }
  if (!wanted.fragment.empty()) {
    const GumboNode* element = found.byId != nullptr ? found.byId : found.byDecodedId;
    if (element == nullptr) {
      return {{},
              LOADING_DOCUMENT_FAILED.withDetail("no element of the HTML has the id \"" +
                                                 wanted.fragment + "\"")};
    }
    if (!isJsonLdScript(element)) {
      return {{},
              LOADING_DOCUMENT_FAILED.withDetail("the element of id \"" + wanted.fragment +
                                                 "\" is not a JSON-LD script element")};
    }
    return parseScript(element);
  }
  if (found.scripts.empty()) {
    return {{}, LOADING_DOCUMENT_FAILED.withDetail("the HTML has no JSON-LD script element")};
  }
  return parseScript(found.scripts.front());
}

}  // namespace

bool IsHtmlContentType(std::string_view contentType) noexcept {
  const std::string_view type = mediaTypeOf(contentType);
  return equalsIgnoringAsciiCase(type, "text/html") ||
         equalsIgnoringAsciiCase(type, "application/xhtml+xml");
}

// The page, then its own IRI, as the header has them.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
Result<HtmlJsonLd> ExtractJsonLd(std::string_view html, std::string_view documentIri,
                                 bool extractAllScripts, const std::function<bool()>& cancelled) {
  if (html.size() > kMaxHtmlBytes) {
    return {{},
            LOADING_DOCUMENT_FAILED.withDetail("the HTML is " + std::to_string(html.size()) +
                                               " bytes, more than the " +
                                               std::to_string(kMaxHtmlBytes) + " read")};
  }

  Wanted wanted;
  wanted.extractAllScripts = extractAllScripts;
  if (const std::size_t hash = documentIri.find('#'); hash != std::string_view::npos) {
    wanted.fragment = documentIri.substr(hash + 1);
    wanted.decodedFragment = percentDecoded(wanted.fragment);
  }

  auto [parsed, parseErr] = parseHtml(html, cancelled);
  if (parseErr) return {{}, parseErr};

  const Found found = walkPage(parsed.output->document, wanted);
  auto [document, err] = documentOf(wanted, found);
  if (err) return {{}, err};

  HtmlJsonLd result;
  result.document = std::move(document);
  if (found.base != nullptr) {
    // A base that does not resolve leaves the document's IRI in force.
    auto [base, baseErr] = resolve(documentIri, urlText(attribute(found.base, "href")));
    if (!baseErr) {
      result.base = std::move(base);
      result.hasBase = true;
    }
  }
  return {std::move(result), {}};
}

}  // namespace orvid
