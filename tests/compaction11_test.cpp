// Compaction in json-ld-1.1 mode, through `API::Compact`: the maps and
// containers of 1.1 ("@none" keys included), graph containers, "@nest",
// "@included", JSON literals, base directions, type- and property-scoped
// contexts, protected terms overridden by a property's context, lists of
// lists, and the errors; the rows where json-ld-1.0 mode keeps its own
// answer; and for every row that compacts, the check that the result
// expands to what the input did.
//
// Every expected document is worked out by hand from the rules of JSON-LD
// 1.1. Inputs are compact documents, expanded first; keys are visited in
// byte-wise order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <ostream>
#include <string>

#include "orvid/api.hpp"
#include "orvid/error.hpp"
#include "orvid/jsonUtils.hpp"
#include "tests/testSupport.hpp"

namespace orvid {
namespace {

using test::json;
using test::show;

constexpr const char* k11 = "json-ld-1.1";
constexpr const char* k10 = "json-ld-1.0";

struct Case {
  const char* name;
  const char* mode;
  const char* context;  // the compaction context
  const char* input;    // a document with a context of its own
  const char* want;     // the compacted document without its "@context"
  const Error* error = nullptr;
  bool compactArrays = true;
  // The graph's nodes come back as the "@included" nodes of one node of
  // it, as a graph container writes a graph of several nodes.
  bool includedGraph = false;
};

// The input's own context: every property under one vocabulary.
#define DOC(body) R"({"@context": {"@vocab": "http://ex/"}, "@id": "http://ex/a", )" body "}"

const Case kCases[] = {
    // Language maps: a string without a language goes under "@none"; one
    // with a base direction the map term lacks stays out of the map.
    {"language map with none and direction", k11,
     R"({"@vocab": "http://ex/", "l": {"@id": "http://ex/l", "@container": "@language"}})",
     DOC(R"("l": ["plain", {"@value": "hi", "@language": "en"},
                 {"@value": "s", "@language": "ar", "@direction": "rtl"}])"),
     R"({"@id": "http://ex/a", "l": {"@none": "plain", "en": "hi"},
         "http://ex/l": {"@value": "s", "@language": "ar", "@direction": "rtl"}})"},
    {"json-ld-1.0 keeps a plain string out of a language map", k10,
     R"({"@vocab": "http://ex/", "l": {"@id": "http://ex/l", "@container": "@language"}})",
     DOC(R"("l": "plain")"), R"({"@id": "http://ex/a", "http://ex/l": "plain"})"},
    {"language map of sets", k11,
     R"({"@vocab": "http://ex/", "l": {"@id": "http://ex/l", "@container": ["@language", "@set"]}})",
     DOC(R"("l": {"@value": "hi", "@language": "en"})"),
     R"({"@id": "http://ex/a", "l": {"en": ["hi"]}})"},
    {"a number never goes in a language map", k11,
     R"({"@vocab": "http://ex/", "l": {"@id": "http://ex/l", "@container": "@language"}})",
     DOC(R"("l": 5)"), R"({"@id": "http://ex/a", "http://ex/l": 5})"},
    {"index map with none", k11,
     R"({"@vocab": "http://ex/", "i": {"@id": "http://ex/i", "@container": "@index"}})",
     DOC(R"("i": [{"@value": "x", "@index": "k"}, "y"])"),
     R"({"@id": "http://ex/a", "i": {"k": "x", "@none": "y"}})"},
    // A list is written in an index map under its index, never beside it.
    {"lists in an index map", k11,
     R"({"@vocab": "http://ex/", "i": {"@id": "http://ex/i", "@container": "@index"}})",
     R"({"@context": {"@vocab": "http://ex/", "i": {"@id": "http://ex/i", "@container": "@index"}},
         "@id": "http://ex/a", "i": {"k": {"@list": [1, 2]}, "m": [{"@list": [3]}, "x"]}})",
     R"({"@id": "http://ex/a", "i": {"k": {"@list": [1, 2]}, "m": [{"@list": [3]}, "x"]}})"},
    {"a list without an index in an index map", k11,
     R"({"@vocab": "http://ex/", "i": {"@id": "http://ex/i", "@container": "@index"}})",
     DOC(R"("i": {"@list": [1, 2]})"),
     R"({"@id": "http://ex/a", "i": {"@none": {"@list": [1, 2]}}})"},
    {"index map keyed by a property", k11,
     R"({"@vocab": "http://ex/", "byp": {"@id": "http://ex/byp", "@container": "@index",
         "@index": "prop"}})",
     DOC(R"("byp": [{"@id": "http://ex/b", "prop": ["k1", "k2"], "name": "B"},
                   {"@id": "http://ex/c", "name": "C"}])"),
     R"({"@id": "http://ex/a", "byp": {"k1": {"@id": "http://ex/b", "name": "B", "prop": "k2"},
         "@none": {"@id": "http://ex/c", "name": "C"}}})"},
    {"id map", k11, R"({"@vocab": "http://ex/", "m": {"@id": "http://ex/m", "@container": "@id"}})",
     DOC(R"("m": [{"@id": "http://ex/b", "name": "B"}, {"name": "anon"}])"),
     R"({"@id": "http://ex/a", "m": {"http://ex/b": {"name": "B"}, "@none": {"name": "anon"}}})"},
    {"id map of sets", k11,
     R"({"@vocab": "http://ex/", "m": {"@id": "http://ex/m", "@container": ["@id", "@set"]}})",
     DOC(R"("m": {"@id": "http://ex/b", "name": "B"})"),
     R"({"@id": "http://ex/a", "m": {"http://ex/b": [{"name": "B"}]}})"},
    // A type map takes the first type as the key; a node of nothing else
    // becomes a reference.
    {"type map", k11,
     R"({"@vocab": "http://ex/", "m": {"@id": "http://ex/m", "@container": "@type"}})",
     DOC(R"("m": [{"@id": "http://ex/b", "@type": "T", "name": "B"},
                 {"@id": "http://ex/c", "@type": ["T", "U"]}, {"@id": "http://ex/d", "@type": "T"},
                 {"@id": "http://ex/e"}])"),
     R"({"@id": "http://ex/a", "m": {"T": [{"@id": "http://ex/b", "name": "B"},
         {"@id": "http://ex/c", "@type": "U"}, "http://ex/d"], "@none": "http://ex/e"}})"},
    // Graph containers.
    {"graph container", k11,
     R"({"@vocab": "http://ex/", "g": {"@id": "http://ex/g", "@container": "@graph"}})",
     DOC(R"("g": {"@graph": {"@id": "http://ex/b", "name": "B"}})"),
     R"({"@id": "http://ex/a", "g": {"@id": "http://ex/b", "name": "B"}})"},
    {"graph container of sets", k11,
     R"({"@vocab": "http://ex/", "g": {"@id": "http://ex/g", "@container": ["@graph", "@set"]}})",
     DOC(R"("g": {"@graph": {"@id": "http://ex/b", "name": "B"}})"),
     R"({"@id": "http://ex/a", "g": [{"@id": "http://ex/b", "name": "B"}]})"},
    // Several nodes would read back as several graphs.
    {"graph container with several nodes", k11,
     R"({"@vocab": "http://ex/", "g": {"@id": "http://ex/g", "@container": "@graph"}})",
     DOC(R"("g": {"@graph": [{"@id": "http://ex/b", "name": "B"}, {"@id": "http://ex/c", "name": "C"}]})"),
     R"({"@id": "http://ex/a", "g": {"@included": [{"@id": "http://ex/b", "name": "B"},
         {"@id": "http://ex/c", "name": "C"}]}})",
     nullptr, true, true},
    // A plain graph container wraps each value in a graph: a named or
    // indexed graph stays out of it.
    {"named graph stays out of a plain graph container", k11,
     R"({"@vocab": "http://ex/", "g": {"@id": "http://ex/g", "@container": "@graph"}})",
     DOC(R"("g": {"@id": "http://ex/G", "@graph": {"@id": "http://ex/b", "name": "B"}})"),
     R"({"@id": "http://ex/a", "http://ex/g": {"@id": "http://ex/G",
         "@graph": {"@id": "http://ex/b", "name": "B"}}})"},
    {"indexed graph stays out of a plain graph container", k11,
     R"({"@vocab": "http://ex/", "g": {"@id": "http://ex/g", "@container": "@graph"}})",
     DOC(R"("g": {"@index": "x", "@graph": {"@id": "http://ex/b", "name": "B"}})"),
     R"({"@id": "http://ex/a", "http://ex/g": {"@index": "x",
         "@graph": {"@id": "http://ex/b", "name": "B"}}})"},
    {"graph id map", k11,
     R"({"@vocab": "http://ex/", "g": {"@id": "http://ex/g", "@container": ["@graph", "@id"]}})",
     DOC(R"("g": [{"@id": "http://ex/G", "@graph": {"@id": "http://ex/b", "name": "B"}},
                 {"@graph": {"@id": "http://ex/c", "name": "C"}}])"),
     R"({"@id": "http://ex/a", "g": {"http://ex/G": {"@id": "http://ex/b", "name": "B"},
         "@none": {"@id": "http://ex/c", "name": "C"}}})"},
    // What the map key does not hold stays with the graph.
    {"graph id map keeps an index", k11,
     R"({"@vocab": "http://ex/", "g": {"@id": "http://ex/g", "@container": ["@graph", "@id"]}})",
     DOC(R"("g": {"@id": "http://ex/G", "@index": "x", "@graph": {"@id": "http://ex/b", "n": 1}})"),
     R"({"@id": "http://ex/a", "g": {"http://ex/G": {"@graph": {"@id": "http://ex/b", "n": 1},
         "@index": "x"}}})"},
    {"graph index map keeps an id", k11,
     R"({"@vocab": "http://ex/", "g": {"@id": "http://ex/g", "@container": ["@graph", "@index"]}})",
     DOC(R"("g": [{"@id": "http://ex/G", "@index": "x", "@graph": {"@id": "http://ex/b", "n": 1}},
                 {"@index": "y", "@graph": {"@id": "http://ex/c", "name": "C"}}])"),
     R"({"@id": "http://ex/a", "g": {"x": {"@graph": {"@id": "http://ex/b", "n": 1},
         "@id": "http://ex/G"},
         "y": {"@id": "http://ex/c", "name": "C"}}})"},
    {"graph object without a graph container", k11, R"({"@vocab": "http://ex/"})",
     DOC(R"("g": {"@id": "http://ex/G", "@graph": [{"@id": "http://ex/b", "name": "B"}]})"),
     R"({"@id": "http://ex/a", "g": {"@graph": {"@id": "http://ex/b", "name": "B"},
         "@id": "http://ex/G"}})"},
    // Nesting, included nodes, JSON literals.
    {"nested property", k11,
     R"({"@vocab": "http://ex/", "meta": "@nest", "n": {"@id": "http://ex/n", "@nest": "meta"}})",
     DOC(R"("n": "x", "o": "y")"), R"({"@id": "http://ex/a", "meta": {"n": "x"}, "o": "y"})"},
    {"nesting under a term that is no nest", k11,
     R"({"@vocab": "http://ex/", "meta": "http://ex/meta",
         "n": {"@id": "http://ex/n", "@nest": "meta"}})",
     DOC(R"("n": "x")"), nullptr, &INVALID_NEST_VALUE},
    {"included nodes", k11, R"({"@vocab": "http://ex/"})",
     DOC(R"("@included": [{"@id": "http://ex/b", "name": "B"}])"),
     R"({"@id": "http://ex/a", "@included": {"@id": "http://ex/b", "name": "B"}})"},
    {"JSON literal", k11,
     R"({"@vocab": "http://ex/", "j": {"@id": "http://ex/j", "@type": "@json"}})",
     R"({"@context": {"@vocab": "http://ex/", "j": {"@id": "http://ex/j", "@type": "@json"}},
         "@id": "http://ex/a", "j": {"b": [1, 2], "a": true}})",
     R"({"@id": "http://ex/a", "j": {"b": [1, 2], "a": true}})"},
    {"JSON literal without a JSON term", k11, R"({"@vocab": "http://ex/"})",
     R"({"@context": {"@vocab": "http://ex/", "j": {"@id": "http://ex/j", "@type": "@json"}},
         "@id": "http://ex/a", "j": [1, 2]})",
     R"({"@id": "http://ex/a", "j": {"@value": [1, 2], "@type": "@json"}})"},
    // Base directions: a term's, and the context's default.
    {"term with a language and direction", k11,
     R"({"@vocab": "http://ex/", "r": {"@id": "http://ex/r", "@direction": "rtl", "@language": "ar"}})",
     DOC(R"("r": {"@value": "s", "@language": "ar", "@direction": "rtl"})"),
     R"({"@id": "http://ex/a", "r": "s"})"},
    // A value compacts whole or not at all: one whose language the term
    // lacks keeps its direction too.
    {"term with a direction only", k11,
     R"({"@vocab": "http://ex/", "r": {"@id": "http://ex/r", "@direction": "rtl"}})",
     DOC(R"("r": [{"@value": "s", "@language": "ar", "@direction": "rtl"},
                 {"@value": "t", "@direction": "rtl"}])"),
     R"({"@id": "http://ex/a", "r": [{"@value": "s", "@language": "ar", "@direction": "rtl"},
         "t"]})"},
    {"default direction", k11,
     R"({"@vocab": "http://ex/", "@direction": "rtl", "@language": "ar"})",
     DOC(R"("p": [{"@value": "s", "@language": "ar", "@direction": "rtl"},
                 {"@value": "t", "@language": "ar"}, {"@value": "u"}])"),
     R"({"@id": "http://ex/a", "p": ["s", {"@value": "t", "@language": "ar"}, {"@value": "u"}]})"},
    // A term typed "@none" keeps every value as it is.
    {"term typed none", k11,
     R"({"@vocab": "http://ex/", "n": {"@id": "http://ex/n", "@type": "@none"}})",
     DOC(R"("n": ["x", {"@value": "y", "@language": "en"}, {"@id": "http://ex/b"}])"),
     R"({"@id": "http://ex/a", "n": [{"@value": "x"}, {"@value": "y", "@language": "en"},
         {"@id": "http://ex/b"}]})"},
    {"the type keyword as a set", k11,
     R"({"@vocab": "http://ex/", "@type": {"@container": "@set"}})", DOC(R"("@type": "T")"),
     R"({"@id": "http://ex/a", "@type": ["T"]})"},
    // Scoped contexts while compacting.
    {"type-scoped context does not reach nested nodes", k11,
     R"({"@vocab": "http://ex/", "P": {"@id": "http://ex/P",
         "@context": {"name": "http://ex/pname"}}})",
     DOC(R"("@type": "P", "pname": "n", "knows": {"@id": "http://ex/b", "pname": "m"})"),
     R"({"@id": "http://ex/a", "@type": "P", "name": "n",
         "knows": {"@id": "http://ex/b", "pname": "m"}})"},
    {"type-scoped context that propagates", k11,
     R"({"@vocab": "http://ex/", "P": {"@id": "http://ex/P",
         "@context": {"@propagate": true, "name": "http://ex/pname"}}})",
     DOC(R"("@type": "P", "pname": "n", "knows": {"@id": "http://ex/b", "pname": "m"})"),
     R"({"@id": "http://ex/a", "@type": "P", "name": "n",
         "knows": {"@id": "http://ex/b", "name": "m"}})"},
    {"type-scoped contexts through an alias of the type keyword", k11,
     R"({"@vocab": "http://ex/", "type": "@type", "P": {"@id": "http://ex/P",
         "@context": {"label": "http://ex/name"}}})",
     DOC(R"("@type": ["P", "Q"], "name": "n")"),
     R"({"@id": "http://ex/a", "type": ["P", "Q"], "label": "n"})"},
    {"property-scoped context", k11,
     R"({"@vocab": "http://ex/", "knows": {"@id": "http://ex/knows",
         "@context": {"nm": "http://ex/name"}}})",
     DOC(R"("name": "A", "knows": {"@id": "http://ex/b", "name": "B"})"),
     R"({"@id": "http://ex/a", "name": "A", "knows": {"@id": "http://ex/b", "nm": "B"}})"},
    // Below "knows" the protected "name" means another IRI, so the
    // original one is written in full.
    {"property-scoped context overrides a protected term", k11,
     R"({"@vocab": "http://ex/", "@protected": true, "name": "http://ex/name",
         "knows": {"@id": "http://ex/knows", "@context": {"name": "http://ex/nick"}}})",
     DOC(R"("name": "A", "knows": {"@id": "http://ex/b", "nick": "B", "name": "X"})"),
     R"({"@id": "http://ex/a", "name": "A",
         "knows": {"@id": "http://ex/b", "name": "B", "http://ex/name": "X"}})"},
    // Lists.
    {"list of lists", k11,
     R"({"@vocab": "http://ex/", "l": {"@id": "http://ex/l", "@container": "@list"}})",
     R"({"@context": {"@vocab": "http://ex/", "l": {"@id": "http://ex/l", "@container": "@list"}},
         "@id": "http://ex/a", "l": [[1, 2], [3]]})",
     R"({"@id": "http://ex/a", "l": [[1, 2], [3]]})"},
    {"list of lists without a list term", k11, R"({"@vocab": "http://ex/"})",
     DOC(R"("l": {"@list": [{"@list": ["a"]}, "b"]})"),
     R"({"@id": "http://ex/a", "l": {"@list": [{"@list": ["a"]}, "b"]}})"},
    {"two lists under one list term", k11,
     R"({"@vocab": "http://ex/", "l": {"@id": "http://ex/l", "@container": "@list"}})",
     DOC(R"("l": [{"@list": [1]}, {"@list": [2]}])"), nullptr, &COMPACTION_TO_LIST_OF_LISTS},
    // An IRI written in full would read back as a compact IRI.
    {"IRI confused with a prefix", k11, R"({"ex": "http://ex/"})",
     R"({"@id": "ex:a", "http://ex/p": "x"})", nullptr, &IRI_CONFUSED_WITH_PREFIX},
    // A value's datatype is one IRI, whatever the type keyword's container.
    {"a value's datatype stays one IRI", k11,
     R"({"t": "http://p.example/p", "@type": {"@container": "@set"}})",
     R"({"@context": {"t": "http://p.example/p"},
         "t": {"@value": "2020", "@type": "http://t.example/year"}})",
     R"({"t": {"@value": "2020", "@type": "http://t.example/year"}})"},
    // A "@json" term reads its whole value as one literal: a second one is
    // written in full, and so is one that would go in an array.
    {"JSON literals under one term", k11,
     R"({"j": {"@id": "http://p.example/j", "@type": "@json"}})",
     R"({"http://p.example/j": [{"@value": true, "@type": "@json"},
                                {"@value": {}, "@type": "@json"}]})",
     R"({"j": true, "http://p.example/j": {"@value": {}, "@type": "@json"}})"},
    {"a JSON literal under a JSON set term", k11,
     R"({"j": {"@id": "http://p.example/j", "@type": "@json", "@container": "@set"}})",
     R"({"http://p.example/j": {"@value": true, "@type": "@json"}})",
     R"({"http://p.example/j": {"@value": true, "@type": "@json"}})"},
    // No graph container holds a graph of no nodes.
    {"an empty graph stays out of graph containers", k11,
     R"({"g": {"@id": "http://p.example/p", "@container": "@graph"}})",
     R"({"@id": "http://n.example/a", "http://p.example/p": {"@graph": []}})",
     R"({"@id": "http://n.example/a", "http://p.example/p": {"@graph": []}})"},
    // A map's values keep the scope of the type around them, as expansion
    // reads them; the node further in goes back past it.
    {"map values keep the scope they are met in", k11,
     R"({"C0": {"@id": "http://vocab.example/C0", "@context": {}},
         "C1": {"@id": "http://vocab.example/C1", "@context": {"t0": "http://p.example/q"}},
         "t4": {"@id": "http://p.example/q", "@container": "@index",
                "@index": "http://p.example/tag", "@context": {"s": "http://p.example/s"}}})",
     R"({"@context": {"C0": {"@id": "http://vocab.example/C0", "@context": {}},
         "C1": {"@id": "http://vocab.example/C1", "@context": {"t0": "http://p.example/q"}},
         "t4": {"@id": "http://p.example/q", "@container": "@index",
                "@index": "http://p.example/tag", "@context": {"s": "http://p.example/s"}}},
         "@type": "C0", "t4": {"k1": {"@type": "C1", "t4": {"k1": {"s": true}}}}})",
     R"({"@type": "C0", "t4": {"k1": {"@type": "C1", "t0": {"http://p.example/s": true,
         "http://p.example/tag": "k1"}}}})"},
    // A reverse term stands only for the values of "@reverse": never for
    // an empty list, which any other term of the IRI would take.
    {"an empty list never goes under a reverse term", k11,
     R"({"a": {"@reverse": "http://p.example/p"}})",
     R"({"@id": "http://n.example/a", "http://p.example/p": {"@list": []}})",
     R"({"@id": "http://n.example/a", "http://p.example/p": {"@list": []}})"},
    {"an empty list goes under a forward term of the IRI", k11,
     R"({"a": {"@reverse": "http://p.example/p"}, "f": "http://p.example/p"})",
     R"({"@id": "http://n.example/a", "http://p.example/p": {"@list": []}})",
     R"({"@id": "http://n.example/a", "f": {"@list": []}})"},
    // An id or type map's values go back past a type's scope, as any
    // node does; a graph index map's, like an index map's, keep it.
    {"id map values leave a type's scope", k11,
     R"({"C0": {"@id": "http://vocab.example/C0", "@context": {"t": "http://p.example/inner"}},
         "t": "http://p.example/outer", "m": {"@id": "http://p.example/m", "@container": "@id"}})",
     R"({"@type": "http://vocab.example/C0",
         "http://p.example/m": {"@id": "http://n.example/a", "http://p.example/inner": "x"}})",
     R"({"@type": "C0", "m": {"http://n.example/a": {"http://p.example/inner": "x"}}})"},
    {"graph index map values keep a type's scope", k11,
     R"({"C0": {"@id": "http://vocab.example/C0", "@context": {"t": "http://p.example/inner"}},
         "t": "http://p.example/outer",
         "g": {"@id": "http://p.example/g", "@container": ["@graph", "@index"]}})",
     R"({"@type": "http://vocab.example/C0", "http://p.example/g": {"@index": "i",
         "@graph": {"http://p.example/outer": "x"}}})",
     R"({"@type": "C0", "g": {"i": {"http://p.example/outer": "x"}}})"},
    {"graph id map with several nodes", k11,
     R"({"g": {"@id": "http://p.example/g", "@container": ["@graph", "@id"]}})",
     R"({"http://p.example/g": {"@graph": [{"http://p.example/q": 1}, {"http://p.example/q": 2}]}})",
     R"({"g": {"@none": {"@included": [{"http://p.example/q": 1}, {"http://p.example/q": 2}]}}})",
     nullptr, true, true},
    // A type map key's context reaches the nodes nested in the value: a
    // type whose context does not propagate stays in its node there.
    {"a type that does not propagate stays out of a type map's keys", k11,
     R"({"C0": {"@id": "http://vocab.example/C0", "@context": {"t": "http://p.example/inner"}},
         "t": "http://p.example/outer", "m": {"@id": "http://p.example/m", "@container": "@type"}})",
     R"({"http://p.example/m": {"@type": "http://vocab.example/C0",
         "http://p.example/q": {"http://p.example/outer": "x"}}})",
     R"({"m": {"@none": {"@type": "C0", "http://p.example/q": {"t": "x"}}}})"},
    // A reverse map holds properties: nothing nests in it, and a scope
    // that does not propagate holds no more there.
    {"no nesting in a reverse map", k11,
     R"({"info": "@nest", "n": {"@id": "http://p.example/p", "@nest": "info", "@container": "@set"},
         "r": {"@reverse": "http://p.example/p"}})",
     R"({"http://p.example/q": {"@reverse": {"http://p.example/p": {}}}})",
     R"({"http://p.example/q": {"@reverse": {"n": [{}]}}})"},
    {"a reverse map leaves a scope that does not propagate", k11,
     R"({"t1": {"@id": "http://p.example/q", "@context": {"@propagate": false,
         "s": {"@id": "http://p.example/r", "@container": "@set"}}},
         "rev": {"@reverse": "http://p.example/r"}})",
     R"({"http://p.example/q": {"@reverse": {"http://p.example/r": {}}}})",
     // In the node's scope "s" fits the value best, so it stays in the
     // reverse map, where "s" means nothing: the IRI is written.
     R"({"t1": {"@reverse": {"http://p.example/r": {}}}})"},
    // What moves up to the node under a reverse term is chosen in the
    // node's scope, where a type's context may give the term another IRI.
    {"a reverse term moves up only as the node reads it", k11,
     R"({"C0": {"@id": "http://vocab.example/C0", "@context": {
           "C0s0": {"@reverse": "http://p.example/a", "@type": "@id"},
           "t0": {"@reverse": "http://p.example/b", "@type": "@id"}}},
         "t0": {"@reverse": "http://p.example/a", "@type": "@id"}})",
     R"({"@type": "http://vocab.example/C0",
         "@reverse": {"http://p.example/a": {"@id": "http://n.example/x"}}})",
     R"({"@type": "C0", "C0s0": "http://n.example/x"})"},
    // With arrays kept, maps hold arrays and the type keyword too.
    {"maps without compacted arrays", k11,
     R"({"@vocab": "http://ex/", "m": {"@id": "http://ex/m", "@container": "@id"}})",
     DOC(R"("@type": "T", "m": {"@id": "http://ex/b", "name": "B"})"),
     R"({"@graph": [{"@id": "http://ex/a", "@type": ["T"],
         "m": {"http://ex/b": [{"name": ["B"]}]}}]})",
     nullptr, false},
};

