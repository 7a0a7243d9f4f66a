// Benchmarks of reading, writing, expanding, compacting and flattening
// generated JSON-LD documents, and of context processing and term
// selection, with a JSON parse-and-print floor to compare against; and of
// compacting 5,000 small records one call each with one 2,000-term context.
//
// Documents of about 20 KB, 2 MB and 60 MB, a stream of 10,000 small
// documents (each benchmark runs over every line), contexts of 200 and
// 2,000 terms and a document whose every node carries a context of its
// own; and 10,000 credential-shaped documents, one a line, that name two
// remote JSON-LD 1.1 contexts with scoped terms (expanded in json-ld-1.1
// mode). Throughput is always of input bytes. Every benchmark runs its work
// once before timing and stops with an error if that fails, so a broken
// build reports a failure instead of the speed of an error path; the exit
// status is then non-zero.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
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
  bool compactChecked = false;
  bool flattenChecked = false;
  bool compact11Checked = false;
  bool flatten11Checked = false;
  bool frameChecked = false;
  std::string error;
};

// The document's own context: what the compaction benchmarks compact with.
orvid::Value contextOf(const orvid::Value& document) {
  const orvid::Object* object = document.asObject();
  const orvid::Value* context = object && *object ? (*object)->find("@context") : nullptr;
  return context ? *context : orvid::Value();
}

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

// What `orvid compact` does with one document: compact it with its own
// context and write the result, each node as it is compacted, into `out`.
// Written as `{"@context": ..., "@graph": [...]}`: without CompactArrays a
// document of nodes is always framed so.
orvid::Error compactIn(const char* mode, const orvid::Value& document, std::string& out) {
  auto options = std::make_shared<orvid::Options>();
  options->ProcessingMode = mode;
  orvid::API api{options};
  std::optional<orvid::JsonArrayWriter> writer;
  orvid::Error err = api.CompactEach(
      document, contextOf(document),
      [&](const orvid::CompactedFrame& frame) -> orvid::Error {
        out += '{';
        if (!frame.context.isNull()) {
          out += "\"@context\":";
          if (orvid::Error e = orvid::AppendJSON(out, frame.context)) return e;
          out += ',';
        }
        if (orvid::Error e = orvid::AppendJSON(out, orvid::Value(frame.graphKey))) return e;
        out += ':';
        writer.emplace(orvid::JsonWriteOptions{}, [&](std::string_view text) {
          out += text;
          return true;
        });
        return {};
      },
      [&](orvid::Value node) { return writer->add(node); });
  if (err || (err = writer->finish())) return err;
  out += '}';
  return {};
}

orvid::Error compactTo(const orvid::Value& document, std::string& out) {
  return compactIn("", document, out);
}
orvid::Error compactTo11(const orvid::Value& document, std::string& out) {
  return compactIn("json-ld-1.1", document, out);
}

// What `orvid flatten` does with one document and no context: flatten it
// and write the result into `out`.
orvid::Error flattenIn(const char* mode, const orvid::Value& document, std::string& out) {
  auto options = std::make_shared<orvid::Options>();
  options->ProcessingMode = mode;
  orvid::API api{options};
  auto [flattened, err] = api.Flatten(document);
  if (err) return err;
  return orvid::AppendJSON(out, flattened);
}
orvid::Error flattenTo(const orvid::Value& document, std::string& out) {
  return flattenIn("", document, out);
}
orvid::Error flattenTo11(const orvid::Value& document, std::string& out) {
  return flattenIn("json-ld-1.1", document, out);
}

// What `orvid frame` does with one document: frame it by one type, its
// people, with one property each, their address, the address nodes
// embedded, compacted with the document's own context, and write the
// result into `out`.
orvid::Error frameTo(const orvid::Value& document, std::string& out) {
  orvid::API api{std::make_shared<orvid::Options>()};
  orvid::Object frame = orvid::NewObject();
  frame->append("@context", contextOf(document));
  frame->append("@type", orvid::Value("http://xmlns.com/foaf/0.1/Person"));
  frame->append("@explicit", orvid::Value(true));
  frame->append("http://schema.org/address", orvid::Value(orvid::NewObject()));
  auto [framed, err] = api.Frame(document, orvid::Value(frame));
  if (err) return err;
  return orvid::AppendJSON(out, orvid::Value(framed));
}

