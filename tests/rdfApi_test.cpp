/*
 * Exercises the conversion between JSON-LD documents and RDF datasets in both directions, along
 * with the lexical form of doubles, canonicalisation, and the settings that steer a conversion.
 * Expectations are written as N-Quads or JSON in a shorthand that is expanded before parsing;
 * quads are compared by a backtracking search for a one-to-one renaming of blank nodes, documents
 * by `deepEqual`. Many cases sit in tables that a test walks row by row, while others build their
 * input by hand or from a seeded generator and check that a round trip ends where it began. The
 * code under test is entered at two levels: through `API`, where expansion comes first, and
 * through `RdfConverter` and `fromRdf`, which work on expanded documents. Warning handlers capture
 * a local list or counter by reference, so that local has to outlive the calls made with the
 * handler.
 */
#include "orvid/rdfApi.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvid/api.hpp"
#include "orvid/canonicalJson.hpp"
#include "orvid/error.hpp"
#include "orvid/jsonUtils.hpp"
#include "orvid/rdfDataset.hpp"
#include "orvid/rdfReader.hpp"
#include "orvid/utils.hpp"
#include "tests/documentComparison.hpp"
#include "tests/testSupport.hpp"

namespace orvid {
namespace {

using test::json;
using test::show;

// Both namespaces end in '#', so a local name is appended directly, as the dataset generator does
// with "first", "rest" and "nil". Without the '#' the expanded terms would be different IRIs and
// the list expectations would no longer match.
constexpr std::string_view kRdfNs = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kXsdNs = "http://www.w3.org/2001/XMLSchema#";

// The cases write IRIs short: "ex:", "rdf:" and "xsd:" right after '<' or
// '"' stand for their namespaces, in N-Quads and JSON text alike.
std::string expandShorthand(std::string_view text) {
  // None of the three prefixes is the beginning of another, so their order is free. A prefix added
  // here needs the same property, because the loop below takes the first one that fits and stops.
  const std::pair<std::string_view, std::string_view> prefixes[] = {
      {"ex:", "http://ex/"}, {"rdf:", kRdfNs}, {"xsd:", kXsdNs}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    // The character is copied before anything is looked up, so the delimiter stays in the output
    // and the prefix is tested right behind it. A closing quote is treated like an opening one,
    // which changes nothing unless a prefix follows it directly.
    out += text[i];
    if (text[i] != '<' && text[i] != '"') {
      ++i;
      continue;
    }
    ++i;
    for (const auto& [prefix, full] : prefixes) {
      // For `<ex:s>` the '<' has been copied, `ex:` is replaced by its namespace and `i` moves
      // three characters on, to `s`. The replacement itself is not scanned again. Text such as
      // `"1x:dt"` fits no prefix and is copied as it stands, which lets a case state an IRI with a
      // bad scheme.
      if (text.substr(i).starts_with(prefix)) {
        out += full;
        i += prefix.size();
        break;
      }
    }
  }
  return out;
}

// Expansion runs on the JSON text before it is parsed, so it reaches keys and values alike, and
// also N-Quads text embedded in a JSON string, such as the `<ex:b>` that one case hides in a
// language tag.
Value doc(std::string_view text) { return json(expandShorthand(text)); }

// ---------------------------------------------------------------------------
// N-Quads lines for the expectations: split into terms, compared up to the
// names of blank nodes, and read into a dataset.

using QuadText = std::vector<std::string>;  // subject, predicate, object[, graph]

// The terms of one line as written: "<iri>", "_:label", or a quoted
// literal with its "@lang" or "^^<datatype>".
QuadText termsOf(std::string_view line) {
  // The terms keep their delimiters: the angle brackets, the quotes and the `_:`. That is how
  // later code tells an IRI, a literal and a blank node apart by the first characters alone, and
  // why an IRI and a literal with the same text do not compare equal.
  QuadText terms;
  std::size_t i = 0;
  // Moves `i` just past the next `c`, or to the end of the line when there is none, so a term that
  // lacks its '>' takes the rest of the line instead of running beyond it.
  auto skipTo = [&](char c) {
    const std::size_t at = line.find(c, i);
    i = at == std::string_view::npos ? line.size() : at + 1;
  };
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ') {
      ++i;
      continue;
    }
    // The dot ends the quad only as the very last character. A space after it would make it a term
    // of its own, so expectation lines must not have trailing blanks.
    if (c == '.' && i + 1 == line.size()) break;
    const std::size_t start = i;
    if (c == '<') {
      skipTo('>');
    } else if (c == '"') {
      // Starts behind the opening quote and steps over a backslash together with the character it
      // escapes, so `\"` does not end the literal. In `"a\"b"` the scan goes from `a` to the
      // backslash, jumps to `b` and stops at the last quote. The loop needs no body, and the step
      // below moves past the closing quote, which therefore has to be there.
      for (++i; i < line.size() && line[i] != '"'; i += line[i] == '\\' ? 2 : 1) {
      }
      ++i;
      if (i < line.size() && line[i] == '@') {
        while (i < line.size() && line[i] != ' ') ++i;
      } else if (line.substr(i).starts_with("^^")) {
        // Searching for '>' from the `^^` takes the whole `^^<datatype>` suffix into the same term
        // as the quoted text, so a typed literal counts as one term.
        skipTo('>');
      }
    } else {
      while (i < line.size() && line[i] != ' ') ++i;
    }
    terms.emplace_back(line.substr(start, i - start));
  }
  // A line with another number of terms is reported but still returned, since EXPECT does not stop
  // the test. `datasetOf` reads the first three terms without asking, so input lines need at least
  // those.
  EXPECT_TRUE(terms.size() == 3 || terms.size() == 4) << "not a quad: " << line;
  return terms;
}

// Splits on real line breaks only. A newline inside a literal is written as a backslash and an
// `n`, in the raw strings of the tables as in printed N-Quads, and so does not cut a quad in two.
// Leading blanks are dropped, which allows the tables to indent their lines, and empty lines are
// skipped. Repeated lines stay repeated, so an expectation that lists a quad twice does not match
// a dataset that holds it once.
std::vector<QuadText> quadsOf(std::string_view text) {
  std::vector<QuadText> quads;
  while (!text.empty()) {
    // Without a further newline `find` gives `npos`, and the minimum turns that into the length of
    // what is left, so the last line needs no line break.
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // The minimum keeps the cut inside the text when the last line has no newline, because
    // `remove_prefix` beyond the end is undefined behaviour.
    text.remove_prefix(std::min(end + 1, text.size()));
    while (line.starts_with(' ')) line.remove_prefix(1);
    if (!line.empty()) quads.push_back(termsOf(line));
  }
  return quads;
}

// A literal keeps its opening quote, so one whose text begins with `_:` is not mistaken for a
// blank node.
bool isBlank(const std::string& term) { return term.starts_with("_:"); }

// Whether `got[from...]` matches unused quads of `want` under one
// one-to-one renaming of blank nodes extending `forward`/`backward`.
bool matchFrom(const std::vector<QuadText>& got, const std::vector<QuadText>& want,
               std::size_t from, std::vector<bool>& used,
               std::map<std::string, std::string>& forward,
               std::map<std::string, std::string>& backward) {
  // Every quad of `got` has found a partner. The caller has already checked that both sides have
  // the same length, so no quad of `want` is left over either.
  if (from == got.size()) return true;
  const QuadText& quad = got[from];
  for (std::size_t j = 0; j < want.size(); ++j) {
    // A quad in a named graph has four terms and one in the default graph three, so the size test
    // also keeps the two kinds from being paired.
    if (used[j] || want[j].size() != quad.size()) continue;
    // Names the blank nodes bound during this attempt alone. Bindings made for earlier quads must
    // survive when the attempt fails, so the maps cannot simply be cleared.
    std::vector<std::string> added;
    bool fits = true;
    for (std::size_t t = 0; t < quad.size() && fits; ++t) {
      const std::string& a = quad[t];
      const std::string& b = want[j][t];
      // A blank node pairs with a blank node and nothing else. Two other terms must agree as text,
      // including language and datatype, so `"v"` and `"v"@en` differ.
      if (isBlank(a) != isBlank(b)) {
        fits = false;
      } else if (!isBlank(a)) {
        fits = a == b;
      } else if (auto at = forward.find(a); at != forward.end()) {
        fits = at->second == b;
      } else if (backward.count(b) != 0) {
        fits = false;
      } else {
        // Both directions are recorded together. The forward map keeps a name consistent, the
        // backward map keeps the renaming one-to-one, and the undo step below relies on the two
        // always holding the same pairs.
        forward[a] = b;
        backward[b] = a;
        added.push_back(a);
      }
    }
    if (fits) {
      // The pairing is tentative: if the remaining quads cannot be matched under it, the mark is
      // taken back and the next candidate is tried. With many interchangeable blank nodes the
      // number of attempts can grow quickly, so expectations are best kept small.
      used[j] = true;
      if (matchFrom(got, want, from + 1, used, forward, backward)) return true;
      used[j] = false;
    }
    for (const std::string& a : added) {
      // The backward entry goes first because its key is looked up through the forward entry,
      // which the next line removes. This also runs when only some of the terms fitted, since the
      // bindings made before the mismatch are in `added`.
      backward.erase(forward[a]);
      forward.erase(a);
    }
  }
  return false;
}

// Used for failure messages alone. Sorting lines up the two sides for reading, but blank nodes
// keep the names they had on their own side, so equal quads may still be listed in different
// places.
std::string sortedText(const std::vector<QuadText>& quads) {
  std::vector<std::string> lines;
  for (const QuadText& quad : quads) {
    std::string line;
    for (const std::string& term : quad) line += term + " ";
    lines.push_back(line + ".");
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += "  " + line + "\n";
  return out;
}

// The quads of `dataset` are the lines of `want` (shorthand allowed), each
// once, up to the names of blank nodes.
void expectQuads(const RdfDataset& dataset, std::string_view want) {
  // The dataset is checked through its printed form, so the writer takes part in these
  // comparisons. Both sides then go through the same splitter, and a quirk in the spacing of the
  // output cannot cause a difference.
  const std::vector<QuadText> got = quadsOf(toNQuads(dataset));
  // Complete N-Quads text may be passed as well, as the round trip tests do with `toNQuads`. It
  // comes through unchanged as long as no IRI or literal in it starts with one of the shorthand
  // prefixes.
  const std::vector<QuadText> wanted = quadsOf(expandShorthand(want));
  std::vector<bool> used(wanted.size(), false);
  std::map<std::string, std::string> forward, backward;
  // The length test must come first: `matchFrom` looks only for partners for `got` and would
  // accept a `want` with quads to spare. The two texts behind the check are built only when it
  // fails.
  EXPECT_TRUE(got.size() == wanted.size() && matchFrom(got, wanted, 0, used, forward, backward))
      << "got:\n"
      << sortedText(got) << "want:\n"
      << sortedText(wanted);
}

// The literal text between the quotes of `quoted`, unescaped.
std::string unescape(std::string_view quoted) {
  // Works on the text between the quotes as `termsOf` cut it out. That scan takes a backslash and
  // the next character as a pair, so a lone backslash cannot stand at the end and reading the
  // character after it stays within bounds.
  std::string out;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] != '\\') {
      out += quoted[i];
      continue;
    }
    const char c = quoted[++i];
    switch (c) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'u':  // only the ASCII ones the cases need
        out += static_cast<char>(std::stoi(std::string(quoted.substr(i + 1, 4)), nullptr, 16));
        // Skips the four digits; the loop's own increment then moves past the last of them.
        i += 4;
        break;
      // Covers the escaped quote and the escaped backslash, which stand for themselves.
      default:
        out += c;
    }
  }
  return out;
}

// A dataset holding the quads of N-Quads text (shorthand allowed), in
// order; a literal may stand anywhere, for the cases that need one where
// JSON-LD cannot say it.
RdfDataset datasetOf(std::string_view text) {
  // Builds the dataset term by term instead of using the RDF reader, so the FromRDF cases do not
  // depend on that reader. The position of a term is not checked, which is what lets a literal
  // stand as subject or graph name. Labels of blank nodes are kept without their `_:`, and the
  // expected documents spell them the same way.
  RdfDataset dataset;
  for (const QuadText& quad : quadsOf(expandShorthand(text))) {
    std::vector<TermId> ids;
    for (const std::string& term : quad) {
      if (term.front() == '<') {
        // Drops the angle brackets: of `<a>`, three characters long, one is kept.
        ids.push_back(dataset.iri(std::string_view(term).substr(1, term.size() - 2)));
      } else if (isBlank(term)) {
        ids.push_back(dataset.blankNode(std::string_view(term).substr(2)));
      } else {
        // The last quote of the term is the closing one, because neither a language tag nor a
        // datatype IRI in these texts contains a quote. Searching from the front would stop at the
        // first escaped quote within the literal.
        const std::size_t close = term.rfind('"');
        const std::string lexical = unescape(std::string_view(term).substr(1, close - 1));
        const std::string_view suffix = std::string_view(term).substr(close + 1);
        if (suffix.starts_with("@")) {
          // With a language the datatype argument is `kNoTerm`; the literals without one pass a
          // datatype IRI as text instead.
          ids.push_back(dataset.literal(lexical, kNoTerm, suffix.substr(1)));
        } else if (suffix.starts_with("^^<")) {
          // Removes `^^<` in front and '>' behind, four characters in all: from `^^<a>` with its
          // five characters, `a` is left.
          ids.push_back(dataset.literal(lexical, suffix.substr(3, suffix.size() - 4)));
        } else {
          ids.push_back(dataset.literal(lexical, kXsdString));
        }
      }
    }
    // A quad without a fourth term goes into the default graph, for which `kNoTerm` stands as the
    // graph.
    dataset.add(ids[0], ids[1], ids[2], ids.size() == 4 ? ids[3] : kNoTerm);
  }
  return dataset;
}

// Unlike `expectQuads` this offers no renaming of blank nodes, so an expected document has to use
// the very labels the dataset was built with.
void expectDocument(const Value& got, const Value& want) {
  EXPECT_TRUE(deepEqual(got, want)) << "got:\n" << show(got) << "\nwant:\n" << show(want);
}

// ---------------------------------------------------------------------------
// Numbers as xsd:double

struct DoubleCase {
  double value;
  const char* want;
};

