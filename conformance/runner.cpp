/*
 * Runs conformance cases from files against the library and reports differences through a case
 * handle. A case first loads its input and whatever it compares against, stopping at the first
 * file it cannot read, and only then builds an API and calls it. Compaction and flattening share
 * one comparison that accepts either a document or an error message; compaction passes through it
 * three times, twice with a document rebuilt from streamed pieces. Separately, the code strips its
 * own flags from the command line and matches names against a pattern kept compiled between calls.
 */
#include "conformance/runner.hpp"

#include <re2/re2.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "orvid/api.hpp"
#include "orvid/documentLoader.hpp"
#include "orvid/jsonUtils.hpp"

namespace orvid::conformance {

// The separator precedes every item but the first, even an empty one: {"a", "", "b"} gives two
// spaces between a and b.
void CaseHandle::Error(std::initializer_list<std::string_view> items) const {
  std::string text;
  bool first = true;
  for (std::string_view item : items) {
    if (!first) text += ' ';
    text += item;
    first = false;
  }
  record_(text);
}

void testExpand(const std::string& inputFile, const std::string& outputFile, const CaseHandle& t) {
  const std::string directory(kCaseDirectory);
  auto [input, inputErr] = ReadJSONFromFile(directory + inputFile);
  if (inputErr) {
    t.Error({"Could not open input file"});
    return;
  }
  auto [expected, expectedErr] = ReadJSONFromFile(directory + outputFile);
  if (expectedErr) {
    t.Error({"Could not open output file"});
    return;
  }

  auto options = std::make_shared<Options>();
  options->Base = "";
  options->CompactArrays = true;
  options->DocumentLoader = NewDocumentLoader();
  API api{options};

  auto [result, err] = api.Expand(input);
  if (err) {
    t.Error({"Expansion failed with error ", err.message()});
    return;
  }

  // A document that cannot be rendered shows as empty text.
  const Value got(result);
  const std::string gotText = WriteIndentedJSON(got).value;
  const std::string expectedText = WriteIndentedJSON(expected).value;
  if (!deepEqual(got, expected)) {
    t.Error({"Expected:\n", expectedText, "\nGot:\n", gotText});
  }
}

namespace {

// What a compaction or flattening case expects: a document, or the message
// of an error.
struct Expectation {
  bool isError = false;
  Value document;
  std::string message;
};

// Reads "<stem>-out.jsonld" or "<stem>-error.txt", whichever the case has.
// Reports a case with both or neither; false then.
bool readExpectation(const std::string& stem, Expectation& want, const CaseHandle& t) {
  const std::string directory(kCaseDirectory);
  const std::string outputFile = directory + stem + "-out.jsonld";
  const std::string errorFile = directory + stem + "-error.txt";
  // Both names are probed first, so that a case with two answers is rejected instead of one
  // silently winning.
  const bool hasOutput = std::filesystem::exists(outputFile);
  const bool hasError = std::filesystem::exists(errorFile);
  if (hasOutput && hasError) {
    t.Error({"Case has both an output file and an error file"});
    return false;
  }
  if (hasError) {
    std::ifstream in(errorFile);
    if (!in.is_open()) {
      t.Error({"Could not open error file"});
      return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    want.isError = true;
    want.message = text.str();
    // The message is one line; an editor's final newline is not part of it.
    while (!want.message.empty() && std::isspace(static_cast<unsigned char>(want.message.back()))) {
      // Runs until a non-space character or an empty string is reached, so "bad term \r\n" becomes
      // "bad term". The cast is needed because std::isspace is undefined for negative char values.
      want.message.pop_back();
    }
    return true;
  }
  // A case with neither file also comes here, since only hasError was tested, and is reported
  // through the failed read.
  auto [expected, expectedErr] = ReadJSONFromFile(outputFile);
  if (expectedErr) {
    t.Error({"Could not open output file"});
    return false;
  }
  want.document = expected;
  return true;
}

// Reads the "@context" entry of "<stem>-context.jsonld" into `context`. A
// missing file leaves it null when `optional`, and is reported otherwise.
bool readContext(const std::string& stem, bool optional, Value& context, const CaseHandle& t) {
  const std::string contextFile = std::string(kCaseDirectory) + stem + "-context.jsonld";
  if (optional && !std::filesystem::exists(contextFile)) return true;
  auto [document, err] = ReadJSONFromFile(contextFile);
  if (err) {
    t.Error({"Could not open context file"});
    return false;
  }
  const Object* object = document.asObject();
  // The pointer is null for another kind of value, and the handle it points to can itself be
  // empty, so both are tested before find. An entry holding JSON null still gives a pointer, so a
  // null context counts as present.
  const Value* entry = object && *object ? (*object)->find("@context") : nullptr;
  if (entry == nullptr) {
    t.Error({"Context file has no @context entry"});
    return false;
  }
  context = *entry;
  return true;
}

API caseApi(const CaseOptions& caseOptions) {
  auto options = std::make_shared<Options>();
  options->Base = caseOptions.base;
  options->CompactArrays = caseOptions.compactArrays;
  options->DocumentLoader = NewDocumentLoader();
  return API{options};
}

// Compares the outcome of `call` with what the case expects, and reports a
// difference: documents as indented JSON (an unwritable one as empty
// text), errors by their message.
void checkOutcome(const std::string& call, const Value& got, const Error& err,
                  const Expectation& want, const CaseHandle& t) {
  // An expected error must occur, and its message must equal the trimmed file text exactly. The
  // value in got is read only when err is unset, so callers may pass anything along with an error.
  if (want.isError) {
    if (!err) {
      t.Error({call, "succeeded; expected the error", want.message, "\nGot:\n",
               WriteIndentedJSON(got).value});
    } else if (err.message() != want.message) {
      t.Error(
          {call, "failed with error", err.describe() + ";", "expected the error", want.message});
    }
    return;
  }
  if (err) {
    t.Error({call, "failed with error", err.describe()});
    return;
  }
  if (!deepEqual(got, want.document)) {
    t.Error({call, "gave a different document. Expected:\n", WriteIndentedJSON(want.document).value,
             "\nGot:\n", WriteIndentedJSON(got).value});
  }
}

// The document `CompactEach` describes: its frame and nodes put together
// the way `Compact` returns them.
Result<Value> compactEachDocument(const API& api, const Value& input, const Value& context,
                                  unsigned threads) {
  CompactedFrame frame;
  // Counts frames to check two rules: the node callback refuses a node while this is 0, and after
  // the call anything but exactly 1 is an error.
  int begun = 0;
  Array nodes = NewArray();
  Error err = api.CompactEach(
      input, context,
      [&](const CompactedFrame& given) {
        frame = given;
        ++begun;
        return Error();
      },
      [&](Value node) {
        if (begun == 0) return NewError("a node came before the frame");
        // No lock guards nodes, frame or begun, so this relies on CompactEach running the
        // callbacks one at a time, whatever the thread count.
        nodes->push_back(std::move(node));
        return Error();
      },
      threads);
  if (err) return {{}, err};
  if (begun != 1) {
    return {{}, NewError("the frame was given " + std::to_string(begun) + " times")};
  }
  Object document = NewObject();
  // One node with loneNodeStandsAlone set has its entries lifted to the top level; several nodes,
  // or one without the flag, go in an array under graphKey. With no nodes, at most the context is
  // added.
  if (nodes->size() == 1 && frame.loneNodeStandsAlone) {
    const Object* node = (*nodes)[0].asObject();
    if (node == nullptr) return {{}, NewError("the lone node is not an object")};
    if (*node) {
      for (const auto& entry : **node) document->set(entry.key.view(), entry.value);
    }
  } else if (!nodes->empty()) {
    document->set(frame.graphKey, Value(nodes));
  }
  if (!frame.context.isNull()) document->set("@context", frame.context);
  return {Value(document), {}};
}

}  // namespace

void testCompact(const std::string& stem, const CaseOptions& options, const CaseHandle& t) {
  auto [input, inputErr] = ReadJSONFromFile(std::string(kCaseDirectory) + stem + "-in.jsonld");
  if (inputErr) {
    t.Error({"Could not open input file"});
    return;
  }
  Value context;
  if (!readContext(stem, false, context, t)) return;
  Expectation want;
  if (!readExpectation(stem, want, t)) return;

  const API api = caseApi(options);
  auto [result, err] = api.Compact(input, context);
  checkOutcome("Compact", err ? Value() : Value(result), err, want, t);
  // The streaming form must give the same document, in the same order.
  for (unsigned threads : {1u, 3u}) {
    // Each thread count is checked against the same expectation, error cases included, so one case
    // can record up to three failures, told apart by the call name.
    auto [streamed, streamErr] = compactEachDocument(api, input, context, threads);
    checkOutcome("CompactEach on " + std::to_string(threads) + " thread(s)", streamed, streamErr,
                 want, t);
  }
}

void testFlatten(const std::string& stem, const CaseOptions& options, const CaseHandle& t) {
  auto [input, inputErr] = ReadJSONFromFile(std::string(kCaseDirectory) + stem + "-in.jsonld");
  if (inputErr) {
    t.Error({"Could not open input file"});
    return;
  }
  Value context;
  // With no context file, context stays null and Flatten gets that null.
  if (!readContext(stem, true, context, t)) return;
  Expectation want;
  if (!readExpectation(stem, want, t)) return;

  auto [result, err] = caseApi(options).Flatten(input, context);
  checkOutcome("Flatten", result, err, want, t);
}

bool takeRunnerFlags(int& argc, char** argv, RunnerFlags& flags, std::string_view program) {
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Only the copy loses a dash, so "--test.v" is recognised as "-test.v" while an argument
    // passed on keeps its original spelling.
    if (arg.rfind("--", 0) == 0 && arg.rfind("--gtest", 0) != 0) arg.erase(0, 1);
    if (arg == "-test.v" || arg == "-test.v=true") {
      flags.verbose = true;
    } else if (arg == "-test.v=false") {
      flags.verbose = false;
    } else if (arg.rfind("-test.run=", 0) == 0) {
      flags.pattern = arg.substr(std::strlen("-test.run="));
    } else if (arg == "-test.run") {
      if (i + 1 >= argc) {
        std::cerr << program << ": -test.run needs a pattern\n";
        return false;
      }
      // Takes the next argument whatever it looks like: "-test.run -test.v" sets the pattern to
      // "-test.v" and leaves verbose alone.
      flags.pattern = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  argc = static_cast<int>(rest.size());
  // Rewrites argv in place: "run -test.v --gtest_list_tests" ends as argc 2 with "run" and
  // "--gtest_list_tests". The earlier return of false leaves argc and argv as they were, though
  // flags may already have changed.
  for (int i = 0; i < argc; ++i) argv[i] = rest[i];
  return true;
}

namespace {
// The pattern last compiled, and its compiled form.
std::string matchPat;
// Null when no usable pattern is held. It changes together with matchPat and without a lock, so
// matchString needs calls from one thread at a time.
std::unique_ptr<RE2> matchRe;
}  // namespace

std::pair<bool, Error> matchString(const std::string& pat, const std::string& str) {
  // A failed compile leaves matchRe null but matchPat set, so testing matchRe too makes the same
  // bad pattern compile again and return its error each time.
  if (!matchRe || pat != matchPat) {
    matchPat = pat;
    RE2::Options options;
    options.set_log_errors(false);
    matchRe = std::make_unique<RE2>(pat, options);
    if (!matchRe->ok()) {
      // The message is built before the reset, because error() reads from the object being
      // destroyed.
      Error err = NewError("invalid pattern \"" + pat + "\": " + matchRe->error());
      matchRe.reset();
      return {false, err};
    }
  }
  return {RE2::PartialMatch(str, *matchRe), {}};
}

const void* cachedPattern() { return matchRe.get(); }

}  // namespace orvid::conformance
