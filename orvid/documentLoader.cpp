#include "orvid/documentLoader.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <initializer_list>
#include <list>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include "orvid/detail/callState.hpp"
#include "orvid/detail/processingMode.hpp"
#include "orvid/htmlDocument.hpp"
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

// The media type of a Content-Type value, lower-cased, without parameters.
std::string mediaTypeOf(std::string_view contentType) {
  std::string type(trimmed(contentType.substr(0, contentType.find(';'))));
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return type;
}

// Whether `relation`, one relation type of a link, is `wanted`. A
// registered type ("alternate") is a name, compared without regard to
// case; an extension type (an IRI) is compared as written.
bool sameRelation(std::string_view relation, std::string_view wanted) {
  if (wanted.find(':') != std::string_view::npos) return relation == wanted;
  return relation.size() == wanted.size() && startsWithNoCase(relation, wanted);
}

// A link of a Link header: its target, and the media type its "type"
// parameter names (lower-cased, without parameters; empty without one).
struct Link {
  std::string target;
  std::string type;
};

// The links in `headers` whose relation types include `relation`. A
// header may hold several links, separated by commas:
//   <http://a/ctx>; rel="http://www.w3.org/ns/json-ld#context", <b>; rel=next
std::vector<Link> linksOf(const std::vector<std::string>& headers, std::string_view relation) {
  std::vector<Link> links;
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
      std::string type;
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
            if (sameRelation(std::string_view(value).substr(from, end - from), relation)) {
              matches = true;
            }
            from = end + 1;
          }
        } else if (startsWithNoCase(name, "type") && name.size() == 4) {
          type = mediaTypeOf(value);
        }
      }
      if (matches) links.push_back({std::string(target), std::move(type)});
    }
  }
  return links;
}

// The value of the parameter `name` of a Content-Type value, unquoted;
// empty when it has none. Parameters follow the media type, each after a
// ";", as `name=token` or `name="quoted \"text\""`.
std::string mediaTypeParameter(std::string_view contentType, std::string_view name) {
  std::size_t at = contentType.find(';');
  while (at != std::string_view::npos && at < contentType.size()) {
    ++at;  // the ";"
    const std::size_t equals = contentType.find_first_of("=;", at);
    if (equals == std::string_view::npos || contentType[equals] == ';') {
      at = equals;
      continue;
    }
    const std::string_view key = trimmed(contentType.substr(at, equals - at));
    at = equals + 1;
    while (at < contentType.size() && (contentType[at] == ' ' || contentType[at] == '\t')) ++at;
    std::string value;
    if (at < contentType.size() && contentType[at] == '"') {
      for (++at; at < contentType.size() && contentType[at] != '"'; ++at) {
        if (contentType[at] == '\\' && at + 1 < contentType.size()) ++at;
        value += contentType[at];
      }
      at = contentType.find(';', at);
    } else {
      const std::size_t end = contentType.find(';', at);
      value = trimmed(contentType.substr(at, end == std::string_view::npos ? end : end - at));
      at = end;
    }
    if (key.size() == name.size() && startsWithNoCase(key, name)) return value;
  }
  return {};
}

// A link to a context applies to JSON that is not JSON-LD already.
bool takesContextLink(std::string_view mediaType) {
  if (mediaType == "application/ld+json") return false;
  return mediaType == "application/json" ||
         (mediaType.size() > 5 && mediaType.substr(mediaType.size() - 5) == "+json");
}

// JSON, for a load of json-ld-1.1 mode: JSON-LD, JSON and every
// application/*+json type.
bool isJsonMediaType(std::string_view mediaType) {
  constexpr std::string_view kApplication = "application/";
  constexpr std::string_view kJsonSuffix = "+json";
  return mediaType == "application/ld+json" || mediaType == "application/json" ||
         (mediaType.size() > kApplication.size() + kJsonSuffix.size() &&
          mediaType.substr(0, kApplication.size()) == kApplication &&
          mediaType.substr(mediaType.size() - kJsonSuffix.size()) == kJsonSuffix);
}

constexpr std::string_view kAlternateRelation = "alternate";
constexpr std::string_view kJsonLdType = "application/ld+json";

// Why an HTML document fails to read as JSON in json-ld-1.0 mode, after
// the reader's own words.
std::string htmlIn10Mode() {
  return "; HTML documents are read in json-ld-1.1 mode: " + std::string(detail::kSwitchTo11);
}

