// JSON-LD embedded in HTML: the content of the page's
// `<script type="application/ld+json">` elements, read through an HTML5
// parser (gumbo), and the base IRI the page sets with `<base href>`.
//
// A pure function of its arguments: no network, no loader, no state kept
// between calls. Safe to call from any number of threads at once; the
// `cancelled` hook is called on the calling thread only.
//
// The text is read as UTF-8 (bytes that are not become U+FFFD, as the HTML
// parser decodes them), so a page in another encoding must be converted
// first. A page served as `application/xhtml+xml` is read by the same HTML
// parser, not as XML.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "orvid/error.hpp"
#include "orvid/utils.hpp"

namespace orvid {

// The longest HTML text read, in bytes; longer text fails before it is
// parsed. A loader's own bound on the body it downloads applies first.
inline constexpr std::size_t kMaxHtmlBytes = std::size_t{16} << 20;

// The most JSON-LD script elements one extraction of every script takes;
// a page with more fails.
inline constexpr std::size_t kMaxHtmlScripts = 10000;

// The memory the HTML parser may take for one page: this many bytes per
// byte of HTML, plus kHtmlParserBaseBytes. Markup takes up to about 70
// bytes of parser memory per byte (a page of nothing but short tags), text
// far less; a page built to make the parser copy elements over and over
// (misnested formatting tags) would otherwise take gigabytes for a few
// kilobytes of text, and fails instead.
inline constexpr std::size_t kHtmlParserBytesPerByte = 96;
inline constexpr std::size_t kHtmlParserBaseBytes = std::size_t{16} << 20;

// What a page holds: its JSON-LD, and the base IRI it sets.
struct HtmlJsonLd {
  // The parsed content of the script taken, or with every script taken an
  // `Array` of their contents.
  Value document;
  // The `href` of the page's first `<base>` element that has one, resolved
  // against the document's IRI; meaningful only when `hasBase`.
  std::string base;
  // False when the page has no `<base href>`, or its `href` does not
  // resolve to an IRI (the page then keeps the document's own IRI as its
  // base, as a browser would).
  bool hasBase = false;
};

// True for the media types of HTML, `text/html` and
// `application/xhtml+xml`, compared without regard to ASCII case and with
// any parameters (`; charset=utf-8`) and surrounding whitespace ignored.
bool IsHtmlContentType(std::string_view contentType) noexcept;

// The JSON-LD of the HTML text `html`, loaded from `documentIri` (which may
// be empty, when unknown, and may have a fragment).
//
// A JSON-LD script is a `<script>` element whose `type` is
// `application/ld+json`, compared without regard to ASCII case, parameters
// after a ";" and surrounding whitespace ignored; other scripts and scripts
// inside a `<template>` (which is not part of the page) are not JSON-LD
// scripts. A script's text is its content as the HTML parser gives it,
// raw: character references such as `&amp;` are not decoded inside a
// script, and a script ends at the first `</script`.
//
// SVG and MathML elements are read as HTML elements of names the parser
// does not know, and their content as HTML: the HTML parser at hand
// (Debian's gumbo 0.10) aborts the process on some malformed SVG and
// MathML, so it is never given any. A script or `<base>` inside them
// counts as the page's; on ordinary pages nothing outside them changes.
// Text that names them inside a script or an attribute value is kept as
// written, at the cost of a second parse.
//
// Without `extractAllScripts`, the document is one script's parsed text:
// with a fragment in `documentIri` (`#id`), that of the first element whose
// `id` is the fragment, as written or else percent-decoded; without one (an
// empty fragment counts as none), the first JSON-LD script of the page.
// With `extractAllScripts`, the document is an `Array` of every JSON-LD
// script's parsed text in page order, the items of a script whose text is
// an array each taken on their own; an empty array when there are none.
//
// Fails with
// - LOADING_DOCUMENT_FAILED, with a detail saying why: `html` is longer
//   than kMaxHtmlBytes; parsing it needs more memory than the bound above;
//   no element has the fragment as `id`, or the one that does is not a
//   JSON-LD script; there is no JSON-LD script; with `extractAllScripts`,
//   the page has more than kMaxHtmlScripts of them;
// - INVALID_SCRIPT_ELEMENT when the text of a script taken is not JSON,
//   with the JSON reader's message as detail (the first such script in
//   page order);
// - CANCELLED when `cancelled` returns true.
//
// Cost: time and memory in proportion to the text for ordinary pages, the
// parser's memory bounded as above; its tree is freed as a whole, never
// walked recursively, so a page nested a million elements deep is read
// like any other. The HTML parsing rules look through the open elements
// for some tags, though, so a page nested hundreds of thousands of
// elements deep can take time that grows with the square of its depth
// (about a second for 30,000 nested `<div>`s, measured): a caller that
// must bound the time passes `cancelled`, which the parser asks every 16
// of its allocations (it allocates for every tag), say one that checks a
// deadline or `Options::Cancelled`. It must not throw.
Result<HtmlJsonLd> ExtractJsonLd(std::string_view html, std::string_view documentIri,
                                 bool extractAllScripts,
                                 const std::function<bool()>& cancelled = {});

}  // namespace orvid
