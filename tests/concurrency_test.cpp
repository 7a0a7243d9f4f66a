// Many threads using the library at once: expansions with their own options
// and loaders or one shared caching loader, context processing on one
// shared context, and inverse contexts of separate copies. Each thread's
// results must equal those of a run on one thread.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "orvid/api.hpp"
#include "orvid/compactionApi.hpp"
#include "orvid/context.hpp"
#include "orvid/contextApi.hpp"
#include "orvid/documentLoader.hpp"
#include "orvid/expansionApi.hpp"
#include "orvid/jsonUtils.hpp"
#include "tests/testServer.hpp"
#include "tests/testSupport.hpp"

namespace orvid {
namespace {

using test::definitionsOf;
using test::json;
using test::show;

constexpr int kThreads = 8;
// Even: the rounds alternate between input by IRI and by value.
constexpr int kRounds = 6;
static_assert(kRounds % 2 == 0);

// `text` with every "$BASE" replaced by `base` and every "$N" by `n`.
std::string fill(std::string text, const std::string& base, int n) {
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"$BASE", base},
                                 std::pair<std::string, std::string>{"$N", std::to_string(n)}}) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

// Runs `work(i)` on kThreads threads at once, i from 0, all released
// together so they overlap.
template <class Work>
void onThreads(Work work) {
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      work(i);
    });
  }
  for (auto& t : threads) t.join();
}

// What one thread found wrong, reported on the main thread once all have
// finished.
using Problems = std::vector<std::vector<std::string>>;

void expectNoProblems(const Problems& problems) {
  for (std::size_t i = 0; i < problems.size(); ++i) {
    SCOPED_TRACE("thread " + std::to_string(i));
    for (const auto& p : problems[i]) ADD_FAILURE() << p;
  }
}

// Remote contexts: one common context, and per document N a context that
// names the common one and adds terms of its own. Documents /doc/N name
// their context, and the next document's context for a nested node, so
// every thread fetches what others fetch too.
constexpr const char* kCommonContext = R"({"@context": {
    "@vocab": "http://example.org/vocab#",
    "schema": "http://schema.org/",
    "xsd": "http://www.w3.org/2001/XMLSchema#",
    "name": "schema:name",
    "knows": {"@id": "schema:knows", "@type": "@id"}}})";
constexpr const char* kContextN = R"({"@context": ["$BASE/ctx/common.jsonld", {
    "t$N": {"@id": "http://example.org/t$N", "@type": "xsd:integer"},
    "lang$N": {"@id": "http://example.org/lang$N", "@language": "x-$N"},
    "list$N": {"@id": "http://example.org/list$N", "@container": "@list"},
    "set$N": {"@id": "schema:set$N", "@container": "@set"},
    "alias$N": "@id"}]})";
constexpr const char* kDocumentN = R"({
    "@context": "$BASE/ctx/$N.jsonld",
    "alias$N": "http://example.org/thing/$N",
    "@type": "schema:Thing",
    "name": "Thing $N",
    "t$N": "$N",
    "lang$N": ["one", "two"],
    "list$N": [$N, "b", {"@value": true}],
    "set$N": "single",
    "knows": "../people/$N",
    "plain": {"@value": "v$N", "@language": "EN"},
    "nested": {
      "@context": "$BASE/ctx/next$N.jsonld",
      "name": "Nested $N",
      "extra$N": "from the expansion context"
    }})";

