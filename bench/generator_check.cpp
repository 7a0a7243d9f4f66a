// Checks that every kind of generated document expands without error, that
// the generators are deterministic, and that the large document really
// exercises the features it is meant to. Exits non-zero on the first
// problem, naming it.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/generator.hpp"
#include "orvid/orvid.hpp"

namespace {

// Problems found so far. Checks add to it through fail() and carry on, so one run can report
// several before main reads it.
int failures = 0;

// Both arguments are string views, which need not end in a zero byte, so each is printed with an
// explicit length; the `%.*s` precision must be an int, hence the casts.
void fail(std::string_view what, std::string_view why) {
  std::fprintf(stderr, "generator_check: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(why.size()), why.data());
  ++failures;
}

// The compact JSON of the expanded `text`, or empty after reporting why.
std::string expandText(std::string_view what, std::string_view text, const std::string& base = "") {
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
  // Expansion can succeed and still yield nothing. That would be written as "[]", which is not an
  // empty string, so the callers' empty() tests would let it through.
  if (expanded->empty()) {
    fail(what, "expands to an empty array");
    return {};
  }
  auto [out, writeErr] = orvid::WriteJSON(orvid::Value(expanded));
  if (writeErr) fail(what, writeErr.message());
  return out;
}

// Uses two sizes: a small document for determinism and the size bounds, then a large one whose
// expanded text is searched for traces of each feature.
void checkDocument() {
  const std::string text = orvid::bench::generateDocument(20000);
  if (text != orvid::bench::generateDocument(20000)) fail("document", "not deterministic");
  // Both bounds are inclusive: 20000 and 26000 pass, 19999 fails. The room above the target allows
  // for the last node running past it.
  if (text.size() < 20000 || text.size() > 26000) {
    fail("document", "size " + std::to_string(text.size()) + " is far from 20000");
  }
  // expandText has already reported the reason, so returning here adds no second message.
  if (expandText("document", text).empty()) return;

  // Large enough that every rarer feature appears at least once.
  const std::string expanded = expandText("document", orvid::bench::generateDocument(300000));
  if (expanded.empty()) return;

  // Each generated feature leaves a trace in the output; a feature that
  // silently expands to nothing would make the benchmark measure less.
  struct Trace {
    const char* feature;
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
    if (expanded.find(trace.text) == std::string::npos) {
      fail("document", std::string(trace.feature) + " missing from the expanded output");
    }
  }
  // Here a match is the failure. The quotes around "trace" limit it to a complete JSON string, so
  // a longer text that merely contains the word does not count.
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

void checkStream() {
  const std::string text = orvid::bench::generateStream(300);
  if (text != orvid::bench::generateStream(300)) fail("stream", "not deterministic");
  std::size_t lines = 0;
  // A final newline is optional: "a\nb" and "a\nb\n" both give two lines, since start ends up at
  // or past the size after the second.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string what = "stream line " + std::to_string(lines + 1);
    // Stops at the first bad line, which also skips the count below; a partial count would only
    // add a misleading message.
    if (expandText(what, std::string_view(text).substr(start, end - start)).empty()) return;
    ++lines;
    start = end + 1;
  }
  if (lines != 300) fail("stream", std::to_string(lines) + " lines instead of 300");
}

// Parses a generated context, serialises it, parses the result and compares the two contexts.
void checkContext(std::size_t terms) {
  const std::string what = "context of " + std::to_string(terms) + " terms";
  const std::string text = orvid::bench::generateContext(terms);
  if (text != orvid::bench::generateContext(terms)) fail(what, "not deterministic");
  auto [local, parseErr] = orvid::ParseJSON(text);
  if (parseErr) return fail(what, parseErr.message());
  auto options = std::make_shared<orvid::Options>();
  options->Base = orvid::bench::kContextBase;
  orvid::Context initial;
  // Both parses below start from this same context, so a difference between their results comes
  // from the round trip and not from the starting point.
  initial.init(options);
  auto [context, err] = orvid::parse(initial, local);
  if (err) return fail(what, err.message());
  // "@vocab" and "@language" are not terms and must not show up in this count: for 200 terms
  // exactly 200 definitions are expected. A mismatch is reported, but the round trip is still
  // tried.
  if (context.termDefinitions.size() != terms) {
    fail(what, std::to_string(context.termDefinitions.size()) + " term definitions");
  }
  // Written back and read again, the context means the same.
  auto [serialized, serializeErr] = context.serialize();
  if (serializeErr) return fail(what + ", serialised", serializeErr.message());
  // find gives a pointer that may be null, so a missing "@context" is parsed as a default Value
  // instead of being dereferenced.
  const orvid::Value* written = serialized->find("@context");
  auto [again, againErr] = orvid::parse(initial, written ? *written : orvid::Value());
  if (againErr) return fail(what + ", serialised and read again", againErr.describe());
  // Gathers the definitions into one object so that deepEqual can compare them by content. A term
  // with a null definition keeps its key with a default Value, so it is still part of the
  // comparison.
  auto definitions = [](const orvid::Context& c) {
    orvid::Object all = orvid::NewObject();
    for (const auto& [term, definition] : c.termDefinitions.entries()) {
      all->set(term, *definition ? orvid::Value(orvid::constCast(*definition)) : orvid::Value());
    }
    return orvid::Value(all);
  };
  if (!orvid::deepEqual(definitions(again), definitions(context)) ||
      !orvid::deepEqual(orvid::Value(again.table), orvid::Value(context.table))) {
    fail(what + ", serialised and read again", "another context");
  }
}

void checkEmbedded() {
  const std::string text = orvid::bench::generateEmbeddedContextDocument(60);
  if (text != orvid::bench::generateEmbeddedContextDocument(60)) {
    fail("embedded-context document", "not deterministic");
  }
  const std::string expanded = expandText("embedded-context document", text);
  // The emptiness test keeps a failed expansion, already reported by expandText, from being
  // reported again as a missing term.
  if (!expanded.empty() && expanded.find("https://w3id.org/local/") == std::string::npos) {
    fail("embedded-context document", "no term of a node's own context in the output");
  }
}

}  // namespace

int main() {
  checkDocument();
  checkStream();
  checkContext(200);
  checkContext(2000);
  checkEmbedded();
  // The count itself is not returned: many platforms keep only the low eight bits of an exit
  // status, so 256 failures would look like success.
  if (failures != 0) return EXIT_FAILURE;
  std::puts("generator_check: every generated document expands");
  return EXIT_SUCCESS;
}
