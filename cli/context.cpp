// orvid context [OPTIONS] [FILE]: the active context a document's
// "@context" makes, or that context written back as a JSON-LD context.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.hpp"
#include "cli/io.hpp"
#include "cli/loader.hpp"
#include "orvid/orvid.hpp"

namespace orvid::cli {
namespace {

// Reads a JSON document, processes its context into an active context and prints either a
// description of that context or its serialized form. The command's options write into one shared
// argument object, which `run` reads once parsing is done. `run` then loads the document, picks
// out the context, parses it from a fresh initial context and hands one resulting value to
// `print`, which commits the output as its last step.
struct ContextArguments {
  std::string file = "-";
  std::string base;
  bool serialize = false;
  OutputArguments output;
  LoaderArguments loader;
};

// The options hold pointers into `args`, so `args` must outlive the returned groups.
std::vector<OptionGroup> optionsOf(ContextArguments& args) {
  return {{"options",
           {{"FILE", "FILE", "a file, - or nothing for standard input", Text{&args.file}},
            {"-b,--base", "IRI", "the base IRI the context starts from", Text{&args.base}},
            {"--serialize", nullptr, "print the context written back as a JSON-LD context",
             Flag{&args.serialize}}}},
          outputOptions(args.output),
          loaderOptions(args.loader)};
}

// The active context as a user reads it: its settings and every term
// definition as stored.
orvid::Value describe(const orvid::Context& context) {
  orvid::Object description = orvid::NewObject();
  // A setting the context's table does not hold is left out, not printed as null.
  for (const char* key : {"@base", "@vocab", "@language"}) {
    if (const orvid::Value* value = context.table->find(key)) description->append(key, *value);
  }
  orvid::Object terms = orvid::NewObject();
  for (const auto& [term, definition] : context.termDefinitions.entries()) {
    // A term with a null definition is kept and shown as null. Others are deep-copied, so the
    // description shares no definition with `context`.
    terms->append(std::string(term),
                  *definition ? orvid::deepCopy(orvid::Value(orvid::constCast(*definition)))
                              : orvid::Value());
  }
  description->append("termDefinitions", orvid::Value(std::move(terms)));
  return orvid::Value(std::move(description));
}

// Writes `value` and a newline as it is rendered, keys sorted so the
// output is stable: terms are kept in no particular order.
int print(const orvid::Value& value, bool pretty, Output& output) {
  // Tells a refused write from a rendering error; it is tested first, so a failed write gets its
  // own message.
  bool written = true;
  orvid::Error err = orvid::WriteJSONTo(value, orvid::JsonWriteOptions{pretty ? 4 : 0, true},
                                        [&](std::string_view text) {
                                          written = output.write(text);
                                          return written;
                                        });
  if (!written) return failure("cannot write the output");
  if (err) return failure(err.describe());
  if (!output.write("\n")) return failure("cannot write the output");
  std::string message;
  // Reached only when the value and the newline were both written; the earlier failures return
  // without committing.
  if (!output.commit(message)) return failure(message);
  return 0;
}

int run(const ContextArguments& args) {
  std::string message;
  // An explicit --base wins; otherwise the base comes from `localBase` for the input file.
  auto options = newRunOptions(
      args.loader, args.base.empty() ? localBase(args.loader, args.file) : args.base, message);
  if (!options) return failure(message);
  auto document = readJsonFile(args.file, message);
  if (!document) return failure(message);
  // Points into `document`, which must therefore stay alive until `parse` returns. Only a
  // top-level "@context" is unwrapped: {"@context": {"a": "b"}} passes {"a": "b"}, while {"a":
  // "b"} or an array passes whole.
  const orvid::Value* localContext = &*document;
  if (const orvid::Object* object = document->asObject(); object && *object) {
    if (const orvid::Value* inner = (*object)->find("@context")) localContext = inner;
  }

  orvid::Context initial;
  initial.init(options);
  auto [context, err] = orvid::parse(initial, *localContext);
  if (err) return failure(err.describe());

  Output output;
  // Opened only after parsing succeeds, so an unreadable document or a bad context fails before
  // the output is opened.
  if (!output.open(args.output.path, message)) return failure(message);
  if (!args.serialize) return print(describe(context), args.output.pretty, output);
  auto [serialized, serializeErr] = context.serialize();
  if (serializeErr) return failure(serializeErr.describe());
  return print(orvid::Value(serialized), args.output.pretty, output);
}

}  // namespace

Command contextCommand() {
  // Shared with the run callback, which keeps the fields the options point to alive after this
  // function returns.
  auto args = std::make_shared<ContextArguments>();
  return {"context",
          "process the \"@context\" of a document and print the active context",
          {"Processes the \"@context\" of a JSON document (or the whole document when it has "
           "none) and prints the resulting active context: its settings and every term "
           "definition, keys sorted. With --serialize, prints the context written back as a "
           "JSON-LD context instead."},
          optionsOf(*args),
          {},
          [args] { return run(*args); }};
}

}  // namespace orvid::cli
