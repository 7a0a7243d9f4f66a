// orvid compact [OPTIONS] [INPUT] and orvid flatten [OPTIONS] [INPUT]: a
// document compacted with a context, or flattened (and compacted when a
// context is given), written as JSON.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

// The arguments of both commands. Flatten takes --jobs only for the lines
// of --ndjson: the result of one document is built whole before any of it
// can be written.
struct CompactArguments {
  std::string input = "-";
  std::string context;
  std::string base;
  std::string expandContext;
  bool noCompactArrays = false;
  bool noCompactToRelative = false;
  bool ordered = false;
  bool ndjson = false;
  long long jobs = 0;
  bool keepGoing = false;
  OutputArguments output;
  LoaderArguments loader;
};

std::vector<OptionGroup> optionsOf(CompactArguments& args, bool flatten) {
  std::vector<Option> options = {
      {"INPUT", "INPUT",
       "a file, - or nothing for standard input, or an http:// or https:// address to fetch "
       "(with --allow-files, also a file: address); in json-ld-1.1 mode a .html file is an "
       "HTML page",
       Text{&args.input}},
      {"-c,--context", "CONTEXT",
       flatten ? "compact the result with CONTEXT: a JSON file (its \"@context\" entry, or the "
                 "whole file) or an http:// or https:// address"
               : "the context to compact with: a JSON file (its \"@context\" entry, or the "
                 "whole file) or an http:// or https:// address",
       Text{&args.context}},
      {"-b,--base", "IRI", "the base IRI of the document", Text{&args.base}},
      {"--expand-context", "CONTEXT",
       "a context applied before the document's own: a JSON file (its \"@context\" entry, or "
       "the whole file) or an http:// or https:// address",
       Text{&args.expandContext}},
      {"--no-compact-arrays", nullptr,
       flatten ? "keep arrays of one item as arrays"
               : "keep arrays of one item as arrays, and a lone node under \"@graph\"",
       Flag{&args.noCompactArrays}},
      {"--ndjson", nullptr, "one document per input line, one result per output line",
       Flag{&args.ndjson}},
      {"-j,--jobs", "N",
       flatten ? "with --ndjson: flatten the lines on N threads, 0 for one per core"
               : "compact on N threads, 0 for one per core: the lines of --ndjson, or the items "
                 "of an array or \"@graph\" document",
       Number{&args.jobs, 1024}},
      {"--keep-going", nullptr, "with --ndjson: report failing lines and go on",
       Flag{&args.keepGoing}}};
  for (Option& option : compactedOutputOptions(args.noCompactToRelative, args.ordered)) {
    options.push_back(std::move(option));
  }
  return {{"options", std::move(options)}, outputOptions(args.output), loaderOptions(args.loader)};
}

std::string validate(const CompactArguments& args, bool flatten) {
  if (!flatten && args.context.empty()) return "compact needs a context: -c or --context";
  if (!args.ndjson) {
    if (args.keepGoing) return "--keep-going goes with --ndjson";
    // One document is flattened whole on one thread.
    if (flatten && args.jobs != 0) return "--jobs goes with --ndjson";
    return "";
  }
  if (isAddress(args.input)) return "--ndjson reads a file or standard input";
  if (args.output.pretty) return "--pretty does not go with --ndjson";
  return "";
}

// What one run works on.
struct Inputs {
  std::shared_ptr<orvid::Options> options;
  orvid::Value context;  // null when none is given
  orvid::Value document;
};

// The options and context of a run, without its document; nothing, with
// `message` set, when one of them cannot be read.
std::optional<Inputs> readSettings(const CompactArguments& args, std::string& message) {
  Inputs inputs;
  inputs.options = newRunOptions(
      args.loader, args.base.empty() ? localBase(args.loader, args.input) : args.base, message);
  if (!inputs.options) return std::nullopt;
  // The library keeps arrays of one item by default; the tool writes the
  // shorter form unless asked not to.
  inputs.options->CompactArrays = !args.noCompactArrays;
  inputs.options->CompactToRelative = !args.noCompactToRelative;
  inputs.options->Ordered = args.ordered;
  if (!args.expandContext.empty()) {
    auto expandContext = readContextArgument(args.expandContext, message);
    if (!expandContext) return std::nullopt;
    inputs.options->ExpandContext = std::move(*expandContext);
  }
  if (!args.context.empty()) {
    auto context = readContextArgument(args.context, message);
    if (!context) return std::nullopt;
    inputs.context = std::move(*context);
  }
  return inputs;
}

