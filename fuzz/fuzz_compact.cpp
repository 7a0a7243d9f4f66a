// Compacts and flattens whatever expands, and checks that nothing is lost
// or changed on the way.
//
// Input: a JSON document, optionally followed by a NUL byte and control
// bytes. The first control byte holds the options (bit 0: CompactArrays;
// bit 1: CompactEach on two threads; bit 4: json-ld-1.1 mode, for every
// call, where json-ld-1.0 is the default) and, in bits 2-3, where the context
// comes from: 0 the document's own "@context" (a made one when it has
// none), 1 a context made from the IRIs the document uses, 2 the preloaded
// context followed by a made one, 3 the document's own followed by a made
// one. The bytes after it shape the made context (see `makeContext`).
// Without control bytes, the context is the document's own, or a made one
// of plain terms.
//
// A document that does not expand is passed over. Its expanded form E1
// must then:
// - expand to itself;
// - compact with the context to C, or fail with COMPACTION_TO_LIST_OF_LISTS
//   (in json-ld-1.1 mode also IRI_CONFUSED_WITH_PREFIX or INVALID_NEST_VALUE;
//   or with the error the context gives when processing it fails); C
//   holds the context as given, `CompactEach` hands over C's nodes in order
//   and framed as C frames them, and C expands back to E1;
// - flatten to F1 (or fail with CONFLICTING_INDEXES), with its nodes in
//   "@id" order and every blank node named "_:b" and a number; F1 flattens
//   to F1 again, up to the names of blank nodes; and flattened with the
//   context, then expanded, it gives F1 back.
//
// What the round trips may change: values of one property that compact
// under different terms, or into a language or index map, expand back
// term by term and key by key, so each property's values are compared as
// a multiset (the items of "@list", "@type" and "@graph", and the nodes of
// the top level, keep their order). Flattening names blank nodes in the
// order it meets them, and F1 lists them in the order of their names,
// which is another order: flattening F1 renames them, consistently. A
// lone node that holds only "@graph" stands for its graph once
// CompactArrays leaves it alone at the top. Equality is checked only where
// the expanded form can be written compacted: no relative IRI (the base
// resolves it on the way back), none of the entries that expansion keeps
// but does not read back (see `holdsEntryThatDoesNotReadBack`) and, for
// compaction, no IRI that is a term of the context or whose part before
// the first ":" is one (it would read back as a term or a compact IRI).
// Remote documents and contexts come from the offline loader only.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fuzz/fuzzSupport.hpp"
#include "orvid/api.hpp"
#include "orvid/contextApi.hpp"
#include "orvid/jsonUtils.hpp"
#include "tests/documentComparison.hpp"

