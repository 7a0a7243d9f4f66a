// orvid: the command-line tool.
//
//   orvid expand [--base IRI] [--expand-context FILE] [--pretty] [INPUT]
//   orvid context [--base IRI] [--serialize] [--pretty] [FILE]
//
// Exit status: 0 on success, 1 when the document cannot be read or
// expanded (one line on standard error), 2 for a usage error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "orvid/orvid.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: orvid expand [--base IRI] [--expand-context FILE] [--pretty] [INPUT]\n"
    "       orvid context [--base IRI] [--serialize] [--pretty] [FILE]\n"
    "       orvid --help | --version\n";

constexpr std::string_view kHelp =
    "orvid: a JSON-LD 1.0 processor\n"
    "\n"
    "usage: orvid expand [--base IRI] [--expand-context FILE] [--pretty] [INPUT]\n"
    "       orvid context [--base IRI] [--serialize] [--pretty] [FILE]\n"
    "\n"
    "expand: expands a JSON-LD document and prints the result as JSON.\n"
    "  INPUT                   a file, - or nothing for standard input, or an\n"
    "                          http:// or https:// address to fetch\n"
    "  --base IRI              the base IRI of the document\n"
    "  --expand-context FILE   a context (JSON file) applied before the document's own\n"
    "\n"
    "context: processes the \"@context\" of a JSON document (or the whole document\n"
    "when it has none) and prints the resulting active context: its settings and\n"
    "every term definition.\n"
    "  FILE                    a file, - or nothing for standard input\n"
    "  --base IRI              the base IRI the context starts from\n"
    "  --serialize             print the context written back as a JSON-LD context\n"
    "\n"
    "  --pretty                indent four spaces per level, keys sorted\n"
    "  --help                  show this help\n"
    "  --version               show the version\n"
    "\n"
    "Exit status: 0 on success, 1 on an error, 2 on a usage error.\n";

int usageError(std::string_view message) {
  std::cerr << "orvid: " << message << "\n" << kUsage;
  return 2;
}

int failure(std::string_view message) {
  std::cerr << "orvid: " << message << "\n";
  return 1;
}

// Reads a whole file, or standard input for "-".
bool readAll(const std::string& path, std::string& text, std::string& reason) {
  std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    reason = std::strerror(errno);
    return false;
  }
  char chunk[1 << 16];
  for (;;) {
    std::size_t n = std::fread(chunk, 1, sizeof chunk, file);
    text.append(chunk, n);
    if (n < sizeof chunk) break;
  }
  const bool failed = std::ferror(file) != 0;
  if (failed) reason = std::strerror(errno);
  if (file != stdin) std::fclose(file);
  return !failed;
}

// Reads and parses a JSON file; on failure sets `message` to
// "FILE: reason".
std::optional<orvid::Value> readJsonFile(const std::string& path, std::string& message) {
  const std::string name = path == "-" ? "<stdin>" : path;
  std::string text;
  std::string reason;
  if (!readAll(path, text, reason)) {
    message = name + ": " + reason;
    return std::nullopt;
  }
  auto [value, err] = orvid::ParseJSON(text);
  if (err) {
    message = name + ": " + std::string(err.message());
    return std::nullopt;
  }
  return value;
}

bool writeOutput(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// The options and operands of one command.
struct Arguments {
  std::map<std::string, std::string> values;  // options that take a value
  std::set<std::string> flags;                // options that do not
  std::vector<std::string> operands;
};

// Parses `args` for a command that knows `valueOptions` and `flagOptions`.
// Accepts "--name value" and "--name=value"; "--" ends the options. On a
// usage error, sets `problem`.
Arguments parseArguments(const std::vector<std::string>& args,
                         const std::set<std::string>& valueOptions,
                         const std::set<std::string>& flagOptions, std::string& problem) {
  Arguments parsed;
  bool optionsDone = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsDone || arg == "-" || arg.rfind("--", 0) != 0) {
      if (!optionsDone && arg.size() > 1 && arg[0] == '-' && arg != "-") {
        problem = "unknown option " + arg;
        return parsed;
      }
      parsed.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsDone = true;
      continue;
    }
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    if (valueOptions.count(name)) {
      if (equals != std::string::npos) {
        parsed.values[name] = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        parsed.values[name] = args[++i];
      } else {
        problem = name + (name == "--base" ? " needs an IRI" : " needs a file");
        return parsed;
      }
    } else if (flagOptions.count(name) && equals == std::string::npos) {
      parsed.flags.insert(name);
    } else {
      problem = "unknown option " + arg;
      return parsed;
    }
  }
  return parsed;
}

std::optional<std::string> valueOf(const Arguments& args, const std::string& name) {
  auto it = args.values.find(name);
  if (it == args.values.end()) return std::nullopt;
  return it->second;
}

