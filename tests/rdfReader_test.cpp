/*
 * Runs N-Quads, N-Triples, Turtle and TriG text through the reader and checks the quads left in
 * the dataset or the message of the error. Most cases sit in tables, with the input beside what it
 * must give. Results are compared as text, either through spell, which does not depend on the
 * writer, or through toNQuads when the order and form of the whole output matter. The table of bad
 * input serves twice, once from memory and once through a pipe, so that both ways of reading must
 * report the same places.
 */
#include "orvid/rdfReader.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace orvid {
namespace {

using namespace std::string_literals;

constexpr std::string_view kXsd = "http://www.w3.org/2001/XMLSchema#";

// A term spelt out without the writer: "<iri>", "_:label", or
// "lexical|datatype|language" for a literal; "-" for the default graph.
std::string spell(const RdfDataset& dataset, TermId id) {
  // This has to come first: kNoTerm marks an absent graph and is not the id of a term to look up.
  if (id == kNoTerm) return "-";
  const Term& term = dataset.term(id);
  switch (term.kind) {
    case TermKind::IRI:
      return "<" + std::string(term.value.view()) + ">";
    case TermKind::BlankNode:
      return "_:" + std::string(term.value.view());
    case TermKind::Literal:
      return std::string(term.value.view()) + "|" +
             std::string(dataset.term(term.datatype).value.view()) + "|" +
             std::string(term.language.view());
  }
  // Reached only for a kind outside the three above; the result then matches no expected text.
  return "?";
}

std::string spell(const RdfDataset& dataset, const Quad& quad) {
  return spell(dataset, quad.subject) + " " + spell(dataset, quad.predicate) + " " +
         spell(dataset, quad.object) + " " + spell(dataset, quad.graph);
}

// With an empty base, a relative IRI in Turtle is an error unless the text sets a base itself.
RdfReadOptions syntax(RdfSyntax s, std::string base = {}) {
  RdfReadOptions options;
  options.syntax = s;
  options.base = std::move(base);
  return options;
}

// One statement of N-Quads and the terms it gives.
struct TermCase {
  std::string text;
  std::string want;
};
const TermCase kTerms[] = {
    {"<http://a/s> <http://a/p> <http://a/o> .", "<http://a/s> <http://a/p> <http://a/o> -"},
    {"<http://a/s> <http://a/p> <http://a/o> <http://a/g> .",
     "<http://a/s> <http://a/p> <http://a/o> <http://a/g>"},
    {"_:b1 <http://a/p> _:x.y-z _:g .", "_:b1 <http://a/p> _:x.y-z _:g"},
    {"_:B1 <http://a/p> _:b1 .", "_:B1 <http://a/p> _:b1 -"},
    {"<http://a/s> <http://a/p> \"plain\" .",
     "<http://a/s> <http://a/p> plain|http://www.w3.org/2001/XMLSchema#string| -"},
    {"<http://a/s> <http://a/p> \"7\"^^<http://www.w3.org/2001/XMLSchema#integer> .",
     "<http://a/s> <http://a/p> 7|http://www.w3.org/2001/XMLSchema#integer| -"},
    {"<http://a/s> <http://a/p> \"chat\"@fr-CA <http://a/g> .",
     "<http://a/s> <http://a/p> "
     "chat|http://www.w3.org/1999/02/22-rdf-syntax-ns#langString|fr-CA <http://a/g>"},
    {"<http://a/s> <http://a/p> \"\"^^<http://a/t> .", "<http://a/s> <http://a/p> |http://a/t| -"},
    // Escapes in literals and IRIs, decoded.
    {R"(<http://a/s> <http://a/p> "t\tn\nr\rb\bf\fq\"s\'\\" .)",
     "<http://a/s> <http://a/p> t\tn\nr\rb\bf\fq\"s'\\|http://www.w3.org/2001/XMLSchema#string| -"},
    {R"(<http://a/\u0041\U0001F600> <http://a/p> "\u00e9\U0001F600\u0000." .)",
     "<http://a/A\xF0\x9F\x98\x80> <http://a/p> "
     "\xC3\xA9\xF0\x9F\x98\x80\0.|http://www.w3.org/2001/XMLSchema#string| -"s},
    {"<http://a/s> <http://a/p> \"caf\xC3\xA9 \xE6\x97\xA5\" .",
     "<http://a/s> <http://a/p> caf\xC3\xA9 \xE6\x97\xA5|http://www.w3.org/2001/XMLSchema#string| "
     "-"},
    // Layout: tabs, no space before the dot, comments, blank lines, CRLF.
    {"\t<http://a/s>\t<http://a/p>\t<http://a/o>.", "<http://a/s> <http://a/p> <http://a/o> -"},
    {"# a comment\n\n<http://a/s> <http://a/p> <http://a/o> . # after\r\n\n# end",
     "<http://a/s> <http://a/p> <http://a/o> -"},
};