// Compacts or flattens every piece once, untimed; false on any error.
bool ensureWorks(benchmark::State& state, Corpus& c, bool& checked, const char* what,
                 orvid::Error (*run)(const orvid::Value&, std::string&)) {
  if (!ensureParsed(state, c)) return false;
  if (!checked) {
    checked = true;
    for (const orvid::Value& document : c.parsed) {
      std::string out;
      if (orvid::Error err = run(document, out)) {
        c.error = std::string(what) + ": " + err.describe();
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

// Expands every document with the processing mode `mode` (empty: the
// default, json-ld-1.0).
void BM_Expand(benchmark::State& state, const char* name, const char* mode = "") {
  Corpus& c = corpus(name);
  if (!ensureExpands(state, c)) return;
  auto options = std::make_shared<orvid::Options>();
  options->ProcessingMode = mode;
  for (auto _ : state) {
    for (const orvid::Value& document : c.parsed) {
      orvid::API api{options};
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

// Parse, compact with the document's own context, write: as BM_WholePath
// does for expansion.
void BM_Compact(benchmark::State& state, const char* name, bool v11) {
  Corpus& c = corpus(name);
  auto run = v11 ? compactTo11 : compactTo;
  if (!ensureWorks(state, c, v11 ? c.compact11Checked : c.compactChecked, "Compact", run)) {
    return;
  }
  for (auto _ : state) {
    for (std::string_view piece : c.pieces) {
      auto document = orvid::ParseJSON(piece);
      std::string out;
      if (orvid::Error err = run(document.value, out)) return fail(state, err.describe());
      benchmark::DoNotOptimize(out.data());
    }
  }
  reportInput(state, c);
}

// Parse, frame, write.
void BM_Frame(benchmark::State& state, const char* name) {
  Corpus& c = corpus(name);
  if (!ensureWorks(state, c, c.frameChecked, "Frame", frameTo)) return;
  for (auto _ : state) {
    for (std::string_view piece : c.pieces) {
      auto document = orvid::ParseJSON(piece);
      std::string out;
      if (orvid::Error err = frameTo(document.value, out)) return fail(state, err.describe());
      benchmark::DoNotOptimize(out.data());
    }
  }
  reportInput(state, c);
}

// Parse, flatten, write.
void BM_Flatten(benchmark::State& state, const char* name, bool v11) {
  Corpus& c = corpus(name);
  auto run = v11 ? flattenTo11 : flattenTo;
  if (!ensureWorks(state, c, v11 ? c.flatten11Checked : c.flattenChecked, "Flatten", run)) {
    return;
  }
  for (auto _ : state) {
    for (std::string_view piece : c.pieces) {
      auto document = orvid::ParseJSON(piece);
      std::string out;
      if (orvid::Error err = run(document.value, out)) return fail(state, err.describe());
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

// Small records that each name one remote context of `terms` terms, and
// what they are compacted with.
struct CompactStreamInput {
  std::shared_ptr<orvid::PreloadedLoader> loader;
  std::vector<orvid::Value> records;
  orvid::Value remote;  // the context's address
  orvid::Value local;   // the context itself
  std::string error;
};

constexpr std::size_t kCompactStreamRecords = 5000;
constexpr const char* kCompactStreamIri = "https://w3id.org/remote/records.jsonld";

CompactStreamInput& compactStreamInput(std::size_t terms) {
  static std::map<std::size_t, std::unique_ptr<CompactStreamInput>> inputs;
  std::unique_ptr<CompactStreamInput>& slot = inputs[terms];
  if (slot) return *slot;
  slot = std::make_unique<CompactStreamInput>();
  CompactStreamInput& in = *slot;
  ContextInput& context = contextInput(terms);
  if (!context.error.empty()) {
    in.error = context.error;
    return in;
  }
  in.loader = std::make_shared<orvid::PreloadedLoader>();
  orvid::Object wrapper = orvid::NewObject();
  wrapper->append("@context", context.local);
  in.loader->preload(kCompactStreamIri, orvid::Value(wrapper));
  in.remote = orvid::Value(kCompactStreamIri);
  in.local = context.local;
  for (std::size_t i = 0; i < kCompactStreamRecords; ++i) {
    const std::string n = std::to_string(i);
    auto [record, err] = orvid::ParseJSON(
        R"({"@context": ")" + std::string(kCompactStreamIri) +
        R"(", "@id": "https://w3id.org/records/)" + n +
        R"(", "issuer": "https://w3id.org/people/)" + std::to_string(i % 97) + R"(", "nonce": "n)" +
        n + R"(", "domain": "https://w3id.org/domains/)" + std::to_string(i % 13) +
        R"(", "created3": "day )" + std::to_string(i % 365) + R"("})");
    if (err) {
      in.error = "ParseJSON: " + std::string(err.message());
      return in;
    }
    in.records.push_back(std::move(record));
  }
  return in;
}

// `API::Compact` called once per record, as a caller looping over a stream
// does, each call with options of its own and the same context: its
// address, answered by a loader that hands out the same document each
// time (`remote`), or the context itself.
void BM_CompactStream(benchmark::State& state, std::size_t terms, bool remote) {
  CompactStreamInput& in = compactStreamInput(terms);
  if (!in.error.empty()) return fail(state, in.error);
  const orvid::Value& context = remote ? in.remote : in.local;
  auto compactOne = [&](const orvid::Value& record) {
    auto options = std::make_shared<orvid::Options>();
    options->DocumentLoader = in.loader;
    options->CompactArrays = true;
    return orvid::API{options}.Compact(record, context);
  };
  if (auto [compacted, err] = compactOne(in.records.front()); err) {
    return fail(state, "Compact: " + err.describe());
  } else if (!compacted->contains("issuer") || !compacted->contains("@context")) {
    return fail(state, "Compact: the record's terms were not used");
  }
  for (auto _ : state) {
    for (const orvid::Value& record : in.records) {
      auto [compacted, err] = compactOne(record);
      if (err) return fail(state, "Compact: " + err.describe());
      benchmark::DoNotOptimize(compacted);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(in.records.size()));
  state.counters["records"] = static_cast<double>(in.records.size());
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

// ---------------------------------------------------------------------------
// Term selection
//
// A document written with the terms of the 200-term context, expanded
// once. The 2,000-term context begins with the same 200 terms (both are
// drawn from one sequence), so compacting the document with either asks
// for the same term selections, and the time per selection should not grow
// with the number of terms. Compacting a document of one node and one
// property gives what does not depend on the document (processing the
// context, building its inverse); expanding the document gives what
// `Compact` spends before it compacts.

struct TermSelectionInput {
  orvid::Value document;  // expanded
  orvid::Value single;    // expanded: one node of one property
  std::map<std::size_t, orvid::Value> contexts;
  // Values and types of each that the compaction picks a term for.
  std::size_t selections = 0;
  std::size_t singleSelections = 0;
  std::string error;
};

constexpr std::size_t kTermSelectionNodes = 3000;
constexpr std::size_t kTermsPerNode = 20;

// A value in compacted form that fits `definition`: node references for
// reverse and "@id"-typed terms, a map for language and index containers,
// an array for lists and sets.
orvid::Value sampleFor(const orvid::Value& definition, std::size_t n) {
  const orvid::ObjectMap* object = definition.isObject() ? definition.getObject().get() : nullptr;
  const orvid::SharedString* container = object ? object->findString("@container") : nullptr;
  const orvid::SharedString* type = object ? object->findString("@type") : nullptr;
  const std::string iri = "https://w3id.org/things/" + std::to_string(n);
  orvid::Value one = orvid::Value("text " + std::to_string(n));
  if (object && object->contains("@reverse")) {
    orvid::Object node = orvid::NewObject();
    node->append("@id", orvid::Value(iri));
    one = orvid::Value(node);
  } else if (type && (*type == "@id" || *type == "@vocab")) {
    one = orvid::Value(iri);
  } else if (type) {
    one = orvid::Value(std::to_string(n));
  }
  if (container && (*container == "@language" || *container == "@index")) {
    orvid::Object map = orvid::NewObject();
    map->append(*container == "@language" ? "fr" : "first", one);
    map->append(*container == "@language" ? "de" : "second", one);
    return orvid::Value(map);
  }
  if (container && (*container == "@list" || *container == "@set")) {
    orvid::Array items = orvid::NewArray();
    items->push_back(one);
    items->push_back(one);
    return orvid::Value(items);
  }
  return one;
}

// The values and types of `expanded` that compaction picks a term for.
std::size_t termSelections(const orvid::Value& expanded) {
  std::size_t count = 0;
  std::vector<const orvid::Value*> pending{&expanded};
  while (!pending.empty()) {
    const orvid::Value* current = pending.back();
    pending.pop_back();
    if (const orvid::Array* items = current->asArray(); items && *items) {
      for (const orvid::Value& item : **items) pending.push_back(&item);
    } else if (const orvid::Object* object = current->asObject(); object && *object) {
      for (const auto& entry : **object) {
        const bool property = !orvid::isKeyword(entry.key);
        if ((property || entry.key == "@type") && entry.value.isArray() && entry.value.getArray()) {
          count += entry.value.getArray()->size();
        }
        if (property || entry.key == "@reverse" || entry.key == "@list") {
          pending.push_back(&entry.value);
        }
      }
    }
  }
  return count;
}

TermSelectionInput& termSelectionInput() {
  static TermSelectionInput in = [] {
    TermSelectionInput made;
    for (std::size_t terms : {std::size_t{200}, std::size_t{2000}}) {
      auto [context, err] = orvid::ParseJSON(orvid::bench::generateContext(terms));
      if (err) {
        made.error = "ParseJSON: " + std::string(err.message());
        return made;
      }
      made.contexts[terms] = std::move(context);
    }
    // Every term of the smaller context that names a property.
    std::vector<std::pair<std::string, orvid::Value>> usable;
    for (const auto& entry : *made.contexts[200].getObject()) {
      const orvid::ObjectMap* object =
          entry.value.isObject() ? entry.value.getObject().get() : nullptr;
      const orvid::SharedString* id = object ? object->findString("@id") : entry.value.asString();
      if (entry.key.starts_with('@') || entry.value.isNull() || (id && id->starts_with('@'))) {
        continue;
      }
      usable.emplace_back(entry.key.str(), entry.value);
    }
    auto options = std::make_shared<orvid::Options>();
    options->Base = orvid::bench::kContextBase;
    orvid::API api{options};
    auto expandNodes = [&](std::size_t nodes, std::size_t perNode) -> orvid::Result<orvid::Array> {
      orvid::Array graph = orvid::NewArray();
      for (std::size_t k = 0; k < nodes; ++k) {
        orvid::Object node = orvid::NewObject();
        node->append("@id", orvid::Value("https://w3id.org/nodes/" + std::to_string(k)));
        for (std::size_t i = 0; i < perNode; ++i) {
          const auto& [term, definition] = usable[(k * perNode + i) % usable.size()];
          node->append(term, sampleFor(definition, k));
        }
        graph->push_back(orvid::Value(node));
      }
      orvid::Object document = orvid::NewObject();
      document->append("@context", made.contexts[200]);
      document->append("@graph", orvid::Value(graph));
      return api.Expand(orvid::Value(document));
    };
    auto [document, err] = expandNodes(kTermSelectionNodes, kTermsPerNode);
    auto [single, singleErr] = expandNodes(1, 1);
    if (err || singleErr) {
      made.error = "Expand: " + (err ? err : singleErr).describe();
      return made;
    }
    made.document = orvid::Value(document);
    made.single = orvid::Value(single);
    made.selections = termSelections(made.document);
    made.singleSelections = termSelections(made.single);
    return made;
  }();
  return in;
}

// Compacts the document (`whole`) or the one-node document with the
// context of `terms` terms.
void BM_TermSelection(benchmark::State& state, std::size_t terms, bool whole) {
  TermSelectionInput& in = termSelectionInput();
  if (!in.error.empty()) return fail(state, in.error);
  const orvid::Value& input = whole ? in.document : in.single;
  auto options = std::make_shared<orvid::Options>();
  options->Base = orvid::bench::kContextBase;
  orvid::API api{options};
  if (auto [compacted, err] = api.Compact(input, in.contexts[terms]); err) {
    return fail(state, "Compact: " + err.describe());
  } else if (compacted->size() < 2) {
    return fail(state, "Compact: the document compacts to nothing");
  }
  for (auto _ : state) {
    auto result = api.Compact(input, in.contexts[terms]);
    benchmark::DoNotOptimize(result.value);
  }
  state.counters["selections"] = static_cast<double>(whole ? in.selections : in.singleSelections);
}

void BM_TermSelectionExpand(benchmark::State& state) {
  TermSelectionInput& in = termSelectionInput();
  if (!in.error.empty()) return fail(state, in.error);
  auto options = std::make_shared<orvid::Options>();
  options->Base = orvid::bench::kContextBase;
  orvid::API api{options};
  for (auto _ : state) {
    auto result = api.Expand(in.document);
    benchmark::DoNotOptimize(result.value);
  }
  state.counters["selections"] = static_cast<double>(in.selections);
}

// ---------------------------------------------------------------------------
// Credentials
//
// Credential-shaped documents, one a line, each naming the same two remote
// contexts of JSON-LD 1.1 (protected, with type- and property-scoped
// contexts), expanded in json-ld-1.1 mode with one shared `Options` whose
// loader answers the contexts from memory.

constexpr std::size_t kCredentialLines = 10000;

struct CredentialInput {
  orvid::bench::Credentials credentials;
  std::vector<std::string_view> lines;
  std::vector<orvid::Value> parsed;
  std::shared_ptr<orvid::Options> options;
  std::string error;
};

// Made, parsed and expanded once (untimed), then kept.
CredentialInput& credentialInput() {
  static const std::unique_ptr<CredentialInput> input = [] {
    auto in = std::make_unique<CredentialInput>();
    in->credentials = orvid::bench::generateCredentials(kCredentialLines);
    auto loader = std::make_shared<orvid::PreloadedLoader>();
    for (const orvid::bench::RemoteContext& context : in->credentials.contexts) {
      auto [document, err] = orvid::ParseJSON(context.text);
      if (err) {
        in->error = context.iri + ": " + std::string(err.message());
        return in;
      }
      loader->preload(context.iri, std::move(document));
    }
    in->options = std::make_shared<orvid::Options>();
    in->options->ProcessingMode = "json-ld-1.1";
    in->options->DocumentLoader = std::move(loader);
    const orvid::API api{in->options};
    std::string_view rest = in->credentials.ndjson;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      in->lines.push_back(line);
      auto [document, parseErr] = orvid::ParseJSON(line);
      if (parseErr) {
        in->error = "ParseJSON: " + std::string(parseErr.message());
        return in;
      }
      auto [expanded, err] = api.Expand(document);
      if (err || expanded->empty()) {
        in->error = "Expand, line " + std::to_string(in->lines.size()) + ": " +
                    (err ? err.describe() : std::string("expands to nothing"));
        return in;
      }
      in->parsed.push_back(std::move(document));
    }
    return in;
  }();
  return *input;
}

void reportCredentials(benchmark::State& state, const CredentialInput& in) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(in.credentials.ndjson.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(in.lines.size()));
  state.counters["input_bytes"] = static_cast<double>(in.credentials.ndjson.size());
  state.counters["documents"] = static_cast<double>(in.lines.size());
}

// `API::Expand` of every parsed line.
void BM_Credentials(benchmark::State& state) {
  CredentialInput& in = credentialInput();
  if (!in.error.empty()) return fail(state, in.error);
  const orvid::API api{in.options};
  for (auto _ : state) {
    for (const orvid::Value& document : in.parsed) {
      auto result = api.Expand(document);
      benchmark::DoNotOptimize(result.value);
    }
  }
  reportCredentials(state, in);
}

// What `orvid expand --ndjson` does with each line: parse it, expand it and
// write the result as one line of compact JSON.
void BM_CredentialsWholePath(benchmark::State& state) {
  CredentialInput& in = credentialInput();
  if (!in.error.empty()) return fail(state, in.error);
  const orvid::API api{in.options};
  for (auto _ : state) {
    for (std::string_view line : in.lines) {
      auto document = orvid::ParseJSON(line);
      auto [expanded, err] = api.Expand(document.value);
      if (err) return fail(state, err.describe());
      std::string out;
      out.reserve(line.size() + line.size() / 4);
      if (orvid::Error writeErr = orvid::AppendJSON(out, orvid::Value(expanded))) {
        return fail(state, writeErr.describe());
      }
      out += '\n';
      benchmark::DoNotOptimize(out.data());
    }
  }
  reportCredentials(state, in);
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
    benchmark::RegisterBenchmark(("Expand" + suffix).c_str(), BM_Expand, name, "")
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Expand11" + suffix).c_str(), BM_Expand, name, "json-ld-1.1")
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("WholePath" + suffix).c_str(), BM_WholePath, name)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Floor" + suffix).c_str(), BM_Floor, name)
        ->Unit(benchmark::kMillisecond);
    if (std::string_view(name) == "stream") continue;
    benchmark::RegisterBenchmark(("Compact" + suffix).c_str(), BM_Compact, name, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Compact11" + suffix).c_str(), BM_Compact, name, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Flatten" + suffix).c_str(), BM_Flatten, name, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Flatten11" + suffix).c_str(), BM_Flatten, name, true)
        ->Unit(benchmark::kMillisecond);
    if (std::string_view(name) == "20KB") continue;
    benchmark::RegisterBenchmark(("Frame" + suffix).c_str(), BM_Frame, name)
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
  benchmark::RegisterBenchmark("CompactStreamRemote/2000", BM_CompactStream, std::size_t{2000},
                               true)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("CompactStreamInline/2000", BM_CompactStream, std::size_t{2000},
                               false)
      ->Unit(benchmark::kMillisecond);
  for (std::size_t count : {std::size_t{2000}, std::size_t{20000}}) {
    benchmark::RegisterBenchmark(("ManyRemoteContexts/" + std::to_string(count)).c_str(),
                                 BM_ManyRemoteContexts, count)
        ->Unit(benchmark::kMillisecond);
  }
  for (std::size_t terms : {std::size_t{200}, std::size_t{2000}}) {
    benchmark::RegisterBenchmark(("TermSelection/" + std::to_string(terms)).c_str(),
                                 BM_TermSelection, terms, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("TermSelectionFixed/" + std::to_string(terms)).c_str(),
                                 BM_TermSelection, terms, false)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("TermSelectionExpand", BM_TermSelectionExpand)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Expand/embedded", BM_Expand, "embedded", "")
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("WholePath/embedded", BM_WholePath, "embedded")
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("Credentials/" + std::to_string(kCredentialLines)).c_str(),
                               BM_Credentials)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("CredentialsWholePath/" + std::to_string(kCredentialLines)).c_str(),
                               BM_CredentialsWholePath)
      ->Unit(benchmark::kMillisecond);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return anyFailed ? 1 : 0;
}
