// Benchmarks of reading, writing and expanding generated JSON-LD documents,
// and of context processing, with a JSON parse-and-print floor to compare
// against.
//
// Documents of about 20 KB, 2 MB and 60 MB, a stream of 10,000 small
// documents (each benchmark runs over every line), contexts of 200 and
// 2,000 terms and a document whose every node carries a context of its
// own. Throughput is always of input bytes. Every benchmark runs its work
// once before timing and stops with an error if that fails, so a broken
// build reports a failure instead of the speed of an error path; the exit
// status is then non-zero.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/generator.hpp"
#include "orvid/orvid.hpp"

namespace {

bool anyFailed = false;

// Stops the benchmark with `message`, which must outlive the run: the
// library keeps the pointer.
void fail(benchmark::State& state, std::string message) {
  static std::deque<std::string> messages;
  anyFailed = true;
  state.SkipWithError(messages.emplace_back(std::move(message)).c_str());
}

// The input of one row of benchmarks: one document, or many processed one
// after another.
struct Corpus {
  std::string text;
  std::vector<std::string_view> pieces;
  // Parsed once, on first use; `error` holds what went wrong, if anything.
  std::vector<orvid::Value> parsed;
  bool parsedDone = false;
  bool expandChecked = false;
  std::string error;
};

std::string makeText(const std::string& name) {
  if (name == "20KB") return orvid::bench::generateDocument(20'000);
  if (name == "2MB") return orvid::bench::generateDocument(2'000'000);
  if (name == "60MB") return orvid::bench::generateDocument(60'000'000);
  if (name == "stream") return orvid::bench::generateStream(10'000);
  return orvid::bench::generateEmbeddedContextDocument(2'000);
}

// Generated once per process, then kept: the 60 MB document alone takes
// seconds to make.
Corpus& corpus(const std::string& name) {
  static std::map<std::string, std::unique_ptr<Corpus>> corpora;
  std::unique_ptr<Corpus>& slot = corpora[name];
  if (slot) return *slot;
  slot = std::make_unique<Corpus>();
  slot->text = makeText(name);
  if (name != "stream") {
    slot->pieces.push_back(slot->text);
  } else {
    std::string_view rest = slot->text;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      slot->pieces.push_back(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
  return *slot;
}

// Parses the corpus once; false (after failing the benchmark) on an error.
bool ensureParsed(benchmark::State& state, Corpus& c) {
  if (!c.parsedDone) {
    c.parsedDone = true;
    for (std::string_view piece : c.pieces) {
      auto [value, err] = orvid::ParseJSON(piece);
      if (err) {
        c.error = "ParseJSON: " + std::string(err.message());
        break;
      }
      c.parsed.push_back(std::move(value));
    }
  }
  if (!c.error.empty()) fail(state, c.error);
  return c.error.empty();
}

// Expands and writes every piece once, untimed; false on any error.
bool ensureExpands(benchmark::State& state, Corpus& c) {
  if (!ensureParsed(state, c)) return false;
  if (!c.expandChecked) {
    c.expandChecked = true;
    for (const orvid::Value& document : c.parsed) {
      orvid::API api{std::make_shared<orvid::Options>()};
      auto [expanded, err] = api.Expand(document);
      if (err) {
        c.error = "Expand: " + std::string(err.message());
        break;
      }
      if (expanded->empty()) {
        c.error = "Expand: the document expands to nothing";
        break;
      }
      if (auto written = orvid::WriteJSON(orvid::Value(expanded)); written.error) {
        c.error = "WriteJSON: " + std::string(written.error.message());
        break;
      }
    }
  }
  if (!c.error.empty()) fail(state, c.error);
  return c.error.empty();
}

void reportInput(benchmark::State& state, const Corpus& c) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(c.text.size()));
  state.counters["input_bytes"] = static_cast<double>(c.text.size());
  state.counters["documents"] = static_cast<double>(c.pieces.size());
}

void BM_Parse(benchmark::State& state, const char* name) {
  Corpus& c = corpus(name);
  if (!ensureParsed(state, c)) return;
  for (auto _ : state) {
    for (std::string_view piece : c.pieces) {
      auto result = orvid::ParseJSON(piece);
      benchmark::DoNotOptimize(result.value);
    }
  }
  reportInput(state, c);
}

void BM_Write(benchmark::State& state, const char* name) {
  Corpus& c = corpus(name);
  if (!ensureParsed(state, c)) return;
  for (const orvid::Value& document : c.parsed) {
    if (auto written = orvid::WriteJSON(document); written.error) {
      return fail(state, "WriteJSON: " + std::string(written.error.message()));
    }
  }
  for (auto _ : state) {
    for (const orvid::Value& document : c.parsed) {
      auto result = orvid::WriteJSON(document);
      benchmark::DoNotOptimize(result.value.data());
    }
  }
  reportInput(state, c);
}

void BM_Expand(benchmark::State& state, const char* name) {
  Corpus& c = corpus(name);
  if (!ensureExpands(state, c)) return;
  for (auto _ : state) {
    for (const orvid::Value& document : c.parsed) {
      orvid::API api{std::make_shared<orvid::Options>()};
      auto result = api.Expand(document);
      benchmark::DoNotOptimize(result.value);
    }
  }
  reportInput(state, c);
}

// What `orvid expand` does: read the text, expand it, write the result.
void BM_WholePath(benchmark::State& state, const char* name) {
  Corpus& c = corpus(name);
  if (!ensureExpands(state, c)) return;
  // As the tool does it: items are written as they are expanded. The text
  // is collected whole, as the floor's is.
  for (auto _ : state) {
    for (std::string_view piece : c.pieces) {
      auto document = orvid::ParseJSON(piece);
      orvid::API api{std::make_shared<orvid::Options>()};
      std::string out;
      orvid::JsonArrayWriter writer({}, [&](std::string_view text) {
        out += text;
        return true;
      });
      orvid::Error err =
          api.ExpandEach(document.value, [&](orvid::Value item) { return writer.add(item); });
      if (err || (err = writer.finish())) return fail(state, std::string(err.message()));
      benchmark::DoNotOptimize(out.data());
    }
  }
  reportInput(state, c);
}

// The least any expansion tool must do: parse the text and print it again.
void BM_Floor(benchmark::State& state, const char* name) {
  Corpus& c = corpus(name);
  simdjson::dom::parser parser;
  for (std::string_view piece : c.pieces) {
    simdjson::dom::element root;
    if (auto err = parser.parse(piece.data(), piece.size()).get(root)) {
      return fail(state, std::string("simdjson: ") + simdjson::error_message(err));
    }
  }
  for (auto _ : state) {
    for (std::string_view piece : c.pieces) {
      simdjson::dom::element root;
      if (parser.parse(piece.data(), piece.size()).get(root) != simdjson::SUCCESS) {
        fail(state, "simdjson failed while timed");
        break;
      }
      std::string out = simdjson::to_string(root);
      benchmark::DoNotOptimize(out.data());
    }
  }
  reportInput(state, c);
}

// ---------------------------------------------------------------------------
// Context processing

struct ContextInput {
  std::string text;
  orvid::Value local;
  orvid::Context initial;  // fresh from `init`, base on the host of every IRI
  orvid::Context processed;
  std::string error;
};

ContextInput& contextInput(std::size_t terms) {
  static std::map<std::size_t, std::unique_ptr<ContextInput>> inputs;
  std::unique_ptr<ContextInput>& slot = inputs[terms];
  if (slot) return *slot;
  slot = std::make_unique<ContextInput>();
  ContextInput& in = *slot;
  in.text = orvid::bench::generateContext(terms);
  auto options = std::make_shared<orvid::Options>();
  options->Base = orvid::bench::kContextBase;
  in.initial.init(options);
  auto [local, parseErr] = orvid::ParseJSON(in.text);
  if (parseErr) {
    in.error = "ParseJSON: " + std::string(parseErr.message());
    return in;
  }
  in.local = std::move(local);
  auto [processed, err] = orvid::parse(in.initial, in.local);
  if (err) {
    in.error = "parse: " + std::string(err.message());
  } else if (processed.termDefinitions.size() != terms) {
    in.error = "parse: " + std::to_string(processed.termDefinitions.size()) + " terms defined";
  }
  in.processed = std::move(processed);
  return in;
}

// `repeated`: the same local context on the same active context every time,
// which context processing may answer from its cache of recent results.
// Otherwise each round starts from a base of its own, so nothing is reused.
void BM_ContextParse(benchmark::State& state, std::size_t terms, bool repeated) {
  ContextInput& in = contextInput(terms);
  if (!in.error.empty()) return fail(state, in.error);
  std::size_t round = 0;
  for (auto _ : state) {
    if (repeated) {
      auto result = orvid::parse(in.initial, in.local);
      benchmark::DoNotOptimize(result.value);
    } else {
      auto options = std::make_shared<orvid::Options>(*in.initial.options);
      options->Base += std::to_string(round++);
      orvid::Context initial;
      initial.init(options);
      auto result = orvid::parse(initial, in.local);
      benchmark::DoNotOptimize(result.value);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(terms));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(in.text.size()));
}

// Documents that each name one remote context of `terms` terms, expanded
// one after another as the tool's stream does, through a loader that keeps
// what it has loaded: after the first few, each context application is
// answered from the kept result.
void BM_RemoteContextStream(benchmark::State& state, std::size_t terms) {
  ContextInput& in = contextInput(terms);
  if (!in.error.empty()) return fail(state, in.error);
  constexpr std::size_t kLines = 5000;
  constexpr const char* kIri = "https://w3id.org/remote/context.jsonld";
  auto loader = std::make_shared<orvid::PreloadedLoader>();
  orvid::Object wrapper = orvid::NewObject();
  wrapper->append("@context", in.local);
  loader->preload(kIri, orvid::Value(wrapper));
  std::vector<orvid::Value> lines;
  for (std::size_t i = 0; i < kLines; ++i) {
    auto [line, err] = orvid::ParseJSON(R"({"@context": ")" + std::string(kIri) +
                                        R"(", "@id": "https://w3id.org/n/)" + std::to_string(i) +
                                        R"(", "name": "line"})");
    if (err) return fail(state, std::string(err.message()));
    lines.push_back(std::move(line));
  }
  for (auto _ : state) {
    for (const orvid::Value& line : lines) {
      auto options = std::make_shared<orvid::Options>();
      options->DocumentLoader = loader;
      auto [expanded, err] = orvid::API{options}.Expand(line);
      if (err) return fail(state, std::string(err.message()));
      benchmark::DoNotOptimize(expanded);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLines));
}

// One local context naming `count` distinct remote contexts: linear in
// their number.
void BM_ManyRemoteContexts(benchmark::State& state, std::size_t count) {
  auto loader = std::make_shared<orvid::PreloadedLoader>();
  orvid::Array references = orvid::NewArray();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string iri = "https://w3id.org/many/" + std::to_string(i);
    // A document of its own each, so no kept result stands in for another.
    auto [document, err] = orvid::ParseJSON(R"({"@context": {}})");
    if (err) return fail(state, std::string(err.message()));
    loader->preload(iri, std::move(document));
    references->push_back(orvid::Value(iri));
  }
  auto options = std::make_shared<orvid::Options>();
  options->DocumentLoader = loader;
  options->MaxRemoteContexts = count;
  orvid::Context initial;
  initial.init(options);
  for (auto _ : state) {
    auto [context, parseErr] = orvid::parse(initial, orvid::Value(references));
    if (parseErr) return fail(state, std::string(parseErr.message()));
    benchmark::DoNotOptimize(context);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

// `count` terms that all map to one IRI, and `count` more under it: each of
// the latter has every one of the former as a candidate prefix.
void BM_SerializeSharedPrefixes(benchmark::State& state, std::size_t count) {
  orvid::Object local = orvid::NewObject();
  for (std::size_t i = 0; i < count; ++i) {
    local->append("p" + std::to_string(i), orvid::Value("https://w3id.org/shared/"));
  }
  for (std::size_t i = 0; i < count; ++i) {
    local->append("t" + std::to_string(i),
                  orvid::Value("https://w3id.org/shared/t" + std::to_string(i)));
  }
  auto options = std::make_shared<orvid::Options>();
  options->Base = orvid::bench::kContextBase;
  orvid::Context initial;
  initial.init(options);
  auto [processed, err] = orvid::parse(initial, orvid::Value(local));
  if (err) return fail(state, err.describe());
  for (auto _ : state) {
    orvid::Context copy = processed.clone();
    auto [serialized, serializeErr] = copy.serialize();
    if (serializeErr) return fail(state, serializeErr.describe());
    benchmark::DoNotOptimize(serialized);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2 * count));
}

// Built on a fresh copy each time: a context keeps its inverse once built.
void BM_GetInverse(benchmark::State& state, std::size_t terms) {
  ContextInput& in = contextInput(terms);
  if (!in.error.empty()) return fail(state, in.error);
  if (orvid::Context copy = in.processed.clone(); !copy.getInverse() || copy.inverse->empty()) {
    return fail(state, "getInverse: empty inverse context");
  }
  for (auto _ : state) {
    orvid::Context copy = in.processed.clone();
    orvid::Object inverse = copy.getInverse();
    benchmark::DoNotOptimize(inverse);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(terms));
}

// On a context whose inverse is already built, so that this measures
// serialisation alone; BM_GetInverse measures the rest.
void BM_Serialize(benchmark::State& state, std::size_t terms) {
  ContextInput& in = contextInput(terms);
  if (!in.error.empty()) return fail(state, in.error);
  orvid::Context context = in.processed.clone();
  context.getInverse();
  if (auto [serialized, err] = context.serialize(); err) {
    return fail(state, "serialize: " + std::string(err.message()));
  } else if (!serialized || !serialized->contains("@context")) {
    return fail(state, "serialize: no \"@context\" written");
  }
  for (auto _ : state) {
    auto result = context.serialize();
    benchmark::DoNotOptimize(result.value);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(terms));
}

}  // namespace

int main(int argc, char** argv) {
  // Rows in the order they run: each document's row together, so the
  // large inputs are made once and reused.
  for (const char* name : {"20KB", "2MB", "60MB", "stream"}) {
    const std::string suffix = std::string("/") + name;
    benchmark::RegisterBenchmark(("Parse" + suffix).c_str(), BM_Parse, name)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Write" + suffix).c_str(), BM_Write, name)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Expand" + suffix).c_str(), BM_Expand, name)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("WholePath" + suffix).c_str(), BM_WholePath, name)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Floor" + suffix).c_str(), BM_Floor, name)
        ->Unit(benchmark::kMillisecond);
  }
  for (std::size_t terms : {std::size_t{200}, std::size_t{2000}}) {
    benchmark::RegisterBenchmark(("ContextParse/" + std::to_string(terms)).c_str(), BM_ContextParse,
                                 terms, false)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("ContextParseRepeated/2000", BM_ContextParse, std::size_t{2000},
                               true)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("GetInverse/2000", BM_GetInverse, std::size_t{2000})
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Serialize/2000", BM_Serialize, std::size_t{2000})
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("SerializeSharedPrefixes/20000", BM_SerializeSharedPrefixes,
                               std::size_t{20000})
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("RemoteContextStream/2000", BM_RemoteContextStream,
                               std::size_t{2000})
      ->Unit(benchmark::kMillisecond);
  for (std::size_t count : {std::size_t{2000}, std::size_t{20000}}) {
    benchmark::RegisterBenchmark(("ManyRemoteContexts/" + std::to_string(count)).c_str(),
                                 BM_ManyRemoteContexts, count)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Expand/embedded", BM_Expand, "embedded")
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("WholePath/embedded", BM_WholePath, "embedded")
      ->Unit(benchmark::kMillisecond);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return anyFailed ? 1 : 0;
}
