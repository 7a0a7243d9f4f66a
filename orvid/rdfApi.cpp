#include "orvid/rdfApi.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "orvid/canonicalJson.hpp"
#include "orvid/detail/deepStack.hpp"
#include "orvid/detail/processingMode.hpp"
#include "orvid/detail/textHash.hpp"
#include "orvid/jsonUtils.hpp"

namespace orvid {
namespace {

constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kRdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
constexpr std::string_view kRdfFirst = "http://www.w3.org/1999/02/22-rdf-syntax-ns#first";
constexpr std::string_view kRdfRest = "http://www.w3.org/1999/02/22-rdf-syntax-ns#rest";
constexpr std::string_view kRdfNil = "http://www.w3.org/1999/02/22-rdf-syntax-ns#nil";
constexpr std::string_view kRdfList = "http://www.w3.org/1999/02/22-rdf-syntax-ns#List";
constexpr std::string_view kXsdBoolean = "http://www.w3.org/2001/XMLSchema#boolean";
constexpr std::string_view kXsdInteger = "http://www.w3.org/2001/XMLSchema#integer";
constexpr std::string_view kXsdDouble = "http://www.w3.org/2001/XMLSchema#double";
constexpr std::string_view kRdfJson = "http://www.w3.org/1999/02/22-rdf-syntax-ns#JSON";
constexpr std::string_view kRdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";
constexpr std::string_view kRdfLanguage = "http://www.w3.org/1999/02/22-rdf-syntax-ns#language";
constexpr std::string_view kRdfDirection = "http://www.w3.org/1999/02/22-rdf-syntax-ns#direction";
// The datatypes of strings with a base direction: this, the lower-cased
// language (or nothing), "_" and the direction.
constexpr std::string_view kI18n = "https://www.w3.org/ns/i18n#";

constexpr std::string_view kI18nDatatypeName = "i18n-datatype";
constexpr std::string_view kCompoundLiteralName = "compound-literal";

// Documents up to this deep are walked on the caller's stack, deeper ones
// on a thread with a deep stack, as flattening does.
constexpr std::size_t kShallowDepth = 512;
constexpr std::size_t kMaxDepth = 30000;

Error depthError(std::size_t bound) {
  return NewError("document nested more than " + std::to_string(bound) + " levels deep");
}

// The integer form of a number without a fractional part below 10^21.
std::string integerLexicalForm(double value) {
  if (std::fabs(value) < 9.2e18) {
    char buffer[24];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value));
    (void)ec;
    return std::string(buffer, end);
  }
  char buffer[32];
  const int n = std::snprintf(buffer, sizeof buffer, "%.0f", value);
  return std::string(buffer, static_cast<std::size_t>(n));
}

bool isIntegral(const Value& number) {
  switch (number.kind()) {
    case Value::Kind::Int32:
    case Value::Kind::Int64:
      return true;
    default: {
      const double d = number.numberAsDouble();
      return std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 1e21;
    }
  }
}

std::string numberLexicalForm(const Value& number, bool asDouble) {
  if (!asDouble) {
    if (number.kind() == Value::Kind::Int64) return std::to_string(number.getInt64());
    if (number.kind() == Value::Kind::Int32) return std::to_string(number.getInt32());
    return integerLexicalForm(number.numberAsDouble() + 0.0);  // -0 is "0"
  }
  return doubleLexicalForm(number.numberAsDouble());
}

// Calls `visit` on each of `values`: the items of an array, or the value
// itself; the first error ends it.
template <class Visit>
Error forEachValue(const Value& values, Visit&& visit) {
  if (const Array* array = values.asArray()) {
    if (!*array) return {};
    for (const Value& value : **array) {
      if (Error err = visit(value)) return err;
    }
    return {};
  }
  return visit(values);
}

// `text` as a JSON string, so that a message shows every character of it
// on one line.
std::string quoted(std::string_view text) {
  std::string out;
  if (AppendJSON(out, Value(text))) return "\"" + std::string(text) + "\"";
  return out;
}

// The start of `text` quoted, for a message about text of any length: its
// first 60 bytes or so (whole characters), and "..." when there is more.
std::string quotedStart(std::string_view text) {
  constexpr std::size_t kShown = 60;
  if (text.size() <= kShown) return quoted(text);
  std::size_t end = kShown;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return quoted(text.substr(0, end)) + "...";
}

bool isDirection(std::string_view direction) { return direction == "ltr" || direction == "rtl"; }

// Whether `tag` reads back from a dataset as itself: a well-formed tag
// without upper-case letters, since conversion writes tags lower-cased.
bool isLowerCaseTag(std::string_view tag) {
  return isWellFormedLanguageTag(tag) &&
         std::none_of(tag.begin(), tag.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

struct QuadHash {
  std::size_t operator()(const Quad& q) const noexcept {
    std::uint64_t h = (std::uint64_t{q.subject} << 32 | q.predicate) * 0x9E3779B97F4A7C15u;
    h ^= (std::uint64_t{q.object} << 32 | q.graph) * 0xBF58476D1CE4E5B9u;
    return static_cast<std::size_t>(h ^ (h >> 31));
  }
};

}  // namespace

std::string doubleLexicalForm(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char buffer[40];
  const int n = std::snprintf(buffer, sizeof buffer, "%1.15E", value);
  std::string_view text(buffer, static_cast<std::size_t>(n));
  // Sixteen digits round the largest doubles up past the largest one,
  // which would read back as infinity: those take the shortest digits
  // that read back as themselves instead.
  double readBack = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), readBack);
  if (parsed.ec == std::errc::result_out_of_range || !std::isfinite(readBack)) {
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    (void)ec;
    text = std::string_view(buffer, static_cast<std::size_t>(end - buffer));
    *std::find(buffer, end, 'e') = 'E';
  }
  const std::size_t e = text.find('E');
  std::string_view mantissa = text.substr(0, e);
  // Trailing zeros go, down to one digit after the point.
  while (mantissa.size() > 2 && mantissa.back() == '0' && mantissa[mantissa.size() - 2] != '.') {
    mantissa.remove_suffix(1);
  }
  std::string result(mantissa);
  if (mantissa.find('.') == std::string_view::npos) result += ".0";
  result += 'E';
  std::string_view exponent = text.substr(e + 1);
  if (!exponent.empty() && exponent.front() == '-') {
    result += '-';
    exponent.remove_prefix(1);
  } else if (!exponent.empty() && exponent.front() == '+') {
    exponent.remove_prefix(1);
  }
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  result += exponent;
  return result;
}

