// orvid to-rdf, orvid from-rdf and orvid canonize: JSON-LD to N-Quads and
// back, and the canonical form of a dataset.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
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

// Zero, the default of --jobs, asks for one thread per core; hardware_concurrency() may itself
// return 0 when the count is unknown, so the result is raised to 1. With --jobs 4 this gives 4;
// with --jobs 0 on a machine that reports 8 threads, 8. The cast loses nothing, since the option's
// Number target admits 0 to 1024.
unsigned jobsFor(long long jobs) {
  return jobs != 0 ? static_cast<unsigned>(jobs)
                   : std::max(1u, std::thread::hardware_concurrency());
}

// The options of a run that expands documents: base, expansion context,
// loader. Null, with `message` set, when one cannot be read.
std::shared_ptr<orvid::Options> expansionOptions(const LoaderArguments& loader,
                                                 const std::string& base, const std::string& input,
                                                 const std::string& expandContext,
                                                 std::string& message) {
  // A given --base wins; without one the base is worked out from the input's name. An empty string
  // counts as not given, so --base "" behaves like leaving the option out.
  auto options = newRunOptions(loader, base.empty() ? localBase(loader, input) : base, message);
  if (!options) return nullptr;
  if (!expandContext.empty()) {
    // The context is read after the options exist but before the input document, so an unreadable
    // context ends the run with the input still untouched.
    auto context = readContextArgument(expandContext, message);
    if (!context) return nullptr;
    options->ExpandContext = std::move(*context);
  }
  return options;
}

// --rdf-direction, on the commands that write base directions to a
// dataset or read them back.
Option rdfDirectionOption(std::string& value, const char* help) {
  // The target keeps the address of `value`, so the string has to outlive the option and stay
  // where it is. Parsing accepts any text here; the accepted forms are checked afterwards by
  // validateRdfDirection.
  return {"--rdf-direction", "FORM", help, Text{&value}};
}

constexpr const char* kWritesDirections =
    "i18n-datatype or compound-literal: write the base direction of a string (\"@direction\") "
    "as a literal of an i18n datatype, or as a blank node with rdf:value, rdf:language and "
    "rdf:direction; without it the direction is left out";

// The usage error of a wrong --rdf-direction, or "".
std::string validateRdfDirection(const std::string& value) {
  // The empty string is the initial value of the field and stands for "no option given", so it has
  // to pass. The comparison is exact: "I18N-Datatype" is a usage error.
  if (value.empty() || value == "i18n-datatype" || value == "compound-literal") return "";
  return "--rdf-direction takes i18n-datatype or compound-literal, not \"" + value + "\"";
}

// ---------------------------------------------------------------------------
// to-rdf

struct ToRdfArguments {
  std::string input = "-";
  std::string base;
  std::string expandContext;
  bool generalized = false;
  std::string rdfDirection;
  bool ndjson = false;
  // Kept as typed, with 0 still meaning one per core; runToRdf turns it into a thread count
  // through jobsFor.
  long long jobs = 0;
  bool keepGoing = false;
  std::string output = "-";
  LoaderArguments loader;
};

// Takes the arguments by mutable reference because each target stores a pointer to one of their
// fields, which parsing later writes through. The object must therefore stay at the same address
// as long as the table is in use; toRdfCommand sees to that with a shared_ptr.
std::vector<OptionGroup> toRdfOptions(ToRdfArguments& args) {
  return {
      {"options",
       {{"INPUT", "INPUT",
         "a file, - or nothing for standard input, or an http:// or https:// address to "
         "fetch",
         Text{&args.input}},
        {"-b,--base", "IRI", "the base IRI of the document", Text{&args.base}},
        {"--expand-context", "CONTEXT",
         "a context applied before the document's own: a JSON file (its \"@context\" entry, or "
         "the whole file) or an http:// or https:// address",
         Text{&args.expandContext}},
        {"--generalized", nullptr, "keep quads whose predicate is a blank node",
         Flag{&args.generalized}},
        rdfDirectionOption(args.rdfDirection, kWritesDirections),
        {"--ndjson", nullptr,
         "one document per input line, their quads in one stream, blank nodes kept apart",
         Flag{&args.ndjson}},
        {"-j,--jobs", "N",
         "work on N threads, 0 for one per core: the lines of --ndjson, or the items of an "
         "array or \"@graph\" document",
         Number{&args.jobs, 1024}},
        {"--keep-going", nullptr, "with --ndjson: report failing lines and go on",
         Flag{&args.keepGoing}},
        {"-o,--output", "FILE", "write to FILE instead of standard output", Text{&args.output}}}},
      loaderOptions(args.loader)};
}

