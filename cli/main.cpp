// orvid: the command-line tool.
//
//   orvid expand [--base IRI] [--expand-context FILE] [--pretty] [INPUT]
//
// Exit status: 0 on success, 1 when the document cannot be read or
// expanded (one line on standard error), 2 for a usage error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvid/orvid.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: orvid expand [--base IRI] [--expand-context FILE] [--pretty] [INPUT]\n"
    "       orvid --help | --version\n";

constexpr std::string_view kHelp =
    "orvid: a JSON-LD 1.0 processor\n"
    "\n"
    "usage: orvid expand [--base IRI] [--expand-context FILE] [--pretty] [INPUT]\n"
    "\n"
    "Expands a JSON-LD document and prints the result as JSON.\n"
    "\n"
    "  INPUT                   a file, - or nothing for standard input, or an\n"
    "                          http:// or https:// address to fetch\n"
    "  --base IRI              the base IRI of the document\n"
    "  --expand-context FILE   a context (JSON file) applied before the document's own\n"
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

// Splits "--name=value" and "--name value" alike; `next` is advanced past a
// consumed value.
bool optionValue(const std::vector<std::string>& args, std::size_t& next, std::string_view name,
                 std::string& value, bool& missing) {
  const std::string& arg = args[next];
  if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
      arg[name.size()] == '=') {
    value = arg.substr(name.size() + 1);
    return true;
  }
  if (arg != name) return false;
  if (next + 1 >= args.size()) {
    missing = true;
    return true;
  }
  value = args[++next];
  return true;
}

int runExpand(const std::vector<std::string>& args) {
  std::optional<std::string> base;
  std::optional<std::string> expandContextFile;
  std::optional<std::string> input;
  bool pretty = false;
  bool optionsDone = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    bool missing = false;
    if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (!optionsDone && arg == "--pretty") {
      pretty = true;
    } else if (!optionsDone && optionValue(args, i, "--base", value, missing)) {
      if (missing) return usageError("--base needs an IRI");
      base = value;
    } else if (!optionsDone && optionValue(args, i, "--expand-context", value, missing)) {
      if (missing) return usageError("--expand-context needs a file");
      expandContextFile = value;
    } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
      return usageError("unknown option " + arg);
    } else if (input) {
      return usageError("more than one input");
    } else {
      input = arg;
    }
  }

  auto options = std::make_shared<orvid::Options>();
  options->DocumentLoader = orvid::NewDocumentLoader();
  if (base) options->Base = *base;
  std::string message;
  if (expandContextFile) {
    auto context = readJsonFile(*expandContextFile, message);
    if (!context) return failure(message);
    options->ExpandContext = std::move(*context);
  }

  const std::string source = input.value_or("-");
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

  std::string out;
  orvid::JsonWriteOptions writeOptions;
  if (pretty) writeOptions = orvid::JsonWriteOptions{4, true};
  if (orvid::Error writeErr = orvid::AppendJSON(out, orvid::Value(expanded), writeOptions)) {
    return failure(writeErr.message());
  }
  if (!writeOutput(out)) return failure("cannot write the output");
  return 0;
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
  if (command == "expand") {
    for (const std::string& arg : args) {
      if (arg == "--") break;
      if (arg == "--help" || arg == "-h") {
        std::cout << kHelp;
        return 0;
      }
    }
    return runExpand(args);
  }
  return usageError("unknown command " + command);
}