// What the converter keeps from item to item.
struct RdfConverter::State {
  State(RdfDataset& d, RdfSettings settings)
      : dataset(d),
        generalized(settings.generalized),
        prefix(std::move(settings.blankNodePrefix)),
        warn(std::move(settings.warn)),
        refuse(settings.refuse),
        jsonLiterals(settings.jsonLiterals),
        direction(settings.direction) {}

  RdfDataset& dataset;
  bool generalized;
  std::string prefix;
  WarningHandler warn;
  bool refuse = false;
  bool jsonLiterals = false;
  RdfDirectionForm direction = RdfDirectionForm::None;
  Error refused;  // the first thing refused, with `refuse`
  // By term: whether an IRI term can stand in the dataset (0: not yet
  // checked, 1: it can, 2: it cannot and was reported).
  std::vector<std::uint8_t> iriStates;
  // Language tags and blank node datatypes reported already, each once.
  std::unordered_set<std::string> reported;
  // Asked every 1024 nodes whether to stop.
  std::function<bool()> cancelled;
  std::uint32_t polls = 0;
  std::size_t counter = 0;
  detail::TextMap<TermId> renamed;                 // input blank node label -> term
  std::unordered_map<std::string, Value> indexes;  // graph and node -> its "@index"
  // The nodes with an identifier of their own met so far, by graph and
  // node: where their quads are, to keep a node described twice from
  // stating a quad twice. Nodes without one, and list links, are new
  // every time and need no entry.
  struct Described {
    std::uint32_t start = 0;  // their first quads, in the dataset
    std::uint32_t count = 0;
    std::unique_ptr<std::unordered_set<Quad, QuadHash>> seen;  // once described again
  };
  std::unordered_map<std::uint64_t, Described> described;
  // The quads of the nodes being walked, one buffer per level of nesting,
  // kept for reuse.
  std::vector<std::vector<Quad>> pending;
  std::size_t level = 0;  // how many nodes deep the walk is
  // The vocabulary the conversion writes, made once.
  TermId rdfType = kNoTerm, rdfFirst = kNoTerm, rdfRest = kNoTerm, rdfNil = kNoTerm,
         xsdString = kNoTerm, xsdBoolean = kNoTerm, xsdInteger = kNoTerm, xsdDouble = kNoTerm,
         rdfLangString = kNoTerm;
  // The vocabulary of JSON literals and compound literals, made when first
  // needed, so that a dataset without them holds none of it.
  TermId rdfJson = kNoTerm, rdfValue = kNoTerm, rdfLanguage = kNoTerm, rdfDirection = kNoTerm;
  // The compound literals made for the values of a node's property, by
  // node, property, graph and value object: see `directedFor`.
  std::unordered_map<std::string, TermId> compounds;
};

// One walk over an expanded element, in the order node map generation
// takes, so that blank nodes get the labels flattening gives them. A
// node's own quads (those with it as subject) are gathered and added
// together once the nodes inside it are done: the quads come out node by
// node, and a node described in several places states each quad once.
struct RdfConverter::Walker {
  State& state;
  RdfDataset& dataset;
  TermId rdfType, rdfFirst, rdfRest, rdfNil, xsdString, xsdBoolean, xsdInteger, xsdDouble,
      rdfLangString;

  explicit Walker(State& s)
      : state(s),
        dataset(s.dataset),
        rdfType(s.rdfType),
        rdfFirst(s.rdfFirst),
        rdfRest(s.rdfRest),
        rdfNil(s.rdfNil),
        xsdString(s.xsdString),
        xsdBoolean(s.xsdBoolean),
        xsdInteger(s.xsdInteger),
        xsdDouble(s.xsdDouble),
        rdfLangString(s.rdfLangString) {}

  struct Place {
    TermId graph = kNoTerm;
    bool graphValid = true;  // false inside the graph of a relative IRI
    std::string_view graphKey;
  };

  // Where the walk is, for warnings: the node (its "@id" as given, or none
  // for a node without one) and the property.
  struct Where {
    bool inNode = false;
    const SharedString* node = nullptr;
    std::string_view property;
  };
  Where where;

  std::string location() const {
    if (!where.inNode) return {};
    std::string text = where.node != nullptr ? "node " + quoted(*where.node) : "a node without @id";
    if (!where.property.empty()) text += ", property " + quoted(where.property);
    return text;
  }

  // Reports what the dataset leaves out, `problem` and what it costs: a
  // warning, or with `refuse` the error the conversion ends with.
  void leaveOut(std::string problem, std::string_view leftOut) {
    if (state.refuse) {
      if (!state.refused) {
        const std::string at = location();
        if (!at.empty()) problem += " (at " + at + ")";
        state.refused = INVALID_INPUT.withDetail(std::move(problem));
      }
      return;
    }
    if (state.warn) {
      problem += ": ";
      problem += leftOut;
      problem += " left out";
      state.warn(Warning{std::move(problem), location()});
    }
  }

  // `id`, an IRI term, when it can stand in the dataset; kNoTerm, reported
  // once, when it cannot (it could not be read back as the same IRI).
  TermId writable(TermId id) {
    std::vector<std::uint8_t>& states = state.iriStates;
    if (id >= states.size()) states.resize(std::max<std::size_t>(dataset.termCount(), id + 1), 0);
    if (states[id] == 0) {
      const bool ok = isWritableIri(dataset.term(id).value);
      states[id] = ok ? 1 : 2;
      if (!ok) {
        leaveOut(quoted(dataset.term(id).value) + " is not a valid IRI",
                 "the quads that need it are");
      }
    }
    return states[id] == 1 ? id : kNoTerm;
  }

  // Reports a problem once per `key`.
  void leaveOutOnce(std::string key, std::string problem, std::string_view leftOut) {
    if (state.reported.insert(std::move(key)).second) leaveOut(std::move(problem), leftOut);
  }

  // Reports, once per IRI, a relative IRI and the quads that need it, left
  // out. Only ever a warning, with `refuse` too: a dataset never held the
  // quads of relative IRIs, so leaving them out states the document as
  // well as a dataset can.
  void leaveOutRelative(const SharedString& iri) {
    if (!state.warn || !state.reported.insert("<" + iri.str()).second) return;
    state.warn(Warning{quoted(iri) + " is a relative IRI: the quads that need it are left out",
                       location()});
  }

  // `id` made once in the dataset, for the vocabulary only some
  // conversions need.
  TermId vocabulary(TermId& id, std::string_view iri) {
    if (id == kNoTerm) id = dataset.iri(iri);
    return id;
  }

  TermId freshBlankNode() {
    std::string label = state.prefix;
    label += std::to_string(state.counter++);
    return dataset.blankNode(label);
  }