// Runs after parsing and reports the first problem it finds, so the order of the tests decides
// which message the user sees when several options are wrong.
std::string validateToRdf(const ToRdfArguments& args) {
  if (std::string problem = validateRdfDirection(args.rdfDirection); !problem.empty()) {
    return problem;
  }
  // Outside --ndjson there are no lines to skip, so --keep-going is refused rather than ignored.
  // The return ends the checks for single documents, for which an http(s) input is allowed.
  if (!args.ndjson) return args.keepGoing ? "--keep-going goes with --ndjson" : "";
  // The stream path of runToRdf reads its input with readAll, not with the loader that serves
  // single documents, so an address is turned down here.
  if (isAddress(args.input)) return "--ndjson reads a file or standard input";
  return "";
}

// One line of a stream as N-Quads, converted as `settings` say, its blank
// nodes labelled "lNbK" for line N (from 1) so that no two lines share one.
LineOutcome lineToRdf(const orvid::API& api, const orvid::RdfSettings& settings, std::size_t index,
                      std::string_view text) {
  if (isBlank(text)) return {{}, {}, true};
  LineOutcome line;
  try {
    // On failure lineDocument has already put the reason in `line.error`; a non-empty error is
    // what makes runStream treat the line as failed.
    const std::optional<orvid::Value> document = lineDocument(text, line.error);
    if (!document) return line;
    orvid::RdfDataset dataset;
    // A copy for this line: `settings` is shared by all the lines, which may be converted on
    // several threads at once, and the prefix and the warning callback below differ from line to
    // line.
    orvid::RdfSettings lineSettings = settings;
    // `index` counts from 0 and the labels from 1: the third line has index 2 and prefix "l3b",
    // giving _:l3b0, _:l3b1 and so on.
    lineSettings.blankNodePrefix = "l" + std::to_string(index + 1) + "b";
    // The callback is wrapped only where there is one. Setting it regardless would bring warnings
    // back in a run whose settings have none.
    if (lineSettings.warn) {
      lineSettings.warn = [index](const orvid::Warning& warning) {
        printWarning(warning, "line " + std::to_string(index + 1));
      };
    }
    // The converter fills `dataset`, which is declared first so that it outlives the converter.
    // Both are new for each line, so duplicate quads are dropped within a line but not between
    // lines.
    orvid::RdfConverter converter(dataset, std::move(lineSettings));
    // Expanded items go straight into the converter one by one, and an error from either the
    // expansion or the conversion comes back as `err`.
    if (orvid::Error err =
            api.ExpandEach(*document, [&](orvid::Value item) { return converter.add(item); })) {
      // `line.output` is set after the whole line has succeeded, so the quads gathered before a
      // failure are dropped with the dataset and a failing line adds nothing to the stream.
      line.error = err.describe();
      return line;
    }
    line.output = orvid::toNQuads(dataset);
  } catch (const std::bad_alloc&) {
    // Running out of memory becomes the error of this one line, so it is reported with its line
    // number and --keep-going can move on to the next.
    return {{}, "out of memory", false};
  }
  return line;
}

