/*
 * Tests how a parsed context is used to shorten IRIs and how it is written back as JSON. Most
 * tests are tables: a row's JSON context goes through contextFrom, one call runs on the result,
 * and the outcome is compared with the row's expected text, the row's name being added to failure
 * messages. The sections follow the data, from the order in which terms are visited, to the
 * inverse context built in that order, to picking a term from it, to compacting a whole IRI. The
 * inverse is built on demand and kept in the Context, so tests that look at that field start from
 * a context of their own. The last part serialises fixed, generated and layered contexts, and the
 * round-trip tests parse the output again to check that nothing was lost.
 */
#include "orvid/compactionApi.hpp"
#include "orvid/detail/inverseOrder.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvid/context.hpp"
#include "orvid/contextApi.hpp"
#include "orvid/error.hpp"
#include "orvid/jsonUtils.hpp"
#include "orvid/utils.hpp"
#include "tests/testSupport.hpp"

namespace orvid {
namespace {

using test::definitionsOf;
using test::json;
using test::show;

// The base every context below starts from, unless a case says otherwise.
constexpr const char* kBase = "http://ex/base/";

// Prints both documents on failure, since deepEqual yields only a yes or no. It uses EXPECT, so a
// table goes on to its next row after a mismatch.
void expectSameDocument(const Value& got, const Value& want) {
  EXPECT_TRUE(deepEqual(got, want)) << "got:\n" << show(got) << "\nwant:\n" << show(want);
}

// Each call makes its own Options, so contexts of different cases share no settings. Base is the
// only option changed here; a case that needs another one passes it in.
Context freshContext(const char* base = kBase) {
  auto options = std::make_shared<Options>();
  options->Base = base;
  Context ctx;
  ctx.init(options);
  return ctx;
}

// A fresh context with `localContext` applied to it.
Context contextFrom(const char* localContext, const char* base = kBase) {
  // The error is reported with EXPECT because gtest's ASSERT macros cannot be used in a function
  // that returns a value. A caller therefore still gets a context after a failed parse, and may
  // report follow-up failures for the same row.
  auto [ctx, err] = parse(freshContext(base), json(localContext));
  EXPECT_FALSE(err) << err.message() << " in " << localContext;
  // A structured binding is not moved implicitly on return, so without std::move this would ask
  // for a copy of the Context.
  return std::move(ctx);
}

// ---------------------------------------------------------------------------
// Visiting order

struct LessCase {
  const char* a;
  const char* b;
  // Whether `a` sorts strictly before `b`.
  bool want;
};

// Pairs are mostly given both ways round to pin down a strict order, and the equal pair must give
// false, as a sort's comparison requires. The last two rows have strings of two bytes each, so
// length does not decide and the first bytes do: 0x61 against 0xc3. Compared as signed characters,
// 0xc3 would be negative and come first.
const LessCase kLessCases[] = {
    {"B", "a", true},  // upper case sorts before lower case
    {"a", "B", false},
    {"z", "aa", true},  // length decides before bytes
    {"aa", "z", false},
    {"", "a", true},
    {"a", "a", false},
    // Bytes are unsigned: a UTF-8 lead byte sorts after ASCII.
    {"ab", "\xc3\xa9", true},
    {"\xc3\xa9", "ab", false},
};

TEST(InverseOrder, Less) {
  for (const auto& c : kLessCases) {
    // Converting `c.a` to std::string first makes the rest a string concatenation; two char
    // pointers cannot be added.
    SCOPED_TRACE(std::string(c.a) + " < " + c.b);
    EXPECT_EQ(inverseLess(c.a, c.b), c.want);
  }
}

TEST(InverseOrder, SortShortestThenBytewise) {
  // The one-byte keys come first, in byte order B (0x42), a (0x61), b (0x62). Only then come the
  // two-byte keys, where the second byte separates "aa" from "ab".
  std::vector<std::string> keys = {"ab", "B", "b", "aa", "a"};
  specialSortInverse(keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "b", "aa", "ab"}));

  // An empty list must be accepted and left empty.
  std::vector<std::string> none;
  specialSortInverse(none);
  EXPECT_TRUE(none.empty());
}

TEST(InverseOrder, SliceOperations) {
  std::vector<std::string> keys = {"bb", "a", "C"};
  // The slice works on `keys` itself and not on a copy, which is why the swap below can be checked
  // through the vector. The Less checks depend on the starting positions 0 "bb", 1 "a", 2 "C", so
  // they have to come before the swap.
  InverseSlice slice{keys};
  EXPECT_EQ(slice.Len(), 3u);
  EXPECT_TRUE(slice.Less(1, 0));
  EXPECT_FALSE(slice.Less(1, 2));  // "C" before "a"
  EXPECT_TRUE(slice.Less(2, 1));
  // Exchanging the two ends is enough to bring these three keys into visiting order.
  slice.Swap(0, 2);
  EXPECT_EQ(keys, (std::vector<std::string>{"C", "a", "bb"}));
}

// ---------------------------------------------------------------------------
// Building the inverse context

struct InverseCase {
  const char* name;
  const char* context;
  // The expected inverse, nested as IRI, then container, then "@language" or "@type", then the
  // value looked up, which leads to the chosen term.
  const char* want;
};

