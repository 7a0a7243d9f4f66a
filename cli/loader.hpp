// The options for loading documents, shared by the commands, and the
// processor options of one run.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/options.hpp"
#include "orvid/context.hpp"

namespace orvid::cli {

struct LoaderArguments {
  // IRI, then the JSON file that answers it.
  std::vector<std::pair<std::string, std::string>> preloads;
  long long timeout = 30;  // seconds
  long long connectTimeout = 10;
  long long maxSize = 64ll << 20;  // bytes
  long long maxRedirects = 10;
  bool offline = false;
  std::vector<std::string> allowedHosts;
  bool denyPrivate = false;
  std::string allowFiles;             // the directory local files may be read from
  long long cacheSize = 256ll << 20;  // bytes
  long long maxRequests = 0;          // per document; 0: no limit
  long long deadline = 0;             // seconds per document; 0: no limit
  bool quiet = false;                 // no warnings on standard error
  std::string processingMode;         // empty: the library's default
  bool safe = false;
  bool extractAllScripts = false;  // json-ld-1.1 mode: every script of an HTML page
};

OptionGroup loaderOptions(LoaderArguments& args);

// The options of one run: `base` unless it is empty, and a loader with the
// limits of `args` that answers the preloaded IRIs from their files and
// fetches every other document once. Null, with `message` set, when a
// preloaded file cannot be read.
std::shared_ptr<orvid::Options> newRunOptions(const LoaderArguments& args, const std::string& base,
                                              std::string& message);

// Prints a warning on standard error as "warning: [PLACE: ][LOCATION: ]MESSAGE",
// one line at a time whatever the thread.
void printWarning(const orvid::Warning& warning, std::string_view place = {});

// The base of a document read from `input` when no base is given: its
// file: address when local files may be read (so that its relative
// contexts are found beside it), else none. None for an address the
// loader fetches, whose base is where it is found.
std::string localBase(const LoaderArguments& args, const std::string& input);

// Whether INPUT is a file: address, which the loader reads with
// --allow-files.
bool isFileAddress(const std::string& input);

// The document INPUT names, for a run with `options` (made by
// `newRunOptions`): an http:// or https:// address, or with --allow-files
// a file: address, as it is, for the loader to fetch; otherwise the JSON
// of the file, or of standard input for "-". In json-ld-1.1 mode a file
// named *.html, *.htm or *.xhtml is an HTML page: the document is its
// first JSON-LD script (all of them, as one array, with
// --extract-all-scripts), and the base its `<base href>` sets (resolved
// against the options' base) becomes the options' base unless
// `baseGiven`. Nothing, with `message` set ("FILE: reason"), when it
// cannot be read, or is a JSON string (see kStringDocument).
std::optional<orvid::Value> readInputDocument(const LoaderArguments& args, const std::string& input,
                                              bool baseGiven, orvid::Options& options,
                                              std::string& message);

}  // namespace orvid::cli
