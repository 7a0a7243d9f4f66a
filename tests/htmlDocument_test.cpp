/*
 * Checks `ExtractJsonLd`, which turns the text of an HTML page into a JSON value and a base IRI,
 * and `IsHtmlContentType`, which tells whether a media type calls for that. Small builders put
 * scripts into markup, tables pair pages with the result or error they should give, and a loop
 * runs each row under a `SCOPED_TRACE` that names it. The outcome is compared as a parsed value,
 * so spacing in the expected JSON doesn't matter. Later tests build large or hostile pages in code
 * to reach the limits on scripts, length, depth and memory, and the last one drives the
 * cancellation hook.
 */
#include "orvid/htmlDocument.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "orvid/jsonUtils.hpp"
#include "testSupport.hpp"

namespace orvid {
namespace {

using test::json;
using test::show;

// A page whose body is `body`, with a head of its own.
std::string page(std::string_view body) {
  return "<!DOCTYPE html><html><head><title>t</title></head><body>" + std::string(body) +
         "</body></html>";
}

// Both arguments go in as written, with no escaping: `attributes` must already be HTML source,
// such as `id="two"`, and the first `</script>` in `content` would end the element early.
std::string jsonLd(std::string_view content, std::string_view attributes = "") {
  return "<script type=\"application/ld+json\"" +
         (attributes.empty() ? std::string() : " " + std::string(attributes)) + ">" +
         std::string(content) + "</script>";
}

// The `ASSERT_FALSE` returns from this helper only, not from the test that called it, so checks
// after a call to it still run when extraction failed.
void expectDocument(const Result<HtmlJsonLd>& got, std::string_view want) {
  ASSERT_FALSE(got.error) << got.error.describe();
  const Value expected = json(want);
  EXPECT_TRUE(deepEqual(got.value.document, expected)) << "got\n"
                                                       << show(got.value.document) << "\nwant\n"
                                                       << show(expected);
}

// The part before the first `;` decides, trimmed and compared without regard to case. So `
// text/html ;charset=utf-8` passes, while `text/plain; text/html` fails because its HTML type is
// only a parameter. The comparison is of the whole type, not a prefix, which is why `text/htmlx`
// fails.
TEST(HtmlDocument, ContentTypes) {
  struct Case {
    const char* type;
    bool html;
  };
  const Case cases[] = {
      {"text/html", true},
      {"TEXT/HTML", true},
      {"text/html; charset=utf-8", true},
      {"  text/html ;charset=utf-8", true},
      {"application/xhtml+xml", true},
      {"Application/XHTML+XML;q=1", true},
      {"text/htmlx", false},
      {"text/xml", false},
      {"application/ld+json", false},
      {"text/plain; text/html", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(IsHtmlContentType(c.type), c.html);
  }
}

// Pages that give a document: which script is taken, and what its text
// reads as.
struct DocumentCase {
  const char* name;
  std::string html;
  // The IRI of the page. Its fragment, when it has one that isn't empty, picks the script by `id`,
  // unless all scripts are asked for.
  const char* iri;
  // When set, the result is one array over the whole page and the fragment plays no part;
  // otherwise it is the value of a single script.
  bool extractAllScripts;
  // The expected value as JSON text, parsed before it is compared.
  const char* want;
};

// A fragment is tried as written over the whole page before its decoded form is. For `#a%20b`, the
// page has `id="a b"` first and `id="a%20b"` second, and the second wins with `{"n": 2}`. With all
// scripts, arrays are opened by one level only: `[{"n": 2}, [3], {"n": 4}]` adds three items and
// `[3]` stays an array, while `[]` adds none. The NUL case passes an explicit length of 5, since a
// string built from the bare literal would end at the NUL.
const DocumentCase kDocuments[] = {
    {"the first JSON-LD script, other scripts passed over",
     page("<script>var x = {};</script>" + jsonLd(R"({"n": 1})", R"(id="one")") +
          R"(<script type="application/json">{"n": 0}</script>)" + jsonLd(R"({"n": 2})")),
     "http://example.org/doc", false, R"({"n": 1})"},
    {"the script named by the fragment",
     page(jsonLd(R"({"n": 1})") + jsonLd(R"({"n": 2})", R"(id="two")")),
     "http://example.org/doc#two", false, R"({"n": 2})"},
    {"a fragment percent-decoded when no id is it as written",
     page(jsonLd(R"({"n": 1})") + jsonLd(R"({"n": 2})", "id=\"caf\xC3\xA9\"")),
     "http://example.org/doc#caf%C3%A9", false, R"({"n": 2})"},
    {"an id as written before one that is the decoded fragment",
     page(jsonLd(R"({"n": 1})", R"(id="a b")") + jsonLd(R"({"n": 2})", R"(id="a%20b")")),
     "http://example.org/doc#a%20b", false, R"({"n": 2})"},
    {"the first of two elements with the fragment as id",
     page(jsonLd(R"({"n": 1})", R"(id="x")") + "<div id=\"x\"></div>"), "http://example.org/doc#x",
     false, R"({"n": 1})"},
    {"an empty fragment names nothing",
     page(jsonLd(R"({"n": 1})") + jsonLd(R"({"n": 2})", R"(id="")")), "http://example.org/doc#",
     false, R"({"n": 1})"},
    {"a script taken as it is, array or not", page(jsonLd(R"([{"n": 1}, {"n": 2}])")), "", false,
     R"([{"n": 1}, {"n": 2}])"},
    {"the first script only: a later one is not read",
     page(jsonLd(R"({"n": 1})") + jsonLd("not JSON")), "", false, R"({"n": 1})"},
    {"a script in the head",
     "<html><head>" + jsonLd(R"({"in": "head"})") + "</head><body>" + jsonLd(R"({"in": "body"})") +
         "</body></html>",
     "", false, R"({"in": "head"})"},
    {"every script, an array's items each on their own",
     page(jsonLd(R"({"n": 1})") + jsonLd(R"([{"n": 2}, [3], {"n": 4}])") + jsonLd(R"({"n": 5})") +
          jsonLd("[]")),
     "http://example.org/doc", true, R"([{"n": 1}, {"n": 2}, [3], {"n": 4}, {"n": 5}])"},
    {"every script, the fragment aside",
     page(jsonLd(R"({"n": 1})") + jsonLd(R"({"n": 2})", R"(id="two")")),
     "http://example.org/doc#two", true, R"([{"n": 1}, {"n": 2}])"},
    {"every script of a page with none", page("<p>nothing</p><script>var x = 1;</script>"), "",
     true, "[]"},
    {"types with parameters, in odd case, with whitespace",
     page(
         R"(<script type="Application/LD+JSON">1</script>)"
         R"(<script type="application/ld+json;profile=http://www.w3.org/ns/json-ld#context">2</script>)"
         "<script type=\" \tapplication/ld+json ; charset=utf-8\n\">3</script>"
         R"(<script type="APPLICATION/ld+json;">4</script>)"
         R"(<script type="application/ld+json2">0</script>)"
         R"(<script type="application/json">0</script>)"
         R"(<script type="text/ld+json">0</script>)"
         R"(<script type="application/ld json">0</script>)"
         R"(<script>0</script>)"),
     "", true, "[1, 2, 3, 4]"},
    {"character references stay as written",
     page(jsonLd(R"({"name": "Tom &amp; Jerry &lt;3 &#x41; &nbsp"})")), "", false,
     R"({"name": "Tom &amp; Jerry &lt;3 &#x41; &nbsp"})"},
    {"an escaped end tag inside a string",
     page(jsonLd(R"({"html": "<p>x<\/p><\/script><\/SCRIPT>"})")), "", false,
     R"({"html": "<p>x</p></script></SCRIPT>"})"},
    {"comment-looking text inside a string",
     page(jsonLd(R"({"a": "<!-- note -->", "b": "<!-- <script> -->"})")), "", false,
     R"({"a": "<!-- note -->", "b": "<!-- <script> -->"})"},
    {"CDATA-looking text inside a string", page(jsonLd(R"({"a": "<![CDATA[x < y]]>"})")), "", false,
     R"({"a": "<![CDATA[x < y]]>"})"},
    {"a commented-out script is no script",
     page("<!-- " + jsonLd(R"({"n": 0})") + " -->" + jsonLd(R"({"n": 1})")), "", true,
     R"([{"n": 1}])"},
    {"the scripts of a template are not the page's",
     page("<template>" + jsonLd(R"({"n": 0})") + "</template>" + jsonLd(R"({"n": 1})")), "", true,
     R"([{"n": 1}])"},
    {"SVG and MathML read as HTML, their scripts the page's",
     page("<svg viewBox=\"0 0 1 1\"><path d=\"M0 0\"/>" + jsonLd(R"({"n": 1})") +
          "</svg><MATH><mi>x</mi>" + jsonLd(R"({"n": 2})") + "</MATH>" + jsonLd(R"({"n": 3})")),
     "", true, R"([{"n": 1}, {"n": 2}, {"n": 3}])"},
    {"a script in SVG named by the fragment",
     page(jsonLd("{}") + "<svg>" + jsonLd(R"({"n": 1})", R"(id="s")") + "</svg>"),
     "http://example.org/doc#s", false, R"({"n": 1})"},
    {"a NUL in a script reads as U+FFFD", page(jsonLd(std::string("\"a\0b\"", 5))), "", false,
     R"("a\uFFFDb")"},
    {"whitespace around the JSON", page(jsonLd("\n\t  {\"n\": 1}\r\n  ")), "", false,
     R"({"n": 1})"},
    {"a script without its end tag runs to the end of the text",
     "<html><body>" + std::string(R"(<script type="application/ld+json">{"n": 1})"), "", false,
     R"({"n": 1})"},
};

TEST(HtmlDocument, Documents) {
  for (const auto& c : kDocuments) {
    SCOPED_TRACE(c.name);
    // `html` was built when the table was, so a row can be run alone or in any order without
    // setup.
    expectDocument(ExtractJsonLd(c.html, c.iri, c.extractAllScripts), c.want);
  }
}

// Pages that give no document, and why.
struct FailureCase {
  const char* name;
  std::string html;
  const char* iri;
  bool extractAllScripts;
  // Points at the shared constant instead of holding a copy; the test dereferences it when it
  // compares.
  const Error* error;
  // Text the detail holds.
  const char* detail;
};

// The four pages asked for by fragment also hold a JSON-LD script that could be read. They must
// fail all the same: a fragment that finds nothing usable doesn't fall back to the first script,
// which would give `{}` here. None of the rows asks for all scripts, because a page without any
// then gives `[]` and no error.
const FailureCase kFailures[] = {
    {"no element with the fragment as id", page(jsonLd("{}", R"(id="there")")),
     "http://example.org/doc#nothere", false, &LOADING_DOCUMENT_FAILED, "\"nothere\""},
    {"the fragment names a script that is not JSON-LD",
     page(jsonLd("{}") + R"(<script id="code" type="text/javascript">{}</script>)"),
     "http://example.org/doc#code", false, &LOADING_DOCUMENT_FAILED,
     "\"code\" is not a JSON-LD script"},
    {"the fragment names an element that is no script",
     page(jsonLd("{}") + R"(<p id="para">{}</p>)"), "http://example.org/doc#para", false,
     &LOADING_DOCUMENT_FAILED, "\"para\" is not a JSON-LD script"},
    {"the fragment names a script inside a template",
     page(jsonLd("{}") + "<template>" + jsonLd("{}", R"(id="t")") + "</template>"),
     "http://example.org/doc#t", false, &LOADING_DOCUMENT_FAILED, "\"t\""},
    {"no JSON-LD script", page("<script>var x;</script><p>text</p>"), "http://example.org/doc",
     false, &LOADING_DOCUMENT_FAILED, "no JSON-LD script"},
    {"empty text", "", "", false, &LOADING_DOCUMENT_FAILED, "no JSON-LD script"},
    {"a commented-out script only", page("<!-- " + jsonLd("{}") + " -->"), "", false,
     &LOADING_DOCUMENT_FAILED, "no JSON-LD script"},
};

TEST(HtmlDocument, Failures) {
  for (const auto& c : kFailures) {
    SCOPED_TRACE(c.name);
    auto [got, err] = ExtractJsonLd(c.html, c.iri, c.extractAllScripts);
    // Equality has to hold for errors that carry different details, so the detail needs its own
    // check on the next line.
    EXPECT_EQ(err, *c.error) << err.describe();
    EXPECT_NE(err.detail().find(c.detail), std::string_view::npos) << err.describe();
    // A failed call leaves the document null, so a caller can't take a half-built value for a
    // result.
    EXPECT_TRUE(got.document.isNull());
  }
}

// A script taken whose text is not JSON fails with the JSON reader's own
// message as detail, whichever way it was taken.
TEST(HtmlDocument, ScriptsThatAreNotJson) {
  // Each text fails for its own reason: input that ends early, no value at all, markup wrapped
  // around JSON, two values in a row, a raw tab in a string. The `&quot;` text fails because
  // references aren't decoded in a script, so the string it seems to close never ends.
  const char* const texts[] = {
      R"({"a": })",       "",
      "   \n ",           "<!-- {} -->",
      "<![CDATA[{}]]>",   R"({"a": 1} {"b": 2})",
      R"({"a": "&quot;)", "{\"a\": \"tab\tinside\"}",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // Taken from the JSON reader itself, so the test follows its wording and doesn't need changing
    // when a message does.
    const std::string wantDetail = ParseJSON(text).error.describe();
    // Stops here if a text gives no message, since comparing against an empty detail would prove
    // little.
    ASSERT_FALSE(wantDetail.empty());
    struct Taken {
      std::string html;
      const char* iri;
      bool extractAllScripts;
    };
    // The bad text is reached as the first script, by its `id`, and among all scripts. In the last
    // way good scripts stand on both sides of it, which shows that one bad script fails the whole
    // call and isn't skipped.
    const Taken ways[] = {
        {page(jsonLd(text)), "", false},
        {page(jsonLd("{}") + jsonLd(text, R"(id="bad")")), "http://example.org/doc#bad", false},
        {page(jsonLd("{}") + jsonLd(text) + jsonLd("[1]")), "", true},
    };
    for (const auto& way : ways) {
      SCOPED_TRACE(way.html);
      auto [got, err] = ExtractJsonLd(way.html, way.iri, way.extractAllScripts);
      EXPECT_EQ(err, INVALID_SCRIPT_ELEMENT) << err.describe();
      EXPECT_EQ(err.detail(), wantDetail);
      EXPECT_EQ(err.message(), "invalid script element");
    }
  }
}

// The base: the first `<base>` with an `href`, resolved against the
// document's IRI; none when there is none or it does not resolve.
TEST(HtmlDocument, Base) {
  struct Case {
    const char* name;
    std::string head;
    const char* iri;
    // Kept apart from `base` so that a page without a usable `<base>` is told from one whose base
    // is some string.
    bool hasBase;
    const char* base;
  };
  const Case cases[] = {
      {"relative", R"(<base href="../other/">)", "http://example.org/a/b/doc#s", true,
       "http://example.org/a/other/"},
      {"absolute", R"(<base href="https://cdn.example.net/x/">)", "http://example.org/doc", true,
       "https://cdn.example.net/x/"},
      {"absolute with no document IRI", R"(<base href="https://cdn.example.net/x/">)", "", true,
       "https://cdn.example.net/x/"},
      {"relative with no document IRI", R"(<base href="x/y">)", "", true, "x/y"},
      {"the first with an href", R"(<base target="_top"><base href="/one/"><base href="/two/">)",
       "http://example.org/a/doc", true, "http://example.org/one/"},
      {"spaces around, a line break inside", "<base href=\" \n/sp\nlit/ \t\">",
       "http://example.org/doc", true, "http://example.org/split/"},
      {"character references decoded, as in any attribute", R"(<base href="/a?x=1&amp;y=2">)",
       "http://example.org/doc", true, "http://example.org/a?x=1&y=2"},
      {"empty: the document without its fragment", R"(<base href="">)", "http://example.org/doc#s",
       true, "http://example.org/doc"},
      {"none", "", "http://example.org/doc", false, ""},
      {"one without an href", R"(<base target="_blank">)", "http://example.org/doc", false, ""},
      {"an href that does not resolve", R"(<base href=":no">)", "http://example.org/doc", false,
       ""},
      {"in SVG, read as HTML", R"(</head><body><svg><base href="/svg/"></svg>)",
       "http://example.org/doc", true, "http://example.org/svg/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The script carries `id="s"` because two of the IRIs end in `#s`; without it the
    // single-script calls for those rows would fail before the base could be checked.
    const std::string html =
        "<html><head>" + c.head + jsonLd(R"({"n": 1})", R"(id="s")") + "</head></html>";
    // The base must be the same whether one script or all are taken.
    for (bool all : {false, true}) {
      auto [got, err] = ExtractJsonLd(html, c.iri, all);
      ASSERT_FALSE(err) << err.describe();
      EXPECT_EQ(got.hasBase, c.hasBase);
      EXPECT_EQ(got.base, c.base);
    }
  }
}

// A base written after the script is the page's all the same.
TEST(HtmlDocument, BaseAfterTheScript) {
  // Taking a single script therefore can't end the work at that script: the rest of the page still
  // has to be looked at for its base.
  const std::string html = page(jsonLd("{}") + R"(<p>x</p><base href="late/">)");
  auto [got, err] = ExtractJsonLd(html, "http://example.org/dir/doc", false);
  ASSERT_FALSE(err) << err.describe();
  EXPECT_TRUE(got.hasBase);
  EXPECT_EQ(got.base, "http://example.org/dir/late/");
}

// Where the letters of "<svg" and "<math" are no tag, in a script or an
// attribute value, they reach the result as written, whatever their case,
// beside SVG that is one.
TEST(HtmlDocument, SvgAndMathMlNamedInText) {
  // `\t` stands in a raw string, so the page holds a backslash and a `t`, a JSON escape, not a
  // tab. The `not` member holds near misses of the two tag names, which must come back unchanged
  // as well.
  const std::string script = jsonLd(
      R"({"image": "data:image/svg+xml,<svg xmlns='http://www.w3.org/2000/svg'><path/></svg>",)"
      R"( "formula": "<MATH><mi>x</mi></MATH> <Svg\t/> <math", "not": "<xvg <xath"})",
      R"(id="a <svg b" title="<math>")");
  const char* const want =
      R"({"image": "data:image/svg+xml,<svg xmlns='http://www.w3.org/2000/svg'><path/></svg>",)"
      R"( "formula": "<MATH><mi>x</mi></MATH> <Svg\t/> <math", "not": "<xvg <xath"})";
  struct Case {
    const char* name;
    std::string html;
  };
  const Case cases[] = {
      {"alone", "<html><head><base href=\"/q?<svg>\">" + script + "</head></html>"},
      {"after SVG and MathML",
       "<html><head><base href=\"/q?<svg>\"></head><body><svg><circle r=\"1\"/></svg><math>"
       "<mn>1</mn></math>" +
           script + "<svg></svg></body></html>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second fragment decodes to `a <svg b`, the script's `id`, so a match also shows that the
    // attribute value kept its letters.
    for (const char* iri : {"http://example.org/doc", "http://example.org/doc#a%20%3Csvg%20b"}) {
      SCOPED_TRACE(iri);
      const auto got = ExtractJsonLd(c.html, iri, false);
      expectDocument(got, want);
      // The `href` holds `<svg>` as well, and its angle brackets come through resolution without
      // being percent-encoded.
      EXPECT_EQ(got.value.base, "http://example.org/q?<svg>");
    }
  }
}

// Markup that makes the HTML parser abort the process when it meets it in
// SVG or MathML, found by feeding it random markup. Read as HTML, a script
// before it is found, and one after it too, but where the markup holds it:
// in a template, which is not the page, or in the text of a title (SVG's,
// read as HTML's) that never ends.
TEST(HtmlDocument, MarkupTheParserAbortsOn) {
  struct Case {
    const char* markup;
    // The array expected when the script follows the markup. It is `[]` where the markup swallows
    // the script.
    const char* wantAfter;
  };
  const Case cases[] = {
      {"<table><math><mi><![CDATA[<]]>x", R"([{"n": 1}])"},
      {"<table><math><mi><html><![CDATA[<]]><", R"([{"n": 1}])"},
      {"<table><svg><desc><![CDATA[<]]><html>x", R"([{"n": 1}])"},
      {"<template><colgroup><math><mi><![CDATA[>]]>{", "[]"},
      {"<table><math><select><mi><select><thead>", R"([{"n": 1}])"},
      {"<table><svg><select><desc><select><tbody>", R"([{"n": 1}])"},
      {"<table><td><svg><select><foreignObject><table><table>", R"([{"n": 1}])"},
      {"<table><math><select><mtext><select><table>", R"([{"n": 1}])"},
      {"<table><svg><th><title><select></table>", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markup);
    // All scripts are asked for in both calls, so a swallowed script shows as `[]` and not as a
    // failure. An abort would end the whole test program, so getting to the next row is part of
    // what is checked.
    expectDocument(ExtractJsonLd(jsonLd(R"({"n": 1})") + c.markup, "", true), R"([{"n": 1}])");
    expectDocument(ExtractJsonLd(c.markup + jsonLd(R"({"n": 1})"), "", true), c.wantAfter);
  }
}

// Opened in binary so the bytes reach the parser as they are on disk. The check on the stream is
// an `EXPECT` because gtest's `ASSERT` macros can't be used in a function that returns a value;
// the caller has to look for empty text itself.
std::string readFixture(const char* name) {
  std::ifstream in(std::string(ORVID_HTML_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(in) << "cannot read " << name;
  return text.str();
}

// A shop's page: a product in the head, its reviews in the body under an
// id, page code and a commented-out script beside them.
TEST(HtmlDocument, ProductPage) {
  const std::string html = readFixture("product.html");
  ASSERT_FALSE(html.empty());
  constexpr std::string_view kIri = "http://shop.example/items/kettle.html";
  const char* const product = R"({
    "@context": {"@vocab": "http://schema.example/"},
    "@type": "Product",
    "name": "Blue kettle & lid",
    "offers": {"@type": "Offer", "price": "24.50"}})";
  const char* const review4 =
      R"({"@context": {"@vocab": "http://schema.example/"}, "@type": "Review", "rating": 4})";
  const char* const review5 =
      R"({"@context": {"@vocab": "http://schema.example/"}, "@type": "Review", "rating": 5})";

  struct Case {
    // A `std::string`, unlike in the other tables, because the rows are joined from parts at run
    // time.
    std::string iri;
    bool extractAllScripts;
    std::string want;
  };
  // By fragment, the reviews script comes back as the array it is. With all scripts its two items
  // are lifted out to follow the product, so no nested array appears.
  const Case cases[] = {
      {std::string(kIri), false, product},
      {std::string(kIri) + "#reviews", false, "[" + std::string(review4) + "," + review5 + "]"},
      {std::string(kIri), true, "[" + std::string(product) + "," + review4 + "," + review5 + "]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iri + (c.extractAllScripts ? " (all)" : ""));
    const auto got = ExtractJsonLd(html, c.iri, c.extractAllScripts);
    expectDocument(got, c.want);
    EXPECT_TRUE(got.value.hasBase);
    // The same base is wanted for every row, and it lies outside the `/items/` path of the page
    // itself.
    EXPECT_EQ(got.value.base, "http://shop.example/catalogue/");
  }
}

// Every script up to the bound is taken; one more and the page fails. A
// single script is found whatever the count.
TEST(HtmlDocument, ThousandsOfScripts) {
  struct Case {
    std::size_t scripts;
    bool extractAllScripts;
    bool fails;
  };
  // The bound itself passes and one more fails, which pins the comparison to the exact count. The
  // last row shows that the bound applies only when all scripts are taken.
  const Case cases[] = {
      {kMaxHtmlScripts, true, false},
      {kMaxHtmlScripts + 1, true, true},
      {3 * kMaxHtmlScripts, true, true},
      {3 * kMaxHtmlScripts, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.scripts) + (c.extractAllScripts ? " (all)" : ""));
    std::string body;
    // Script `i` holds the one-item array `[i]`. Taken together they flatten to 0, 1, 2 and so on,
    // one item per script, so both the count and the order can be checked; taken singly the result
    // is `[0]`. The document is an array either way.
    for (std::size_t i = 0; i < c.scripts; ++i) body += jsonLd("[" + std::to_string(i) + "]");
    auto [got, err] = ExtractJsonLd(page(body), "", c.extractAllScripts);
    if (c.fails) {
      EXPECT_EQ(err, LOADING_DOCUMENT_FAILED);
      EXPECT_NE(err.detail().find(std::to_string(kMaxHtmlScripts)), std::string_view::npos)
          << err.describe();
      continue;
    }
    ASSERT_FALSE(err) << err.describe();
    const Array* items = got.document.asArray();
    // `asArray` gives a null pointer for a value that isn't an array, and what it points to can be
    // null too, so both are tested before the double dereference below.
    ASSERT_TRUE(items != nullptr && *items);
    if (!c.extractAllScripts) {
      EXPECT_TRUE(deepEqual(got.document, json("[0]")));
      continue;
    }
    // Fatal, because the loop below indexes up to `c.scripts`.
    ASSERT_EQ((*items)->size(), c.scripts);
    for (std::size_t i = 0; i < c.scripts; ++i) {
      // Fatal as well, so a shift in order is reported once and not for thousands of items.
      ASSERT_EQ((**items)[i].numberAsDouble(), static_cast<double>(i)) << "item " << i;
    }
  }
}

// Pages nested far deeper than a recursive walk or the parser's own
// teardown could take on a thread's stack: the script at the bottom is
// found and the tree goes away. `<div>`s cost the parser time that grows
// with the square of their depth, so they go less deep than `<span>`s.
TEST(HtmlDocument, DeeplyNested) {
  struct Case {
    const char* tag;
    std::size_t depth;
  };
  const Case cases[] = {{"div", 10000}, {"span", 500000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    std::string html = "<html><head><base href=\"b/\"></head><body>";
    const std::string open = "<" + std::string(c.tag) + ">";
    // For spans this is 500000 × 6 = 3,000,000 bytes at once. The extra 100 leaves room for the
    // script element.
    html.reserve(html.size() + c.depth * open.size() + 100);
    // The tags are never closed, so each element opens inside the one before and the script lands
    // at the full depth.
    for (std::size_t i = 0; i < c.depth; ++i) html += open;
    html += jsonLd(R"({"deep": true})", R"(id="bottom")");
    struct Way {
      const char* iri;
      bool extractAllScripts;
      const char* want;
    };
    // Each way parses the page again, so finding the script and tearing down the tree are
    // exercised for the first script, for a lookup by `id` and for all scripts.
    const Way ways[] = {{"http://example.org/doc", false, R"({"deep": true})"},
                        {"http://example.org/doc#bottom", false, R"({"deep": true})"},
                        {"http://example.org/doc", true, R"([{"deep": true}])"}};
    for (const auto& way : ways) {
      SCOPED_TRACE(std::string(way.iri) + (way.extractAllScripts ? " (all)" : ""));
      const auto got = ExtractJsonLd(html, way.iri, way.extractAllScripts);
      expectDocument(got, way.want);
      EXPECT_EQ(got.value.base, "http://example.org/b/");
    }
  }
}

// Text past the length bound is refused before it is parsed; a script as
// long as the bound allows is read.
TEST(HtmlDocument, LongText) {
  // Built by hand and not with `jsonLd`, because the lengths of both parts are needed. Each
  // includes one quote of the JSON string, so the string's length is the filler alone.
  const std::string prefix = "<script type=\"application/ld+json\">\"";
  const std::string suffix = "\"</script>";
  std::string html = prefix;
  // Fills the page to exactly `kMaxHtmlBytes`, the longest text that is accepted.
  html.append(kMaxHtmlBytes - prefix.size() - suffix.size(), 'x');
  html += suffix;
  ASSERT_EQ(html.size(), kMaxHtmlBytes);
  {
    auto [got, err] = ExtractJsonLd(html, "", false);
    ASSERT_FALSE(err) << err.describe();
    ASSERT_TRUE(got.document.isString());
    EXPECT_EQ(got.document.getString().view().size(),
              kMaxHtmlBytes - prefix.size() - suffix.size());
  }
  // One leading space changes nothing in the markup but makes the text one byte too long, so the
  // length alone can cause the failure.
  html.insert(0, " ");
  auto [got, err] = ExtractJsonLd(html, "", false);
  EXPECT_EQ(err, LOADING_DOCUMENT_FAILED);
  EXPECT_NE(err.detail().find(std::to_string(kMaxHtmlBytes)), std::string_view::npos)
      << err.describe();
}

// Formatting tags left open and closed by each new paragraph make the
// parser copy all of them into every paragraph: a few kilobytes would
// build a tree of gigabytes. The parser's memory bound stops it.
TEST(HtmlDocument, ParserMemoryBound) {
  constexpr std::size_t kTags = 2000;
  std::string html = "<p>";
  // Each `id` differs because HTML parsing keeps at most three identical formatting elements on
  // its list; with plain `<b>` tags the copies would stop there.
  for (std::size_t i = 0; i < kTags; ++i) html += "<b id=" + std::to_string(i) + ">";
  // The `x` matters: text is what makes the parser reopen the pending tags in the new paragraph.
  // With 2000 tags and 2000 paragraphs that is 4,000,000 elements.
  for (std::size_t i = 0; i < kTags; ++i) html += "</p><p>x";
  html += jsonLd("{}");
  // Keeps the page small, so that its failure comes from the tree it would build and not from its
  // length.
  ASSERT_LT(html.size(), std::size_t{64} << 10);
  auto [got, err] = ExtractJsonLd(html, "", false);
  EXPECT_EQ(err, LOADING_DOCUMENT_FAILED);
  // Tells this failure from the others that share the same error, such as a page with no script.
  EXPECT_NE(err.detail().find("memory"), std::string_view::npos) << err.describe();

  // A tenth of it is read.
  html = "<p>";
  // 200 tags over 200 paragraphs still make 40,000 copies, a hundredth of the tree above, and that
  // must fit within the bound.
  for (std::size_t i = 0; i < kTags / 10; ++i) html += "<b id=" + std::to_string(i) + ">";
  for (std::size_t i = 0; i < kTags / 10; ++i) html += "</p><p>x";
  html += jsonLd("{}");
  expectDocument(ExtractJsonLd(html, "", false), "{}");
}

// The hook is asked while the parser works; saying stop fails the call
// with CANCELLED, saying nothing changes nothing.
TEST(HtmlDocument, Cancelled) {
  std::string body;
  // Gives the parser enough work to ask the hook many times.
  for (int i = 0; i < 1000; ++i) body += "<p class=\"c\">paragraph</p>";
  const std::string html = page(body + jsonLd(R"({"n": 1})"));

  std::size_t asked = 0;
  const std::function<bool()> never = [&asked] {
    ++asked;
    return false;
  };
  expectDocument(ExtractJsonLd(html, "", false, never), R"({"n": 1})");
  // Shows that the hook is asked throughout the work and not just once at the start. The count
  // also supplies the stopping points below.
  EXPECT_GT(asked, 50u);

  // Stops at the first question, halfway and at the last one. The last needs the number of
  // questions to repeat from run to run, and taking all scripts to ask at least as often as taking
  // one.
  for (std::size_t stopAt : {std::size_t{1}, asked / 2, asked}) {
    SCOPED_TRACE(stopAt);
    std::size_t calls = 0;
    // Goes on answering true after `stopAt`, so a further question would raise `calls` and fail
    // the count check: once told to stop, the call must not ask again.
    const std::function<bool()> stop = [&calls, stopAt] { return ++calls >= stopAt; };
    auto [got, err] = ExtractJsonLd(html, "", true, stop);
    EXPECT_EQ(err, CANCELLED);
    EXPECT_EQ(calls, stopAt);
    EXPECT_TRUE(got.document.isNull());
  }
}

}  // namespace
}  // namespace orvid