TEST(ReadNQuads, EachStatementGivesItsTerms) {
  for (const auto& c : kTerms) {
    SCOPED_TRACE(c.text);
    RdfDataset dataset;
    // No options are passed, and the rows with a fourth term show that the default syntax takes
    // graphs.
    const Error err = readRdf(c.text, dataset);
    ASSERT_FALSE(err) << err.message();
    // Stops here on a wrong count, so that quads()[0] below is there to be read.
    ASSERT_EQ(dataset.size(), 1u);
    EXPECT_EQ(spell(dataset, dataset.quads()[0]), c.want);
  }
}

TEST(ReadNQuads, AddsToTheDatasetAsASet) {
  RdfDataset dataset;
  // Three statements but two quads: the second repeats the first, and the third differs by its
  // graph.
  ASSERT_FALSE(
      readRdf("<http://a/s> <http://a/p> \"x\" .\n<http://a/s> <http://a/p> \"x\" .\n"
              "<http://a/s> <http://a/p> \"x\" <http://a/g> .\n",
              dataset));
  // A second read adds to what is there. Its first statement is known already and its second is
  // new, which brings the size to 3 and puts _:n at index 2.
  ASSERT_FALSE(readRdf("<http://a/s> <http://a/p> \"x\" .\n_:n <http://a/p> \"x\" .\n", dataset));
  ASSERT_EQ(dataset.size(), 3u);
  EXPECT_EQ(spell(dataset, dataset.quads()[2]),
            "_:n <http://a/p> x|" + std::string(kXsd) + "string| -");
  for (const char* nothing : {"", "\n", "# nothing\n\n", "# no newline"}) {
    // One dataset takes both reads, so neither syntax may leave a quad behind.
    RdfDataset empty;
    EXPECT_FALSE(readRdf(nothing, empty)) << nothing;
    EXPECT_FALSE(readRdf(nothing, empty, syntax(RdfSyntax::TriG))) << nothing;
    EXPECT_TRUE(empty.empty());
  }
}

// What the writer escapes reads back as the same text: every control
// character, the quote, the backslash, and text beyond ASCII, in literals;
// and a dataset read, written and read again is the same.
TEST(ReadNQuads, WhatTheWriterWritesReadsBack) {
  std::string every;
  // Starts at 0, so the literal begins with a NUL byte; appending single characters keeps it,
  // where a C string would end at once.
  for (int c = 0; c < 0x20; ++c) every += static_cast<char>(c);
  every += "\x7F\"\\'caf\xC3\xA9 \xF0\x9F\x98\x80 end";
  RdfDataset original;
  original.add(original.iri("http://a/s"), original.iri("http://a/p"),
               original.literal(every, kXsdString), original.blankNode("g.1"));
  original.add(original.blankNode("b0"), original.iri("http://a/\xC3\xA9?q=1#f"),
               original.literal(every, kNoTerm, "en-GB"));
  const std::string text = toNQuads(original);
  RdfDataset back;
  ASSERT_FALSE(readRdf(text, back)) << text;
  ASSERT_EQ(back.size(), 2u);
  // Ids belong to the dataset that made them, so quads of two datasets are compared by their
  // spelling and not directly.
  EXPECT_EQ(spell(back, back.quads()[0]), spell(original, original.quads()[0]));
  EXPECT_EQ(spell(back, back.quads()[1]), spell(original, original.quads()[1]));
  EXPECT_EQ(toNQuads(back), text);

  const char* escaped = R"(<http://a/\u00E9> <http://a/p> "\u0001\t\u007F\U0001F600\"\\" _:g .)"
                        "\n_:x <http://a/p> \"y\"@de .\n";
  RdfDataset once;
  ASSERT_FALSE(readRdf(escaped, once));
  RdfDataset twice;
  ASSERT_FALSE(readRdf(toNQuads(once), twice));
  EXPECT_EQ(toNQuads(twice), toNQuads(once));
}