const DoubleCase kDoubles[] = {
    {1.1, "1.1E0"},
    {1.5, "1.5E0"},
    {-1.5, "-1.5E0"},
    {1e21, "1.0E21"},
    {-0.053, "-5.3E-2"},
    {0.0, "0.0E0"},
    {-0.0, "-0.0E0"},
    {5.0, "5.0E0"},
    {100.0, "1.0E2"},
    {123456.789, "1.23456789E5"},
    {0.00001, "1.0E-5"},
    {1.0 / 3, "3.333333333333333E-1"},
    // Sixteen significant digits, the form every processor writes: a
    // value that needs seventeen to read back as itself loses the last.
    {0.1 + 0.2, "3.0E-1"},
    {5e-324, "4.940656458412465E-324"},
    {2.2250738585072014e-308, "2.225073858507201E-308"},
    // Rounded to sixteen digits, the largest doubles would read back as
    // infinity: they keep the digits that read back.
    {1.7976931348623157e308, "1.7976931348623157E308"},
    {-1.7976931348623157e308, "-1.7976931348623157E308"},
    {1.7976931348623155e308, "1.7976931348623155E308"},
    {1.7976931348623e308, "1.7976931348623E308"},
    {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    {std::numeric_limits<double>::infinity(), "INF"},
    {-std::numeric_limits<double>::infinity(), "-INF"},
};

TEST(DoubleLexicalForm, Table) {
  for (const auto& c : kDoubles) {
    SCOPED_TRACE(c.want);
    // Comparing text also covers the rows that a comparison of doubles would miss: NaN equals
    // nothing, not even itself, and -0.0 equals 0.0.
    EXPECT_EQ(doubleLexicalForm(c.value), c.want);
  }
}

// Every finite double's form reads back as a finite double, the largest
// ones included, within one unit of sixteen digits of the value.
TEST(DoubleLexicalForm, ReadsBackFinite) {
  // Takes 2000 neighbouring doubles down from the largest, with both signs, and 2000 up from the
  // smallest subnormal. These are the ends where rounding to sixteen digits may overflow on
  // reading or where few bits of precision are left.
  std::vector<double> values;
  double high = std::numeric_limits<double>::max();
  double low = std::numeric_limits<double>::denorm_min();
  for (int i = 0; i < 2000; ++i) {
    values.push_back(high);
    values.push_back(-high);
    values.push_back(low);
    // `nextafter` moves to the adjacent double in the given direction, so no representable value
    // in either range is passed over.
    high = std::nextafter(high, 0.0);
    low = std::nextafter(low, 1.0);
  }
  for (double value : values) {
    const std::string form = doubleLexicalForm(value);
    SCOPED_TRACE(form);
    const double back = std::strtod(form.c_str(), nullptr);
    // The first thing to rule out is infinity, as the difference taken below would say nothing
    // useful about it.
    ASSERT_TRUE(std::isfinite(back));
    // The tolerance scales with the value. Near the largest double it allows about nine steps
    // between neighbours. For the subnormal values the product underflows to zero, so those must
    // read back exactly.
    EXPECT_LE(std::fabs(back - value), std::fabs(value) * 1e-15);
  }
}

// ---------------------------------------------------------------------------
// JSON-LD to RDF

struct ToRdfCase {
  // A row states either `want` or `error`. The defaults describe a plain conversion, so a row
  // names the later fields only when it needs them; `expandContext` stays null where the option is
  // not to be touched at all.
  const char* name;
  const char* input;  // JSON-LD, shorthand allowed
  const char* want;   // N-Quads lines, shorthand allowed; unused with `error`
  const Error* error = nullptr;
  bool generalized = false;
  const char* base = "";
  const char* expandContext = nullptr;
};

// Things worth knowing before changing a row: a dataset holds a quad once, so -0.0 and 0 share the
// quad for "0" and eight numbers give seven quads. A whole number below 10^21 becomes an
// xsd:integer, 1e20 written out in full, while 1e21 and fractions become xsd:double. A given
// datatype replaces the default one but does not reshape the number: 1.5 typed as xsd:integer is
// still written `1.5E0`. The exception is xsd:double, which turns 5 into `5.0E0`. Blank node names
// in `want` are free, but must be used consistently within the row.
const ToRdfCase kToRdf[] = {
    // Literals.
    {"booleans", R"({"@id": "ex:s", "ex:p": [true, false]})",
     R"(<ex:s> <ex:p> "true"^^<xsd:boolean> .
        <ex:s> <ex:p> "false"^^<xsd:boolean> .)"},
    {"integers, whatever their JSON form",
     R"({"@id": "ex:s", "ex:p": [5, -3, 1.0, -0.0, 0, 1e20, 9.5e18, 123456789012]})",
     R"(<ex:s> <ex:p> "5"^^<xsd:integer> .
        <ex:s> <ex:p> "-3"^^<xsd:integer> .
        <ex:s> <ex:p> "1"^^<xsd:integer> .
        <ex:s> <ex:p> "0"^^<xsd:integer> .
        <ex:s> <ex:p> "100000000000000000000"^^<xsd:integer> .
        <ex:s> <ex:p> "9500000000000000000"^^<xsd:integer> .
        <ex:s> <ex:p> "123456789012"^^<xsd:integer> .)"},
    {"doubles: a fraction, or 10^21 and beyond",
     R"({"@id": "ex:s", "ex:p": [1.5, -0.053, 1e21, 0.1, 1.5e300]})",
     R"(<ex:s> <ex:p> "1.5E0"^^<xsd:double> .
        <ex:s> <ex:p> "-5.3E-2"^^<xsd:double> .
        <ex:s> <ex:p> "1.0E21"^^<xsd:double> .
        <ex:s> <ex:p> "1.0E-1"^^<xsd:double> .
        <ex:s> <ex:p> "1.5E300"^^<xsd:double> .)"},
    {"numbers and booleans with a datatype",
     R"({"@id": "ex:s", "ex:p": [{"@value": 5, "@type": "xsd:double"},
                                 {"@value": 1.5, "@type": "xsd:integer"},
                                 {"@value": 5, "@type": "ex:t"},
                                 {"@value": 5.5, "@type": "ex:t"},
                                 {"@value": true, "@type": "ex:t"}]})",
     R"(<ex:s> <ex:p> "5.0E0"^^<xsd:double> .
        <ex:s> <ex:p> "1.5E0"^^<xsd:integer> .
        <ex:s> <ex:p> "5"^^<ex:t> .
        <ex:s> <ex:p> "5.5E0"^^<ex:t> .
        <ex:s> <ex:p> "true"^^<ex:t> .)"},
    {"strings plain, with a language, typed",
     R"({"@id": "ex:s", "ex:p": ["plain", {"@value": "chat", "@language": "fr"},
                                 {"@value": "2020", "@type": "xsd:gYear"},
                                 {"@value": "plain", "@type": "xsd:string"},
                                 "a \"quoted\"\nline"]})",
     R"(<ex:s> <ex:p> "plain" .
        <ex:s> <ex:p> "chat"@fr .
        <ex:s> <ex:p> "2020"^^<xsd:gYear> .
        <ex:s> <ex:p> "a \"quoted\"\nline" .)"},
    {"default language", R"({"@context": {"@language": "en"}, "@id": "ex:s", "ex:p": "hi"})",
     R"(<ex:s> <ex:p> "hi"@en .)"},

    // Nodes.
    {"types", R"({"@id": "ex:s", "@type": ["ex:T", "ex:U", "_:t"]})",
     R"(<ex:s> <rdf:type> <ex:T> .
        <ex:s> <rdf:type> <ex:U> .
        <ex:s> <rdf:type> _:t .)"},
    {"references and embedded nodes",
     R"({"@id": "ex:s", "ex:p": [{"@id": "ex:o"}, {"ex:q": "v"}], "ex:r": {"@id": "_:x"}})",
     R"(<ex:s> <ex:p> <ex:o> .
        <ex:s> <ex:p> _:a .
        _:a <ex:q> "v" .
        <ex:s> <ex:r> _:x .)"},
    {"nodes without @id stay apart", R"([{"ex:p": 1}, {"ex:p": 1}])",
     R"(_:a <ex:p> "1"^^<xsd:integer> .
        _:b <ex:p> "1"^^<xsd:integer> .)"},
    {"a blank node label names one node across the document",
     R"([{"@id": "_:x", "ex:p": "v"}, {"@id": "ex:s", "ex:q": {"@id": "_:x", "ex:r": "w"}},
         {"@id": "_:y", "ex:q": {"@id": "_:x"}}])",
     R"(_:a <ex:p> "v" .
        <ex:s> <ex:q> _:a .
        _:a <ex:r> "w" .
        _:c <ex:q> _:a .)"},
    {"the same node described twice",
     R"([{"@id": "ex:s", "ex:p": "v"}, {"@id": "ex:s", "@type": "ex:T", "ex:p": ["v", "w"]},
         {"@id": "ex:o", "ex:r": {"@id": "ex:s", "@type": "ex:T", "ex:p": "w"}}])",
     R"(<ex:s> <ex:p> "v" .
        <ex:s> <ex:p> "w" .
        <ex:s> <rdf:type> <ex:T> .
        <ex:o> <ex:r> <ex:s> .)"},

    // Lists.
    {"empty list", R"({"@id": "ex:s", "ex:p": {"@list": []}})", R"(<ex:s> <ex:p> <rdf:nil> .)"},
    {"list of a literal, a reference and a node",
     R"({"@id": "ex:s", "ex:p": {"@list": ["a", {"@id": "ex:o"}, {"ex:q": "n"}]}})",
     R"(<ex:s> <ex:p> _:l0 .
        _:l0 <rdf:first> "a" .
        _:l0 <rdf:rest> _:l1 .
        _:l1 <rdf:first> <ex:o> .
        _:l1 <rdf:rest> _:l2 .
        _:l2 <rdf:first> _:n .
        _:l2 <rdf:rest> <rdf:nil> .
        _:n <ex:q> "n" .)"},
    {"equal lists stay two lists",
     R"({"@id": "ex:s", "ex:p": [{"@list": ["a"]}, {"@list": ["a"]}]})",
     R"(<ex:s> <ex:p> _:l .
        _:l <rdf:first> "a" .
        _:l <rdf:rest> <rdf:nil> .
        <ex:s> <ex:p> _:m .
        _:m <rdf:first> "a" .
        _:m <rdf:rest> <rdf:nil> .)"},
    {"a list item with a relative IRI keeps its link",
     R"({"@id": "ex:s", "ex:p": {"@list": [{"@id": "rel"}, "b"]}})",
     R"(<ex:s> <ex:p> _:l0 .
        _:l0 <rdf:rest> _:l1 .
        _:l1 <rdf:first> "b" .
        _:l1 <rdf:rest> <rdf:nil> .)"},

    // Reverse properties.
    {"reverse properties",
     R"({"@id": "ex:s", "@reverse": {"ex:p": [{"@id": "ex:o", "ex:q": "v"}, {"ex:r": "w"}]}})",
     R"(<ex:o> <ex:p> <ex:s> .
        <ex:o> <ex:q> "v" .
        _:a <ex:p> <ex:s> .
        _:a <ex:r> "w" .)"},
    {"reverse term", R"({"@context": {"parent": {"@reverse": "ex:p"}},
                         "@id": "ex:s", "parent": {"@id": "ex:o"}})",
     R"(<ex:o> <ex:p> <ex:s> .)"},
    {"reverse property of a blank node",
     R"({"ex:name": "x", "@reverse": {"ex:p": {"@id": "ex:o"}}})",
     R"(_:a <ex:name> "x" .
        <ex:o> <ex:p> _:a .)"},

    // Graphs.
    {"top-level @graph is the default graph", R"({"@graph": [{"@id": "ex:s", "ex:p": "v"}]})",
     R"(<ex:s> <ex:p> "v" .)"},
    {"named graph",
     R"({"@id": "ex:g", "ex:date": "d",
         "@graph": [{"@id": "ex:s", "ex:p": "v"}, {"@id": "ex:t", "ex:p": {"ex:q": "w"}}]})",
     R"(<ex:g> <ex:date> "d" .
        <ex:s> <ex:p> "v" <ex:g> .
        <ex:t> <ex:p> _:a <ex:g> .
        _:a <ex:q> "w" <ex:g> .)"},
    {"graph of a blank node", R"({"ex:date": "d", "@graph": {"@id": "ex:s", "ex:p": "v"}})",
     R"(_:g <ex:date> "d" .
        <ex:s> <ex:p> "v" _:g .)"},
    {"graph named by a label used elsewhere",
     R"([{"@id": "_:g", "@graph": {"@id": "ex:s", "ex:p": "v"}},
         {"@id": "ex:a", "ex:r": {"@id": "_:g"}}])",
     R"(<ex:s> <ex:p> "v" _:g .
        <ex:a> <ex:r> _:g .)"},
    {"nested graphs",
     R"({"@id": "ex:g1",
         "@graph": {"@id": "ex:g2", "ex:p": "in g1", "@graph": {"@id": "ex:s", "ex:p": "in g2"}}})",
     R"(<ex:g2> <ex:p> "in g1" <ex:g1> .
        <ex:s> <ex:p> "in g2" <ex:g2> .)"},
    {"a list and a reverse property in a named graph",
     R"({"@id": "ex:g", "@graph": {"@id": "ex:s", "ex:p": {"@list": [{"ex:q": "v"}]},
                                  "@reverse": {"ex:r": {"@id": "ex:o"}}}})",
     R"(<ex:s> <ex:p> _:l <ex:g> .
        _:l <rdf:first> _:n <ex:g> .
        _:l <rdf:rest> <rdf:nil> <ex:g> .
        _:n <ex:q> "v" <ex:g> .
        <ex:o> <ex:r> <ex:s> <ex:g> .)"},

    // What RDF cannot hold.
    {"relative subject; the nodes it holds still count",
     R"([{"@id": "rel", "ex:p": ["v", {"@id": "ex:o", "ex:q": "w"}]}, {"@id": "ex:s", "ex:p": "kept"}])",
     R"(<ex:o> <ex:q> "w" .
        <ex:s> <ex:p> "kept" .)"},
    {"relative object and type",
     R"({"@id": "ex:s", "@type": ["rel", "ex:T"], "ex:p": [{"@id": "rel"}, "v"]})",
     R"(<ex:s> <rdf:type> <ex:T> .
        <ex:s> <ex:p> "v" .)"},
    {"relative graph name",
     R"([{"@id": "rel", "ex:p": "x", "@graph": {"@id": "ex:s", "ex:p": "v", "ex:q": {"ex:r": "w"}}},
         {"@id": "ex:t", "ex:p": "kept"}])",
     R"(<ex:t> <ex:p> "kept" .)"},
    {"blank node predicate left out", R"({"@id": "ex:s", "_:p": "v", "ex:q": "w"})",
     R"(<ex:s> <ex:q> "w" .)"},
    {"blank node predicate kept for generalized RDF", R"({"@id": "ex:s", "_:p": "v", "ex:q": "w"})",
     R"(<ex:s> _:p "v" .
        <ex:s> <ex:q> "w" .)",
     nullptr, true},

    // Indexes.
    {"the same @index twice",
     R"([{"@id": "ex:a", "@index": "i", "ex:p": "v"}, {"@id": "ex:a", "@index": "i", "ex:q": "w"}])",
     R"(<ex:a> <ex:p> "v" .
        <ex:a> <ex:q> "w" .)"},
    {"@index of values is not the node's",
     R"({"@id": "ex:s", "@index": "i",
         "ex:p": [{"@value": "v", "@index": "1"}, {"@value": "v", "@index": "2"}]})",
     R"(<ex:s> <ex:p> "v" .)"},
    {"one node in two graphs may have two indexes",
     R"([{"@id": "ex:a", "@index": "i", "ex:p": "v"},
         {"@id": "ex:g", "@graph": {"@id": "ex:a", "@index": "j", "ex:p": "v"}}])",
     R"(<ex:a> <ex:p> "v" .
        <ex:a> <ex:p> "v" <ex:g> .)"},
    {"conflicting indexes", R"([{"@id": "ex:a", "@index": "i"}, {"@id": "ex:a", "@index": "j"}])",
     nullptr, &CONFLICTING_INDEXES},
    {"conflicting indexes of embedded nodes",
     R"({"@id": "ex:s", "ex:p": [{"@id": "ex:a", "@index": "i"}, {"@id": "ex:a", "@index": "j"}]})",
     nullptr, &CONFLICTING_INDEXES},
    {"conflicting indexes of a blank node",
     R"([{"@id": "_:a", "@index": "i"}, {"ex:p": {"@id": "_:a", "@index": "j"}}])", nullptr,
     &CONFLICTING_INDEXES},
    {"conflicting indexes in a named graph",
     R"({"@id": "ex:g", "@graph": [{"@id": "ex:a", "@index": "i"}, {"@id": "ex:a", "@index": "j"}]})",
     nullptr, &CONFLICTING_INDEXES},
    {"conflicting indexes through @reverse",
     R"({"@id": "ex:s", "@reverse": {"ex:p": {"@id": "ex:a", "@index": "i"}},
         "ex:q": {"@id": "ex:a", "@index": "j"}})",
     nullptr, &CONFLICTING_INDEXES},

    // Expansion comes first, with every option.
    {"expansion error", R"({"@id": "ex:s", "ex:p": {"@type": true}})", nullptr,
     &INVALID_TYPE_VALUE},
    {"relative IRIs against the base", R"({"@id": "rel", "ex:p": {"@id": "../o"}})",
     R"(<http://ex/base/rel> <ex:p> <ex:o> .)", nullptr, false, "http://ex/base/"},
    {"the expand context", R"({"@id": "ex:s", "p": "v"})", R"(<ex:s> <ex:p> "v" .)", nullptr, false,
     "", R"({"p": "ex:p"})"},
};

