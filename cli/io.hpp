// Reading the tool's inputs and writing its output.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "cli/options.hpp"
#include "orvid/jsonUtils.hpp"
#include "orvid/utils.hpp"

namespace orvid::cli {

// Prints "orvid: MESSAGE" on standard error and returns 1, the exit status
// of a failed run.
int failure(std::string_view message);

// How messages name an input: "<stdin>" for "-".
std::string displayName(const std::string& path);

// Reads a whole file, or standard input for "-". On failure, `reason` is
// the system's.
bool readAll(const std::string& path, std::string& text, std::string& reason);

// Reads and parses a JSON file, or standard input for "-"; on failure sets
// `message` to "FILE: reason".
std::optional<orvid::Value> readJsonFile(const std::string& path, std::string& message);

// Whether INPUT names a document to fetch: an http:// or https:// address.
bool isAddress(const std::string& input);

// A context named on the command line (--context, --expand-context): an
// address as it is, for the loader to fetch; otherwise a JSON file's
// "@context" entry, or the whole file. Nothing, with `message` set, when
// the file cannot be read.
std::optional<orvid::Value> readContextArgument(const std::string& given, std::string& message);

// Why a document read from a file, standard input or a stream line that
// is a JSON string is refused: only the command line names documents to
// fetch, so what an input holds never makes the tool send a request.
extern const char* const kStringDocument;

// Compact JSON, or indented with four spaces for --pretty.
orvid::JsonWriteOptions writeOptionsFor(bool pretty);

// Where the output goes and how it looks, shared by the commands.
struct OutputArguments {
  std::string path = "-";
  bool pretty = false;
};

OptionGroup outputOptions(OutputArguments& args);

// The output of one run: standard output, or a file that is only put in
// place when the run succeeds. The text goes to a temporary file beside
// the named one, renamed over it by `commit`; until then the named file
// stays as it was (or absent), and a run that fails or is abandoned
// removes the temporary file. Not for use by several threads at once.
class Output {
 public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  // Removes the temporary file of an output not committed.
  ~Output();

  // Directs the output to `path`, "-" for standard output. False, with
  // `message` set to "PATH: reason", when no file can be made there.
  bool open(const std::string& path, std::string& message);

  // False once writing has failed.
  bool write(std::string_view text);

  // Ends a run that succeeded: flushes everything and, for a file, puts it
  // in place. False, with `message` set, when that fails; the named file is
  // then as it was.
  bool commit(std::string& message);

  // Ends a run that failed: a temporary file is removed, leaving the named
  // file as it was. What went to standard output is flushed: it stays
  // written.
  void discard();

 private:
  std::FILE* stream_ = stdout;
  std::string path_;       // the named file; empty for standard output
  std::string temporary_;  // the file being written, until committed or discarded
};

}  // namespace orvid::cli