// The hook an HTML extraction asks whether to stop: that of the load's
// cancellation scope, or none.
const std::function<bool()>& loadCancelHook() {
  static const std::function<bool()> kNone;
  const std::function<bool()>* hook = detail::LoadCancelScope::current();
  return hook != nullptr ? *hook : kNone;
}

// The JSON-LD of the HTML page `html`, loaded by the IRI `uri` and found at
// `documentUrl`, into `remote`: the document, and the base the page sets.
// The fragment of `uri` names the script when the final address has none
// of its own. Errors other than CANCELLED say which load they belong to.
Error readHtmlPage(std::string_view html, const std::string& uri, const LoadRequest& request,
                   const std::string& prefix, RemoteDocument& remote) {
  std::string pageIri = remote.documentUrl;
  if (const std::size_t hash = uri.find('#');
      hash != std::string::npos && pageIri.find('#') == std::string::npos) {
    pageIri += uri.substr(hash);
  }
  auto [page, err] = ExtractJsonLd(html, pageIri, request.extractAllScripts, loadCancelHook());
  if (err == CANCELLED) return err;
  if (err) return err.withDetail(prefix + std::string(err.detail()));
  remote.document = std::move(page.document);
  if (page.hasBase) remote.documentBase = std::move(page.base);
  return {};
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

// A pool of libcurl handles, so that a loader's requests reuse connections
// (each handle keeps the connections it opened) instead of opening a new
// one per document.
class detail::CurlPool {
 public:
  CurlPool() = default;
  CurlPool(const CurlPool&) = delete;
  CurlPool& operator=(const CurlPool&) = delete;
  ~CurlPool() {
    for (CURL* curl : idle_) curl_easy_cleanup(curl);
  }

  // An idle handle, set back to its defaults but keeping its connections,
  // or a new one; nullptr when libcurl cannot make one.
  CURL* take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        CURL* curl = idle_.back();
        idle_.pop_back();
        return curl;
      }
    }
    return curl_easy_init();
  }

  void give(CURL* curl) noexcept {
    // Back to its defaults at once: the request's buffers and callbacks
    // (its error buffer, its header list, its sinks) die with the request,
    // and closing an idle connection later must find none of them.
    curl_easy_reset(curl);
    try {
      std::lock_guard lock(mutex_);
      if (idle_.size() < kMaxIdle) {
        idle_.push_back(curl);
        return;
      }
    } catch (...) {  // NOLINT(bugprone-empty-catch): the handle is freed below
    }
    curl_easy_cleanup(curl);
  }

 private:
  static constexpr std::size_t kMaxIdle = 8;
  std::mutex mutex_;
  std::vector<CURL*> idle_;
};

namespace {

// One request's handle, back to the pool when done.
class PooledHandle {
 public:
  explicit PooledHandle(detail::CurlPool& pool) : pool_(pool), curl_(pool.take()) {}
  PooledHandle(const PooledHandle&) = delete;
  PooledHandle& operator=(const PooledHandle&) = delete;
  ~PooledHandle() {
    if (curl_ != nullptr) pool_.give(curl_);
  }
  CURL* get() const noexcept { return curl_; }

 private:
  detail::CurlPool& pool_;
  CURL* curl_;
};

struct HeaderList {
  curl_slist* list = nullptr;
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(list); }
};

// Whether `address` is one a service must not be made to reach on a
// document's say: any special-purpose address (loopback, private, shared,
// link-local, unique-local, multicast, unspecified, reserved, and the
// documentation, benchmarking and protocol ranges), refused as whole
// ranges; IPv4 addresses carried inside IPv6 ones (mapped,
// IPv4-compatible, NAT64, 6to4) count as themselves.
bool isPrivateIpv4(const std::uint8_t* a) {
  const auto in24 = [a](int x, int y, int z) { return a[0] == x && a[1] == y && a[2] == z; };
  return a[0] == 0 || a[0] == 10 || a[0] == 127 || (a[0] == 100 && (a[1] & 0xc0) == 64) ||
         (a[0] == 169 && a[1] == 254) || (a[0] == 172 && (a[1] & 0xf0) == 16) ||
         (a[0] == 192 && a[1] == 168) || in24(192, 0, 0) || in24(192, 0, 2) || in24(192, 31, 196) ||
         in24(192, 52, 193) || in24(192, 88, 99) || in24(192, 175, 48) ||
         (a[0] == 198 && (a[1] & 0xfe) == 18) || in24(198, 51, 100) || in24(203, 0, 113) ||
         a[0] >= 224;
}

