// Reads arbitrary bytes as RDF text. A failure must be placed: its message
// starts "fuzz:LINE:COLUMN: ". A success must survive the writer: the
// N-Quads that toNQuads gives read back to a dataset that writes the same
// text again.
//
// Input: N-Quads, unless the first byte is 0x01 (the rest is Turtle), 0x02
// (TriG) or 0x03 (N-Triples). Turtle and TriG have a base IRI.
//
// The text is read on a thread with a small stack, which the reader must
// not outgrow however deep the text nests: text that makes the parser
// recurse deeper than the reader's scan of it counted overflows it. The
// seeds nest right to the bound and past it, and scripts/fuzz gives this
// target room for such inputs (-max_len).

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzzSupport.hpp"
#include "orvid/rdfDataset.hpp"
#include "orvid/rdfReader.hpp"

namespace {

using namespace orvid;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "fuzz:" then a line and a column, each a number from 1, then ": ".
bool isPlaced(std::string_view message) {
  if (!message.starts_with("fuzz:")) return false;
  std::size_t at = 5;
  for (int field = 0; field < 2; ++field) {
    const std::size_t start = at;
    while (at < message.size() && isDigit(message[at])) ++at;
    if (at == start || message[start] == '0' || at == message.size() || message[at] != ':') {
      return false;
    }
    ++at;
  }
  return message.substr(at).starts_with(" ") && message.size() > at + 1;
}

// The stack of the thread the text is read on.
constexpr std::size_t kSmallStack = std::size_t{256} << 10;

struct Read {
  std::string_view text;
  RdfReadOptions options;
  RdfDataset dataset;
  Error error;
};

void* readOnThread(void* argument) {
  auto& read = *static_cast<Read*>(argument);
  read.error = readRdf(read.text, read.dataset, read.options, "fuzz");
  return nullptr;
}

// Reads `read.text` on a thread whose stack is kSmallStack.
void readOnSmallStack(Read& read) {
  pthread_attr_t attributes;
  pthread_t thread;
  if (pthread_attr_init(&attributes) != 0 ||
      pthread_attr_setstacksize(&attributes, kSmallStack) != 0 ||
      pthread_create(&thread, &attributes, &readOnThread, &read) != 0) {
    fuzz::fail("no thread with a small stack could be started");
  }
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::asText(data, size);
  RdfReadOptions options;
  if (!text.empty() && text[0] >= 1 && text[0] <= 3) {
    constexpr RdfSyntax kSyntaxes[] = {RdfSyntax::Turtle, RdfSyntax::TriG, RdfSyntax::NTriples};
    options.syntax = kSyntaxes[text[0] - 1];
    if (options.syntax != RdfSyntax::NTriples) options.base = "http://fuzz.example/base/doc";
    text.remove_prefix(1);
  }

  Read read{text, options, {}, {}};
  readOnSmallStack(read);
  const RdfDataset& dataset = read.dataset;
  if (const Error& err = read.error) {
    if (!isPlaced(err.message())) {
      fuzz::fail("an error without its place: " + std::string(err.message()));
    }
    return 0;
  }

  const std::string written = toNQuads(dataset);
  RdfDataset back;
  if (const Error err = readRdf(written, back, {}, "fuzz")) {
    fuzz::fail("the writer's N-Quads do not read back: " + std::string(err.message()) + "\n" +
               written);
  }
  if (back.size() != dataset.size() || toNQuads(back) != written) {
    fuzz::fail("the writer's N-Quads read back as another dataset:\n" + written + "----\n" +
               toNQuads(back));
  }
  return 0;
}
