// Compaction in json-ld-1.1 mode undone, on generated documents: a seeded
// generator writes contexts of 1.1 terms (every container and combination
// of them, type- and property-scoped contexts with and without
// "@propagate", protected terms, "@nest", JSON literals, base directions,
// languages, "@type": "@none", "@id" and "@vocab" values, reverse terms,
// keyword aliases and "@type" as a set) and documents written with those
// terms. For each document x with its context c:
// - expand(compact(x, c)) is expand(x), with CompactArrays on and off, up
//   to what a round trip may change (see `sameDocument`); compaction fails
//   only with the errors it gives for what the context cannot write;
// - every named node of expand(frame(x, {"@context": c})), a frame that
//   matches every node, is a node of flatten(x) with the same or fewer
//   values.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orvid/api.hpp"
#include "orvid/error.hpp"
#include "orvid/jsonUtils.hpp"
#include "tests/documentComparison.hpp"
#include "tests/testSupport.hpp"

namespace orvid {
namespace {

using test::show;

constexpr const char* kBase = "http://base.example/dir/doc";
constexpr const char* kVocab = "http://vocab.example/";
constexpr const char* kXsdInteger = "http://www.w3.org/2001/XMLSchema#integer";
constexpr const char* kXsdDate = "http://www.w3.org/2001/XMLSchema#date";
constexpr std::uint32_t kSeed = 20270101;
constexpr int kDocuments = 500;

API apiWith(bool compactArrays) {
  auto options = std::make_shared<Options>();
  options->ProcessingMode = "json-ld-1.1";
  options->Base = kBase;
  options->CompactArrays = compactArrays;
  return API{options};
}

// ---------------------------------------------------------------------------
// The generator

// What a term stands for, as far as the documents written with it care.
enum class Shape {
  Plain,     // no type, no container
  Id,        // "@type": "@id"
  Vocab,     // "@type": "@vocab"
  Typed,     // a datatype
  Json,      // "@type": "@json"
  None,      // "@type": "@none"
  Language,  // "@language" or "@direction" of its own
  List,      // "@container": "@list"
  Set,       // "@container": "@set"
  LanguageMap,
  IndexMap,
  PropertyIndexMap,  // "@container": "@index" with "@index": a property
  IdMap,
  TypeMap,
  Graph,       // "@container": "@graph"
  GraphId,     // ["@graph", "@id"]
  GraphIndex,  // ["@graph", "@index"]
  Reverse,
};
constexpr int kShapes = static_cast<int>(Shape::Reverse) + 1;

struct Term {
  std::string name;
  Shape shape;
  // The terms of its property-scoped context; the nodes under it see them.
  std::vector<Term> scoped;
  // The "@nest" term its values go under, if any.
  std::string nest;
  std::string iri;
};

// A class term with a type-scoped context.
struct Class {
  std::string name;
  std::vector<Term> scoped;
  bool propagate = false;
};

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : random_(seed) {}

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool chance(int percent) { return below(100) < percent; }