// Converts `document` and writes its quads as they are made: each item's
// new quads once the item is converted. The dataset is held whole, so that
// a quad stated twice is written once.
int documentToRdf(const std::shared_ptr<orvid::Options>& options,
                  const orvid::RdfSettings& settings, const orvid::Value& document, unsigned jobs,
                  Output& output) {
  const orvid::API api{options};
  orvid::RdfDataset dataset;
  // One converter and one dataset serve the whole document, which is what keeps blank node labels
  // and the removal of duplicates consistent across its items.
  orvid::RdfConverter converter(dataset, settings);
  // 1 MiB. Text is gathered up to this size before it is written, so that a document of many small
  // items does not cause a write for each.
  constexpr std::size_t kWriteBytes = std::size_t{1} << 20;
  std::string pending;
  std::size_t written = 0;  // quads of the dataset already in `pending`
  // Remembers that the output failed, apart from the error ExpandEach returns, because a failed
  // write inside the callback also surfaces there as an error.
  bool writeFailed = false;
  // Empties `pending` whether or not the write worked. Once a write has failed, `writeFailed`
  // stays set and each later call returns false too.
  auto flush = [&] {
    if (!output.write(pending)) writeFailed = true;
    pending.clear();
    return !writeFailed;
  };
  // The callback changes `pending`, `written` and the dataset without a lock, so it relies on
  // being called for one item at a time, in document order, even when `jobs` is above 1.
  orvid::Error err = api.ExpandEach(
      document,
      [&](orvid::Value item) -> orvid::Error {
        // Returning before the loop leaves the quads of a half-converted item out of `pending`,
        // although some may already be in the dataset.
        if (orvid::Error convertErr = converter.add(item)) return convertErr;
        const auto& quads = dataset.quads();
        // `written` carries over from item to item. If it is 5 and the item brings the dataset to
        // 8 quads, quads 5, 6 and 7 are appended and it ends at 8; an item that only repeats known
        // quads appends nothing. This needs the dataset to add new quads at the end.
        for (; written < quads.size(); ++written) {
          orvid::appendQuad(pending, dataset, quads[written]);
        }
        // Tested after the item's quads are all appended, so `pending` can grow past 1 MiB by the
        // size of one item. Below the limit flush is not called at all.
        if (pending.size() >= kWriteBytes && !flush()) {
          return orvid::NewError("cannot write the output");
        }
        return {};
      },
      jobs);
  // Tested before `err`, since a write failure sets both: taken the other way round, the run would
  // try to write again to an output that has already failed.
  if (writeFailed) return failure("cannot write the output");
  if (err) {
    // The quads of the items before the failure go out whole.
    (void)flush();
    // The result of the flush above is ignored because the run fails either way, and the
    // conversion error is the one worth reporting. The output is not committed on this path.
    return failure(err.describe());
  }
  // Writes what is left below the 1 MiB mark; for a small document this is the only write.
  if (!flush()) return failure("cannot write the output");
  std::string message;
  if (!output.commit(message)) return failure(message);
  return 0;
}

int runToRdf(const ToRdfArguments& args) {
  std::string message;
  // The options are completed in steps: loader, base and context here, then the RDF fields below.
  // Those must be set before rdfSettingsFor is called, which derives the converter's settings from
  // them.
  auto options = expansionOptions(args.loader, args.base, args.input, args.expandContext, message);
  if (!options) return failure(message);
  options->ProduceGeneralizedRdf = args.generalized;
  options->RdfDirection = args.rdfDirection;
  // Checked before any document is read or fetched.
  const orvid::Result<orvid::RdfSettings> rdf = orvid::rdfSettingsFor(*options);
  if (rdf.error) return failure(rdf.error.describe());
  // A reference into `rdf`, which has to stay alive until the conversion is over.
  const orvid::RdfSettings& settings = rdf.value;
  const unsigned jobs = jobsFor(args.jobs);
  Output output;
  if (args.ndjson) {
    std::string input;
    std::string reason;
    // The whole input is held in memory: runStream passes each line on as a view into this string,
    // so it must not change or go away until the stream is done.
    if (!readAll(args.input, input, reason)) {
      return failure(displayName(args.input) + ": " + reason);
    }
    // Opened once the input has been read, so that an unreadable input fails before the output is
    // touched. The single-document path below keeps the same order.
    if (!output.open(args.output, message)) return failure(message);
    // One API object serves all the lines, and the lambda below uses it from whichever thread
    // converts a line; what differs per line is made inside lineToRdf.
    const orvid::API api{options};
    return runStream(input, jobs, args.keepGoing, output,
                     [&](std::size_t index, std::string_view line) {
                       return lineToRdf(api, settings, index, line);
                     });
  }
  // The flag tells the reader whether the base was given by the user or worked out from the input,
  // which can no longer be seen from the options, where both end up in the same place.
  auto document = readInputDocument(args.loader, args.input, !args.base.empty(), *options, message);
  if (!document) return failure(message);
  if (!output.open(args.output, message)) return failure(message);
  const int status = documentToRdf(options, settings, *document, jobs, output);
  // Freeing a large document piece by piece takes longer than anything
  // left to do; the process ends here, once the output is in place or gone.
  output.discard();
  // std::_Exit runs no destructors and need not flush the C streams, so the output is let go and
  // stderr flushed by hand; warnings still in a buffer could otherwise be lost. Anything added to
  // this path that needs cleaning up has to be dealt with before the next line.
  std::fflush(stderr);
  std::_Exit(status);
}

