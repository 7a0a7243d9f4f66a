// Fetching JSON-LD documents over HTTP.
//
// A `DocumentLoader` sends one GET request per `loadDocument` call, with a
// fixed "Accept" header and no other header of its own, follows redirects
// (10 at most by default), takes the body of any response (an error page
// included) as the document and parses it as JSON. It speaks only http and
// https, on the first request and on every redirect, so no document can
// make it read a local file or another scheme.
//
// A loader made by `NewDocumentLoader()` keeps no cache and has no limits
// of time or size. Callers may give it limits (`LoaderSettings`),
// documents to answer without any request (`preload`), and a cache of
// fetched documents (`enableCache`).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "orvid/error.hpp"
#include "orvid/utils.hpp"

namespace orvid {

namespace detail {
class HttpClient;
}

// The "Accept" header sent with every request.
inline constexpr std::string_view kAcceptHeader =
    "application/ld+json, application/json;q=0.9, application/javascript;q=0.5, "
    "text/javascript;q=0.5, text/plain;q=0.2, */*;q=0.1";

// Limits on one request. Zero means no limit, except for `maxRedirects`.
struct LoaderSettings {
  // Time to establish the connection, in milliseconds.
  long connectTimeoutMs = 0;
  // Time for the whole request, redirects and body included, in milliseconds.
  long timeoutMs = 0;
  // Size of the response body, in bytes.
  std::size_t maxBodyBytes = 0;
  // Redirects followed in a row (0: none); one more ends the request with
  // an error.
  long maxRedirects = 10;
};

struct RemoteDocument {
  // The IRI the document was requested with, not the address of the final
  // response after redirects.
  std::string documentUrl;
  // The parsed body.
  Value document;
  // Always empty: no response header is examined.
  std::string contextUrl;
};

class DocumentLoader {
 public:
  // Fetches `uri` and parses the body. Failures (an address the client
  // cannot use, an unsupported scheme, connection and protocol failures,
  // too many redirects, a limit exceeded, a body that is not JSON) are the
  // platform's own errors, never one of the shared error values; the
  // document is then absent. A preloaded or cached document is answered
  // without a request; its `document` is shared with the loader and must
  // not be changed. Safe to call from several threads at once.
  Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri) const;

  // Answers `iri` (exactly as it will be requested) with `document`, never
  // fetching it. Not to be called while other threads load.
  void preload(const std::string& iri, Value document);

  // Keeps every successfully fetched document, by IRI, for the life of the
  // loader (or until `clearCache`), so each address is fetched once.
  void enableCache();
  void clearCache();

  // The client every request of this loader goes through.
  std::shared_ptr<const detail::HttpClient> httpClient;

 private:
  struct Cache {
    std::mutex mutex;
    std::map<std::string, Value, std::less<>> documents;
  };

  std::map<std::string, Value, std::less<>> preloaded_;
  std::shared_ptr<Cache> cache_;
};

// A loader with the default client: no time or size limit, no cookies, at
// most 10 redirects in a row, nothing preloaded, no cache.
std::shared_ptr<DocumentLoader> NewDocumentLoader();

// A loader whose requests keep to `settings`.
std::shared_ptr<DocumentLoader> NewDocumentLoader(const LoaderSettings& settings);

}  // namespace orvid