class Concurrency : public testing::Test {
 protected:
  void SetUp() override {
    httplib::Server& routes = server_.routes();
    routes.Get("/ctx/common.jsonld", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kCommonContext, "application/ld+json");
    });
    routes.Get(R"(/ctx/(\d+)\.jsonld)", [this](const httplib::Request& req,
                                               httplib::Response& res) {
      res.set_content(fill(kContextN, base(), std::stoi(req.matches[1])), "application/ld+json");
    });
    // The context of document N+1, for a node nested in document N.
    routes.Get(R"(/ctx/next(\d+)\.jsonld)",
               [this](const httplib::Request& req, httplib::Response& res) {
                 const int next = (std::stoi(req.matches[1]) + 1) % kThreads;
                 res.set_content(fill(R"({"@context": "$BASE/ctx/$N.jsonld"})", base(), next),
                                 "application/ld+json");
               });
    routes.Get(R"(/doc/(\d+)\.jsonld)", [this](const httplib::Request& req,
                                               httplib::Response& res) {
      res.set_content(fill(kDocumentN, base(), std::stoi(req.matches[1])), "application/ld+json");
    });
    ASSERT_NO_FATAL_FAILURE(server_.start());

    // The expected results, from this one thread with a fresh loader for
    // each expansion.
    for (int i = 0; i < kThreads; ++i) {
      SCOPED_TRACE(i);
      auto [byIri, iriErr] = expandOnce(i, NewDocumentLoader(), true);
      ASSERT_FALSE(iriErr) << iriErr.message();
      auto [byValue, valueErr] = expandOnce(i, NewDocumentLoader(), false);
      ASSERT_FALSE(valueErr) << valueErr.message();
      // Both forms of input give the same result, and it is built from the
      // remote contexts and the expansion context.
      ASSERT_TRUE(deepEqual(Value(byIri), Value(byValue))) << "by IRI:\n"
                                                           << show(Value(byIri)) << "\nby value:\n"
                                                           << show(Value(byValue));
      const std::string text = show(Value(byIri));
      for (const char* pattern : {"http://example.org/t$N", "\"x-$N\"", "http://schema.org/name",
                                  "http://example.org/extra/$N", "$BASE/people/$N"}) {
        const std::string want = fill(pattern, base(), i);
        EXPECT_NE(text.find(want), std::string::npos) << want << " not in\n" << text;
      }
      EXPECT_NE(text.find("@list"), std::string::npos) << text;
      want_.push_back(std::move(byIri));
    }
    requestsBefore_ = server_.requests().size();
  }

  std::string base() const { return server_.base(); }

  // The requests that asked for `path` since the expected results were made.
  std::size_t countSinceSetUp(std::string_view path) const {
    auto paths = server_.paths();
    return static_cast<std::size_t>(std::count(
        paths.begin() + static_cast<std::ptrdiff_t>(requestsBefore_), paths.end(), path));
  }
  std::size_t requestsSinceSetUp() const { return server_.requests().size() - requestsBefore_; }

  // Expands document `i` with options of its own that use `loader`, given
  // by its IRI or already parsed, with an expansion context that defines
  // the document's "extra" term.
  Result<Array> expandOnce(int i, std::shared_ptr<const DocumentLoader> loader, bool byIri) const {
    auto options = std::make_shared<Options>();
    options->DocumentLoader = std::move(loader);
    options->ExpandContext =
        json(fill(R"({"@context": {"extra$N": "http://example.org/extra/$N"}})", base(), i));
    const std::string iri = fill("$BASE/doc/$N.jsonld", base(), i);
    Value input;
    if (byIri) {
      input = Value(iri);
    } else {
      options->Base = iri;
      input = json(fill(kDocumentN, base(), i));
    }
    return API{options}.Expand(input);
  }

  // Expands document `i` kRounds times, alternately by IRI and by value,
  // through loaders from `loaderFor`, and notes every difference from the
  // expected result.
  template <class LoaderFor>
  void expandRounds(int i, LoaderFor loaderFor, std::vector<std::string>& problems) const {
    for (int round = 0; round < kRounds; ++round) {
      auto [got, err] = expandOnce(i, loaderFor(), round % 2 == 0);
      if (err) {
        problems.push_back("round " + std::to_string(round) + ": " + std::string(err.message()));
      } else if (!deepEqual(Value(got), Value(want_[i]))) {
        problems.push_back("round " + std::to_string(round) + ": got\n" + show(Value(got)) +
                           "\nwant\n" + show(Value(want_[i])));
      }
    }
  }

  test::TestServer server_;
  std::vector<Array> want_;
  std::size_t requestsBefore_ = 0;
};

TEST_F(Concurrency, ExpansionsWithTheirOwnOptionsAndLoaders) {
  Problems problems(kThreads);
  onThreads([&](int i) {
    // One loader per thread for half the rounds, a new one for each of the
    // others.
    auto own = NewDocumentLoader();
    int calls = 0;
    expandRounds(
        i, [&] { return calls++ % 2 == 0 ? own : NewDocumentLoader(); }, problems[i]);
  });
  expectNoProblems(problems);
  // Nothing is cached: every round fetched all it needed again, as many
  // requests as the run on one thread made for the same rounds.
  EXPECT_EQ(requestsSinceSetUp(), requestsBefore_ * (kRounds / 2));
}

TEST_F(Concurrency, ExpansionsSharingOneCachingLoader) {
  std::shared_ptr<const DocumentLoader> shared =
      std::make_shared<CachingLoader>(NewDocumentLoader());
  Problems problems(kThreads);
  onThreads([&](int i) {
    expandRounds(
        i, [&] { return shared; }, problems[i]);
  });
  expectNoProblems(problems);

  // Every address was fetched at least once, and by each thread at most
  // once: a thread's first fetch of an address is in the cache before it
  // needs the address again, though threads that miss together may each
  // fetch it.
  std::vector<std::string> addresses = {"/ctx/common.jsonld"};
  for (int i = 0; i < kThreads; ++i) {
    for (const char* pattern : {"/ctx/$N.jsonld", "/ctx/next$N.jsonld", "/doc/$N.jsonld"}) {
      addresses.push_back(fill(pattern, "", i));
    }
  }
  std::size_t fetched = 0;
  for (const auto& address : addresses) {
    SCOPED_TRACE(address);
    const std::size_t n = countSinceSetUp(address);
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, static_cast<std::size_t>(kThreads));
    fetched += n;
  }
  const std::size_t during = requestsSinceSetUp();
  EXPECT_EQ(during, fetched);

  // Now everything is cached: the same rounds again, on one thread, ask for
  // nothing.
  std::vector<std::string> late;
  for (int i = 0; i < kThreads; ++i) {
    expandRounds(
        i, [&] { return shared; }, late);
  }
  for (const auto& p : late) ADD_FAILURE() << p;
  EXPECT_EQ(requestsSinceSetUp(), during);
}

