// Expands a JSON-LD file with the library and prints the result.
#include <cstdio>
#include <memory>
#include <string>

#include "orvid/orvid.hpp"

int main(int argc, char** argv) {
  // Exactly one argument is accepted. Exit status 2 marks wrong usage, 1 a failure to read, expand
  // or write, and 0 success.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.jsonld\n", argv[0]);
    return 2;
  }
  auto [document, err] = orvid::ReadJSONFromFile(argv[1]);
  if (err) {
    std::fprintf(stderr, "%s\n", std::string(err.message()).c_str());
    return 1;
  }

  auto options = std::make_shared<orvid::Options>();
  // Relative IRIs in the file resolve against this base: an "@id" of "ann" becomes an IRI ending
  // in "/people/ann".
  options->Base = "http://example.org/people/";
  options->DocumentLoader = orvid::NewDocumentLoader();  // for remote contexts
  orvid::API api{options};

  auto [expanded, expandErr] = api.Expand(document);
  if (expandErr) {
    std::fprintf(stderr, "%s\n", std::string(expandErr.message()).c_str());
    return 1;
  }
  auto [text, writeErr] = orvid::WriteIndentedJSON(orvid::Value(expanded));
  if (writeErr) return 1;
  std::printf("%s\n", text.c_str());
  return 0;
}