  // A context and a document written with it, the context inside.
  Value document() {
    terms_.clear();
    classes_.clear();
    shared_.clear();
    nests_.clear();
    ids_ = 0;
    context_ = NewObject();
    context_->append("@version", Value(1.1));
    if (chance(50)) context_->append("@vocab", Value(kVocab));
    hasVocab_ = context_->contains("@vocab");
    if (chance(30)) context_->append("@language", Value(chance(50) ? "en" : "fr"));
    if (chance(25)) context_->append("@direction", Value(chance(50) ? "ltr" : "rtl"));
    if (chance(40)) context_->append("ex", Value("http://ex.example/"));
    if (chance(50)) context_->append("id", Value("@id"));
    idKey_ = context_->contains("id") && chance(70) ? "id" : "@id";
    typeKey_ = "@type";
    if (chance(40)) {
      context_->append("type", Value("@type"));
      if (chance(70)) typeKey_ = "type";
    }
    if (chance(30)) context_->append("@type", json(R"({"@container": "@set"})"));
    if (chance(40)) {
      nests_.push_back(chance(50) ? "meta" : "info");
      context_->append(nests_.back(), Value("@nest"));
    }
    if (chance(30)) context_->append("includes", Value("@included"));

    const int count = 3 + below(8);
    maps_ = chance(60);
    for (int i = 0; i < count; ++i) terms_.push_back(define(*context_, "t" + std::to_string(i), 0));
    const int classes = below(3);
    for (int i = 0; i < classes; ++i) {
      Class c{"C" + std::to_string(i), {}, chance(40)};
      Object definition = NewObject();
      definition->append("@id", Value(std::string(kVocab) + c.name));
      Object scoped = NewObject();
      const int inner = 1 + below(3);
      for (int j = 0; j < inner; ++j) {
        c.scoped.push_back(define(*scoped, c.name + "s" + std::to_string(j), 1));
      }
      // Now and then a term of the outer context defined again inside, of
      // the same shape: which of the two a nested node sees is left to
      // expansion, and the values written fit either.
      if (chance(15)) c.scoped.push_back(define(*scoped, terms_[0].name, 1, terms_[0].shape));
      if (c.propagate || chance(20)) scoped->append("@propagate", Value(c.propagate));
      definition->append("@context", Value(scoped));
      context_->append(c.name, Value(definition));
      classes_.push_back(std::move(c));
    }
    if (chance(25)) context_->append("@protected", Value(true));

    Object doc = NewObject();
    doc->append("@context", Value(context_));
    const Object top = node(terms_, 0, true);
    for (const auto& entry : *top) doc->append(entry.key, entry.value);
    return Value(doc);
  }

  Value context() const { return Value(context_); }

 private:
  static Value json(const char* text) { return test::json(text); }

  // Defines the term `name` in `into`; `depth` bounds scoped contexts.
  Term define(ObjectMap& into, const std::string& name, int depth,
              std::optional<Shape> shape = std::nullopt) {
    Term term{name, shape ? *shape : static_cast<Shape>(below(kShapes)), {}, {}, {}};
    const bool map = term.shape == Shape::LanguageMap || term.shape == Shape::IndexMap ||
                     term.shape == Shape::PropertyIndexMap || term.shape == Shape::IdMap ||
                     term.shape == Shape::TypeMap || term.shape == Shape::GraphId ||
                     term.shape == Shape::GraphIndex;
    if (map && !maps_) term.shape = chance(50) ? Shape::Plain : Shape::Set;
    // Each term has an IRI of its own, or now and then one another term
    // has too, so that compaction has to choose between them.
    const bool nested = !nests_.empty() && term.shape != Shape::Reverse && chance(25);
    std::string iri;
    if (!shared_.empty() && chance(15)) {
      iri = shared_[below(static_cast<int>(shared_.size()))];
    } else {
      iri = "http://p.example/p" + std::to_string(iris_++);
      shared_.push_back(iri);
    }
    Object definition = NewObject();
    const std::string id = chance(30) && context_->contains("ex") && &into == context_.get()
                               ? "ex:" + iri.substr(std::string("http://p.example/").size())
                               : iri;
    term.iri = iri;
    definition->append(term.shape == Shape::Reverse ? "@reverse" : "@id", Value(id));
    switch (term.shape) {
      case Shape::Plain:
      case Shape::Reverse:
        if (term.shape == Shape::Reverse && chance(50)) definition->append("@type", Value("@id"));
        break;
      case Shape::Id:
        definition->append("@type", Value("@id"));
        break;
      case Shape::Vocab:
        definition->append("@type", Value("@vocab"));
        break;
      case Shape::Typed:
        definition->append("@type", Value(chance(50) ? kXsdInteger : kXsdDate));
        break;
      case Shape::Json:
        definition->append("@type", Value("@json"));
        break;
      case Shape::None:
        definition->append("@type", Value("@none"));
        break;
      case Shape::Language:
        if (chance(60)) definition->append("@language", chance(30) ? Value() : Value("de"));
        if (chance(60)) definition->append("@direction", chance(30) ? Value() : Value("rtl"));
        break;
      case Shape::List:
        definition->append("@container", Value("@list"));
        break;
      case Shape::Set:
        definition->append("@container", Value("@set"));
        break;
      case Shape::LanguageMap:
        container(*definition, "@language");
        break;
      case Shape::IndexMap:
        container(*definition, "@index");
        break;
      case Shape::PropertyIndexMap:
        container(*definition, "@index");
        // A term-like index property reads through "@vocab" only.
        definition->append("@index",
                           Value(hasVocab_ && chance(50) ? "tag" : "http://p.example/tag"));
        break;
      case Shape::IdMap:
        container(*definition, "@id");
        break;
      case Shape::TypeMap:
        container(*definition, "@type");
        break;
      case Shape::Graph:
        container(*definition, "@graph");
        break;
      case Shape::GraphId:
        container(*definition, "@graph", "@id");
        break;
      case Shape::GraphIndex:
        container(*definition, "@graph", "@index");
        break;
    }
    if (nested) {
      term.nest = nests_[below(static_cast<int>(nests_.size()))];
      definition->append("@nest", Value(term.nest));
    }
    if (chance(10)) definition->append("@protected", Value(true));
    if (depth == 0 && term.shape != Shape::Json && chance(25)) {
      Object scoped = NewObject();
      if (!maps_ && chance(30)) scoped->append("@propagate", Value(false));
      const int inner = 1 + below(2);
      for (int j = 0; j < inner; ++j) {
        term.scoped.push_back(define(*scoped, name + "s" + std::to_string(j), depth + 1));
      }
      definition->append("@context", Value(scoped));
    }
    into.append(name, Value(definition));
    return term;
  }

