// A caller of the installed package. It brings a document loader of its own
// that serves one remote context from memory, expands a document naming
// that context, and checks the result exactly; then that a failure of its
// loader and a shared error value reach it unchanged; canonicalises a
// dataset read from N-Quads; and reads JSON-LD out of HTML. Prints what
// differs and exits 1 on any mismatch.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "orvid/orvid.hpp"

namespace {

constexpr std::string_view kContextIri = "http://example.org/contexts/person.jsonld";

constexpr std::string_view kContext = R"({
  "@context": {
    "name": "http://schema.org/name",
    "knows": {"@id": "http://schema.org/knows", "@type": "@id"}
  }
})";

// Serves kContext for kContextIri and fails every other IRI with an error
// of its own.
class MemoryLoader final : public orvid::DocumentLoader {
 public:
  orvid::Result<std::shared_ptr<orvid::RemoteDocument>> loadDocument(
      const std::string& uri) const override {
    ++calls;
    if (uri != kContextIri) return {{}, orvid::NewError("nothing in memory for " + uri)};
    auto [context, err] = orvid::ParseJSON(kContext);
    if (err) return {{}, err};
    auto remote = std::make_shared<orvid::RemoteDocument>();
    remote->documentUrl = uri;
    remote->document = context;
    return {remote, {}};
  }

  mutable std::atomic<int> calls{0};
};

std::string text(const orvid::Value& value) {
  auto [json, err] = orvid::WriteIndentedJSON(value);
  return err ? "(unwritable: " + std::string(err.message()) + ")" : json;
}

orvid::Value parse(std::string_view json) {
  auto [value, err] = orvid::ParseJSON(json);
  if (err) std::fprintf(stderr, "package check: bad JSON in the check itself: %s\n", json.data());
  return value;
}

int failures = 0;

void fail(const std::string& what) {
  std::fprintf(stderr, "package check: %s\n", what.c_str());
  ++failures;
}

// The remote context makes "knows" an IRI: only a context that was loaded
// turns the string into an "@id".
void expandsWithTheRemoteContext() {
  auto loader = std::make_shared<MemoryLoader>();
  auto options = std::make_shared<orvid::Options>();
  options->DocumentLoader = loader;

  orvid::Value document = parse(R"({
    "@context": "http://example.org/contexts/person.jsonld",
    "@id": "http://example.org/people/alice",
    "name": "Alice",
    "knows": "http://example.org/people/bob"
  })");
  orvid::Value want = parse(R"([{
    "@id": "http://example.org/people/alice",
    "http://schema.org/name": [{"@value": "Alice"}],
    "http://schema.org/knows": [{"@id": "http://example.org/people/bob"}]
  }])");

  auto [got, err] = orvid::API{options}.Expand(document);
  if (err) return fail("Expand failed: " + std::string(err.message()));
  if (!orvid::deepEqual(orvid::Value(got), want)) {
    fail("Expand gave\n" + text(orvid::Value(got)) + "\nwanted\n" + text(want));
  }
  if (loader->calls != 1) fail("the loader was called " + std::to_string(loader->calls) + " times");
}

// A remote context the loader cannot give fails with the loader's own
// error, which is no shared value.
void passesOnTheLoadersError() {
  auto options = std::make_shared<orvid::Options>();
  options->DocumentLoader = std::make_shared<MemoryLoader>();
  auto [got, err] = orvid::API{options}.Expand(
      parse(R"({"@context": "http://example.org/elsewhere", "name": "x"})"));
  if (!err) return fail("a context the loader fails to give did not fail:\n" + text(got));
  if (err.message() != "nothing in memory for http://example.org/elsewhere" || err.isShared()) {
    fail("the loader's error came back as \"" + std::string(err.message()) + "\"");
  }
}

// Shared error values keep their identity across the library's boundary.
void recognisesASharedError() {
  auto [got, err] = orvid::API{std::make_shared<orvid::Options>()}.Expand(parse(R"({"@id": 5})"));
  if (err != orvid::INVALID_ID_VALUE || !err.isShared()) {
    fail("an \"@id\" of 5 gave \"" + std::string(err.message()) + "\", not INVALID_ID_VALUE");
  }
}

// N-Quads read (serd), canonicalised (libcrypto) and written: the
// library's own dependencies reach the caller's link.
void canonicalisesNQuads() {
  orvid::RdfDataset dataset;
  const orvid::Error err = orvid::readRdf("_:x <http://example.org/p> \"v\" .\n", dataset);
  if (err) return fail("readRdf failed: " + err.describe());
  auto [canonical, canonErr] = orvid::canonicalize(dataset);
  if (canonErr) return fail("canonicalize failed: " + canonErr.describe());
  if (canonical.nquads != "_:c14n0 <http://example.org/p> \"v\" .\n") {
    fail("canonicalize gave " + canonical.nquads);
  }
}

// JSON-LD out of an HTML page (gumbo) and the base the page sets: the
// HTML parser reaches the caller's link too.
void readsJsonLdOutOfHtml() {
  auto [got, err] = orvid::ExtractJsonLd(
      "<html><head><base href=\"/b/\"></head><body>"
      "<script type=\"application/ld+json\">{\"name\": \"Alice &amp; Bob\"}</script>",
      "http://example.org/a/page.html", false);
  if (err) return fail("ExtractJsonLd failed: " + err.describe());
  if (!orvid::deepEqual(got.document, parse(R"({"name": "Alice &amp; Bob"})"))) {
    fail("ExtractJsonLd gave\n" + text(got.document));
  }
  if (!got.hasBase || got.base != "http://example.org/b/") {
    fail("the page's base came as " + got.base);
  }
}

}  // namespace

int main() {
  expandsWithTheRemoteContext();
  passesOnTheLoadersError();
  recognisesASharedError();
  canonicalisesNQuads();
  readsJsonLdOutOfHtml();
  if (failures != 0) return 1;
  std::printf("package check: orvid %s, all checks passed\n", ORVID_VERSION_STRING);
  return 0;
}