TEST(ToRDF, Table) {
  for (const auto& c : kToRdf) {
    SCOPED_TRACE(c.name);
    // Fresh options for each row, so that the base, the generalized flag or the context of one row
    // does not reach the next.
    auto options = std::make_shared<Options>();
    options->Base = c.base;
    options->ProduceGeneralizedRdf = c.generalized;
    // The expand context is shorthand JSON as well and therefore goes through `doc`. Without this
    // step the term `p` in the last row would have no IRI to expand to.
    if (c.expandContext != nullptr) options->ExpandContext = doc(c.expandContext);
    auto [dataset, err] = API{options}.ToRDF(doc(c.input));
    // A failing row is done once its error has been compared; its `want` is null and must not
    // reach `expectQuads`.
    if (c.error != nullptr) {
      EXPECT_EQ(err, *c.error) << (err ? err.describe() : "no error");
      continue;
    }
    // Fatal, because the dataset of a failed conversion says nothing worth comparing, and one
    // clear message is easier to read than a list of missing quads.
    ASSERT_FALSE(err) << err.describe();
    expectQuads(dataset, c.want);
  }
}

// What a dataset cannot hold, and N-Quads could not read back, is left
// out with a warning naming it, once however often it appears; the rest
// of the document stays.
struct LeftOutCase {
  const char* name;
  const char* input;                  // JSON-LD, shorthand allowed
  const char* want;                   // the quads kept
  std::vector<std::string> warnings;  // the start of each warning's message
};

// Messages quote the offending text as a JSON string, so a quote or control character shows up
// escaped in the expectations. Language tags have been lower-cased by the time they are judged
// here: `en US` is reported as `en us`, and the valid `en-US` is stored as `en-us`. A subject that
// cannot be held takes its own quads with it, and a graph name takes all the quads stated in that
// graph.
const LeftOutCase kLeftOut[] = {
    {"an IRI with a space, as subject, object and type",
     R"([{"@id": "ex:a b", "ex:p": "gone", "@type": "ex:T"},
         {"@id": "ex:s", "ex:p": [{"@id": "ex:a b"}, {"@id": "ex:o"}], "@type": "ex:T U"}])",
     R"(<ex:s> <ex:p> <ex:o> .)",
     {R"("http://ex/a b" is not a valid IRI)", R"("http://ex/T U" is not a valid IRI)"}},
    {"characters no IRI holds, as property and graph",
     R"([{"@id": "ex:s", "ex:p<q>": "x", "ex:p{}": "y", "ex:p|^`": "z", "ex:p\\": "w",
          "ex:p\"": "v", "ex:p\u0001": "u", "ex:ok": "kept"},
         {"@id": "ex:g\n", "@graph": {"@id": "ex:s", "ex:p": "in the graph"}}])",
     R"(<ex:s> <ex:ok> "kept" .)",
     {R"("http://ex/p\"" is not a valid IRI)", R"("http://ex/p<q>" is not a valid IRI)",
      R"("http://ex/p\\" is not a valid IRI)", R"("http://ex/p\u0001" is not a valid IRI)",
      R"("http://ex/p{}" is not a valid IRI)", R"("http://ex/p|^`" is not a valid IRI)",
      R"("http://ex/g\n" is not a valid IRI)"}},
    {"an IRI without a scheme, as a datatype",
     R"({"@id": "ex:s",
         "ex:p": [{"@value": "1", "@type": "1x:dt"}, {"@value": "2", "@type": "ex:dt"}]})",
     R"(<ex:s> <ex:p> "2"^^<ex:dt> .)",
     {R"("1x:dt" is not a valid IRI)"}},
    {"language tags that are not well-formed",
     R"({"@id": "ex:s", "ex:p": [{"@value": "a", "@language": "en US"},
                                 {"@value": "b", "@language": "en_GB"},
                                 {"@value": "c", "@language": "x\"y"},
                                 {"@value": "d", "@language": "en-"},
                                 {"@value": "e", "@language": "-en"},
                                 {"@value": "f", "@language": "en-US"},
                                 {"@value": "h", "@language": "i-klingon-1x"}]})",
     R"(<ex:s> <ex:p> "f"@en-us .
        <ex:s> <ex:p> "h"@i-klingon-1x .)",
     {R"("en us" is not a well-formed language tag)",
      R"("en_gb" is not a well-formed language tag)", R"("x\"y" is not a well-formed language tag)",
      R"("en-" is not a well-formed language tag)", R"("-en" is not a well-formed language tag)"}},
    {"a keyword as the key of a language map",
     R"({"@context": {"m": {"@id": "ex:p", "@container": "@language"}},
         "@id": "ex:s", "m": {"@id": "x", "de": "y"}})",
     R"(<ex:s> <ex:p> "y"@de .)",
     {R"("@id" is not a well-formed language tag)"}},
    {"one warning for an IRI however often it appears",
     R"([{"@id": "ex:s", "ex:p": [{"@id": "ex:a b"}, {"@id": "ex:a b"}]}, {"@id": "ex:a b"},
         {"@id": "ex:t", "ex:q": {"@value": "v", "@language": "en us"},
          "ex:r": {"@value": "w", "@language": "en us"}}])",
     "",
     {R"("http://ex/a b" is not a valid IRI)", R"("en us" is not a well-formed language tag)"}},
    {"relative IRIs, as subject, object and type, once each",
     R"([{"@id": "rel", "ex:p": "gone"},
         {"@id": "ex:s", "ex:p": [{"@id": "rel"}, "kept"], "@type": ["T", "ex:T"]}])",
     R"(<ex:s> <ex:p> "kept" .
        <ex:s> <rdf:type> <ex:T> .)",
     {R"("rel" is a relative IRI)", R"("T" is a relative IRI)"}},
    {"hostile literals are no problem",
     R"({"@id": "ex:s", "ex:p": "a \"q\" \\ \n\r\t \u0001 \ud83d\ude00 > ."})",
     R"(<ex:s> <ex:p> "a \"q\" \\ \n\r\t \u0001 😀 > ." .)",
     {}},
};

TEST(ToRDF, LeavesOutWhatNQuadsCannotHold) {
  for (const auto& c : kLeftOut) {
    SCOPED_TRACE(c.name);
    std::vector<Warning> warnings;
    auto options = std::make_shared<Options>();
    // The handler appends to the list declared for this row, so warnings are not carried over from
    // the row before.
    options->OnWarning = [&](const Warning& w) { warnings.push_back(w); };
    auto [dataset, err] = API{options}.ToRDF(doc(c.input));
    ASSERT_FALSE(err) << err.describe();
    expectQuads(dataset, c.want);
    std::vector<std::string> got;
    for (const Warning& w : warnings) got.push_back(w.message);
    // Both lists are sorted, so a row may give its warnings in whatever order reads best; which
    // one was reported first is not tested here.
    std::sort(got.begin(), got.end());
    std::vector<std::string> want(c.warnings);
    std::sort(want.begin(), want.end());
    // The lengths must agree before the loop below uses one index for both lists.
    ASSERT_EQ(got.size(), want.size()) << ::testing::PrintToString(got);
    for (std::size_t i = 0; i < got.size(); ++i) {
      // The added colon marks the end of the expected part. Without it, an expectation that stops
      // in the middle of a phrase would pass as well.
      EXPECT_TRUE(got[i].starts_with(want[i] + ": ")) << got[i] << "\nwant: " << want[i];
      EXPECT_TRUE(got[i].ends_with(" left out")) << got[i];
    }
    // Without a handler the result is the same.
    auto [quiet, quietErr] = API{std::make_shared<Options>()}.ToRDF(doc(c.input));
    ASSERT_FALSE(quietErr);
    // Compares the printed text directly, without renaming: the same input has to give the same
    // labels and the same order whether or not a handler listens.
    EXPECT_EQ(toNQuads(quiet), toNQuads(dataset));
  }
}

// Included nodes are nodes of the graph they are stated in, with no link
// to the node that holds them, and nothing to warn about.
TEST(ToRDF, IncludedNodesStandBesideTheirNode) {
  std::vector<Warning> warnings;
  auto options = std::make_shared<Options>();
  // `@included` is a JSON-LD 1.1 keyword, so the mode has to be set for this document. The text is
  // passed to `json` because its IRIs are already written in full.
  options->ProcessingMode = "json-ld-1.1";
  options->OnWarning = [&](const Warning& w) { warnings.push_back(w); };
  auto [dataset, err] = API{options}.ToRDF(json(R"({
    "@context": {"@vocab": "http://ex/"},
    "@id": "http://ex/g", "@graph": {"@id": "http://ex/a", "p": "x",
      "@included": {"@id": "http://ex/b", "q": "y", "@included": [{"@id": "_:c", "r": 1}]}}})"));
  ASSERT_FALSE(err) << err.describe();
  // The second `@included` is nested in the first, and both sit inside the named graph. The three
  // quads all carry that graph, and none of them connects the node `a` with `b`, or `b` with the
  // blank node.
  expectQuads(dataset, R"(<http://ex/a> <http://ex/p> "x" <http://ex/g> .
<http://ex/b> <http://ex/q> "y" <http://ex/g> .
_:c <http://ex/r> "1"^^<http://www.w3.org/2001/XMLSchema#integer> <http://ex/g> .
)");
  // The message reads the first warning, which exists exactly when the check fails; googletest
  // evaluates the streamed part only in that case.
  EXPECT_TRUE(warnings.empty()) << warnings.front().message;
}

// A warning says where: the node and the property it was met under.
TEST(ToRDF, WarningsSayWhere) {
  std::vector<Warning> warnings;
  auto options = std::make_shared<Options>();
  options->OnWarning = [&](const Warning& w) { warnings.push_back(w); };
  auto [dataset, err] = API{options}.ToRDF(
      doc(R"({"@id": "ex:s", "ex:p": {"ex:q": {"@value": "v", "@language": "en us"}}})"));
  ASSERT_FALSE(err);
  ASSERT_EQ(warnings.size(), 1u);
  // The location is the innermost one. The bad tag sits under `ex:q` of the embedded node, which
  // has no identifier, so neither `ex:s` nor `ex:p` is mentioned.
  EXPECT_EQ(warnings[0].location, R"(a node without @id, property "http://ex/q")");
  // The same options and handler serve the second call, so the list is emptied to let the count
  // start again.
  warnings.clear();
  (void)API{options}.ToRDF(doc(R"({"@id": "ex:s", "ex:p": {"@id": "ex:o p"}})"));
  ASSERT_EQ(warnings.size(), 1u);
  // Here the bad IRI is an object, and the place named is the node and property that refer to it,
  // not the IRI itself.
  EXPECT_EQ(warnings[0].location, R"(node "http://ex/s", property "http://ex/p")");
}

// A language tag written as it stands could state other quads: this one
// would add <ex:b> <ex:p> "w", and the document would get the canonical
// form of a different document that really states both.
TEST(ToRDF, LanguageTagsCannotInjectQuads) {
  // Once the JSON is parsed, the tag contains a real line break and real quotes. Written unchecked
  // after `"v"@` it would finish the first line, and the dot that closes the quad would then
  // complete a second one stating `"w"`.
  const Value injecting =
      doc(R"({"@id": "ex:a", "ex:p": {"@value": "v", "@language": "en .\n<ex:b> <ex:p> \"w\""}})");
  const Value stating = doc(R"([{"@id": "ex:a", "ex:p": {"@value": "v", "@language": "en"}},
                                {"@id": "ex:b", "ex:p": "w"}])");
  auto options = std::make_shared<Options>();
  int warned = 0;
  options->OnWarning = [&](const Warning&) { ++warned; };
  API api{options};
  auto [dataset, err] = api.ToRDF(injecting);
  ASSERT_FALSE(err);
  // The value with the bad tag was the only one in the document, so leaving its quad out leaves
  // nothing to print.
  EXPECT_EQ(toNQuads(dataset), "");
  EXPECT_EQ(warned, 1);
  // Canonicalisation refuses it instead of hashing less than the document.
  auto [canonical, canonicalErr] = api.Canonize(injecting);
  // The same document that `ToRDF` converts with a warning is an error for `Canonize`, so a hash
  // cannot stand for a document it only partly covers.
  EXPECT_EQ(canonicalErr, INVALID_INPUT);
  EXPECT_NE(canonicalErr.detail().find("is not a well-formed language tag"), std::string::npos)
      << canonicalErr.describe();
  // The counterpart that honestly states both quads is accepted, and its canonical text shows the
  // two lines that the first document tried to imitate.
  auto [other, otherErr] = api.Canonize(stating);
  ASSERT_FALSE(otherErr);
  EXPECT_EQ(other.nquads,
            "<http://ex/a> <http://ex/p> \"v\"@en .\n<http://ex/b> <http://ex/p> \"w\" .\n");
}

// A blank node is no datatype: the converter fed expanded input directly
// (expansion refuses one) leaves the literal out and says so.
TEST(RdfConverter, BlankNodeDatatype) {
  RdfDataset dataset;
  std::vector<Warning> warnings;
  // The third argument is the prefix for blank node labels and the fourth the warning handler.
  // Leaving out is the behaviour here: the second value of the same property still gets its quad.
  RdfConverter converter(dataset, false, "b", [&](const Warning& w) { warnings.push_back(w); });
  ASSERT_FALSE(converter.add(doc(R"([{"@id": "ex:s", "ex:p": [{"@value": "x", "@type": "_:t"},
                                                            {"@value": "y"}]}])")));
  expectQuads(dataset, R"(<ex:s> <ex:p> "y" .)");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].message.starts_with(R"(the blank node "_:t" is no datatype)"));
  // Refusing, the same input is an error.
  RdfDataset strict;
  // No handler this time; the last argument turns on refusing. It gets a dataset of its own, so
  // quads from the first conversion play no part.
  RdfConverter refusing(strict, false, "b", {}, true);
  EXPECT_EQ(refusing.add(doc(R"([{"@id": "ex:s", "ex:p": {"@value": "x", "@type": "_:t"}}])")),
            INVALID_INPUT);
}

// Blank nodes are "b0", "b1", ... as they are met: a node before what its
// properties hold, a label given again its first name.
TEST(ToRDF, BlankNodeLabels) {
  // Trace: `_:zz` is met first and becomes b0, and its object `_:yy` becomes b1. The node without
  // an identifier is b2 and points to `_:zz`, which stays b0. Then `_:yy` is described as b1, and
  // the node embedded in it gets b3.
  auto [dataset, err] = API{}.ToRDF(doc(R"([{"@id": "_:zz", "ex:p": {"@id": "_:yy"}},
                                            {"ex:q": {"@id": "_:zz"}},
                                            {"@id": "_:yy", "ex:r": {"ex:s": "v"}}])"));
  ASSERT_FALSE(err) << err.describe();
  std::vector<std::string> lines;
  const std::string text = toNQuads(dataset);
  // Only subject and object are kept, because the labels are what matters here. The lines are
  // sorted afterwards, so the order in which the quads are stored is left open.
  for (const QuadText& quad : quadsOf(text)) lines.push_back(quad[0] + " " + quad[2]);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"_:b0 _:b1", "_:b1 _:b3", "_:b2 _:b0", "_:b3 \"v\""}))
      << text;
}

// A document as deep as the reader takes converts, on a deep stack.
TEST(ToRDF, DeepDocument) {
  // Each level adds one node and one quad, so 4500 levels must give 4500 quads: 4499 links between
  // nodes and a last one to the literal. The result is followed link by link instead of going to
  // `expectQuads`, whose search recurses once per quad.
  constexpr std::size_t kLevels = 4500;
  std::string text;
  for (std::size_t i = 0; i < kLevels; ++i) text += R"({"http://ex/p": )";
  text += R"("leaf")";
  for (std::size_t i = 0; i < kLevels; ++i) text += "}";
  auto [dataset, err] = API{}.ToRDF(json(text));
  ASSERT_FALSE(err) << err.describe();
  ASSERT_EQ(dataset.size(), kLevels);
  // One chain from the top node down to the literal.
  std::map<TermId, TermId> next;
  std::map<TermId, int> asObject;
  for (const Quad& quad : dataset.quads()) {
    EXPECT_EQ(dataset.term(quad.predicate).value, "http://ex/p");
    EXPECT_TRUE(next.emplace(quad.subject, quad.object).second);
    ++asObject[quad.object];
  }
  std::vector<TermId> tops;
  for (const auto& [subject, object] : next) {
    // The start of the chain is the node that no quad has as its object. A second such node would
    // mean that the chain is broken in two.
    if (asObject.count(subject) == 0) tops.push_back(subject);
  }
  ASSERT_EQ(tops.size(), 1u);
  TermId at = tops.front();
  // With two levels the walk would go from the top node to the inner one and from there to "leaf",
  // two steps for two levels. `at` throws if a node has no onward link, so a gap cannot go
  // unnoticed.
  for (std::size_t i = 0; i < kLevels; ++i) {
    ASSERT_EQ(dataset.term(at).kind, TermKind::BlankNode) << i;
    at = next.at(at);
  }
  EXPECT_EQ(dataset.term(at).kind, TermKind::Literal);
  EXPECT_EQ(dataset.term(at).value, "leaf");
}

