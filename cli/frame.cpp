// orvid frame --frame FILE [OPTIONS] [INPUT]: a document framed, the
// nodes a frame matches nested as it shapes them, written as JSON.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.hpp"
#include "cli/io.hpp"
#include "cli/loader.hpp"
#include "orvid/orvid.hpp"

namespace orvid::cli {
namespace {

// Turns the command line of one subcommand into a framed JSON document. The option table holds
// pointers into a single argument struct, which the check and the run then read, so that struct
// has to outlive the table and stay at one address. A run builds the library options, loads the
// frame and then the document, frames in memory, and only then opens the output. Each step that
// fails ends the run with a message and status 1, and a named output file is replaced only by the
// final commit.
struct FrameArguments {
  std::string input = "-";
  std::string frame;
  std::string base;
  std::string expandContext;
  std::string embed;
  bool explicitOnly = false;
  bool omitDefault = false;
  bool requireAll = false;
  // Two flags rather than one, so that giving neither can be told apart and leaves the library
  // option as newRunOptions set it.
  bool omitGraph = false;
  bool noOmitGraph = false;
  bool noPrune = false;
  // Reaches further than arrays: run also turns OmitGraph off for it, unless --omit-graph is
  // given.
  bool noCompactArrays = false;
  bool noCompactToRelative = false;
  bool ordered = false;
  // As the option's help states the bound, the default of 16 lets an input of 1000 nodes and
  // values grow to 16 * 1000 + 65536 = 81536 before framing fails.
  long long maxGrowth = 16;
  OutputArguments output;
  LoaderArguments loader;
};

// Binds each option to a field of `args` by address; nothing is copied, so a default set in the
// struct holds until its option is given.
std::vector<OptionGroup> optionsOf(FrameArguments& args) {
  std::vector<Option> options = {
      {"INPUT", "INPUT",
       "a file, - or nothing for standard input, or an http:// or https:// address to fetch "
       "(with --allow-files, also a file: address); in json-ld-1.1 mode a .html file is an "
       "HTML page",
       Text{&args.input}},
      {"-f,--frame", "FRAME",
       "the frame: a JSON file (an object, or an array of one) or an http:// or https:// "
       "address",
       Text{&args.frame}},
      {"-b,--base", "IRI", "the base IRI of the document", Text{&args.base}},
      {"--expand-context", "CONTEXT",
       "a context applied before the document's own: a JSON file (its \"@context\" entry, or "
       "the whole file) or an http:// or https:// address",
       Text{&args.expandContext}},
      {"--embed", "MODE",
       "how a matched node is written where it is met again, for frames that do not say: "
       "@once (json-ld-1.1's default), @always or @never; in json-ld-1.0 mode also @last "
       "(its default), true or false",
       Text{&args.embed}},
      {"--explicit", nullptr, "write only the properties the frame names",
       Flag{&args.explicitOnly}},
      {"--omit-default", nullptr,
       "leave out the properties the frame names but a node lacks, rather than writing null "
       "or the frame's @default",
       Flag{&args.omitDefault}},
      {"--require-all", nullptr,
       "a node matches only when all of the frame's @id, @type and properties do",
       Flag{&args.requireAll}},
      {"--omit-graph", nullptr, "write a result of one node as that node (json-ld-1.1's default)",
       Flag{&args.omitGraph}},
      {"--no-omit-graph", nullptr, "always list the nodes under \"@graph\" (json-ld-1.0's default)",
       Flag{&args.noOmitGraph}},
      {"--no-prune-blank-node-identifiers", nullptr,
       "keep the blank node identifiers written once (json-ld-1.1 mode leaves them out)",
       Flag{&args.noPrune}},
      {"--no-compact-arrays", nullptr,
       "keep arrays of one item as arrays, and a lone node under \"@graph\"",
       Flag{&args.noCompactArrays}},
      {"--max-frame-growth", "N",
       "fail when the result would hold more than N times the nodes and values of the input, "
       "plus 65536; 0 for no bound",
       Number{&args.maxGrowth, 1ll << 20}}};
  // Appended to this list rather than returned as a group of their own, so they are part of the
  // same "options" group. Moving from the elements is fine, as the list is used only by this loop.
  for (Option& option : compactedOutputOptions(args.noCompactToRelative, args.ordered)) {
    options.push_back(std::move(option));
  }
  return {{"options", std::move(options)}, outputOptions(args.output), loaderOptions(args.loader)};
}

// Returns the message for the first rule broken, or an empty string when the arguments can go
// together.
std::string validate(const FrameArguments& args) {
  if (args.frame.empty()) return "frame needs a frame: -f or --frame";
  if (args.omitGraph && args.noOmitGraph)
    return "--omit-graph and --no-omit-graph exclude each other";
  return "";
}

// Returns the exit status: 0 once the output is committed, otherwise the 1 that failure() gives
// after printing the message.
int run(const FrameArguments& args) {
  std::string message;
  // An explicit --base wins; without one the base is derived from the input's own name.
  std::shared_ptr<orvid::Options> options = newRunOptions(
      args.loader, args.base.empty() ? localBase(args.loader, args.input) : args.base, message);
  if (!options) return failure(message);
  // The library keeps arrays of one item by default; the tool writes the
  // shorter form unless asked not to.
  options->CompactArrays = !args.noCompactArrays;
  options->CompactToRelative = !args.noCompactToRelative;
  options->Ordered = args.ordered;
  options->EmbedMode = args.embed;
  options->Explicit = args.explicitOnly;
  options->OmitDefault = args.omitDefault;
  options->RequireAll = args.requireAll;
  // The order matters: --omit-graph is applied last, so with --no-compact-arrays --omit-graph the
  // option ends up true, while --no-compact-arrays alone makes it false. With none of the three
  // flags it is not touched.
  if (args.noOmitGraph || args.noCompactArrays) options->OmitGraph = false;
  if (args.omitGraph) options->OmitGraph = true;
  // Set only when the flag is given; assigning !noPrune unconditionally would override whatever
  // newRunOptions chose.
  if (args.noPrune) options->PruneBlankNodeIdentifiers = false;
  options->MaxFrameGrowth = static_cast<std::size_t>(args.maxGrowth);
  if (!args.expandContext.empty()) {
    auto expandContext = readContextArgument(args.expandContext, message);
    if (!expandContext) return failure(message);
    options->ExpandContext = std::move(*expandContext);
  }
  // An address goes to the library as it is, for the loader to fetch.
  std::optional<orvid::Value> frame;
  if (isAddress(args.frame)) {
    frame = orvid::Value(args.frame);
  } else {
    frame = readJsonFile(args.frame, message);
    if (!frame) return failure(message);
  }
  // Read after the frame, so a frame file that cannot be read or parsed fails before any input is
  // consumed.
  auto document = readInputDocument(args.loader, args.input, !args.base.empty(), *options, message);
  if (!document) return failure(message);

  const orvid::API api{options};
  auto [framed, err] = api.Frame(*document, *frame);
  if (err) return failure(err.describe());
  // Opened only after framing has succeeded, so a framing error creates no temporary file. On the
  // early returns below, the destructor discards what was not committed.
  Output output;
  if (!output.open(args.output.path, message)) return failure(message);
  // Kept apart from writeErr to tell a failing output from a failing serializer. It is tested
  // first, so a full disk is reported as an output failure whatever error the writer returns for
  // the stopped callback.
  bool written = true;
  orvid::Error writeErr = orvid::WriteJSONTo(
      orvid::Value(framed), writeOptionsFor(args.output.pretty), [&](std::string_view text) {
        written = output.write(text);
        return written;
      });
  if (!written) return failure("cannot write the output");
  if (writeErr) return failure(writeErr.describe());
  if (!output.write("\n")) return failure("cannot write the output");
  // Has to come last: for a named file it flushes, syncs, closes and renames the temporary file
  // into place, so the newline must already be written.
  if (!output.commit(message)) return failure(message);
  return 0;
}

}  // namespace

// Both lambdas hold the shared pointer, which keeps the struct alive for the raw pointers in the
// option table after this function returns.
Command frameCommand() {
  auto args = std::make_shared<FrameArguments>();
  return {"frame",
          "frame a JSON-LD document and print the result as JSON",
          {"Frames a JSON-LD document with the frame given by -f/--frame and prints the result "
           "as JSON, followed by a newline: the document is expanded and flattened, the nodes "
           "that match the frame (by @id, @type and properties, every graph merged unless the "
           "frame has @graph at its top) are written in @id order with the nodes they point to "
           "nested in them as the frame shapes them, and the result is compacted with the "
           "frame's own @context. The nodes are listed under \"@graph\"; in json-ld-1.1 mode "
           "a lone node is the object itself (--omit-graph, --no-omit-graph decide).",
           "The frame's own @embed, @explicit, @omitDefault and @requireAll win over the "
           "options, which are the defaults for frames that do not say. A frame that would nest "
           "nodes in one another far more often than the input holds them fails on the bound of "
           "--max-frame-growth rather than writing without end."},
          optionsOf(*args),
          [args] { return validate(*args); },
          [args] { return run(*args); }};
}

}  // namespace orvid::cli