namespace {

using namespace orvid;
using test::BlankNodes;
using test::canonicalDocument;
using test::jsonString;
using test::Rules;
using test::sameUpToBlankNames;
using test::text;

constexpr const char* kBase = "http://fuzz.example/base/doc";
constexpr const char* kXsdString = "http://www.w3.org/2001/XMLSchema#string";

// Documents nested deeper than this are compacted and flattened but not
// compared: the comparison walks them recursively.
constexpr std::size_t kMaxComparedDepth = 200;
// The most IRIs of each kind a made context gives terms to.
constexpr std::size_t kMaxTerms = 12;

API apiWith(bool compactArrays, const char* mode) {
  auto options = std::make_shared<Options>();
  options->ProcessingMode = mode;
  options->Base = kBase;
  options->DocumentLoader = fuzz::offlineLoader();
  options->CompactArrays = compactArrays;
  return API{options};
}

class Controls {
 public:
  explicit Controls(std::string_view bytes) : bytes_(bytes) {}
  std::uint8_t flags() const { return bytes_.empty() ? 0 : static_cast<std::uint8_t>(bytes_[0]); }
  bool compactArrays() const { return (flags() & 1) != 0; }
  unsigned threads() const { return (flags() & 2) != 0 ? 2 : 1; }
  unsigned contextSource() const { return (flags() >> 2) & 3; }
  const char* mode() const { return (flags() & 16) != 0 ? "json-ld-1.1" : "json-ld-1.0"; }
  // The next byte that shapes the made context; 0 once they run out.
  std::uint8_t next() { return at_ < bytes_.size() ? static_cast<std::uint8_t>(bytes_[at_++]) : 0; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 1;
};

// ---------------------------------------------------------------------------
// Walking the expanded form

// Calls `visit(object)` for every present object of `expanded`, breadth
// first, so depth costs heap; stops early once `visit` returns false.
template <class Visit>
void forEachObject(const Value& expanded, Visit visit) {
  std::deque<const Value*> pending{&expanded};
  while (!pending.empty()) {
    const Value* current = pending.front();
    pending.pop_front();
    if (const Array* items = current->asArray(); items && *items) {
      for (const Value& item : **items) pending.push_back(&item);
      continue;
    }
    const Object* object = current->asObject();
    if (!object || !*object) continue;
    if (!visit(**object)) return;
    for (const auto& entry : **object) pending.push_back(&entry.value);
  }
}

// Calls `visit(iri)` for every string of `expanded` that stands for an IRI
// or a blank node: property keys (those of "@reverse" maps too), "@id" of
// nodes, "@type" of nodes and values.
template <class Visit>
void forEachIri(const Value& expanded, Visit visit) {
  forEachObject(expanded, [&](const ObjectMap& object) {
    const bool isValue = object.contains("@value");
    for (const auto& entry : object) {
      if (!isKeyword(entry.key)) {
        if (!isValue) visit(entry.key.view());
      } else if (entry.key == "@id" && !isValue) {
        if (const SharedString* id = entry.value.asString()) visit(id->view());
      } else if (entry.key == "@type") {
        if (const SharedString* type = entry.value.asString()) visit(type->view());
        if (const Array* types = entry.value.asArray(); types && *types) {
          for (const Value& type : **types) {
            if (const SharedString* s = type.asString()) visit(s->view());
          }
        }
      }
    }
    return true;
  });
}

std::size_t depthOf(const Value& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Value*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    auto [current, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    if (const Array* items = current->asArray(); items && *items) {
      for (const Value& item : **items) pending.emplace_back(&item, depth + 1);
    } else if (const Object* object = current->asObject(); object && *object) {
      for (const auto& entry : **object) pending.emplace_back(&entry.value, depth + 1);
    }
  }
  return deepest;
}

// Whether `iri` starts with a scheme: a letter, then letters, digits, "+",
// "-" or ".", then ":".
bool hasScheme(std::string_view iri) {
  const std::size_t colon = iri.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(iri[0])) return false;
  for (char c : iri.substr(1, colon - 1)) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Whether some IRI of `expanded` is relative. In json-ld-1.1 mode that is
// any that is not a blank node and has no scheme: expansion keeps such an
// IRI when it holds a ":" (":" itself, say, or "a~b:c"), and read back
// with a vocabulary mapping it becomes another.
bool holdsRelativeIri(const Value& expanded, const char* mode) {
  const bool is11 = std::string_view(mode) == "json-ld-1.1";
  bool relative = false;
  forEachIri(expanded, [&](std::string_view iri) {
    if (iri.find(':') == std::string_view::npos) relative = true;
    if (is11 && !iri.starts_with("_:") && !hasScheme(iri)) relative = true;
  });
  return relative;
}

// Note N1 (fuzz/FINDINGS-1.1.md): a graph made by a graph container keeps an
// empty node, or one of only "@id", which expansion drops from a graph
// written as "@graph".
bool holdsNodeExpansionDrops(const ObjectMap& object) {
  const Value* graph = object.find("@graph");
  const Array* nodes = graph ? graph->asArray() : nullptr;
  if (!nodes || !*nodes) return false;
  for (const Value& node : **nodes) {
    const Object* member = node.asObject();
    if (member && *member &&
        ((*member)->empty() || ((*member)->size() == 1 && (*member)->contains("@id")))) {
      return true;
    }
  }
  return false;
}

// Whether `expanded` holds an entry that expansion keeps but does not read
// back: the shapes of open finding F6, "@language" on a node object (expansion keeps it when the
// object has other entries, but compacting can leave an object of "@language" alone, one that was
// under an index map, say, which expansion drops), or an empty "@reverse" map (left where a reverse
// property had no values; expanded again, it is dropped).
bool holdsEntryThatDoesNotReadBack(const Value& expanded) {
  bool found = false;
  forEachObject(expanded, [&](const ObjectMap& object) {
    const Value* reverse = object.find("@reverse");
    const SharedString* type = object.findString("@type");
    found = (object.contains("@language") && !object.contains("@value")) ||
            (reverse && reverse->isObject() &&
             (!reverse->getObject() || reverse->getObject()->empty())) ||
            // Open finding F6 (fuzz/FINDINGS.md): expansion keeps a value
            // typed with a blank node, and "@set" or "@list" beside
            // "@type", and refuses both when they come back.
            (object.contains("@value") && type && !isIRI(Value(*type))) ||
            ((object.contains("@set") || object.contains("@list")) && object.contains("@type")) ||
            holdsNodeExpansionDrops(object);
    return !found;
  });
  return found;
}

// Whether some IRI of `expanded` would read back through a term of
// `context`: the IRI is a term, or its prefix is one (a "_" prefix, or a
// suffix starting "//", keeps an IRI from being read as a compact IRI).
bool holdsIriReadAsTerm(const Value& expanded, const Context& context) {
  bool confusing = false;
  forEachIri(expanded, [&](std::string_view iri) {
    if (context.termDefinitions.contains(iri)) confusing = true;
    const std::size_t colon = iri.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view prefix = iri.substr(0, colon);
    if (prefix != "_" && !iri.substr(colon + 1).starts_with("//") &&
        context.termDefinitions.contains(prefix)) {
      confusing = true;
    }
  });
  return confusing;
}

// ---------------------------------------------------------------------------
// The context

// What the expanded form uses, each once, in the order first met.
struct Used {
  std::vector<std::string> properties, reverseProperties, types, ids, datatypes, languages;
};

void addOnce(std::vector<std::string>& list, std::string_view item) {
  if (list.size() < kMaxTerms && std::find(list.begin(), list.end(), item) == list.end()) {
    list.emplace_back(item);
  }
}

Used usedBy(const Value& expanded) {
  Used used;
  forEachObject(expanded, [&](const ObjectMap& object) {
    const bool isValue = object.contains("@value");
    for (const auto& entry : object) {
      const SharedString* s = entry.value.asString();
      if (!isKeyword(entry.key)) {
        addOnce(used.properties, entry.key);
      } else if (entry.key == "@reverse" && entry.value.isObject() && entry.value.getObject()) {
        for (const auto& reverse : *entry.value.getObject()) {
          addOnce(used.reverseProperties, reverse.key);
        }
      } else if (entry.key == "@id" && s) {
        addOnce(used.ids, *s);
      } else if (entry.key == "@language" && s) {
        addOnce(used.languages, *s);
      } else if (entry.key == "@type" && isValue && s) {
        addOnce(used.datatypes, *s);
      } else if (entry.key == "@type" && entry.value.isArray() && entry.value.getArray()) {
        for (const Value& type : *entry.value.getArray()) {
          if (type.isString()) addOnce(used.types, type.getString());
        }
      }
    }
    return true;
  });
  return used;
}

// The IRI up to and including its last "/" or "#", or its first ":".
std::string namespaceOf(std::string_view iri) {
  const std::size_t colon = iri.find(':');
  const std::size_t end = iri.find_last_of("/#");
  if (end != std::string_view::npos && end > colon) return std::string(iri.substr(0, end + 1));
  return std::string(iri.substr(0, colon == std::string_view::npos ? 0 : colon + 1));
}

class ContextMaker {
 public:
  ContextMaker(const Used& used, Controls& controls)
      : used_(used), controls_(controls), context_(NewObject()) {}