// ---------------------------------------------------------------------------
// The converter on expanded documents that expansion would not give

TEST(RdfConverter, ExpandedInputExpansionCannotGive) {
  struct Case {
    const char* name;
    const char* expanded;
    const char* want;
  };
  // All of this input is in expanded form already, with arrays around the values, because the
  // converter does not expand. In the last row the item of the list yields no term, so its link
  // has an rdf:rest but no rdf:first, and the length of the list is preserved.
  const Case cases[] = {
      {"relative predicate; the nodes it holds still count",
       R"([{"@id": "ex:s", "rel": [{"@value": "v"}, {"@id": "ex:o", "ex:q": [{"@value": "w"}]}]}])",
       R"(<ex:o> <ex:q> "w" .)"},
      {"datatype that is not an absolute IRI",
       R"([{"@id": "ex:s", "ex:p": [{"@value": "a", "@type": "rel"}, {"@value": "b", "@type": "_:t"},
                                    {"@value": "c"}]}])",
       R"(<ex:s> <ex:p> "c" .)"},
      {"a list item without a term keeps its link",
       R"([{"@id": "ex:s", "ex:p": [{"@list": [{"@value": "a", "@type": "rel"}]}]}])",
       R"(<ex:s> <ex:p> _:l .
          _:l <rdf:rest> <rdf:nil> .)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RdfDataset dataset;
    // Built with its defaults and no handler: what cannot be held is left out quietly, and `add`
    // still reports success.
    RdfConverter converter(dataset);
    ASSERT_FALSE(converter.add(doc(c.expanded)));
    expectQuads(dataset, c.want);
  }
}

// Items added one at a time share their blank nodes and their counter.
TEST(RdfConverter, ItemsShareBlankNodes) {
  RdfDataset dataset;
  // One converter must serve the three calls, because it remembers which label was given to `_:x`
  // and how far the counter has come. A new converter per item would start again at n0 and merge
  // unrelated nodes in the dataset.
  RdfConverter converter(dataset, false, "n");
  ASSERT_FALSE(converter.add(doc(R"({"@id": "_:x", "ex:p": [{"@value": "v"}]})")));
  // An array is accepted as well as a single node. The node in it has no identifier and gets the
  // next label, n1, while `_:x` is found again as n0.
  ASSERT_FALSE(converter.add(doc(R"([{"ex:q": [{"@id": "_:x"}]}])")));
  ASSERT_FALSE(converter.add(doc(R"({"@id": "_:y", "ex:q": [{"@id": "_:x"}]})")));
  // Exact text, not a comparison up to renaming, since the labels themselves are under test. `_:y`
  // comes third and so gets n2.
  EXPECT_EQ(toNQuads(dataset),
            "_:n0 <http://ex/p> \"v\" .\n"
            "_:n1 <http://ex/q> _:n0 .\n"
            "_:n2 <http://ex/q> _:n0 .\n");
}

// Deeper than any walk: an error, not a crash.
TEST(RdfConverter, TooDeep) {
  // Built from the inside out in a loop, so no JSON text of this depth has to be parsed first.
  // Each round wraps the value so far in a node and that node in an array, which adds two levels
  // of nesting per round.
  constexpr std::size_t kLevels = 40000;
  Value inner(NewArray());
  inner.getArray()->push_back(Value("leaf"));
  for (std::size_t i = 0; i < kLevels; ++i) {
    Object node = NewObject();
    node->append("http://ex/p", inner);
    Array values = NewArray();
    values->push_back(Value(node));
    inner = Value(values);
  }
  RdfDataset dataset;
  RdfConverter converter(dataset);
  // Checks that some error comes back, without fixing which one.
  EXPECT_TRUE(converter.add(inner));
}

// ---------------------------------------------------------------------------
// RDF to JSON-LD

struct FromRdfCase {
  // The document in `want` is what the conversion returns as it stands: expanded, with values in
  // arrays. The flags map to the options of the same name.
  const char* name;
  const char* nquads;  // shorthand allowed
  const char* want;    // the expanded document, shorthand allowed
  bool useRdfType = false;
  bool useNativeTypes = false;
};

// The nodes of a graph are ordered by `@id`, and blank nodes come before the http IRIs because '_'
// sorts before 'h'. A node that appears only as an object has no entry of its own. A link folds
// into `@list` only if it is a blank node with one rdf:first and one rdf:rest, no other property
// except the type rdf:List, and a single use in the whole dataset, within its own graph. If one
// link fails this, it stays a node and the sound links after it still fold, as with `_:l0` and
// `["b"]`.
const FromRdfCase kFromRdf[] = {
    {"nothing", "", "[]"},
    // Nodes.
    {"nodes in @id order, references alone left out",
     R"(<ex:b> <ex:p> <ex:a> .
        <ex:a> <ex:p> _:z .
        _:z <ex:p> "v" .
        <ex:b> <ex:q> <ex:c> .)",
     R"([{"@id": "_:z", "ex:p": [{"@value": "v"}]},
         {"@id": "ex:a", "ex:p": [{"@id": "_:z"}]},
         {"@id": "ex:b", "ex:p": [{"@id": "ex:a"}], "ex:q": [{"@id": "ex:c"}]}])"},
    {"rdf:type as @type",
     R"(<ex:s> <rdf:type> <ex:T> .
        <ex:s> <rdf:type> _:t .
        <ex:s> <rdf:type> "lit" .)",
     R"([{"@id": "ex:s", "@type": ["ex:T", "_:t"], "rdf:type": [{"@value": "lit"}]}])"},
    {"rdf:type kept as a property",
     R"(<ex:s> <rdf:type> <ex:T> .
        <ex:s> <rdf:type> _:t .
        <ex:s> <rdf:type> "lit" .)",
     R"([{"@id": "ex:s", "rdf:type": [{"@id": "ex:T"}, {"@id": "_:t"}, {"@value": "lit"}]}])",
     true},
    {"literals",
     R"(<ex:s> <ex:p> "v" .
        <ex:s> <ex:p> "v"@en .
        <ex:s> <ex:p> "v"^^<ex:dt> .
        <ex:s> <ex:p> "5"^^<xsd:integer> .
        <ex:s> <ex:p> "true"^^<xsd:boolean> .
        <ex:s> <ex:p> "1.5E0"^^<xsd:double> .
        <ex:s> <ex:p> "a\"b\\c\nd" .)",
     R"([{"@id": "ex:s", "ex:p": [{"@value": "v"}, {"@value": "v", "@language": "en"},
                                  {"@value": "v", "@type": "ex:dt"},
                                  {"@value": "5", "@type": "xsd:integer"},
                                  {"@value": "true", "@type": "xsd:boolean"},
                                  {"@value": "1.5E0", "@type": "xsd:double"},
                                  {"@value": "a\"b\\c\nd"}]}])"},
    {"blank node predicate of generalized RDF", R"(<ex:s> _:p "v" .)",
     R"([{"@id": "ex:s", "_:p": [{"@value": "v"}]}])"},
    {"literal subject and literal graph left out",
     R"("lit" <ex:p> <ex:o> .
        <ex:s> <ex:p> <ex:o> "lit" .
        <ex:s> <ex:q> "kept" .)",
     R"([{"@id": "ex:s", "ex:q": [{"@value": "kept"}]}])"},

    // Named graphs.
    {"named graphs under their nodes",
     R"(<ex:s> <ex:p> "v" <ex:g> .
        <ex:g> <ex:q> "w" .
        <ex:s> <ex:p> "v" .
        <ex:b> <ex:p> <ex:a> <ex:g> .
        <ex:s> <ex:p> "x" <ex:h> .)",
     R"([{"@id": "ex:g", "ex:q": [{"@value": "w"}],
          "@graph": [{"@id": "ex:b", "ex:p": [{"@id": "ex:a"}]},
                     {"@id": "ex:s", "ex:p": [{"@value": "v"}]}]},
         {"@id": "ex:h", "@graph": [{"@id": "ex:s", "ex:p": [{"@value": "x"}]}]},
         {"@id": "ex:s", "ex:p": [{"@value": "v"}]}])"},
    {"blank node graph name",
     R"(<ex:s> <ex:p> "v" _:g .
        <ex:a> <ex:r> _:g .)",
     R"([{"@id": "_:g", "@graph": [{"@id": "ex:s", "ex:p": [{"@value": "v"}]}]},
         {"@id": "ex:a", "ex:r": [{"@id": "_:g"}]}])"},

    // Lists.
    {"well-formed list",
     R"(<ex:s> <ex:p> _:l0 .
        _:l0 <rdf:first> "a" .
        _:l0 <rdf:rest> _:l1 .
        _:l1 <rdf:first> <ex:o> .
        _:l1 <rdf:rest> <rdf:nil> .)",
     R"([{"@id": "ex:s", "ex:p": [{"@list": [{"@value": "a"}, {"@id": "ex:o"}]}]}])"},
    {"rdf:type rdf:List on a link",
     R"(<ex:s> <ex:p> _:l0 .
        _:l0 <rdf:type> <rdf:List> .
        _:l0 <rdf:first> "a" .
        _:l0 <rdf:rest> _:l1 .
        _:l1 <rdf:first> "b" .
        _:l1 <rdf:rest> <rdf:nil> .
        _:l1 <rdf:type> <rdf:List> .)",
     R"([{"@id": "ex:s", "ex:p": [{"@list": [{"@value": "a"}, {"@value": "b"}]}]}])"},
    {"empty list", R"(<ex:s> <ex:p> <rdf:nil> .)", R"([{"@id": "ex:s", "ex:p": [{"@list": []}]}])"},
    {"a link with another type ends the list before it",
     R"(<ex:s> <ex:p> _:l0 .
        _:l0 <rdf:type> <ex:T> .
        _:l0 <rdf:first> "a" .
        _:l0 <rdf:rest> _:l1 .
        _:l1 <rdf:first> "b" .
        _:l1 <rdf:rest> <rdf:nil> .)",
     R"([{"@id": "_:l0", "@type": ["ex:T"], "rdf:first": [{"@value": "a"}],
          "rdf:rest": [{"@list": [{"@value": "b"}]}]},
         {"@id": "ex:s", "ex:p": [{"@id": "_:l0"}]}])"},
    {"a link with another property is not a link",
     R"(<ex:s> <ex:p> _:l0 .
        _:l0 <rdf:first> "a" .
        _:l0 <rdf:rest> <rdf:nil> .
        _:l0 <ex:q> "x" .)",
     R"([{"@id": "_:l0", "rdf:first": [{"@value": "a"}], "rdf:rest": [{"@list": []}],
          "ex:q": [{"@value": "x"}]},
         {"@id": "ex:s", "ex:p": [{"@id": "_:l0"}]}])"},
    {"a link with two rdf:first is not a link",
     R"(<ex:s> <ex:p> _:l0 .
        _:l0 <rdf:first> "a" .
        _:l0 <rdf:first> "b" .
        _:l0 <rdf:rest> <rdf:nil> .)",
     R"([{"@id": "_:l0", "rdf:first": [{"@value": "a"}, {"@value": "b"}],
          "rdf:rest": [{"@list": []}]},
         {"@id": "ex:s", "ex:p": [{"@id": "_:l0"}]}])"},
    {"a link used twice is not a link",
     R"(<ex:s> <ex:p> _:l .
        <ex:t> <ex:p> _:l .
        _:l <rdf:first> "a" .
        _:l <rdf:rest> <rdf:nil> .)",
     R"([{"@id": "_:l", "rdf:first": [{"@value": "a"}], "rdf:rest": [{"@list": []}]},
         {"@id": "ex:s", "ex:p": [{"@id": "_:l"}]},
         {"@id": "ex:t", "ex:p": [{"@id": "_:l"}]}])"},
    {"a link used by nothing is not a link",
     R"(_:l <rdf:first> "a" .
        _:l <rdf:rest> <rdf:nil> .)",
     R"([{"@id": "_:l", "rdf:first": [{"@value": "a"}], "rdf:rest": [{"@list": []}]}])"},
    {"an IRI is not a link",
     R"(<ex:s> <ex:p> <ex:l> .
        <ex:l> <rdf:first> "a" .
        <ex:l> <rdf:rest> _:b .
        _:b <rdf:first> "b" .
        _:b <rdf:rest> <rdf:nil> .)",
     R"([{"@id": "ex:l", "rdf:first": [{"@value": "a"}], "rdf:rest": [{"@list": [{"@value": "b"}]}]},
         {"@id": "ex:s", "ex:p": [{"@id": "ex:l"}]}])"},
    {"a link another graph names stays a node",
     R"(<ex:z> <ex:q> _:a <ex:g> .
        _:a <rdf:first> "A" <ex:g> .
        _:a <rdf:rest> _:b <ex:g> .
        _:b <rdf:first> "B" <ex:g> .
        _:b <rdf:rest> <rdf:nil> <ex:g> .
        <ex:x> <ex:p> _:b <ex:g1> .)",
     R"([{"@id": "ex:g",
          "@graph": [{"@id": "_:a", "rdf:first": [{"@value": "A"}], "rdf:rest": [{"@id": "_:b"}]},
                     {"@id": "_:b", "rdf:first": [{"@value": "B"}], "rdf:rest": [{"@list": []}]},
                     {"@id": "ex:z", "ex:q": [{"@id": "_:a"}]}]},
         {"@id": "ex:g1", "@graph": [{"@id": "ex:x", "ex:p": [{"@id": "_:b"}]}]}])"},
    {"a link that is a subject in another graph stays a node",
     R"(<ex:z> <ex:q> _:a .
        _:a <rdf:first> "A" .
        _:a <rdf:rest> <rdf:nil> .
        _:a <ex:p> "elsewhere" <ex:g> .)",
     R"([{"@id": "_:a", "rdf:first": [{"@value": "A"}], "rdf:rest": [{"@list": []}]},
         {"@id": "ex:g", "@graph": [{"@id": "_:a", "ex:p": [{"@value": "elsewhere"}]}]},
         {"@id": "ex:z", "ex:q": [{"@id": "_:a"}]}])"},
    {"a link that names a graph stays a node",
     R"(<ex:z> <ex:q> _:a .
        _:a <rdf:first> "A" .
        _:a <rdf:rest> <rdf:nil> .
        <ex:s> <ex:p> "in it" _:a .)",
     R"([{"@id": "_:a", "rdf:first": [{"@value": "A"}], "rdf:rest": [{"@list": []}],
          "@graph": [{"@id": "ex:s", "ex:p": [{"@value": "in it"}]}]},
         {"@id": "ex:z", "ex:q": [{"@id": "_:a"}]}])"},
    {"a list wholly inside one named graph folds there",
     R"(<ex:z> <ex:q> _:a <ex:g> .
        _:a <rdf:first> "A" <ex:g> .
        _:a <rdf:rest> <rdf:nil> <ex:g> .
        <ex:z> <ex:q> "default" .)",
     R"([{"@id": "ex:g", "@graph": [{"@id": "ex:z", "ex:q": [{"@list": [{"@value": "A"}]}]}]},
         {"@id": "ex:z", "ex:q": [{"@value": "default"}]}])"},
    {"a list in a list keeps its first node",
     R"(<ex:s> <ex:p> _:o0 .
        _:o0 <rdf:first> _:i0 .
        _:o0 <rdf:rest> _:o1 .
        _:o1 <rdf:first> "x" .
        _:o1 <rdf:rest> <rdf:nil> .
        _:i0 <rdf:first> "a" .
        _:i0 <rdf:rest> _:i1 .
        _:i1 <rdf:first> "b" .
        _:i1 <rdf:rest> <rdf:nil> .)",
     R"([{"@id": "_:i0", "rdf:first": [{"@value": "a"}], "rdf:rest": [{"@list": [{"@value": "b"}]}]},
         {"@id": "ex:s", "ex:p": [{"@list": [{"@id": "_:i0"}, {"@value": "x"}]}]}])"},
    {"an empty list in a list stays rdf:nil",
     R"(<ex:s> <ex:p> _:o0 .
        _:o0 <rdf:first> <rdf:nil> .
        _:o0 <rdf:rest> <rdf:nil> .)",
     R"([{"@id": "ex:s", "ex:p": [{"@list": [{"@id": "rdf:nil"}]}]}])"},
    {"one blank node in two graphs is a node in both",
     R"(<ex:s> <ex:p> _:l <ex:g> .
        _:l <rdf:first> "a" <ex:g> .
        _:l <rdf:rest> <rdf:nil> <ex:g> .
        <ex:s> <ex:p> _:l .
        <ex:t> <ex:p> _:l .
        _:l <rdf:first> "a" .
        _:l <rdf:rest> <rdf:nil> .)",
     R"([{"@id": "_:l", "rdf:first": [{"@value": "a"}], "rdf:rest": [{"@list": []}]},
         {"@id": "ex:g",
          "@graph": [{"@id": "_:l", "rdf:first": [{"@value": "a"}], "rdf:rest": [{"@list": []}]},
                     {"@id": "ex:s", "ex:p": [{"@id": "_:l"}]}]},
         {"@id": "ex:s", "ex:p": [{"@id": "_:l"}]},
         {"@id": "ex:t", "ex:p": [{"@id": "_:l"}]}])"},
};