  // "@container": the container, now and then with "@set".
  void container(ObjectMap& definition, const char* kind, const char* second = nullptr) {
    Array items = NewArray();
    items->push_back(Value(kind));
    if (second) items->push_back(Value(second));
    if (chance(40)) items->push_back(Value("@set"));
    definition.append("@container", items->size() == 1 && chance(50) ? Value(kind) : Value(items));
  }

  std::string newId() { return "http://n.example/n" + std::to_string(ids_++); }

  // A node of the terms in `scope`; `top` for the document itself.
  Object node(const std::vector<Term>& scope, int depth, bool top = false, bool withId = true) {
    Object out = NewObject();
    if (withId && (top || chance(60))) {
      out->append(idKey_, Value(chance(85) ? newId() : "_:b" + std::to_string(below(4))));
    }
    std::vector<Term> visible = scope;
    const Class* typed = nullptr;
    if (chance(50)) {
      Array types = NewArray();
      if (!classes_.empty() && chance(70)) {
        typed = &classes_[below(static_cast<int>(classes_.size()))];
        types->push_back(Value(typed->name));
      }
      if (chance(40)) types->push_back(Value("http://t.example/T" + std::to_string(below(3))));
      if (types->size() == 1 && chance(50)) {
        out->append(typeKey_, (*types)[0]);
      } else if (!types->empty()) {
        out->append(typeKey_, Value(types));
      }
    }
    if (typed) visible.insert(visible.end(), typed->scoped.begin(), typed->scoped.end());
    // What nested nodes see: a type-scoped context reaches them only when
    // it propagates.
    const std::vector<Term>& below_ = typed && typed->propagate ? visible : scope;

    // The values of terms nested under each "@nest" term.
    std::map<std::string, Object> nested;
    const int properties = depth > 2 ? below(2) : 1 + below(4);
    for (int i = 0; i < properties && !visible.empty(); ++i) {
      const Term& term = visible[below(static_cast<int>(visible.size()))];
      std::vector<Term> inner = below_;
      inner.insert(inner.end(), term.scoped.begin(), term.scoped.end());
      if (term.shape == Shape::Graph && term.scoped.empty() && chance(30)) {
        // A graph of two nodes, under the term's IRI: compacted, it goes
        // under the term as {"@included": [...]}.
        Array nodes = NewArray();
        nodes->push_back(graphNode(below_, depth + 1));
        nodes->push_back(graphNode(below_, depth + 1));
        Object graph = NewObject();
        graph->append("@graph", Value(nodes));
        if (!out->contains(term.iri)) out->append(term.iri, Value(graph));
        continue;
      }
      Value value = valueFor(term, inner, depth + 1);
      if (value.isNull()) continue;
      ObjectMap* target = out.get();
      if (!term.nest.empty() && chance(80)) {
        Object& nest = nested[term.nest];
        if (!nest) nest = NewObject();
        target = nest.get();
      }
      if (!target->contains(term.name)) target->append(term.name, value);
    }
    for (const auto& [key, nest] : nested) {
      if (!out->contains(key)) out->append(key, Value(nest));
    }
    if (hasVocab_ && chance(20)) out->append("name", Value("n" + std::to_string(below(9))));
    if (depth < 2 && chance(8)) {
      Array included = NewArray();
      included->push_back(Value(node(below_, depth + 2)));
      out->append(context_->contains("includes") ? "includes" : "@included", Value(included));
    }
    return out;
  }