// The options, context and document of a run; nothing, with `message`
// set, when one of them cannot be read.
std::optional<Inputs> readInputs(const CompactArguments& args, std::string& message) {
  std::optional<Inputs> inputs = readSettings(args, message);
  if (!inputs) return std::nullopt;
  auto document =
      readInputDocument(args.loader, args.input, !args.base.empty(), *inputs->options, message);
  if (!document) return std::nullopt;
  inputs->document = std::move(*document);
  return inputs;
}

// ---------------------------------------------------------------------------
// Compacting

// Writes a compacted document to `output` node by node as the nodes come,
// each already rendered as text: the text is exactly what `WriteJSONTo`
// gives for the whole document with the same options. The first node is
// held back until a second one comes, as a lone node may be the document
// itself. Nodes are rendered two levels deep, where they sit in the
// document's list of nodes. Not for use by several threads at once.
class CompactedWriter {
 public:
  CompactedWriter(const orvid::JsonWriteOptions& options, Output& output)
      : options_(options), output_(output) {}

  // How the document frames its nodes; before any node.
  orvid::Error begin(const orvid::CompactedFrame& frame) {
    frame_ = frame;
    if (!frame_.context.isNull()) {
      if (orvid::Error err = orvid::AppendJSONAtDepth(contextText_, frame_.context, options_, 1)) {
        return err;
      }
    }
    if (orvid::Error err = orvid::AppendJSON(graphKeyText_, orvid::Value(frame_.graphKey))) {
      return err;
    }
    // Sorted keys put the list of nodes first when its key sorts first.
    contextFirst_ = !options_.sortKeys || std::string_view("@context") < frame_.graphKey;
    return {};
  }

  // Adds the next node: its text, or an `Array` of its text and the node
  // itself.
  orvid::Error add(orvid::Value item) {
    orvid::Value text = item;
    orvid::Value node;
    if (const orvid::Array* both = item.asArray(); both && *both && (*both)->size() == 2) {
      text = (**both)[0];
      node = (**both)[1];
    }
    ++count_;
    if (count_ == 1) {
      heldText_ = std::move(text);
      heldNode_ = std::move(node);
      return {};
    }
    if (count_ == 2) {
      openList();
      appendNode(heldText_.getString());
      heldText_ = orvid::Value();
      heldNode_ = orvid::Value();
    }
    appendNode(text.getString());
    if (buffer_.size() >= kPiece) return flush();
    return {};
  }

  // Closes the document and writes what is left.
  orvid::Error finish() {
    const bool lone = count_ == 1 && frame_.loneNodeStandsAlone;
    if (count_ > 0 && !lone) {
      if (count_ == 1) {
        openList();
        appendNode(heldText_.getString());
      }
      closeList();
      return flush();
    }
    // No node, or a lone one: the document is one object, "@context" and
    // then the node's entries, or the empty list of a document that always
    // lists its nodes.
    if (lone && !heldNode_.isObject()) return orvid::NewError("the lone node was not kept");
    orvid::Object document = orvid::NewObject(lone ? heldNode_.getObject()->size() + 1 : 2);
    if (!frame_.context.isNull()) document->append("@context", frame_.context);
    if (lone) {
      for (const auto& entry : *heldNode_.getObject()) document->append(entry.key, entry.value);
    } else if (frame_.alwaysListed) {
      document->append(frame_.graphKey, orvid::Value(orvid::NewArray()));
    }
    if (orvid::Error err = flush()) return err;
    return orvid::WriteJSONTo(orvid::Value(std::move(document)), options_,
                              [&](std::string_view text) { return write(text); });
  }