TEST(FromRDF, Table) {
  for (const auto& c : kFromRdf) {
    SCOPED_TRACE(c.name);
    auto options = std::make_shared<Options>();
    options->UseRdfType = c.useRdfType;
    options->UseNativeTypes = c.useNativeTypes;
    // Uses the local parser, since some rows hold literals in places where the rows expect the
    // quad to be dropped.
    const RdfDataset dataset = datasetOf(c.nquads);
    auto [got, err] = API{options}.FromRDF(dataset);
    ASSERT_FALSE(err) << err.describe();
    // The result is an array and is wrapped into a `Value` for the comparison.
    expectDocument(Value(got), doc(c.want));
  }
}

// Literals of xsd:boolean, xsd:integer and xsd:double become JSON values
// with native types only where converting back gives the same literal.
struct NativeCase {
  // The rows hold the literal as it stands in the dataset, so a null in `native` means that the
  // typed string has to come back unchanged even with native types on.
  const char* lexical;
  const char* datatype;  // shorthand allowed
  const char* native;    // the JSON value, or nullptr: the literal stays
};

// The test for a native value is the way back. `05` would return as `5`, and the double `5.0E0`
// would become 5, which is written as an xsd:integer, so both stay literals. 9007199254740993 is
// 2^53 + 1, whose nearest double is one less. The integer 10^21 would return as an xsd:double,
// while 10^20 is still written as an integer. `1.0E400` is beyond the range of a double. A
// datatype outside the three is left alone whatever the text looks like.
const NativeCase kNative[] = {
    {"true", "xsd:boolean", "true"},
    {"false", "xsd:boolean", "false"},
    {"1", "xsd:boolean", nullptr},
    {"TRUE", "xsd:boolean", nullptr},
    {"5", "xsd:integer", "5"},
    {"-5", "xsd:integer", "-5"},
    {"0", "xsd:integer", "0"},
    {"100000000000000000000", "xsd:integer", "1e20"},
    {"05", "xsd:integer", nullptr},
    {"+5", "xsd:integer", nullptr},
    {"-0", "xsd:integer", nullptr},
    {"5.0", "xsd:integer", nullptr},
    {"1e3", "xsd:integer", nullptr},
    {" 5", "xsd:integer", nullptr},
    {"", "xsd:integer", nullptr},
    {"five", "xsd:integer", nullptr},
    {"9007199254740993", "xsd:integer", nullptr},  // no double holds it
    {"1000000000000000000000", "xsd:integer", nullptr},
    {"1.5E0", "xsd:double", "1.5"},
    {"-5.3E-2", "xsd:double", "-0.053"},
    {"1.0E21", "xsd:double", "1e21"},
    {"1.0E-1", "xsd:double", "0.1"},
    {"5.0E0", "xsd:double", nullptr},
    {"1.50", "xsd:double", nullptr},
    {"1.5", "xsd:double", nullptr},
    {"1.5e0", "xsd:double", nullptr},
    {"15E-1", "xsd:double", nullptr},
    {"5", "xsd:double", nullptr},
    {"INF", "xsd:double", nullptr},
    {"NaN", "xsd:double", nullptr},
    {"1.0E400", "xsd:double", nullptr},
    {"5", "ex:number", nullptr},
    {"true", "ex:flag", nullptr},
};

TEST(FromRDF, NativeTypes) {
  for (const auto& c : kNative) {
    SCOPED_TRACE(std::string(c.lexical) + " " + c.datatype);
    RdfDataset dataset;
    // The shorthand is recognised only behind '<' or '"', so a '<' is put in front for the
    // expansion and cut off again.
    const std::string datatype = expandShorthand(std::string("<") + c.datatype).substr(1);
    dataset.add(dataset.iri("http://ex/s"), dataset.iri("http://ex/p"),
                dataset.literal(c.lexical, datatype));
    // The expected value object for the rounds in which the literal stays as it is: its text under
    // `@value` and the full datatype IRI under `@type`.
    Object typed = NewObject();
    typed->append("@value", Value(c.lexical));
    typed->append("@type", Value(datatype));
    for (bool native : {false, true}) {
      SCOPED_TRACE(native ? "native" : "not native");
      auto options = std::make_shared<Options>();
      options->UseNativeTypes = native;
      API api{options};
      auto [got, err] = api.FromRDF(dataset);
      ASSERT_FALSE(err);
      Object value = NewObject();
      // The JSON value is expected only with the option on and a row that has one; the round
      // without native types shows that the option is what makes the difference.
      if (native && c.native != nullptr) {
        value->append("@value", json(c.native));
      } else {
        value = typed;
      }
      Object node = NewObject();
      node->append("@id", Value("http://ex/s"));
      Array values = NewArray();
      values->push_back(Value(value));
      node->append("http://ex/p", Value(values));
      Array want = NewArray();
      want->push_back(Value(node));
      expectDocument(Value(got), Value(want));
      // Back to RDF, the same literal.
      auto [again, againErr] = api.ToRDF(Value(got));
      ASSERT_FALSE(againErr) << againErr.describe();
      // The subject and predicate are IRIs and the object is a literal, so there are no labels to
      // rename and the two texts can be compared directly.
      EXPECT_EQ(toNQuads(again), toNQuads(dataset));
    }
  }
}

// Language-tagged strings keep their language with native types too.
TEST(FromRDF, NativeTypesKeepLanguages) {
  // The texts "5" and "true" are chosen because they would pass as a number and a boolean if the
  // language were overlooked.
  const RdfDataset dataset = datasetOf(R"(<ex:s> <ex:p> "5"@en .
                                          <ex:s> <ex:p> "true"@en .)");
  auto options = std::make_shared<Options>();
  options->UseNativeTypes = true;
  auto [got, err] = API{options}.FromRDF(dataset);
  ASSERT_FALSE(err);
  expectDocument(Value(got), doc(R"([{"@id": "ex:s", "ex:p": [{"@value": "5", "@language": "en"},
                                                             {"@value": "true", "@language": "en"}]}])"));
}

// ---------------------------------------------------------------------------
// Round trips

struct RoundTripCase {
  const char* name;
  const char* input;  // shorthand allowed
  bool useNativeTypes = false;
};

// Rows with plain JSON numbers or booleans set the flag. Without it they would come back from RDF
// as typed strings, while the flattened document keeps them as JSON values, and the two would not
// agree.
const RoundTripCase kRoundTrips[] = {
    {"types and literals",
     R"({"@id": "ex:s", "@type": "ex:T",
         "ex:p": ["v", {"@value": "c", "@language": "fr"}, {"@value": "2020", "@type": "xsd:gYear"}],
         "ex:q": {"ex:r": "inner"}})"},
    {"lists", R"({"@id": "ex:s", "ex:p": {"@list": ["a", {"@id": "ex:o"}, {"ex:q": "n"}]},
                  "ex:e": {"@list": []}})"},
    {"named graph", R"({"@id": "ex:g", "ex:date": "d",
                        "@graph": [{"@id": "ex:s", "ex:p": {"@id": "ex:o"}},
                                   {"ex:p": {"@list": ["x", "y"]}}]})"},
    {"reverse property", R"({"@id": "ex:s", "@reverse": {"ex:p": {"@id": "ex:o", "ex:q": "v"}}})"},
    {"blank nodes naming each other",
     R"([{"@id": "_:x", "ex:p": {"@id": "_:y"}}, {"@id": "_:y", "ex:p": {"@id": "_:x"}, "ex:q": 1}])",
     true},
    {"native values", R"({"@id": "ex:s", "ex:p": [5, 1.5, true, -2, 1e21, 0.1, 1.25e100]})", true},
};

TEST(RoundTrip, ToRdfAndBackIsTheFlattenedDocument) {
  for (const auto& c : kRoundTrips) {
    SCOPED_TRACE(c.name);
    auto options = std::make_shared<Options>();
    options->UseNativeTypes = c.useNativeTypes;
    API api{options};
    // The input is parsed once and used for both routes, so a difference between them comes from
    // the conversions and not from the text.
    const Value input = doc(c.input);
    auto [dataset, err] = api.ToRDF(input);
    ASSERT_FALSE(err) << err.describe();
    auto [back, backErr] = api.FromRDF(dataset);
    ASSERT_FALSE(backErr);
    // Flattening is the independent yardstick: it never goes through a dataset, yet has to end in
    // the same node objects that reading the quads gives.
    auto [flattened, flattenErr] = api.Flatten(input);
    ASSERT_FALSE(flattenErr) << flattenErr.describe();
    std::string why;
    // Both routes invent labels of their own for nodes without `@id`, so the names must be allowed
    // to differ; `why` carries the reason for a mismatch into the message.
    EXPECT_TRUE(test::sameUpToBlankNames(flattened, Value(back), why))
        << why << "\nfrom RDF:\n"
        << show(Value(back)) << "\nflattened:\n"
        << show(flattened);
    // And the same quads again.
    auto [again, againErr] = api.ToRDF(Value(back));
    ASSERT_FALSE(againErr) << againErr.describe();
    // Converting the result once more may number the blank nodes differently, hence the comparison
    // up to renaming instead of one of plain text.
    expectQuads(again, toNQuads(dataset));
  }
}

// Datasets with lists, blank nodes shared between graphs and blank graph
// names read into JSON-LD and back hold the same quads, up to blank node
// labels: a list is folded only where nothing else in the dataset refers
// to its links.
RdfDataset generatedDataset(std::mt19937& random) {
  // Gives a number from 0 to n - 1, so `n` must be positive. The generator is passed in by
  // reference, which makes successive datasets differ while a fixed seed repeats the whole
  // sequence.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  RdfDataset dataset;
  // The default graph, two named by IRIs and one by a blank node. The draws below use the literal
  // 4 for the size of this vector and have to change with it.
  std::vector<TermId> graphs = {kNoTerm, dataset.iri("http://ex/g0"), dataset.iri("http://ex/g1"),
                                dataset.blankNode("g")};
  // Three IRIs and three blank nodes, drawn from for all the graphs, so a blank node may well turn
  // up in more than one of them.
  std::vector<TermId> nodes;
  for (int i = 0; i < 3; ++i) nodes.push_back(dataset.iri("http://ex/s" + std::to_string(i)));
  for (int i = 0; i < 3; ++i) nodes.push_back(dataset.blankNode("n" + std::to_string(i)));
  std::vector<TermId> predicates;
  for (int i = 0; i < 3; ++i) predicates.push_back(dataset.iri("http://ex/p" + std::to_string(i)));
  const TermId first = dataset.iri(std::string(kRdfNs) + "first");
  const TermId rest = dataset.iri(std::string(kRdfNs) + "rest");
  const TermId nil = dataset.iri(std::string(kRdfNs) + "nil");
  const TermId type = dataset.iri(std::string(kRdfNs) + "type");
  // Of five outcomes, three are literals (plain, with a language, or an integer) and the remaining
  // two are nodes, so about two in five objects link to something that may have properties itself.
  auto object = [&]() -> TermId {
    switch (pick(5)) {
      case 0:
        return dataset.literal("v" + std::to_string(pick(3)), kXsdString);
      case 1:
        return dataset.literal("w", kNoTerm, pick(2) ? "en" : "de");
      case 2:
        return dataset.literal(std::to_string(pick(3)), std::string(kXsdNs) + "integer");
      default:
        return nodes[static_cast<std::size_t>(pick(static_cast<int>(nodes.size())))];
    }
  };
  // Remembers the list links so that some can be used a second time further down, which is what
  // must stop a list from being folded.
  std::vector<std::pair<TermId, TermId>> links;  // link, its graph
  const int lists = pick(4);
  for (int l = 0; l < lists; ++l) {
    const TermId graph = graphs[static_cast<std::size_t>(pick(4))];
    const int length = pick(4);
    TermId next = nil;
    // Goes from the last item to the first, because a link can be written only when its successor
    // is known. For a length of two, `l0_1` gets rdf:nil as its rest and then `l0_0` gets `l0_1`.
    // At length zero the loop does nothing and `next` is still rdf:nil, which makes an empty list.
    for (int i = length - 1; i >= 0; --i) {
      const TermId link = dataset.blankNode("l" + std::to_string(l) + "_" + std::to_string(i));
      dataset.add(link, first, object(), graph);
      dataset.add(link, rest, next, graph);
      links.emplace_back(link, graph);
      next = link;
    }
    // Attaches the head of the list to a node in the same graph. At this point the list is
    // well-formed and used once; only the quads added later may spoil that.
    dataset.add(nodes[static_cast<std::size_t>(pick(static_cast<int>(nodes.size())))],
                predicates[0], next, graph);
  }
  // Between two and eleven further quads.
  const int quads = 2 + pick(10);
  for (int i = 0; i < quads; ++i) {
    const TermId graph = graphs[static_cast<std::size_t>(pick(4))];
    TermId subject = nodes[static_cast<std::size_t>(pick(static_cast<int>(nodes.size())))];
    TermId value = object();
    // Now and then a link of a list is used elsewhere: as an object, a
    // subject or a graph name, in its own graph or another.
    if (!links.empty() && pick(3) == 0) {
      const TermId link =
          links[static_cast<std::size_t>(pick(static_cast<int>(links.size())))].first;
      switch (pick(3)) {
        case 0:
          value = link;
          break;
        case 1:
          subject = link;
          break;
        default:
          // Uses the link as a graph name. The quad is complete here, so the rest of this pass is
          // skipped; otherwise the same subject and value would be added once more in `graph`.
          dataset.add(subject, predicates[2], value, link);
          continue;
      }
    }
    // About a quarter of the quads take rdf:type as predicate, independently of whether the object
    // is a class IRI, so types that are literals or list links occur too.
    dataset.add(subject, pick(4) == 0 ? type : predicates[static_cast<std::size_t>(pick(3))],
                pick(4) == 0 ? dataset.iri("http://ex/T") : value, graph);
  }
  return dataset;
}

TEST(RoundTrip, DatasetsReadBackAsThemselves) {
  // The seed is fixed so that a failure can be repeated. The printed dataset goes into the trace,
  // which lets a failing one be copied into a table row.
  std::mt19937 random(20270101);
  for (int round = 0; round < 400; ++round) {
    const RdfDataset dataset = generatedDataset(random);
    const std::string text = toNQuads(dataset);
    SCOPED_TRACE("dataset:\n" + text);
    // Both settings are tried because they put rdf:type quads in different places, under `@type`
    // or under a plain property, and each form must lead back to the same quads.
    for (bool useRdfType : {false, true}) {
      auto options = std::make_shared<Options>();
      options->UseRdfType = useRdfType;
      API api{options};
      auto [document, err] = api.FromRDF(dataset);
      ASSERT_FALSE(err);
      auto [again, againErr] = api.ToRDF(Value(document));
      ASSERT_FALSE(againErr) << againErr.describe();
      expectQuads(again, text);
      // `expectQuads` reports without stopping, so the failure is looked up here. The document in
      // between is added to the message and the test ends, instead of piling up hundreds of
      // similar reports.
      if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << "as JSON-LD:\n" << show(Value(document));
        return;
      }
    }
  }
}