  TermId blankNodeFor(std::string_view id) {
    auto found = state.renamed.find(id);
    if (found != state.renamed.end()) return found->second;
    const TermId fresh = freshBlankNode();
    state.renamed.emplace(SharedString(id), fresh);
    return fresh;
  }

  // The term of a node identifier or type: kNoTerm for a relative IRI,
  // which has no place in a dataset.
  TermId resourceFor(const SharedString& id) {
    if (isBlankNodeIdentifier(id)) return blankNodeFor(id);
    if (isAbsoluteIri(id)) return writable(dataset.intern(TermKind::IRI, id, &id, kNoTerm, {}));
    leaveOutRelative(id);
    return kNoTerm;
  }

  TermId predicateFor(const SharedString& property) {
    if (isBlankNodeIdentifier(property)) {
      // Renamed even when left out, so that the labels do not depend on it.
      const TermId term = blankNodeFor(property);
      return state.generalized ? term : kNoTerm;
    }
    if (isAbsoluteIri(property)) {
      return writable(dataset.intern(TermKind::IRI, property, &property, kNoTerm, {}));
    }
    leaveOutRelative(property);
    return kNoTerm;
  }

  // The term of a node object: its identifier's, or a new blank node.
  TermId termOf(const ObjectMap& node) {
    const SharedString* id = node.findString("@id");
    return id != nullptr ? resourceFor(*id) : freshBlankNode();
  }

  static void emit(std::vector<Quad>& quads, TermId subject, TermId predicate, TermId object,
                   const Place& place) {
    if (subject == kNoTerm || predicate == kNoTerm || object == kNoTerm || !place.graphValid) {
      return;
    }
    quads.push_back(Quad{subject, predicate, object, place.graph});
  }

  // The buffer for the quads of a node `level` nodes deep in the walk.
  std::vector<Quad>& buffer(std::size_t level) {
    if (state.pending.size() <= level) state.pending.resize(level + 1);
    std::vector<Quad>& quads = state.pending[level];
    quads.clear();
    return quads;
  }

  // Adds the pending quads of `subject`, each once: a quad the node stated
  // before, or states twice, is left out.
  void commit(std::vector<Quad>& quads, TermId subject, bool named, const Place& place) {
    if (quads.empty()) return;
    // Repeats within the node.
    if (quads.size() > 1) {
      std::size_t kept = 1;
      if (quads.size() <= 32) {
        for (std::size_t i = 1; i < quads.size(); ++i) {
          if (std::find(quads.begin(), quads.begin() + static_cast<std::ptrdiff_t>(kept),
                        quads[i]) == quads.begin() + static_cast<std::ptrdiff_t>(kept)) {
            quads[kept++] = quads[i];
          }
        }
      } else {
        std::unordered_set<Quad, QuadHash> seen;
        kept = 0;
        for (const Quad& quad : quads) {
          if (seen.insert(quad).second) quads[kept++] = quad;
        }
      }
      quads.resize(kept);
    }
    if (named) {
      const std::uint64_t key = (std::uint64_t{place.graph} << 32) | subject;
      auto [at, first] = state.described.try_emplace(key);
      State::Described& described = at->second;
      if (first) {
        described.start = static_cast<std::uint32_t>(dataset.size());
        described.count = static_cast<std::uint32_t>(quads.size());
      } else {
        if (!described.seen) {
          described.seen = std::make_unique<std::unordered_set<Quad, QuadHash>>();
          const auto& all = dataset.quads();
          described.seen->insert(all.begin() + described.start,
                                 all.begin() + described.start + described.count);
        }
        std::size_t kept = 0;
        for (const Quad& quad : quads) {
          if (described.seen->insert(quad).second) quads[kept++] = quad;
        }
        quads.resize(kept);
      }
    }
    dataset.appendDistinct(quads.data(), quads.size());
    quads.clear();
  }

  // The literal of a value object; kNoTerm when it has none. `wanted`:
  // whether the quad that names it is stated, without which a compound
  // literal states nothing either; `naming`, that quad (its object
  // unset) for the value of a node's property, nullptr in a list.
  TermId literalFor(const ObjectMap& value, const Place& place, bool wanted, const Quad* naming) {
    const Value* v = value.find("@value");
    TermId datatype = kNoTerm;
    if (const SharedString* type = value.findString("@type")) {
      if (*type == "@json") {
        if (state.jsonLiterals) return jsonLiteralFor(*v);
        // Not an IRI, so left out as any relative datatype is; the warning
        // says what would keep it.
        if (state.warn && state.reported.insert("<@json").second) {
          state.warn(Warning{"\"@type\": \"@json\" is " + std::string(detail::kHowToSwitch) +
                                 ": the quads of its values are left out",
                             location()});
        }
        return kNoTerm;
      }
      if (isBlankNodeIdentifier(*type)) {
        leaveOutOnce("^" + type->str(), "the blank node " + quoted(*type) + " is no datatype",
                     "the quads of its literals are");
        return kNoTerm;
      }
      if (!isAbsoluteIri(*type)) {
        leaveOutRelative(*type);
        return kNoTerm;
      }
      datatype = writable(dataset.intern(TermKind::IRI, *type, type, kNoTerm, {}));
      if (datatype == kNoTerm) return kNoTerm;
    }
    if (v->isBool()) {
      return dataset.literal(v->getBool() ? "true" : "false",
                             datatype == kNoTerm ? xsdBoolean : datatype);
    }
    if (v->isNumber()) {
      const bool asDouble = !isIntegral(*v) || datatype == xsdDouble;
      const TermId fallback = asDouble ? xsdDouble : xsdInteger;
      return dataset.literal(numberLexicalForm(*v, asDouble),
                             datatype == kNoTerm ? fallback : datatype);
    }
    if (const SharedString* s = v->asString()) {
      const SharedString* language = datatype == kNoTerm ? value.findString("@language") : nullptr;
      if (datatype == kNoTerm && state.direction != RdfDirectionForm::None) {
        if (const SharedString* direction = value.findString("@direction")) {
          return directedFor(value, *s, language, *direction, place, wanted, naming);
        }
      }
      if (language != nullptr && !language->empty()) {
        // Written as it stands, a tag that is not well-formed would not
        // read back, or would read back as other quads.
        if (!isWellFormedLanguageTag(*language)) {
          leaveOutOnce("@" + language->str(),
                       quoted(*language) + " is not a well-formed language tag",
                       "the quads of its strings are");
          return kNoTerm;
        }
        return dataset.intern(TermKind::Literal, *s, s, rdfLangString, *language);
      }
      return dataset.intern(TermKind::Literal, *s, s, datatype == kNoTerm ? xsdString : datatype,
                            {});
    }
    return kNoTerm;
  }