  // Writes what has been added so far, leaving the document open: after a
  // failure, the nodes before it go out whole.
  orvid::Error flush() {
    if (!buffer_.empty() && !write(buffer_)) return orvid::NewError("cannot write the output");
    buffer_.clear();
    return {};
  }

  bool writeFailed() const { return writeFailed_; }

 private:
  // How much text collects before it is written.
  static constexpr std::size_t kPiece = std::size_t{1} << 20;

  bool write(std::string_view text) {
    if (!output_.write(text)) writeFailed_ = true;
    return !writeFailed_;
  }

  void newline(std::size_t depth) {
    if (options_.indent <= 0) return;
    buffer_ += '\n';
    buffer_.append(depth * static_cast<std::size_t>(options_.indent), ' ');
  }

  void appendContextEntry() {
    newline(1);
    buffer_ += options_.indent > 0 ? "\"@context\": " : "\"@context\":";
    buffer_ += contextText_;
  }

  // The document's opening, up to the "[" of its list of nodes.
  void openList() {
    buffer_ += '{';
    if (!frame_.context.isNull() && contextFirst_) {
      appendContextEntry();
      buffer_ += ',';
    }
    newline(1);
    buffer_ += graphKeyText_;
    buffer_ += options_.indent > 0 ? ": [" : ":[";
  }

  void appendNode(std::string_view text) {
    if (written_ > 0) buffer_ += ',';
    newline(2);
    buffer_ += text;
    ++written_;
  }

  void closeList() {
    newline(1);
    buffer_ += ']';
    if (!frame_.context.isNull() && !contextFirst_) {
      buffer_ += ',';
      appendContextEntry();
    }
    newline(0);
    buffer_ += '}';
  }

  const orvid::JsonWriteOptions options_;
  Output& output_;
  orvid::CompactedFrame frame_;
  std::string contextText_;   // the context, rendered one level deep
  std::string graphKeyText_;  // the key of the list of nodes, quoted
  bool contextFirst_ = true;
  std::size_t count_ = 0;    // nodes added
  std::size_t written_ = 0;  // nodes in the buffer or written
  orvid::Value heldText_;
  orvid::Value heldNode_;
  std::string buffer_;
  bool writeFailed_ = false;
};

// Compacts `document` with `context` and writes it to `output` node by
// node, each written, and freed, as soon as it is made, so the output is
// never held whole. On an error the output stops where it failed.
int compactDocument(const Inputs& inputs, unsigned jobs, bool pretty, Output& output) {
  const orvid::API api{inputs.options};
  const orvid::JsonWriteOptions writeOptions = writeOptionsFor(pretty);
  CompactedWriter writer(writeOptions, output);
  // Nodes are rendered as text on the threads that compact them. One node
  // is kept beside its text as well: the first one rendered, which, when
  // it turns out to be the only one, is written as the document itself, at
  // another depth and with "@context" among its entries.
  std::atomic<bool> kept{false};
  orvid::Error err = api.CompactEach(
      inputs.document, inputs.context,
      [&](const orvid::CompactedFrame& frame) { return writer.begin(frame); },
      [&](orvid::Value item) { return writer.add(std::move(item)); }, jobs,
      [&](orvid::Value& item) -> orvid::Error {
        std::string text;
        if (orvid::Error renderErr = orvid::AppendJSONAtDepth(text, item, writeOptions, 2)) {
          return renderErr;
        }
        if (kept.load(std::memory_order_relaxed) || kept.exchange(true)) {
          item = orvid::Value(std::move(text));
          return {};
        }
        orvid::Array both = orvid::NewArray(2);
        both->push_back(orvid::Value(std::move(text)));
        both->push_back(std::move(item));
        item = orvid::Value(std::move(both));
        return {};
      });
  if (!err) {
    err = writer.finish();
  } else if (!writer.writeFailed()) {
    // The nodes before the failure go out whole.
    (void)writer.flush();
  }
  if (writer.writeFailed()) return failure("cannot write the output");
  if (err) return failure(err.describe());
  if (!output.write("\n")) return failure("cannot write the output");
  std::string message;
  if (!output.commit(message)) return failure(message);
  return 0;
}