  // A context with terms for what the document uses, each byte of the
  // controls choosing one thing: the settings, the keyword aliases, the
  // prefixes, then a definition for each property (a second one for some)
  // and for each reverse property, and terms for types.
  Value make() {
    const std::uint8_t settings = controls_.next();
    if ((settings & 1) && !used_.properties.empty()) {
      set("@vocab", namespaceOf(pick(used_.properties)));
    }
    if (settings & 2) set("@language", used_.languages.empty() ? "en" : pick(used_.languages));
    if (settings & 4) {
      set("@base", (settings & 8) ? Value() : Value(used_.ids.empty() ? kBase : pick(used_.ids)));
    }
    if (settings & 16) set("nothing", Value());

    static constexpr std::pair<const char*, const char*> kAliases[] = {
        {"id", "@id"},     {"type", "@type"},   {"value", "@value"}, {"language", "@language"},
        {"list", "@list"}, {"graph", "@graph"}, {"index", "@index"}, {"reverse", "@reverse"}};
    const std::uint8_t aliases = controls_.next();
    for (std::size_t i = 0; i < std::size(kAliases); ++i) {
      if (aliases & (1u << i)) set(kAliases[i].first, kAliases[i].second);
    }

    std::vector<std::string> namespaces;
    for (const auto* list : {&used_.properties, &used_.ids, &used_.types}) {
      for (const std::string& iri : *list) addOnce(namespaces, namespaceOf(iri));
    }
    const std::size_t prefixes = std::min<std::size_t>(controls_.next() % 5, namespaces.size());
    for (std::size_t i = 0; i < prefixes; ++i) {
      prefixes_.emplace_back("p" + std::to_string(i), namespaces[i]);
      set(prefixes_.back().first, namespaces[i]);
    }

    for (std::size_t i = 0; i < used_.properties.size(); ++i) {
      const std::uint8_t shape = controls_.next();
      defineProperty(termName("t", i, used_.properties[i], shape), used_.properties[i], shape);
      if (shape & 0x40)
        defineProperty("u" + std::to_string(i), used_.properties[i], controls_.next());
    }
    for (std::size_t i = 0; i < used_.reverseProperties.size(); ++i) {
      const std::uint8_t shape = controls_.next();
      Object definition = NewObject();
      definition->append("@reverse", Value(idFor(used_.reverseProperties[i], shape)));
      if (shape & 1) definition->append("@type", Value("@id"));
      if (shape & 2) definition->append("@container", Value((shape & 4) ? "@index" : "@set"));
      set(termName("r", i, used_.reverseProperties[i], shape), Value(definition));
    }
    for (std::size_t i = 0; i < used_.types.size(); ++i) {
      const std::uint8_t shape = controls_.next();
      if (shape & 1)
        set(termName("c", i, used_.types[i], shape), Value(idFor(used_.types[i], shape)));
    }
    return Value(context_);
  }

