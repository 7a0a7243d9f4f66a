// Processes any JSON value as a local context (its "@context" entry when it
// has one) against a fresh active context, then reads the result back
// through every accessor, serialises it and compacts IRIs taken from the
// input against it. The same local context with the entries of every
// object in reverse order gives the same definitions, serialisation and
// compacted IRIs, or fails too: only which error wins may depend on the
// order of entries.
//
// Input: optional base IRI, a NUL byte, then the JSON text. Without a NUL
// byte the whole input is the JSON text and the base is a fixed IRI. (JSON
// text never holds a raw NUL, so the split is unambiguous.)

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzzSupport.hpp"
#include "orvid/compactionApi.hpp"
#include "orvid/context.hpp"
#include "orvid/contextApi.hpp"
#include "orvid/jsonUtils.hpp"

namespace {

using namespace orvid;

constexpr std::string_view kDefaultBase = "http://fuzz.example/base/doc";

// Reads every accessor for `term`; none may fail or disagree with the
// stored definition.
void readTerm(const Context& context, std::string_view term) {
  (void)context.getContainer(term);
  (void)context.isReverseProperty(term);
  (void)context.getTypeMapping(term);
  (void)context.getLanguageMapping(term);
  auto [definition, found] = context.getTermDefinition(term);
  if (found != static_cast<bool>(definition)) {
    fuzz::fail("getTermDefinition: the flag disagrees with the definition");
  }
}

// Compacts `iri` every way and appends the outcomes to `out` ("!" for a
// failure); only a document-relative compaction may fail.
void compactEveryWay(Context& context, const std::string& iri, const Value& value,
                     std::vector<std::string>& out) {
  for (const bool vocab : {true, false}) {
    for (const bool reverse : {false, true}) {
      auto [compacted, err] = compactIri(context, iri, value, vocab, reverse);
      if (err) {
        if (vocab) fuzz::fail("compactIri failed for a vocabulary IRI: " + iri, &value);
        if (compacted) fuzz::fail("a failed compactIri returned an IRI: " + iri, &value);
        out.emplace_back("!");
      } else if (!compacted) {
        fuzz::fail("compactIri returned nothing for a present IRI: " + iri, &value);
      } else {
        out.push_back("=" + *compacted);
      }
    }
  }
}

// The settings and term definitions of `context` as one `Object`.
Value contentOf(const Context& context) {
  Object terms = NewObject();
  for (const auto& [term, definition] : context.termDefinitions.entries()) {
    terms->set(term, *definition ? deepCopy(Value(constCast(*definition))) : Value());
  }
  Object all = NewObject();
  all->append("table", context.table ? deepCopy(Value(context.table)) : Value());
  all->append("terms", Value(std::move(terms)));
  return Value(std::move(all));
}

// Everything the checks below observe of a processed context: its content,
// its serialisation (null when that failed) and the outcomes of compacting
// `iris` against `values`.
struct Observed {
  Value content;
  Value serialised;
  std::vector<std::string> compacted;
};

Observed observe(Context& context, const std::vector<std::string>& iris,
                 const std::vector<Value>& values, const Value& document) {
  Observed observed;
  observed.content = contentOf(context);
  for (const auto& [term, definition] : context.termDefinitions.entries()) readTerm(context, term);

  auto [serialised, serialiseErr] = context.serialize();
  if (!serialiseErr) {
    auto [written, writeErr] = WriteJSON(Value(serialised));
    if (writeErr) {
      fuzz::fail("a serialised context cannot be written: " + std::string(writeErr.message()),
                 &document);
    }
    observed.serialised = Value(serialised);
  } else if (serialised) {
    fuzz::fail("a failed serialisation returned a result", &document);
  }

  for (const std::string& iri : iris) {
    for (const Value& value : values) compactEveryWay(context, iri, value, observed.compacted);
  }
  auto [absent, absentErr] = compactIri(context, std::nullopt, Value(), true, false);
  if (absent || absentErr) fuzz::fail("compactIri of no IRI gave a result or an error");
  return observed;
}

// Processes `localContext` (from `document`) in the processing mode
// `mode`, with every check above.
void checkIn(const char* mode, const Value& document, const Value* localContext,
             std::string_view base) {
  auto options = std::make_shared<Options>();
  options->ProcessingMode = mode;
  options->Base = std::string(base);
  options->DocumentLoader = fuzz::offlineLoader();
  Context fresh;
  fresh.init(options);

  auto [context, err] = parse(fresh, *localContext);
  if (!fresh.termDefinitions.empty() || fresh.table->size() != 1 || fresh.inverse) {
    fuzz::fail("context processing changed the context it was given", &document);
  }
  const Value reversed = fuzz::reversedOrder(*localContext);
  auto [reversedContext, reversedErr] = parse(fresh, reversed);
  if (static_cast<bool>(err) != static_cast<bool>(reversedErr)) {
    fuzz::fail(std::string("reversing the order of entries made context processing ") +
                   (reversedErr ? "fail: " + std::string(reversedErr.message()) : "succeed"),
               &document);
  }
  if (err) return;

  // IRIs from the input and from the definitions, against the values of
  // the input and no value at all.
  auto iris = fuzz::collectStrings(document, 8);
  for (const auto& [term, definition] : context.termDefinitions.entries()) {
    if (iris.size() >= 12) break;
    if (*definition) {
      if (const Value* id = (*definition)->find("@id"); id && id->isString()) {
        iris.push_back(id->getString().str());
      }
    }
  }
  auto values = fuzz::collectObjects(document, 3);
  values.insert(values.begin(), Value());

  const Observed observed = observe(context, iris, values, document);
  const Observed reversedObserved = observe(reversedContext, iris, values, document);
  if (!deepEqual(observed.content, reversedObserved.content)) {
    fuzz::fail("reversing the order of entries changed the definitions", &document);
  }
  if (!deepEqual(observed.serialised, reversedObserved.serialised)) {
    fuzz::fail("reversing the order of entries changed the serialisation", &document);
  }
  if (observed.compacted != reversedObserved.compacted) {
    fuzz::fail("reversing the order of entries changed a compacted IRI", &document);
  }

  // Processing the serialised form must not crash; whether it gives the
  // same definitions is not checked.
  if (const Object* serialised = observed.serialised.asObject(); serialised && *serialised) {
    if (const Value* again = (*serialised)->find("@context")) (void)parse(fresh, *again);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::asText(data, size);
  std::string_view base = kDefaultBase;
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    base = text.substr(0, nul);
    text.remove_prefix(nul + 1);
    // A base is text, as every IRI a caller has: one that is not UTF-8
    // would make a serialised "@base" unwritable, rightly, and prove nothing.
    if (WriteJSON(Value(base)).error) base = kDefaultBase;
  }
  auto [document, readErr] = ParseJSON(text);
  if (readErr) return 0;

  const Value* localContext = &document;
  if (const Object* object = document.asObject(); object && *object) {
    if (const Value* inner = (*object)->find("@context")) localContext = inner;
  }

  // Every check, in both processing modes.
  for (const char* mode : {"json-ld-1.0", "json-ld-1.1"})
    checkIn(mode, document, localContext, base);
  return 0;
}