bool isPrivateIpv6(const std::uint8_t* a) {
  static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  static constexpr std::uint8_t kNat64[12] = {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
  static constexpr std::uint8_t kZeros[12] = {};
  if (std::memcmp(a, kMapped, 12) == 0 || std::memcmp(a, kNat64, 12) == 0 ||
      std::memcmp(a, kZeros, 12) == 0) {
    return isPrivateIpv4(a + 12);  // also ::, ::1 and the old ::a.b.c.d forms
  }
  // 6to4: the IPv4 address of the far end follows the prefix 2002::/16.
  if (a[0] == 0x20 && a[1] == 0x02) return isPrivateIpv4(a + 2);
  const auto prefix = [a](std::initializer_list<std::uint8_t> bytes) {
    return std::equal(bytes.begin(), bytes.end(), a);
  };
  return prefix({0, 0x64, 0xff, 0x9b, 0, 1}) ||         // 64:ff9b:1::/48, NAT64 for local use
         prefix({1, 0, 0, 0, 0, 0, 0, 0}) ||            // 100::/64, discard only
         (a[0] == 0x20 && a[1] == 0x01 && a[2] < 2) ||  // 2001::/23, protocol assignments
         prefix({0x20, 0x01, 0x0d, 0xb8}) ||            // 2001:db8::/32, documentation
         (a[0] == 0x3f && a[1] == 0xff && (a[2] & 0xf0) == 0) ||  // 3fff::/20, documentation
         prefix({0x5f, 0x00}) ||                                  // 5f00::/16, segment routing
         a[0] == 0xff ||                                          // multicast
         (a[0] & 0xfe) == 0xfc ||                                 // unique-local
         (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) ||               // link-local
         (a[0] == 0xfe && (a[1] & 0xc0) == 0xc0);                 // site-local, deprecated
}

bool isPrivateAddress(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);  // NOLINT
    return isPrivateIpv4(reinterpret_cast<const std::uint8_t*>(&in->sin_addr));
  }
  if (address->sa_family != AF_INET6) return true;                   // nothing else is expected
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);  // NOLINT
  return isPrivateIpv6(in6->sin6_addr.s6_addr);
}

std::string addressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,  // NOLINT
              sizeof text);
  } else if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr,  // NOLINT
              text, sizeof text);
  }
  return text;
}

// Checks each address libcurl is about to connect to, after its own name
// resolution: what is checked is what is connected to, so no second
// resolution can swap the address under the check.
struct SocketGuard {
  bool denyPrivate = false;
  std::string refused;  // the address refused, if any
};

curl_socket_t openSocket(void* target, curlsocktype /*purpose*/, curl_sockaddr* address) {
  auto* guard = static_cast<SocketGuard*>(target);
  if (guard->denyPrivate && isPrivateAddress(&address->addr)) {
    if (guard->refused.empty()) guard->refused = addressText(&address->addr);
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype, address->protocol);
}

// The URI that the IRI `iri` is requested by: every byte that a URI may
// not hold literally (non-ASCII text, controls, space and "\"<>\\^`{|}")
// percent-encoded, the rest (escapes already there included) kept. IRIs
// are kept as written everywhere else, so this is the one place where the
// text changes, on its way onto the wire.
std::string uriOf(std::string_view iri) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri;
  uri.reserve(iri.size());
  for (const char c : iri) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || std::strchr("\"<>\\^`{|}", c) != nullptr) {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 15];
    } else {
      uri += c;
    }
  }
  return uri;
}

// The host of `url` as libcurl reads it, lower-cased; empty when it has
// none or does not parse.
std::string hostOf(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return {};
  std::string host;
  char* part = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part != nullptr) {
    host = part;
    curl_free(part);
  }
  curl_url_cleanup(parsed);
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return host;
}

// A host as allowed hosts are compared: lower case, an IPv6 address
// without brackets and in its shortest form, so that "::1", "[::1]" and
// "0:0:0:0:0:0:0:1" are one host.
std::string comparableHost(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  std::string text(host);
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  in6_addr address{};
  if (text.find(':') != std::string::npos && inet_pton(AF_INET6, text.c_str(), &address) == 1) {
    char shortest[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET6, &address, shortest, sizeof shortest) != nullptr) return shortest;
  }
  return text;
}

