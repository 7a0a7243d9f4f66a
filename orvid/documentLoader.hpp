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
// The HTTP loader sends one GET request per call, with an "Accept" header
// and no other header of its own, follows redirects (10 at most by
// default), takes the body of a successful response as the document and
// parses it as JSON. It speaks only http and https, on the first request
// and on every redirect, so no document can make it read a local file or
// another scheme; `LoaderSettings` can also keep it off the network, to a
// list of hosts, or away from private addresses.
//
// A load may come with a `LoadRequest`: in json-ld-1.1 mode the library
// says what it asks for (the profile of a context, whether an HTML page
// may answer, which of its scripts), and the standard loaders follow the
// JSON-LD 1.1 loading rules for it. Without one, or with a request of
// json-ld-1.0 mode, they load exactly as they always have.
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

// The "Accept" header sent with every request of json-ld-1.0 mode.
inline constexpr std::string_view kAcceptHeader =
    "application/ld+json, application/json;q=0.9, application/javascript;q=0.5, "
    "text/javascript;q=0.5, text/plain;q=0.2, */*;q=0.1";

// The profile a remote context is requested with.
inline constexpr std::string_view kContextProfile = "http://www.w3.org/ns/json-ld#context";

// What the library asks of one load besides the IRI: what the JSON-LD 1.1
// loading rules need. A default request is one of json-ld-1.0 mode, the
// request the one-argument `loadDocument` stands for; the library makes
// one for each load from the call's options. A plain value: copy it,
// share it, keep it.
struct LoadRequest {
  // json-ld-1.1 mode: the load follows the 1.1 rules (for HTTP: the
  // profiles on the Accept header, any application/*+json type as JSON,
  // Link rel="alternate" for a response of another type, HTML pages).
  // False: everything below is ignored by the standard loaders.
  bool jsonLd11 = false;
  // The profile IRIs asked for, most wanted first: kContextProfile for a
  // remote context, none for the input document. Each is sent as written,
  // so it must be non-empty visible ASCII without a double quote or a
  // backslash (as IRIs in their URI form are); the HTTP loader fails a
  // request with another.
  std::vector<std::string> profiles{};
  // Whether an HTML page may answer (the input document); a remote context
  // is never read from HTML.
  bool htmlAllowed = true;
  // An HTML page answers with all of its JSON-LD script elements, as one
  // `Array`, instead of the first one (or the one the IRI's fragment
  // names); `Options::ExtractAllScripts`.
  bool extractAllScripts = false;
};

// The "Accept" header the HTTP loader sends for `request`: kAcceptHeader
// for a request of json-ld-1.0 mode; in json-ld-1.1 mode
// `application/ld+json;profile="P1 P2"` first when profiles are asked
// for, then kAcceptHeader, then `text/html;q=0.8,
// application/xhtml+xml;q=0.8` when an HTML page may answer. Empty when a
// profile holds a character a header may not carry this way.
std::string AcceptHeader(const LoadRequest& request);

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

// A loaded document and what the load learnt about it. A plain record,
// owned by whoever holds it.
struct RemoteDocument {
  // The address the document was found at: for the HTTP loader, that of
  // the final response after redirects (after a Link rel="alternate",
  // still that of the response that named the alternate). Relative
  // references inside the document resolve against it, unless
  // `documentBase` says otherwise.
  std::string documentUrl;
  // The parsed body; for an HTML page, the content of the script (or an
  // `Array` of the scripts) taken.
  Value document;
  // A context that applies to the document from outside it (an HTTP Link
  // header), or empty.
  std::string contextUrl;
  // The media type of the document, lower-cased and without parameters
  // ("application/ld+json", "text/html"); empty when the loader has none
  // (a preloaded document, a JSON file, a response without a type).
  std::string contentType;
  // The "profile" parameter of the response's media type, as sent (for
  // `application/ld+json;profile="http://www.w3.org/ns/json-ld#expanded"`
  // the IRI, a space-separated list when several); empty without one.
  std::string profile;
  // The base IRI the document sets for itself, when it sets one: an HTML
  // page's `<base href>`, resolved against `documentUrl`. `Expand` takes
  // it as the base of the document in place of `documentUrl` (a base the
  // caller gives in `Options::Base` still comes first). Empty: the
  // document's base is `documentUrl`.
  std::string documentBase;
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

