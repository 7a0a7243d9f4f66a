// Loading the documents that JSON-LD names by IRI: input documents and
// remote contexts.
//
// `DocumentLoader` is the one interface: `Expand` and context processing
// call its `loadDocument` for every IRI they need, so a caller plugs in its
// own loader (a test stub, a file loader, a cache, a binding's callback) by
// overriding that one operation. The standard loaders implement it and
// compose as wrappers around another loader:
//
//   auto http = NewDocumentLoader(settings);              // the network
//   auto cached = std::make_shared<CachingLoader>(http);  // each IRI once
//   auto preloaded = std::make_shared<PreloadedLoader>(cached);
//   preloaded->preload("http://example.org/ctx", context);  // never fetched
//
// The HTTP loader sends one GET request per call, with a fixed "Accept"
// header and no other header of its own, follows redirects (10 at most by
// default), takes the body of a successful response as the document and
// parses it as JSON. It speaks only http and https, on the first request
// and on every redirect, so no document can make it read a local file or
// another scheme; `LoaderSettings` can also keep it off the network, to a
// list of hosts, or away from private addresses.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "orvid/error.hpp"
#include "orvid/utils.hpp"

namespace orvid {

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
  // No network at all: every load fails, naming the IRI, without a request.
  bool offline = false;
  // When not empty, the only hosts requests may go to (names as written in
  // addresses, compared without regard to case; IPv6 addresses with or
  // without brackets, in any spelling). Every address on the way,
  // redirects included, is checked
  // before it is connected to.
  std::vector<std::string> allowedHosts{};
  // Refuses to connect to special-purpose addresses, each range as a whole:
  // loopback, private, shared, link-local, unique-local, multicast,
  // unspecified, reserved, documentation (192.0.2.0/24, 198.51.100.0/24,
  // 203.0.113.0/24, 2001:db8::/32, 3fff::/20), benchmarking and protocol
  // ranges (198.18.0.0/15, 2001::/23, 100::/64, 64:ff9b:1::/48, ...). An
  // IPv4 address carried in an IPv6 one (mapped, IPv4-compatible, NAT64
  // 64:ff9b::/96, 6to4 2002::/16) is judged as itself. The check
  // is made on the very address each connection goes to, after name
  // resolution, so a name that resolves differently a second time cannot
  // slip past it; redirects are checked the same way. A proxy taken from
  // the environment is an address like any other.
  bool denyPrivateAddresses = false;
};

struct RemoteDocument {
  // The address the document was found at: for the HTTP loader, that of
  // the final response after redirects. Relative references inside the
  // document resolve against it.
  std::string documentUrl;
  // The parsed body.
  Value document;
  // A context that applies to the document from outside it (an HTTP Link
  // header), or empty.
  std::string contextUrl;
};

// What the library calls to load a document named by an IRI. Subclass it
// and override `loadDocument` to decide where documents come from.
class DocumentLoader {
 public:
  DocumentLoader() = default;
  DocumentLoader(const DocumentLoader&) = delete;
  DocumentLoader& operator=(const DocumentLoader&) = delete;
  virtual ~DocumentLoader();

  // Loads the document named by `uri` (an absolute IRI, exactly as the
  // document or context names it once resolved against its base). On
  // failure the document is absent and the error says why in the loader's
  // own words (`NewError`); `Expand` reports it as LOADING_DOCUMENT_FAILED
  // for the input document, context processing passes it on unchanged.
  // The returned document is only read by the library, and may be shared
  // with the loader (a cache, say). The library may call this from several
  // threads at once, so an implementation must be safe for that.
  virtual Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri) const = 0;
};

namespace detail {
class CurlPool;
}

// Loads over HTTP(S) with libcurl. Every call is a new request; the
// connections of earlier requests are kept for reuse (a few idle ones per
// loader). Follows redirects itself, checking each address as it does the
// first. Safe to share between threads.
class HttpLoader final : public DocumentLoader {
 public:
  explicit HttpLoader(const LoaderSettings& settings = {});
  ~HttpLoader() override;

  // Fetches `uri` and parses the body. The document's address is the
  // final one, after redirects; a Link header naming a context, on a
  // response of plain JSON, gives `contextUrl` (two of them fail with
  // MULTIPLE_CONTEXT_LINK_HEADERS). Failures (an address that is not http
  // or https, a host not allowed or a private address refused, connection
  // and protocol failures, too many redirects, a limit exceeded, a status
  // outside 200-299, a body that is not JSON) are errors whose message
  // begins "GET <uri>: ".
  Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri) const override;

  const LoaderSettings& settings() const noexcept { return settings_; }

 private:
  LoaderSettings settings_;
  std::shared_ptr<detail::CurlPool> pool_;
};

// Answers the IRIs given to `preload` from memory, with no request, and
// hands every other IRI to `next` (or fails, when there is none). Each
// answer shares the preloaded document, which must not be changed. Loading
// is safe from several threads at once; `preload` is not to be called
// while other threads load.
class PreloadedLoader final : public DocumentLoader {
 public:
  explicit PreloadedLoader(std::shared_ptr<const DocumentLoader> next = nullptr);

  // Answers `iri` (exactly as it will be requested) with `document`.
  void preload(const std::string& iri, Value document);

  Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri) const override;

 private:
  std::shared_ptr<const DocumentLoader> next_;
  std::map<std::string, Value, std::less<>> documents_;
};

// Keeps the documents `next` loads successfully, by IRI, so each IRI is
// loaded once while it is kept; failures are not kept. With `maxBytes`
// above 0, the documents kept take at most about that much memory (as
// estimated from their contents), the least recently used going first; a
// document larger than that is handed on but not kept. Requests for an
// IRI that is being loaded wait for that load instead of loading it again.
// Cached answers share the document, which must not be changed. Safe to
// use from several threads at once.
class CachingLoader final : public DocumentLoader {
 public:
  explicit CachingLoader(std::shared_ptr<const DocumentLoader> next, std::size_t maxBytes = 0);
  ~CachingLoader() override;

  Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri) const override;

  // Forgets every kept document.
  void clear();

  // The memory the kept documents take, as estimated.
  std::size_t keptBytes() const;

 private:
  struct State;
  std::shared_ptr<const DocumentLoader> next_;
  std::unique_ptr<State> state_;
};

// Reads `file:` IRIs from under one directory, and nothing outside it:
// the path is resolved (".." and symbolic links) before it is checked, so
// no link or ".." leads out. Every other IRI goes to `next` (or fails,
// when there is none). The document's address is the IRI as asked for.
// Safe to use from several threads at once.
class FileLoader final : public DocumentLoader {
 public:
  // Files under `directory` may be read; when it does not exist, no file
  // can be.
  explicit FileLoader(const std::string& directory,
                      std::shared_ptr<const DocumentLoader> next = nullptr);

  Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri) const override;

 private:
  std::string directory_;  // resolved; empty when it does not exist
  std::shared_ptr<const DocumentLoader> next_;
};

// The `file:` IRI of the file at `path` (made absolute), with the bytes an
// IRI path cannot hold percent-encoded: the base of a local document.
std::string FileIri(const std::string& path);

// An HTTP loader with no time or size limit, no cookies and at most 10
// redirects in a row.
std::shared_ptr<HttpLoader> NewDocumentLoader();

// An HTTP loader whose requests keep to `settings`.
std::shared_ptr<HttpLoader> NewDocumentLoader(const LoaderSettings& settings);

}  // namespace orvid