// Runs the request `curl` is set up for. A call that may be cancelled
// drives it through a multi handle, waking at least every 100 ms to ask
// whether to stop: a slow server then holds it up no longer than that.
// `cancelled` says whether it stopped so.
CURLcode perform(CURL* curl, bool& cancelled) {
  cancelled = false;
  const std::function<bool()>* hook = detail::LoadCancelScope::current();
  if (hook == nullptr) return curl_easy_perform(curl);
  if ((*hook)()) {
    cancelled = true;
    return CURLE_ABORTED_BY_CALLBACK;
  }
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return curl_easy_perform(curl);
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
    curl_multi_cleanup(multi);
    return curl_easy_perform(curl);
  }
  CURLcode result = CURLE_OK;
  int running = 1;
  for (;;) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_RECV_ERROR;
      break;
    }
    if (running == 0) {
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) result = message->data.result;
      }
      break;
    }
    if ((*hook)()) {
      cancelled = true;
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  curl_multi_remove_handle(multi, curl);
  curl_multi_cleanup(multi);
  return result;
}

bool hostAllowed(const LoaderSettings& settings, const std::string& url) {
  if (settings.allowedHosts.empty()) return true;
  const std::string host = hostOf(url);
  if (host.empty()) return false;
  const std::string wanted = comparableHost(host);
  return std::any_of(settings.allowedHosts.begin(), settings.allowedHosts.end(),
                     [&](const std::string& allowed) { return comparableHost(allowed) == wanted; });
}

}  // namespace

DocumentLoader::~DocumentLoader() = default;

Result<std::shared_ptr<RemoteDocument>> DocumentLoader::loadDocument(
    const std::string& uri, const LoadRequest& /*request*/) const {
  return loadDocument(uri);
}

std::string AcceptHeader(const LoadRequest& request) {
  if (!request.jsonLd11) return std::string(kAcceptHeader);
  std::string accept;
  if (!request.profiles.empty()) {
    // One media range with every profile, space-separated, as the
    // parameter of the JSON-LD media type lists them.
    accept = "application/ld+json;profile=\"";
    for (std::size_t i = 0; i < request.profiles.size(); ++i) {
      const std::string& profile = request.profiles[i];
      // Nothing that would end the quoted text or the header line.
      const bool plain =
          !profile.empty() && std::all_of(profile.begin(), profile.end(), [](char c) {
            return c > 0x20 && c < 0x7F && c != '"' && c != '\\';
          });
      if (!plain) return {};
      if (i > 0) accept += ' ';
      accept += profile;
    }
    accept += "\", ";
  }
  accept += kAcceptHeader;
  if (request.htmlAllowed) accept += ", text/html;q=0.8, application/xhtml+xml;q=0.8";
  return accept;
}

HttpLoader::HttpLoader(const LoaderSettings& settings)
    : settings_(settings), pool_(std::make_shared<detail::CurlPool>()) {}

HttpLoader::~HttpLoader() = default;

Result<std::shared_ptr<RemoteDocument>> HttpLoader::loadDocument(const std::string& uri) const {
  return loadDocument(uri, LoadRequest{});
}

