#include "orvid/documentLoader.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string_view>
#include <vector>

#include "orvid/jsonUtils.hpp"
#include "orvid/urlUtils.hpp"

namespace orvid {

namespace {

// libcurl's global set-up is not thread-safe on every build, so it runs
// exactly once per process, before the first request.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where the body goes, and how much of it may come.
struct BodySink {
  std::string body;
  std::size_t limit;  // 0: no limit
  bool overflowed = false;
};

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target) {
  auto* sink = static_cast<BodySink*>(target);
  const std::size_t n = size * count;
  if (sink->limit != 0 && sink->body.size() + n > sink->limit) {
    // Returning less than was given makes libcurl stop the transfer.
    sink->overflowed = true;
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

// What the loader keeps of the headers of the final response: its reason
// phrase and its Link headers. Each status line starts a new response (a
// redirect, an interim answer), so what came before it is dropped.
struct ResponseHeaders {
  std::string reason;
  std::vector<std::string> links;
  std::size_t bytes = 0;  // of Link headers kept, bounded
};

constexpr std::size_t kMaxLinkBytes = 64 << 10;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

std::string_view trimmed(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

std::size_t collectHeader(char* data, std::size_t size, std::size_t count, void* target) {
  auto* headers = static_cast<ResponseHeaders*>(target);
  const std::size_t n = size * count;
  const std::string_view line = trimmed(std::string_view(data, n));
  if (startsWithNoCase(line, "HTTP/")) {
    *headers = ResponseHeaders();
    // "HTTP/1.1 404 Not Found": the reason is what follows the code.
    const std::size_t code = line.find(' ');
    const std::size_t reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
    if (reason != std::string_view::npos) headers->reason = trimmed(line.substr(reason + 1));
  } else if (startsWithNoCase(line, "link:")) {
    const std::string_view value = trimmed(line.substr(5));
    if (headers->bytes + value.size() <= kMaxLinkBytes) {
      headers->bytes += value.size();
      headers->links.emplace_back(value);
    }
  }
  return n;
}

// The targets of the links in `headers` whose relation types include
// `relation`. A header may hold several links, separated by commas:
//   <http://a/ctx>; rel="http://www.w3.org/ns/json-ld#context", <b>; rel=next
std::vector<std::string> linkTargets(const std::vector<std::string>& headers,
                                     std::string_view relation) {
  std::vector<std::string> targets;
  for (const std::string& header : headers) {
    const std::string_view text = header;
    std::size_t at = 0;
    auto skipSpaces = [&] {
      while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    };
    while (at < text.size()) {
      skipSpaces();
      if (at < text.size() && text[at] == ',') {
        ++at;
        continue;
      }
      if (at >= text.size() || text[at] != '<') break;  // not a link: give up on this header
      const std::size_t close = text.find('>', at);
      if (close == std::string_view::npos) break;
      const std::string_view target = text.substr(at + 1, close - at - 1);
      at = close + 1;
      bool matches = false;
      // Parameters, up to the comma that ends this link.
      for (;;) {
        skipSpaces();
        if (at >= text.size() || text[at] == ',') break;
        if (text[at] != ';') {
          ++at;
          continue;
        }
        ++at;
        skipSpaces();
        const std::size_t nameEnd = text.find_first_of("=;,", at);
        const std::string_view name =
            trimmed(text.substr(at, nameEnd == std::string_view::npos ? nameEnd : nameEnd - at));
        at = nameEnd == std::string_view::npos ? text.size() : nameEnd;
        std::string value;
        if (at < text.size() && text[at] == '=') {
          ++at;
          skipSpaces();
          if (at < text.size() && text[at] == '"') {
            for (++at; at < text.size() && text[at] != '"'; ++at) {
              if (text[at] == '\\' && at + 1 < text.size()) ++at;
              value += text[at];
            }
            if (at < text.size()) ++at;  // the closing quote
          } else {
            const std::size_t end = text.find_first_of(";,", at);
            value = trimmed(text.substr(at, end == std::string_view::npos ? end : end - at));
            at = end == std::string_view::npos ? text.size() : end;
          }
        }
        if (startsWithNoCase(name, "rel") && name.size() == 3) {
          // Relation types are separated by white space.
          std::size_t from = 0;
          while (from < value.size()) {
            const std::size_t end = std::min(value.find(' ', from), value.size());
            if (std::string_view(value).substr(from, end - from) == relation) matches = true;
            from = end + 1;
          }
        }
      }
      if (matches) targets.emplace_back(target);
    }
  }
  return targets;
}

// The media type of a Content-Type value, lower-cased, without parameters.
std::string mediaTypeOf(const char* contentType) {
  if (contentType == nullptr) return {};
  std::string_view text = contentType;
  text = trimmed(text.substr(0, text.find(';')));
  std::string type(text);
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return type;
}

// A link to a context applies to JSON that is not JSON-LD already.
bool takesContextLink(std::string_view mediaType) {
  if (mediaType == "application/ld+json") return false;
  return mediaType == "application/json" ||
         (mediaType.size() > 5 && mediaType.substr(mediaType.size() - 5) == "+json");
}

// Whether `uri` names an http or https address, as the loader itself reads
// its scheme: the client is never left to guess one.
bool isHttpAddress(std::string_view uri) {
  const std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = uri.substr(0, colon);
  const bool http = (scheme.size() == 4 && startsWithNoCase(scheme, "http")) ||
                    (scheme.size() == 5 && startsWithNoCase(scheme, "https"));
  return http && uri.substr(colon + 1, 2) == "//";
}

constexpr std::string_view kContextRelation = "http://www.w3.org/ns/json-ld#context";

struct CurlHandle {
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  ~CurlHandle() {
    curl_slist_free_all(headers);
    if (curl) curl_easy_cleanup(curl);
  }
};

Error requestError(const std::string& uri, CURLcode code, const char* detail,
                   const LoaderSettings& settings, const BodySink& sink) {
  std::string message = "GET " + uri + ": ";
  if (code == CURLE_TOO_MANY_REDIRECTS) {
    message += "stopped after " + std::to_string(settings.maxRedirects) +
               (settings.maxRedirects == 1 ? " redirect" : " redirects");
  } else if (sink.overflowed) {
    message += "response body larger than " + std::to_string(settings.maxBodyBytes) + " bytes";
  } else if (code == CURLE_OPERATION_TIMEDOUT) {
    message += "timed out";
    if (detail != nullptr && *detail != '\0') message += std::string(" (") + detail + ")";
  } else if (detail != nullptr && *detail != '\0') {
    message += detail;
  } else {
    message += curl_easy_strerror(code);
  }
  return NewError(std::move(message));
}

// A new RemoteDocument for `uri` holding `document`.
std::shared_ptr<RemoteDocument> remoteDocument(const std::string& uri, Value document) {
  auto remote = std::make_shared<RemoteDocument>();
  remote->documentUrl = uri;
  remote->document = std::move(document);
  return remote;
}

}  // namespace

DocumentLoader::~DocumentLoader() = default;

HttpLoader::HttpLoader(const LoaderSettings& settings) : settings_(settings) {}

Result<std::shared_ptr<RemoteDocument>> HttpLoader::loadDocument(const std::string& uri) const {
  if (!isHttpAddress(uri)) {
    return {{}, NewError("GET " + uri + ": only http and https addresses can be fetched")};
  }
  initCurlOnce();
  const LoaderSettings& settings = settings_;

  CurlHandle handle;
  if (handle.curl == nullptr) return {{}, NewError("GET " + uri + ": cannot start a request")};
  CURL* curl = handle.curl;
  char detail[CURL_ERROR_SIZE] = {};
  BodySink sink{std::string(), settings.maxBodyBytes};
  std::string accept = "Accept: " + std::string(kAcceptHeader);
  handle.headers = curl_slist_append(nullptr, accept.c_str());

  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_URL, uri.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, handle.headers);
  // Only http and https, for the first request and for every redirect:
  // a document must never make the loader read a local file.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, settings.maxRedirects);
  if (settings.connectTimeoutMs > 0) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
  }
  if (settings.timeoutMs > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, settings.timeoutMs);
  if (settings.maxBodyBytes > 0) {
    // Refused up front when the server announces a larger body.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(settings.maxBodyBytes));
  }
  // No signals: the loader may run on any thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  ResponseHeaders headers;
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &collectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &headers);

  CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_FILESIZE_EXCEEDED) sink.overflowed = true;
  if (code != CURLE_OK) return {{}, requestError(uri, code, detail, settings, sink)};

  // Only a success is a document: the JSON body of an error page is not.
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    std::string message = "GET " + uri + ": HTTP " + std::to_string(status);
    if (!headers.reason.empty()) message += " " + headers.reason;
    return {{}, NewError(std::move(message))};
  }

  // The document's address is where it was found, after any redirect;
  // without one it stays exactly as requested.
  auto remote = std::make_shared<RemoteDocument>();
  remote->documentUrl = uri;
  long redirects = 0;
  curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &redirects);
  const char* effective = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
  if (redirects > 0 && effective != nullptr && *effective != '\0') remote->documentUrl = effective;

  const char* contentType = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
  if (takesContextLink(mediaTypeOf(contentType))) {
    const std::vector<std::string> contexts = linkTargets(headers.links, kContextRelation);
    if (contexts.size() > 1) return {{}, MULTIPLE_CONTEXT_LINK_HEADERS};
    if (contexts.size() == 1) {
      auto [contextUrl, resolveErr] = resolve(remote->documentUrl, contexts.front());
      if (resolveErr) {
        return {
            {},
            NewError("GET " + uri + ": bad context link: " + std::string(resolveErr.message()))};
      }
      remote->contextUrl = std::move(contextUrl);
    }
  }

  auto [document, err] = ParseJSONBuffer(std::move(sink.body));
  if (err) return {{}, NewError("GET " + uri + ": " + std::string(err.message()))};
  remote->document = std::move(document);
  return {std::move(remote), {}};
}