 private:
  const std::string& pick(const std::vector<std::string>& list) {
    return list[controls_.next() % list.size()];
  }

  void set(std::string_view key, Value value) { context_->set(key, std::move(value)); }

  // The last segment of the IRI when the shape asks for it and it makes a
  // plain term; otherwise `stem` and the position.
  std::string termName(const char* stem, std::size_t i, std::string_view iri, std::uint8_t shape) {
    if (shape & 0x80) {
      const std::string local(iri.substr(namespaceOf(iri).size()));
      if (!local.empty() && local.find(':') == std::string::npos && local[0] != '@' &&
          !context_->contains(local)) {
        return local;
      }
    }
    return stem + std::to_string(i);
  }

  // The IRI as a compact IRI when the shape asks for it and a prefix fits.
  std::string idFor(std::string_view iri, std::uint8_t shape) {
    if (shape & 0x20) {
      for (const auto& [prefix, space] : prefixes_) {
        if (iri.starts_with(space) && iri.size() > space.size()) {
          return prefix + ":" + std::string(iri.substr(space.size()));
        }
      }
    }
    return std::string(iri);
  }

  void defineProperty(const std::string& term, std::string_view iri, std::uint8_t shape) {
    Object definition = NewObject();
    const std::string id = idFor(iri, shape);
    switch (shape % 12) {
      case 0:
        set(term, Value(id));
        return;
      case 1:
      case 2:
        definition->append("@type", Value(shape % 12 == 1 ? "@id" : "@vocab"));
        break;
      case 3:
        definition->append("@type",
                           Value(used_.datatypes.empty() ? kXsdString : pick(used_.datatypes)));
        break;
      case 4:
        definition->append("@language",
                           Value(used_.languages.empty() ? "en" : pick(used_.languages)));
        break;
      case 5:
        definition->append("@language", Value());
        break;
      case 6:
      case 7:
        definition->append("@container", Value("@list"));
        if (shape % 12 == 7) definition->append("@type", Value("@id"));
        break;
      case 8:
        definition->append("@container", Value("@set"));
        break;
      case 9:
        definition->append("@container", Value("@language"));
        break;
      case 10:
        definition->append("@container", Value("@index"));
        break;
      default:
        // A reverse term for a property used forwards: chosen only for
        // values under "@reverse".
        definition->append("@reverse", Value(id));
        definition->append("@type", Value("@id"));
        set(term, Value(definition));
        return;
    }
    definition->append("@id", Value(id));
    set(term, Value(definition));
  }

