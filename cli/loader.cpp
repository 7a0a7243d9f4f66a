#include "cli/loader.hpp"

#include <utility>

#include "cli/io.hpp"
#include "orvid/documentLoader.hpp"

namespace orvid::cli {

namespace {
constexpr long long kDay = 24LL * 3600;
}  // namespace

OptionGroup loaderOptions(LoaderArguments& args) {
  return {
      "loading documents",
      {{"--preload", "IRI=FILE",
        "answer requests for IRI with the JSON in FILE, without any network (repeatable)",
        Pairs{&args.preloads}},
       {"--timeout", "SECONDS", "time limit of one request; 0: none", Number{&args.timeout, kDay}},
       {"--connect-timeout", "SECONDS", "time limit to connect; 0: none",
        Number{&args.connectTimeout, kDay}},
       {"--max-size", "BYTES", "largest response body accepted; 0: none",
        Number{&args.maxSize, 1ll << 40}},
       {"--max-redirects", "N", "redirects followed in a row", Number{&args.maxRedirects, 1000}}},
      "Documents fetched over the network are kept for the length of one run."};
}

std::shared_ptr<orvid::Options> newRunOptions(const LoaderArguments& args, const std::string& base,
                                              std::string& message) {
  orvid::LoaderSettings settings;
  settings.timeoutMs = static_cast<long>(args.timeout * 1000);
  settings.connectTimeoutMs = static_cast<long>(args.connectTimeout * 1000);
  settings.maxBodyBytes = static_cast<std::size_t>(args.maxSize);
  settings.maxRedirects = static_cast<long>(args.maxRedirects);
  // Documents fetched are kept for the run: a context named by every line
  // of a stream is fetched once.
  auto loader = std::make_shared<orvid::PreloadedLoader>(
      std::make_shared<orvid::CachingLoader>(orvid::NewDocumentLoader(settings)));
  for (const auto& [iri, file] : args.preloads) {
    auto document = readJsonFile(file, message);
    if (!document) return nullptr;
    loader->preload(iri, std::move(*document));
  }

  auto options = std::make_shared<orvid::Options>();
  options->DocumentLoader = std::move(loader);
  options->Base = base;
  return options;
}

}  // namespace orvid::cli
