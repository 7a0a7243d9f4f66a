#include "cli/stream.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvid/detail/orderedParallel.hpp"

namespace orvid::cli {
namespace {

// Lines handed to a thread at once. Enough blocks that each thread gets
// a few dozen, so that none waits long for the others at the end; no more
// than 256 KiB of input in one, so that the lines in flight stay few when
// they are large; and no more than 512 lines, past which a stream of short
// lines gains nothing from fewer hand-overs.
std::size_t blockSizeFor(std::size_t inputBytes, std::size_t lines, unsigned threads) {
  constexpr std::size_t kBlocksPerThread = 32;
  constexpr std::size_t kMaxBlockBytes = std::size_t{256} << 10;
  constexpr std::size_t kMaxBlockLines = 512;
  const std::size_t average =
      std::max<std::size_t>(inputBytes / std::max<std::size_t>(lines, 1), 1);
  const std::size_t perThread = lines / (std::size_t{std::max(threads, 1u)} * kBlocksPerThread);
  return std::clamp<std::size_t>(std::min(perThread, kMaxBlockBytes / average), 1, kMaxBlockLines);
}

}  // namespace

bool isBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r") == std::string_view::npos;
}

std::optional<orvid::Value> lineDocument(std::string_view text, std::string& error) {
  auto [document, err] = orvid::ParseJSON(text);
  if (err) {
    error = err.describe();
    return std::nullopt;
  }
  if (document.isString()) {
    error = kStringDocument;
    return std::nullopt;
  }
  return std::move(document);
}

int runStream(const std::string& input, unsigned jobs, bool keepGoing, Output& output,
              const std::function<LineOutcome(std::size_t, std::string_view)>& process) {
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
    return std::string_view(input.data() + starts[i], end - starts[i]);
  };

  constexpr std::size_t kWriteBytes = std::size_t{1} << 20;
  std::string pending;  // results not yet written
  bool writeFailed = false;
  bool stopped = false;
  std::size_t documents = 0;
  std::size_t failures = 0;
  orvid::detail::OrderedParallelSettings settings;
  settings.threads = jobs;
  settings.blockSize = blockSizeFor(input.size(), lines, jobs);
  orvid::detail::runOrdered<LineOutcome>(
      lines, settings, [&](std::size_t i) { return process(i, lineAt(i)); },
      [&](std::size_t i, LineOutcome&& line) {
        if (line.blank) return true;
        ++documents;
        if (line.error.empty()) {
          pending += line.output;
          if (pending.size() < kWriteBytes) return true;
        }
        // The results before a failing line go out before its message.
        if (!output.write(pending)) {
          writeFailed = true;
          return false;
        }
        pending.clear();
        if (line.error.empty()) return true;
        failure("line " + std::to_string(i + 1) + ": " + line.error);
        ++failures;
        stopped = !keepGoing;
        return keepGoing;
      });
  // Going on past failures, the run ends by saying how many there were.
  if (keepGoing) {
    (void)failure(std::to_string(documents) + (documents == 1 ? " document" : " documents") +
                  " read, " + std::to_string(failures) + " failed");
  }

  if (stopped) {
    output.discard();
    return 1;
  }
  if (writeFailed || !output.write(pending)) {
    output.discard();
    return failure("cannot write the output");
  }
  // With --keep-going, the lines that failed were reported and left out,
  // as asked: the output of the others is kept.
  std::string message;
  if (!output.commit(message)) return failure(message);
  return failures != 0 ? 1 : 0;
}

}  // namespace orvid::cli