// Documents full of what N-Quads must escape or cannot hold: what
// `ToRDF` and `Canonize` write reads back through the reader as the same
// dataset, and leaving a quad out is always reported.
Value hostileDocument(std::mt19937& random) {
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  // Now and then something a dataset cannot hold, so that many documents
  // have none.
  static const char* const kGoodIris[] = {"http://ex/a",   "http://ex/é", "http://ex/😀", "urn:x:y",
                                          "http://ex/%zz", "_:b",         "_:other"};
  // Each entry breaks an IRI in a way of its own: with a space, brackets, quotes, braces, a
  // backslash, a line break, a control character, or a scheme that begins with a digit.
  static const char* const kBadIris[] = {"http://ex/a b",     "http://ex/<a>",  "http://ex/\"q\"",
                                         "http://ex/{x}",     "http://ex/a\\b", "http://ex/a\nb",
                                         "http://ex/a|b^c`d", "http://ex/\x01", "1bad:scheme"};
  // These are all legal as literals and stress the escaping instead: quotes, backslashes, control
  // characters, characters beyond ASCII, and text that looks like the end of a quad.
  static const char* const kStrings[] = {"plain",  "\"quoted\"", "back\\slash", "new\nline\r",
                                         "tab\tx", "\x01\x1f",   "😀 é",         ". <x> <y> ."};
  static const char* const kLanguages[] = {"en", "en-US", "de-1996"};
  static const char* const kBadLanguages[] = {"en US", "en_GB", "x\"y", "en .\n<a> <b> <c>", "@id"};
  // One draw in twelve picks from a bad list. A document makes many draws, so a higher rate would
  // leave few documents without a warning, and the canonical half of the test would hardly run.
  auto rare = [&] { return pick(12) == 0; };
  // An IRI or blank node identifier; `asDatatype` leaves out blank nodes,
  // which expansion refuses as datatypes.
  auto iri = [&](bool asDatatype = false) {
    if (rare()) return Value(kBadIris[pick(std::size(kBadIris))]);
    // The blank nodes are the last two entries of the good list, and a datatype is drawn from the
    // entries before them. That order has to be kept when the list changes.
    return Value(kGoodIris[pick(std::size(kGoodIris) - (asDatatype ? 2 : 0))]);
  };
  auto language = [&] {
    return Value(rare() ? kBadLanguages[pick(std::size(kBadLanguages))]
                        : kLanguages[pick(std::size(kLanguages))]);
  };
  // Declared before it is defined because values and nodes contain each other: `value` calls
  // `node` for embedded nodes and list items, and `node` calls `value`. A `std::function` allows
  // the call to be written ahead of the definition.
  std::function<Value(int)> node;
  auto value = [&](int depth) -> Value {
    Object v = NewObject();
    // Below depth 2 the last two outcomes, lists and embedded nodes, are no longer drawn. That
    // bounds the recursion: a node at depth 3 holds literals and references only.
    switch (pick(depth > 2 ? 6 : 8)) {
      case 0:
        v->append("@value", Value(kStrings[pick(std::size(kStrings))]));
        break;
      case 1:
        v->append("@value", Value(kStrings[pick(std::size(kStrings))]));
        v->append("@language", language());
        break;
      case 2:
        v->append("@value", Value(kStrings[pick(std::size(kStrings))]));
        v->append("@type", iri(true));
        break;
      case 3: {
        // Numbers at the edges of the written forms: the largest double, the smallest subnormal, a
        // fraction, a whole number, negative zero, and 10^21, where whole numbers start to be
        // written as doubles.
        const double numbers[] = {1.7976931348623157e308, -5e-324, 0.1, 42, -0.0, 1e21};
        v->append("@value", Value(numbers[pick(std::size(numbers))]));
        break;
      }
      case 4:
        v->append("@value", Value(pick(2) == 0));
        break;
      case 5:
        v->append("@id", iri());
        break;
      case 6: {
        Array items = NewArray();
        // From zero to two items, so empty lists occur as well.
        for (std::size_t i = pick(3); i > 0; --i) items->push_back(node(depth + 1));
        v->append("@list", Value(items));
        break;
      }
      default:
        return node(depth + 1);
    }
    return Value(v);
  };
  node = [&](int depth) -> Value {
    Object n = NewObject();
    // One node in four has no identifier, and the conversion has to label it.
    if (pick(4) != 0) n->append("@id", iri());
    if (pick(3) == 0) {
      Array types = NewArray();
      types->push_back(iri());
      n->append("@type", Value(types));
    }
    for (std::size_t p = pick(3) + 1; p > 0; --p) {
      Array values = NewArray();
      for (std::size_t i = pick(3) + 1; i > 0; --i) values->push_back(value(depth));
      // The same property may be drawn twice for one node, which is why this entry uses `set`
      // where the fixed keys use `append`. The name may also come out as a blank node or a bad
      // IRI.
      n->set(iri().getString(), Value(values));
    }
    // Named graphs are placed on top-level nodes only, and one such node in four has one.
    if (depth == 0 && pick(4) == 0) {
      Array graph = NewArray();
      graph->push_back(node(depth + 1));
      n->append("@graph", Value(graph));
    }
    return Value(n);
  };
  Array document = NewArray();
  for (std::size_t i = pick(3) + 1; i > 0; --i) document->push_back(node(0));
  return Value(document);
}

TEST(RoundTrip, WhatIsWrittenReadsBack) {
  std::mt19937 random(8785);
  // These two counters show at the end that both kinds of document were really met.
  int warned = 0;
  int canonized = 0;
  for (int round = 0; round < 300; ++round) {
    const Value document = hostileDocument(random);
    SCOPED_TRACE(show(document));
    std::vector<Warning> warnings;
    auto options = std::make_shared<Options>();
    options->OnWarning = [&](const Warning& w) { warnings.push_back(w); };
    API api{options};
    auto [dataset, err] = api.ToRDF(document);
    // Content that cannot be held is no reason for `ToRDF` to fail: whatever the generator
    // produced, the call has to succeed and only warn.
    ASSERT_FALSE(err) << err.describe();
    const std::string text = toNQuads(dataset);
    RdfDataset back;
    ASSERT_FALSE(readRdf(text, back)) << text;
    // Writing, reading and writing again must reproduce the text to the letter. A character
    // escaped by the writer in a way the reader does not undo would show up here.
    ASSERT_EQ(toNQuads(back), text);
    if (!warnings.empty()) ++warned;

    auto [canonical, canonicalErr] = api.Canonize(document);
    if (!warnings.empty()) {
      // What the dataset left out is refused, never hashed without it.
      EXPECT_EQ(canonicalErr, INVALID_INPUT);
      continue;
    }
    ASSERT_FALSE(canonicalErr) << canonicalErr.describe();
    ++canonized;
    RdfDataset canonicalBack;
    ASSERT_FALSE(readRdf(canonical.nquads, canonicalBack)) << canonical.nquads;
    // The canonical text must be something the writer itself would produce: read and printed
    // again, it may change neither its order nor its labels.
    EXPECT_EQ(toNQuads(canonicalBack), canonical.nquads);
    // Canonicalisation renames blank nodes but must not merge or drop quads, so the count is the
    // same as in the dataset.
    EXPECT_EQ(canonicalBack.size(), dataset.size());
  }
  // The generator reaches both sides.
  EXPECT_GT(warned, 30);
  EXPECT_GT(canonized, 30);
}

// ---------------------------------------------------------------------------
// JSON literals and base directions

constexpr std::string_view kRdfJsonType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#JSON";

// The settings of a json-ld-1.1 conversion that writes directions as
// `direction` says.
RdfSettings settings11(RdfDirectionForm direction = RdfDirectionForm::None) {
  // JSON literals are switched on here because that is what the 1.1 mode means for these settings;
  // a default `RdfSettings` stands for the 1.0 behaviour in the tests below.
  RdfSettings settings;
  settings.jsonLiterals = true;
  settings.direction = direction;
  return settings;
}

// The quads of `expanded` converted with `settings`.
RdfDataset converted(const Value& expanded, RdfSettings settings) {
  RdfDataset dataset;
  RdfConverter converter(dataset, std::move(settings));
  const Error err = converter.add(expanded);
  // EXPECT instead of ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that gives a dataset back.
  EXPECT_FALSE(err) << err.describe();
  return dataset;
}

// <http://ex/s> stating `value` under <http://ex/p>, in expanded form.
Value stating(const Value& value) {
  // Writes the full IRIs, so the result can go straight to a converter without any expansion of
  // shorthand.
  Object node = NewObject();
  node->append("@id", Value("http://ex/s"));
  Array values = NewArray();
  values->push_back(value);
  node->append("http://ex/p", Value(values));
  return Value(node);
}

Value jsonValue(const Value& json) {
  // The wrapper that marks its content as JSON data; the converter must not look inside for nodes
  // or values.
  Object value = NewObject();
  value->append("@value", json);
  value->append("@type", Value("@json"));
  return Value(value);
}

// `text` as a JSON string.
std::string quoted(std::string_view text) {
  std::string out;
  // The call inside the check is what fills `out`, with the quotes and escapes of a JSON string;
  // it returns an error, which must not be set.
  EXPECT_FALSE(AppendJSON(out, Value(text)));
  return out;
}

// Keeps the order in which the warnings arrived, so tests that compare the result also fix the
// order of reporting.
std::vector<std::string> messagesOf(const std::vector<Warning>& warnings) {
  std::vector<std::string> messages;
  for (const Warning& w : warnings) messages.push_back(w.message);
  return messages;
}

struct JsonLiteralCase {
  const char* json;     // the value of "@value"
  const char* lexical;  // the literal's lexical form
};

// The lexical form has no blanks, sorted keys and the shortest number forms: 1.0 becomes `1`, -0
// becomes `0`, 1e20 is written out and 1e21 becomes `1e+21`. Control characters are escaped, while
// U+007F and characters beyond ASCII are written as they are. Nested arrays keep their order and
// their empty members.
const JsonLiteralCase kJsonLiterals[] = {
    {R"({"b": 1, "a": 2})", R"({"a":2,"b":1})"},
    // Keys in UTF-16 order: U+1F600 is D83D DE00 and comes before U+FF5E,
    // which code point order would put first.
    {R"({"\uff5e": 1, "\ud83d\ude00": 2, "\u00e9": 3, "Z": 4, "a": 5})",
     "{\"Z\":4,\"a\":5,\"\u00e9\":3,\"\U0001F600\":2,\"\uFF5E\":1}"},
    {"[1.0, 1e21, 1e20, -0, 0.000001, 1e-7, 1.5e300, -2.5, 0.1]",
     "[1,1e+21,100000000000000000000,0,0.000001,1e-7,1.5e+300,-2.5,0.1]"},
    {R"([[], [[1, "x"]], {}, [{}], {"k": [null, true, false]}])",
     R"([[],[[1,"x"]],{},[{}],{"k":[null,true,false]}])"},
    {R"("q\"b\\s\n\t\u0001\u001f\u007f/\u00e9")", "\"q\\\"b\\\\s\\n\\t\\u0001\\u001f\x7f/\u00e9\""},
    // Keywords inside JSON are only JSON: no node, no value.
    {R"({"@id": "http://ex/o", "@value": 1, "http://ex/q": {"@id": "http://ex/r"}})",
     R"({"@id":"http://ex/o","@value":1,"http://ex/q":{"@id":"http://ex/r"}})"},
    {R"("text")", R"("text")"},
    {"true", "true"},
    {"null", "null"},
    {"42", "42"},
    {"{}", "{}"},
    {"[]", "[]"},
};

// json-ld-1.1: a value of "@type": "@json" is an rdf:JSON literal of its
// canonical JSON text; json-ld-1.0 leaves it out, saying how to keep it.
TEST(RdfConverter, JsonLiterals) {
  for (const auto& c : kJsonLiterals) {
    SCOPED_TRACE(c.json);
    const Value input = stating(jsonValue(json(c.json)));
    const RdfDataset dataset = converted(input, settings11());
    // Fatal, since the next line takes the first quad. A single quad also shows that keywords
    // within the JSON have not created nodes of their own.
    ASSERT_EQ(dataset.size(), 1u) << toNQuads(dataset);
    const Term& literal = dataset.term(dataset.quads()[0].object);
    ASSERT_EQ(literal.kind, TermKind::Literal);
    EXPECT_EQ(literal.value, c.lexical);
    // The datatype of a literal is itself a term of the dataset, so its IRI is looked up there by
    // its id.
    EXPECT_EQ(dataset.term(literal.datatype).value, kRdfJsonType);

    std::vector<Warning> warnings;
    // Default settings with a handler: the value is dropped, and the warning has to mention the
    // mode that would have kept it.
    RdfSettings settings10;
    settings10.warn = [&](const Warning& w) { warnings.push_back(w); };
    EXPECT_EQ(converted(input, settings10).size(), 0u);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].message.starts_with(R"("@type": "@json" is a JSON-LD 1.1 construct)"))
        << warnings[0].message;
    EXPECT_NE(warnings[0].message.find("json-ld-1.1"), std::string::npos) << warnings[0].message;
  }
  // Equal JSON is one literal, however its keys are ordered.
  Value twice = stating(jsonValue(json(R"({"a": [1, 2], "b": "x"})")));
  twice.getObject()
      ->find("http://ex/p")
      ->getArray()
      ->push_back(jsonValue(json(R"({"b": "x", "a": [1.0, 2]})")));
  expectQuads(converted(twice, settings11()),
              R"(<ex:s> <ex:p> "{\"a\":[1,2],\"b\":\"x\"}"^^<rdf:JSON> .)");
}

// An rdf:JSON literal reads back, in json-ld-1.1 mode, as the JSON its
// lexical form holds (with or without native types), and as a typed string
// in json-ld-1.0 mode, through the settings and through the API.
TEST(FromRDF, JsonLiterals) {
  for (const auto& c : kJsonLiterals) {
    SCOPED_TRACE(c.json);
    const RdfDataset dataset = converted(stating(jsonValue(json(c.json))), settings11());
    // Native types concern xsd datatypes; for JSON literals the outcome must be the same with the
    // option on and off.
    for (const bool native : {false, true}) {
      RdfSettings settings = settings11();
      settings.useNativeTypes = native;
      auto [back, err] = fromRdf(dataset, settings);
      ASSERT_FALSE(err) << err.describe();
      ASSERT_EQ(back->size(), 1u) << show(Value(back));
      const Value* values = back->front().getObject()->find("http://ex/p");
      ASSERT_NE(values, nullptr) << show(Value(back));
      ASSERT_EQ(values->getArray()->size(), 1u);
      const Object& value = values->getArray()->front().getObject();
      // The size check shows that there is nothing besides `@value` and `@type`, such as a
      // leftover datatype IRI.
      ASSERT_EQ(value->size(), 2u) << show(Value(back));
      EXPECT_EQ(value->findString("@type")->str(), "@json");
      // Comparing canonical texts avoids any question of key order or number spelling in the value
      // read back.
      auto [text, textErr] = CanonicalJSON(*value->find("@value"));
      ASSERT_FALSE(textErr);
      EXPECT_EQ(text, c.lexical);
    }
    // What the 1.0 behaviour gives: the JSON text remains a string and the datatype is the full
    // rdf:JSON IRI. `quoted` escapes the text, which itself contains quotes.
    const Value typed =
        json(R"([{"@id": "http://ex/s", "http://ex/p": [{"@value": )" + quoted(c.lexical) +
             R"(, "@type": ")" + std::string(kRdfJsonType) + R"("}]}])");
    auto [plain, plainErr] = fromRdf(dataset, RdfSettings{});
    ASSERT_FALSE(plainErr);
    expectDocument(Value(plain), typed);

    auto options = std::make_shared<Options>();
    // The API without a mode must agree with the default settings; the same options object is then
    // switched to 1.1 and has to agree with `settings11`.
    auto [before, beforeErr] = API{options}.FromRDF(dataset);
    ASSERT_FALSE(beforeErr);
    expectDocument(Value(before), typed);
    options->ProcessingMode = "json-ld-1.1";
    auto [after, afterErr] = API{options}.FromRDF(dataset);
    ASSERT_FALSE(afterErr);
    auto [expected, expectedErr] = fromRdf(dataset, settings11());
    ASSERT_FALSE(expectedErr);
    expectDocument(Value(after), Value(expected));
  }
}