// ---------------------------------------------------------------------------
// Flattening

// Flattens `document` and writes its nodes to `output` one at a time as
// they are compacted, each freed once written: only the node map is held
// whole. On an error the output stops where it failed.
int flattenDocument(const Inputs& inputs, bool pretty, Output& output) {
  const orvid::JsonWriteOptions writeOptions = writeOptionsFor(pretty);
  CompactedWriter compacted(writeOptions, output);
  bool written = true;
  orvid::JsonArrayWriter bare(writeOptions, [&](std::string_view text) {
    written = output.write(text);
    return written;
  });
  bool bareList = false;
  orvid::Error err = orvid::API{inputs.options}.FlattenEach(
      inputs.document, inputs.context,
      [&](const orvid::CompactedFrame& frame) {
        bareList = frame.bareList;
        return bareList ? orvid::Error() : compacted.begin(frame);
      },
      [&](orvid::Value node) -> orvid::Error {
        if (bareList) return bare.add(node);
        // Never a lone node standing for the document: the text is enough.
        std::string text;
        if (orvid::Error renderErr = orvid::AppendJSONAtDepth(text, node, writeOptions, 2)) {
          return renderErr;
        }
        return compacted.add(orvid::Value(std::move(text)));
      });
  if (!err) {
    err = bareList ? bare.finish() : compacted.finish();
  } else if (bareList ? written : !compacted.writeFailed()) {
    (void)(bareList ? bare.flush() : compacted.flush());
  }
  if (!written || compacted.writeFailed()) return failure("cannot write the output");
  if (err) return failure(err.describe());
  if (!output.write("\n")) return failure("cannot write the output");
  std::string message;
  if (!output.commit(message)) return failure(message);
  return 0;
}

// ---------------------------------------------------------------------------
// A stream of documents

// What one line's document becomes: compacted, or flattened.
using Shape = std::function<orvid::Result<orvid::Value>(const orvid::Value&)>;

LineOutcome shapeLineOrFail(std::string_view text, const Shape& shape) {
  LineOutcome line;
  const std::optional<orvid::Value> document = lineDocument(text, line.error);
  if (!document) return line;
  auto [shaped, err] = shape(*document);
  if (err) {
    line.error = err.describe();
    return line;
  }
  // Written as the whole document is without --ndjson: compact JSON.
  line.output.reserve(text.size());
  if (orvid::Error writeErr = orvid::AppendJSON(line.output, shaped, writeOptionsFor(false))) {
    line.output.clear();
    line.error = writeErr.message();
  }
  return line;
}

// A line that runs out of memory fails like any other, on whichever thread.
LineOutcome shapeLine(std::string_view text, const Shape& shape) {
  if (isBlank(text)) return {{}, {}, true};
  try {
    LineOutcome line = shapeLineOrFail(text, shape);
    if (line.error.empty()) line.output += '\n';
    return line;
  } catch (const std::bad_alloc&) {
    return {{}, "out of memory", false};
  }
}

// Compacts or flattens every line of the input with the run's context, on
// `jobs` threads. The context is the same for every line, so each thread
// processes it once and reuses it for the lines after.
int runLines(const CompactArguments& args, bool flatten, unsigned jobs, Output& output) {
  std::string message;
  std::optional<Inputs> settings = readSettings(args, message);
  if (!settings) return failure(message);
  const orvid::Value& context = settings->context;
  std::string input;
  std::string reason;
  if (!readAll(args.input, input, reason)) return failure(displayName(args.input) + ": " + reason);
  if (!output.open(args.output.path, message)) return failure(message);
  // Lines that are documents never change the options, so they share them.
  const orvid::API api{settings->options};
  Shape shape;
  if (flatten) {
    shape = [&](const orvid::Value& document) { return api.Flatten(document, context); };
  } else {
    shape = [&](const orvid::Value& document) -> orvid::Result<orvid::Value> {
      auto [compacted, err] = api.Compact(document, context);
      if (err) return {{}, err};
      return {orvid::Value(std::move(compacted)), {}};
    };
  }
  return runStream(input, jobs, args.keepGoing, output,
                   [&](std::size_t, std::string_view line) { return shapeLine(line, shape); });
}