// ---------------------------------------------------------------------------
// from-rdf

struct FromRdfArguments {
  std::string input = "-";
  // Goes through the same parseRdfSyntax check as a value typed by the user, so the default has to
  // be a name that function knows.
  std::string format = "nquads";
  std::string base;
  bool useNativeTypes = false;
  bool useRdfType = false;
  std::string rdfDirection;
  // Empty unless given. The name is not checked by validateFromRdf but at the start of runFromRdf,
  // where the library itself judges it.
  std::string processingMode;
  OutputArguments output;
};

// There is no loader group here, unlike in to-rdf and canonize: the input is read as a file or
// standard input, and the shared group is the one for JSON output.
std::vector<OptionGroup> fromRdfOptions(FromRdfArguments& args) {
  return {{"options",
           {{"INPUT", "INPUT", "a file, - or nothing for standard input", Text{&args.input}},
            {"--format", "FORMAT",
             "the syntax of INPUT: nquads, ntriples, turtle or trig, or its media type "
             "(application/n-quads, application/n-triples, text/turtle, application/trig)",
             Text{&args.format}},
            {"-b,--base", "IRI", "the base IRI of a Turtle or TriG document", Text{&args.base}},
            {"--use-native-types", nullptr,
             "write booleans, integers and doubles as JSON values where they read back the same",
             Flag{&args.useNativeTypes}},
            {"--use-rdf-type", nullptr, "keep rdf:type as a property instead of \"@type\"",
             Flag{&args.useRdfType}},
            rdfDirectionOption(args.rdfDirection,
                               "i18n-datatype or compound-literal: read literals of i18n "
                               "datatypes, or blank nodes with rdf:value and rdf:direction, back "
                               "as strings with a base direction (\"@direction\")"),
            {"--processing-mode", "MODE",
             "json-ld-1.0 (the default), or json-ld-1.1: rdf:JSON literals read back as the JSON "
             "they hold (\"@type\": \"@json\")",
             Text{&args.processingMode}}}},
          outputOptions(args.output)};
}

std::string validateFromRdf(const FromRdfArguments& args) {
  if (std::string problem = validateRdfDirection(args.rdfDirection); !problem.empty()) {
    return problem;
  }
  // Needed just as a place for the parsed result, which is dropped. The check has to happen here
  // so that a wrong name is a usage error, and runFromRdf parses the name again for its own use.
  orvid::RdfSyntax syntax;
  if (!orvid::parseRdfSyntax(args.format, syntax)) {
    return "--format takes nquads, ntriples, turtle or trig (or their media types), not \"" +
           args.format + "\"";
  }
  return "";
}

