#include "orvid/rdfReader.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

// Reads `text` from a pipe, which cannot be read twice, under the name
// `path` gives: a thread of its own writes it, since a pipe holds only so
// much, and what the reader leaves unread is drained.
Error readThroughPipe(const std::string& text, RdfDataset& dataset, const RdfReadOptions& options,
                      std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return NewError("pipe failed");
  std::thread writer([&] {
    std::size_t written = 0;
    while (written < text.size()) {
      const ssize_t n = write(fds[1], text.data() + written, text.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    close(fds[1]);
  });
  path = "/dev/fd/" + std::to_string(fds[0]);
  Error err = readRdfFile(path, dataset, options);
  char rest[4096];
  while (read(fds[0], rest, sizeof rest) > 0) {
  }
  writer.join();
  close(fds[0]);
  return err;
}

// A directory of files for a test, removed with it.
class TempDir {
 public:
  TempDir()
      : path_(std::filesystem::temp_directory_path() /
              ("orvid_rdfReader_" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string write(const std::string& name, const std::string& text) const {
    const std::string file = (path_ / name).string();
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Runs `work` on a thread whose stack is `bytes` large, and waits for it;
// false when no such thread could be started.
bool runOnStackOf(std::size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attributes, bytes) == 0 &&
                       pthread_create(
                           &thread, &attributes,
                           [](void* task) -> void* {
                             (*static_cast<const std::function<void()>*>(task))();
                             return nullptr;
                           },
                           const_cast<std::function<void()>*>(&work)) == 0;
  pthread_attr_destroy(&attributes);
  if (started) pthread_join(thread, nullptr);
  return started;
}

constexpr std::size_t kSmallStack = std::size_t{256} << 10;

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
    // A base and prefixes from the text alone, the directives in either
    // spelling; relative IRIs, prefixed names with escapes, and every
    // quoting, with what looks like the rest of the text inside.
    {RdfSyntax::TriG, "",
     "base <http://b/> # <rel>\n@prefix p: <p/> .\nPrEfIx q: <http://q/>\n"
     "<g> { <s> p:a\\(x q:c , \"a]\\\"'\" , 'b)\\'\"' , \"\"\"c\"\"}\"\"\" , '''d''}''' , <i(j> } "
     "# q:x [\n",
     "<http://b/s> <http://b/p/a(x> <http://q/c> <http://b/g> .\n"
     "<http://b/s> <http://b/p/a(x> \"a]\\\"'\" <http://b/g> .\n"
     "<http://b/s> <http://b/p/a(x> \"b)'\\\"\" <http://b/g> .\n"
     "<http://b/s> <http://b/p/a(x> \"c\\\"\\\"}\" <http://b/g> .\n"
     "<http://b/s> <http://b/p/a(x> \"d''}\" <http://b/g> .\n"
     "<http://b/s> <http://b/p/a(x> <http://b/i(j> <http://b/g> .\n"},
};

// Each text reads the same from a pipe, whose bytes go to the parser one
// at a time, looked at by every check on the way.
TEST(ReadRdf, TurtleTrigAndNTriplesGiveTheirQuads) {
  for (const auto& c : kTexts) {
    SCOPED_TRACE(c.text);
    RdfDataset dataset;
    const Error err = readRdf(c.text, dataset, syntax(c.syntax, c.base));
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(toNQuads(dataset), c.want);
    RdfDataset piped;
    std::string path;
    const Error pipeErr = readThroughPipe(c.text, piped, syntax(c.syntax, c.base), path);
    ASSERT_FALSE(pipeErr) << pipeErr.message();
    EXPECT_EQ(toNQuads(piped), c.want);
  }
}

// Blank node labels are the text's, case and all; a node written without
// one gets a label that no label of the text has, wherever it stands.
const TextCase kLabels[] = {
    {RdfSyntax::Turtle, "", "@prefix ex: <http://ex/> . _:b1 ex:p 1 . _:B1 ex:p 2 .",
     "_:b1 <http://ex/p> \"1\"^^<http://www.w3.org/2001/XMLSchema#integer> .\n"
     "_:B1 <http://ex/p> \"2\"^^<http://www.w3.org/2001/XMLSchema#integer> .\n"},
    {RdfSyntax::Turtle, "", "@prefix ex: <http://ex/> . _:B1 ex:p _:b1 . _:b1 ex:p _:B1 .",
     "_:B1 <http://ex/p> _:b1 .\n_:b1 <http://ex/p> _:B1 .\n"},
    {RdfSyntax::Turtle, "", "@prefix ex: <http://ex/> . [] ex:q \"y\" . _:anon1 ex:p \"x\" .",
     "_:anon2 <http://ex/q> \"y\" .\n_:anon1 <http://ex/p> \"x\" .\n"},
    {RdfSyntax::Turtle, "",
     "@prefix : <http://ex/> . [] :p [] . _:anon1 :p _:anon2 . _:anon4 :p [ :q _:anon6 ] .",
     "_:anon3 <http://ex/p> _:anon5 .\n"
     "_:anon1 <http://ex/p> _:anon2 .\n"
     "_:anon4 <http://ex/p> _:anon7 .\n"
     "_:anon7 <http://ex/q> _:anon6 .\n"},
    // Every label near the form the parser gives its own nodes, and one
    // right after a number in a collection.
    {RdfSyntax::Turtle, "",
     "@prefix : <http://ex/> . _:b :p _:bx . _:b1.x :p _:b12 . _:B12 :p _:b. _:b0 :p (1_:b1) .",
     "_:b <http://ex/p> _:bx .\n"
     "_:b1.x <http://ex/p> _:b12 .\n"
     "_:B12 <http://ex/p> _:b .\n"
     "_:b0 <http://ex/p> _:anon1 .\n"
     "_:anon1 <http://www.w3.org/1999/02/22-rdf-syntax-ns#first> "
     "\"1\"^^<http://www.w3.org/2001/XMLSchema#integer> .\n"
     "_:anon1 <http://www.w3.org/1999/02/22-rdf-syntax-ns#rest> _:anon2 .\n"
     "_:anon2 <http://www.w3.org/1999/02/22-rdf-syntax-ns#first> _:b1 .\n"
     "_:anon2 <http://www.w3.org/1999/02/22-rdf-syntax-ns#rest> "
     "<http://www.w3.org/1999/02/22-rdf-syntax-ns#nil> .\n"},
    {RdfSyntax::TriG, "", "@prefix : <http://ex/> . _:b1 { _:b1 :p _:B1 } _:B1 { [] :p _:b1 }",
     "_:b1 <http://ex/p> _:B1 _:b1 .\n_:anon1 <http://ex/p> _:b1 _:B1 .\n"},
    // What reads as a label only outside strings, IRIs, comments and
    // prefixed names stays as it is there.
    {RdfSyntax::Turtle, "",
     "@prefix ex: <http://ex/> . @prefix a_: <http://u/> .\n"
     "ex:s ex:p \"_:b1\", '_:b2', \"\"\"_:b3\"\"\", '''_:b4''', <http://x/_:b5>, a_:b6 . # _:b7",
     "<http://ex/s> <http://ex/p> \"_:b1\" .\n"
     "<http://ex/s> <http://ex/p> \"_:b2\" .\n"
     "<http://ex/s> <http://ex/p> \"_:b3\" .\n"
     "<http://ex/s> <http://ex/p> \"_:b4\" .\n"
     "<http://ex/s> <http://ex/p> <http://x/_:b5> .\n"
     "<http://ex/s> <http://ex/p> <http://u/b6> .\n"},
};

TEST(ReadRdf, BlankNodeLabelsAreTheTextsOwn) {
  for (const auto& c : kLabels) {
    SCOPED_TRACE(c.text);
    RdfDataset dataset;
    const Error err = readRdf(c.text, dataset, syntax(c.syntax, c.base));
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(toNQuads(dataset), c.want);
    RdfDataset piped;
    std::string path;
    const Error pipeErr = readThroughPipe(c.text, piped, syntax(c.syntax, c.base), path);
    ASSERT_FALSE(pipeErr) << pipeErr.message();
    EXPECT_EQ(toNQuads(piped), c.want);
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

// Text nested `levels` deep: `before`, which opens `levelsBefore` of
// them, then openings taken in turn from `opens` (split at "|", each
// starting with its bracket), `inner`, the closings from `closes` in the
// reverse turn, `after`.
struct Nest {
  RdfSyntax syntax;
  const char* before;
  std::size_t levelsBefore;
  const char* opens;
  const char* closes;
  const char* inner;
  const char* after;
  // The quads of the text at `levels`.
  std::size_t (*quads)(std::size_t levels);

  static std::vector<std::string> split(std::string_view pieces) {
    std::vector<std::string> out;
    for (std::size_t at = 0;;) {
      const std::size_t bar = pieces.find('|', at);
      out.emplace_back(pieces.substr(at, bar - at));
      if (bar == std::string_view::npos) return out;
      at = bar + 1;
    }
  }
  std::string text(std::size_t levels) const {
    const auto openings = split(opens);
    const auto closings = split(closes);
    std::string out = before;
    for (std::size_t i = 0; i + levelsBefore < levels; ++i) out += openings[i % openings.size()];
    out += inner;
    for (std::size_t i = levels - levelsBefore; i-- > 0;) out += closings[i % closings.size()];
    return out + after;
  }
  // The column of the `level`-th opening bracket, past `before`, on the
  // first line.
  std::size_t column(std::size_t level) const {
    const auto openings = split(opens);
    std::size_t at = std::string_view(before).size();
    for (std::size_t i = 0; i + levelsBefore + 1 < level; ++i) {
      at += openings[i % openings.size()].size();
    }
    return at + 1;
  }
};

const Nest kNests[] = {
    {RdfSyntax::Turtle, "<http://a/s> <http://a/p> ", 0, "[ <http://a/p> ", " ]", "<http://a/o>",
     " .", [](std::size_t n) { return n + 1; }},
    // Compact: the whole text fits in the page read before parsing.
    {RdfSyntax::Turtle, "<http://a/s> <http://a/p> ", 0, "(", ")", "", " .",
     [](std::size_t n) { return 2 * n - 1; }},
    {RdfSyntax::Turtle, "<http://a/s> <http://a/p> ", 0, "( |[ <http://a/p> ", " )| ]",
     "<http://a/o>", " .", [](std::size_t n) { return 2 * ((n + 1) / 2) + n / 2 + 1; }},
    // The graph is a level of its own.
    {RdfSyntax::TriG, "{ <http://a/s> <http://a/p> ", 1, "[ <http://a/p> ", " ]", "<http://a/o>",
     " }", [](std::size_t n) { return n; }},
};

// At the bound the text reads, on a small stack too; one level more fails
// at the bracket that opens it.
TEST(ReadRdf, NestingReadsUpToTheBoundAndFailsPastIt) {
  for (const auto& nest : kNests) {
    const std::string deepest = nest.text(kMaxRdfNesting);
    SCOPED_TRACE(deepest.substr(0, 60));
    RdfDataset dataset;
    const Error err = readRdf(deepest, dataset, syntax(nest.syntax));
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(dataset.size(), nest.quads(kMaxRdfNesting));

    Error small;
    RdfDataset onSmallStack;
    ASSERT_TRUE(runOnStackOf(kSmallStack,
                             [&] { small = readRdf(deepest, onSmallStack, syntax(nest.syntax)); }));
    ASSERT_FALSE(small) << small.message();
    EXPECT_EQ(toNQuads(onSmallStack), toNQuads(dataset));

    RdfDataset tooDeep;
    const Error over = readRdf(nest.text(kMaxRdfNesting + 1), tooDeep, syntax(nest.syntax), "in");
    ASSERT_TRUE(over);
    EXPECT_EQ(std::string(over.message()),
              "in:1:" + std::to_string(nest.column(kMaxRdfNesting + 1)) +
                  ": nested more than 10000 levels deep (\"[ ]\", \"( )\" and \"{ }\" together)");
  }
}

// On a small stack, text from a few levels (parsed right there) to far
// more than the stack holds (parsed on a deep one) reads, from text, a
// file and a pipe.
TEST(ReadRdf, ASmallStackReadsAnyNesting) {
  const TempDir dir;
  for (std::size_t levels : {1, 64, 65, 1000, 5000}) {
    for (const auto& nest : kNests) {
      const std::string text = nest.text(levels);
      SCOPED_TRACE(std::to_string(levels) + " " + text.substr(0, 60));
      const std::string file = dir.write("nest.ttl", text);
      std::size_t sizes[3] = {0, 0, 0};
      Error errs[3];
      ASSERT_TRUE(runOnStackOf(kSmallStack, [&] {
        RdfDataset fromText;
        errs[0] = readRdf(text, fromText, syntax(nest.syntax));
        sizes[0] = fromText.size();
        RdfDataset fromFile;
        errs[1] = readRdfFile(file, fromFile, syntax(nest.syntax));
        sizes[1] = fromFile.size();
        RdfDataset fromPipe;
        std::string path;
        errs[2] = readThroughPipe(text, fromPipe, syntax(nest.syntax), path);
        sizes[2] = fromPipe.size();
      }));
      for (int i = 0; i < 3; ++i) {
        ASSERT_FALSE(errs[i]) << i << ": " << errs[i].message();
        EXPECT_EQ(sizes[i], nest.quads(levels)) << i;
      }
    }
  }
}

// Brackets in strings of every quoting (with escaped quotes), IRIs,
// comments and escapes of prefixed names do not nest: with far more of
// them than the bound, text nested right to the bound reads, and one
// level more fails where it opens.
TEST(ReadRdf, BracketsInStringsIrisAndCommentsDoNotNest) {
  const std::string many(3 * kMaxRdfNesting, '[');
  const std::string parens(3 * kMaxRdfNesting, '(');
  const std::string front = "@prefix e: <http://e/> .\n# " + many + "{(\n" + "e:s e:p \"" + many +
                            "\\\"(\" , '" + parens + "\\'[' , \"\"\"" + many + "\"\"{\"\"\" , '''" +
                            parens + "''[''' , <http://e/" + parens + "[> , e:a\\(\\(\\( .\n";
  const Nest nest{RdfSyntax::Turtle,
                  "e:s e:q ",
                  0,
                  "[ e:p ",
                  " ]",
                  "e:o",
                  " .",
                  [](std::size_t n) { return n + 1; }};
  RdfDataset dataset;
  const Error err = readRdf(front + nest.text(kMaxRdfNesting), dataset, syntax(RdfSyntax::Turtle));
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(dataset.size(), 6 + nest.quads(kMaxRdfNesting));
  EXPECT_EQ(spell(dataset, dataset.quads()[0]),
            "<http://e/s> <http://e/p> " + many + "\"(|" + std::string(kXsd) + "string| -");
  EXPECT_EQ(spell(dataset, dataset.quads()[2]),
            "<http://e/s> <http://e/p> " + many + "\"\"{|" + std::string(kXsd) + "string| -");
  EXPECT_EQ(spell(dataset, dataset.quads()[4]),
            "<http://e/s> <http://e/p> <http://e/" + parens + "[> -");
  EXPECT_EQ(spell(dataset, dataset.quads()[5]), "<http://e/s> <http://e/p> <http://e/a(((> -");

  RdfDataset tooDeep;
  const Error over =
      readRdf(front + nest.text(kMaxRdfNesting + 1), tooDeep, syntax(RdfSyntax::Turtle), "in");
  ASSERT_TRUE(over);
  EXPECT_TRUE(std::string(over.message())
                  .starts_with("in:4:" + std::to_string(nest.column(kMaxRdfNesting + 1)) +
                               ": nested more than 10000 levels deep"))
      << over.message();
}

// Bad input: the line and column of the byte that is wrong, and how the
// message starts.
struct ErrorCase {
  RdfSyntax syntax;
  std::string text;
  std::string at;
  const char* starts;
};

std::string repeated(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

std::string manyStatements(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    text += "<http://a/s> <http://a/p> <http://a/o" + std::to_string(i) + "> .\n";
  }
  return text;
}

const ErrorCase kErrors[] = {
    // The column where the scheme cannot go on.
    {RdfSyntax::NQuads, "<s> <http://a/p> <http://a/o> .", "1:3", "missing IRI scheme"},
    {RdfSyntax::NTriples, "<http://a/s> <http://a/p> <rel> .", "1:31", "missing IRI scheme"},
    {RdfSyntax::NQuads, "<http://a/s> <http://a/p> \"bad\\q\" .", "1:32", "invalid escape `\\q'"},
    // Columns of later lines count from 1 too.
    {RdfSyntax::NQuads, "<http://a/s> <http://a/p> \"x\" .\n<http://a/s> <http://a/p> \"x\\q\" .",
     "2:30", "invalid escape"},
    {RdfSyntax::NQuads, "<http://a/s> <http://a/p> \"\\u00G0\" .", "1:32",
     "invalid hexadecimal digit `G'"},
    {RdfSyntax::NQuads, "<http://a/s> <http://a/p> <http://a/o> <http://a/g> <http://a/x> .",
     "1:53", "expected `.', not `<'"},
    // A literal as subject: serd stops without a word; the statement's start.
    {RdfSyntax::NQuads,
     "<http://a/s> <http://a/p> <http://a/o> .\n\n  \"x\" <http://a/p> <http://a/o> .", "3:3",
     "expected a subject: an IRI or a blank node"},
    {RdfSyntax::NQuads, "<http://a/s> <http://a/p> <http://a/o> . trailing", "1:42",
     "expected a subject"},
    // The "@" of a bad language tag, in a collection too.
    {RdfSyntax::NQuads, "<http://a/s> <http://a/p> \"x\"@en-- .", "1:30",
     "invalid language tag \"en--\""},
    {RdfSyntax::Turtle, "@prefix : <http://ex/> .\n:s :p ( \"a\"@en \"b\"@x- ) .", "2:19",
     "invalid language tag \"x-\""},
    {RdfSyntax::Turtle, "<http://a/s> <http://a/p> \"x\" ; <http://a/q> \"y\"@-x .", "1:50",
     "unexpected `-'"},
    // The backslash of an escape that gives a surrogate, in a literal or
    // an IRI.
    {RdfSyntax::NQuads,
     "<http://a/s> <http://a/p> <http://a/o> .\n  <http://a/s> <http://a/p> \"\\uD800\" .", "2:30",
     "an escape gives a surrogate code point"},
    {RdfSyntax::NQuads, "<http://a/\\uD800> <http://a/p> <http://a/o> .", "1:11",
     "an escape gives a surrogate"},
    {RdfSyntax::Turtle, "<http://a/s> <http://a/p> <http://a/\\uDC00> .", "1:37",
     "an escape gives a surrogate"},
    {RdfSyntax::Turtle, "<http://a/s> <http://a/p> '''x\\U0000DFFF''' .", "1:31",
     "an escape gives a surrogate"},
    // Serd takes the first of two dots for a part of the label.
    {RdfSyntax::NQuads,
     "<http://a/s> <http://a/p> <http://a/o> .\n<http://a/s> <http://a/p> _:o0..", "2:27",
     "blank node label _:o0. ends with '.'"},
    {RdfSyntax::Turtle, "<http://a/s> <http://a/p> ( _:b1.. ) .", "1:29",
     "blank node label _:b1. ends with '.'"},
    {RdfSyntax::NTriples, "<http://a/s> <http://a/p> <http://a/o> <http://a/g> .", "1:40",
     "a graph term is not N-Triples"},
    {RdfSyntax::NTriples, "<http://a/s> <http://a/p> \"x\"^^<http://a/t> _:g .", "1:45",
     "a graph term is not N-Triples"},
    // Text that ends inside a statement.
    {RdfSyntax::NQuads, "<http://a/s> <http://a/p> \"abc", "1:31", "end of file in short string"},
    {RdfSyntax::NQuads,
     "<http://a/s> <http://a/p> <http://a/o> .\n<http://a/s> <http://a/p> <http://a/o>", "2:39",
     "expected `<', not the end of the text"},
    {RdfSyntax::Turtle, "@prefix : <http://ex/> .\n:s :p :o", "2:9", "unexpected end of file"},
    // A long string never closed: its opening quotes, however far the end.
    {RdfSyntax::Turtle, "<http://a/s> <http://a/p> \"\"\"abc\n\nmore .\n", "1:27",
     "a long string opened here is not closed"},
    {RdfSyntax::TriG, "{ <http://a/s> <http://a/p> 'x', '''abc \\''' }\n", "1:34",
     "a long string opened here is not closed"},
    // ... but a fault inside it comes first.
    {RdfSyntax::Turtle, "<http://a/s> <http://a/p> \"\"\"ab\\qc\n\nmore .", "1:33",
     "invalid escape `\\q'"},
    // A NUL byte, wherever it is.
    {RdfSyntax::NQuads, std::string("<http://a/s> <http://a/p> \"ab\0c\" .", 34), "1:30",
     "a NUL byte"},
    {RdfSyntax::NQuads, std::string("<http://a/s> <http://a/p> <http://a/o> .\n\0", 42), "2:1",
     "a NUL byte"},
    {RdfSyntax::Turtle, std::string("# \0\n<http://a/s> <http://a/p> <http://a/o> .", 43), "1:3",
     "a NUL byte"},
    // Turtle's own: the first byte of a prefixed name whose prefix is
    // undefined, the "<" of a relative IRI with no base in force.
    {RdfSyntax::Turtle, "@prefix : <http://ex/> .\n:s :p un:o .", "2:7",
     "undefined prefix in un:o"},
    {RdfSyntax::Turtle, "PREFIX p: <http://p/>\np:s p:p [ p:q un:x ] .", "2:15",
     "undefined prefix in un:x"},
    {RdfSyntax::Turtle, "<http://a/s> <http://a/p> <o> .", "1:27",
     "relative IRI <o> and no base IRI to resolve it against"},
    {RdfSyntax::Turtle, "<http://a/s> <http://a/p> \"x\"^^<t> .", "1:32", "relative IRI <t>"},
    {RdfSyntax::Turtle, "@base <rel> .", "1:7", "relative IRI <rel>"},
    {RdfSyntax::Turtle, "@prefix p: <rel> .", "1:12", "relative IRI <rel>"},
    {RdfSyntax::Turtle, "@prefix : <http://ex/> .\n:g { :s :p :o }", "2:1",
     "a graph is not Turtle (read the text as TriG)"},
    {RdfSyntax::Turtle, "\"x\" <http://a/p> <http://a/o> .", "1:1", "bad verb"},
    // A stray closing bracket.
    {RdfSyntax::Turtle, manyStatements(500) + "<http://a/s> <http://a/p> <http://a/o> . }",
     "501:42", "invalid statement"},
    {RdfSyntax::TriG, "{ <http://a/s> <http://a/p> <http://a/o> }\n  }", "2:3",
     "invalid statement"},
    {RdfSyntax::Turtle, "<http://a/s> <http://a/p> <http://a/o> . ]", "1:42", "bad verb"},
    // A label no text may write, which the reader keeps for its own use.
    {RdfSyntax::Turtle,
     "<http://a/s> <http://a/p> <http://a/o> .\n_:-x <http://a/p> <http://a/o> .", "2:1",
     "a blank node label cannot start with '-'"},
    // Nesting past the bound, from a pipe too.
    {RdfSyntax::Turtle, kNests[0].text(kMaxRdfNesting + 1),
     "1:" + std::to_string(kNests[0].column(kMaxRdfNesting + 1)), "nested more than 10000"},
    // Deeper than a small stack holds, with a fault found in a statement.
    {RdfSyntax::Turtle,
     "<http://a/s> <http://a/p> " + repeated("[ <http://a/p> ", 100) + "\"x\"@en--" +
         repeated(" ]", 100) + " .",
     "1:1530", "invalid language tag \"en--\""},
};

// Text, a file (read by pages, then again a byte at a time to place a
// fault found in a statement) and a pipe (read a byte at a time from the
// start, since it cannot be read twice) give the same error, and from the
// pipe as from the text the statements before it.
TEST(ReadRdf, BadInputIsAnErrorAtItsByte) {
  const TempDir dir;
  for (const auto& c : kErrors) {
    SCOPED_TRACE(c.text.substr(0, 200));
    const std::string want = c.at + ": " + c.starts;
    RdfDataset fromText;
    const Error textErr = readRdf(c.text, fromText, syntax(c.syntax), "in");
    ASSERT_TRUE(textErr);
    const std::string message(textErr.message());
    EXPECT_TRUE(message.starts_with("in:" + want)) << message;

    const std::string file = dir.write("bad", c.text);
    RdfDataset fromFile;
    const Error fileErr = readRdfFile(file, fromFile, syntax(c.syntax));
    ASSERT_TRUE(fileErr);
    EXPECT_EQ(std::string(fileErr.message()), file + message.substr(2));

    RdfDataset fromPipe;
    std::string path;
    const Error pipeErr = readThroughPipe(c.text, fromPipe, syntax(c.syntax), path);
    ASSERT_TRUE(pipeErr);
    EXPECT_EQ(std::string(pipeErr.message()), path + message.substr(2));
    EXPECT_EQ(toNQuads(fromPipe), toNQuads(fromText));
  }
}

// Pages of 64 KiB go to the parser, looked at one after another: a token
// that starts a few bytes before a page ends and goes on in the next
// reads and is placed as anywhere else, from text and from a pipe.
struct SecondLine {
  const char* text;    // the second line; the first is a comment
  std::size_t column;  // the byte put at each place around a page's end
  const char* want;    // the error after "in:2:", or the N-Quads
};
const SecondLine kAcrossPages[] = {
    {"_:b1 <http://a/p> _:B1 .", 3, "_:b1 <http://a/p> _:B1 .\n"},
    {"_:b1 <http://a/p> _:B1 .", 1, "_:b1 <http://a/p> _:B1 .\n"},
    {"<http://a/s> <http://a/p> \"x\"@en-- .", 30, "30: invalid language tag \"en--\""},
    {"<http://a/s> <http://a/p> un:o .", 27, "27: undefined prefix in un:o"},
    {"<http://a/s> <http://a/p> <o> .", 27, "27: relative IRI <o>"},
    {"<http://a/s> <http://a/p> \"\\uD800\" .", 28, "28: an escape gives a surrogate"},
    {"<http://a/s> <http://a/p> \"\\uD800\" .", 32, "28: an escape gives a surrogate"},
    {"_:-x <http://a/p> <http://a/o> .", 3, "1: a blank node label cannot start with '-'"},
    {"<http://a/s> <http://a/p> ( _:x.. ) .", 30, "29: blank node label _:x. ends with '.'"},
    {"<http://a/s> <http://a/p> '''x", 27, "27: a long string opened here is not closed"},
};

TEST(ReadRdf, TokensAcrossPagesReadAndArePlaced) {
  constexpr std::size_t kPage = std::size_t{1} << 16;
  for (const auto& c : kAcrossPages) {
    for (std::size_t at = kPage - 5; at <= kPage + 5; ++at) {
      // The byte at `column` of the second line is the `at`-th of the text.
      const std::string text = "#" + std::string(at - c.column - 1, 'x') + "\n" + c.text;
      ASSERT_EQ(text[at], c.text[c.column - 1]);
      SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(at));
      RdfDataset fromText;
      const Error textErr = readRdf(text, fromText, syntax(RdfSyntax::Turtle), "in");
      RdfDataset fromPipe;
      std::string path;
      const Error pipeErr = readThroughPipe(text, fromPipe, syntax(RdfSyntax::Turtle), path);
      if (std::string_view(c.want).starts_with("_:")) {
        ASSERT_FALSE(textErr) << textErr.message();
        ASSERT_FALSE(pipeErr) << pipeErr.message();
        EXPECT_EQ(toNQuads(fromText), c.want);
        EXPECT_EQ(toNQuads(fromPipe), c.want);
        continue;
      }
      ASSERT_TRUE(textErr);
      ASSERT_TRUE(pipeErr);
      EXPECT_TRUE(std::string(textErr.message()).starts_with(std::string("in:2:") + c.want))
          << textErr.message();
      EXPECT_EQ(std::string(pipeErr.message()), path + std::string(textErr.message()).substr(2));
    }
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
  const TempDir tempDir;
  const std::filesystem::path dir = tempDir.path();
  // Past one page, so the file is read in several.
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    text += "<http://a/s" + std::to_string(i) + "> <http://a/p> \"" + std::string(40, 'v') +
            "\" _:g .\n";
  }
  const std::string good = tempDir.write("good.nq", text);
  const std::string bad =
      tempDir.write("bad.ttl", "@prefix : <http://ex/> .\n:s :p :o .\n:s :p no:o .\n");

  RdfDataset fromFile;
  ASSERT_FALSE(readRdfFile(good, fromFile));
  RdfDataset fromText;
  ASSERT_FALSE(readRdf(text, fromText));
  EXPECT_EQ(fromFile.size(), 2000u);
  EXPECT_EQ(toNQuads(fromFile), toNQuads(fromText));

  RdfDataset dataset;
  Error err = readRdfFile(bad, dataset, syntax(RdfSyntax::Turtle));
  ASSERT_TRUE(err);
  EXPECT_EQ(std::string(err.message()), bad + ":3:7: undefined prefix in no:o");
  EXPECT_EQ(dataset.size(), 1u);

  err = readRdfFile((dir / "missing.nq").string(), dataset);
  ASSERT_TRUE(err);
  EXPECT_EQ(std::string(err.message()),
            "open " + (dir / "missing.nq").string() + ": No such file or directory");
  err = readRdfFile(dir.string(), dataset);
  ASSERT_TRUE(err);
  EXPECT_EQ(std::string(err.message()), "read " + dir.string() + ": Is a directory");
}

TEST(ParseRdfSyntax, KnowsTheFourNamesAndTheirMediaTypes) {
  const std::pair<const char*, RdfSyntax> known[] = {
      {"nquads", RdfSyntax::NQuads},
      {"ntriples", RdfSyntax::NTriples},
      {"turtle", RdfSyntax::Turtle},
      {"trig", RdfSyntax::TriG},
      {"application/n-quads", RdfSyntax::NQuads},
      {"application/n-triples", RdfSyntax::NTriples},
      {"Text/Turtle; charset=utf-8", RdfSyntax::Turtle},
      {"application/trig ;q=1", RdfSyntax::TriG}};
  for (const auto& [name, want] : known) {
    RdfSyntax got = RdfSyntax::NQuads;
    EXPECT_TRUE(parseRdfSyntax(name, got)) << name;
    EXPECT_EQ(got, want) << name;
  }
  for (const char* name :
       {"", "NQuads", "n-quads", "ttl", "turtle ", "application/turtle", "text/n-quads", ";"}) {
    RdfSyntax got = RdfSyntax::TriG;
    EXPECT_FALSE(parseRdfSyntax(name, got)) << name;
    EXPECT_EQ(got, RdfSyntax::TriG) << name;
  }
}

}  // namespace
}  // namespace orvid