// A slot belongs to the first term that claims it, and terms are visited shortest first, then by
// bytes. In the second row B comes before a, b, aa and ab and so holds both slots. With default
// language "de", the term x is visited before the longer "plain" and takes the "de" slot, leaving
// "plain" only the "@none" slots. Under "@null", "le" beats "ln" by its bytes, while "n" beats
// "ee" by its length. A container entry has both the "@language" and "@type" maps even when one
// stays empty.
const InverseCase kInverseCases[] = {
    {"no terms", "{}", "{}"},
    {"first in visiting order holds every slot",
     R"({"ab": "http://ex/p", "B": "http://ex/p", "b": "http://ex/p", "aa": "http://ex/p",
         "a": "http://ex/p"})",
     R"({"http://ex/p": {"@none": {"@language": {"@none": "B"}, "@type": {"@none": "B"}}}})"},
    {"shorter plain term wins", R"({"long": "http://ex/p", "s": "http://ex/p"})",
     R"({"http://ex/p": {"@none": {"@language": {"@none": "s"}, "@type": {"@none": "s"}}}})"},
    {"plain term with a default language", R"({"@language": "DE", "p": "http://ex/p"})",
     R"({"http://ex/p": {"@none": {"@language": {"de": "p", "@none": "p"},
                                   "@type": {"@none": "p"}}}})"},
    {"language term takes the default language's slot first",
     R"({"@language": "de", "x": {"@id": "http://ex/p", "@language": "de"},
         "plain": "http://ex/p"})",
     R"({"http://ex/p": {"@none": {"@language": {"de": "x", "@none": "plain"},
                                   "@type": {"@none": "plain"}}}})"},
    {"null and empty language both file under @null",
     R"({"ln": {"@id": "http://ex/p", "@language": null},
         "le": {"@id": "http://ex/p", "@language": ""},
         "lx": {"@id": "http://ex/p", "@language": "en"},
         "n": {"@id": "http://ex/q", "@language": null},
         "ee": {"@id": "http://ex/q", "@language": ""}})",
     R"({"http://ex/p": {"@none": {"@language": {"@null": "le", "en": "lx"}, "@type": {}}},
         "http://ex/q": {"@none": {"@language": {"@null": "n"}, "@type": {}}}})"},
    {"type mappings stay out of the language map",
     R"({"u": {"@id": "http://ex/p", "@type": "@id"}, "t": {"@id": "http://ex/p", "@type": "@id"},
         "tv": {"@id": "http://ex/p", "@type": "http://ex/T"},
         "tw": {"@id": "http://ex/p", "@type": "@vocab"}})",
     R"({"http://ex/p": {"@none": {"@language": {},
                                   "@type": {"@id": "t", "http://ex/T": "tv", "@vocab": "tw"}}}})"},
    {"reverse term with a type is filed only under @reverse",
     R"({"r": {"@reverse": "http://ex/p", "@type": "@id"},
         "rs": {"@reverse": "http://ex/q", "@container": "@set"}})",
     R"({"http://ex/p": {"@none": {"@language": {}, "@type": {"@reverse": "r"}}},
         "http://ex/q": {"@set": {"@language": {}, "@type": {"@reverse": "rs"}}}})"},
    {"two containers for one IRI",
     R"({"l": {"@id": "http://ex/p", "@container": "@list"}, "p": "http://ex/p"})",
     R"({"http://ex/p": {"@list": {"@language": {"@none": "l"}, "@type": {"@none": "l"}},
                         "@none": {"@language": {"@none": "p"}, "@type": {"@none": "p"}}}})"},
    {"null definitions are skipped", R"({"a": null, "b": {"@id": null}, "p": "http://ex/p"})",
     R"({"http://ex/p": {"@none": {"@language": {"@none": "p"}, "@type": {"@none": "p"}}}})"},
};

TEST(InverseContext, Table) {
  for (const auto& c : kInverseCases) {
    SCOPED_TRACE(c.name);
    Context ctx = contextFrom(c.context);
    Object got = ctx.getInverse();
    // Stops before a missing inverse is wrapped in a Value and compared. As an ASSERT it ends the
    // whole table, not just this row.
    ASSERT_TRUE(got);
    expectSameDocument(Value(got), json(c.want));
  }
}

TEST(InverseContext, BuiltOnceAndKept) {
  // A context without terms tells "not built yet" apart from "built and empty": the field starts
  // out unset, and after the call it holds an object with no entries.
  Context empty = freshContext();
  EXPECT_FALSE(empty.inverse);
  Object first = empty.getInverse();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->empty());
  EXPECT_EQ(empty.inverse, first);
  EXPECT_EQ(empty.getInverse(), first);

  // The same check with a term present, where there is something to build.
  Context ctx = contextFrom(R"({"p": "http://ex/p"})");
  Object built = ctx.getInverse();
  EXPECT_EQ(ctx.getInverse(), built);
}