  // A scalar a plain term may hold.
  Value scalar() {
    switch (below(7)) {
      case 0:
        return Value(static_cast<std::int64_t>(below(100)));
      case 1:
        return Value(chance(50));
      case 2:
        return Value(1.5);
      case 3:
        return test::json(R"({"@value": "bonjour", "@language": "fr"})");
      case 4:
        return test::json(R"({"@value": "shalom", "@language": "he", "@direction": "rtl"})");
      case 5:
        return test::json(R"({"@value": "2020", "@type": "http://t.example/year"})");
      default:
        return Value("s" + std::to_string(below(5)));
    }
  }

  // A value that is itself a node now and then.
  Value item(const std::vector<Term>& scope, int depth) {
    if (depth < 4 && chance(35)) return Value(node(scope, depth));
    if (chance(15)) {
      Object ref = NewObject();
      ref->append(idKey_, Value(newId()));
      return Value(ref);
    }
    return scalar();
  }

  // One value or several.
  Value some(const std::vector<Term>& scope, int depth) {
    if (!chance(30)) return item(scope, depth);
    Array items = NewArray();
    const int n = 2 + below(2);
    for (int i = 0; i < n; ++i) items->push_back(item(scope, depth));
    return Value(items);
  }

  Value nodeOrNodes(const std::vector<Term>& scope, int depth, bool withId = true) {
    if (chance(70)) return Value(node(scope, depth, false, withId));
    Array items = NewArray();
    items->push_back(Value(node(scope, depth, false, withId)));
    items->push_back(Value(node(scope, depth, false, withId)));
    return Value(items);
  }

  // A node of a graph, with a value besides its "@id" whatever else
  // expansion drops (note N1 in fuzz/FINDINGS-1.1.md: a graph of an empty node,
  // or of a node that has only its "@id", reads back only under a graph
  // term; written as {"@graph": ...}, expansion drops such a node).
  Value graphNode(const std::vector<Term>& scope, int depth) {
    Object out = node(scope, depth);
    out->append("http://p.example/filler", Value("f"));
    return Value(out);
  }

  Value graphNodes(const std::vector<Term>& scope, int depth) {
    // Now and then a graph of no nodes, which no graph container holds.
    if (chance(8)) return Value(NewArray());
    if (chance(70)) return graphNode(scope, depth);
    Array items = NewArray();
    items->push_back(graphNode(scope, depth));
    items->push_back(graphNode(scope, depth));
    return Value(items);
  }

  Value valueFor(const Term& term, const std::vector<Term>& scope, int depth) {
    switch (term.shape) {
      case Shape::Plain:
      case Shape::Set:
        return some(scope, depth);
      case Shape::Id:
        if (chance(50)) return Value(chance(80) ? newId() : "ex:local");
        return some(scope, depth);
      case Shape::Vocab: {
        static const char* const kWords[] = {"name", "C0", "t0", "http://w.example/x", "ex:y"};
        return Value(kWords[below(5)]);
      }
      case Shape::Typed:
        return chance(70) ? Value("2020-0" + std::to_string(1 + below(9)))
                          : Value(static_cast<std::int64_t>(below(9)));
      case Shape::Json: {
        static const char* const kJson[] = {
            R"({"b": [1, {"a": null}], "a": "x"})", "[1, 2]", "true", R"("text")", "null", "{}"};
        return test::json(kJson[below(6)]);
      }
      case Shape::None:
        return some(scope, depth);
      case Shape::Language:
        return chance(70) ? Value("word" + std::to_string(below(3))) : scalar();
      case Shape::List: {
        Array items = NewArray();
        const int n = below(4);
        for (int i = 0; i < n; ++i) {
          if (chance(20)) {
            // A list of lists.
            Array inner = NewArray();
            inner->push_back(scalar());
            if (chance(50)) inner->push_back(scalar());
            items->push_back(Value(inner));
          } else {
            items->push_back(item(scope, depth));
          }
        }
        if (chance(15)) {
          Object list = NewObject();
          list->append("@list", Value(items));
          return Value(list);
        }
        return Value(items);
      }
      case Shape::LanguageMap: {
        Object map = NewObject();
        map->append("en", Value("hello"));
        if (chance(50)) map->append("fr", test::json(R"(["salut", "bonjour"])"));
        if (chance(30)) map->append("@none", Value("plain"));
        return Value(map);
      }
      case Shape::IndexMap: {
        Object map = NewObject();
        map->append("k1", some(scope, depth));
        if (chance(50)) map->append("k2", item(scope, depth));
        if (chance(30)) map->append("@none", item(scope, depth));
        return Value(map);
      }
      case Shape::PropertyIndexMap: {
        Object map = NewObject();
        map->append("k1", nodeOrNodes(scope, depth));
        if (chance(40)) map->append("k2", Value(node(scope, depth)));
        if (chance(30)) map->append("@none", Value(node(scope, depth)));
        return Value(map);
      }
      case Shape::IdMap: {
        Object map = NewObject();
        map->append(newId(), Value(node(scope, depth, false, false)));
        if (chance(40))
          map->append("_:m" + std::to_string(below(3)), Value(node(scope, depth, false, false)));
        if (chance(30)) map->append("@none", Value(node(scope, depth)));
        return Value(map);
      }
      case Shape::TypeMap: {
        Object map = NewObject();
        map->append(classes_.empty() || chance(50) ? "http://t.example/T0" : classes_[0].name,
                    Value(node(scope, depth)));
        if (chance(40)) map->append("http://t.example/T1", nodeOrNodes(scope, depth));
        if (chance(30)) map->append("@none", Value(node(scope, depth)));
        return Value(map);
      }
      case Shape::Graph:
        return graphNodes(scope, depth);
      case Shape::GraphId: {
        Object map = NewObject();
        map->append("http://g.example/g" + std::to_string(below(3)), graphNodes(scope, depth));
        if (chance(30)) map->append("@none", graphNode(scope, depth));
        return Value(map);
      }
      case Shape::GraphIndex: {
        Object map = NewObject();
        map->append("i1", graphNodes(scope, depth));
        if (chance(30)) map->append("@none", graphNode(scope, depth));
        return Value(map);
      }
      case Shape::Reverse:
        if (depth > 3) return Value();
        return nodeOrNodes(scope, depth);
    }
    return Value();
  }

  std::mt19937 random_;
  Object context_;
  std::vector<Term> terms_;
  std::vector<Class> classes_;
  std::vector<std::string> nests_;
  std::string idKey_, typeKey_;
  bool hasVocab_ = false;
  // Whether the document has maps.
  bool maps_ = false;
  int ids_ = 0;
  int iris_ = 0;
  // The IRIs more than one term may have.
  std::vector<std::string> shared_;
};

// ---------------------------------------------------------------------------
// The checks

// Whether two expanded documents are the same up to what a round trip may
// change: the values of a property and the nodes of a graph come back in
// another order (a map's entries, a set's items), and, in this mode, a
// graph of several nodes under a term whose container is "@graph" alone
// comes back as a graph of one node that includes them (compaction writes
// it as {"@included": [...]}); the generator makes such graphs, and both
// documents are read with those graphs opened (`withIncludedGraphsOpened`).
bool sameDocument(const Value& a, const Value& b) {
  test::Rules rules;
  rules.nodesUnordered = true;
  return test::canonicalDocument(test::withIncludedGraphsOpened(a), rules) ==
         test::canonicalDocument(test::withIncludedGraphsOpened(b), rules);
}

// What expanding the compacted form gives back: the expanded form, or the
// graph of its lone node when that node holds only "@graph" and
// CompactArrays leaves it alone at the top, where it reads as the
// document's own graph.
Value expectedBack(const Value& expanded, bool compactArrays) {
  const Array& nodes = expanded.getArray();
  if (compactArrays && nodes && nodes->size() == 1) {
    const Object* node = (*nodes)[0].asObject();
    if (node && *node && (*node)->size() == 1) {
      if (const Value* graph = (*node)->find("@graph")) return *graph;
    }
  }
  return expanded;
}

bool legitimate(const Error& err) {
  return err == COMPACTION_TO_LIST_OF_LISTS || err == IRI_CONFUSED_WITH_PREFIX ||
         err == INVALID_NEST_VALUE;
}

struct Case {
  int number;
  Value document;
  Value context;
  Value expanded;
};

std::string describe(const Case& c) {
  return "document " + std::to_string(c.number) + ":\n" + show(c.document);
}

// Expands the case; false when its document does not expand.
bool expand(Case& c) {
  auto [expanded, err] = apiWith(false).Expand(c.document);
  if (err) return false;
  c.expanded = Value(expanded);
  return true;
}

// Checks the round trip; false when the case is passed over.
bool checkRoundTrip(const Case& c, bool compactArrays) {
  const API api = apiWith(compactArrays);
  auto [compacted, err] = api.Compact(c.document, c.context);
  if (legitimate(err)) return false;
  EXPECT_FALSE(err) << err.describe() << " with CompactArrays " << compactArrays << "\n"
                    << describe(c);
  if (err) return true;
  const Value result(compacted);
  auto [back, backErr] = apiWith(false).Expand(result);
  EXPECT_FALSE(backErr) << backErr.describe() << "\ncompacted:\n"
                        << show(result) << "\n"
                        << describe(c);
  if (backErr) return true;
  EXPECT_TRUE(sameDocument(Value(back), expectedBack(c.expanded, compactArrays)))
      << "CompactArrays " << compactArrays << "\n"
      << describe(c) << "\nexpanded:\n"
      << show(c.expanded) << "\ncompacted:\n"
      << show(result) << "\nexpanded back:\n"
      << show(Value(back));
  return true;
}

// A value of a node, with embedded nodes as references, so that a framed
// value and a flattened one compare; blank nodes compare as one.
std::string reference(const Value& value) {
  const Object* object = value.asObject();
  if (!object || !*object || (*object)->contains("@value")) return test::canonical(value, {});
  if (const Value* list = (*object)->find("@list")) {
    std::string out = "list[";
    if (const Array* items = list->asArray(); items && *items) {
      for (const Value& item : **items) out += reference(item) + ",";
    }
    return out + "]";
  }
  const SharedString* id = (*object)->findString("@id");
  return id && !isBlankNodeIdentifier(*id) ? "node " + id->str() : "blank node";
}

using Values = std::map<std::string, std::multiset<std::string>>;

// The values of every named node of the flattened form, all graphs merged.
void collectFlattened(const Value& graph, std::map<std::string, Values>& into) {
  const Array* nodes = graph.asArray();
  if (!nodes || !*nodes) return;
  for (const Value& node : **nodes) {
    const ObjectMap& object = *node.getObject();
    const SharedString* id = object.findString("@id");
    for (const auto& entry : object) {
      if (entry.key == "@graph") collectFlattened(entry.value, into);
      if (!id || isBlankNodeIdentifier(*id)) continue;
      if (entry.key == "@type" || !isKeyword(entry.key)) {
        Values& values = into[id->str()];
        if (const Array* items = entry.value.asArray(); items && *items) {
          for (const Value& item : **items) values[entry.key.str()].insert(reference(item));
        }
      }
    }
  }
}

// Checks that every named node in `framed` (an expanded document, walked
// deeply) has no value `flattened` does not give it.
void checkFramedNodes(const Case& c, const Value& framed,
                      const std::map<std::string, Values>& flattened, int& compared) {
  if (const Array* items = framed.asArray(); items && *items) {
    for (const Value& item : **items) checkFramedNodes(c, item, flattened, compared);
    return;
  }
  const Object* object = framed.asObject();
  if (!object || !*object || (*object)->contains("@value")) return;
  const SharedString* id = (*object)->findString("@id");
  const bool named = id && !isBlankNodeIdentifier(*id) && !(*object)->contains("@list");
  const auto found = named ? flattened.find(id->str()) : flattened.end();
  for (const auto& entry : **object) {
    checkFramedNodes(c, entry.value, flattened, compared);
    if (!named || (entry.key != "@type" && isKeyword(entry.key))) continue;
    ASSERT_NE(found, flattened.end())
        << "framed node " << id->str() << " not in the flattened form\n"
        << describe(c);
    std::multiset<std::string> framedValues;
    if (const Array* items = entry.value.asArray(); items && *items) {
      for (const Value& item : **items) framedValues.insert(reference(item));
    }
    const auto values = found->second.find(entry.key.str());
    const std::multiset<std::string> none;
    const std::multiset<std::string>& have = values == found->second.end() ? none : values->second;
    for (const std::string& value : framedValues) {
      ++compared;
      EXPECT_TRUE(have.contains(value)) << "framed node " << id->str() << " has " << entry.key.str()
                                        << " " << value << ", which flattening does not give it\n"
                                        << describe(c);
    }
  }
}

// Checks the framed nodes of the case; `compared` counts the values compared.
void checkFraming(const Case& c, int& compared) {
  const API api = apiWith(true);
  Object frame = NewObject();
  frame->append("@context", c.context);
  auto [framed, err] = api.Frame(c.document, Value(frame));
  // A node given two indexes (a blank node named in two index maps, say)
  // cannot be merged.
  if (legitimate(err) || err == CONFLICTING_INDEXES) return;
  ASSERT_FALSE(err) << err.describe() << "\n" << describe(c);
  auto [expandedFrame, expandErr] = api.Expand(Value(framed));
  ASSERT_FALSE(expandErr) << expandErr.describe() << "\nframed:\n"
                          << show(Value(framed)) << "\n"
                          << describe(c);
  auto [flattened, flattenErr] = api.Flatten(c.document);
  ASSERT_FALSE(flattenErr) << flattenErr.describe() << "\n" << describe(c);
  std::map<std::string, Values> nodes;
  collectFlattened(flattened, nodes);
  checkFramedNodes(c, Value(expandedFrame), nodes, compared);
}

TEST(CompactionRoundTrip11, GeneratedDocumentsCompactAndExpandBack) {
  Generator generator(kSeed);
  int expanded = 0;
  int checked[2] = {0, 0};
  for (int i = 0; i < kDocuments; ++i) {
    Case c{i, generator.document(), generator.context(), Value()};
    if (!expand(c)) continue;
    ++expanded;
    for (bool compactArrays : {true, false}) {
      if (checkRoundTrip(c, compactArrays)) ++checked[compactArrays];
      if (::testing::Test::HasFailure()) return;
    }
  }
  // Most generated documents expand (the rest, a protected term defined
  // again, say, are passed over), and many of those are checked both ways
  // (see `r1` for what keeps some from CompactArrays off).
  EXPECT_GT(expanded, kDocuments * 3 / 4);
  EXPECT_GT(checked[true], expanded / 2);
  EXPECT_GT(checked[false], expanded / 5);
  std::cout << expanded << " expanded; " << checked[true] << " checked with CompactArrays, "
            << checked[false] << " without\n";
}

TEST(CompactionRoundTrip11, FramingEveryNodeKeepsTheFlattenedValues) {
  Generator generator(kSeed);
  int compared = 0;
  for (int i = 0; i < kDocuments; ++i) {
    Case c{i, generator.document(), generator.context(), Value()};
    if (!expand(c)) continue;
    checkFraming(c, compared);
    if (::testing::Test::HasFailure()) return;
  }
  // Framing embeds and names enough nodes for the check to mean something.
  EXPECT_GT(compared, kDocuments);
  std::cout << compared << " framed values compared\n";
}

}  // namespace
}  // namespace orvid
