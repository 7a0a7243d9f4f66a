// The loader of the fuzz targets, and why it can make no request.
//
// A fuzz input may name any IRI as a document or a remote context, and a
// relative one resolves against the base to an http IRI, so filtering the
// input cannot keep every request out. Instead the targets take the
// request away at the bottom: this file defines `curl_easy_perform` in the
// fuzz executable itself. The static linker binds the library's call to
// that definition, never to libcurl's, so a transfer cannot start: every
// IRI that is not preloaded fails with a plain error, as an unreachable
// host would. `offlineLoader` checks at start-up that the stub really is
// the one called, and aborts otherwise.
//
// This file must be compiled into each fuzz executable (not put in a
// static library, whose member would only be pulled in after libcurl had
// already supplied the symbol).

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzzSupport.hpp"
#include "orvid/jsonUtils.hpp"

namespace {
std::atomic<long> refusedRequests{0};
}  // namespace

extern "C" CURLcode curl_easy_perform(CURL* /*curl*/) {
  refusedRequests.fetch_add(1, std::memory_order_relaxed);
  return CURLE_COULDNT_CONNECT;
}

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

std::shared_ptr<DocumentLoader> makeLoader() {
  // The limits only matter should the stub ever be bypassed.
  auto loader = NewDocumentLoader(
      LoaderSettings{.connectTimeoutMs = 1, .timeoutMs = 1, .maxBodyBytes = 1, .maxRedirects = 0});
  loader->preload(std::string(kContextIri), parsed(kContext));
  loader->preload(std::string(kChainedContextIri), parsed(kChainedContext));
  loader->preload(std::string(kSelfContextIri), parsed(kSelfContext));

  // Loopback, a closed port: even a bypassed stub would send nothing out.
  const long before = refusedRequests.load();
  auto [document, err] = loader->loadDocument("http://127.0.0.1:9/offline-check");
  if (!err || refusedRequests.load() != before + 1) {
    std::fprintf(stderr, "offline loader: requests are not refused by the stub\n");
    std::abort();
  }
  return loader;
}

}  // namespace

std::shared_ptr<DocumentLoader> offlineLoader() {
  static const std::shared_ptr<DocumentLoader> loader = makeLoader();
  return loader;
}

}  // namespace orvid::fuzz