PreloadedLoader::PreloadedLoader(std::shared_ptr<const DocumentLoader> next)
    : next_(std::move(next)) {}

void PreloadedLoader::preload(const std::string& iri, Value document) {
  documents_[iri] = std::move(document);
}

Result<std::shared_ptr<RemoteDocument>> PreloadedLoader::loadDocument(
    const std::string& uri) const {
  if (auto it = documents_.find(uri); it != documents_.end()) {
    return {remoteDocument(uri, it->second), {}};
  }
  if (next_) return next_->loadDocument(uri);
  return {{}, NewError(uri + ": no such preloaded document")};
}

CachingLoader::CachingLoader(std::shared_ptr<const DocumentLoader> next) : next_(std::move(next)) {}

Result<std::shared_ptr<RemoteDocument>> CachingLoader::loadDocument(const std::string& uri) const {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = documents_.find(uri); it != documents_.end()) {
      return {std::make_shared<RemoteDocument>(*it->second), {}};
    }
  }
  if (!next_) return {{}, NewError(uri + ": no loader to load it with")};
  // Loaded outside the lock, so one slow request holds up no other IRI.
  auto [loaded, err] = next_->loadDocument(uri);
  if (err) return {{}, err};
  std::lock_guard<std::mutex> lock(mutex_);
  documents_.emplace(uri, std::make_shared<const RemoteDocument>(*loaded));
  return {std::move(loaded), {}};
}

void CachingLoader::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  documents_.clear();
}

std::shared_ptr<HttpLoader> NewDocumentLoader() { return NewDocumentLoader(LoaderSettings{}); }

std::shared_ptr<HttpLoader> NewDocumentLoader(const LoaderSettings& settings) {
  return std::make_shared<HttpLoader>(settings);
}

}  // namespace orvid