int printJson(const orvid::Value& value, bool pretty, bool sortKeys = false) {
  std::string out;
  orvid::JsonWriteOptions writeOptions{0, sortKeys};
  if (pretty) writeOptions = orvid::JsonWriteOptions{4, true};
  if (orvid::Error err = orvid::AppendJSON(out, value, writeOptions)) return failure(err.message());
  if (!writeOutput(out)) return failure("cannot write the output");
  return 0;
}

std::shared_ptr<orvid::Options> newOptions(const Arguments& args) {
  auto options = std::make_shared<orvid::Options>();
  options->DocumentLoader = orvid::NewDocumentLoader();
  if (auto base = valueOf(args, "--base")) options->Base = *base;
  return options;
}

int runExpand(const std::vector<std::string>& argv) {
  std::string problem;
  Arguments args = parseArguments(argv, {"--base", "--expand-context"}, {"--pretty"}, problem);
  if (!problem.empty()) return usageError(problem);
  if (args.operands.size() > 1) return usageError("more than one input");

  auto options = newOptions(args);
  std::string message;
  if (auto contextFile = valueOf(args, "--expand-context")) {
    auto context = readJsonFile(*contextFile, message);
    if (!context) return failure(message);
    options->ExpandContext = std::move(*context);
  }

  const std::string source = args.operands.empty() ? "-" : args.operands.front();
  orvid::Value document;
  if (source.rfind("http://", 0) == 0 || source.rfind("https://", 0) == 0) {
    document = orvid::Value(source);  // fetched by the document loader
  } else {
    auto parsed = readJsonFile(source, message);
    if (!parsed) return failure(message);
    document = std::move(*parsed);
  }

  orvid::API api{options};
  auto [expanded, err] = api.Expand(document);
  if (err) return failure(err.message());
  return printJson(orvid::Value(expanded), args.flags.count("--pretty") > 0);
}

// The active context as a user reads it: its settings and every term
// definition as stored.
orvid::Value describe(const orvid::Context& context) {
  orvid::Object description = orvid::NewObject();
  for (const char* key : {"@base", "@vocab", "@language"}) {
    if (const orvid::Value* value = context.table->find(key)) description->append(key, *value);
  }
  orvid::Object terms = orvid::NewObject();
  for (const auto& [term, definition] : context.termDefinitions.entries()) {
    terms->append(
        std::string(term),
        *definition
            ? orvid::deepCopy(orvid::Value(std::const_pointer_cast<orvid::ObjectMap>(*definition)))
            : orvid::Value());
  }
  description->append("termDefinitions", orvid::Value(std::move(terms)));
  return orvid::Value(std::move(description));
}

// The library's message, with a word on what it means where the message
// alone would not say.
std::string explain(const orvid::Error& err, const orvid::Context& context) {
  std::string message(err.message());
  if (err == orvid::UNKNOWN_ERROR) {
    const orvid::Value* base = context.table->find("@base");
    const std::string baseText = base && base->isString() ? base->getString() : "";
    message += " (an IRI mapping has another scheme or host than the base IRI \"" + baseText +
               "\" and cannot be written relative to it; give --base on that host)";
  }
  return message;
}

int runContext(const std::vector<std::string>& argv) {
  std::string problem;
  Arguments args = parseArguments(argv, {"--base"}, {"--pretty", "--serialize"}, problem);
  if (!problem.empty()) return usageError(problem);
  if (args.operands.size() > 1) return usageError("more than one input");

  std::string message;
  auto document = readJsonFile(args.operands.empty() ? "-" : args.operands.front(), message);
  if (!document) return failure(message);
  const orvid::Value* localContext = &*document;
  if (const orvid::Object* object = document->asObject(); object && *object) {
    if (const orvid::Value* inner = (*object)->find("@context")) localContext = inner;
  }

  orvid::Context initial;
  initial.init(newOptions(args));
  auto [context, err] = orvid::parse(initial, *localContext);
  if (err) return failure(err.message());

  // Terms are kept in no particular order; sorted, the output is stable.
  const bool pretty = args.flags.count("--pretty") > 0;
  if (!args.flags.count("--serialize")) return printJson(describe(context), pretty, true);
  auto [serialized, serializeErr] = context.serialize();
  if (serializeErr) return failure(explain(serializeErr, context));
  return printJson(orvid::Value(serialized), pretty, true);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usageError("no command given");
  const std::string command = args.front();
  args.erase(args.begin());
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kHelp;
    return 0;
  }
  if (command == "--version") {
    std::cout << "orvid " << ORVID_VERSION << "\n";
    return 0;
  }
  if (command == "expand" || command == "context") {
    for (const std::string& arg : args) {
      if (arg == "--") break;
      if (arg == "--help" || arg == "-h") {
        std::cout << kHelp;
        return 0;
      }
    }
    return command == "expand" ? runExpand(args) : runContext(args);
  }
  return usageError("unknown command " + command);
}