// Turtle and TriG, and the N-Quads they give.
struct TextCase {
  RdfSyntax syntax;
  const char* base;
  const char* text;
  const char* want;
};
const TextCase kTexts[] = {
    {RdfSyntax::Turtle, "",
     "@prefix ex: <http://ex/> .\nPREFIX t: <http://t/>\nex:s a t:C ; ex:p ex:o , \"x\"@en .",
     "<http://ex/s> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://t/C> .\n"
     "<http://ex/s> <http://ex/p> <http://ex/o> .\n"
     "<http://ex/s> <http://ex/p> \"x\"@en .\n"},
    // The base from the options, then from the text, each resolving the
    // next; prefixes resolved against the base in force.
    {RdfSyntax::Turtle, "http://h/a/b",
     "<s> <#p> <../o> .\n@base <http://k/x/> .\n@prefix p: <y/> .\nBASE <z/>\n<q> p:r <> .",
     "<http://h/a/s> <http://h/a/b#p> <http://h/o> .\n"
     "<http://k/x/z/q> <http://k/x/y/r> <http://k/x/z/> .\n"},
    {RdfSyntax::Turtle, "",
     "@prefix : <http://ex/> .\n:s :p 1, -2.5, 1e3, true, \"\"\"two\nlines\"\"\", 'q'^^:t .",
     "<http://ex/s> <http://ex/p> \"1\"^^<http://www.w3.org/2001/XMLSchema#integer> .\n"
     "<http://ex/s> <http://ex/p> \"-2.5\"^^<http://www.w3.org/2001/XMLSchema#decimal> .\n"
     "<http://ex/s> <http://ex/p> \"1e3\"^^<http://www.w3.org/2001/XMLSchema#double> .\n"
     "<http://ex/s> <http://ex/p> \"true\"^^<http://www.w3.org/2001/XMLSchema#boolean> .\n"
     "<http://ex/s> <http://ex/p> \"two\\nlines\" .\n"
     "<http://ex/s> <http://ex/p> \"q\"^^<http://ex/t> .\n"},
    // Nodes written without a label get fresh ones; written labels stay as
    // they are, "_:b1" (the form the parser uses for its own) included.
    {RdfSyntax::Turtle, "",
     "@prefix : <http://ex/> .\n_:B2 :p [] .\n_:b1 :p [ :q :r ] .\n:s :list ( :a _:b1 ) .\n"
     "[] :p _:anon .",
     "_:B2 <http://ex/p> _:anon1 .\n"
     "_:b1 <http://ex/p> _:anon2 .\n"
     "_:anon2 <http://ex/q> <http://ex/r> .\n"
     "<http://ex/s> <http://ex/list> _:anon3 .\n"
     "_:anon3 <http://www.w3.org/1999/02/22-rdf-syntax-ns#first> <http://ex/a> .\n"
     "_:anon3 <http://www.w3.org/1999/02/22-rdf-syntax-ns#rest> _:anon4 .\n"
     "_:anon4 <http://www.w3.org/1999/02/22-rdf-syntax-ns#first> _:b1 .\n"
     "_:anon4 <http://www.w3.org/1999/02/22-rdf-syntax-ns#rest> "
     "<http://www.w3.org/1999/02/22-rdf-syntax-ns#nil> .\n"
     "_:anon5 <http://ex/p> _:anon .\n"},
    {RdfSyntax::TriG, "",
     "@prefix : <http://ex/> .\n:g { :s :p :o }\n{ :s :p :d }\nGRAPH _:h { :s :p () . [] :p :o }\n"
     ":s :p :e .",
     "<http://ex/s> <http://ex/p> <http://ex/o> <http://ex/g> .\n"
     "<http://ex/s> <http://ex/p> <http://ex/d> .\n"
     "<http://ex/s> <http://ex/p> <http://www.w3.org/1999/02/22-rdf-syntax-ns#nil> _:h .\n"
     "_:anon1 <http://ex/p> <http://ex/o> _:h .\n"
     "<http://ex/s> <http://ex/p> <http://ex/e> .\n"},
    {RdfSyntax::NTriples, "", "<http://a/s> <http://a/p> _:o .\n_:o <http://a/p> \"v\"@en .",
     "<http://a/s> <http://a/p> _:o .\n_:o <http://a/p> \"v\"@en .\n"},
};

