#include "orvid/documentLoader.hpp"

#include <curl/curl.h>

#include <mutex>

#include "orvid/jsonUtils.hpp"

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

  CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_FILESIZE_EXCEEDED) sink.overflowed = true;
  if (code != CURLE_OK) return {{}, requestError(uri, code, detail, settings, sink)};

  // The status code is not examined: any body that is JSON is the document.
  auto [document, err] = ParseJSONBuffer(std::move(sink.body));
  if (err) return {{}, NewError("GET " + uri + ": " + std::string(err.message()))};
  return {remoteDocument(uri, std::move(document)), {}};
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
