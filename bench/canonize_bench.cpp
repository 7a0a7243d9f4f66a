// Benchmarks of dataset canonicalisation on generated datasets, with the
// writing and a reading of the same dataset's N-Quads to compare against.
//
// "distinct": 100,000 quads around 20,000 blank nodes, each told apart by
// its own quads (a name, an age, a type, a link to another blank node,
// some quads in named graphs), as most data is: every blank node is named
// from its own quads alone. "symmetric/N": N components of look-alike
// blank nodes (rings of 4 to 8 and cliques of 3 and 4, every component of
// a shape the same), which all go through the search, at two sizes to show
// how the time grows. "ring/N": one ring of N look-alike blank nodes,
// which the default bounds refuse: the time and memory a refusal takes.
// Every benchmark runs its work once before timing and stops with an
// error if that fails (or, for a ring, passes); the exit status is then
// non-zero. The peak heap use of one canonicalisation is reported beside
// its time, per byte of the dataset's N-Quads text.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvid/canonicalization.hpp"
#include "orvid/rdfDataset.hpp"
#include "orvid/rdfReader.hpp"

// The heap in use and its peak, counted through the global allocation
// functions, for the peak-memory figure.
namespace {
std::atomic<std::size_t> heapInUse{0};
std::atomic<std::size_t> heapPeak{0};

void* allocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t now = heapInUse += malloc_usable_size(p);
  std::size_t peak = heapPeak.load();
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  heapInUse -= malloc_usable_size(p);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

using orvid::RdfDataset;
using orvid::TermId;

bool anyFailed = false;

// Stops the benchmark with `message`, which must outlive the run: the
// library keeps the pointer.
void fail(benchmark::State& state, std::string message) {
  static std::deque<std::string> messages;
  anyFailed = true;
  state.SkipWithError(messages.emplace_back(std::move(message)).c_str());
}

constexpr std::string_view kVocab = "http://example.org/vocab#";
constexpr std::string_view kRdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
constexpr std::string_view kXsdInteger = "http://www.w3.org/2001/XMLSchema#integer";

std::string vocab(std::string_view name) { return std::string(kVocab) + std::string(name); }

// Blank nodes with neighbourhoods of their own: five quads each, one of
// them a link to another blank node, a fifth of them in named graphs.
RdfDataset distinctDataset(std::size_t nodes) {
  RdfDataset d;
  d.reserve(nodes * 5);
  const TermId type = d.iri(kRdfType);
  const TermId person = d.iri(vocab("Person"));
  const TermId name = d.iri(vocab("name"));
  const TermId age = d.iri(vocab("age"));
  const TermId knows = d.iri(vocab("knows"));
  const TermId mentions = d.iri(vocab("mentions"));
  std::array<TermId, 8> graphs{};
  for (std::size_t g = 0; g < graphs.size(); ++g) {
    graphs[g] = d.iri("http://example.org/graph/" + std::to_string(g));
  }
  const auto node = [&](std::size_t i) { return d.blankNode("p" + std::to_string(i)); };
  for (std::size_t i = 0; i < nodes; ++i) {
    const TermId self = node(i);
    const TermId graph = i % 5 == 0 ? graphs[i % graphs.size()] : orvid::kNoTerm;
    d.add(self, type, person, graph);
    d.add(self, name, d.literal("Person number " + std::to_string(i), orvid::kNoTerm, "en"));
    d.add(self, age, d.literal(std::to_string(i * 7 % 90), kXsdInteger));
    d.add(self, knows, node((i * 7919 + 1) % nodes), graph);
    d.add(d.iri("http://example.org/doc/" + std::to_string(i / 100)), mentions, self);
  }
  return d;
}

// `components` components of look-alike blank nodes, shapes in turn:
// rings of 4 to 8 and cliques (every ordered pair linked) of 3 and 4.
RdfDataset symmetricDataset(std::size_t components) {
  RdfDataset d;
  const TermId link = d.iri(vocab("link"));
  std::size_t label = 0;
  for (std::size_t c = 0; c < components; ++c) {
    const std::size_t shape = c % 7;
    const bool clique = shape >= 5;
    const std::size_t size = clique ? shape - 2 : shape + 4;
    std::vector<TermId> nodes;
    for (std::size_t i = 0; i < size; ++i)
      nodes.push_back(d.blankNode("s" + std::to_string(label++)));
    for (std::size_t i = 0; i < size; ++i) {
      if (!clique) {
        d.add(nodes[i], link, nodes[(i + 1) % size]);
        continue;
      }
      for (std::size_t j = 0; j < size; ++j) {
        if (i != j) d.add(nodes[i], link, nodes[j]);
      }
    }
  }
  return d;
}

// One ring of `nodes` look-alike blank nodes, each linked to the next.
RdfDataset ringDataset(std::size_t nodes) {
  RdfDataset d;
  d.reserve(nodes);
  const TermId link = d.iri(vocab("link"));
  for (std::size_t i = 0; i < nodes; ++i) {
    d.add(d.blankNode("r" + std::to_string(i)), link,
          d.blankNode("r" + std::to_string((i + 1) % nodes)));
  }
  return d;
}

struct Input {
  RdfDataset dataset;
  std::string nquads;
  std::size_t blankNodes = 0;
  std::string error;
};

// Made once per process, then kept.
Input& input(const std::string& name) {
  static std::map<std::string, std::unique_ptr<Input>> inputs;
  std::unique_ptr<Input>& slot = inputs[name];
  if (slot) return *slot;
  slot = std::make_unique<Input>();
  if (name == "distinct") {
    slot->dataset = distinctDataset(20'000);
  } else if (name.starts_with("ring/")) {
    slot->dataset = ringDataset(std::stoul(name.substr(name.find('/') + 1)));
  } else {
    slot->dataset = symmetricDataset(std::stoul(name.substr(name.find('/') + 1)));
  }
  slot->nquads = orvid::toNQuads(slot->dataset);
  for (TermId t = 0; t < slot->dataset.termCount(); ++t) {
    slot->blankNodes += slot->dataset.term(t).kind == orvid::TermKind::BlankNode ? 1 : 0;
  }
  return *slot;
}

void reportInput(benchmark::State& state, const Input& in) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(in.nquads.size()));
  state.counters["quads"] = static_cast<double>(in.dataset.size());
  state.counters["blank_nodes"] = static_cast<double>(in.blankNodes);
  state.counters["nquads_bytes"] = static_cast<double>(in.nquads.size());
}