int run(const CompactArguments& args, bool flatten) {
  const unsigned jobs = args.jobs != 0 ? static_cast<unsigned>(args.jobs)
                                       : std::max(1u, std::thread::hardware_concurrency());
  Output output;
  if (args.ndjson) return runLines(args, flatten, jobs, output);
  std::string message;
  std::optional<Inputs> inputs = readInputs(args, message);
  if (!inputs) return failure(message);
  if (!output.open(args.output.path, message)) return failure(message);
  int status;
  if (flatten) {
    status = flattenDocument(*inputs, args.output.pretty, output);
  } else {
    status = compactDocument(*inputs, jobs, args.output.pretty, output);
  }
  // Freeing a large input document piece by piece takes longer than
  // anything else left to do; the process ends here instead, once the
  // output is in place or gone.
  output.discard();
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace

Command compactCommand() {
  auto args = std::make_shared<CompactArguments>();
  return {"compact",
          "compact a JSON-LD document with a context and print the result as JSON",
          {"Compacts a JSON-LD document with the context given by -c/--context and prints the "
           "result as JSON, followed by a newline: an object of the context under \"@context\" "
           "and the document's nodes under \"@graph\" (or the context's alias of it); a lone "
           "node is the object itself, with \"@context\" added, and a document of no nodes is "
           "\"@context\" alone. Arrays of one item are written as that item unless "
           "--no-compact-arrays is given, which also keeps a lone node under \"@graph\".",
           "A document that is an array, or an object of only \"@graph\" and \"@context\", is "
           "written node by node as its nodes are compacted (on --jobs threads, in document "
           "order), so its compacted form is never held whole; an error in a later node then "
           "ends the output partway.",
           "With --ndjson, every non-blank line of the input is a document of its own, "
           "compacted with the same context (processed once per thread, not once per line) and "
           "written on a line of its own, as compact JSON laid out as above, in input order, on "
           "--jobs threads. A failing line stops the run with \"orvid: line N: MESSAGE\"; with "
           "--keep-going each failing line is reported and left out, the exit status is 1 at "
           "the end, and the output of the other lines is kept."},
          optionsOf(*args, false),
          [args] { return validate(*args, false); },
          [args] { return run(*args, false); }};
}

Command flattenCommand() {
  auto args = std::make_shared<CompactArguments>();
  return {"flatten",
          "flatten a JSON-LD document and print the result as JSON",
          {"Flattens a JSON-LD document and prints the result as JSON, followed by a newline: "
           "every node at the top level, merged by \"@id\", with nested nodes replaced by "
           "references, blank nodes named _:b0, _:b1, ... and nodes in \"@id\" order. Without "
           "-c/--context the result is in expanded form, an array; with it, it is compacted "
           "with that context, an object with the nodes under \"@graph\" (or the context's "
           "alias of it), an empty list when there are none. The node map is held whole, as "
           "flattening needs; the nodes are written one at a time as they are compacted.",
           "With --ndjson, every non-blank line of the input is a document of its own, "
           "flattened (and compacted with the context, when given) and written on a line of its "
           "own as compact JSON, in input order, on --jobs threads. A failing line stops the "
           "run with \"orvid: line N: MESSAGE\"; with --keep-going each failing line is "
           "reported and left out, the exit status is 1 at the end, and the output of the "
           "other lines is kept."},
          optionsOf(*args, true),
          [args] { return validate(*args, true); },
          [args] { return run(*args, true); }};
}

}  // namespace orvid::cli