int runFromRdf(const FromRdfArguments& args) {
  auto options = std::make_shared<orvid::Options>();
  options->UseNativeTypes = args.useNativeTypes;
  options->UseRdfType = args.useRdfType;
  options->RdfDirection = args.rdfDirection;
  // The four fields have to be in place before the call below, which is made for its error alone:
  // its settings are not kept.
  options->ProcessingMode = args.processingMode;
  // A mode the library does not know fails before the input is read.
  if (orvid::Error err = orvid::rdfSettingsFor(*options).error) return failure(err.describe());
  // The result of parsing the format is ignored below because validateFromRdf has already refused
  // the names that do not parse. Running this function without that check would lose the error.
  orvid::RdfReadOptions read;
  (void)orvid::parseRdfSyntax(args.format, read.syntax);
  read.base = args.base;
  orvid::RdfDataset dataset;
  // The dataset is read to its end before anything is converted, as one subject's quads may be
  // spread over the whole input while the output has one node per subject.
  if (orvid::Error err = orvid::readRdfFile(args.input, dataset, read)) {
    return failure(err.describe());
  }
  const orvid::API api{options};
  auto [expanded, err] = api.FromRDF(dataset);
  // `expanded` is dereferenced further down, so this test has to come before any use of it.
  if (err) return failure(err.describe());
  Output output;
  std::string message;
  // By now reading and conversion have both succeeded, so a syntax error or an invalid literal
  // ends the run with the output file not yet opened.
  if (!output.open(args.output.path, message)) return failure(message);
  // The writer sends its text through the callback, whose result tells it whether the write
  // worked; it holds a reference to `output`, which therefore has to be declared first.
  orvid::JsonArrayWriter writer(writeOptionsFor(args.output.pretty),
                                [&](std::string_view text) { return output.write(text); });
  for (const orvid::Value& node : *expanded) {
    if (orvid::Error writeErr = writer.add(node)) return failure(writeErr.describe());
  }
  // Ends the array, and is needed even when there are no nodes. The newline after it is written
  // directly to the output, as it is not part of the JSON.
  if (orvid::Error writeErr = writer.finish()) return failure(writeErr.describe());
  if (!output.write("\n")) return failure("cannot write the output");
  if (!output.commit(message)) return failure(message);
  return 0;
}

// ---------------------------------------------------------------------------
// canonize

struct CanonizeArguments {
  std::string input = "-";
  std::string from = "jsonld";
  std::string hash = "SHA256";
  bool map = false;
  // For the three limits 0 stands for the library's default, not for "nothing allowed", and is
  // handed on as it is.
  long long workLimit = 0;
  long long totalWorkLimit = 0;
  long long memoryLimit = 0;
  std::string base;
  std::string expandContext;
  std::string rdfDirection;
  std::string output = "-";
  LoaderArguments loader;
};

// The bounds on the three limits keep each value between 0 and a positive power of two, so the
// casts to unsigned types in runCanonize never meet a negative number. The largest, 1ll << 62,
// still fits in a signed 64-bit long long.
std::vector<OptionGroup> canonizeOptions(CanonizeArguments& args) {
  return {
      {"options",
       {{"INPUT", "INPUT",
         "a file, - or nothing for standard input, or (JSON-LD) an http:// or https:// "
         "address to fetch",
         Text{&args.input}},
        {"--from", "FORMAT", "what INPUT holds: jsonld or nquads", Text{&args.from}},
        {"--hash-algorithm", "NAME", "the hash labels come from: SHA256 or SHA384",
         Text{&args.hash}},
        {"--map", nullptr,
         "print the labels issued, as a JSON object from input label to canonical label, "
         "instead of the N-Quads",
         Flag{&args.map}},
        {"--work-limit", "N",
         "hashings of blank node neighbourhoods allowed per blank node, 0 for the default",
         Number{&args.workLimit, 1ll << 40}},
        {"--total-work-limit", "N",
         "units of work (about a byte hashed each) allowed in all, however many blank nodes, 0 "
         "for the default: 1600000000, about a second",
         Number{&args.totalWorkLimit, 1ll << 62}},
        {"--memory-limit", "BYTES",
         "working state allowed while telling look-alike blank nodes apart, 0 for the default: "
         "64 MiB",
         Number{&args.memoryLimit, 1ll << 50}},
        {"-b,--base", "IRI", "the base IRI of a JSON-LD document", Text{&args.base}},
        {"--expand-context", "CONTEXT",
         "a context applied before a JSON-LD document's own: a JSON file (its \"@context\" "
         "entry, or the whole file) or an http:// or https:// address",
         Text{&args.expandContext}},
        rdfDirectionOption(args.rdfDirection,
                           "i18n-datatype or compound-literal: write the base direction of a "
                           "JSON-LD document's strings as to-rdf does; without it the direction "
                           "is left out"),
        {"-o,--output", "FILE", "write to FILE instead of standard output", Text{&args.output}}}},
      loaderOptions(args.loader)};
}

