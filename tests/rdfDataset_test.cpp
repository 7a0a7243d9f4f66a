/*
 * Pins down how a dataset turns terms into ids, keeps quads as a set in order of first insertion,
 * and comes out as N-Quads text. Terms are made first, since a quad is built from the ids the
 * dataset hands back; asking for the same term again gives the same id, so a quad built from it
 * counts as a repeat. The writing tests are driven by tables: a helper builds a dataset of one
 * quad and returns its text, and a row holds the fragment expected inside that line. Tests share
 * no dataset, so their order does not matter.
 */
#include "orvid/rdfDataset.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvid {
namespace {

constexpr std::string_view kXsdInteger = "http://www.w3.org/2001/XMLSchema#integer";

// ---------------------------------------------------------------------------
// Terms

TEST(RdfDataset, SameArgumentsGiveTheSameTerm) {
  RdfDataset dataset;
  const TermId a = dataset.iri("http://ex/a");
  const TermId blank = dataset.blankNode("a");
  EXPECT_EQ(dataset.iri("http://ex/a"), a);
  EXPECT_EQ(dataset.blankNode("a"), blank);
  // The kind is part of a term: an IRI, a label and a lexical form alike
  // in text stay three terms.
  const TermId iriA = dataset.iri("a");
  const TermId literalA = dataset.literal("a", kXsdString);
  EXPECT_NE(iriA, blank);
  EXPECT_NE(literalA, iriA);
  EXPECT_NE(literalA, blank);

  // Only lookups follow, so no term is added to the dataset while the two references are in use.
  const Term& iri = dataset.term(a);
  EXPECT_EQ(iri.kind, TermKind::IRI);
  EXPECT_EQ(iri.value, "http://ex/a");
  EXPECT_EQ(iri.datatype, kNoTerm);
  const Term& label = dataset.term(blank);
  EXPECT_EQ(label.kind, TermKind::BlankNode);
  EXPECT_EQ(label.value, "a");
  EXPECT_EQ(label.datatype, kNoTerm);
}

TEST(RdfDataset, LiteralIdentityIncludesDatatypeAndLanguage) {
  RdfDataset dataset;
  // kNoTerm here means that no datatype is given. The six calls make five distinct literals,
  // because the first two meet in xsd:string.
  const TermId plain = dataset.literal("1", kNoTerm);
  const TermId string = dataset.literal("1", kXsdString);
  const TermId integer = dataset.literal("1", kXsdInteger);
  const TermId english = dataset.literal("1", kNoTerm, "en");
  const TermId french = dataset.literal("1", kNoTerm, "fr");
  const TermId other = dataset.literal("2", kXsdInteger);

  // Without a datatype a literal is an xsd:string.
  EXPECT_EQ(plain, string);
  EXPECT_EQ(dataset.term(plain).datatype, dataset.iri(kXsdString));
  // The datatype by term or by IRI names one literal.
  EXPECT_EQ(dataset.literal("1", dataset.iri(kXsdInteger)), integer);
  EXPECT_EQ(dataset.term(integer).datatype, dataset.iri(kXsdInteger));
  EXPECT_EQ(dataset.term(integer).value, "1");
  EXPECT_NE(integer, string);
  EXPECT_NE(other, integer);
  EXPECT_NE(english, string);
  EXPECT_NE(english, french);

  // With a language tag the datatype is rdf:langString, whatever is given.
  EXPECT_EQ(dataset.term(english).datatype, dataset.iri(kRdfLangString));
  EXPECT_EQ(dataset.term(english).language, "en");
  // The tag displaces xsd:integer, so both calls return the id made above from kNoTerm and "en".
  EXPECT_EQ(dataset.literal("1", kXsdInteger, "en"), english);
  EXPECT_EQ(dataset.literal("1", dataset.iri(kXsdInteger), "en"), english);
  EXPECT_EQ(dataset.term(dataset.literal("x", kNoTerm, "en-GB")).language, "en-GB");
}

// Enough terms to grow the table several times, each found again after.
TEST(RdfDataset, TermsFoundAgainAfterGrowth) {
  RdfDataset dataset;
  constexpr int kCount = 5000;
  std::vector<TermId> iris, literals;
  for (int i = 0; i < kCount; ++i) {
    const std::string text = std::to_string(i);
    iris.push_back(dataset.iri("http://ex/" + text));
    literals.push_back(dataset.literal(text, kXsdInteger));
  }
  // This pass must add nothing: a lookup that missed would make a new term and raise the count
  // checked after the loop.
  for (int i = 0; i < kCount; ++i) {
    const std::string text = std::to_string(i);
    ASSERT_EQ(dataset.iri("http://ex/" + text), iris[i]) << i;
    ASSERT_EQ(dataset.literal(text, kXsdInteger), literals[i]) << i;
    ASSERT_EQ(dataset.term(literals[i]).value, text);
  }
  // The terms made, the datatype once among them.
  EXPECT_EQ(dataset.termCount(), std::size_t{2 * kCount + 1});
}

// ---------------------------------------------------------------------------
// Quads

TEST(RdfDataset, AddKeepsOneOfEachInFirstOrder) {
  RdfDataset dataset;
  const TermId s = dataset.iri("http://ex/s");
  const TermId p = dataset.iri("http://ex/p");
  const TermId o = dataset.literal("o", kNoTerm);
  const TermId g = dataset.iri("http://ex/g");
  EXPECT_TRUE(dataset.empty());
  EXPECT_TRUE(dataset.add(s, p, o));
  EXPECT_TRUE(dataset.add(s, p, o, g));  // another graph, another quad
  // The literal o is accepted as a subject: add does not hold terms to the places RDF allows them.
  EXPECT_TRUE(dataset.add(o, p, s));     // terms in other places
  EXPECT_FALSE(dataset.add(s, p, o));
  EXPECT_FALSE(dataset.add(Quad{s, p, o, g}));
  // An explicit xsd:string gives the same id as the kNoTerm literal o, so this is the first quad
  // again.
  EXPECT_FALSE(dataset.add(s, p, dataset.literal("o", kXsdString)));
  EXPECT_EQ(dataset.quads(),
            (std::vector<Quad>{{s, p, o, kNoTerm}, {s, p, o, g}, {o, p, s, kNoTerm}}));
  EXPECT_EQ(dataset.size(), 3u);
  EXPECT_FALSE(dataset.empty());
}

// Many quads, each added twice in between others and after a reserve:
// the set grows past its table and keeps each once, in first order.
TEST(RdfDataset, ManyQuadsWithRepeats) {
  // With 0 the set has to grow while quads arrive; 4000 is more than the 3000 that are added. The
  // result must not depend on which it was.
  for (std::size_t reserved : {std::size_t{0}, std::size_t{4000}}) {
    SCOPED_TRACE(reserved);
    RdfDataset dataset;
    dataset.reserve(reserved);
    const TermId p = dataset.iri("http://ex/p");
    std::vector<Quad> want;
    for (int i = 0; i < 3000; ++i) {
      // Quotient and remainder together identify i, so no two rounds make the same quad although
      // subjects and objects recur: i = 15 gives b2 and "1", i = 16 gives b2 and "2".
      const Quad quad{dataset.blankNode("b" + std::to_string(i / 7)), p,
                      dataset.literal(std::to_string(i % 7), kXsdInteger), kNoTerm};
      ASSERT_TRUE(dataset.add(quad)) << i;
      want.push_back(quad);
      if (i >= 10) {
        // The repeat lags ten quads behind: i = 10 offers quad 0 again, and the last round, i =
        // 2999, offers quad 2989.
        ASSERT_FALSE(dataset.add(want[i - 10])) << i;
      }
    }
    EXPECT_EQ(dataset.quads(), want);
  }
}

// ---------------------------------------------------------------------------
// Writing

// One quad whose object is the literal `lexical`, as N-Quads.
std::string literalLine(std::string_view lexical, std::string_view datatype = kXsdString,
                        std::string_view language = {}) {
  // Subject and predicate are fixed and the quad is in the default graph, so callers can compare
  // the whole line and only the literal varies. A language that is not empty displaces the
  // datatype, the default xsd:string included.
  RdfDataset dataset;
  const TermId object = dataset.literal(lexical, datatype, language);
  dataset.add(dataset.iri("http://ex/s"), dataset.iri("http://ex/p"), object);
  return toNQuads(dataset);
}

// The lexical form is a string_view so that it can hold a NUL byte; the written form has that byte
// escaped, so a C string is enough for it.
struct EscapeCase {
  std::string_view lexical;
  const char* want;  // the literal as written
};

const EscapeCase kLiteralEscapes[] = {
    {"plain text", R"("plain text")"},
    {"", R"("")"},
    {"say \"hi\"", R"("say \"hi\"")"},
    {"back\\slash", R"("back\\slash")"},
    {"line\nfeed", R"("line\nfeed")"},
    {"carriage\rreturn", R"("carriage\rreturn")"},
    {"tab\there", R"("tab\there")"},
    {"back\bspace", R"("back\bspace")"},
    {"form\ffeed", R"("form\ffeed")"},
    {std::string_view("nul\0byte", 8), R"("nul\u0000byte")"},
    {"\x01\x07\x0B\x0E\x1A\x1F", R"("\u0001\u0007\u000B\u000E\u001A\u001F")"},
    {"del\x7F", R"("del\u007F")"},
    // Everything else as it is, non-ASCII text included.
    {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
    {"<>{}|^`'~ \x20#@", R"("<>{}|^`'~  #@")"},
    {"\\u0041", R"("\\u0041")"},  // text that reads like an escape is not one
    {"\"\\\n\r\t", R"("\"\\\n\r\t")"},
};

TEST(NQuads, LiteralEscapes) {
  for (const auto& c : kLiteralEscapes) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(literalLine(c.lexical),
              std::string("<http://ex/s> <http://ex/p> ") + c.want + " .\n");
  }
}

struct IriCase {
  std::string_view iri;
  const char* want;
};

const IriCase kIris[] = {
    {"http://ex/a?b=c&d=%20#frag", "<http://ex/a?b=c&d=%20#frag>"},
    {"http://ex/caf\xC3\xA9", "<http://ex/caf\xC3\xA9>"},
    {"http://ex/a b", R"(<http://ex/a\u0020b>)"},
    {"http://ex/<>", R"(<http://ex/\u003C\u003E>)"},
    {"http://ex/\"{}|", R"(<http://ex/\u0022\u007B\u007D\u007C>)"},
    {"http://ex/^`\\", R"(<http://ex/\u005E\u0060\u005C>)"},
    {std::string_view("http://ex/\0\t\n\x1F", 14), R"(<http://ex/\u0000\u0009\u000A\u001F>)"},
};

TEST(NQuads, IrisWithCharactersTheyCannotHold) {
  for (const auto& c : kIris) {
    SCOPED_TRACE(c.want);
    RdfDataset dataset;
    // The text already in the string must survive, which shows that appendTerm appends and does
    // not overwrite.
    std::string out = "prefix ";
    appendTerm(out, dataset, dataset.iri(c.iri));
    EXPECT_EQ(out, std::string("prefix ") + c.want);
    // The same rule for a datatype.
    EXPECT_EQ(literalLine("x", c.iri),
              std::string("<http://ex/s> <http://ex/p> \"x\"^^") + c.want + " .\n");
  }
}

struct SuffixCase {
  std::string_view datatype;
  std::string_view language;
  const char* want;
};

const SuffixCase kSuffixes[] = {
    {kXsdString, "", R"("v")"},
    {kXsdInteger, "", R"("v"^^<http://www.w3.org/2001/XMLSchema#integer>)"},
    {"http://ex/dt", "", R"("v"^^<http://ex/dt>)"},
    {kXsdString, "en", R"("v"@en)"},
    {"http://ex/dt", "de-CH", R"("v"@de-CH)"},
    // rdf:langString by itself has no language to show; its IRI is written.
    {kRdfLangString, "", R"("v"^^<http://www.w3.org/1999/02/22-rdf-syntax-ns#langString>)"},
};

TEST(NQuads, DatatypeAndLanguageSuffix) {
  for (const auto& c : kSuffixes) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(literalLine("v", c.datatype, c.language),
              std::string("<http://ex/s> <http://ex/p> ") + c.want + " .\n");
  }
}

TEST(NQuads, QuadsInOrderWithTheirGraphs) {
  RdfDataset dataset;
  EXPECT_EQ(toNQuads(dataset), "");
  const TermId s = dataset.blankNode("b0");
  const TermId p = dataset.iri("http://ex/p");
  const TermId o = dataset.iri("http://ex/o");
  // The same three terms go in twice, first in a named graph and then in the default graph. Both
  // must be written, in that order, the second without a graph term.
  dataset.add(s, p, o, dataset.iri("http://ex/g"));
  dataset.add(s, p, o);
  dataset.add(o, p, s, dataset.blankNode("g1"));
  EXPECT_EQ(toNQuads(dataset),
            "_:b0 <http://ex/p> <http://ex/o> <http://ex/g> .\n"
            "_:b0 <http://ex/p> <http://ex/o> .\n"
            "<http://ex/o> <http://ex/p> _:b0 _:g1 .\n");
  std::string out = "kept\n";
  // Index 1 is the quad in the default graph. The line is added after the existing text and brings
  // its own newline.
  appendQuad(out, dataset, dataset.quads()[1]);
  EXPECT_EQ(out, "kept\n_:b0 <http://ex/p> <http://ex/o> .\n");
}

}  // namespace
}  // namespace orvid