Result<std::shared_ptr<RemoteDocument>> HttpLoader::loadDocument(const std::string& uri,
                                                                 const LoadRequest& request) const {
  const LoaderSettings& settings = settings_;
  auto fail = [&](const std::string& why) {
    return Result<std::shared_ptr<RemoteDocument>>{{}, NewError("GET " + uri + ": " + why)};
  };
  if (settings.offline) return fail("no network access (offline)");
  if (!isHttpAddress(uri)) return fail("only http and https addresses can be fetched");
  const std::string acceptHeader = AcceptHeader(request);
  if (acceptHeader.empty()) {
    return fail("a profile asked for is empty or holds a character an Accept header cannot carry");
  }
  initCurlOnce();

  PooledHandle handle(*pool_);
  CURL* curl = handle.get();
  if (curl == nullptr) return fail("cannot start a request");
  char detail[CURL_ERROR_SIZE] = {};
  BodySink sink{std::string(), settings.maxBodyBytes};
  ResponseHeaders headers;
  SocketGuard guard{settings.denyPrivateAddresses, {}};
  HeaderList requestHeaders;
  const std::string accept = "Accept: " + acceptHeader;
  requestHeaders.list = curl_slist_append(nullptr, accept.c_str());
  if (requestHeaders.list == nullptr) return fail("cannot start a request");

  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, requestHeaders.list);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed here, not by libcurl, so that every address on
  // the way is checked (scheme, allowed hosts) before it is connected to.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  if (settings.connectTimeoutMs > 0) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
  }
  if (settings.maxBodyBytes > 0) {
    // Refused up front when the server announces a larger body.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(settings.maxBodyBytes));
  }
  // No signals: the loader may run on any thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &collectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &headers);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &guard);

  const auto started = std::chrono::steady_clock::now();
  std::string current = uri;
  // The address of the response whose alternate was followed; empty
  // until one is.
  std::string alternateOf;
  long status = 0;
  for (long redirects = 0;; ++redirects) {
    if (redirects > 0 && !isHttpAddress(current)) {
      return fail("redirected to " + current + ", which is not an http or https address");
    }
    if (!hostAllowed(settings, uriOf(current))) {
      return fail((redirects > 0 ? "redirected to " + current + ", whose host" : "the host") +
                  std::string(" is not among the allowed hosts"));
    }
    // The time limit covers the whole chain of redirects.
    if (settings.timeoutMs > 0) {
      const long spent = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - started)
                                               .count());
      if (spent >= settings.timeoutMs) return fail("timed out");
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, settings.timeoutMs - spent);
    }
    sink.body.clear();
    const std::string requested = uriOf(current);
    curl_easy_setopt(curl, CURLOPT_URL, requested.c_str());
    bool cancelled = false;
    CURLcode code = perform(curl, cancelled);
    if (cancelled) return {{}, CANCELLED};
    if (code == CURLE_FILESIZE_EXCEEDED) sink.overflowed = true;
    if (!guard.refused.empty()) {
      return fail("address " + guard.refused + " of " + hostOf(current) +
                  " is private and may not be fetched");
    }
    if (code != CURLE_OK) return {{}, requestError(uri, code, detail, settings, sink)};

    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    const char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    std::string next;
    if (status >= 300 && status <= 399 && location != nullptr && *location != '\0') {
      next = location;
    } else if (request.jsonLd11 && alternateOf.empty() && status >= 200 && status <= 299) {
      // A response the request does not take may name a JSON-LD version
      // of itself, followed once (an alternate of the alternate is not):
      // one more request, counted as a redirect.
      const char* type = nullptr;
      curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
      const std::string_view typeText = type != nullptr ? type : "";
      const bool taken = isJsonMediaType(mediaTypeOf(typeText)) ||
                         (request.htmlAllowed && IsHtmlContentType(typeText));
      std::vector<Link> alternates;
      if (!taken) alternates = linksOf(headers.links, kAlternateRelation);
      auto jsonLd = std::find_if(alternates.begin(), alternates.end(),
                                 [](const Link& link) { return link.type == kJsonLdType; });
      if (jsonLd != alternates.end()) {
        auto [target, resolveErr] = resolve(current, jsonLd->target);
        if (resolveErr) return fail("bad alternate link: " + std::string(resolveErr.message()));
        next = std::move(target);
        alternateOf = current;
      }
    }
    if (next.empty()) break;
    if (redirects == settings.maxRedirects) {
      return {{}, requestError(uri, CURLE_TOO_MANY_REDIRECTS, detail, settings, sink)};
    }
    current = std::move(next);
  }

  // Only a success is a document: the JSON body of an error page is not.
  if (status < 200 || status > 299) {
    std::string message = "HTTP " + std::to_string(status);
    if (!headers.reason.empty()) message += " " + headers.reason;
    return fail(message);
  }

  // The document's address is where it was found, after any redirect;
  // without one it stays exactly as requested. An alternate stands for
  // the response that named it, and keeps its address.
  auto remote = std::make_shared<RemoteDocument>();
  remote->documentUrl = alternateOf.empty() ? current : alternateOf;

  const char* type = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
  const std::string_view contentType = type != nullptr ? type : "";
  remote->contentType = mediaTypeOf(contentType);
  remote->profile = mediaTypeParameter(contentType, "profile");
  const bool html = IsHtmlContentType(contentType);

  if (request.jsonLd11 && !isJsonMediaType(remote->contentType)) {
    if (html && request.htmlAllowed) {
      if (Error err = readHtmlPage(sink.body, uri, request, "GET " + uri + ": ", *remote)) {
        return {{}, err};
      }
      return {std::move(remote), {}};
    }
    if (html) {
      return fail("the response is HTML (" + remote->contentType +
                  "), which this load does not take (a context is never read from HTML)");
    }
    return fail(
        "the response is " +
        (remote->contentType.empty() ? std::string("of no media type") : remote->contentType) +
        ", neither JSON (application/ld+json, application/json, application/*+json) "
        "nor HTML, and names no alternate of type application/ld+json");
  }

  if (takesContextLink(remote->contentType)) {
    const std::vector<Link> contexts = linksOf(headers.links, kContextRelation);
    if (contexts.size() > 1) return {{}, MULTIPLE_CONTEXT_LINK_HEADERS};
    if (contexts.size() == 1) {
      // Relative to the response that carried the link.
      auto [contextUrl, resolveErr] = resolve(current, contexts.front().target);
      if (resolveErr) {
        return {
            {},
            NewError("GET " + uri + ": bad context link: " + std::string(resolveErr.message()))};
      }
      remote->contextUrl = std::move(contextUrl);
    }
  }

  auto [document, err] = ParseJSONBuffer(std::move(sink.body));
  if (err) {
    // A page that json-ld-1.1 mode would have read says so.
    return fail(std::string(err.message()) + (html && !request.jsonLd11 ? htmlIn10Mode() : ""));
  }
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
  return loadDocument(uri, LoadRequest{});
}

