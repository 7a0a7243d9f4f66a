// orvid expand [OPTIONS] [INPUT]: a document, or with --ndjson a stream of
// documents one per line, expanded and written as JSON.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cli/commands.hpp"
#include "cli/io.hpp"
#include "cli/loader.hpp"
#include "cli/stream.hpp"
#include "orvid/orvid.hpp"

namespace orvid::cli {
namespace {

struct ExpandArguments {
  std::string input = "-";
  std::string base;
  std::string expandContext;
  bool ndjson = false;
  long long jobs = 0;
  bool keepGoing = false;
  OutputArguments output;
  LoaderArguments loader;
};

std::vector<OptionGroup> optionsOf(ExpandArguments& args) {
  return {{"options",
           {{"INPUT", "INPUT",
             "a file, - or nothing for standard input, or an http:// or https:// address to "
             "fetch (with --allow-files, also a file: address); in json-ld-1.1 mode a .html "
             "file is an HTML page",
             Text{&args.input}},
            {"-b,--base", "IRI", "the base IRI of the document", Text{&args.base}},
            {"-c,--expand-context", "CONTEXT",
             "a context applied before the document's own: a JSON file (its \"@context\" entry, "
             "or the whole file) or an http:// or https:// address",
             Text{&args.expandContext}},
            {"--ndjson", nullptr, "one document per input line, one result per output line",
             Flag{&args.ndjson}},
            {"-j,--jobs", "N",
             "expand on N threads, 0 for one per core: the lines of --ndjson, or the items of an "
             "array or \"@graph\" document",
             Number{&args.jobs, 1024}},
            {"--keep-going", nullptr, "with --ndjson: report failing lines and go on",
             Flag{&args.keepGoing}}}},
          outputOptions(args.output),
          loaderOptions(args.loader)};
}

std::string validate(const ExpandArguments& args) {
  if (!args.ndjson) return args.keepGoing ? "--keep-going goes with --ndjson" : "";
  if (isAddress(args.input)) return "--ndjson reads a file or standard input";
  if (args.output.pretty) return "--pretty does not go with --ndjson";
  return "";
}

// ---------------------------------------------------------------------------
// A stream of documents

LineOutcome expandLineOrFail(const orvid::API& api, std::string_view text) {
  LineOutcome line;
  const std::optional<orvid::Value> document = lineDocument(text, line.error);
  if (!document) return line;
  auto [expanded, err] = api.Expand(*document);
  if (err) {
    line.error = err.describe();
    return line;
  }
  // Expanded text is about as long as the line: one allocation, not a
  // doubling series.
  line.output.reserve(text.size() + text.size() / 4);
  if (orvid::Error writeErr =
          orvid::AppendJSON(line.output, orvid::Value(expanded), writeOptionsFor(false))) {
    line.output.clear();
    line.error = writeErr.message();
  }
  return line;
}

// A line that runs out of memory fails like any other, on whichever thread.
LineOutcome expandLine(const orvid::API& api, std::string_view text) {
  if (isBlank(text)) return {{}, {}, true};
  try {
    LineOutcome line = expandLineOrFail(api, text);
    if (line.error.empty()) line.output += '\n';
    return line;
  } catch (const std::bad_alloc&) {
    return {{}, "out of memory", false};
  }
}

// ---------------------------------------------------------------------------
// One document

// Expands `document` and writes it to `output` item by item, each written,
// and freed, as soon as it is made, so the output is never held whole. On
// an error the output stops where it failed.
int expandDocument(const std::shared_ptr<orvid::Options>& options, const orvid::Value& document,
                   unsigned jobs, bool pretty, Output& output) {
  orvid::API api{options};
  bool written = true;
  const orvid::JsonWriteOptions writeOptions = writeOptionsFor(pretty);
  orvid::JsonArrayWriter writer(writeOptions, [&](std::string_view text) {
    written = output.write(text);
    return written;
  });
  // On several threads, items are rendered as text on the threads that
  // expand them, and this thread only writes the pieces out in order.
  orvid::Error err;
  if (jobs <= 1) {
    err = api.ExpandEach(document, [&](orvid::Value item) { return writer.add(item); });
  } else {
    err = api.ExpandEach(
        document, [&](orvid::Value item) { return writer.addRendered(item.getString()); }, jobs,
        [&](orvid::Value& item) -> orvid::Error {
          std::string text;
          if (orvid::Error renderErr = orvid::JsonArrayWriter::render(item, writeOptions, text)) {
            return renderErr;
          }
          item = orvid::Value(std::move(text));
          return {};
        });
  }
  if (!err) {
    err = writer.finish();
  } else if (written) {
    // The items before the failure go out whole.
    (void)writer.flush();
  }
  std::string message;
  if (!written) return failure("cannot write the output");
  if (err) return failure(err.describe());
  if (!output.write("\n")) return failure("cannot write the output");
  if (!output.commit(message)) return failure(message);
  return 0;
}

int run(const ExpandArguments& args) {
  const unsigned jobs = args.jobs != 0 ? static_cast<unsigned>(args.jobs)
                                       : std::max(1u, std::thread::hardware_concurrency());
  std::string message;
  auto options = newRunOptions(
      args.loader, args.base.empty() ? localBase(args.loader, args.input) : args.base, message);
  if (!options) return failure(message);
  if (!args.expandContext.empty()) {
    auto context = readContextArgument(args.expandContext, message);
    if (!context) return failure(message);
    options->ExpandContext = std::move(*context);
  }

  Output output;
  if (args.ndjson) {
    std::string input;
    std::string reason;
    if (!readAll(args.input, input, reason)) {
      return failure(displayName(args.input) + ": " + reason);
    }
    if (!output.open(args.output.path, message)) return failure(message);
    // Lines that are documents never change the options, so they share them.
    const orvid::API api{std::make_shared<orvid::Options>(*options)};
    return runStream(input, jobs, args.keepGoing, output,
                     [&](std::size_t, std::string_view line) { return expandLine(api, line); });
  }

  auto read = readInputDocument(args.loader, args.input, !args.base.empty(), *options, message);
  if (!read) return failure(message);
  const orvid::Value document = std::move(*read);
  if (!output.open(args.output.path, message)) return failure(message);
  const int status = expandDocument(options, document, jobs, args.output.pretty, output);
  // Freeing a large input document piece by piece takes longer than
  // anything else left to do; the process ends here instead, once the
  // output is in place or gone.
  output.discard();
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace

Command expandCommand() {
  auto args = std::make_shared<ExpandArguments>();
  return {"expand",
          "expand a JSON-LD document and print the result as JSON",
          {"Expands a JSON-LD document and prints its expanded form as JSON, followed by a "
           "newline. A document that is an array, or an object of only \"@graph\" and "
           "\"@context\", is written item by item as its items are expanded (on --jobs "
           "threads, in document order), so its expanded form is never held whole; an error "
           "in a later item then ends the output partway.",
           "With --ndjson, every non-blank line of the input is a document of its own, and each "
           "result is written on a line of its own, in input order. A failing line stops the "
           "run with \"orvid: line N: MESSAGE\"; with --keep-going each failing line is "
           "reported and left out, the exit status is 1 at the end, and the output of the "
           "other lines is kept."},
          optionsOf(*args),
          [args] { return validate(*args); },
          [args] { return run(*args); }};
}

}  // namespace orvid::cli