  const Used& used_;
  Controls& controls_;
  Object context_;
  std::vector<std::pair<std::string, std::string>> prefixes_;
};

Value chooseContext(const Value& input, const Value& expanded, Controls& controls) {
  const Object* document = input.asObject();
  const Value* own = document && *document ? (*document)->find("@context") : nullptr;
  const unsigned source = controls.contextSource();
  if (source == 0 && own) return *own;
  const Value made = ContextMaker(usedBy(expanded), controls).make();
  if (source == 2) {
    Array both = NewArray();
    both->push_back(Value(std::string(fuzz::kContextIri)));
    both->push_back(made);
    return Value(both);
  }
  if (source == 3 && own) {
    Array both = NewArray();
    if (const Array* items = own->asArray(); items && *items) {
      for (const Value& item : **items) both->push_back(item);
    } else {
      both->push_back(*own);
    }
    both->push_back(made);
    return Value(both);
  }
  return made;
}

// The context as `Compact` applies it: the value of its "@context" entry
// when it is an `Object` that has one.
Result<Context> processed(const Value& context, const char* mode) {
  Context initial;
  initial.init(apiWith(false, mode).Options);
  const Object* object = context.asObject();
  const Value* inner = object && *object ? (*object)->find("@context") : nullptr;
  return parse(initial, inner ? *inner : context);
}

// ---------------------------------------------------------------------------
// The checks

struct Subject {
  const Value& input;
  const char* mode;
  Value expanded;
  Value context{};
  // Whether the expanded form reads back the same once written (no relative
  // IRI, not too deep to compare), and once written with the context's
  // terms too.
  bool writable = false;
  bool compactable = false;
  // The context processed, when that succeeds.
  Context active{};
};

[[noreturn]] void violated(const Subject& s, const std::string& what,
                           std::initializer_list<std::pair<const char*, const Value*>> shown) {
  std::string message = what + "\ncontext: " + text(s.context) + "\nexpanded: " + text(s.expanded);
  for (const auto& [name, value] : shown) message += std::string("\n") + name + ": " + text(*value);
  fuzz::fail(message, &s.input);
}

// Whether `a` and `b` are the same document; an absent container is the
// same as an empty one.
bool same(const Value& a, const Value& b) {
  Rules exact;
  exact.propertyValuesUnordered = false;
  return canonical(a, exact) == canonical(b, exact);
}

// Whether two errors are the same: an error made on the spot (an IRI that
// does not parse, say) is equal only to itself, so those compare by what
// they say.
bool sameError(const Error& a, const Error& b) {
  return a == b || (a && b && a.describe() == b.describe());
}

// The errors compaction gives in json-ld-1.1 mode for what it cannot write
// with the context: an IRI that would read back as a compact IRI, and a
// term nested under something that is not "@nest".
bool legitimate11(const Subject& s, const Error& err) {
  return std::string_view(s.mode) == "json-ld-1.1" &&
         (err == IRI_CONFUSED_WITH_PREFIX || err == INVALID_NEST_VALUE);
}

void checkExpandsToItself(const Subject& s) {
  auto [again, err] = apiWith(false, s.mode).Expand(s.expanded);
  if (err) violated(s, "the expanded form does not expand: " + err.describe(), {});
  const Value result(again);
  if (!same(result, s.expanded)) {
    violated(s, "the expanded form expands to something else", {{"again", &result}});
  }
}

// The top-level nodes of `compacted` as `CompactEach` frames them.
Value framed(const CompactedFrame& frame, const std::vector<Value>& nodes) {
  Object document = NewObject();
  if (nodes.size() == 1 && frame.loneNodeStandsAlone && nodes[0].isObject()) {
    for (const auto& entry : *nodes[0].getObject()) document->append(entry.key, entry.value);
  } else if (!nodes.empty()) {
    Array list = NewArray();
    for (const Value& node : nodes) list->push_back(node);
    document->append(frame.graphKey, Value(list));
  }
  if (!frame.context.isNull()) document->set("@context", frame.context);
  return Value(document);
}

void checkCompactEach(const Subject& s, const API& api, unsigned threads, const Value& compacted) {
  std::vector<Value> nodes;
  CompactedFrame frame;
  int begun = 0;
  Error err = api.CompactEach(
      s.expanded, s.context,
      [&](const CompactedFrame& f) {
        frame = f;
        ++begun;
        return Error();
      },
      [&](Value node) {
        if (begun != 1) fuzz::fail("CompactEach handed over a node before its frame", &s.input);
        nodes.push_back(std::move(node));
        return Error();
      },
      threads);
  if (err) violated(s, "Compact succeeds where CompactEach fails: " + err.describe(), {});
  if (begun != 1) violated(s, "CompactEach did not frame the document once", {});
  const Value rebuilt = framed(frame, nodes);
  if (!same(rebuilt, compacted)) {
    violated(s, "CompactEach gives another document than Compact",
             {{"Compact", &compacted}, {"CompactEach", &rebuilt}});
  }
}

// What expanding the compacted form must give back: the expanded form,
// or the graph of its lone node when that holds only "@graph" and
// CompactArrays leaves it alone at the top.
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

void checkCompaction(const Subject& s, const Controls& controls, Error contextError) {
  const API api = apiWith(controls.compactArrays(), s.mode);
  auto [compacted, err] = api.Compact(s.expanded, s.context);
  if (contextError) {
    if (!sameError(err, contextError)) {
      violated(s,
               "Compact gives " + (err ? err.describe() : "a result") +
                   " for a context that fails with " + contextError.describe(),
               {});
    }
    return;
  }
  if (err == COMPACTION_TO_LIST_OF_LISTS || legitimate11(s, err)) return;
  if (err) violated(s, "Compact fails: " + err.describe(), {});
  const Value result(compacted);
  if (!compacted) violated(s, "Compact gives no Object", {});
  if (const Value* held = compacted->find("@context"); held && !same(*held, s.context)) {
    violated(s, "the compacted form holds another context than the one given",
             {{"compacted", &result}});
  }
  checkCompactEach(s, api, controls.threads(), result);

  auto [back, backErr] = apiWith(false, s.mode).Expand(result);
  if (backErr) {
    violated(s, "the compacted form does not expand: " + backErr.describe(),
             {{"compacted", &result}});
  }
  if (!s.compactable) return;
  const Value expandedBack(back);
  const Rules rules;
  // In json-ld-1.1 mode a graph of several nodes may come back as a graph
  // of one node that includes them (see `withIncludedGraphsOpened`).
  const bool is11 = std::string_view(s.mode) == "json-ld-1.1";
  const Value want = expectedBack(s.expanded, controls.compactArrays());
  if (canonicalDocument(is11 ? test::withIncludedGraphsOpened(want) : want, rules) !=
      canonicalDocument(is11 ? test::withIncludedGraphsOpened(expandedBack) : expandedBack,
                        rules)) {
    violated(s, "the compacted form expands to something else",
             {{"compacted", &result}, {"expanded back", &expandedBack}});
  }
}

// Node ids rise strictly at the top and in every "@graph"; blank nodes are
// named "_:b" and a number.
void checkFlattenedShape(const Subject& s, const Value& flattened) {
  auto checkOrder = [&](const Value& list) {
    if (!list.isArray()) violated(s, "a flattened graph is not an Array", {});
    if (!list.getArray()) return;
    std::string previous;
    bool first = true;
    for (const Value& node : *list.getArray()) {
      const Object* object = node.asObject();
      const SharedString* id = object && *object ? (*object)->findString("@id") : nullptr;
      if (!id) violated(s, "a flattened node has no \"@id\"", {{"flattened", &flattened}});
      if (!first && !(previous < id->view())) {
        violated(s, "flattened nodes are not in \"@id\" order", {{"flattened", &flattened}});
      }
      previous = id->str();
      first = false;
    }
  };
  checkOrder(flattened);
  if (!flattened.getArray()) return;
  for (const Value& node : *flattened.getArray()) {
    if (const Value* graph = node.getObject()->find("@graph")) checkOrder(*graph);
  }
  forEachIri(flattened, [&](std::string_view iri) {
    if (!isBlankNodeIdentifier(iri)) return;
    const std::string_view number = iri.substr(2);
    if (!number.starts_with('b') || number.size() < 2 ||
        number.find_first_not_of("0123456789", 1) != std::string_view::npos) {
      violated(s, "a blank node is named " + std::string(iri), {{"flattened", &flattened}});
    }
  });
}

void checkFlattening(const Subject& s, Error contextError) {
  const API api = apiWith(false, s.mode);
  auto [flattened, err] = api.Flatten(s.expanded);
  if (err == CONFLICTING_INDEXES) return;
  if (err) violated(s, "Flatten fails: " + err.describe(), {});
  if (!flattened.isArray()) violated(s, "Flatten without a context gives no Array", {});
  checkFlattenedShape(s, flattened);

  auto [again, againErr] = api.Flatten(flattened);
  if (againErr) {
    violated(s, "the flattened form does not flatten: " + againErr.describe(),
             {{"flattened", &flattened}});
  }
  if (s.writable) {
    std::string why;
    if (!sameUpToBlankNames(flattened, again, why)) {
      violated(s, "flattening twice differs from flattening once: " + why,
               {{"once", &flattened}, {"twice", &again}});
    }
  }

  auto [compacted, compactErr] = api.Flatten(s.expanded, s.context);
  if (contextError) {
    if (!sameError(compactErr, contextError)) {
      violated(s,
               "Flatten gives " + (compactErr ? compactErr.describe() : "a result") +
                   " for a context that fails with " + contextError.describe(),
               {});
    }
    return;
  }
  if (compactErr == COMPACTION_TO_LIST_OF_LISTS || legitimate11(s, compactErr)) return;
  if (compactErr) violated(s, "Flatten with the context fails: " + compactErr.describe(), {});
  if (s.context.isNull()) return;
  auto [back, backErr] = api.Expand(compacted);
  if (backErr) {
    violated(s, "the compacted flattened form does not expand: " + backErr.describe(),
             {{"flattened and compacted", &compacted}});
  }
  const Value expandedBack(back);
  const Rules rules;
  // Flattening names blank nodes afresh, and a name may be a term.
  if (s.compactable && !holdsIriReadAsTerm(flattened, s.active) &&
      canonicalDocument(flattened, rules) != canonicalDocument(expandedBack, rules)) {
    violated(s, "the compacted flattened form expands to something else",
             {{"flattened", &flattened},
              {"flattened and compacted", &compacted},
              {"expanded back", &expandedBack}});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all = fuzz::asText(data, size);
  const std::size_t end = all.find('\0');
  auto [input, parseErr] = ParseJSON(all.substr(0, end));
  if (parseErr) return 0;
  Controls controls(end == std::string_view::npos ? std::string_view() : all.substr(end + 1));

  auto [expanded, err] = apiWith(false, controls.mode()).Expand(input);
  if (err) return 0;
  Subject s{input, controls.mode(), Value(expanded)};
  s.context = chooseContext(input, s.expanded, controls);
  auto [active, contextError] = processed(s.context, s.mode);
  s.active = std::move(active);

  s.writable = depthOf(s.expanded) <= kMaxComparedDepth && !holdsRelativeIri(s.expanded, s.mode) &&
               !holdsEntryThatDoesNotReadBack(s.expanded);
  s.compactable = s.writable && !contextError && !holdsIriReadAsTerm(s.expanded, s.active);
  if (s.writable) checkExpandsToItself(s);
  checkCompaction(s, controls, contextError);
  checkFlattening(s, contextError);
  return 0;
}
