#include "orvid/documentLoader.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

#include "orvid/jsonUtils.hpp"

namespace orvid {

namespace detail {

// The settings every request of one loader is sent with.
class HttpClient {
 public:
  long maxRedirects = 10;
};

}  // namespace detail

namespace {

// libcurl's global set-up is not thread-safe on every build, so it runs
// exactly once per process, before the first request.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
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
                   const detail::HttpClient& client) {
  std::string message = "GET " + uri + ": ";
  if (code == CURLE_TOO_MANY_REDIRECTS) {
    message += "stopped after " + std::to_string(client.maxRedirects) + " redirects";
  } else if (detail != nullptr && *detail != '\0') {
    message += detail;
  } else {
    message += curl_easy_strerror(code);
  }
  return NewError(std::move(message));
}

}  // namespace

Result<std::shared_ptr<RemoteDocument>> DocumentLoader::loadDocument(const std::string& uri) const {
  initCurlOnce();
  static const detail::HttpClient kDefaultClient;
  const detail::HttpClient& client = httpClient ? *httpClient : kDefaultClient;

  CurlHandle handle;
  if (handle.curl == nullptr) return {{}, NewError("GET " + uri + ": cannot start a request")};
  CURL* curl = handle.curl;
  char detail[CURL_ERROR_SIZE] = {};
  std::string body;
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
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, client.maxRedirects);
  // No signals: the loader may run on any thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);

  CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) return {{}, requestError(uri, code, detail, client)};

  // The status code is not examined: any body that is JSON is the document.
  auto [document, err] = detail::parseOwnedBuffer(body);
  if (err) return {{}, NewError("GET " + uri + ": " + std::string(err.message()))};
  auto remote = std::make_shared<RemoteDocument>();
  remote->documentUrl = uri;
  remote->document = std::move(document);
  return {std::move(remote), {}};
}

std::shared_ptr<DocumentLoader> NewDocumentLoader() {
  auto loader = std::make_shared<DocumentLoader>();
  loader->httpClient = std::make_shared<const detail::HttpClient>();
  return loader;
}

}  // namespace orvid
