#include "cli/io.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "orvid/jsonUtils.hpp"

namespace orvid::cli {
namespace {

// The temporary file of the output being written, for the signal handler
// to remove: a run stopped by Ctrl-C or `kill` leaves no FILE.XXXXXX
// behind. Written only while no handler can read it (`pending` clear).
char pendingPath[4096];
volatile sig_atomic_t pending = 0;

extern "C" void onStop(int signal) {
  if (pending) ::unlink(pendingPath);
  static const char kMessage[] = "orvid: interrupted\n";
  (void)!::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  ::_exit(128 + signal);
}

// Keeps `path` as the file to remove on SIGINT or SIGTERM, installing the
// handlers on first use. A path too long to keep is left to the system.
void removeOnStop(const std::string& path) {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = &onStop;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM}) {
      struct sigaction previous {};
      // A signal ignored by the parent (a background job) stays ignored.
      if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
      ::sigaction(signal, &action, nullptr);
    }
    return true;
  }();
  (void)installed;
  pending = 0;
  if (path.size() >= sizeof pendingPath) return;
  std::memcpy(pendingPath, path.c_str(), path.size() + 1);
  pending = 1;
}

void forgetOnStop() { pending = 0; }

}  // namespace

int failure(std::string_view message) {
  std::cerr << "orvid: " << message << "\n";
  return 1;
}

std::string displayName(const std::string& path) { return path == "-" ? "<stdin>" : path; }

bool isAddress(const std::string& input) {
  return input.rfind("http://", 0) == 0 || input.rfind("https://", 0) == 0;
}

const char* const kStringDocument =
    "the document is a JSON string, not an object or array (to fetch a document, name its "
    "address as INPUT)";

orvid::JsonWriteOptions writeOptionsFor(bool pretty) {
  return pretty ? orvid::JsonWriteOptions{4, true} : orvid::JsonWriteOptions{0, false};
}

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
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, file);
    text.append(chunk, n);
    if (n < sizeof chunk) break;
  }
  const bool failed = std::ferror(file) != 0;
  if (failed) reason = std::strerror(errno);
  if (file != stdin) std::fclose(file);
  return !failed;
}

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
    message = displayName(path) + ": " + err.describe();
    return std::nullopt;
  }
  return value;
}

OptionGroup outputOptions(OutputArguments& args) {
  return {
      "output",
      {{"-o,--output", "FILE",
        "write to FILE instead of standard output; FILE is replaced only once the whole "
        "run has succeeded, and left as it was otherwise",
        Text{&args.path}},
       {"-p,--pretty", nullptr, "indent four spaces per level, keys sorted", Flag{&args.pretty}}}};
}

Output::~Output() { discard(); }

bool Output::open(const std::string& path, std::string& message) {
  if (path == "-") return true;
  auto fail = [&](int error) {
    message = path + ": " + std::strerror(error);
    return false;
  };
  // The file replaced keeps its permissions; a new one gets those of any
  // file made here (0666 less the umask), not the private ones of a
  // temporary file.
  mode_t mode;
  if (struct stat info{}; ::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return fail(EISDIR);
    mode = info.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  // Beside the file, so the rename that puts it in place stays on one file
  // system and replaces the file in one step.
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return fail(errno);
  std::FILE* stream = ::fchmod(fd, mode) == 0 ? ::fdopen(fd, "wb") : nullptr;
  if (stream == nullptr) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return fail(error);
  }
  stream_ = stream;
  path_ = path;
  temporary_ = std::move(temporary);
  removeOnStop(temporary_);
  return true;
}

bool Output::write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream_);
  return std::ferror(stream_) == 0;
}

bool Output::commit(std::string& message) {
  if (temporary_.empty()) {
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
    message = "cannot write the output";
    return false;
  }
  // On disk before it replaces the file, so no crash leaves an empty file
  // in place of a full one.
  const bool written =
      std::fflush(stream_) == 0 && std::ferror(stream_) == 0 && ::fsync(fileno(stream_)) == 0;
  const bool closed = std::fclose(stream_) == 0;
  stream_ = stdout;
  if (!written || !closed) {
    discard();
    message = "cannot write the output";
    return false;
  }
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    message = path_ + ": " + std::strerror(errno);
    discard();
    return false;
  }
  forgetOnStop();
  temporary_.clear();
  return true;
}

void Output::discard() {
  if (temporary_.empty()) {
    std::fflush(stdout);
    return;
  }
  if (stream_ != stdout) std::fclose(stream_);
  stream_ = stdout;
  ::unlink(temporary_.c_str());
  forgetOnStop();
  temporary_.clear();
}

std::optional<orvid::Value> readContextArgument(const std::string& given, std::string& message) {
  if (isAddress(given)) return orvid::Value(given);
  auto file = readJsonFile(given, message);
  if (!file) return std::nullopt;
  if (const orvid::Object* object = file->asObject(); object && *object) {
    if (const orvid::Value* inner = (*object)->find("@context")) return *inner;
  }
  return file;
}

}  // namespace orvid::cli