  // Loads `uri` for `request`: what the library calls. By default the
  // one-argument form, which ignores the request, so a loader that only
  // overrides that one keeps working as it did. A loader that honours
  // requests overrides this one too (and says `using
  // DocumentLoader::loadDocument;` if it overrides only this one besides
  // the pure one, to keep both visible on its own type). Besides the
  // loader's own errors, a load of json-ld-1.1 mode may fail with
  // MULTIPLE_CONTEXT_LINK_HEADERS, INVALID_SCRIPT_ELEMENT (a script taken
  // from an HTML page is not JSON) or LOADING_DOCUMENT_FAILED (the page
  // has no such script), which `Expand` reports as they are.
  virtual Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri,
                                                               const LoadRequest& request) const;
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

  // Fetches `uri` and parses the body, as a request of json-ld-1.0 mode.
  // The document's address is the final one, after redirects; a Link
  // header naming a context, on a response of plain JSON, gives
  // `contextUrl` (two of them fail with MULTIPLE_CONTEXT_LINK_HEADERS).
  // Failures (an address that is not http or https, a host not allowed or
  // a private address refused, connection and protocol failures, too many
  // redirects, a limit exceeded, a status outside 200-299, a body that is
  // not JSON) are errors whose message begins "GET <uri>: ".
  Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri) const override;

  // Fetches `uri` for `request`. A request of json-ld-1.0 mode is the
  // one-argument form. In json-ld-1.1 mode, with the Accept header of
  // `AcceptHeader(request)`:
  // - application/ld+json, application/json and any application/*+json
  //   is JSON, read as above;
  // - a response of a type the request does not take (neither JSON nor,
  //   when it takes HTML, HTML) with a Link header
  //   `<IRI>; rel="alternate"; type="application/ld+json"` is followed,
  //   once, to that IRI (resolved against the response's address), the
  //   request counting as one more redirect against `maxRedirects`; the
  //   document keeps the address of the response that named it;
  // - text/html and application/xhtml+xml, when the request takes HTML,
  //   is a page whose JSON-LD scripts `ExtractJsonLd` reads (the fragment
  //   of `uri` naming a script), its `<base href>` the `documentBase`;
  //   `maxBodyBytes` bounds it as any body;
  // - any other type fails, and so does HTML for a request that does not
  //   take it.
  Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri,
                                                       const LoadRequest& request) const override;

  const LoaderSettings& settings() const noexcept { return settings_; }

 private:
  LoaderSettings settings_;
  std::shared_ptr<detail::CurlPool> pool_;
};

// Answers the IRIs given to `preload` from memory, with no request,
// whatever the load's `LoadRequest`, and hands every other IRI to `next`
// with the request (or fails, when there is none). Each answer shares the
// preloaded document, which must not be changed. Loading is safe from
// several threads at once; `preload` is not to be called while other
// threads load.
class PreloadedLoader final : public DocumentLoader {
 public:
  explicit PreloadedLoader(std::shared_ptr<const DocumentLoader> next = nullptr);

  // Answers `iri` (exactly as it will be requested) with `document`.
  void preload(const std::string& iri, Value document);

  Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri) const override;
  Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri,
                                                       const LoadRequest& request) const override;

 private:
  std::shared_ptr<const DocumentLoader> next_;
  std::map<std::string, Value, std::less<>> documents_;
};

// Keeps the documents `next` loads successfully, by IRI and request (an
// IRI loaded for a context and for the input document, or in each mode,
// is two loads: the answers may differ), so each is loaded once while it
// is kept; failures are not kept. With `maxBytes`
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
  Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri,
                                                       const LoadRequest& request) const override;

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
// no link or ".." leads out. Every other IRI goes to `next` with the
// request (or fails, when there is none). The document's address is the
// IRI as asked for. A file is JSON; for a request of json-ld-1.1 mode
// that takes HTML, a file named *.html, *.htm or *.xhtml (in any case) is
// an HTML page read as the HTTP loader reads one (at most kMaxHtmlBytes).
// Safe to use from several threads at once.
class FileLoader final : public DocumentLoader {
 public:
  // Files under `directory` may be read; when it does not exist, no file
  // can be.
  explicit FileLoader(const std::string& directory,
                      std::shared_ptr<const DocumentLoader> next = nullptr);

  Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri) const override;
  Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri,
                                                       const LoadRequest& request) const override;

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
