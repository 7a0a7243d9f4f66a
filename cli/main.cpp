// orvid: the command-line tool.
//
//   orvid expand [OPTIONS] [INPUT]
//   orvid context [OPTIONS] [FILE]
//
// Exit status: 0 on success, 1 when a document cannot be read or expanded
// (one line per failure on standard error), 2 for a usage error.
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "orvid/orvid.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: orvid expand [--base IRI] [--expand-context FILE] [--pretty] [--jobs N]\n"
    "                    [--ndjson [--keep-going]] [LOADER OPTIONS] [INPUT]\n"
    "       orvid context [--base IRI] [--serialize] [--pretty] [LOADER OPTIONS] [FILE]\n"
    "       orvid --help | --version\n";

constexpr std::string_view kHelp =
    "orvid: a JSON-LD 1.0 processor\n"
    "\n"
    "usage: orvid expand [OPTIONS] [INPUT]\n"
    "       orvid context [OPTIONS] [FILE]\n"
    "\n"
    "expand: expands a JSON-LD document and prints the result as JSON.\n"
    "  INPUT                   a file, - or nothing for standard input, or an\n"
    "                          http:// or https:// address to fetch\n"
    "  --base IRI              the base IRI of the document\n"
    "  --expand-context FILE   a context (JSON file) applied before the document's own\n"
    "  --ndjson                one document per input line, one result per output line\n"
    "  --jobs N                expand on N threads (default: all cores): the lines of\n"
    "                          --ndjson, or the items of an array or \"@graph\" document\n"
    "  --keep-going            with --ndjson: report failing lines and go on\n"
    "\n"
    "context: processes the \"@context\" of a JSON document (or the whole document\n"
    "when it has none) and prints the resulting active context: its settings and\n"
    "every term definition.\n"
    "  FILE                    a file, - or nothing for standard input\n"
    "  --base IRI              the base IRI the context starts from\n"
    "  --serialize             print the context written back as a JSON-LD context\n"
    "\n"
    "both:\n"
    "  --pretty                indent four spaces per level, keys sorted\n"
    "  --preload IRI=FILE      answer requests for IRI with the JSON in FILE, without\n"
    "                          any network (repeatable)\n"
    "  --timeout SECONDS       time limit of one request (default 30; 0: none)\n"
    "  --connect-timeout SECONDS  time limit to connect (default 10; 0: none)\n"
    "  --max-size BYTES        largest response body accepted (default 67108864; 0: none)\n"
    "  --max-redirects N       redirects followed in a row (default 10)\n"
    "  --help                  show this help\n"
    "  --version               show the version\n"
    "\n"
    "Documents fetched over the network are kept for the length of one run.\n"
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
  // A regular file's size is known: one allocation, with room for the
  // padding the JSON reader adds, instead of a doubling series of copies.
  if (struct stat info{}; fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode)) {
    text.reserve(static_cast<std::size_t>(info.st_size) + 4096);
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

std::string displayName(const std::string& path) { return path == "-" ? "<stdin>" : path; }

// Reads and parses a JSON file; on failure sets `message` to
// "FILE: reason".
std::optional<orvid::Value> readJsonFile(const std::string& path, std::string& message) {
  std::string text;
  std::string reason;
  if (!readAll(path, text, reason)) {
    message = displayName(path) + ": " + reason;
    return std::nullopt;
  }
  // The text is handed over, so it is read in place and freed as soon as
  // it has been read, not kept beside the document.
  auto [value, err] = orvid::ParseJSONBuffer(std::move(text));
  if (err) {
    message = displayName(path) + ": " + std::string(err.message());
    return std::nullopt;
  }
  return value;
}

bool writeOutput(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return !std::ferror(stdout);
}

// ---------------------------------------------------------------------------
// Arguments

// The options and operands of one command.
struct Arguments {
  std::map<std::string, std::vector<std::string>> values;  // options that take a value
  std::set<std::string> flags;                             // options that do not
  std::vector<std::string> operands;
};

const std::set<std::string> kLoaderOptions = {"--preload", "--timeout", "--connect-timeout",
                                              "--max-size", "--max-redirects"};

// Parses `args` for a command that knows `valueOptions` and `flagOptions`.
// Accepts "--name value" and "--name=value"; "--" ends the options. On a
// usage error, sets `problem`.
Arguments parseArguments(const std::vector<std::string>& args, std::set<std::string> valueOptions,
                         const std::set<std::string>& flagOptions, std::string& problem) {
  valueOptions.insert(kLoaderOptions.begin(), kLoaderOptions.end());
  Arguments parsed;
  bool optionsDone = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsDone || arg == "-" || arg.empty() || arg[0] != '-') {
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
        parsed.values[name].push_back(arg.substr(equals + 1));
      } else if (i + 1 < args.size()) {
        parsed.values[name].push_back(args[++i]);
      } else {
        problem = name + (name == "--base" ? " needs an IRI" : " needs a value");
        if (name == "--expand-context") problem = name + " needs a file";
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

// The last value given for `name`.
std::optional<std::string> valueOf(const Arguments& args, const std::string& name) {
  auto it = args.values.find(name);
  if (it == args.values.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

// A whole number option within [0, limit], or the default.
bool numberOption(const Arguments& args, const std::string& name, long long fallback,
                  long long limit, long long& out, std::string& problem) {
  out = fallback;
  auto text = valueOf(args, name);
  if (!text) return true;
  char* end = nullptr;
  errno = 0;
  long long n = std::strtoll(text->c_str(), &end, 10);
  if (text->empty() || *end != '\0' || errno != 0 || n < 0 || n > limit) {
    problem = name + " takes a whole number from 0 to " + std::to_string(limit);
    return false;
  }
  out = n;
  return true;
}

// Options for one run: base IRI, and a loader with the run's limits, its
// preloaded documents and a cache.
std::shared_ptr<orvid::Options> newOptions(const Arguments& args, std::string& problem,
                                           std::string& message) {
  long long timeout, connectTimeout, maxSize, maxRedirects;
  constexpr long long kDay = 24 * 3600;
  if (!numberOption(args, "--timeout", 30, kDay, timeout, problem) ||
      !numberOption(args, "--connect-timeout", 10, kDay, connectTimeout, problem) ||
      !numberOption(args, "--max-size", 64ll << 20, 1ll << 40, maxSize, problem) ||
      !numberOption(args, "--max-redirects", 10, 1000, maxRedirects, problem)) {
    return nullptr;
  }
  orvid::LoaderSettings settings;
  settings.timeoutMs = static_cast<long>(timeout * 1000);
  settings.connectTimeoutMs = static_cast<long>(connectTimeout * 1000);
  settings.maxBodyBytes = static_cast<std::size_t>(maxSize);
  settings.maxRedirects = static_cast<long>(maxRedirects);
  auto loader = std::make_shared<orvid::PreloadedLoader>(
      std::make_shared<orvid::CachingLoader>(orvid::NewDocumentLoader(settings)));
  if (auto it = args.values.find("--preload"); it != args.values.end()) {
    for (const std::string& pair : it->second) {
      const std::size_t equals = pair.find('=');
      if (equals == std::string::npos || equals == 0 || equals + 1 == pair.size()) {
        problem = "--preload takes IRI=FILE, not " + pair;
        return nullptr;
      }
      auto document = readJsonFile(pair.substr(equals + 1), message);
      if (!document) return nullptr;
      loader->preload(pair.substr(0, equals), std::move(*document));
    }
  }

  auto options = std::make_shared<orvid::Options>();
  options->DocumentLoader = std::move(loader);
  if (auto base = valueOf(args, "--base")) options->Base = *base;
  return options;
}

orvid::JsonWriteOptions writeOptionsFor(bool pretty, bool sortKeys = false) {
  return pretty ? orvid::JsonWriteOptions{4, true} : orvid::JsonWriteOptions{0, sortKeys};
}

// Writes `value` and a newline to standard output as it is rendered, so
// the text of a large document is never held whole.
int printJson(const orvid::Value& value, bool pretty, bool sortKeys = false) {
  bool written = true;
  orvid::Error err =
      orvid::WriteJSONTo(value, writeOptionsFor(pretty, sortKeys), [&](std::string_view text) {
        written = writeOutput(text);
        return written;
      });
  if (!written) return failure("cannot write the output");
  if (err) return failure(err.message());
  if (!writeOutput("\n") || std::fflush(stdout) != 0) return failure("cannot write the output");
  return 0;
}

// ---------------------------------------------------------------------------
// expand

// Expands one parsed document with its own copy of `options`: the library
// may set the base of the options it is given.
orvid::Result<std::string> expandToText(const orvid::Options& options, const orvid::Value& input,
                                        const orvid::JsonWriteOptions& writeOptions) {
  orvid::API api{std::make_shared<orvid::Options>(options)};
  auto [expanded, err] = api.Expand(input);
  if (err) return {{}, err};
  std::string out;
  if (orvid::Error writeErr = orvid::AppendJSON(out, orvid::Value(expanded), writeOptions)) {
    return {{}, writeErr};
  }
  return {std::move(out), {}};
}

// One line of a newline-delimited stream, and what became of it.
struct Line {
  std::size_t number;
  std::string_view text;
  std::string output;
  std::string error;
};

void expandLineOrFail(const orvid::Options& options, const orvid::JsonWriteOptions& writeOptions,
                      Line& line) {
  auto [document, parseErr] = orvid::ParseJSON(line.text);
  if (parseErr) {
    line.error = std::string(parseErr.message());
    return;
  }
  auto [text, err] = expandToText(options, document, writeOptions);
  if (err) {
    line.error = std::string(err.message());
    return;
  }
  line.output = std::move(text);
}

// A line that runs out of memory fails like any other, on whichever thread.
void expandLine(const orvid::Options& options, const orvid::JsonWriteOptions& writeOptions,
                Line& line) {
  try {
    expandLineOrFail(options, writeOptions, line);
  } catch (const std::bad_alloc&) {
    line.output.clear();
    line.error = "out of memory";
  }
}

// Expands every non-blank line of `input` as its own document on `jobs`
// threads, writing the results in input order. The threads live for the
// whole run, so what each keeps for reuse (processed contexts, storage)
// carries from line to line, and the results are written while later lines
// are still being expanded. Workers run at most a window of lines ahead of
// the writer, so memory stays bounded by the window, not the stream.
int expandStream(const orvid::Options& options, const std::string& input, unsigned jobs,
                 bool keepGoing, const orvid::JsonWriteOptions& writeOptions) {
  // Where each line starts; the last entry is one past the end.
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < input.size();) {
    starts.push_back(at);
    const std::size_t end = input.find('\n', at);
    at = end == std::string::npos ? input.size() : end + 1;
  }
  const std::size_t lines = starts.size();
  starts.push_back(input.size() + 1);
  auto lineAt = [&](std::size_t i) {
    const std::size_t end = std::min(starts[i + 1] - 1, input.size());
    return Line{i + 1, std::string_view(input.data() + starts[i], end - starts[i]), {}, {}};
  };
  auto blank = [](std::string_view text) {
    return text.find_first_not_of(" \t\r") == std::string_view::npos;
  };

  std::string out;
  bool failed = false;
  // Hands `line` to the output; false when the run must stop.
  auto emit = [&](Line& line, int& status) {
    if (!line.error.empty()) {
      if (!writeOutput(out)) {
        status = failure("cannot write the output");
        return false;
      }
      out.clear();
      failure("line " + std::to_string(line.number) + ": " + line.error);
      failed = true;
      if (!keepGoing) {
        std::fflush(stdout);
        status = 1;
        return false;
      }
      return true;
    }
    out += line.output;
    out += '\n';
    if (out.size() >= (std::size_t{1} << 20)) {
      if (!writeOutput(out)) {
        status = failure("cannot write the output");
        return false;
      }
      out.clear();
    }
    return true;
  };

  int status = 0;
  if (jobs <= 1) {
    for (std::size_t i = 0; i < lines; ++i) {
      Line line = lineAt(i);
      if (blank(line.text)) continue;
      expandLine(options, writeOptions, line);
      if (!emit(line, status)) return status;
    }
  } else {
    constexpr std::size_t kWindow = 4096;
    struct Slot {
      Line line;
      bool done = false;
    };
    std::vector<Slot> slots(std::min(kWindow, std::max<std::size_t>(lines, 1)));
    std::mutex mutex;
    // Each side is woken only when the other has something for it: the
    // writer when the line it waits for is done, a worker when the window
    // opens again.
    std::condition_variable lineDone;
    std::condition_variable windowOpen;
    std::size_t next = 0;     // the next line a worker takes
    std::size_t written = 0;  // lines the writer has finished with
    std::size_t awaited = 0;  // the line the writer waits for
    bool writerWaiting = false;
    std::size_t workersWaiting = 0;
    bool stop = false;
    auto work = [&] {
      for (;;) {
        std::size_t i;
        {
          std::unique_lock lock(mutex);
          auto ready = [&] { return stop || next >= lines || next < written + slots.size(); };
          if (!ready()) {
            ++workersWaiting;
            windowOpen.wait(lock, ready);
            --workersWaiting;
          }
          if (stop || next >= lines) return;
          i = next++;
        }
        Line line = lineAt(i);
        if (!blank(line.text)) expandLine(options, writeOptions, line);
        bool wake;
        {
          std::lock_guard lock(mutex);
          slots[i % slots.size()] = Slot{std::move(line), true};
          wake = writerWaiting && awaited == i;
        }
        if (wake) lineDone.notify_one();
      }
    };
    std::vector<std::thread> workers;
    // The system may refuse threads; the run goes on with those it gave.
    for (unsigned t = 0; t < jobs; ++t) {
      try {
        workers.emplace_back(work);
      } catch (const std::system_error&) {
        break;
      }
    }
    if (workers.empty()) return expandStream(options, input, 1, keepGoing, writeOptions);
    for (std::size_t i = 0; i < lines; ++i) {
      Line line;
      {
        std::unique_lock lock(mutex);
        Slot& slot = slots[i % slots.size()];
        if (!slot.done) {
          awaited = i;
          writerWaiting = true;
          lineDone.wait(lock, [&] { return slot.done; });
          writerWaiting = false;
        }
        line = std::move(slot.line);
        slot.done = false;
      }
      const bool goOn = blank(line.text) || emit(line, status);
      bool wake;
      {
        std::lock_guard lock(mutex);
        written = i + 1;
        if (!goOn) stop = true;
        wake = workersWaiting > 0;
      }
      if (wake) windowOpen.notify_all();
      if (!goOn) break;
    }
    for (std::thread& worker : workers) worker.join();
    if (stop) return status;
  }
  if (!writeOutput(out) || std::fflush(stdout) != 0) return failure("cannot write the output");
  return failed ? 1 : 0;
}

int runExpand(const std::vector<std::string>& argv) {
  std::string problem;
  Arguments args = parseArguments(argv, {"--base", "--expand-context", "--jobs"},
                                  {"--pretty", "--ndjson", "--keep-going"}, problem);
  if (!problem.empty()) return usageError(problem);
  if (args.operands.size() > 1) return usageError("more than one input");
  const bool ndjson = args.flags.count("--ndjson") > 0;
  if (!ndjson && args.flags.count("--keep-going")) {
    return usageError("--keep-going goes with --ndjson");
  }
  long long jobs = 0;
  if (!numberOption(args, "--jobs", 0, 1024, jobs, problem)) return usageError(problem);
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());

  std::string message;
  auto options = newOptions(args, problem, message);
  if (!problem.empty()) return usageError(problem);
  if (!options) return failure(message);
  if (auto contextFile = valueOf(args, "--expand-context")) {
    auto context = readJsonFile(*contextFile, message);
    if (!context) return failure(message);
    options->ExpandContext = std::move(*context);
  }

  const bool pretty = args.flags.count("--pretty") > 0;
  const std::string source = args.operands.empty() ? "-" : args.operands.front();
  const bool remote = source.rfind("http://", 0) == 0 || source.rfind("https://", 0) == 0;

  if (ndjson) {
    if (remote) return usageError("--ndjson reads a file or standard input");
    if (pretty) return usageError("--pretty does not go with --ndjson");
    std::string input;
    std::string reason;
    if (!readAll(source, input, reason)) return failure(displayName(source) + ": " + reason);
    return expandStream(*options, input, static_cast<unsigned>(jobs),
                        args.flags.count("--keep-going") > 0, writeOptionsFor(false));
  }

  orvid::Value document;
  if (remote) {
    document = orvid::Value(source);  // fetched by the document loader
  } else {
    auto parsed = readJsonFile(source, message);
    if (!parsed) return failure(message);
    document = std::move(*parsed);
  }
  // Each item of the expanded document is written, and freed, as soon as
  // it is made, so the output is never held whole. On an error the output
  // stops where it failed.
  orvid::API api{options};
  bool written = true;
  orvid::JsonArrayWriter writer(writeOptionsFor(pretty), [&](std::string_view text) {
    written = writeOutput(text);
    return written;
  });
  // On several threads, items are rendered as text on the threads that
  // expand them, and this thread only writes the pieces out in order.
  const orvid::JsonWriteOptions writeOptions = writeOptionsFor(pretty);
  orvid::Error err;
  if (jobs <= 1) {
    err = api.ExpandEach(document, [&](orvid::Value item) { return writer.add(item); });
  } else {
    err = api.ExpandEach(
        document, [&](orvid::Value item) { return writer.addRendered(item.getString()); },
        static_cast<unsigned>(jobs),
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
  int status = 0;
  if (!written) {
    status = failure("cannot write the output");
  } else if (err) {
    status = failure(err.message());
  } else if (!writeOutput("\n") || std::fflush(stdout) != 0) {
    status = failure("cannot write the output");
  }
  // Freeing a large input document piece by piece takes longer than
  // anything else left to do; the process ends here instead.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

// ---------------------------------------------------------------------------
// context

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
  auto options = newOptions(args, problem, message);
  if (!problem.empty()) return usageError(problem);
  if (!options) return failure(message);
  auto document = readJsonFile(args.operands.empty() ? "-" : args.operands.front(), message);
  if (!document) return failure(message);
  const orvid::Value* localContext = &*document;
  if (const orvid::Object* object = document->asObject(); object && *object) {
    if (const orvid::Value* inner = (*object)->find("@context")) localContext = inner;
  }

  orvid::Context initial;
  initial.init(options);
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
    try {
      return command == "expand" ? runExpand(args) : runContext(args);
    } catch (const std::bad_alloc&) {
      std::fflush(stdout);
      return failure("out of memory");
    }
  }
  return usageError("unknown command " + command);
}