// A context and what to compare it by: its table and its definitions.
Value snapshot(const Context& ctx) {
  Object all = NewObject();
  all->set("table", deepCopy(Value(ctx.table)));
  all->set("terms", definitionsOf(ctx));
  return Value(all);
}

// A local context for thread `i`: terms that lean on the shared context's
// prefixes and terms, redefine one of them and remove another; with
// `remote`, after a remote context of its own. Without one, a repeated
// parse may reuse an earlier result.
Value localContextFor(int i, const std::string& base, bool remote = true) {
  const std::string object = R"({
      "@language": "X-$N",
      "mine$N": "schema:mine$N",
      "typed$N": {"@id": "shared5", "@type": "xsd:date"},
      "ref$N": {"@reverse": "schema:ref$N"},
      "shared$N": "http://example.org/redefined/$N",
      "gone": null})";
  return json(fill(remote ? R"(["$BASE/ctx/$N.jsonld", )" + object + "]" : object, base, i));
}

// One large context, built once with its inverse, then only read by every
// thread: parsed onto (with and without remote contexts), expanded with,
// looked up in.
TEST_F(Concurrency, ParseReadsOneSharedContext) {
  auto options = std::make_shared<Options>();
  options->Base = base() + "/doc/";
  options->DocumentLoader = NewDocumentLoader();
  Context fresh;
  fresh.init(options);
  std::string local = R"({"gone": "http://example.org/gone")";
  for (int t = 0; t < 200; ++t) {
    local +=
        fill(R"(, "shared$N": {"@id": "http://example.org/shared/$N", "@type": "@id"})", "", t);
  }
  local += "}";
  auto [shared, sharedErr] =
      parse(fresh, json(fill(R"(["$BASE/ctx/common.jsonld", )", base(), 0) + local + "]"));
  ASSERT_FALSE(sharedErr) << sharedErr.message();
  const Object inverse = shared.getInverse();
  ASSERT_TRUE(inverse);
  const Value before = snapshot(shared);

  std::vector<Value> want;
  std::vector<Value> wantLocal;
  std::vector<Value> wantExpanded;
  for (int i = 0; i < kThreads; ++i) {
    auto [ctx, err] = parse(shared, localContextFor(i, base()));
    ASSERT_FALSE(err) << err.message();
    want.push_back(snapshot(ctx));
    auto [local, localErr] = parse(shared, localContextFor(i, base(), false));
    ASSERT_FALSE(localErr) << localErr.message();
    wantLocal.push_back(snapshot(local));
    auto [expanded, expandErr] = expand(ctx, std::nullopt, json(fill(kDocumentN, base(), i)));
    ASSERT_FALSE(expandErr) << expandErr.message();
    wantExpanded.push_back(expanded);
  }

  const Context& view = shared;
  Problems problems(kThreads);
  onThreads([&](int i) {
    for (int round = 0; round < kRounds; ++round) {
      auto [ctx, err] = parse(view, localContextFor(i, base()));
      if (err) {
        problems[i].push_back(std::string(err.message()));
        continue;
      }
      if (Value got = snapshot(ctx); !deepEqual(got, want[i])) {
        problems[i].push_back("context: got\n" + show(got) + "\nwant\n" + show(want[i]));
      }
      auto [expanded, expandErr] = expand(ctx, std::nullopt, json(fill(kDocumentN, base(), i)));
      if (expandErr) {
        problems[i].push_back(std::string(expandErr.message()));
      } else if (!deepEqual(expanded, wantExpanded[i])) {
        problems[i].push_back("expanded: got\n" + show(expanded) + "\nwant\n" +
                              show(wantExpanded[i]));
      }
      if (auto [local, localErr] = parse(view, localContextFor(i, base(), false)); localErr) {
        problems[i].push_back(std::string(localErr.message()));
      } else if (Value got = snapshot(local); !deepEqual(got, wantLocal[i])) {
        problems[i].push_back("local context: got\n" + show(got) + "\nwant\n" + show(wantLocal[i]));
      }
      // Reading the shared context directly.
      auto [iri, iriErr] = expandIri(view, "shared" + std::to_string(i), false, true);
      if (iriErr || !iri || *iri != "http://example.org/shared/" + std::to_string(i)) {
        problems[i].push_back("expandIri of shared" + std::to_string(i));
      }
    }
  });
  expectNoProblems(problems);
  EXPECT_TRUE(deepEqual(snapshot(shared), before)) << "the shared context changed";
  EXPECT_EQ(shared.inverse, inverse);
}

TEST_F(Concurrency, InverseContextsOfSeparateClones) {
  auto options = std::make_shared<Options>();
  options->Base = base() + "/doc/";
  options->DocumentLoader = NewDocumentLoader();
  Context fresh;
  fresh.init(options);
  auto [shared, err] = parse(fresh, localContextFor(3, base()));
  ASSERT_FALSE(err) << err.message();

  // IRIs to compact, with the values they are compacted for.
  const std::pair<const char*, const char*> kCompact[] = {
      {"http://example.org/t3",
       R"({"@value": "3", "@type": "http://www.w3.org/2001/XMLSchema#integer"})"},
      {"http://example.org/lang3", R"({"@value": "one", "@language": "x-3"})"},
      {"http://example.org/list3", R"({"@list": [1]})"},
      {"http://schema.org/knows", R"({"@id": "http://example.org/people/3"})"},
      {"http://schema.org/other", "null"},
  };
  auto compactAll = [&](Context& ctx) {
    Array out = NewArray();
    for (const auto& [iri, value] : kCompact) {
      auto [got, compactErr] = compactIri(ctx, iri, json(value), true, false);
      out->push_back(compactErr ? Value(std::string(compactErr.message()))
                     : got      ? Value(*got)
                                : Value());
    }
    return Value(out);
  };
  Context first = shared.clone();
  const Object wantInverse = first.getInverse();
  ASSERT_TRUE(wantInverse);
  const Value wantCompacted = compactAll(first);
  // Terms chosen by container, type and language, and a compact IRI: the
  // inverse context is put to use, not only built.
  ASSERT_TRUE(
      deepEqual(wantCompacted, json(R"(["t3", "lang3", "list3", "knows", "schema:other"])")))
      << show(wantCompacted);

  Problems problems(kThreads);
  onThreads([&](int i) {
    for (int round = 0; round < kRounds; ++round) {
      Context mine = shared.clone();
      const Object inverse = mine.getInverse();
      if (!deepEqual(Value(inverse), Value(wantInverse))) {
        problems[i].push_back("inverse: got\n" + show(Value(inverse)) + "\nwant\n" +
                              show(Value(wantInverse)));
      }
      if (mine.getInverse() != inverse) problems[i].push_back("inverse built twice");
      if (Value got = compactAll(mine); !deepEqual(got, wantCompacted)) {
        problems[i].push_back("compacted: got\n" + show(got) + "\nwant\n" + show(wantCompacted));
      }
    }
  });
  expectNoProblems(problems);
  EXPECT_FALSE(shared.inverse) << "a clone's inverse reached the context it was copied from";
}

// The items of one document expanded on several threads, each item with
// remote contexts of its own fetched through one caching loader, come out
// as one thread expands them, in the same order.
TEST_F(Concurrency, ExpandEachOnSeveralThreads) {
  std::string graph;
  for (int copy = 0; copy < 6; ++copy) {
    for (int i = 0; i < kThreads; ++i) {
      if (!graph.empty()) graph += ",";
      graph += fill(kDocumentN, base(), i);
    }
  }
  const Value document = json(R"({"@graph": [)" + graph + "]}");
  auto options = std::make_shared<Options>();
  options->Base = base() + "/doc/";
  options->DocumentLoader = std::make_shared<CachingLoader>(NewDocumentLoader());
  auto [want, wantErr] = API{options}.Expand(document);
  ASSERT_FALSE(wantErr) << wantErr.message();
  ASSERT_EQ(want->size(), static_cast<std::size_t>(6 * kThreads));

  for (unsigned threads : {2u, 4u}) {
    SCOPED_TRACE(threads);
    Array got = NewArray();
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> elsewhere{true};
    Error err = API{options}.ExpandEach(
        document,
        [&](Value item) -> Error {
          got->push_back(std::move(item));
          return {};
        },
        threads,
        [&](Value&) -> Error {
          if (std::this_thread::get_id() == caller) elsewhere = false;
          return {};
        });
    ASSERT_FALSE(err) << err.message();
    EXPECT_TRUE(deepEqual(Value(got), Value(want))) << show(Value(got));
    EXPECT_TRUE(elsewhere) << "items were prepared on the calling thread";
  }
}

// Compaction on the threads that expand: every thread compacts with its own
// compactor over one shared context, and the nodes come out as on one.
TEST_F(Concurrency, CompactEachOnSeveralThreads) {
  std::string graph;
  for (int copy = 0; copy < 6; ++copy) {
    for (int i = 0; i < kThreads; ++i) {
      if (!graph.empty()) graph += ",";
      graph += fill(kDocumentN, base(), i);
    }
  }
  const Value document = json(R"({"@graph": [)" + graph + "]}");
  const Value context = json(fill(kCommonContext, base(), 0));
  auto options = std::make_shared<Options>();
  options->Base = base() + "/doc/";
  options->CompactArrays = true;
  options->DocumentLoader = std::make_shared<CachingLoader>(NewDocumentLoader());
  auto [want, wantErr] = API{options}.Compact(document, context);
  ASSERT_FALSE(wantErr) << wantErr.describe();

  for (unsigned threads : {2u, 8u}) {
    SCOPED_TRACE(threads);
    Array got = NewArray();
    CompactedFrame frame;
    Error err = API{options}.CompactEach(
        document, context,
        [&](const CompactedFrame& given) {
          frame = given;
          return Error();
        },
        [&](Value node) -> Error {
          got->push_back(std::move(node));
          return {};
        },
        threads);
    ASSERT_FALSE(err) << err.describe();
    const Value* listed = want->find(frame.graphKey);
    ASSERT_NE(listed, nullptr) << show(Value(want));
    EXPECT_TRUE(deepEqual(Value(got), *listed)) << show(Value(got));
  }
}

// Compactions on many threads at once through one API and one caching
// loader, each thread with the contexts it keeps between calls (the
// common remote context and a context of its own naming it), and
// CompactEach's threads reading a kept context while others are made:
// every result is the one a single thread gives.
TEST_F(Concurrency, KeptCompactionContextsOnSeveralThreads) {
  auto options = std::make_shared<Options>();
  options->CompactArrays = true;
  options->DocumentLoader = std::make_shared<CachingLoader>(NewDocumentLoader());
  const API api{options};
  const Value common = Value(base() + "/ctx/common.jsonld");
  auto ownContext = [&](int i) { return json(fill(kContextN, base(), i)); };
  auto document = [&](int i) { return Value(want_[static_cast<std::size_t>(i)]); };
  auto text = [](const Result<Object>& compacted) {
    return compacted.error ? "error: " + compacted.error.describe()
                           : WriteJSON(Value(compacted.value)).value;
  };
  std::vector<std::string> byCommon;
  std::vector<std::string> byOwn;
  for (int i = 0; i < kThreads; ++i) {
    byCommon.push_back(text(api.Compact(document(i), common)));
    byOwn.push_back(text(api.Compact(document(i), ownContext(i))));
    ASSERT_EQ(byOwn.back().find("error"), std::string::npos) << byOwn.back();
  }

  Problems problems(kThreads);
  onThreads([&](int i) {
    std::vector<std::string>& mine = problems[static_cast<std::size_t>(i)];
    for (int round = 0; round < kRounds; ++round) {
      // Every document, so that the threads read each other's nodes.
      for (int n = 0; n < kThreads; ++n) {
        if (text(api.Compact(document(n), common)) != byCommon[static_cast<std::size_t>(n)]) {
          mine.push_back("document " + std::to_string(n) + " with the common context");
        }
      }
      const std::size_t own = static_cast<std::size_t>(i);
      if (text(api.Compact(document(i), ownContext(i))) != byOwn[own]) {
        mine.push_back("round " + std::to_string(round) + ": with its own context");
      }
      Array nodes = NewArray();
      CompactedFrame frame;
      Error err = api.CompactEach(
          document(i), ownContext(i),
          [&](const CompactedFrame& given) {
            frame = given;
            return Error();
          },
          [&](Value node) {
            nodes->push_back(std::move(node));
            return Error();
          },
          2);
      // Put together as Compact returns it.
      Object rebuilt = NewObject();
      if (!frame.context.isNull()) rebuilt->append("@context", frame.context);
      if (nodes->size() == 1 && frame.loneNodeStandsAlone && nodes->front().isObject()) {
        for (const auto& entry : *nodes->front().getObject())
          rebuilt->append(entry.key, entry.value);
      } else if (!nodes->empty()) {
        rebuilt->append(frame.graphKey, Value(nodes));
      }
      if (err || WriteJSON(Value(rebuilt)).value != byOwn[own]) {
        mine.push_back("round " + std::to_string(round) + ": CompactEach on two threads");
      }
    }
  });
  expectNoProblems(problems);
}

// Values are made on one thread and dropped on another, and outlive the
// threads that made them, while every thread keeps making more: each
// value must read back intact until its last holder drops it.
TEST_F(Concurrency, ValuesCrossAndOutliveTheirThreads) {
  // Big enough that every thread fills several chunks of storage.
  auto documentText = [](int i) {
    std::string text = "[";
    for (int n = 0; n < 2000; ++n) {
      if (n > 0) text += ',';
      text += R"({"@id": "http://example.org/node/)" + std::to_string(i) + "/" + std::to_string(n) +
              R"(", "n": [)" + std::to_string(n) + R"(, {"k": "v"}]})";
    }
    return text + "]";
  };
  std::mutex mutex;
  std::vector<std::pair<int, Value>> handedOver;  // made by thread `first`
  std::vector<Value> kept(kThreads);              // outlive their threads
  Problems problems(kThreads);
  onThreads([&](int i) {
    for (int round = 0; round < kRounds; ++round) {
      Value mine = json(documentText(i));
      if (round == 0) kept[static_cast<std::size_t>(i)] = mine;
      std::vector<std::pair<int, Value>> taken;
      {
        std::lock_guard lock(mutex);
        handedOver.emplace_back(i, std::move(mine));
        taken.swap(handedOver);
      }
      // Check, then drop, what other threads made.
      for (auto& [maker, value] : taken) {
        if (!deepEqual(value, json(documentText(maker)))) {
          problems[static_cast<std::size_t>(i)].push_back("a value of thread " +
                                                          std::to_string(maker) + " changed");
        }
      }
    }
  });
  expectNoProblems(problems);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_TRUE(deepEqual(kept[static_cast<std::size_t>(i)], json(documentText(i))))
        << "the value thread " << i << " made changed after it exited";
  }
}

}  // namespace
}  // namespace orvid