  // The rdf:JSON literal of `json`, any JSON value, its lexical form the
  // canonical text, so that equal values give one literal.
  TermId jsonLiteralFor(const Value& json) {
    std::string lexical;
    if (Error err = AppendCanonicalJSON(lexical, json)) {
      leaveOut("a JSON literal has no canonical JSON text (" + std::string(err.detail()) + ")",
               "its quad is");
      return kNoTerm;
    }
    return dataset.literal(lexical, vocabulary(state.rdfJson, kRdfJson));
  }

  // A string with a base direction (`value`, its string `text`), as the
  // settings write it: a literal of an i18n datatype, or a compound literal
  // (made only when `wanted`).
  TermId directedFor(const ObjectMap& value, const SharedString& text, const SharedString* language,
                     const SharedString& direction, const Place& place, bool wanted,
                     const Quad* naming) {
    if (!isDirection(direction)) {
      leaveOutOnce(">" + direction.str(),
                   quoted(direction) + " is not a base direction (\"ltr\" or \"rtl\")",
                   "the quads of its strings are");
      return kNoTerm;
    }
    std::string tag;
    if (language != nullptr && !language->empty()) {
      if (!isWellFormedLanguageTag(*language)) {
        leaveOutOnce("@" + language->str(),
                     quoted(*language) + " is not a well-formed language tag",
                     "the quads of its strings are");
        return kNoTerm;
      }
      tag = toLower(*language);
    }
    if (state.direction == RdfDirectionForm::I18nDatatype) {
      std::string iri(kI18n);
      iri += tag;
      iri += '_';
      iri += direction;
      return dataset.intern(TermKind::Literal, text, &text, dataset.iri(iri), {});
    }
    if (!wanted) return kNoTerm;
    const TermId string = dataset.intern(TermKind::Literal, text, &text, xsdString, {});
    // A node holds a value once however often it is given, so one value
    // object given twice for a property of one node (in one array, or in
    // two descriptions of the node) is one compound literal. The items of
    // a list are each their own.
    std::string key;
    if (naming != nullptr) {
      key = std::to_string(naming->subject) + ' ' + std::to_string(naming->predicate) + ' ' +
            std::to_string(naming->graph) + ' ' + std::to_string(string) + ' ' + direction.str();
      key += '\0';
      if (language != nullptr) key += language->view();
      if (const Value* index = value.find("@index")) {
        key += '\0';
        (void)AppendCanonicalJSON(key, *index);
      }
      if (auto found = state.compounds.find(key); found != state.compounds.end()) {
        return found->second;
      }
    }
    // A new blank node, so its quads are new too.
    const TermId node = freshBlankNode();
    if (naming != nullptr) state.compounds.emplace(std::move(key), node);
    Quad quads[3];
    std::size_t count = 0;
    quads[count++] = Quad{node, vocabulary(state.rdfValue, kRdfValue), string, place.graph};
    if (!tag.empty()) {
      quads[count++] = Quad{node, vocabulary(state.rdfLanguage, kRdfLanguage),
                            dataset.literal(tag, xsdString), place.graph};
    }
    quads[count++] =
        Quad{node, vocabulary(state.rdfDirection, kRdfDirection),
             dataset.intern(TermKind::Literal, direction, &direction, xsdString, {}), place.graph};
    dataset.appendDistinct(quads, count);
    return node;
  }

  // Walks a node object or an array of them at the top of a graph.
  Error top(const Value& element, const Place& place, std::size_t depth) {
    if (depth >= kMaxDepth) return depthError(kMaxDepth);
    if (const Array* items = element.asArray()) {
      if (!*items) return {};
      for (const Value& item : **items) {
        if (Error err = top(item, place, depth + 1)) return err;
      }
      return {};
    }
    const Object* object = element.asObject();
    if (object == nullptr || !*object) return {};
    const ObjectMap& map = **object;
    if (map.contains("@value")) return {};  // a value with no node to hold it
    if (const Value* items = map.find("@list")) {
      // A list with no node to hold it: only the nodes inside count.
      std::vector<TermId> ignored;
      return listItems(*items, place, ignored, false, depth + 1);
    }
    return node(map, place, termOf(map), nullptr, depth);
  }

  // The term of one value of a property (node, value or list object),
  // walking the nodes inside it; kNoTerm when it gives none. A list makes
  // its chain, and a compound literal its node, only when `wanted`: when
  // the quad that would point at it is stated. What a list holds is wanted
  // when the list is.
  Error object(const Value& element, const Place& place, TermId& term, bool wanted,
               std::size_t depth, const Quad* naming = nullptr) {
    term = kNoTerm;
    const Object* object = element.asObject();
    if (object == nullptr || !*object) return {};
    const ObjectMap& map = **object;
    if (map.contains("@value")) {
      term = literalFor(map, place, wanted, naming);
      return {};
    }
    if (const Value* items = map.find("@list")) {
      std::vector<TermId> terms;
      if (Error err = listItems(*items, place, terms, wanted, depth + 1)) return err;
      if (wanted) term = chain(terms, place);
      return {};
    }
    term = termOf(map);
    return node(map, place, term, nullptr, depth + 1);
  }

  Error listItems(const Value& items, const Place& place, std::vector<TermId>& terms, bool wanted,
                  std::size_t depth) {
    if (depth >= kMaxDepth) return depthError(kMaxDepth);
    auto one = [&](const Value& item) -> Error {
      TermId term = kNoTerm;
      if (Error err = object(item, place, term, wanted, depth + 1)) return err;
      terms.push_back(term);
      return {};
    };
    return forEachValue(items, one);
  }

  // The head of an rdf:first/rdf:rest chain holding `terms`; an item that
  // gives no term keeps its place in the chain without an rdf:first. The
  // links are new blank nodes, so their quads are new too.
  TermId chain(const std::vector<TermId>& terms, const Place& place) {
    if (terms.empty()) return rdfNil;
    std::vector<TermId> links(terms.size());
    for (TermId& link : links) link = freshBlankNode();
    if (!place.graphValid) return links.front();
    std::vector<Quad> quads;
    quads.reserve(terms.size() * 2);
    for (std::size_t i = 0; i < terms.size(); ++i) {
      if (terms[i] != kNoTerm) quads.push_back(Quad{links[i], rdfFirst, terms[i], place.graph});
      quads.push_back(
          Quad{links[i], rdfRest, i + 1 < terms.size() ? links[i + 1] : rdfNil, place.graph});
    }
    dataset.appendDistinct(quads.data(), quads.size());
    return links.front();
  }