// A clone must not take over the inverse already built for its source. If it did, the term added
// to the copy would be missing from the copy's inverse, and compaction would never choose it.
TEST(InverseContext, CloneBuildsItsOwn) {
  Context source = contextFrom(R"({"p": "http://ex/p"})");
  Object built = source.getInverse();
  // A deep copy taken now gives the last check something independent to compare with; a second
  // handle to the same object would change along with it.
  Value snapshot = deepCopy(Value(built));

  Context copy = source.clone();
  EXPECT_FALSE(copy.inverse);
  // Written straight into the definitions, bypassing parse, so it has to be in stored form: a full
  // IRI under "@id" and "@reverse" as a boolean. It must also happen before the copy's first
  // getInverse, because the result is kept from then on.
  copy.termDefinitions.set("q", json(R"({"@id": "http://ex/q", "@reverse": false})").getObject());

  Object own = copy.getInverse();
  ASSERT_TRUE(own);
  EXPECT_NE(own, built);
  expectSameDocument(
      Value(own),
      json(R"({"http://ex/p": {"@none": {"@language": {"@none": "p"}, "@type": {"@none": "p"}}},
               "http://ex/q": {"@none": {"@language": {"@none": "q"}, "@type": {"@none": "q"}}}})"));
  // Building the copy's inverse must neither replace the source's inverse nor alter its contents.
  EXPECT_EQ(source.inverse, built);
  expectSameDocument(Value(built), snapshot);
}

// ---------------------------------------------------------------------------
// Term selection

TEST(SelectTerm, ContainersBeforePreferredValues) {
  // The two terms share an IRI but are filed apart: "s" under "@set" with the value "@none", "i"
  // under "@none" with the type "@id". The test does not call getInverse, so selectTerm has to
  // work on a context whose inverse is not built yet.
  Context ctx = contextFrom(R"({"s": {"@id": "http://ex/p", "@container": "@set"},
                                "i": {"@id": "http://ex/p", "@type": "@id"}})");
  struct Case {
    const char* name;
    std::vector<std::string_view> containers;
    const char* typeLanguage;
    std::vector<std::string_view> preferredValues;
    const char* want;  // nullptr: no term
  };
  // The container list is the outer search and the preferred values the inner one. In the first
  // row "@set" has no "@id" entry, but its "@none" entry gives "s" before the container "@none" is
  // looked at, even though "i" matches "@id" exactly. Swapping the containers gives "i". In the
  // third row the container is there but its "@language" map is empty, as "i" has a type; in the
  // fourth neither container is filed for this IRI.
  const Case cases[] = {
      {"earlier container wins", {"@set", "@none"}, "@type", {"@id", "@none"}, "s"},
      {"container order is the caller's", {"@none", "@set"}, "@type", {"@id", "@none"}, "i"},
      {"nothing in that map", {"@none"}, "@language", {"@none"}, nullptr},
      {"container not filed", {"@list", "@index"}, "@type", {"@id", "@none"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = selectTerm(ctx, "http://ex/p", c.containers, c.typeLanguage, c.preferredValues);
    // The null case needs a branch of its own, because comparing a string with a null char pointer
    // is undefined.
    if (c.want == nullptr) {
      // The streamed `*got` is evaluated only when the check fails, which is exactly when there is
      // a value to read.
      EXPECT_FALSE(got.has_value()) << *got;
    } else {
      // Compares the text with the optional's content; an empty optional counts as unequal and
      // fails the check.
      EXPECT_EQ(got, c.want);
    }
  }
}

// ---------------------------------------------------------------------------
// IRI compaction

// Terms for one IRI told apart by language.
constexpr const char* kLanguageTerms = R"({
  "en": {"@id": "http://ex/p", "@language": "en"},
  "nl": {"@id": "http://ex/p", "@language": null},
  "plain": "http://ex/p"})";

// The same with a language map container.
constexpr const char* kLanguageMapTerms = R"({
  "lm": {"@id": "http://ex/p", "@container": "@language"},
  "en": {"@id": "http://ex/p", "@language": "en"},
  "plain": "http://ex/p"})";

// Terms for one IRI told apart by type; "obj" and "ni" are node IRIs.
constexpr const char* kTypeTerms = R"({
  "d": {"@id": "http://ex/p", "@type": "http://ex/T"},
  "i": {"@id": "http://ex/p", "@type": "@id"},
  "v": {"@id": "http://ex/p", "@type": "@vocab"},
  "plain": "http://ex/p",
  "obj": "http://ex/obj",
  "ni": {"@id": "http://ex/node", "@type": "@id"}})";

// List terms for one IRI told apart by type and language.
constexpr const char* kListTerms = R"({
  "l": {"@id": "http://ex/p", "@container": "@list"},
  "li": {"@id": "http://ex/p", "@container": "@list", "@type": "@id"},
  "ll": {"@id": "http://ex/p", "@container": "@list", "@language": "en"},
  "ln": {"@id": "http://ex/p", "@container": "@list", "@language": null},
  "lt": {"@id": "http://ex/p", "@container": "@list", "@type": "http://ex/T"},
  "plain": "http://ex/p"})";

// Both terms have the same IRI, so only the reverse flag of the call can tell them apart.
constexpr const char* kReverseTerms =
    R"({"r": {"@reverse": "http://ex/p"}, "plain": "http://ex/p"})";

struct CompactCase {
  const char* name;
  const char* context;
  const char* iri;
  // The value the property would hold, which steers the choice between terms of one IRI; "null"
  // stands for no value.
  const char* value;  // JSON
  bool vocab;
  // True asks for a term defined with "@reverse".
  bool reverse;
  const char* want;
};

