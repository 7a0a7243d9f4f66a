// Writes a generated document to a file.
//
//   generate document BYTES OUT    one document of about BYTES bytes
//   generate stream N OUT          N newline-delimited documents
//   generate context N OUT         a local context of N terms
//   generate embedded N OUT        N nodes, each with a context of its own
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bench/generator.hpp"

namespace {

constexpr const char* kUsage =
    "usage: generate document BYTES OUT | stream N OUT | context N OUT | embedded N OUT\n";

bool parseCount(const char* text, std::size_t& count) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') return false;
  count = static_cast<std::size_t>(value);
  return true;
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
  } else {
    std::fputs(kUsage, stderr);
    return 2;
  }

  std::FILE* file = std::fopen(argv[3], "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "generate: %s: %s\n", argv[3], std::strerror(errno));
    return 1;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "generate: %s: cannot write\n", argv[3]);
    return 1;
  }
  return 0;
}