void BM_Canonicalize(benchmark::State& state, const char* name, orvid::HashAlgorithm hash) {
  Input& in = input(name);
  const orvid::CanonicalizationOptions options{hash, 0};
  // Checked, and the peak heap of one call measured, before timing.
  const std::size_t before = heapInUse.load();
  heapPeak.store(before);
  {
    auto [canonical, err] = orvid::canonicalize(in.dataset, options);
    if (err) return fail(state, "canonicalize: " + err.describe());
    if (canonical.nquads.size() < in.nquads.size() / 2 ||
        canonical.issued.size() != in.blankNodes) {
      return fail(state, "canonicalize: the output does not hold the dataset");
    }
  }
  const double peak = static_cast<double>(heapPeak.load() - before);
  for (auto _ : state) {
    auto result = orvid::canonicalize(in.dataset, options);
    benchmark::DoNotOptimize(result.value);
  }
  reportInput(state, in);
  state.counters["peak_heap_per_byte"] = peak / static_cast<double>(in.nquads.size());
}

// A dataset that the default bounds refuse: how long the refusal takes.
void BM_Refuse(benchmark::State& state, const char* name) {
  Input& in = input(name);
  const std::size_t before = heapInUse.load();
  heapPeak.store(before);
  {
    auto [canonical, err] = orvid::canonicalize(in.dataset);
    if (err != orvid::CANONICALIZATION_WORK_LIMIT) {
      return fail(state, "canonicalize: not refused by the bounds: " +
                             (err ? err.describe() : std::string("it passed")));
    }
  }
  const double peak = static_cast<double>(heapPeak.load() - before);
  for (auto _ : state) {
    auto result = orvid::canonicalize(in.dataset);
    benchmark::DoNotOptimize(result.error);
  }
  reportInput(state, in);
  state.counters["peak_heap_per_byte"] = peak / static_cast<double>(in.nquads.size());
}

void BM_WriteNQuads(benchmark::State& state, const char* name) {
  Input& in = input(name);
  for (auto _ : state) {
    std::string text = orvid::toNQuads(in.dataset);
    benchmark::DoNotOptimize(text);
  }
  reportInput(state, in);
}

// What reading the N-Quads text costs: the library's reader into a fresh
// dataset. The number of quads read, or 0 on an error.
std::size_t readNQuads(const std::string& text) {
  RdfDataset d;
  if (orvid::readRdf(text, d)) return 0;
  return d.size();
}

void BM_ReadNQuads(benchmark::State& state, const char* name) {
  Input& in = input(name);
  if (readNQuads(in.nquads) != in.dataset.size()) {
    return fail(state, "the N-Quads text does not read back as the dataset");
  }
  for (auto _ : state) benchmark::DoNotOptimize(readNQuads(in.nquads));
  reportInput(state, in);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("Canonicalize/distinct", BM_Canonicalize, "distinct",
                               orvid::HashAlgorithm::SHA256)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Canonicalize384/distinct", BM_Canonicalize, "distinct",
                               orvid::HashAlgorithm::SHA384)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("WriteNQuads/distinct", BM_WriteNQuads, "distinct")
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ReadNQuads/distinct", BM_ReadNQuads, "distinct")
      ->Unit(benchmark::kMillisecond);
  for (const char* name : {"symmetric/2000", "symmetric/20000"}) {
    benchmark::RegisterBenchmark((std::string("Canonicalize/") + name).c_str(), BM_Canonicalize,
                                 name, orvid::HashAlgorithm::SHA256)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("WriteNQuads/") + name).c_str(), BM_WriteNQuads, name)
        ->Unit(benchmark::kMillisecond);
  }

  for (const char* name : {"ring/4000", "ring/32000", "ring/100000"}) {
    benchmark::RegisterBenchmark((std::string("Refuse/") + name).c_str(), BM_Refuse, name)
        ->Unit(benchmark::kMillisecond);
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return anyFailed ? 1 : 0;
}