// An rdf:JSON literal that is not JSON fails json-ld-1.1 reading with
// INVALID_JSON_LITERAL naming it, however long it is; json-ld-1.0 reads it
// as a typed string.
TEST(FromRDF, InvalidJsonLiteral) {
  // An array that is never closed, about two thousand characters long. It is here for the size of
  // the message as much as for the error.
  std::string longText = "[";
  for (int i = 0; i < 1000; ++i) longText += "1,";
  // Broken in different ways: missing or surplus parts, text after a complete value, words JSON
  // does not have, an escape it does not know, and a number with a leading zero.
  const std::string notJson[] = {"",       "{\"a\":}",  "[1,]",      "tru",    "{\"a\":1} x",
                                 "'text'", "NaN",       "{\"a\" 1}", "\"open", "[1] [2]",
                                 "{,}",    "\"\\x41\"", "01",        longText};
  for (const std::string& lexical : notJson) {
    SCOPED_TRACE(lexical);
    RdfDataset dataset;
    dataset.add(dataset.iri("http://ex/s"), dataset.iri("http://ex/p"),
                dataset.literal(lexical, kRdfJsonType));
    auto [back, err] = fromRdf(dataset, settings11());
    EXPECT_EQ(err, INVALID_JSON_LITERAL) << (err ? err.describe() : "no error");
    EXPECT_NE(err.detail().find(" is not JSON: "), std::string::npos) << err.detail();
    // The limit is well below the length of the long literal, so the message cannot repeat it in
    // full.
    EXPECT_LT(err.detail().size(), 400u) << err.detail();
    auto options = std::make_shared<Options>();
    options->ProcessingMode = "json-ld-1.1";
    EXPECT_EQ(API{options}.FromRDF(dataset).error, INVALID_JSON_LITERAL);

    auto [plain, plainErr] = fromRdf(dataset, RdfSettings{});
    ASSERT_FALSE(plainErr);
    const Object& value =
        plain->front().getObject()->find("http://ex/p")->getArray()->front().getObject();
    // The text is handed back untouched, because without JSON literals it is never parsed.
    EXPECT_EQ(value->findString("@value")->str(), lexical);
    EXPECT_EQ(value->findString("@type")->str(), kRdfJsonType);
  }
}

struct DirectionCase {
  // One input with three expectations, one per way of writing directions. The comparison is up to
  // blank node names, so the labels of compound literals may be chosen freely in a row.
  const char* name;
  const char* input;     // expanded JSON-LD, shorthand allowed
  const char* none;      // its quads with no RdfDirection
  const char* i18n;      // with "i18n-datatype"
  const char* compound;  // with "compound-literal"
};

// A tag is lower-cased when it is written along with a direction: `en-US` and `rtl` give the
// datatype ending `en-us_rtl`. Without a language that part is blank before the underscore, and a
// compound literal has no rdf:language quad. Equal values of one property count once, so they give
// one compound literal; list items, and values that differ even just in `@index`, get one each.
// With directions left out such values may collapse into one quad, and a word that is no direction
// does not cost the string its quad.
const DirectionCase kDirections[] = {
    {"language and direction",
     R"({"@id": "ex:s", "ex:p": [{"@value": "x", "@language": "en-US", "@direction": "rtl"}]})",
     R"(<ex:s> <ex:p> "x"@en-US .)",
     R"(<ex:s> <ex:p> "x"^^<https://www.w3.org/ns/i18n#en-us_rtl> .)",
     R"(<ex:s> <ex:p> _:c .
        _:c <rdf:value> "x" .
        _:c <rdf:language> "en-us" .
        _:c <rdf:direction> "rtl" .)"},
    {"direction alone", R"({"@id": "ex:s", "ex:p": [{"@value": "x", "@direction": "ltr"}]})",
     R"(<ex:s> <ex:p> "x" .)", R"(<ex:s> <ex:p> "x"^^<https://www.w3.org/ns/i18n#_ltr> .)",
     R"(<ex:s> <ex:p> _:c .
        _:c <rdf:value> "x" .
        _:c <rdf:direction> "ltr" .)"},
    {"no direction, no change", R"({"@id": "ex:s", "ex:p": [{"@value": "x", "@language": "de"}]})",
     R"(<ex:s> <ex:p> "x"@de .)", R"(<ex:s> <ex:p> "x"@de .)", R"(<ex:s> <ex:p> "x"@de .)"},
    {"one value given twice to a node, in one array and in another description: one value",
     R"([{"@id": "ex:s", "ex:p": [{"@value": "x", "@direction": "rtl"},
                                  {"@value": "x", "@direction": "rtl"}]},
         {"@id": "ex:s", "ex:p": [{"@value": "x", "@direction": "rtl"}]}])",
     R"(<ex:s> <ex:p> "x" .)", R"(<ex:s> <ex:p> "x"^^<https://www.w3.org/ns/i18n#_rtl> .)",
     R"(<ex:s> <ex:p> _:c .
        _:c <rdf:value> "x" .
        _:c <rdf:direction> "rtl" .)"},
    {"values that differ, and list items: each its own",
     R"({"@id": "ex:s",
         "ex:p": [{"@value": "x", "@direction": "rtl"}, {"@value": "x", "@direction": "ltr"},
                  {"@value": "x", "@direction": "rtl", "@language": "de"},
                  {"@value": "x", "@direction": "rtl", "@index": "i"}],
         "ex:q": [{"@value": "x", "@direction": "rtl"}],
         "ex:l": [{"@list": [{"@value": "x", "@direction": "rtl"},
                             {"@value": "x", "@direction": "rtl"}]}]})",
     R"(<ex:s> <ex:p> "x" .
        <ex:s> <ex:p> "x"@de .
        <ex:s> <ex:q> "x" .
        <ex:s> <ex:l> _:l1 .
        _:l1 <rdf:first> "x" .
        _:l1 <rdf:rest> _:l2 .
        _:l2 <rdf:first> "x" .
        _:l2 <rdf:rest> <rdf:nil> .)",
     R"(<ex:s> <ex:p> "x"^^<https://www.w3.org/ns/i18n#_rtl> .
        <ex:s> <ex:p> "x"^^<https://www.w3.org/ns/i18n#_ltr> .
        <ex:s> <ex:p> "x"^^<https://www.w3.org/ns/i18n#de_rtl> .
        <ex:s> <ex:q> "x"^^<https://www.w3.org/ns/i18n#_rtl> .
        <ex:s> <ex:l> _:l1 .
        _:l1 <rdf:first> "x"^^<https://www.w3.org/ns/i18n#_rtl> .
        _:l1 <rdf:rest> _:l2 .
        _:l2 <rdf:first> "x"^^<https://www.w3.org/ns/i18n#_rtl> .
        _:l2 <rdf:rest> <rdf:nil> .)",
     R"(<ex:s> <ex:p> _:a .
        _:a <rdf:value> "x" .
        _:a <rdf:direction> "rtl" .
        <ex:s> <ex:p> _:b .
        _:b <rdf:value> "x" .
        _:b <rdf:direction> "ltr" .
        <ex:s> <ex:p> _:c .
        _:c <rdf:value> "x" .
        _:c <rdf:language> "de" .
        _:c <rdf:direction> "rtl" .
        <ex:s> <ex:p> _:d .
        _:d <rdf:value> "x" .
        _:d <rdf:direction> "rtl" .
        <ex:s> <ex:q> _:e .
        _:e <rdf:value> "x" .
        _:e <rdf:direction> "rtl" .
        <ex:s> <ex:l> _:l1 .
        _:l1 <rdf:first> _:f .
        _:l1 <rdf:rest> _:l2 .
        _:l2 <rdf:first> _:g .
        _:l2 <rdf:rest> <rdf:nil> .
        _:f <rdf:value> "x" .
        _:f <rdf:direction> "rtl" .
        _:g <rdf:value> "x" .
        _:g <rdf:direction> "rtl" .)"},
    {"in a named graph: the compound literal's quads too",
     R"({"@id": "ex:g", "@graph": [{"@id": "ex:s", "ex:p": [{"@value": "x", "@direction": "rtl"}]}]})",
     R"(<ex:s> <ex:p> "x" <ex:g> .)",
     R"(<ex:s> <ex:p> "x"^^<https://www.w3.org/ns/i18n#_rtl> <ex:g> .)",
     R"(<ex:s> <ex:p> _:c <ex:g> .
        _:c <rdf:value> "x" <ex:g> .
        _:c <rdf:direction> "rtl" <ex:g> .)"},
    {"in a list", R"({"@id": "ex:s", "ex:p": [{"@list": [{"@value": "x", "@direction": "rtl"}]}]})",
     R"(<ex:s> <ex:p> _:l .
        _:l <rdf:first> "x" .
        _:l <rdf:rest> <rdf:nil> .)",
     R"(<ex:s> <ex:p> _:l .
        _:l <rdf:first> "x"^^<https://www.w3.org/ns/i18n#_rtl> .
        _:l <rdf:rest> <rdf:nil> .)",
     R"(<ex:s> <ex:p> _:l .
        _:l <rdf:first> _:c .
        _:l <rdf:rest> <rdf:nil> .
        _:c <rdf:value> "x" .
        _:c <rdf:direction> "rtl" .)"},
    {"under a relative subject, nothing: no compound literal without its quad",
     R"({"@id": "rel", "ex:p": [{"@value": "x", "@direction": "rtl"},
                                {"@list": [{"@value": "y", "@direction": "ltr"}]}],
         "ex:q": [{"@id": "ex:o", "ex:r": [{"@value": "z", "@direction": "ltr"}]}]})",
     R"(<ex:o> <ex:r> "z" .)", R"(<ex:o> <ex:r> "z"^^<https://www.w3.org/ns/i18n#_ltr> .)",
     R"(<ex:o> <ex:r> _:c .
        _:c <rdf:value> "z" .
        _:c <rdf:direction> "ltr" .)"},
    {"not a direction: left out where it would be written",
     R"({"@id": "ex:s", "ex:p": [{"@value": "x", "@direction": "up"}, {"@value": "y"}]})",
     R"(<ex:s> <ex:p> "x" .
        <ex:s> <ex:p> "y" .)",
     R"(<ex:s> <ex:p> "y" .)", R"(<ex:s> <ex:p> "y" .)"},
};

// A string's "@direction" is left out, or written as an i18n datatype or a
// compound literal; and what is written reads back, with the same
// setting, as the same document.
TEST(RdfConverter, Directions) {
  for (const auto& c : kDirections) {
    SCOPED_TRACE(c.name);
    const Value input = doc(c.input);
    const std::pair<RdfDirectionForm, const char*> forms[] = {
        {RdfDirectionForm::None, c.none},
        {RdfDirectionForm::I18nDatatype, c.i18n},
        {RdfDirectionForm::CompoundLiteral, c.compound}};
    for (const auto& [form, want] : forms) {
      SCOPED_TRACE(static_cast<int>(form));
      // The input is already expanded, so the converter is called directly with the settings of
      // this form.
      const RdfDataset dataset = converted(input, settings11(form));
      expectQuads(dataset, want);
      // Read back and written again: the same quads.
      auto [back, err] = fromRdf(dataset, settings11(form));
      ASSERT_FALSE(err) << err.describe();
      // Reading has to undo what writing did under the same setting. With directions left out the
      // document comes back without them, but the quads are still the same.
      expectQuads(converted(Value(back), settings11(form)), toNQuads(dataset));
    }
  }
}

// Compound literals are labelled like every blank node: prefix and
// counter, when they are met (a node before what its properties hold).
TEST(RdfConverter, CompoundLiteralLabels) {
  RdfSettings settings = settings11(RdfDirectionForm::CompoundLiteral);
  // A prefix other than the default shows that compound literals take theirs from the settings
  // too.
  settings.blankNodePrefix = "n";
  const RdfDataset dataset =
      converted(doc(R"([{"@id": "_:x", "ex:p": [{"@value": "a", "@direction": "rtl"}],
                "ex:q": [{"@id": "_:y"}]},
              {"ex:r": [{"@value": "b", "@language": "de", "@direction": "ltr"}]}])"),
                settings);
  const std::string rdf(kRdfNs);
  // Trace: `_:x` is n0, its compound literal n1, `_:y` n2, the node without an identifier n3 and
  // its compound literal n4. The quads that describe a compound literal come before the quad that
  // refers to it, and the text is compared exactly to fix both the order and the labels.
  EXPECT_EQ(toNQuads(dataset), "_:n1 <" + rdf + "value> \"a\" .\n" +            //
                                   "_:n1 <" + rdf + "direction> \"rtl\" .\n" +  //
                                   "_:n0 <http://ex/p> _:n1 .\n" +              //
                                   "_:n0 <http://ex/q> _:n2 .\n" +              //
                                   "_:n4 <" + rdf + "value> \"b\" .\n" +        //
                                   "_:n4 <" + rdf + "language> \"de\" .\n" +    //
                                   "_:n4 <" + rdf + "direction> \"ltr\" .\n" +  //
                                   "_:n3 <http://ex/r> _:n4 .\n");
}

// What a direction cannot say is reported once, or refused.
TEST(RdfConverter, DirectionsLeftOut) {
  // Two strings share a wrong direction, a third has a wrong language tag, and the fourth is good
  // and must survive.
  const Value input = doc(R"({"@id": "ex:s", "ex:p": [{"@value": "a", "@direction": "up"},
                                      {"@value": "b", "@direction": "up"},
                                      {"@value": "c", "@language": "en US", "@direction": "rtl"},
                                      {"@value": "d", "@direction": "rtl"}]})");
  for (const RdfDirectionForm form :
       {RdfDirectionForm::I18nDatatype, RdfDirectionForm::CompoundLiteral}) {
    SCOPED_TRACE(static_cast<int>(form));
    std::vector<Warning> warnings;
    RdfSettings settings = settings11(form);
    settings.warn = [&](const Warning& w) { warnings.push_back(w); };
    const RdfDataset dataset = converted(input, settings);
    // Only "d" is left. As an i18n datatype that is one quad; as a compound literal it is three:
    // the link to the blank node, its rdf:value and its rdf:direction.
    EXPECT_EQ(quadsOf(toNQuads(dataset)).size(), form == RdfDirectionForm::I18nDatatype ? 1u : 3u)
        << toNQuads(dataset);
    // "up" occurs twice but is reported once, and the messages come in the order of the document.
    // The tag is quoted in its original case here, because the input did not go through expansion.
    EXPECT_EQ(
        messagesOf(warnings),
        (std::vector<std::string>{
            R"("up" is not a base direction ("ltr" or "rtl"): the quads of its strings are left out)",
            R"("en US" is not a well-formed language tag: the quads of its strings are left out)"}));
    RdfDataset strict;
    // The same settings with refusing on turn the first such string into an error instead of a
    // warning; the second dataset keeps the two runs apart.
    settings.refuse = true;
    RdfConverter refusing(strict, settings);
    EXPECT_EQ(refusing.add(input), INVALID_INPUT);
  }
}

struct DirectionReadCase {
  const char* name;
  const char* nquads;  // shorthand allowed
  RdfDirectionForm direction;
  // The expanded document (shorthand allowed); nullptr: the same as with no
  // direction, the dataset's plain reading.
  const char* want;
};

