// Fetching JSON-LD documents over HTTP.
//
// A `DocumentLoader` sends one GET request per `loadDocument` call, with a
// fixed "Accept" header and no other header of its own, follows up to 10
// redirects, takes the body of any response (an error page included) as the
// document and parses it as JSON. It speaks only http and https, on the
// first request and on every redirect, so no document can make it read a
// local file or another scheme. It keeps no cache.
#pragma once

#include <memory>
#include <string>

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
  // too many redirects, a body that is not JSON) are the platform's own
  // errors, never one of the shared error values; the document is then
  // absent. Safe to call from several threads at once.
  Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri) const;

  // The client every request of this loader goes through.
  std::shared_ptr<const detail::HttpClient> httpClient;
};

// A loader with the default client: no time limit, no cookies, at most 10
// redirects in a row.
std::shared_ptr<DocumentLoader> NewDocumentLoader();

}  // namespace orvid