TEST(ReadRdf, TurtleTrigAndNTriplesGiveTheirQuads) {
  for (const auto& c : kTexts) {
    SCOPED_TRACE(c.text);
    RdfDataset dataset;
    const Error err = readRdf(c.text, dataset, syntax(c.syntax, c.base));
    ASSERT_FALSE(err) << err.message();
    // The whole output is compared, so the order of the statements counts as well as their terms.
    EXPECT_EQ(toNQuads(dataset), c.want);
  }
}

// A second read into the same dataset names its anonymous nodes afresh,
// past the labels already there, written or given.
TEST(ReadRdf, AnonymousNodesNeverJoinNodesOfTheDataset) {
  RdfDataset dataset;
  // Takes the label anon2 in advance. The first [] then gets anon1; the second read finds 1 and 2
  // in use and goes on to anon3.
  ASSERT_FALSE(readRdf("_:anon2 <http://a/p> \"written\" .", dataset));
  const char* turtle = "<http://a/s> <http://a/p> [] .";
  ASSERT_FALSE(readRdf(turtle, dataset, syntax(RdfSyntax::Turtle)));
  // The same text gives another quad, because its [] is a new node and the statement is therefore
  // no repeat.
  ASSERT_FALSE(readRdf(turtle, dataset, syntax(RdfSyntax::Turtle)));
  EXPECT_EQ(toNQuads(dataset),
            "_:anon2 <http://a/p> \"written\" .\n"
            "<http://a/s> <http://a/p> _:anon1 .\n"
            "<http://a/s> <http://a/p> _:anon3 .\n");
}

// Bad input, where it is wrong ("NAME:LINE:COLUMN: "), and a word of what
// the message says.
struct ErrorCase {
  RdfSyntax syntax;
  std::string text;
  const char* at;
  const char* says;
};
// Places come in two kinds. Where the parser stops at a character, the column is that character:
// in "bad\q" the literal opens at column 27 and the q is at 32. Where the fault shows only in a
// complete term or statement, as with a surrogate or a relative IRI, the place is the start of the
// statement. Text that ends too early is reported one column past its last character, so 8
// characters give column 9. Strings with a NUL pass a length, since the pointer alone would stop
// at that byte.
const ErrorCase kErrors[] = {
    // The column where the scheme cannot go on.
    {RdfSyntax::NQuads, "<s> <http://a/p> <http://a/o> .", "in:1:3: ", "scheme"},
    {RdfSyntax::NTriples, "<http://a/s> <http://a/p> <rel> .", "in:1:31: ", "scheme"},
    {RdfSyntax::NQuads, "<http://a/s> <http://a/p> \"bad\\q\" .", "in:1:32: ", "escape"},
    // Columns of later lines count from 1 too.
    {RdfSyntax::NQuads, "<http://a/s> <http://a/p> \"x\" .\n<http://a/s> <http://a/p> \"x\\q\" .",
     "in:2:30: ", "escape"},
    {RdfSyntax::NQuads, "<http://a/s> <http://a/p> \"\\u00G0\" .", "in:1:32: ", "hex"},
    {RdfSyntax::NQuads, "<http://a/s> <http://a/p> <http://a/o> <http://a/g> <http://a/x> .",
     "in:1:53: ", "."},
    // A literal as subject: serd stops without a word; the statement's start.
    {RdfSyntax::NQuads,
     "<http://a/s> <http://a/p> <http://a/o> .\n\n  \"x\" <http://a/p> <http://a/o> .",
     "in:3:3: ", "subject"},
    {RdfSyntax::NQuads, "<http://a/s> <http://a/p> <http://a/o> . trailing",
     "in:1:42: ", "subject"},
    {RdfSyntax::NQuads, "<http://a/s> <http://a/p> \"x\"@en-- .", "in:1:1: ", "language tag"},
    {RdfSyntax::NQuads,
     "<http://a/s> <http://a/p> <http://a/o> .\n  <http://a/s> <http://a/p> \"\\uD800\" .",
     "in:2:3: ", "surrogate"},
    // Serd takes the first of two dots for a part of the label.
    {RdfSyntax::NQuads,
     "<http://a/s> <http://a/p> <http://a/o> .\n<http://a/s> <http://a/p> _:o0..",
     "in:2:1: ", "_:o0. ends with"},
    {RdfSyntax::NTriples, "<http://a/s> <http://a/p> <http://a/o> <http://a/g> .",
     "in:1:1: ", "graph"},
    // Text that ends inside a statement.
    {RdfSyntax::NQuads, "<http://a/s> <http://a/p> \"abc", "in:1:31: ", "end of file"},
    {RdfSyntax::NQuads,
     "<http://a/s> <http://a/p> <http://a/o> .\n<http://a/s> <http://a/p> <http://a/o>",
     "in:2:39: ", "end of the text"},
    {RdfSyntax::Turtle, "@prefix : <http://ex/> .\n:s :p :o", "in:2:9: ", "end of file"},
    // A NUL byte, wherever it is.
    {RdfSyntax::NQuads, std::string("<http://a/s> <http://a/p> \"ab\0c\" .", 34),
     "in:1:30: ", "NUL"},
    {RdfSyntax::NQuads, std::string("<http://a/s> <http://a/p> <http://a/o> .\n\0", 42),
     "in:2:1: ", "NUL"},
    {RdfSyntax::Turtle, std::string("# \0\n<http://a/s> <http://a/p> <http://a/o> .", 43),
     "in:1:3: ", "NUL"},
    // Turtle's own.
    {RdfSyntax::Turtle, "@prefix : <http://ex/> .\n:s :p un:o .", "in:2:1: ", "prefix"},
    {RdfSyntax::Turtle, "<http://a/s> <http://a/p> <o> .", "in:1:1: ", "relative IRI <o>"},
    {RdfSyntax::Turtle, "@prefix : <http://ex/> .\n:g { :s :p :o }", "in:2:1: ", "TriG"},
    {RdfSyntax::Turtle, "\"x\" <http://a/p> <http://a/o> .", "in:1:1: ", "verb"},
    // Labels the parser cannot keep apart.
    {RdfSyntax::Turtle, "_:B1 <http://a/p> <http://a/o> .\n_:b1 <http://a/p> <http://a/o> .",
     "in:1:1: ", "_:b1 and _:B1"},
    {RdfSyntax::Turtle, "<http://a/s> <http://a/p> [] .\n_:anon1 <http://a/p> <http://a/o> .",
     "in:2:1: ", "_:anon1"},
};