// Order matters inside a list: an "en" value followed by a node still gives the "en" list term,
// while the node first gives the general one, "l". For compact IRIs the candidates are ranked like
// terms, and one that is itself a term for another IRI is dropped: with prefixes a, c, bb and dd,
// a:x would win but is taken, so c:x is used. A candidate defined as a term for this very IRI is
// accepted only when the value is null. A vocabulary suffix is likewise refused when a term of
// that name exists, even one defined as null.
const CompactCase kCompactCases[] = {
    // Value objects.
    {"language", kLanguageTerms, "http://ex/p", R"({"@value": "x", "@language": "en"})", true,
     false, "en"},
    {"other language", kLanguageTerms, "http://ex/p", R"({"@value": "x", "@language": "fr"})", true,
     false, "plain"},
    {"empty language means no language", kLanguageTerms, "http://ex/p",
     R"({"@value": "x", "@language": ""})", true, false, "nl"},
    {"neither language nor type prefers language null", kLanguageTerms, "http://ex/p",
     R"({"@value": "x"})", true, false, "nl"},
    {"neither language nor type, no term of language null", kLanguageMapTerms, "http://ex/p",
     R"({"@value": 5})", true, false, "plain"},
    {"language container before language term", kLanguageMapTerms, "http://ex/p",
     R"({"@value": "x", "@language": "en"})", true, false, "lm"},
    {"language with index ignores the language", kLanguageMapTerms, "http://ex/p",
     R"({"@value": "x", "@language": "en", "@index": "k"})", true, false, "plain"},
    {"type", kTypeTerms, "http://ex/p", R"({"@value": "x", "@type": "http://ex/T"})", true, false,
     "d"},
    {"other type", kTypeTerms, "http://ex/p", R"({"@value": "x", "@type": "http://ex/U"})", true,
     false, "plain"},
    {"index container",
     R"({"ix": {"@id": "http://ex/p", "@container": "@index"}, "plain": "http://ex/p"})",
     "http://ex/p", R"({"@value": "x", "@index": "k"})", true, false, "ix"},
    {"index container only with an index",
     R"({"ix": {"@id": "http://ex/p", "@container": "@index"}, "plain": "http://ex/p"})",
     "http://ex/p", R"({"@value": "x"})", true, false, "plain"},

    // Node references and null.
    {"node that is a term prefers @vocab", kTypeTerms, "http://ex/p", R"({"@id": "http://ex/obj"})",
     true, false, "v"},
    {"node compacted as a reverse property", kTypeTerms, "http://ex/p",
     R"({"@id": "http://ex/node"})", true, false, "i"},
    {"node on another host prefers @id", kTypeTerms, "http://ex/p",
     R"({"@id": "http://elsewhere/x"})", true, false, "i"},
    {"null prefers @id", kTypeTerms, "http://ex/p", "null", true, false, "i"},
    {"containers before preferred values",
     R"({"s": {"@id": "http://ex/p", "@container": "@set"},
         "i": {"@id": "http://ex/p", "@type": "@id"}})",
     "http://ex/p", "null", true, false, "s"},

    // Lists.
    {"list of one type", kListTerms, "http://ex/p",
     R"({"@list": [{"@value": "1", "@type": "http://ex/T"}, {"@value": "2", "@type": "http://ex/T"}]})",
     true, false, "lt"},
    {"list of one language", kListTerms, "http://ex/p",
     R"({"@list": [{"@value": "a", "@language": "en"}, {"@value": "b", "@language": "en"}]})", true,
     false, "ll"},
    {"list of two languages", kListTerms, "http://ex/p",
     R"({"@list": [{"@value": "a", "@language": "en"}, {"@value": "b", "@language": "de"}]})", true,
     false, "l"},
    {"list of a typed value and a node", kListTerms, "http://ex/p",
     R"({"@list": [{"@value": "1", "@type": "http://ex/T"}, {"@id": "http://ex/n"}]})", true, false,
     "l"},
    {"list of nodes", kListTerms, "http://ex/p",
     R"({"@list": [{"@id": "http://ex/a"}, {"@id": "http://ex/b"}]})", true, false, "li"},
    {"list of plain values", kListTerms, "http://ex/p", R"({"@list": [{"@value": "a"}]})", true,
     false, "ln"},
    {"language then node keeps the language", kListTerms, "http://ex/p",
     R"({"@list": [{"@value": "a", "@language": "en"}, {"@id": "http://ex/n"}]})", true, false,
     "ll"},
    {"node then language loses both", kListTerms, "http://ex/p",
     R"({"@list": [{"@id": "http://ex/n"}, {"@value": "a", "@language": "en"}]})", true, false,
     "l"},
    {"list with index is not matched to list terms", kListTerms, "http://ex/p",
     R"({"@list": [{"@value": "a", "@language": "en"}], "@index": "k"})", true, false, "plain"},
    {"list that is no array is one item", kListTerms, "http://ex/p",
     R"({"@list": {"@value": "a", "@language": "en"}})", true, false, "ll"},
    {"empty list takes the default language",
     R"({"@language": "en", "ll": {"@id": "http://ex/p", "@container": "@list", "@language": "en"},
         "plain": "http://ex/p"})",
     "http://ex/p", R"({"@list": []})", true, false, "ll"},
    {"empty list without a default language",
     R"({"ll": {"@id": "http://ex/p", "@container": "@list", "@language": "en"},
         "plain": "http://ex/p"})",
     "http://ex/p", R"({"@list": []})", true, false, "plain"},

    // Reverse properties.
    {"reverse", kReverseTerms, "http://ex/p", R"({"@id": "http://ex/obj"})", true, true, "r"},
    {"not reverse", kReverseTerms, "http://ex/p", R"({"@id": "http://ex/obj"})", true, false,
     "plain"},
    {"reverse prefers a set",
     R"({"r": {"@reverse": "http://ex/p"},
         "rs": {"@reverse": "http://ex/p", "@container": "@set"}})",
     "http://ex/p", "null", true, true, "rs"},
    {"reverse with index",
     R"({"ri": {"@reverse": "http://ex/p", "@container": "@index"},
         "rs": {"@reverse": "http://ex/p", "@container": "@set"}})",
     "http://ex/p", R"({"@id": "http://ex/obj", "@index": "k"})", true, true, "ri"},

    // Keywords.
    {"keyword alias", R"({"type": "@type"})", "@type", "null", true, false, "type"},
    {"keyword without alias", "{}", "@type", "null", true, false, "@type"},

    // Vocabulary suffix.
    {"vocab suffix", R"({"@vocab": "http://ex/v/"})", "http://ex/v/name", "null", true, false,
     "name"},
    {"suffix blocked by a term",
     R"({"@vocab": "http://ex/v/", "name": "http://ex/other", "v": "http://ex/v/"})",
     "http://ex/v/name", "null", true, false, "v:name"},
    {"suffix blocked by a null term",
     R"({"@vocab": "http://ex/v/", "name": null, "v": "http://ex/v/"})", "http://ex/v/name", "null",
     true, false, "v:name"},
    {"the vocab itself is no suffix", R"({"@vocab": "http://ex/v/", "h": "http://ex/"})",
     "http://ex/v/", "null", true, false, "h:v/"},
    {"no suffix for document IRIs", R"({"@vocab": "http://ex/v/"})", "http://ex/v/name", "null",
     false, false, "../v/name"},

    // Compact IRIs.
    {"shortest candidate", R"({"e": "http://ex/pp/", "ex": "http://ex/"})", "http://ex/pp/x",
     "null", true, false, "e:x"},
    {"equally short: byte-wise least", R"({"a": "http://ex/a/", "B": "http://ex/a/"})",
     "http://ex/a/x", "null", true, false, "B:x"},
    {"candidate that is another term",
     R"({"ex": "http://ex/", "ex:a": "http://other/a", "longer": "http://ex/"})", "http://ex/a",
     "null", true, false, "longer:a"},
    {"many prefixes of one IRI, the best blocked",
     R"({"bb": "http://ex/", "c": "http://ex/", "a": "http://ex/", "a:x": "http://other/",
         "dd": "http://ex/"})",
     "http://ex/x", "null", true, false, "c:x"},
    {"candidate that is this term, value null", R"({"ex": "http://ex/", "ex:a": "http://ex/a"})",
     "http://ex/a", "null", false, false, "ex:a"},
    {"candidate that is this term, with a value", R"({"ex": "http://ex/", "ex:a": "http://ex/a"})",
     "http://ex/a", R"({"@value": "x"})", false, false, "../a"},
    {"terms with a colon or null are no prefixes", R"({"ex:p": "http://ex/", "n": null})",
     "http://ex/x", "null", true, false, "http://ex/x"},

    // Document IRIs.
    {"no term for a document IRI", R"({"t": "http://ex/p"})", "http://ex/p", "null", false, false,
     "../p"},
    {"below the base", "{}", "http://ex/base/doc", "null", false, false, "doc"},
    {"the base itself", "{}", "http://ex/base/", "null", false, false, "./"},
    {"query and fragment kept", "{}", "http://ex/other/x?q=1#f", "null", false, false,
     "../other/x?q=1#f"},
    {"another host as a vocabulary IRI", "{}", "http://elsewhere/x", "null", true, false,
     "http://elsewhere/x"},
    {"no base IRI at all", R"({"@base": null})", "http://elsewhere/x", "null", false, false,
     "http://elsewhere/x"},
};

