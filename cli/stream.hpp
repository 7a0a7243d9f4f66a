// Streams of documents, one per input line, processed on several threads
// and written in input order.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/io.hpp"

namespace orvid::cli {

// What became of one line of a stream.
struct LineOutcome {
  std::string output;  // the text to write for the line, newline included
  std::string error;   // why the line failed; empty when it did not
  bool blank = false;  // nothing to process: skipped
};

// Whether a line holds nothing but spaces, tabs and a carriage return.
bool isBlank(std::string_view text);

// The document a line holds; nothing, with `error` set, when it is not JSON
// or is a JSON string: the library would fetch a document a string names,
// and what a stream holds must never make the tool send a request of its
// own accord.
std::optional<orvid::Value> lineDocument(std::string_view text, std::string& error);

// Hands every line of `input` to `process` (with its index, from 0) on
// `jobs` threads, and writes the outputs to `output` in input order as they
// come. `process` is called from several threads at once. The threads live
// for the whole run, so what each keeps for reuse carries from line to
// line, and they run a bounded window ahead of the writing, so memory is
// bounded by the window, not the stream. A failing line stops the run with
// "orvid: line N: MESSAGE"; with `keepGoing` each is reported and left out
// and the status is 1 at the end. Commits or discards `output`; returns the
// exit status.
int runStream(const std::string& input, unsigned jobs, bool keepGoing, Output& output,
              const std::function<LineOutcome(std::size_t, std::string_view)>& process);

}  // namespace orvid::cli
