// The loader of the fuzz targets, and why it can make no request.
//
// A fuzz input may name any IRI as a document or a remote context, and a
// relative one resolves against the base to an http IRI, so filtering the
// input cannot keep every request out. Instead the targets load through a
// preloaded loader with nothing behind it: it answers the contexts below
// from memory, and every other IRI fails with a plain error, as an
// unreachable host would, without any network code being reached.

#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzzSupport.hpp"
#include "orvid/jsonUtils.hpp"

namespace orvid::fuzz {
namespace {

// A context with a term of every kind, one that builds on it, and one that
// names itself.
constexpr const char* kContext = R"({"@context": {
  "@vocab": "http://fuzz.example/vocab#",
  "ex": "http://ex.example/",
  "id": "@id",
  "type": "@type",
  "name": "ex:name",
  "knows": {"@id": "ex:knows", "@type": "@id"},
  "kind": {"@id": "ex:kind", "@type": "@vocab"},
  "date": {"@id": "ex:date", "@type": "http://www.w3.org/2001/XMLSchema#date"},
  "list": {"@id": "ex:list", "@container": "@list"},
  "tags": {"@id": "ex:tag", "@container": "@set"},
  "label": {"@id": "ex:label", "@container": "@language"},
  "byIndex": {"@id": "ex:byIndex", "@container": "@index"},
  "parent": {"@reverse": "ex:child"},
  "german": {"@id": "ex:german", "@language": "de"},
  "nothing": null
}})";
constexpr const char* kChainedContext =
    R"({"@context": ["http://fuzz.example/ctx", {"more": "ex:more", "@language": "en"}]})";
constexpr const char* kSelfContext = R"({"@context": "http://fuzz.example/self"})";

Value parsed(const char* text) {
  auto [value, err] = ParseJSON(text);
  if (err) {
    std::fprintf(stderr, "offline loader: bad preloaded context: %.*s\n",
                 static_cast<int>(err.message().size()), err.message().data());
    std::abort();
  }
  return value;
}

std::shared_ptr<const DocumentLoader> makeLoader() {
  auto loader = std::make_shared<PreloadedLoader>();
  loader->preload(std::string(kContextIri), parsed(kContext));
  loader->preload(std::string(kChainedContextIri), parsed(kChainedContext));
  loader->preload(std::string(kSelfContextIri), parsed(kSelfContext));
  return loader;
}

}  // namespace

std::shared_ptr<const DocumentLoader> offlineLoader() {
  static const std::shared_ptr<const DocumentLoader> loader = makeLoader();
  return loader;
}

}  // namespace orvid::fuzz