Result<std::shared_ptr<RemoteDocument>> PreloadedLoader::loadDocument(
    const std::string& uri, const LoadRequest& request) const {
  if (auto it = documents_.find(uri); it != documents_.end()) {
    return {remoteDocument(uri, it->second), {}};
  }
  if (next_) return next_->loadDocument(uri, request);
  return {{}, NewError(uri + ": no such preloaded document")};
}

namespace {

// About how much memory `document` takes: its strings and, per value and
// per entry, the model's own storage. Walks with a stack of its own, so a
// deep document costs no call depth.
std::size_t approximateBytes(const Value& document) {
  constexpr std::size_t kPerValue = sizeof(Value);
  constexpr std::size_t kPerEntry = sizeof(ObjectMap::Entry) + 16;
  std::size_t bytes = 0;
  std::vector<const Value*> pending{&document};
  while (!pending.empty()) {
    const Value& value = *pending.back();
    pending.pop_back();
    bytes += kPerValue;
    if (const SharedString* text = value.asString()) {
      if (text->isShared()) bytes += text->size() + 17;
    } else if (const Array* items = value.asArray(); items && *items) {
      bytes += 64;
      for (const Value& item : **items) pending.push_back(&item);
    } else if (const Object* object = value.asObject(); object && *object) {
      bytes += 64;
      for (const auto& entry : **object) {
        bytes += kPerEntry + (entry.key.isShared() ? entry.key.size() + 17 : 0);
        pending.push_back(&entry.value);
      }
    }
  }
  return bytes;
}

using LoadResult = Result<std::shared_ptr<RemoteDocument>>;

// What a load is kept by: its request, then its IRI. Every field of the
// request goes in, since a loader may answer each differently; the
// request's part is prefixed by its length, so no two loads share a key.
std::string cacheKey(const std::string& uri, const LoadRequest& request) {
  std::string part;
  part += request.jsonLd11 ? '1' : '0';
  part += request.htmlAllowed ? 'h' : '-';
  part += request.extractAllScripts ? 'a' : '-';
  for (const std::string& profile : request.profiles) {
    part += std::to_string(profile.size()) + ':' + profile;
  }
  return std::to_string(part.size()) + ':' + part + uri;
}

}  // namespace

struct CachingLoader::State {
  struct Kept {
    std::shared_ptr<const RemoteDocument> document;
    std::size_t bytes;
    std::list<std::string>::iterator age;
  };
  std::size_t maxBytes = 0;
  mutable std::mutex mutex;
  // By `cacheKey`.
  mutable std::map<std::string, Kept, std::less<>> kept;
  // Most recently used first.
  mutable std::list<std::string> ages;
  mutable std::size_t bytes = 0;
  // Loads under way, which later requests for the same load wait for.
  mutable std::map<std::string, std::shared_future<LoadResult>, std::less<>> loading;

