// Reads a JSON-LD file, prints it back as indented JSON, and shows how the
// document's relative IRIs resolve against a base.
#include <cstdio>
#include <string>

#include "orvid/orvid.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.jsonld\n", argv[0]);
    return 2;
  }
  auto [document, err] = orvid::ReadJSONFromFile(argv[1]);
  if (err) {
    std::fprintf(stderr, "%s: %.*s\n", argv[0], static_cast<int>(err.message().size()),
                 err.message().data());
    return 1;
  }
  auto [text, writeErr] = orvid::WriteIndentedJSON(document);
  if (writeErr) {
    std::fprintf(stderr, "%s: %.*s\n", argv[0], static_cast<int>(writeErr.message().size()),
                 writeErr.message().data());
    return 1;
  }
  std::printf("%s\n\n", text.c_str());

  const std::string base = "http://example.org/data/index.jsonld";
  for (const char* ref : {"people/ada", "../about", "#top", "?page=2", "//other.example/x"}) {
    auto [iri, resolveErr] = orvid::resolve(base, ref);
    std::printf("%-20s -> %s\n", ref,
                resolveErr ? std::string(resolveErr.message()).c_str() : iri.c_str());
  }
  return 0;
}