  Error checkIndex(const Place& place, std::string_view id, const Value& index) {
    std::string key(place.graphKey);
    key += '\0';
    key += id;
    auto [at, added] = state.indexes.emplace(std::move(key), index);
    if (!added && !deepEqual(at->second, index)) {
      return CONFLICTING_INDEXES.withDetail("node \"" + std::string(id) + "\"");
    }
    return {};
  }

  // Walks a node object whose term is given (kNoTerm for a relative IRI),
  // in the order the node map takes: types, reverse properties (each node
  // they name, stating `reverse` of it), the node's graph, then its
  // properties in key order, each nested node walked where it is met. The
  // node's own quads are added once the nodes inside it are done.
  Error node(const ObjectMap& map, const Place& place, TermId subject, const Quad* reverse,
             std::size_t depth) {
    if (depth >= kMaxDepth) return depthError(kMaxDepth);
    if (state.cancelled && ++state.polls % 1024 == 0 && state.cancelled()) return CANCELLED;
    const std::size_t level = state.level++;
    struct Leave {
      std::size_t& level;
      ~Leave() { --level; }
    } leave{state.level};
    const SharedString* given = map.findString("@id");
    const Where outer = where;
    struct Restore {
      Where& where;
      Where saved;
      ~Restore() { where = saved; }
    } restore{where, outer};
    where = Where{true, given, {}};

    std::vector<Quad>& own = buffer(level);
    if (reverse != nullptr) own.push_back(*reverse);
    auto quads = [&]() -> std::vector<Quad>& { return state.pending[level]; };

    if (const Value* types = map.find("@type")) {
      where.property = "@type";
      auto one = [&](const Value& type) {
        if (const SharedString* t = type.asString()) {
          emit(quads(), subject, rdfType, resourceFor(*t), place);
        }
      };
      if (const Array* many = types->asArray()) {
        if (*many) {
          for (const Value& type : **many) one(type);
        }
      } else {
        one(*types);
      }
    }

    if (const Value* index = map.find("@index")) {
      const std::string id = given != nullptr && !isBlankNodeIdentifier(*given)
                                 ? given->str()
                                 : "_:" + dataset.term(subject).value.str();
      if (Error err = checkIndex(place, id, *index)) return err;
    }

    if (const Value* reversed = map.find("@reverse")) {
      if (const Object* reverseMap = reversed->asObject(); reverseMap && *reverseMap) {
        for (std::string_view key : sortedKeyViews(**reverseMap)) {
          const ObjectMap::Entry& entry = *(*reverseMap)->findEntry(key);
          where.property = key;
          const TermId predicate = predicateFor(entry.key);
          auto one = [&](const Value& value) -> Error {
            const Object* child = value.asObject();
            if (child == nullptr || !*child || (*child)->contains("@value") ||
                (*child)->contains("@list")) {
              return {};
            }
            const TermId childTerm = termOf(**child);
            const Quad back{childTerm, predicate, subject, place.graph};
            const bool stated = subject != kNoTerm && predicate != kNoTerm &&
                                childTerm != kNoTerm && place.graphValid;
            return node(**child, place, childTerm, stated ? &back : nullptr, depth + 1);
          };
          if (Error err = forEachValue(entry.value, one)) return err;
        }
      }
    }

    if (const Value* inner = map.find("@graph")) {
      where.property = "@graph";
      Place graph;
      graph.graph = subject;
      graph.graphValid = subject != kNoTerm;
      const std::string key =
          subject == kNoTerm ? std::string("\x01") + given->str() : std::to_string(subject);
      graph.graphKey = key;
      if (Error err = top(*inner, graph, depth + 1)) return err;
    }

    if (const Value* included = map.find("@included")) {
      // Nodes stated beside this one, in its graph, with no link to it.
      where.property = "@included";
      if (Error err = top(*included, place, depth + 1)) return err;
    }

    for (std::string_view key : sortedKeyViews(map)) {
      if (isKeyword(key) || key == "@included") continue;
      const ObjectMap::Entry& entry = *map.findEntry(key);
      where.property = key;
      const TermId predicate = predicateFor(entry.key);
      const bool wanted = subject != kNoTerm && predicate != kNoTerm && place.graphValid;
      const Quad naming{subject, predicate, kNoTerm, place.graph};
      auto one = [&](const Value& value) -> Error {
        TermId term = kNoTerm;
        if (Error err = object(value, place, term, wanted, depth + 1, &naming)) return err;
        emit(quads(), subject, predicate, term, place);
        return {};
      };
      if (Error err = forEachValue(entry.value, one)) return err;
    }

    if (subject != kNoTerm) commit(quads(), subject, given != nullptr, place);
    return {};
  }
};

RdfConverter::RdfConverter(RdfDataset& dataset, bool generalized, std::string prefix,
                           WarningHandler warn, bool refuse) {
  RdfSettings settings;
  settings.generalized = generalized;
  settings.blankNodePrefix = std::move(prefix);
  settings.warn = std::move(warn);
  settings.refuse = refuse;
  state_ = std::make_unique<State>(dataset, std::move(settings));
}

RdfConverter::RdfConverter(RdfDataset& dataset, RdfSettings settings)
    : state_(std::make_unique<State>(dataset, std::move(settings))) {}

RdfConverter::~RdfConverter() = default;

void RdfConverter::setCancelled(std::function<bool()> cancelled) {
  state_->cancelled = std::move(cancelled);
}

Error RdfConverter::add(const Value& expanded) {
  State& state = *state_;
  if (state.rdfType == kNoTerm) {
    RdfDataset& dataset = state.dataset;
    state.rdfType = dataset.iri(kRdfType);
    state.rdfFirst = dataset.iri(kRdfFirst);
    state.rdfRest = dataset.iri(kRdfRest);
    state.rdfNil = dataset.iri(kRdfNil);
    state.xsdString = dataset.iri(kXsdString);
    state.xsdBoolean = dataset.iri(kXsdBoolean);
    state.xsdInteger = dataset.iri(kXsdInteger);
    state.xsdDouble = dataset.iri(kXsdDouble);
    state.rdfLangString = dataset.iri(kRdfLangString);
  }
  if (state.refused) return state.refused;
  Walker walker(*state_);
  const Walker::Place defaultGraph;
  Error err;
  if (const std::size_t shallow = detail::shallowDepth(kShallowDepth);
      detail::depthOf(expanded, shallow) < shallow) {
    err = walker.top(expanded, defaultGraph, 0);
  } else if (!detail::runOnDeepStack([&] { err = walker.top(expanded, defaultGraph, 0); })) {
    return detail::noDeepStack(depthError(kShallowDepth));
  }
  if (err) return err;
  return state.refused;
}