  // Keeps `document`, of `size` estimated bytes, under `key`. Called under
  // the lock.
  void keep(const std::string& key, const std::shared_ptr<RemoteDocument>& document,
            std::size_t size) const {
    if (maxBytes != 0 && size > maxBytes) return;
    if (kept.count(key) != 0) return;
    while (maxBytes != 0 && bytes + size > maxBytes && !ages.empty()) {
      auto oldest = kept.find(ages.back());
      bytes -= oldest->second.bytes;
      kept.erase(oldest);
      ages.pop_back();
    }
    ages.push_front(key);
    kept.emplace(key, Kept{std::make_shared<const RemoteDocument>(*document), size, ages.begin()});
    bytes += size;
  }
};

CachingLoader::CachingLoader(std::shared_ptr<const DocumentLoader> next, std::size_t maxBytes)
    : next_(std::move(next)), state_(std::make_unique<State>()) {
  state_->maxBytes = maxBytes;
}

CachingLoader::~CachingLoader() = default;

Result<std::shared_ptr<RemoteDocument>> CachingLoader::loadDocument(const std::string& uri) const {
  return loadDocument(uri, LoadRequest{});
}

Result<std::shared_ptr<RemoteDocument>> CachingLoader::loadDocument(
    const std::string& uri, const LoadRequest& request) const {
  State& state = *state_;
  const std::string key = cacheKey(uri, request);
  std::promise<LoadResult> promise;
  {
    std::unique_lock lock(state.mutex);
    if (auto it = state.kept.find(key); it != state.kept.end()) {
      state.ages.splice(state.ages.begin(), state.ages, it->second.age);
      return {std::make_shared<RemoteDocument>(*it->second.document), {}};
    }
    if (auto it = state.loading.find(key); it != state.loading.end()) {
      // Loaded once: this request waits for the one under way.
      std::shared_future<LoadResult> under = it->second;
      lock.unlock();
      const LoadResult& outcome = under.get();
      if (outcome.error) return {{}, outcome.error};
      return {std::make_shared<RemoteDocument>(*outcome.value), {}};
    }
    if (!next_) return {{}, NewError(uri + ": no loader to load it with")};
    state.loading.emplace(key, promise.get_future().share());
  }
  // Loaded outside the lock, so one slow request holds up no other IRI.
  // However this ends, the waiters get an answer and the load is no longer
  // under way; running out of memory reaches them as it reaches this caller.
  LoadResult outcome;
  try {
    outcome = next_->loadDocument(uri, request);
    // Sized before the lock is taken: walking a large document must not
    // hold up every other request.
    const std::size_t size = outcome.error ? 0 : approximateBytes(outcome.value->document);
    std::lock_guard lock(state.mutex);
    if (!outcome.error) state.keep(key, outcome.value, size);
    // Waiters get their own copy of the answer, sharing the document.
    promise.set_value(outcome.error
                          ? LoadResult{{}, outcome.error}
                          : LoadResult{std::make_shared<RemoteDocument>(*outcome.value), {}});
    state.loading.erase(key);
  } catch (...) {
    std::lock_guard lock(state.mutex);
    try {
      promise.set_exception(std::current_exception());
    } catch (const std::future_error&) {  // NOLINT(bugprone-empty-catch): already answered
    }
    state.loading.erase(key);
    throw;
  }
  return outcome;
}

void CachingLoader::clear() {
  std::lock_guard lock(state_->mutex);
  state_->kept.clear();
  state_->ages.clear();
  state_->bytes = 0;
}

std::size_t CachingLoader::keptBytes() const {
  std::lock_guard lock(state_->mutex);
  return state_->bytes;
}

namespace {

bool isFileIri(std::string_view uri) { return startsWithNoCase(uri, "file:"); }

// The local path a `file:` IRI names ("file:///a/b", "file://localhost/a",
// "file:/a"), percent-escapes decoded; empty when it names none.
std::string pathOfFileIri(std::string_view uri) {
  std::string_view rest = uri.substr(5);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return {};
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !(host.size() == 9 && startsWithNoCase(host, "localhost"))) return {};
    rest.remove_prefix(slash);
  }
  if (rest.empty() || rest.front() != '/') return {};
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() &&
        std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
      const char hex[3] = {rest[i + 1], rest[i + 2], '\0'};
      const char byte = static_cast<char>(std::strtol(hex, nullptr, 16));
      if (byte == '\0') return {};  // no path holds a NUL
      path += byte;
      i += 2;
    } else {
      path += rest[i];
    }
  }
  return path;
}