#undef DOC

std::shared_ptr<Options> optionsFor(const char* mode, bool compactArrays) {
  auto options = std::make_shared<Options>();
  options->ProcessingMode = mode;
  options->CompactArrays = compactArrays;
  return options;
}

// `value` with the items of every array that is no list sorted by their
// JSON text: maps give back a property's values in the order of their
// keys, which is not the order they had.
Value unordered(const Value& value, bool inList = false) {
  if (const Array* items = value.asArray(); items && *items) {
    std::vector<Value> sorted;
    for (const Value& item : **items) sorted.push_back(unordered(item));
    if (!inList) {
      std::sort(sorted.begin(), sorted.end(),
                [](const Value& a, const Value& b) { return show(a) < show(b); });
    }
    Array result = NewArray(sorted.size());
    for (Value& item : sorted) result->push_back(std::move(item));
    return Value(std::move(result));
  }
  if (const Object* object = value.asObject(); object && *object) {
    Object result = NewObject((*object)->size());
    for (const auto& entry : **object) {
      result->append(entry.key, unordered(entry.value, entry.key == "@list"));
    }
    return Value(std::move(result));
  }
  return value;
}

// `value` with every graph whose one node holds nothing but "@included"
// read as the graph of the included nodes.
Value openIncluded(const Value& value) {
  if (const Array* items = value.asArray(); items && *items) {
    Array result = NewArray((*items)->size());
    for (const Value& item : **items) result->push_back(openIncluded(item));
    return Value(std::move(result));
  }
  const Object* object = value.asObject();
  if (!object || !*object) return value;
  Object result = NewObject((*object)->size());
  for (const auto& entry : **object) {
    const Array* nodes = entry.key == "@graph" ? entry.value.asArray() : nullptr;
    const Object* only =
        nodes && *nodes && (*nodes)->size() == 1 ? (*nodes)->front().asObject() : nullptr;
    const Value* included =
        only && *only && (*only)->size() == 1 ? (*only)->find("@included") : nullptr;
    result->append(entry.key, openIncluded(included ? *included : entry.value));
  }
  return Value(std::move(result));
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Compaction11 : public testing::TestWithParam<Case> {};

TEST_P(Compaction11, CompactsAndReadsBack) {
  const Case& c = GetParam();
  const API api{optionsFor(c.mode, c.compactArrays)};
  auto [expanded, expandErr] = api.Expand(json(c.input));
  ASSERT_FALSE(expandErr) << expandErr.describe();
  auto [compacted, err] = api.Compact(Value(expanded), json(c.context));
  if (c.error != nullptr) {
    EXPECT_EQ(err, *c.error) << err.describe() << "\ngot:\n" << show(Value(compacted));
    return;
  }
  ASSERT_FALSE(err) << err.describe();
  Object body = NewObject();
  for (const auto& entry : *compacted) {
    if (entry.key != "@context") body->append(entry.key, entry.value);
  }
  const Value want = json(c.want);
  EXPECT_TRUE(deepEqual(Value(body), want)) << "want:\n"
                                            << show(want) << "\ngot:\n"
                                            << show(Value(body));
  auto [again, againErr] = api.Expand(Value(compacted));
  ASSERT_FALSE(againErr) << againErr.describe();
  const Value back = c.includedGraph ? openIncluded(Value(again)) : Value(again);
  EXPECT_TRUE(deepEqual(unordered(back), unordered(Value(expanded))))
      << "expanded input:\n"
      << show(Value(expanded)) << "\ncompacted, expanded again:\n"
      << show(Value(again));
}

INSTANTIATE_TEST_SUITE_P(Table, Compaction11, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// A keyword a node holds that is no property stays with the node when it
// is flattened, so that the flattened form flattens again.
TEST(Flattening11, KeepsANodesDirectionAsItIs) {
  const API api{optionsFor(k11, true)};
  auto [flat, err] = api.Flatten(json(R"({"@direction": "ltr", "http://p.example/x": "y"})"));
  ASSERT_FALSE(err) << err.describe();
  const Value want =
      json(R"([{"@id": "_:b0", "@direction": "ltr", "http://p.example/x": [{"@value": "y"}]}])");
  EXPECT_TRUE(deepEqual(flat, want)) << show(flat);
  auto [again, againErr] = api.Flatten(flat);
  ASSERT_FALSE(againErr) << againErr.describe();
  EXPECT_TRUE(deepEqual(again, want)) << show(again);
}

}  // namespace
}  // namespace orvid