// ---------------------------------------------------------------------------
// From RDF.

namespace {

// How a node is used as the object of a quad: by which node, under which
// property, through which value (a node reference held by that node).
struct Usage {
  TermId node;
  TermId property;
  Object value;
};

struct NodeEntry {
  Object node;
  std::vector<Usage> usages;
};

class FromRdf {
 public:
  FromRdf(const RdfDataset& dataset, const RdfSettings& settings)
      : dataset_(dataset),
        useNativeTypes_(settings.useNativeTypes),
        useRdfType_(settings.useRdfType),
        jsonLiterals_(settings.jsonLiterals),
        direction_(settings.direction) {
    // The vocabulary the conversion looks for, by term; kNoTerm for what
    // the dataset does not use.
    std::unordered_map<std::string_view, TermId> known;
    for (std::string_view name :
         {kRdfType, kRdfFirst, kRdfRest, kRdfNil, kRdfList, kXsdString, kXsdBoolean, kXsdInteger,
          kXsdDouble, kRdfJson, kRdfValue, kRdfLanguage, kRdfDirection}) {
      known.emplace(name, kNoTerm);
    }
    for (TermId id = 0; id < dataset.termCount(); ++id) {
      const Term& term = dataset.term(id);
      if (term.kind != TermKind::IRI || !term.value.starts_with("http://www.w3.org/")) continue;
      auto found = known.find(term.value.view());
      if (found != known.end()) found->second = id;
    }
    rdfType_ = known[kRdfType];
    rdfFirst_ = known[kRdfFirst];
    rdfRest_ = known[kRdfRest];
    rdfNil_ = known[kRdfNil];
    rdfList_ = known[kRdfList];
    xsdString_ = known[kXsdString];
    xsdBoolean_ = known[kXsdBoolean];
    xsdInteger_ = known[kXsdInteger];
    xsdDouble_ = known[kXsdDouble];
    rdfJson_ = known[kRdfJson];
    rdfValue_ = known[kRdfValue];
    rdfLanguage_ = known[kRdfLanguage];
    rdfDirection_ = known[kRdfDirection];
  }

  Result<Array> run() {
    homes_.assign(dataset_.termCount(), kUnseen);
    objectUses_.assign(dataset_.termCount(), 0);
    for (const Quad& quad : dataset_.quads()) {
      const Term& subject = dataset_.term(quad.subject);
      const Term& predicate = dataset_.term(quad.predicate);
      if (subject.kind == TermKind::Literal || predicate.kind == TermKind::Literal) continue;
      if (quad.graph != kNoTerm && dataset_.term(quad.graph).kind == TermKind::Literal) continue;
      noteUse(quad.subject, quad.graph);
      noteUse(quad.object, quad.graph);
      homes_[quad.predicate] = kSpread;
      if (quad.graph != kNoTerm) homes_[quad.graph] = kSpread;
      ++objectUses_[quad.object];
      Graph& graph = graphFor(quad.graph);
      const Object node = entryFor(graph, quad.subject).node;
      const Term& object = dataset_.term(quad.object);
      const bool objectIsNode = object.kind != TermKind::Literal;
      if (objectIsNode) (void)entryFor(graph, quad.object);
      if (quad.predicate == rdfType_ && !useRdfType_ && objectIsNode) {
        Value* types = node->find("@type");
        if (types == nullptr) types = &node->append("@type", Value(NewArray(1)));
        types->getArray()->push_back(Value(idOf(quad.object)));
        continue;
      }
      Object value = objectIsNode ? reference(quad.object) : literal(object);
      if (error_) return {{}, error_};
      // Quads are a set: no two give equal values under one property.
      const SharedString& property = idOf(quad.predicate);
      Value* values = node->find(property);
      if (values == nullptr) values = &node->append(property, Value(NewArray(1)));
      values->getArray()->push_back(Value(value));
      // Only blank nodes can be links of a list, and rdf:nil its end.
      if (object.kind == TermKind::BlankNode || quad.object == rdfNil_) {
        graph.nodes[quad.object].usages.push_back(
            Usage{quad.subject, quad.predicate, std::move(value)});
      }
    }
    if (direction_ == RdfDirectionForm::CompoundLiteral) {
      for (auto& [name, graph] : graphs_) foldCompoundLiterals(graph);
    }
    for (auto& [name, graph] : graphs_) convertLists(graph);
    return {layOut(), {}};
  }

 private:
  struct Graph {
    std::unordered_map<TermId, NodeEntry> nodes;
  };

  Graph& graphFor(TermId name) {
    auto found = graphs_.find(name);
    if (found != graphs_.end()) return found->second;
    Graph& graph = graphs_[name];
    // Every named graph has its node in the default graph.
    if (name != kNoTerm) (void)entryFor(graphs_[kNoTerm], name);
    return graph;
  }

  NodeEntry& entryFor(Graph& graph, TermId id) {
    auto [at, added] = graph.nodes.try_emplace(id);
    if (added) {
      at->second.node = NewObject(4);
      at->second.node->append("@id", Value(idOf(id)));
    }
    return at->second;
  }

  // A node's identifier or a property: the IRI, or "_:" and the blank
  // node's label.
  const SharedString& idOf(TermId id) {
    auto found = ids_.find(id);
    if (found != ids_.end()) return found->second;
    const Term& term = dataset_.term(id);
    SharedString text =
        term.kind == TermKind::BlankNode ? SharedString("_:" + term.value.str()) : term.value;
    return ids_.emplace(id, std::move(text)).first->second;
  }

  Object reference(TermId id) {
    Object ref = NewObject(1);
    ref->append("@id", Value(idOf(id)));
    return ref;
  }

  // Whether converting `number` back gives the literal `lexical` of the
  // numeric datatype `datatype`.
  bool roundTrips(double number, std::string_view lexical, TermId datatype) const {
    const Value value(number);
    const bool asDouble = !isIntegral(value);
    if (asDouble != (datatype == xsdDouble_)) return false;
    return numberLexicalForm(value, asDouble) == lexical;
  }

