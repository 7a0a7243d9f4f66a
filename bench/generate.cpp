// Writes a generated document to a file.
//
//   generate document BYTES OUT    one document of about BYTES bytes
//   generate stream N OUT          N newline-delimited documents
//   generate context N OUT         a local context of N terms
//   generate embedded N OUT        N nodes, each with a context of its own
//   generate credentials N OUT     N newline-delimited credentials, and the
//                                  contexts they name in OUT.contexts/; prints
//                                  the --preload arguments that answer them
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "bench/generator.hpp"

namespace {

constexpr const char* kUsage =
    "usage: generate document BYTES OUT | stream N OUT | context N OUT | embedded N OUT | "
    "credentials N OUT\n";

bool parseCount(const char* text, std::size_t& count) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') return false;
  count = static_cast<std::size_t>(value);
  return true;
}

bool writeFile(const std::string& path, std::string_view text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "generate: %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "generate: %s: cannot write\n", path.c_str());
    return false;
  }
  return true;
}

// The file name of a context kept beside the stream: its address's path,
// "/" turned into "-" ("https://example.org/credentials/v1" is
// "credentials-v1.jsonld").
std::string contextFileName(std::string_view iri) {
  const std::size_t scheme = iri.find("://");
  const std::size_t path = iri.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  std::string name(path == std::string_view::npos ? iri : iri.substr(path + 1));
  for (char& c : name) {
    if (c == '/' || c == ':') c = '-';
  }
  return name + ".jsonld";
}

// Writes the credentials to `out` and their contexts to `out`.contexts/,
// then prints the tool's --preload arguments for them on one line.
int writeCredentials(std::size_t count, const std::string& out) {
  const orvid::bench::Credentials credentials = orvid::bench::generateCredentials(count);
  if (!writeFile(out, credentials.ndjson)) return 1;
  const std::string directory = out + ".contexts";
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) {
    std::fprintf(stderr, "generate: %s: %s\n", directory.c_str(), error.message().c_str());
    return 1;
  }
  std::string arguments;
  for (const orvid::bench::RemoteContext& context : credentials.contexts) {
    const std::string file = directory + "/" + contextFileName(context.iri);
    if (!writeFile(file, context.text)) return 1;
    if (!arguments.empty()) arguments += ' ';
    arguments += "--preload " + context.iri + "=" + file;
  }
  std::printf("%s\n", arguments.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 0;
  if (argc != 4 || !parseCount(argv[2], count)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string_view kind = argv[1];
  std::string text;
  if (kind == "document") {
    text = orvid::bench::generateDocument(count);
  } else if (kind == "stream") {
    text = orvid::bench::generateStream(count);
  } else if (kind == "context") {
    text = orvid::bench::generateContext(count);
  } else if (kind == "embedded") {
    text = orvid::bench::generateEmbeddedContextDocument(count);
  } else if (kind == "credentials") {
    return writeCredentials(count, argv[3]);
  } else {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return writeFile(argv[3], text) ? 0 : 1;
}