// The checks on --from and --hash-algorithm matter beyond their messages: runCanonize compares
// each with a single name and takes anything else as the other choice.
std::string validateCanonize(const CanonizeArguments& args) {
  if (std::string problem = validateRdfDirection(args.rdfDirection); !problem.empty()) {
    return problem;
  }
  if (args.from != "jsonld" && args.from != "nquads") {
    return "--from takes jsonld or nquads, not \"" + args.from + "\"";
  }
  if (args.hash != "SHA256" && args.hash != "SHA384") {
    return "--hash-algorithm takes SHA256 or SHA384, not \"" + args.hash + "\"";
  }
  // N-Quads are read directly as a file, while a JSON-LD input goes through the loader, which can
  // fetch; an address is therefore refused for nquads alone.
  if (args.from == "nquads" && isAddress(args.input)) return "--from nquads reads a file";
  return "";
}

// The issued labels as a JSON object, in the order they were issued.
std::string issuedAsJson(const orvid::CanonicalDataset& canonical) {
  // Keys are set in the order of `issued`, which is the order they appear in the printed object.
  // For a dataset without blank nodes the list is empty and the object has no entries.
  orvid::Object map = orvid::NewObject(canonical.issued.size());
  for (const auto& [given, issued] : canonical.issued) map->set(given, orvid::Value(issued));
  auto [text, err] = orvid::WriteJSON(orvid::Value(map));
  return text + "\n";
}

int runCanonize(const CanonizeArguments& args) {
  std::string message;
  orvid::CanonicalizationOptions canonicalization;
  // Any name but SHA384 selects SHA256 here; validateCanonize has already turned away names other
  // than these two.
  canonicalization.hash =
      args.hash == "SHA384" ? orvid::HashAlgorithm::SHA384 : orvid::HashAlgorithm::SHA256;
  canonicalization.workLimitPerBlankNode = static_cast<std::size_t>(args.workLimit);
  canonicalization.totalWorkLimit = static_cast<std::uint64_t>(args.totalWorkLimit);
  canonicalization.memoryLimit = static_cast<std::size_t>(args.memoryLimit);
  // Declared ahead of the two branches so that both leave their outcome here and share the error
  // check and the output code below.
  orvid::Result<orvid::CanonicalDataset> result;
  // This branch does not look at the base, the expansion context, the direction or the loader
  // arguments, which concern the step from JSON-LD to a dataset.
  if (args.from == "nquads") {
    orvid::RdfDataset dataset;
    if (orvid::Error err = orvid::readRdfFile(args.input, dataset)) return failure(err.describe());
    result = orvid::canonicalize(dataset, canonicalization);
  } else {
    // A document that states what a dataset cannot hold is refused, not
    // hashed without it.
    auto options =
        expansionOptions(args.loader, args.base, args.input, args.expandContext, message);
    if (!options) return failure(message);
    // Has to be set before Canonize, since the conversion to a dataset happens inside that call,
    // and the form chosen changes the quads and so the canonical result.
    options->RdfDirection = args.rdfDirection;
    auto document =
        readInputDocument(args.loader, args.input, !args.base.empty(), *options, message);
    if (!document) return failure(message);
    result = orvid::API{options}.Canonize(*document, canonicalization);
  }
  // Binds by reference into `result`, so the dataset and its text are not copied.
  auto& [canonical, err] = result;
  if (err) return failure(err.describe());
  Output output;
  // Opened after canonicalization has succeeded, so a dataset refused for passing a limit leaves
  // the output file unopened.
  if (!output.open(args.output, message)) return failure(message);
  if (!output.write(args.map ? issuedAsJson(canonical) : canonical.nquads)) {
    return failure("cannot write the output");
  }
  if (!output.commit(message)) return failure(message);
  return 0;
}

}  // namespace