  // The value object of a literal. An rdf:JSON literal that is not JSON
  // sets `error_`.
  Object literal(const Term& term) {
    Object value = NewObject(2);
    const TermId datatype = term.datatype;
    if (jsonLiterals_ && datatype != kNoTerm && datatype == rdfJson_) {
      auto [json, err] = ParseJSON(term.value.view());
      if (err) {
        error_ = INVALID_JSON_LITERAL.withDetail(quotedStart(term.value) +
                                                 " is not JSON: " + err.describe());
        return value;
      }
      value->append("@value", std::move(json));
      value->append("@type", Value("@json"));
      return value;
    }
    if (direction_ == RdfDirectionForm::I18nDatatype && datatype != kNoTerm) {
      if (const I18nDatatype& i18n = i18nDatatype(datatype); i18n.valid) {
        value->append("@value", Value(term.value));
        if (!i18n.language.empty()) value->append("@language", Value(i18n.language));
        value->append("@direction", Value(i18n.direction));
        return value;
      }
    }
    if (useNativeTypes_ && datatype != kNoTerm) {
      if (datatype == xsdBoolean_ && (term.value == "true" || term.value == "false")) {
        value->append("@value", Value(term.value == "true"));
        return value;
      }
      if (datatype == xsdInteger_ || datatype == xsdDouble_) {
        const std::string_view text = term.value.view();
        double number = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (ec == std::errc() && end == text.data() + text.size() && std::isfinite(number) &&
            roundTrips(number, text, datatype)) {
          value->append("@value", Value(number));
          return value;
        }
      }
    }
    value->append("@value", Value(term.value));
    if (!term.language.empty()) {
      value->append("@language", Value(term.language));
    } else if (datatype != kNoTerm && datatype != xsdString_) {
      value->append("@type", Value(dataset_.term(datatype).value));
    }
    return value;
  }

  // What an i18n datatype says: the language (empty for none) and the
  // direction, when `valid`: when it reads back as that datatype.
  struct I18nDatatype {
    bool valid = false;
    SharedString language;
    SharedString direction;
  };

  // The datatype `datatype` as an i18n datatype, looked at once per term:
  // "https://www.w3.org/ns/i18n#", a lower-case language tag or nothing,
  // "_", and "ltr" or "rtl". Any other datatype, one with upper-case
  // letters included, stays a datatype, so that it reads back as itself.
  const I18nDatatype& i18nDatatype(TermId datatype) {
    auto [at, added] = i18n_.try_emplace(datatype);
    I18nDatatype& i18n = at->second;
    if (!added) return i18n;
    std::string_view iri = dataset_.term(datatype).value.view();
    if (!iri.starts_with(kI18n)) return i18n;
    iri.remove_prefix(kI18n.size());
    const std::size_t underscore = iri.find('_');
    if (underscore == std::string_view::npos) return i18n;
    const std::string_view language = iri.substr(0, underscore);
    const std::string_view direction = iri.substr(underscore + 1);
    if (!isDirection(direction) || (!language.empty() && !isLowerCaseTag(language))) return i18n;
    i18n.valid = true;
    i18n.language = SharedString(language);
    i18n.direction = SharedString(direction);
    return i18n;
  }

  // The string of the one value of `property` in `node` when it is a plain
  // string (an xsd:string literal); nullptr otherwise.
  const SharedString* soleString(const ObjectMap& node, TermId property) const {
    if (property == kNoTerm) return nullptr;
    const Value* values = node.find(dataset_.term(property).value);
    if (values == nullptr || values->getArray()->size() != 1) return nullptr;
    const Object* value = values->getArray()->front().asObject();
    if (value == nullptr || (*value)->size() != 1) return nullptr;
    return (*value)->findString("@value");
  }