// The media type a local file's name gives an HTML page: text/html for
// *.html and *.htm, application/xhtml+xml for *.xhtml, in any case;
// nothing for any other name.
std::string_view htmlTypeOfFile(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string_view extension = name.substr(dot + 1);
  auto is = [&](std::string_view wanted) {
    return extension.size() == wanted.size() && startsWithNoCase(extension, wanted);
  };
  if (is("html") || is("htm")) return "text/html";
  if (is("xhtml")) return "application/xhtml+xml";
  return {};
}

// Reads the file at `path` into `text`, up to `limit` bytes and one more,
// so that a longer file is known to be longer without being read whole.
Error readFilePrefix(const std::string& path, std::size_t limit, std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return NewError(std::strerror(errno));
  text.resize(limit + 1);
  const std::size_t read = std::fread(text.data(), 1, text.size(), file);
  const int error = std::ferror(file) != 0 ? errno : 0;
  std::fclose(file);
  if (error != 0) return NewError(std::strerror(error));
  text.resize(read);
  return {};
}

}  // namespace

FileLoader::FileLoader(const std::string& directory, std::shared_ptr<const DocumentLoader> next)
    : next_(std::move(next)) {
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(directory, error);
  if (!error && std::filesystem::is_directory(resolved, error)) directory_ = resolved.string();
}

Result<std::shared_ptr<RemoteDocument>> FileLoader::loadDocument(const std::string& uri) const {
  return loadDocument(uri, LoadRequest{});
}

Result<std::shared_ptr<RemoteDocument>> FileLoader::loadDocument(const std::string& uri,
                                                                 const LoadRequest& request) const {
  if (!isFileIri(uri)) {
    if (next_) return next_->loadDocument(uri, request);
    return {{}, NewError(uri + ": only file: addresses are read here")};
  }
  const std::string path = pathOfFileIri(uri);
  if (path.empty()) return {{}, NewError(uri + ": not a local file address")};
  if (directory_.empty()) return {{}, NewError(uri + ": no directory to read files from")};
  // Resolved first, so that neither ".." nor a link can lead out.
  std::error_code error;
  const std::string resolved = std::filesystem::canonical(path, error).string();
  if (error) return {{}, NewError(uri + ": " + error.message())};
  if (resolved.size() <= directory_.size() ||
      resolved.compare(0, directory_.size(), directory_) != 0 ||
      (resolved[directory_.size()] != '/' && directory_ != "/")) {
    return {{}, NewError(uri + ": outside " + directory_ + ", where files may be read")};
  }
  // An HTML page is known by the name the IRI gives it, as a server
  // would know it by its address.
  const std::string_view htmlType = htmlTypeOfFile(path);
  if (!htmlType.empty() && request.jsonLd11) {
    if (!request.htmlAllowed) {
      return {{},
              NewError(uri + ": an HTML file, which this load does not take (a context is never "
                             "read from HTML)")};
    }
    std::string html;
    if (Error readErr = readFilePrefix(resolved, kMaxHtmlBytes, html)) {
      return {{}, NewError(uri + ": " + std::string(readErr.message()))};
    }
    auto remote = std::make_shared<RemoteDocument>();
    remote->documentUrl = uri;
    remote->contentType = htmlType;
    if (Error err = readHtmlPage(html, uri, request, uri + ": ", *remote)) return {{}, err};
    return {std::move(remote), {}};
  }
  auto [document, readErr] = ReadJSONFromFile(resolved);
  if (readErr) {
    return {{},
            NewError(uri + ": " + std::string(readErr.message()) +
                     (!htmlType.empty() && !request.jsonLd11 ? htmlIn10Mode() : ""))};
  }
  return {remoteDocument(uri, std::move(document)), {}};
}

std::string FileIri(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  const std::string text =
      (error ? std::filesystem::path(path) : absolute).lexically_normal().string();
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string iri = "file://";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || std::strchr("/-._~!$&'()*+,;=:@", c) != nullptr) {
      iri += c;
    } else {
      iri += '%';
      iri += kHex[byte >> 4];
      iri += kHex[byte & 15];
    }
  }
  return iri;
}

std::shared_ptr<HttpLoader> NewDocumentLoader() { return NewDocumentLoader(LoaderSettings{}); }

std::shared_ptr<HttpLoader> NewDocumentLoader(const LoaderSettings& settings) {
  return std::make_shared<HttpLoader>(settings);
}

}  // namespace orvid