// The common rule is that a value with a direction is read only where writing it would give the
// very same quads. The datatype ending `en-US_rtl` stays a datatype, since the tag would be
// written in lower case. A compound literal must be used once, in its own graph, and have nothing
// else said of it. Of two equal ones under a property the second stays a node: as two equal values
// they would be written as one, and its quads would be lost. Under another property the same value
// folds again.
const DirectionReadCase kDirectionReads[] = {
    {"i18n datatype with a language",
     R"(<ex:s> <ex:p> "x"^^<https://www.w3.org/ns/i18n#en-us_rtl> .)",
     RdfDirectionForm::I18nDatatype,
     R"([{"@id": "ex:s",
          "ex:p": [{"@value": "x", "@language": "en-us", "@direction": "rtl"}]}])"},
    {"i18n datatype without a language",
     R"(<ex:s> <ex:p> "x"^^<https://www.w3.org/ns/i18n#_ltr> .)", RdfDirectionForm::I18nDatatype,
     R"([{"@id": "ex:s", "ex:p": [{"@value": "x", "@direction": "ltr"}]}])"},
    {"i18n datatype, not asked for", R"(<ex:s> <ex:p> "x"^^<https://www.w3.org/ns/i18n#_ltr> .)",
     RdfDirectionForm::None,
     R"([{"@id": "ex:s",
          "ex:p": [{"@value": "x", "@type": "https://www.w3.org/ns/i18n#_ltr"}]}])"},
    {"i18n datatype, compound literals asked for",
     R"(<ex:s> <ex:p> "x"^^<https://www.w3.org/ns/i18n#_ltr> .)", RdfDirectionForm::CompoundLiteral,
     nullptr},
    {"i18n datatypes that would not read back",
     R"(<ex:s> <ex:p> "a"^^<https://www.w3.org/ns/i18n#en-US_rtl> .
        <ex:s> <ex:p> "b"^^<https://www.w3.org/ns/i18n#en_up> .
        <ex:s> <ex:p> "c"^^<https://www.w3.org/ns/i18n#en> .
        <ex:s> <ex:p> "d"^^<https://www.w3.org/ns/i18n#en-_rtl> .
        <ex:s> <ex:p> "e"^^<https://www.w3.org/ns/i18n#_rtl_ltr> .
        <ex:s> <ex:p> "f"^^<https://www.w3.org/ns/i18n/en_rtl> .)",
     RdfDirectionForm::I18nDatatype, nullptr},
    {"compound literal",
     R"(<ex:s> <ex:p> _:c .
        _:c <rdf:value> "x" .
        _:c <rdf:language> "en-us" .
        _:c <rdf:direction> "rtl" .)",
     RdfDirectionForm::CompoundLiteral,
     R"([{"@id": "ex:s",
          "ex:p": [{"@value": "x", "@language": "en-us", "@direction": "rtl"}]}])"},
    {"compound literal without a language, in a list, in a named graph",
     R"(<ex:s> <ex:p> _:l <ex:g> .
        _:l <rdf:first> _:c <ex:g> .
        _:l <rdf:rest> <rdf:nil> <ex:g> .
        _:c <rdf:value> "x" <ex:g> .
        _:c <rdf:direction> "ltr" <ex:g> .)",
     RdfDirectionForm::CompoundLiteral,
     R"([{"@id": "ex:g", "@graph": [
           {"@id": "ex:s", "ex:p": [{"@list": [{"@value": "x", "@direction": "ltr"}]}]}]}])"},
    {"compound literal, not asked for",
     R"(<ex:s> <ex:p> _:c .
        _:c <rdf:value> "x" .
        _:c <rdf:direction> "rtl" .)",
     RdfDirectionForm::None,
     R"([{"@id": "_:c", "rdf:direction": [{"@value": "rtl"}], "rdf:value": [{"@value": "x"}]},
         {"@id": "ex:s", "ex:p": [{"@id": "_:c"}]}])"},
    {"compound literal, i18n datatypes asked for",
     R"(<ex:s> <ex:p> _:c .
        _:c <rdf:value> "x" .
        _:c <rdf:direction> "rtl" .)",
     RdfDirectionForm::I18nDatatype, nullptr},
    // Used otherwise, a compound literal's node stays a node: a value
    // object in its place would lose what else is said of it or with it.
    {"named twice",
     R"(<ex:s> <ex:p> _:c .
        <ex:t> <ex:p> _:c .
        _:c <rdf:value> "x" .
        _:c <rdf:direction> "rtl" .)",
     RdfDirectionForm::CompoundLiteral, nullptr},
    {"named as a type as well",
     R"(<ex:s> <ex:p> _:c .
        <ex:t> <rdf:type> _:c .
        _:c <rdf:value> "x" .
        _:c <rdf:direction> "rtl" .)",
     RdfDirectionForm::CompoundLiteral, nullptr},
    {"two equal ones under one property: the second stays a node",
     R"(<ex:s> <ex:p> _:c .
        _:c <rdf:value> "x" .
        _:c <rdf:direction> "rtl" .
        <ex:s> <ex:p> _:d .
        _:d <rdf:value> "x" .
        _:d <rdf:direction> "rtl" .
        <ex:s> <ex:q> _:e .
        _:e <rdf:value> "x" .
        _:e <rdf:direction> "rtl" .)",
     RdfDirectionForm::CompoundLiteral,
     R"([{"@id": "_:d", "rdf:value": [{"@value": "x"}], "rdf:direction": [{"@value": "rtl"}]},
         {"@id": "ex:s", "ex:p": [{"@value": "x", "@direction": "rtl"}, {"@id": "_:d"}],
          "ex:q": [{"@value": "x", "@direction": "rtl"}]}])"},
    {"named by nothing",
     R"(_:c <rdf:value> "x" .
        _:c <rdf:direction> "rtl" .)",
     RdfDirectionForm::CompoundLiteral, nullptr},
    {"more said of it",
     R"(<ex:s> <ex:p> _:c .
        _:c <rdf:value> "x" .
        _:c <rdf:direction> "rtl" .
        _:c <ex:q> "more" .)",
     RdfDirectionForm::CompoundLiteral, nullptr},
    {"a type",
     R"(<ex:s> <ex:p> _:c .
        _:c <rdf:value> "x" .
        _:c <rdf:direction> "rtl" .
        _:c <rdf:type> <ex:T> .)",
     RdfDirectionForm::CompoundLiteral, nullptr},
    {"named from another graph",
     R"(<ex:s> <ex:p> _:c <ex:g> .
        _:c <rdf:value> "x" .
        _:c <rdf:direction> "rtl" .)",
     RdfDirectionForm::CompoundLiteral, nullptr},
    {"a graph name too",
     R"(<ex:s> <ex:p> _:c .
        _:c <rdf:value> "x" .
        _:c <rdf:direction> "rtl" .
        <ex:a> <ex:b> <ex:c> _:c .)",
     RdfDirectionForm::CompoundLiteral, nullptr},
    {"two values",
     R"(<ex:s> <ex:p> _:c .
        _:c <rdf:value> "x" .
        _:c <rdf:value> "y" .
        _:c <rdf:direction> "rtl" .)",
     RdfDirectionForm::CompoundLiteral, nullptr},
    {"a value that is no plain string",
     R"(<ex:s> <ex:p> _:c .
        _:c <rdf:value> "x"@en .
        _:c <rdf:direction> "rtl" .
        <ex:s> <ex:p> _:d .
        _:d <rdf:value> "5"^^<xsd:integer> .
        _:d <rdf:direction> "rtl" .)",
     RdfDirectionForm::CompoundLiteral, nullptr},
    {"a direction or language that would not read back",
     R"(<ex:s> <ex:p> _:c .
        _:c <rdf:value> "x" .
        _:c <rdf:direction> "up" .
        <ex:s> <ex:p> _:d .
        _:d <rdf:value> "x" .
        _:d <rdf:language> "en-US" .
        _:d <rdf:direction> "rtl" .
        <ex:s> <ex:p> _:e .
        _:e <rdf:value> "x" .
        _:e <rdf:language> "en us" .
        _:e <rdf:direction> "rtl" .)",
     RdfDirectionForm::CompoundLiteral, nullptr},
};

// Literals of i18n datatypes and compound literals read back as strings
// with a direction where the same setting asks for it and where writing
// that back gives the same quads; everything reads back to the same
// quads.
TEST(FromRDF, Directions) {
  for (const auto& c : kDirectionReads) {
    SCOPED_TRACE(c.name);
    const RdfDataset dataset = datasetOf(c.nquads);
    auto [got, err] = fromRdf(dataset, settings11(c.direction));
    ASSERT_FALSE(err) << err.describe();
    if (c.want != nullptr) {
      expectDocument(Value(got), doc(c.want));
    } else {
      // The plain reading is computed instead of spelled out: such rows claim that asking for a
      // direction form changes nothing for their dataset.
      auto [plain, plainErr] = fromRdf(dataset, settings11());
      ASSERT_FALSE(plainErr);
      expectDocument(Value(got), Value(plain));
    }
    // Checked for every row, folded or not, so a value read too eagerly shows up as missing quads.
    expectQuads(converted(Value(got), settings11(c.direction)), toNQuads(dataset));
  }
}

// The settings a call's options give, and the directions refused.
TEST(RdfSettings, FromOptions) {
  struct Case {
    const char* mode;
    const char* direction;
    bool jsonLiterals;
    RdfDirectionForm form;
  };
  // The first row leaves the mode unset and expects no JSON literals, the same as json-ld-1.0. The
  // direction is independent of the mode: the 1.0 row accepts one as well.
  const Case cases[] = {
      {"", "", false, RdfDirectionForm::None},
      {"json-ld-1.0", "i18n-datatype", false, RdfDirectionForm::I18nDatatype},
      {"json-ld-1.1", "compound-literal", true, RdfDirectionForm::CompoundLiteral},
      {"json-ld-1.1", "", true, RdfDirectionForm::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.direction);
    Options options;
    options.ProcessingMode = c.mode;
    options.RdfDirection = c.direction;
    // Two flags are set and `UseRdfType` is left at its default, so mixing them up on the way into
    // the settings would be noticed.
    options.ProduceGeneralizedRdf = true;
    options.UseNativeTypes = true;
    int warned = 0;
    options.OnWarning = [&](const Warning&) { ++warned; };
    auto [settings, err] = rdfSettingsFor(options);
    ASSERT_FALSE(err) << err.describe();
    EXPECT_EQ(settings.jsonLiterals, c.jsonLiterals);
    EXPECT_EQ(settings.direction, c.form);
    EXPECT_TRUE(settings.generalized);
    EXPECT_TRUE(settings.useNativeTypes);
    EXPECT_FALSE(settings.useRdfType);
    EXPECT_FALSE(settings.refuse);
    EXPECT_EQ(settings.blankNodePrefix, "b");
    // The handler has to be there before the next line calls it. The counter then shows that the
    // handler in the settings leads to the one in the options.
    ASSERT_TRUE(settings.warn);
    settings.warn(Warning{});
    EXPECT_EQ(warned, 1);
  }
  Options unknownMode;
  // A mode the library does not know is an error here already, so the callers of `rdfSettingsFor`
  // need not check for it.
  unknownMode.ProcessingMode = "json-ld-2.0";
  EXPECT_EQ(rdfSettingsFor(unknownMode).error, INVALID_PROCESSING_MODE);
}

// Any other direction fails every call before it does anything: here
// before the document it names is loaded.
TEST(RdfSettings, UnknownDirectionRefused) {
  // The names must match exactly: another case, a leading blank, a shortened name, or a base
  // direction in place of a form is refused.
  for (const char* direction : {"I18N-datatype", "compound", " i18n-datatype", "null", "ltr"}) {
    SCOPED_TRACE(direction);
    Options options;
    options.RdfDirection = direction;
    const Error err = rdfSettingsFor(options).error;
    EXPECT_EQ(err, INVALID_RDF_DIRECTION);
    // The message starts with the refused value as a JSON string, so a stray blank in it can be
    // seen.
    EXPECT_EQ(err.detail(), quoted(direction) +
                                ": the RDF direction is \"i18n-datatype\" or \"compound-literal\", "
                                "or empty to leave base directions out");
    auto shared = std::make_shared<Options>(options);
    const API api{shared};
    // A string in place of a document names one to be loaded. These calls fail with the
    // direction's error, which shows that the options are judged before any loading.
    const Value remote("http://ex/doc");
    EXPECT_EQ(api.ToRDF(remote).error, INVALID_RDF_DIRECTION);
    EXPECT_EQ(api.Canonize(remote).error, INVALID_RDF_DIRECTION);
    // There is nothing to read in an empty dataset, and the call is refused all the same.
    EXPECT_EQ(api.FromRDF(RdfDataset()).error, INVALID_RDF_DIRECTION);
  }
  // The cross-check: without a bad direction the same string does get as far as loading, and fails
  // there with a different error.
  EXPECT_EQ(API{}.ToRDF(Value("http://ex/doc")).error, LOADING_DOCUMENT_FAILED);
}

struct RelativeCase {
  const char* name;
  const char* expanded;               // shorthand allowed
  const char* want;                   // the quads kept
  std::vector<std::string> warnings;  // whole messages, in order
};

// The converter sees these IRIs unresolved, since expansion and its base are not involved. One IRI
// gives one warning, even if it is met as a subject and again as an object, or as the datatype of
// two values. A relative graph name costs all the quads of that graph and is still reported once.
const RelativeCase kRelatives[] = {
    {"subject, met twice",
     R"([{"@id": "rel", "ex:p": [{"@value": "v"}]},
         {"@id": "ex:s", "ex:p": [{"@id": "rel"}, {"@value": "kept"}]}])",
     R"(<ex:s> <ex:p> "kept" .)",
     {R"("rel" is a relative IRI: the quads that need it are left out)"}},
    {"predicate",
     R"({"@id": "ex:s", "p": [{"@value": "v"}], "ex:q": [{"@value": "w"}]})",
     R"(<ex:s> <ex:q> "w" .)",
     {R"("p" is a relative IRI: the quads that need it are left out)"}},
    {"type",
     R"({"@id": "ex:s", "@type": ["T", "ex:T"]})",
     R"(<ex:s> <rdf:type> <ex:T> .)",
     {R"("T" is a relative IRI: the quads that need it are left out)"}},
    {"graph",
     R"({"@id": "g", "@graph": [{"@id": "ex:s", "ex:p": [{"@value": "v"}]}]})",
     "",
     {R"("g" is a relative IRI: the quads that need it are left out)"}},
    {"datatype, twice",
     R"({"@id": "ex:s", "ex:p": [{"@value": "1", "@type": "dt"}, {"@value": "2", "@type": "dt"}]})",
     "",
     {R"("dt" is a relative IRI: the quads that need it are left out)"}},
    {"the empty IRI",
     R"({"@id": "", "ex:p": [{"@value": "v"}]})",
     "",
     {R"("" is a relative IRI: the quads that need it are left out)"}},
};

// A quad left out for a relative IRI is reported once per IRI, refusing
// or not: refusing conversions leave them out as they always did.
TEST(RdfConverter, RelativeIrisWarned) {
  for (const auto& c : kRelatives) {
    SCOPED_TRACE(c.name);
    // Unlike a malformed tag or a wrong direction, a relative IRI does not turn into an error when
    // refusing is on: both rounds expect success, the same quads and the same warning.
    for (const bool refuse : {false, true}) {
      std::vector<Warning> warnings;
      RdfSettings settings;
      settings.warn = [&](const Warning& w) { warnings.push_back(w); };
      settings.refuse = refuse;
      RdfDataset dataset;
      RdfConverter converter(dataset, settings);
      ASSERT_FALSE(converter.add(doc(c.expanded)));
      expectQuads(dataset, c.want);
      // The whole messages are compared, in order, so a repeated warning fails as clearly as a
      // missing one.
      EXPECT_EQ(messagesOf(warnings), c.warnings);
    }
  }
}

// Canonicalisation states what it did before (relative IRIs left out) and
// now says so.
TEST(Canonize, RelativeIrisWarned) {
  const Value document =
      doc(R"([{"@id": "rel", "ex:p": "gone"}, {"@id": "ex:s", "ex:p": "kept"}])");
  // The first call has no handler and gives the text to measure against: the quad of the relative
  // subject is absent and the call succeeds.
  auto [quiet, quietErr] = API{}.Canonize(document);
  ASSERT_FALSE(quietErr) << quietErr.describe();
  EXPECT_EQ(quiet.nquads, "<http://ex/s> <http://ex/p> \"kept\" .\n");
  std::vector<Warning> warnings;
  auto options = std::make_shared<Options>();
  options->OnWarning = [&](const Warning& w) { warnings.push_back(w); };
  auto [canonical, err] = API{options}.Canonize(document);
  ASSERT_FALSE(err) << err.describe();
  // Listening must not change the result, only add the report.
  EXPECT_EQ(canonical.nquads, quiet.nquads);
  EXPECT_EQ(messagesOf(warnings),
            (std::vector<std::string>{
                R"("rel" is a relative IRI: the quads that need it are left out)"}));
}

}  // namespace
}  // namespace orvid