std::string readError(const std::string& text, RdfSyntax s) {
  RdfDataset dataset;
  const Error err = readRdf(text, dataset, syntax(s), "in");
  // The message is copied into a string because err ends with this function. "no error" begins
  // with none of the expected places, so input that is accepted by mistake fails the test and
  // shows why.
  return err ? std::string(err.message()) : "no error";
}

TEST(ReadRdf, BadInputIsAnErrorAtItsPlace) {
  for (const auto& c : kErrors) {
    SCOPED_TRACE(c.text);
    const std::string message = readError(c.text, c.syntax);
    // The colon and space that end the place keep column 3 from matching column 31.
    EXPECT_TRUE(message.starts_with(c.at)) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
  }
}

// A pipe cannot be read twice, so its bytes go to the parser one at a
// time for the position to be known all along; the errors are the same.
TEST(ReadRdf, APipeGivesTheSameErrors) {
  for (const auto& c : kErrors) {
    SCOPED_TRACE(c.text);
    // Both labels are in the first page read ahead, so a text read by
    // pages finds them one statement earlier.
    if (std::string_view(c.says) == "_:b1 and _:B1") continue;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Nothing reads the pipe yet, so the text has to fit into its buffer or this call would block;
    // the texts in the table are short enough.
    ASSERT_EQ(write(fds[1], c.text.data(), c.text.size()), static_cast<ssize_t>(c.text.size()));
    // The writing end must be closed before the read, or the reader would wait for more bytes and
    // not see the end of the file.
    close(fds[1]);
    // /dev/fd/N opens the reading end by a path, so fds[0] has to stay open until readRdfFile is
    // done.
    const std::string path = "/dev/fd/" + std::to_string(fds[0]);
    RdfDataset dataset;
    const Error err = readRdfFile(path, dataset, syntax(c.syntax));
    // Closed before the assertion, which leaves the function when it fails.
    close(fds[0]);
    ASSERT_TRUE(err);
    // readRdfFile uses the path as the name in its messages. Dropping the two characters of "in"
    // leaves ":1:3: ..." to be joined to the path.
    EXPECT_EQ(std::string(err.message()), path + readError(c.text, c.syntax).substr(2));
  }
}

