// Checks that every kind of generated document expands without error, that
// the generators are deterministic, and that the large document and the
// credentials really exercise the features they are meant to. Exits
// non-zero on the first problem, naming it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/generator.hpp"
#include "orvid/orvid.hpp"

namespace {

// Runs the benchmark generators and puts their output through the library: documents, stream lines
// and credentials are parsed and expanded, and contexts are parsed, serialised and parsed again.
// The first checks search the expanded text for fragments. The credential check instead walks the
// written and the expanded tree side by side, guided by two hand-written tables. Problems go
// through `fail`, which counts them here. A check may stop early, but the next one still runs, and
// `main` turns the count into the exit status at the end.
int failures = 0;

// Returns nothing, so a void check can report and leave in one statement, `return fail(...)`.
// Without that `return` the check goes on and may report more.
void fail(std::string_view what, std::string_view why) {
  // A string_view need not end in a null character, so the length is passed as the precision of
  // `%.*s`, which has to be an int.
  std::fprintf(stderr, "generator_check: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(why.size()), why.data());
  ++failures;
}

// The compact JSON of the expanded `text`, or empty after reporting why.
std::string expandText(std::string_view what, std::string_view text, const std::string& base = "") {
  // Failures come back as an empty string. A non-empty array is at least "[" and "]" when written,
  // so an empty result cannot be mistaken for a good expansion.
  auto [document, parseErr] = orvid::ParseJSON(text);
  if (parseErr) {
    fail(what, parseErr.message());
    return {};
  }
  auto options = std::make_shared<orvid::Options>();
  options->Base = base;
  orvid::API api{options};
  auto [expanded, err] = api.Expand(document);
  if (err) {
    fail(what, err.message());
    return {};
  }
  // Valid JSON-LD can expand to nothing without an error, for example when no key maps to an IRI.
  // That counts as a failure here, since such a document would exercise nothing.
  if (expanded->empty()) {
    fail(what, "expands to an empty array");
    return {};
  }
  auto [out, writeErr] = orvid::WriteJSON(orvid::Value(expanded));
  if (writeErr) fail(what, writeErr.message());
  return out;
}

// Uses two sizes: a small document for determinism, size and plain expansion, then a large one
// whose expanded text is searched for the trace of each feature.
void checkDocument() {
  const std::string text = orvid::bench::generateDocument(20000);
  if (text != orvid::bench::generateDocument(20000)) fail("document", "not deterministic");
  // The size may overshoot the request but not fall short of it: 20000 and 26000 pass, 19999 and
  // 26001 fail.
  if (text.size() < 20000 || text.size() > 26000) {
    fail("document", "size " + std::to_string(text.size()) + " is far from 20000");
  }
  // `expandText` has already reported the reason, so the large document is not tried after the
  // small one fails.
  if (expandText("document", text).empty()) return;

  // Large enough that every rarer feature appears at least once.
  const std::string expanded = expandText("document", orvid::bench::generateDocument(300000));
  if (expanded.empty()) return;

  // Each generated feature leaves a trace in the output; a feature that
  // silently expands to nothing would make the benchmark measure less.
  struct Trace {
    // Wording for the failure message; it plays no part in the search.
    const char* feature;
    // Searched for byte for byte in the compact JSON, so it must have no space after a colon or
    // comma.
    const char* text;
  };
  constexpr Trace kPresent[] = {
      {"list container", R"("@list":[)"},
      {"reverse property", R"("@reverse":{)"},
      {"index map", R"("@index":"primary")"},
      {"node index", R"("@index":"csv")"},
      {"language map", R"("@language":"pt-br")"},
      {"term language", R"("@language":"ja")"},
      {"default language", R"("@language":"en")"},
      {"value object alias", R"("@language":"de-ch")"},
      {"typed date", R"("@type":"http://www.w3.org/2001/XMLSchema#date")"},
      {"typed integer", R"("@type":"http://www.w3.org/2001/XMLSchema#integer")"},
      {"typed decimal", R"("@type":"http://www.w3.org/2001/XMLSchema#decimal")"},
      {"typed boolean", R"("@type":"http://www.w3.org/2001/XMLSchema#boolean")"},
      {"relative IRI", R"("@id":"https://data.example.org/people/)"},
      {"blank node", R"("@id":"_:)"},
      {"vocab-typed term", R"("@id":"http://example.org/vocab#Active")"},
      {"vocab-relative value", R"("@id":"http://schema.org/OnLeave")"},
      {"compact-IRI term", R"("http://purl.org/dc/terms/creator":[{"@id":)"},
      {"absolute-IRI term", R"("http://purl.org/dc/terms/license":[{"@id":)"},
      {"@vocab property", R"("http://schema.org/description")"},
      {"type array", R"("@type":["http://xmlns.com/foaf/0.1/Person","http://schema.org/Person"])"},
      {"non-ASCII term", "\"@value\":\"山田 太郎\""},
      {"escaped text", "café crème"},
      {"emoji", "🚀"},
  };
  for (const Trace& trace : kPresent) {
    // The search covers the whole output, so a fragment may come from any node. Each missing
    // feature is reported, not just the first.
    if (expanded.find(trace.text) == std::string::npos) {
      fail("document", std::string(trace.feature) + " missing from the expanded output");
    }
  }
  // These texts belong to terms the context maps to null, which expansion drops along with their
  // values. The quotes around "trace" make it match a whole string or key, not a longer word that
  // contains it.
  constexpr Trace kAbsent[] = {
      {"term defined as null", "do not publish"},
      {"term with a null IRI", "\"trace\""},
  };
  for (const Trace& trace : kAbsent) {
    if (expanded.find(trace.text) != std::string::npos) {
      fail("document", std::string(trace.feature) + " was not dropped");
    }
  }
}

// Cuts the stream at its newlines and expands each line as a document of its own, as a reader of
// newline-delimited JSON would.
void checkStream() {
  const std::string text = orvid::bench::generateStream(300);
  if (text != orvid::bench::generateStream(300)) fail("stream", "not deterministic");
  std::size_t lines = 0;
  // The step is at the bottom of the loop. With "a\nb\n" the starts are 0, 2 and 4, and 4 is the
  // size, so the final newline adds no empty third line. Without that newline the last start is
  // one past the size, hence `<` and not `!=`.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string what = "stream line " + std::to_string(lines + 1);
    // One bad line ends the check before the count is compared, as the count would then be short
    // for a reason already reported.
    if (expandText(what, std::string_view(text).substr(start, end - start)).empty()) return;
    // Counted after the line has expanded, which is why the name above uses `lines + 1`.
    ++lines;
    start = end + 1;
  }
  if (lines != 300) fail("stream", std::to_string(lines) + " lines instead of 300");
}

// Parses a generated context of `terms` terms, then takes it through `serialize` and `parse` again
// and compares the two results.
void checkContext(std::size_t terms) {
  const std::string what = "context of " + std::to_string(terms) + " terms";
  const std::string text = orvid::bench::generateContext(terms);
  if (text != orvid::bench::generateContext(terms)) fail(what, "not deterministic");
  auto [local, parseErr] = orvid::ParseJSON(text);
  if (parseErr) return fail(what, parseErr.message());
  auto options = std::make_shared<orvid::Options>();
  options->Base = orvid::bench::kContextBase;
  // Both parses start from this same context, so a difference between their results comes from the
  // serialised form and not from the starting point.
  orvid::Context initial;
  initial.init(options);
  auto [context, err] = orvid::parse(initial, local);
  if (err) return fail(what, err.message());
  // A wrong count does not end the check; the round trip below is still tried.
  if (context.termDefinitions.size() != terms) {
    fail(what, std::to_string(context.termDefinitions.size()) + " term definitions");
  }
  // Written back and read again, the context means the same.
  auto [serialized, serializeErr] = context.serialize();
  if (serializeErr) return fail(what + ", serialised", serializeErr.message());
  const orvid::Value* written = serialized->find("@context");
  // `find` gives a pointer, null when there is no such entry; a null value is then parsed in its
  // place.
  auto [again, againErr] = orvid::parse(initial, written ? *written : orvid::Value());
  if (againErr) return fail(what + ", serialised and read again", againErr.describe());
  // Turns the term definitions into one JSON object so that `deepEqual` can compare them by
  // content rather than by pointer. A term whose definition is null is kept as a JSON null, which
  // keeps it distinct from a term that is not there at all.
  auto definitions = [](const orvid::Context& c) {
    orvid::Object all = orvid::NewObject();
    for (const auto& [term, definition] : c.termDefinitions.entries()) {
      all->set(term, *definition ? orvid::Value(orvid::constCast(*definition)) : orvid::Value());
    }
    return orvid::Value(all);
  };
  // Two comparisons are needed: the term definitions are held apart from the context's own
  // `table`, and a loss in either one makes it another context.
  if (!orvid::deepEqual(definitions(again), definitions(context)) ||
      !orvid::deepEqual(orvid::Value(again.table), orvid::Value(context.table))) {
    fail(what + ", serialised and read again", "another context");
  }
}

// Covers documents whose nodes carry contexts of their own: an IRI under the prefix searched for
// below shows that such a context was applied.
void checkEmbedded() {
  const std::string text = orvid::bench::generateEmbeddedContextDocument(60);
  if (text != orvid::bench::generateEmbeddedContextDocument(60)) {
    fail("embedded-context document", "not deterministic");
  }
  const std::string expanded = expandText("embedded-context document", text);
  // An empty result has been reported by `expandText`, so it is not reported a second time as a
  // missing term.
  if (!expanded.empty() && expanded.find("https://w3id.org/local/") == std::string::npos) {
    fail("embedded-context document", "no term of a node's own context in the output");
  }
}

// ---------------------------------------------------------------------------
// Credentials

// What each term of the credentials stands for, read off the two contexts
// by hand, and what its values become: "@id" (a string is a node
// reference), "@vocab" (a string is a term of `kCredentialValues`),
// "@json" (the value is kept as it is), a datatype IRI, or nothing (a
// plain string).
struct TermIri {
  // The key as written in a credential; `lookUp` compares it exactly, including case.
  std::string_view term;
  std::string_view iri;
  // Besides the kinds listed above, "@graph" marks a term whose node is wrapped in a graph of its
  // own, as `proof` is. It stays empty in `kCredentialValues`, whose entries are themselves
  // values.
  std::string_view values;
};

#define CRED "https://example.org/credentials#"
#define SEC "https://example.org/security#"
#define STATUS "https://example.org/status#"
#define EX "https://example.org/examples#"
#define XSD "http://www.w3.org/2001/XMLSchema#"

// One flat table serves every scope, so a term must have the same IRI wherever it appears. Some
// IRIs differ from their term: `title` ends in "degreeTitle" and `vehicleClasses` in
// "vehicleClass". "id", "type" and "@context" are left out because `checkCredentialNode` handles
// them before it looks here. A new term in the generated credentials needs a row, or it is
// reported as unknown.
constexpr TermIri kCredentialTerms[] = {
    // The credential, in the scope of its types.
    {"name", EX "name", ""},
    {"description", EX "description", ""},
    {"issuer", CRED "issuer", "@id"},
    {"issuanceDate", CRED "issuanceDate", XSD "dateTime"},
    {"expirationDate", CRED "expirationDate", XSD "dateTime"},
    {"lendingPolicy", EX "lendingPolicy", "@id"},
    {"credentialSubject", CRED "credentialSubject", "@id"},
    {"credentialStatus", CRED "credentialStatus", "@id"},
    {"displayHints", CRED "displayHints", "@json"},
    {"proof", SEC "proof", "@graph"},
    // The status, in the scope of its property.
    {"statusPurpose", STATUS "statusPurpose", ""},
    {"statusListIndex", STATUS "statusListIndex", XSD "integer"},
    {"statusListCredential", STATUS "statusListCredential", "@id"},
    // The proof, in the scope of its type.
    {"cryptosuite", SEC "cryptosuite", ""},
    {"created", SEC "created", XSD "dateTime"},
    {"verificationMethod", SEC "verificationMethod", "@id"},
    {"proofPurpose", SEC "proofPurpose", "@vocab"},
    {"challenge", SEC "challenge", ""},
    {"domain", SEC "domain", ""},
    {"proofValue", SEC "proofValue", SEC "encodedBytes"},
    // The subjects' claims and what they hold.
    {"studentNumber", EX "studentNumber", ""},
    {"degree", EX "degree", ""},
    {"title", EX "degreeTitle", ""},
    {"conferredOn", EX "conferredOn", XSD "date"},
    {"honours", EX "honours", ""},
    {"alumniOf", EX "alumniOf", "@id"},
    {"gpa", EX "gpa", XSD "decimal"},
    {"employeeNumber", EX "employeeNumber", ""},
    {"jobTitle", EX "jobTitle", ""},
    {"department", EX "department", ""},
    {"startDate", EX "startDate", XSD "date"},
    {"worksFor", EX "worksFor", "@id"},
    {"address", EX "address", ""},
    {"streetAddress", EX "streetAddress", ""},
    {"locality", EX "locality", ""},
    {"postalCode", EX "postalCode", ""},
    {"country", EX "country", ""},
    {"birthDate", EX "birthDate", XSD "date"},
    {"permitNumber", EX "permitNumber", ""},
    {"vehicleClasses", EX "vehicleClass", ""},
    {"memberSince", EX "memberSince", XSD "date"},
    {"membershipLevel", EX "membershipLevel", "@vocab"},
    {"club", EX "club", "@id"},
    {"cardNumber", EX "cardNumber", ""},
    {"branch", EX "branch", "@id"},
    {"borrowingLimit", EX "borrowingLimit", XSD "integer"},
};

// The types, and the values of the "@vocab" terms.
constexpr TermIri kCredentialValues[] = {
    {"VerifiableCredential", CRED "VerifiableCredential", ""},
    {"UniversityDegreeCredential", EX "UniversityDegreeCredential", ""},
    {"EmployeeBadgeCredential", EX "EmployeeBadgeCredential", ""},
    {"DrivingPermitCredential", EX "DrivingPermitCredential", ""},
    {"MembershipCredential", EX "MembershipCredential", ""},
    {"LibraryCardCredential", EX "LibraryCardCredential", ""},
    {"StatusListEntry", STATUS "StatusListEntry", ""},
    {"ExampleSignature2024", SEC "ExampleSignature2024", ""},
    {"ExampleIntegrityProof", SEC "ExampleIntegrityProof", ""},
    {"Student", EX "Student", ""},
    {"Employee", EX "Employee", ""},
    {"BachelorDegree", EX "BachelorDegree", ""},
    {"MasterDegree", EX "MasterDegree", ""},
    {"DoctoralDegree", EX "DoctoralDegree", ""},
    {"assertionMethod", SEC "assertionMethod", ""},
    {"authentication", SEC "authentication", ""},
    {"Gold", EX "GoldLevel", ""},
    {"Silver", EX "SilverLevel", ""},
    {"Bronze", EX "BronzeLevel", ""},
};

#undef CRED
#undef SEC
#undef STATUS
#undef EX
#undef XSD

// Taking the table by reference to an array lets one function serve both tables, whose lengths
// differ. The result points into a constant table, so it stays valid; null means the term is not
// listed.
template <std::size_t N>
const TermIri* lookUp(const TermIri (&table)[N], std::string_view term) {
  for (const TermIri& entry : table) {
    if (entry.term == term) return &entry;
  }
  return nullptr;
}

// Null both for a value that is not an object and for an object value whose pointer is empty. The
// result is borrowed from `value` and must not outlive it.
const orvid::ObjectMap* objectOf(const orvid::Value& value) {
  const orvid::Object* object = value.asObject();
  return object && *object ? object->get() : nullptr;
}

// Takes a pointer so that the result of `find` can be passed straight in: a missing entry or a
// non-string gives an empty view, which differs from any non-empty text expected. The view borrows
// from the value.
std::string_view stringOf(const orvid::Value* value) {
  const orvid::SharedString* text = value ? value->asString() : nullptr;
  return text ? text->view() : std::string_view();
}

// The items of `value`: itself unless it is an array.
std::vector<const orvid::Value*> itemsOf(const orvid::Value& value) {
  // The pointers lead into `value`, which must outlive them. An empty array gives no items, while
  // a lone value, even a JSON null, gives one.
  std::vector<const orvid::Value*> items;
  if (const orvid::Array* array = value.asArray()) {
    if (*array) {
      for (const orvid::Value& item : **array) items.push_back(&item);
    }
  } else {
    items.push_back(&value);
  }
  return items;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): as written, then as expanded
void checkCredentialNode(const std::string& where, const orvid::ObjectMap& input,
                         const orvid::ObjectMap& expanded);

// One value of `term` as written and as expanded.
void checkCredentialValue(const std::string& where, const TermIri& term, const orvid::Value& input,
                          const orvid::Value& expandedValue) {
  // Expansion turns a property's value into an object of some kind: a node, a reference, a value
  // object or a graph. The branches below tell these apart by the term's kind, and their order
  // matters.
  const orvid::ObjectMap* expanded = objectOf(expandedValue);
  if (expanded == nullptr) return fail(where, "expands to something other than an object");
  // Comes before the object test below, because a JSON literal may itself be an object or array
  // and its keys must not be looked up as terms.
  if (term.values == "@json") {
    if (stringOf(expanded->find("@type")) != "@json") return fail(where, "not a JSON literal");
    const orvid::Value* kept = expanded->find("@value");
    if (kept == nullptr || !orvid::deepEqual(*kept, input)) {
      fail(where, "the JSON literal does not hold the value as written");
    }
    return;
  }
  // The expected form is {"@graph": [node]}, so the comparison has to go one level deeper before
  // it can go on with the node.
  if (term.values == "@graph") {
    // A graph container: the node stands alone in a graph of its own.
    const orvid::Value* graph = expanded->find("@graph");
    const orvid::Array* nodes = graph ? graph->asArray() : nullptr;
    // Tested from the outside in: "@graph" is an array, its pointer is set, it holds exactly one
    // item, and that item is an object.
    const orvid::ObjectMap* node =
        nodes && *nodes && (*nodes)->size() == 1 ? objectOf((**nodes)[0]) : nullptr;
    const orvid::ObjectMap* written = objectOf(input);
    if (node == nullptr || written == nullptr) return fail(where, "not a graph of one node");
    return checkCredentialNode(where, *written, *node);
  }
  // An object as written is a node, whatever the term's kind. An "@id" term such as
  // `credentialSubject` can hold either a string or an embedded node, and the node is compared
  // entry by entry.
  if (const orvid::ObjectMap* written = objectOf(input)) {
    return checkCredentialNode(where, *written, *expanded);
  }
  const std::string_view text = stringOf(&input);
  if (term.values == "@id") {
    // The text is compared unchanged, so references in the credentials must already be absolute
    // IRIs.
    if (stringOf(expanded->find("@id")) != text) fail(where, "not a reference to its IRI");
  } else if (term.values == "@vocab") {
    const TermIri* value = lookUp(kCredentialValues, text);
    if (value == nullptr) return fail(where, "a value of no known term");
    if (stringOf(expanded->find("@id")) != value->iri) {
      fail(where, "not expanded to " + std::string(value->iri));
    }
  } else if (!term.values.empty()) {
    // For a datatype term the "@type" is compared: a string under `issuanceDate` must carry the
    // XMLSchema "dateTime" IRI.
    if (stringOf(expanded->find("@type")) != term.values) {
      fail(where, "not typed " + std::string(term.values));
    }
  } else if (stringOf(expanded->find("@value")) != text) {
    fail(where, "not a plain string value");
  }
}

// Every entry of a node as written reappears under its IRI in the node as
// expanded, with each of its values: a term defined only in a scoped
// context expands only where that context was applied.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): as written, then as expanded
void checkCredentialNode(const std::string& where, const orvid::ObjectMap& input,
                         const orvid::ObjectMap& expanded) {
  for (const auto& entry : input) {
    const std::string_view key = entry.key.view();
    const std::string at = where + "." + std::string(key);
    // Expansion consumes the context, so it has no counterpart in the result.
    if (key == "@context") continue;
    if (key == "id") {
      if (stringOf(expanded.find("@id")) != stringOf(&entry.value)) fail(at, "not the node's @id");
      continue;
    }
    if (key == "type") {
      const orvid::Value* types = expanded.find("@type");
      const std::vector<const orvid::Value*> got =
          types ? itemsOf(*types) : std::vector<const orvid::Value*>();
      // Types are matched as a set: each written one must be among the expanded ones, in any
      // order. `itemsOf` lets a single type and an array of types take the same path.
      for (const orvid::Value* type : itemsOf(entry.value)) {
        const TermIri* want = lookUp(kCredentialValues, stringOf(type));
        if (want == nullptr) {
          fail(at, "no IRI known for the type " + std::string(stringOf(type)));
        } else if (std::none_of(got.begin(), got.end(),
                                [&](const orvid::Value* t) { return stringOf(t) == want->iri; })) {
          fail(at, std::string(want->iri) + " missing from @type");
        }
      }
      continue;
    }
    const TermIri* term = lookUp(kCredentialTerms, key);
    // The walk goes on with the next entry, so one unknown term does not hide other problems in
    // the node.
    if (term == nullptr) {
      fail(at, "no IRI known for this term");
      continue;
    }
    const orvid::Value* values = expanded.find(term->iri);
    const std::vector<const orvid::Value*> written = itemsOf(entry.value);
    // Anything but an array under the IRI counts as no values, so the mismatch is caught by the
    // count below.
    const std::vector<const orvid::Value*> got =
        values && values->isArray() ? itemsOf(*values) : std::vector<const orvid::Value*>();
    // A "@json" value is one value, whatever it holds.
    const std::size_t want = term->values == "@json" ? 1 : written.size();
    // Values are paired by position further down, so the counts must agree before `got` is
    // indexed. Two vehicle classes need two values, while a `displayHints` array of three items
    // needs one.
    if (got.size() != want) {
      fail(at, std::string(term->iri) + ": " + std::to_string(got.size()) + " values instead of " +
                   std::to_string(want));
      continue;
    }
    if (term->values == "@json") {
      checkCredentialValue(at, *term, entry.value, *got[0]);
    } else {
      for (std::size_t i = 0; i < want; ++i) checkCredentialValue(at, *term, *written[i], *got[i]);
    }
  }
}

// Builds options whose loader holds the generated contexts in memory, keyed by IRI, so the IRIs
// named by the credentials resolve to them. Returns null once a context has been reported as
// unusable.
std::shared_ptr<orvid::Options> credentialOptions(const orvid::bench::Credentials& credentials) {
  auto loader = std::make_shared<orvid::PreloadedLoader>();
  for (const orvid::bench::RemoteContext& context : credentials.contexts) {
    auto [document, err] = orvid::ParseJSON(context.text);
    const orvid::ObjectMap* object = objectOf(document);
    if (err || object == nullptr || !object->contains("@context")) {
      fail(context.iri, err ? err.message() : "not an object with a \"@context\"");
      return nullptr;
    }
    // `object` points into `document`, so it must not be used after this move.
    loader->preload(context.iri, std::move(document));
  }
  auto options = std::make_shared<orvid::Options>();
  // Type-scoped and property-scoped contexts, "@json" values and graph containers belong to
  // JSON-LD 1.1, and the tables expect all of them.
  options->ProcessingMode = "json-ld-1.1";
  options->DocumentLoader = loader;
  return options;
}

// The one node `text` expands to, or null after reporting why.
orvid::Value expandCredential(const std::string& what, const orvid::API& api,
                              const orvid::Value& document) {
  auto [expanded, err] = api.Expand(document);
  if (err) {
    fail(what, err.describe());
    return {};
  }
  // A null return stands for failure, and a returned value is known to be an object. Callers
  // therefore test `isNull` once and then dereference `objectOf` directly.
  if (expanded->size() != 1 || objectOf((*expanded)[0]) == nullptr) {
    fail(what, std::to_string(expanded->size()) + " items instead of one node");
    return {};
  }
  return (*expanded)[0];
}

// Works in stages, each needing the one before: the generator repeats itself, its contexts are the
// two expected, each line matches the tables, and a small fixed credential shows where a type's
// scope ends.
void checkCredentials() {
  constexpr std::size_t kLines = 1000;
  const orvid::bench::Credentials credentials = orvid::bench::generateCredentials(kLines);
  const orvid::bench::Credentials again = orvid::bench::generateCredentials(kLines);
  // The sizes are compared first because this form of `std::equal` takes no end for the second
  // range and would read past a shorter one.
  if (credentials.ndjson != again.ndjson || credentials.contexts.size() != again.contexts.size() ||
      !std::equal(
          credentials.contexts.begin(), credentials.contexts.end(), again.contexts.begin(),
          [](const auto& a, const auto& b) { return a.iri == b.iri && a.text == b.text; })) {
    fail("credentials", "not deterministic");
  }
  const std::vector<std::string_view> wanted = {orvid::bench::kCredentialsContextIri,
                                                orvid::bench::kExamplesContextIri};
  // The size test has to come first, as it guards the two indexed accesses. The order of the
  // contexts counts too.
  if (credentials.contexts.size() != wanted.size() || credentials.contexts[0].iri != wanted[0] ||
      credentials.contexts[1].iri != wanted[1]) {
    return fail("credentials", "not the two contexts the lines name");
  }
  auto options = credentialOptions(credentials);
  if (!options) return;
  // One API object with the same options serves all the lines and the scoped credential further
  // down.
  const orvid::API api{options};

  std::size_t lines = 0;
  // A view that shrinks from the front; the text it refers to belongs to `credentials`, which
  // lives to the end of the function.
  std::string_view rest = credentials.ndjson;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view text = rest.substr(0, end);
    // After a final newline `end + 1` equals the size, for which `substr` gives an empty view, and
    // the loop ends without counting an empty line.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const std::string what = "credential line " + std::to_string(++lines);
    auto [document, parseErr] = orvid::ParseJSON(text);
    if (parseErr) return fail(what, parseErr.message());
    const orvid::Value node = expandCredential(what, api, document);
    if (node.isNull()) return;
    // `checkCredentialNode` returns nothing, so a change in the shared count is how this loop
    // learns that the line had a problem.
    const int before = failures;
    checkCredentialNode(what, *objectOf(document), *objectOf(node));
    // One line's report is enough to go on.
    if (failures != before) return;
  }
  // The 1000 in the message is `kLines` written out; the two change together.
  if (lines != kLines) fail("credentials", std::to_string(lines) + " lines instead of 1000");

  // The credential's own terms stay with it: a subject that names one has
  // it dropped, for it is defined only in the scope of the credential's
  // type.
  auto [document, parseErr] = orvid::ParseJSON(
      R"({"@context": [")" + std::string(orvid::bench::kCredentialsContextIri) + R"(", ")" +
      orvid::bench::kExamplesContextIri +
      R"("], "type": "VerifiableCredential", "issuanceDate": "2024-01-01T00:00:00Z",
          "credentialSubject": {"id": "did:example:s", "name": "N",
                                "issuanceDate": "2024-01-01T00:00:00Z"}})");
  if (parseErr) return fail("scoped credential terms", parseErr.message());
  const orvid::Value node = expandCredential("scoped credential terms", api, document);
  if (node.isNull()) return;
  // Properties of the expanded node are looked up by full IRI, since the short terms are gone
  // after expansion.
  const orvid::Value* subjects =
      objectOf(node)->find("https://example.org/credentials#credentialSubject");
  const std::vector<const orvid::Value*> items =
      subjects ? itemsOf(*subjects) : std::vector<const orvid::Value*>();
  const orvid::ObjectMap* subject = items.size() == 1 ? objectOf(*items[0]) : nullptr;
  // The terms that must survive are tested first. Otherwise a subject that had lost everything
  // would pass the test for the dropped date below. The null test also guards the use of `subject`
  // in the next branch.
  if (!objectOf(node)->contains("https://example.org/credentials#issuanceDate") ||
      subject == nullptr || !subject->contains("https://example.org/examples#name")) {
    fail("scoped credential terms", "the credential or its subject lost a term in scope");
  } else if (subject->contains("https://example.org/credentials#issuanceDate")) {
    // `issuanceDate` is written on both levels on purpose: it must expand on the credential, whose
    // type defines it, and vanish from the subject, while `name` stays in both scopes.
    fail("scoped credential terms", "the credential's type-scoped terms reached its subject");
  }
}

}  // namespace

// An early return inside a check ends that check alone, so one run can report problems from
// several generators. Contexts are tried at two sizes, 200 and 2000 terms.
int main() {
  checkDocument();
  checkStream();
  checkContext(200);
  checkContext(2000);
  checkEmbedded();
  checkCredentials();
  // Tested after all the checks, so the success line on standard output appears when nothing was
  // reported.
  if (failures != 0) return EXIT_FAILURE;
  std::puts("generator_check: every generated document expands");
  return EXIT_SUCCESS;
}
