/*
 * Turns parsed loading arguments into the loader and processor options of one run, and the input
 * operand into the document to process. The arguments must be parsed into a `LoaderArguments`
 * before `newRunOptions` reads them, and its result goes to `readInputDocument`, which may replace
 * the base in it. An address is not fetched here: it is passed on as a string value, which the
 * loader resolves later. Failures come back as a null or empty result with `message` filled in.
 */
#include "cli/loader.hpp"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "cli/io.hpp"
#include "orvid/detail/processingMode.hpp"
#include "orvid/documentLoader.hpp"
#include "orvid/htmlDocument.hpp"
#include "orvid/jsonUtils.hpp"

namespace orvid::cli {

namespace {
// The upper bound of the options given in seconds. It also keeps the conversion to milliseconds in
// range: 86400 * 1000 is 86400000, which fits even a 32-bit `long`.
constexpr long long kDay = 24LL * 3600;
}  // namespace

// The table holds pointers to the fields of `args`, so `args` must stay where it is until parsing
// is over. The values the fields hold beforehand are the defaults that the help shows.
OptionGroup loaderOptions(LoaderArguments& args) {
  return {
      "processing and loading documents",
      {{"--preload", "IRI=FILE",
        "answer requests for IRI with the JSON in FILE, without any network (repeatable)",
        Pairs{&args.preloads}},
       {"--timeout", "SECONDS", "time limit of one request; 0: none", Number{&args.timeout, kDay}},
       {"--connect-timeout", "SECONDS", "time limit to connect; 0: none",
        Number{&args.connectTimeout, kDay}},
       {"--max-size", "BYTES", "largest response body accepted; 0: none",
        Number{&args.maxSize, 1ll << 40}},
       {"--max-redirects", "N", "redirects followed in a row", Number{&args.maxRedirects, 1000}},
       {"--cache-size", "BYTES",
        "memory for documents kept for the run, least recently used out; 0: no limit",
        Number{&args.cacheSize, 1ll << 40}},
       {"--max-requests", "N",
        "documents one document may load (itself and its remote contexts); 0: no limit",
        Number{&args.maxRequests, 1ll << 30}},
       {"--deadline", "SECONDS",
        "time one document may take, checked before each load; 0: no limit",
        Number{&args.deadline, kDay}},
       {"--offline", nullptr, "no network at all: only --preload and --allow-files documents",
        Flag{&args.offline}},
       {"--allow-host", "HOST", "fetch from HOST only, redirects included (repeatable)",
        Texts{&args.allowedHosts}},
       {"--deny-private", nullptr,
        "never connect to loopback, private, link-local or multicast addresses",
        Flag{&args.denyPrivate}},
       {"--allow-files", "DIR",
        "read file: addresses and contexts relative to a local document from under DIR, and "
        "nothing outside it",
        Text{&args.allowFiles}},
       {"--processing-mode", "MODE",
        "json-ld-1.0 (the default) or json-ld-1.1: which version's rules apply where the two "
        "differ, loading documents included",
        Text{&args.processingMode}},
       {"--extract-all-scripts", nullptr,
        "json-ld-1.1 mode: an HTML document is all of its JSON-LD script elements, as one "
        "array, not only the first (or the one its address's #fragment names)",
        Flag{&args.extractAllScripts}},
       {"--safe", nullptr,
        "fail, naming the key and where it is, where expansion would drop data without a word "
        "(a key that expands to no absolute IRI, a relative type)",
        Flag{&args.safe}},
       {"--quiet", nullptr,
        "print no warnings (what a result leaves out, and why) on standard error",
        Flag{&args.quiet}}},
      "Documents fetched are kept for the length of one run. Without --allow-files no local "
      "file is read on a document's say. To expand documents from untrusted sources, use "
      "--offline with --preload, or --allow-host, or --deny-private. In json-ld-1.1 mode an "
      "HTML page (served as text/html or application/xhtml+xml, or a local .html, .htm or "
      ".xhtml file) is read for its JSON-LD script elements, and its <base href> is its "
      "base."};
}

// Also returns null, with `message` set, when the --allow-files argument is not a directory.
std::shared_ptr<orvid::Options> newRunOptions(const LoaderArguments& args, const std::string& base,
                                              std::string& message) {
  orvid::LoaderSettings settings;
  // Seconds become milliseconds, so the default 30 is passed as 30000, and 0 stays 0, meaning no
  // limit.
  settings.timeoutMs = static_cast<long>(args.timeout * 1000);
  settings.connectTimeoutMs = static_cast<long>(args.connectTimeout * 1000);
  settings.maxBodyBytes = static_cast<std::size_t>(args.maxSize);
  settings.maxRedirects = static_cast<long>(args.maxRedirects);
  settings.offline = args.offline;
  settings.allowedHosts = args.allowedHosts;
  settings.denyPrivateAddresses = args.denyPrivate;
  // The chain is built from the inside out: this loader, then the file loader if a directory was
  // given, then the cache, with the preloaded documents outermost.
  std::shared_ptr<const orvid::DocumentLoader> source = orvid::NewDocumentLoader(settings);
  if (!args.allowFiles.empty()) {
    std::error_code error;
    // The overload taking an `error_code` does not throw on a file system error. A path that is
    // missing or cannot be examined gives false too, and gets the same message.
    if (!std::filesystem::is_directory(args.allowFiles, error)) {
      message = args.allowFiles + ": not a directory";
      return nullptr;
    }
    // `source` is moved into the new loader and then names that loader, so the code below is the
    // same with or without local files.
    source = std::make_shared<orvid::FileLoader>(args.allowFiles, std::move(source));
  }
  // Documents loaded are kept for the run: a context named by every line
  // of a stream is loaded, and processed, once.
  auto loader = std::make_shared<orvid::PreloadedLoader>(std::make_shared<orvid::CachingLoader>(
      std::move(source), static_cast<std::size_t>(args.cacheSize)));
  // The files are read now, not at the first request for their IRI, so a bad one ends the run
  // before any document is processed. `readJsonFile` has already set `message` by then.
  for (const auto& [iri, file] : args.preloads) {
    auto document = readJsonFile(file, message);
    if (!document) return nullptr;
    loader->preload(iri, std::move(*document));
  }

  auto options = std::make_shared<orvid::Options>();
  options->DocumentLoader = std::move(loader);
  options->MaxDocumentLoads = static_cast<std::size_t>(args.maxRequests);
  options->TimeLimitMs = static_cast<long>(args.deadline * 1000);
  options->Base = base;
  options->ProcessingMode = args.processingMode;
  options->Safe = args.safe;
  options->ExtractAllScripts = args.extractAllScripts;
  if (!args.quiet)
    options->OnWarning = [](const orvid::Warning& warning) { printWarning(warning); };
  return options;
}

// The whole line is composed before the lock is taken and goes out in one write, so warnings from
// several threads cannot mix within a line. Empty parts are left out together with their colon.
void printWarning(const orvid::Warning& warning, std::string_view place) {
  std::string line = "warning: ";
  if (!place.empty()) {
    line += place;
    line += ": ";
  }
  if (!warning.location.empty()) line += warning.location + ": ";
  line += warning.message;
  line += '\n';
  // Static, so that all calls share the one lock.
  static std::mutex lock;
  const std::lock_guard<std::mutex> held(lock);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// With --allow-files, "docs/a.json" gets the file IRI of that path; without it, the result is
// empty for every input.
std::string localBase(const LoaderArguments& args, const std::string& input) {
  if (args.allowFiles.empty() || input == "-" || isAddress(input) || isFileAddress(input)) {
    return {};
  }
  return orvid::FileIri(input);
}

// `rfind` from position 0 can match only at the start, so "my-file:x" is not an address. The
// comparison is case-sensitive.
bool isFileAddress(const std::string& input) { return input.rfind("file:", 0) == 0; }

namespace {

// Whether `path` names an HTML page: *.html, *.htm or *.xhtml, in any case.
bool isHtmlFile(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  // A slash after the last dot means the dot belongs to a directory: "site.html/data" has no
  // extension here.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string extension = path.substr(dot + 1);
  // `tolower` is undefined for negative values, which a plain `char` may hold for bytes above 127,
  // hence the cast to `unsigned char`.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == "html" || extension == "htm" || extension == "xhtml";
}

}  // namespace

// `options.Base` must be set before the call, since an HTML page's own base is resolved against
// it.
std::optional<orvid::Value> readInputDocument(const LoaderArguments& args, const std::string& input,
                                              bool baseGiven, orvid::Options& options,
                                              std::string& message) {
  if (isAddress(input)) return orvid::Value(input);  // fetched by the document loader
  if (isFileAddress(input)) {
    // Refused here, so that the message can name the option that is needed.
    if (args.allowFiles.empty()) {
      message = input + ": a file: address is read with --allow-files DIR, from under DIR";
      return std::nullopt;
    }
    return orvid::Value(input);
  }
  const bool html = input != "-" && isHtmlFile(input);
  std::string text;
  std::string reason;
  if (!readAll(input, text, reason)) {
    message = displayName(input) + ": " + reason;
    return std::nullopt;
  }
  // In json-ld-1.0 mode a page goes on to the JSON parser below, whose error then gets a hint
  // about the mode.
  if (html && orvid::detail::loadingRules11(&options)) {
    auto [page, err] = orvid::ExtractJsonLd(text, options.Base, options.ExtractAllScripts);
    if (err) {
      message = displayName(input) + ": " + err.describe();
      return std::nullopt;
    }
    // A base given by the user wins over the page's. The change lasts as long as `options`, so
    // later users of the same object see it.
    if (page.hasBase && !baseGiven) options.Base = page.base;
    return std::move(page.document);
  }
  // The text is handed over, so it is read in place and freed as soon as
  // it has been read, not kept beside the document.
  auto [value, err] = orvid::ParseJSONBuffer(std::move(text));
  if (err) {
    message = displayName(input) + ": " + err.describe();
    // A page json-ld-1.1 mode would have read says so.
    if (html) {
      message += "; HTML documents are read in json-ld-1.1 mode: ";
      message += orvid::detail::kSwitchTo11;
    }
    return std::nullopt;
  }
  // A string value is how the branches above hand over an address, so a file holding just a quoted
  // address would otherwise be fetched.
  if (value.isString()) {
    message = displayName(input) + ": " + kStringDocument;
    return std::nullopt;
  }
  // `value` is a structured binding, which `return` does not move by itself; without `std::move`
  // the whole document would be copied.
  return std::move(value);
}

}  // namespace orvid::cli