TEST(CompactIri, Table) {
  for (const auto& c : kCompactCases) {
    SCOPED_TRACE(c.name);
    // A new context per row, so no inverse built for one row can serve another.
    Context ctx = contextFrom(c.context);
    auto [got, err] = compactIri(ctx, c.iri, json(c.value), c.vocab, c.reverse);
    // `got` says nothing useful after an error, so the row stops here, and with it the rest of the
    // table.
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(got, c.want);
  }
}

TEST(CompactIri, AnotherSchemeOrHostFails) {
  struct Case {
    const char* name;
    const char* iri;
  };
  const Case cases[] = {
      {"host", "http://elsewhere/x"},
      {"scheme", "https://ex/base/x"},
  };
  // The term shares the host but is no prefix of either IRI, so it offers no compact IRI that
  // would avoid the error.
  Context ctx = contextFrom(R"({"t": "http://elsewhere/t"})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [got, err] = compactIri(ctx, c.iri, Value(), false, false);
    EXPECT_EQ(err, UNKNOWN_ERROR) << err.message();
    EXPECT_FALSE(got.has_value()) << *got;
  }
}

TEST(CompactIri, AbsentIriBuildsNothing) {
  Context ctx = contextFrom(R"({"p": "http://ex/p"})");
  // No IRI is a valid input: the result is empty without an error. The call must return before it
  // touches the inverse, which the check on the field confirms.
  auto [got, err] = compactIri(ctx, std::nullopt, Value(), true, false);
  EXPECT_FALSE(err);
  EXPECT_FALSE(got.has_value()) << *got;
  EXPECT_FALSE(ctx.inverse);

  // A present IRI builds it even when no term can be chosen.
  auto [doc, docErr] = compactIri(ctx, "http://ex/base/doc", Value(), false, false);
  // The result is compared only once the call is known to have succeeded.
  ASSERT_FALSE(docErr) << docErr.message();
  EXPECT_EQ(doc, "doc");
  EXPECT_TRUE(ctx.inverse);
}

// Values that are not in expanded form are read as far as they go, without
// failing.
TEST(CompactIri, ValuesNotInExpandedForm) {
  // Covers members of the wrong kind: a number as language or as node identifier, a boolean or an
  // array as type, a bare string as list content, and a value that is no object at all.
  const char* values[] = {
      R"({"@value": "x", "@language": 5})",
      R"({"@value": "x", "@type": true})",
      R"({"@id": 5})",
      R"({"@list": "x"})",
      R"({"@list": [{"@value": "x", "@language": null}, {"@value": "y", "@type": ["t"]}]})",
      R"("just a string")",
  };
  // One context serves all values, since compaction adds nothing to it but the inverse, which does
  // not depend on the value.
  Context ctx = contextFrom(kListTerms);
  for (const char* value : values) {
    SCOPED_TRACE(value);
    for (bool reverse : {false, true}) {
      auto [got, err] = compactIri(ctx, "http://ex/p", json(value), true, reverse);
      EXPECT_FALSE(err) << err.message();
      // Which name comes back is left open; the rule is only that such input yields some result
      // and no error, in both directions.
      EXPECT_TRUE(got.has_value());
    }
  }
}

// ---------------------------------------------------------------------------
// Serialisation

struct SerializeCase {
  const char* name;
  const char* context;
  // The whole document expected, with its "@context" wrapper; a context with nothing to write
  // gives an empty object without one.
  const char* want;
};

const SerializeCase kSerializeCases[] = {
    {"nothing to write", "{}", "{}"},
    {"default language only", R"({"@language": "EN"})", R"({"@context": {"@language": "en"}})"},
    {"IRI written in full", R"({"name": "http://ex/base/name", "t": "http://elsewhere/x"})",
     R"({"@context": {"name": "http://ex/base/name", "t": "http://elsewhere/x"}})"},
    {"compact IRI through another term",
     R"({"ns": "http://ex/base/ns/", "p": "http://ex/base/ns/p"})",
     R"({"@context": {"ns": "http://ex/base/ns/", "p": "ns:p"}})"},
    {"vocabulary suffix unless a term of that name exists",
     R"({"@vocab": "http://ex/v#", "a": "http://ex/v#b", "b": "http://ex/v#a",
         "c": "http://ex/v#c", "d": "http://ex/v#x:y"})",
     R"({"@context": {"@vocab": "http://ex/v#", "a": "http://ex/v#b", "b": "http://ex/v#a",
                      "c": "http://ex/v#c", "d": "http://ex/v#x:y"}})"},
    {"vocabulary suffix", R"({"@vocab": "http://ex/v#", "a": "http://ex/v#other"})",
     R"({"@context": {"@vocab": "http://ex/v#", "a": "other"}})"},
    // A candidate that is a term reads back as that term; a suffix with
    // "//" or the prefix "_" reads back as something else again.
    {"compact IRIs that would read back otherwise",
     R"({"ex": "http://ex/", "ex:a": "http://other/", "_": "http://ex/z/",
         "t": "http://ex/a", "u": "http://ex///b", "w": "http://ex/z/c"})",
     R"({"@context": {"ex": "http://ex/", "ex:a": "http://other/", "_": "ex:z/",
                      "t": "http://ex/a", "u": "http://ex///b", "w": "ex:z/c"}})"},
    {"reverse term always has @reverse", R"({"r": {"@reverse": "http://ex/base/r"}})",
     R"({"@context": {"r": {"@reverse": "http://ex/base/r"}}})"},
    {"term read back from the vocabulary without @id",
     R"({"@vocab": "http://ex/v#", "l": {"@id": "http://ex/v#l", "@container": "@list"},
         "r": {"@reverse": "http://ex/v#r"}, "s": "http://ex/v#s"})",
     R"({"@context": {"@vocab": "http://ex/v#", "l": {"@container": "@list"},
                      "r": {"@reverse": "http://ex/v#r"}, "s": "http://ex/v#s"}})"},
    {"compact-IRI term read back through its prefix without @id",
     R"({"ex": "http://ex/", "ex:a": {"@type": "@id"}, "u:v": {"@container": "@set"}})",
     R"({"@context": {"ex": "http://ex/", "ex:a": {"@type": "@id"},
                      "u:v": {"@container": "@set"}}})"},
    {"type keywords kept",
     R"({"ns": "http://ex/base/ns/", "t": {"@id": "http://ex/base/ns/t", "@type": "@id"},
         "v": {"@id": "http://ex/base/v", "@type": "@vocab"}})",
     R"({"@context": {"ns": "http://ex/base/ns/", "t": {"@id": "ns:t", "@type": "@id"},
                      "v": {"@id": "http://ex/base/v", "@type": "@vocab"}}})"},
    {"type written as a term",
     R"({"Ty": "http://ex/base/Ty", "d": {"@id": "http://ex/base/d", "@type": "http://ex/base/Ty"}})",
     R"({"@context": {"Ty": "http://ex/base/Ty",
                      "d": {"@id": "http://ex/base/d", "@type": "Ty"}}})"},
    {"type written as a compact IRI",
     R"({"xsd": "http://www.w3.org/2001/XMLSchema#",
         "d": {"@id": "http://ex/d", "@type": "http://www.w3.org/2001/XMLSchema#date"}})",
     R"({"@context": {"xsd": "http://www.w3.org/2001/XMLSchema#",
                      "d": {"@id": "http://ex/d", "@type": "xsd:date"}}})"},
    {"type written as a vocab suffix",
     R"({"@vocab": "http://ex/v#", "d": {"@id": "http://ex/d", "@type": "http://ex/v#T"}})",
     R"({"@context": {"@vocab": "http://ex/v#", "d": {"@id": "http://ex/d", "@type": "T"}}})"},
    // Naming "a" in the type of "b" and "b" in the type of "a" would make
    // reading back fail with a cycle: a term with a type of its own is
    // never named in a type.
    {"type never names a term with a type",
     R"({"a": {"@id": "http://ex/a", "@type": "http://ex/b"},
         "b": {"@id": "http://ex/b", "@type": "http://ex/a"},
         "c": {"@id": "http://ex/c", "@type": "http://ex/c"}})",
     R"({"@context": {"a": {"@id": "http://ex/a", "@type": "http://ex/b"},
                      "b": {"@id": "http://ex/b", "@type": "http://ex/a"},
                      "c": {"@id": "http://ex/c", "@type": "http://ex/c"}}})"},
    {"languages", R"({"n": {"@id": "http://ex/base/n", "@language": null},
                      "e": {"@id": "http://ex/base/e", "@language": "EN"}})",
     R"({"@context": {"n": {"@id": "http://ex/base/n", "@language": null},
                      "e": {"@id": "http://ex/base/e", "@language": "en"}}})"},
    {"null term", R"({"t": null})", R"({"@context": {"t": null}})"},
    {"base of the options not written", R"({"@base": "http://ex/base/"})", "{}"},
    {"removed base written as null", R"({"@base": null})", R"({"@context": {"@base": null}})"},
    {"own base written", R"({"@base": "http://ex/other/", "t": "http://ex/other/t"})",
     R"({"@context": {"@base": "http://ex/other/", "t": "http://ex/other/t"}})"},
    {"keyword alias", R"({"type": "@type", "id": {"@id": "@id", "@container": "@set"}})",
     R"({"@context": {"type": "@type", "id": {"@id": "@id", "@container": "@set"}}})"},
    {"blank node term", R"({"b": "_:b", "r": {"@reverse": "_:r"}})",
     R"({"@context": {"b": "_:b", "r": {"@reverse": "_:r"}}})"},
};

TEST(Serialize, Table) {
  for (const auto& c : kSerializeCases) {
    SCOPED_TRACE(c.name);
    Context ctx = contextFrom(c.context);
    auto [got, err] = ctx.serialize();
    ASSERT_FALSE(err) << err.message();
    // A call without an error must also deliver an object, and it is needed for the comparison
    // below.
    ASSERT_TRUE(got);
    expectSameDocument(Value(got), json(c.want));
  }
}

// Processing the serialised `context` against a fresh context with the
// same options gives the same term definitions and settings.
void expectRoundTrip(Context& context) {
  auto [written, err] = context.serialize();
  ASSERT_FALSE(err) << err.message();
  ASSERT_TRUE(written);
  // Nothing to write means no "@context" member, so the lookup can come back null. A null Value is
  // parsed in its place, and the checks below then require the fresh context to match the original
  // as it stands.
  const Value* local = written->find("@context");
  Context fresh;
  // The same options are needed because a base equal to the one in the options is not written. A
  // fresh context with another base would differ although nothing was lost.
  fresh.init(context.options);
  auto [again, parseErr] = parse(fresh, local ? *local : Value());
  ASSERT_FALSE(parseErr) << parseErr.describe() << " in\n" << show(Value(written));
  // Compares the term definitions first; the settings kept in `table` are checked separately
  // below, so a failure shows which half was lost.
  EXPECT_TRUE(deepEqual(definitionsOf(again), definitionsOf(context)))
      << "written:\n"
      << show(Value(written)) << "\nread back:\n"
      << show(definitionsOf(again));
  EXPECT_TRUE(deepEqual(Value(again.table), Value(context.table))) << "written:\n"
                                                                   << show(Value(written));
}

// Contexts made of the pieces that make writing them hard: terms that name
// one another, share IRIs, look like compact IRIs, prefixes of types, a
// vocabulary that terms block.
class ContextGenerator {
 public:
  // The seed is the entire state, so a run of the same build repeats the same contexts and a
  // failure can be reproduced.
  explicit ContextGenerator(std::uint32_t seed) : state_(seed) {}

  // Returns JSON text, not a Context, so that each one goes through the same parser as a
  // hand-written context. Each call to below or pick advances the generator, so adding or moving
  // one changes the contexts that follow.
  std::string context() {
    std::string out = "{";
    // Each optional entry brings its own trailing comma. That is valid JSON only because at least
    // one term follows.
    if (below(2) == 0) out += R"("@vocab": ")" + std::string(pick(kBases)) + "\",";
    if (below(4) == 0) out += R"("@language": "de",)";
    // One context in five sets a base: half of those remove it, the others move it away from the
    // options' base.
    if (below(5) == 0) out += below(2) == 0 ? R"("@base": null,)" : R"("@base": "http://ex/o/",)";
    // Gives 1 to 10 terms. Names are drawn with repetition, so one can occur twice in the same
    // object.
    const std::size_t terms = 1 + below(10);
    for (std::size_t i = 0; i < terms; ++i) {
      if (i > 0) out += ',';
      out += '"' + std::string(pick(kTerms)) + "\": " + definition();
    }
    return out + "}";
  }

 private:
  // The first base is a prefix of the other two, so one IRI can often be shortened in more than
  // one way.
  static constexpr const char* kBases[] = {"http://ex/", "http://ex/v#", "http://ex/base/"};
  // Besides plain names there are ones that look like compact IRIs, such as "ex:a", and ones with
  // characters that mean something in an IRI or a keyword: "_", "@x", "x#y" and "a/b".
  static constexpr const char* kTerms[] = {"a",    "b",   "c",   "ex", "v",    "T",   "_",
                                           "ex:a", "v:T", "u:w", "@x", "http", "x#y", "a/b"};
  static constexpr const char* kSuffixes[] = {"", "a", "b", "T", "ex", "x:y", "//z", "ex/a"};

  // Five draws in eight give a full IRI. The others give a bare term name, a name with a suffix,
  // or a keyword or blank node. References by name make definitions depend on one another and may
  // form cycles, which the caller skips as contexts that do not parse.
  std::string iri() {
    switch (below(8)) {
      case 0:
        return pick(kTerms);
      case 1:
        // The std::string is needed: adding a char to a char pointer would move the pointer
        // instead of appending a colon.
        return std::string(pick(kTerms)) + ':' + pick(kSuffixes);
      case 2:
        return pick({"@type", "@id", "_:b"});
      default:
        return std::string(pick(kBases)) + pick(kSuffixes);
    }
  }

  // One draw in six gives null, two give a plain IRI string and the remaining three an object with
  // optional members.
  std::string definition() {
    switch (below(6)) {
      case 0:
        return "null";
      case 1:
      case 2:
        return '"' + iri() + '"';
      default:
        break;
    }
    std::string out = "{";
    // Drawn once and remembered, because the choice of container below depends on it.
    const bool reverse = below(4) == 0;
    out += reverse ? R"("@reverse": ")" + iri() + "\"" : R"("@id": ")" + iri() + "\"";
    if (below(2) == 0) {
      out += R"(, "@type": ")" + (below(3) == 0 ? pick({"@id", "@vocab"}) : iri()) + "\"";
    }
    if (below(3) == 0) {
      // JSON-LD allows a reverse property only set and index containers, so drawing from the full
      // list would mostly produce contexts that are rejected.
      out += R"(, "@container": ")" +
             std::string(reverse ? pick({"@set", "@index"})
                                 : pick({"@list", "@set", "@index", "@language"})) +
             "\"";
    }
    // The upper-case tag checks that the language, stored in lower case after parsing, stays the
    // same through writing and reading.
    if (below(3) == 0) out += below(2) == 0 ? R"(, "@language": null)" : R"(, "@language": "EN")";
    return out + "}";
  }

  // Returns a number from 0 to n - 1; `n` must not be 0. The state advances by a linear
  // congruential step that relies on unsigned wrap-around. The low eight bits are dropped because
  // they repeat after few steps: the lowest one merely alternates, so below(2) would flip on each
  // call. From seed 11 the first state is 1032213998, which shifted gives 4032085, an odd number,
  // so the first context has no vocabulary.
  std::size_t below(std::size_t n) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % n;
  }
  // The array length is deduced from the argument, so the tables above can grow without a change
  // here.
  template <std::size_t N>
  const char* pick(const char* const (&choices)[N]) {
    return choices[below(N)];
  }
  // For choices written in place. The list is gone after the call, but the returned pointer refers
  // to a string literal, which lives on. The list must not be empty, or below would divide by
  // zero.
  const char* pick(std::initializer_list<const char*> choices) {
    return *(choices.begin() + below(choices.size()));
  }
  std::uint32_t state_;
};