// The option table holds plain pointers into `*args`, and the two lambdas share ownership of it.
// The arguments therefore live on the heap as long as either lambda does, and copying or moving
// the Command leaves the pointers valid. Parsing writes the fields, `validate` checks them
// together, and `run` then reads the same object; arguments held as a local variable here would be
// gone before parsing began.
Command toRdfCommand() {
  auto args = std::make_shared<ToRdfArguments>();
  return {"to-rdf",
          "convert a JSON-LD document to RDF, written as N-Quads",
          {"Expands a JSON-LD document and writes the RDF dataset it states as N-Quads, one "
           "quad per line, node by node in document order (a node's quads after those of the "
           "nodes inside it); a quad stated twice is written once. Blank nodes, the links of "
           "lists among them, are labelled _:b0, _:b1, ... in the order they are met. "
           "Quads whose predicate is a blank node are left out unless --generalized. Quads that "
           "would need a relative IRI, which no dataset holds, are left out, and so are quads "
           "that would need an IRI with a character no IRI holds (a space, a control, "
           "<>\"{}|^`\\), a language tag that is not well-formed or a blank node as datatype, "
           "which N-Quads could not read back; each with a warning on standard error "
           "(\"warning: ...\", unless --quiet).",
           "With --processing-mode json-ld-1.1, a value of \"@type\": \"@json\" is an "
           "rdf:JSON literal of its canonical JSON text (RFC 8785). A string's base direction "
           "(\"@direction\") is left out unless --rdf-direction says how to write it: "
           "i18n-datatype gives \"text\"^^<https://www.w3.org/ns/i18n#en-us_rtl>, "
           "compound-literal a blank node with rdf:value, rdf:language and rdf:direction.",
           "With --ndjson, every non-blank line of the input is a document of its own; their "
           "quads form one stream, in input order, and the blank nodes of line N are labelled "
           "_:lNb0, _:lNb1, ... so that no two lines share one. A failing line stops the run with "
           "\"orvid: line N: MESSAGE\"; with --keep-going each failing line is reported and left "
           "out, and the exit status is 1 at the end."},
          toRdfOptions(*args),
          [args] { return validateToRdf(*args); },
          [args] { return runToRdf(*args); }};
}

// Ownership works as in toRdfCommand. The order matters more here: runFromRdf depends on
// `validate` having accepted the format name, since it does not check it again.
Command fromRdfCommand() {
  auto args = std::make_shared<FromRdfArguments>();
  return {"from-rdf",
          "convert RDF (N-Quads by default) to expanded JSON-LD",
          {"Reads an RDF dataset, N-Quads unless --format says otherwise, and prints it as "
           "expanded JSON-LD: one node object per subject in \"@id\" order, named graphs under "
           "\"@graph\" of their node, rdf:type as \"@type\" unless --use-rdf-type, and "
           "well-formed rdf:first/rdf:rest chains as \"@list\". Blank node labels are kept as "
           "written. An input that is not valid in its syntax fails with "
           "\"orvid: FILE:LINE:COLUMN: MESSAGE\".",
           "With --processing-mode json-ld-1.1, an rdf:JSON literal becomes {\"@value\": the "
           "JSON it holds, \"@type\": \"@json\"}, and one that is not JSON fails with "
           "\"orvid: invalid JSON literal: ...\". With --rdf-direction, the literals and blank "
           "nodes that form writes become strings with \"@direction\", wherever writing that "
           "back gives the same quads; the rest is read as it stands."},
          fromRdfOptions(*args),
          [args] { return validateFromRdf(*args); },
          [args] { return runFromRdf(*args); }};
}

// Each call makes its own arguments object, so two Commands built here do not share option values.
// As with the other commands, `run` expects `validate` to have passed.
Command canonizeCommand() {
  auto args = std::make_shared<CanonizeArguments>();
  return {"canonize",
          "print the canonical N-Quads of a dataset (RDFC-1.0)",
          {"Converts a JSON-LD document to RDF (or, with --from nquads, reads N-Quads) and prints "
           "the dataset's canonical form: blank nodes relabelled _:c14n0, _:c14n1, ... by the "
           "structure around them, the quads in canonical N-Quads sorted by code point. Two "
           "inputs that differ only in blank node labels and quad order print the same bytes.",
           "A dataset whose blank nodes would take more work to tell apart than --work-limit "
           "(per blank node) or --total-work-limit (in all) allows, or more working state than "
           "--memory-limit (a graph built to make canonicalisation take exponential time, or "
           "a long ring of look-alike nodes) fails with \"orvid: canonicalization work limit "
           "exceeded\" and a detail naming the bound. With the defaults a refusal comes within "
           "about a second, and the working state stays within 64 MiB."},
          canonizeOptions(*args),
          [args] { return validateCanonize(*args); },
          [args] { return runCanonize(*args); }};
}

}  // namespace orvid::cli