  // Turns the compound literals of `graph` into value objects, in place of
  // their one reference. A node is one when that loses nothing: a blank
  // node named as the object of one quad and in no other graph (a copy in
  // each place would make one node many), holding one rdf:value and one
  // rdf:direction ("ltr" or "rtl"), at most one rdf:language (a lower-case
  // tag, as conversion writes it), each a plain string, and nothing else.
  // A node holds a value once, so of two equal ones under one property of
  // one node only the first (by label) is folded; the other stays a node,
  // or converting back would give one compound literal for the two.
  void foldCompoundLiterals(Graph& graph) {
    if (rdfValue_ == kNoTerm || rdfDirection_ == kNoTerm) return;
    struct Candidate {
      std::string_view label;
      TermId id;
      NodeEntry* entry;
      const SharedString* text;
      const SharedString* language;
      const SharedString* direction;
    };
    std::vector<Candidate> candidates;
    for (auto& [id, entry] : graph.nodes) {
      if (dataset_.term(id).kind != TermKind::BlankNode || entry.usages.size() != 1 ||
          objectUses_[id] != 1 || homes_[id] == kSpread) {
        continue;
      }
      const ObjectMap& node = *entry.node;
      const SharedString* text = soleString(node, rdfValue_);
      const SharedString* direction = soleString(node, rdfDirection_);
      if (text == nullptr || direction == nullptr || !isDirection(*direction)) continue;
      std::size_t allowed = 3;  // "@id", rdf:value, rdf:direction
      const SharedString* language = nullptr;
      if (rdfLanguage_ != kNoTerm && node.contains(dataset_.term(rdfLanguage_).value)) {
        language = soleString(node, rdfLanguage_);
        if (language == nullptr || !isLowerCaseTag(*language)) continue;
        ++allowed;
      }
      if (node.size() != allowed) continue;
      candidates.push_back({dataset_.term(id).value.view(), id, &entry, text, language, direction});
    }
    // In label order, so that which of two equal ones is folded does not
    // depend on hash order.
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.label < b.label; });
    std::unordered_set<std::string> held;  // node, property and value folded
    std::vector<TermId> folded;
    for (const Candidate& c : candidates) {
      const Usage& usage = c.entry->usages.front();
      std::string key = std::to_string(usage.node) + ' ' + std::to_string(usage.property) + ' ';
      key += c.direction->view();
      key += '\0';
      if (c.language != nullptr) key += c.language->view();
      key += '\0';
      key += c.text->view();
      if (!held.insert(std::move(key)).second) continue;
      ObjectMap& reference = *usage.value;
      reference.erase("@id");
      reference.append("@value", Value(*c.text));
      if (c.language != nullptr) reference.append("@language", Value(*c.language));
      reference.append("@direction", Value(*c.direction));
      folded.push_back(c.id);
    }
    for (TermId id : folded) graph.nodes.erase(id);
  }

  // Where a term appears: the one graph it appears in (kNoTerm for the
  // default graph), kUnseen, or kSpread once it appears in two graphs, or
  // as a predicate or graph name.
  static constexpr TermId kUnseen = kNoTerm - 1;
  static constexpr TermId kSpread = kNoTerm - 2;

  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a term, then the graph it is used in
  void noteUse(TermId term, TermId graph) {
    TermId& home = homes_[term];
    if (home == kUnseen) {
      home = graph;
    } else if (home != graph) {
      home = kSpread;
    }
  }

  // Whether the node `id` of `graph` is a link of a well-formed list: a
  // blank node used once in the whole dataset, holding one rdf:first, one
  // rdf:rest and at most an rdf:type of rdf:List, and appearing in no
  // other graph. Blank nodes are shared by the graphs of a dataset, so a
  // link that another graph names must stay a node, or that graph's
  // reference to it would dangle.
  bool isListLink(TermId id, const NodeEntry& entry) const {
    if (rdfFirst_ == kNoTerm || dataset_.term(id).kind != TermKind::BlankNode ||
        entry.usages.size() != 1 || objectUses_[id] != 1 || homes_[id] == kSpread) {
      return false;
    }
    const ObjectMap& node = *entry.node;
    const Value* first = node.find(dataset_.term(rdfFirst_).value);
    const Value* rest = node.find(dataset_.term(rdfRest_).value);
    if (first == nullptr || rest == nullptr) return false;
    if (first->getArray()->size() != 1 || rest->getArray()->size() != 1) return false;
    std::size_t allowed = 3;  // "@id", rdf:first, rdf:rest
    if (const Value* types = node.find("@type")) {
      const Array& list = types->getArray();
      if (rdfList_ == kNoTerm || list->size() != 1 ||
          list->front().getString() != dataset_.term(rdfList_).value) {
        return false;
      }
      ++allowed;
    }
    return node.size() == allowed;
  }

  // Turns the chains of blank nodes that end in rdf:nil into list
  // objects, walking each back from its end.
  void convertLists(Graph& graph) {
    if (rdfNil_ == kNoTerm) return;
    auto nilAt = graph.nodes.find(rdfNil_);
    if (nilAt == graph.nodes.end()) return;
    const std::vector<Usage> nilUsages = nilAt->second.usages;
    for (const Usage& usage : nilUsages) {
      TermId node = usage.node;
      TermId property = usage.property;
      Object head = usage.value;
      std::vector<Value> list;
      std::vector<TermId> links;
      while (property != kNoTerm && property == rdfRest_) {
        auto at = graph.nodes.find(node);
        if (at == graph.nodes.end() || !isListLink(node, at->second)) break;
        list.push_back(at->second.node->find(dataset_.term(rdfFirst_).value)->getArray()->front());
        links.push_back(node);
        const Usage& next = at->second.usages.front();
        node = next.node;
        property = next.property;
        head = next.value;
      }
      if (property != kNoTerm && property == rdfFirst_) {
        // A list inside a list: an empty one stays rdf:nil; otherwise its
        // first node stays and the rest of it becomes a list object.
        if (links.empty()) continue;
        const Object& first = graph.nodes[links.back()].node;
        head = first->find(dataset_.term(rdfRest_).value)->getArray()->front().getObject();
        list.pop_back();
        links.pop_back();
      }
      head->erase("@id");
      Array items = NewArray(list.size());
      for (auto item = list.rbegin(); item != list.rend(); ++item) items->push_back(*item);
      head->set("@list", Value(std::move(items)));
      for (TermId id : links) graph.nodes.erase(id);
    }
  }

  // The nodes of a graph in identifier order, those that hold nothing but
  // "@id" left out.
  static Array sortedNodes(const Graph& graph) {
    std::vector<std::pair<std::string_view, const Object*>> order;
    order.reserve(graph.nodes.size());
    for (const auto& [id, entry] : graph.nodes) {
      if (entry.node->size() <= 1) continue;
      order.emplace_back(entry.node->begin()->value.getString().view(), &entry.node);
    }
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    Array nodes = NewArray(order.size());
    for (const auto& entry : order) nodes->push_back(Value(*entry.second));
    return nodes;
  }

  Array layOut() {
    Graph& defaultGraph = graphs_[kNoTerm];
    for (auto& [name, graph] : graphs_) {
      if (name == kNoTerm) continue;
      entryFor(defaultGraph, name).node->set("@graph", Value(sortedNodes(graph)));
    }
    return sortedNodes(defaultGraph);
  }

  const RdfDataset& dataset_;
  bool useNativeTypes_;
  bool useRdfType_;
  bool jsonLiterals_;
  RdfDirectionForm direction_;
  TermId rdfType_, rdfFirst_, rdfRest_, rdfNil_, rdfList_, xsdString_, xsdBoolean_, xsdInteger_,
      xsdDouble_, rdfJson_, rdfValue_, rdfLanguage_, rdfDirection_;
  Error error_;                                    // the first literal that could not be read
  std::unordered_map<TermId, I18nDatatype> i18n_;  // by datatype, once looked at
  std::unordered_map<TermId, Graph> graphs_;
  std::unordered_map<TermId, SharedString> ids_;
  std::vector<TermId> homes_;              // by term: see kUnseen and kSpread
  std::vector<std::uint32_t> objectUses_;  // by term: quads with it as object
};

}  // namespace

Array fromRdf(const RdfDataset& dataset, bool useNativeTypes, bool useRdfType) {
  RdfSettings settings;
  settings.useNativeTypes = useNativeTypes;
  settings.useRdfType = useRdfType;
  // Without JSON literals nothing fails.
  return FromRdf(dataset, settings).run().value;
}

Result<Array> fromRdf(const RdfDataset& dataset, const RdfSettings& settings) {
  return FromRdf(dataset, settings).run();
}

Result<RdfSettings> rdfSettingsFor(const Options& options) {
  if (Error err = detail::checkProcessingMode(&options)) return {{}, err};
  RdfSettings settings;
  const std::string& direction = options.RdfDirection;
  if (direction == kI18nDatatypeName) {
    settings.direction = RdfDirectionForm::I18nDatatype;
  } else if (direction == kCompoundLiteralName) {
    settings.direction = RdfDirectionForm::CompoundLiteral;
  } else if (!direction.empty()) {
    return {{},
            INVALID_RDF_DIRECTION.withDetail(
                quoted(direction) +
                ": the RDF direction is \"i18n-datatype\" or \"compound-literal\", or empty to "
                "leave base directions out")};
  }
  settings.jsonLiterals = detail::jsonLiteralsAllowed(&options);
  settings.generalized = options.ProduceGeneralizedRdf;
  settings.warn = options.OnWarning;
  settings.useNativeTypes = options.UseNativeTypes;
  settings.useRdfType = options.UseRdfType;
  return {std::move(settings), {}};
}

}  // namespace orvid