TEST(Serialize, RoundTripOverGeneratedContexts) {
  // The fixed seed makes a failing context appear again on the next run.
  ContextGenerator generate(11);
  std::size_t valid = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string text = generate.context();
    // Every third context is parsed with a different Base option, so writing is also tried against
    // options that do not hold kBase.
    auto [context, err] = parse(freshContext(i % 3 == 0 ? "" : kBase), json(text.c_str()));
    if (err) continue;  // many generated contexts are not valid
    ++valid;
    // Puts the generated JSON into the failure message, so the case can be copied into a test of
    // its own.
    SCOPED_TRACE(text);
    expectRoundTrip(context);
    // A failed ASSERT in expectRoundTrip leaves only that function, so the loop has to look for
    // itself. Stopping at the first bad context avoids a flood of reports with the same cause.
    if (HasFailure()) break;
  }
  // Guards against an empty success: if nearly all texts were rejected by parse, the loop would
  // pass while checking almost nothing.
  EXPECT_GT(valid, 500u);
}

// A context built up from several, where terms shadow, extend and remove
// those of earlier ones.
TEST(Serialize, RoundTripOfLayeredContexts) {
  Context context = contextFrom(R"([
      {"@vocab": "http://ex/v#", "ex": "http://ex/", "a": "ex:a", "gone": "http://ex/g",
       "T": "http://ex/T", "d": {"@id": "ex:d", "@type": "http://ex/T"}},
      {"@base": null, "ex": "http://other/", "gone": null, "b": {"@reverse": "ex:b"}},
      {"@language": "fr", "c": {"@id": "a", "@container": "@language"}}])");
  expectRoundTrip(context);
}

}  // namespace
}  // namespace orvid