TEST(ReadRdf, StatementsBeforeAnErrorStay) {
  RdfDataset dataset;
  // The second statement has an "@" with no language after it. The read fails there, but the quad
  // of the first statement is not taken back.
  EXPECT_TRUE(
      readRdf("<http://a/s> <http://a/p> \"1\" .\n<http://a/s> <http://a/p> \"2\"@ .", dataset));
  ASSERT_EQ(dataset.size(), 1u);
  EXPECT_EQ(spell(dataset, dataset.quads()[0]),
            "<http://a/s> <http://a/p> 1|" + std::string(kXsd) + "string| -");
}

TEST(ReadRdf, ABaseMustBeAbsolute) {
  RdfDataset dataset;
  // The base is rejected before any statement is read, so the message carries no line or column
  // and the dataset stays empty.
  const Error err = readRdf("<a> <b> <c> .", dataset, syntax(RdfSyntax::Turtle, "rel/x"));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "invalid base IRI <rel/x>: not absolute");
  EXPECT_TRUE(dataset.empty());
}

TEST(ReadRdfFile, ReadsAFileAndNamesItInErrors) {
  // The process id keeps test runs at the same time out of each other's files.
  const auto dir =
      std::filesystem::temp_directory_path() / ("orvid_rdfReader_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string good = (dir / "good.nq").string();
  const std::string bad = (dir / "bad.ttl").string();
  // Past one page, so the file is read in several.
  std::string text;
  // A line is at least 76 bytes, so the file exceeds 150000 bytes. The number in the subject makes
  // all 2000 quads distinct.
  for (int i = 0; i < 2000; ++i) {
    text += "<http://a/s" + std::to_string(i) + "> <http://a/p> \"" + std::string(40, 'v') +
            "\" _:g .\n";
  }
  // The stream is a temporary, flushed and closed at the end of the statement, so the file is
  // complete before it is read below.
  std::ofstream(good, std::ios::binary) << text;
  std::ofstream(bad, std::ios::binary) << "@prefix : <http://ex/> .\n:s :p :o .\n:s :p no:o .\n";

  RdfDataset fromFile;
  ASSERT_FALSE(readRdfFile(good, fromFile));
  RdfDataset fromText;
  ASSERT_FALSE(readRdf(text, fromText));
  EXPECT_EQ(fromFile.size(), 2000u);
  EXPECT_EQ(toNQuads(fromFile), toNQuads(fromText));

  RdfDataset dataset;
  Error err = readRdfFile(bad, dataset, syntax(RdfSyntax::Turtle));
  ASSERT_TRUE(err);
  EXPECT_EQ(std::string(err.message()), bad + ":3:1: undefined prefix in no:o");
  EXPECT_EQ(dataset.size(), 1u);

  err = readRdfFile((dir / "missing.nq").string(), dataset);
  ASSERT_TRUE(err);
  EXPECT_EQ(std::string(err.message()),
            "open " + (dir / "missing.nq").string() + ": No such file or directory");
  // A directory can be opened but not read, so the message starts with "read" where the missing
  // file gave "open".
  err = readRdfFile(dir.string(), dataset);
  ASSERT_TRUE(err);
  EXPECT_EQ(std::string(err.message()), "read " + dir.string() + ": Is a directory");
  std::filesystem::remove_all(dir);
}

TEST(ParseRdfSyntax, KnowsTheFourNames) {
  const std::pair<const char*, RdfSyntax> known[] = {{"nquads", RdfSyntax::NQuads},
                                                     {"ntriples", RdfSyntax::NTriples},
                                                     {"turtle", RdfSyntax::Turtle},
                                                     {"trig", RdfSyntax::TriG}};
  for (const auto& [name, want] : known) {
    RdfSyntax got = RdfSyntax::NQuads;
    EXPECT_TRUE(parseRdfSyntax(name, got)) << name;
    EXPECT_EQ(got, want) << name;
  }
  for (const char* name : {"", "NQuads", "n-quads", "ttl", "turtle "}) {
    // Starts from a value that must still be there afterwards: a name that is not known leaves the
    // output untouched. Names match exactly, so other case, short forms and a trailing space are
    // refused.
    RdfSyntax got = RdfSyntax::TriG;
    EXPECT_FALSE(parseRdfSyntax(name, got)) << name;
    EXPECT_EQ(got, RdfSyntax::TriG) << name;
  }
}

}  // namespace
}  // namespace orvid
