#include "orvid/api.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "orvid/detail/contextCache.hpp"
#include "orvid/documentLoader.hpp"
#include "orvid/jsonUtils.hpp"
#include "tests/testServer.hpp"
#include "tests/testSupport.hpp"

namespace orvid {
namespace {

using test::show;

// A parse error is recorded as a non-fatal failure with the offending text, and the value is still
// returned, so the calling test runs on and reports its own mismatch as well. Usable inside
// lambdas and helpers that return a value, where an ASSERT macro would not compile.
Value json(std::string_view text) {
  auto [v, err] = ParseJSON(text);
  EXPECT_FALSE(err) << err.message() << " in " << text;
  return v;
}

// One row for both expansion calls. The members with defaults come last, so a row can stop after
// `want`; a row that needs only a base must still write nullptr for the error and the expand
// context before it.
struct Case {
  const char* name;
  const char* input;
  // Is nullptr in the rows that expect an error, so it must not be parsed before `error` has been
  // checked.
  const char* want;              // when no error
  const Error* error = nullptr;  // the error, or nullptr
  // JSON text, parsed anew for each run; nullptr leaves the option unset, which is different from
  // passing the text of an empty context.
  const char* expandContext = nullptr;
  const char* base = "";
};

// Expected results are in expanded form: an outer array, values wrapped in "@value", and nodes
// holding nothing but "@id" left out. That last rule is why most rows give their nodes a property.
// In the row with a whole expand context, "q" is defined twice and the document's own definition
// wins, while "p" still comes from the option.
const Case kCases[] = {
    {"lone @graph gives its array",
     R"({"@context": {"p": "http://ex/p"},
         "@graph": [{"@id": "http://ex/a", "p": 1}, {"@id": "http://ex/b", "p": 2}]})",
     R"([{"@id": "http://ex/a", "http://ex/p": [{"@value": 1}]},
         {"@id": "http://ex/b", "http://ex/p": [{"@value": 2}]}])"},
    {"lone @graph holding one object", R"({"@graph": {"@id": "http://ex/a", "http://ex/p": 1}})",
     R"([{"@id": "http://ex/a", "http://ex/p": [{"@value": 1}]}])"},
    {"@graph beside @id is wrapped",
     R"({"@id": "http://ex/g", "@graph": [{"@id": "http://ex/a", "http://ex/p": 1}]})",
     R"([{"@id": "http://ex/g", "@graph": [{"@id": "http://ex/a", "http://ex/p": [{"@value": 1}]}]}])"},
    {"node is wrapped", R"({"http://ex/p": 1})", R"([{"http://ex/p": [{"@value": 1}]}])"},
    {"array stays, free-floating items dropped",
     R"([{"@id": "http://ex/a", "http://ex/p": 1}, "free", {"@value": 2}, {"@id": "http://ex/b"}])",
     R"([{"@id": "http://ex/a", "http://ex/p": [{"@value": 1}]}])"},
    {"null", "null", "[]"},
    {"nothing left", R"({"@id": "http://ex/a"})", "[]"},
    {"string without a colon is not loaded", R"("just text")", "[]"},
    {"number", "5", "[]"},
    {"relative @id kept as written without a base", R"({"@id": "rel", "http://ex/p": 1})",
     R"([{"@id": "rel", "http://ex/p": [{"@value": 1}]}])"},
    {"relative @id against the option base", R"({"@id": "rel", "http://ex/p": 1})",
     R"([{"@id": "http://base.example/dir/rel", "http://ex/p": [{"@value": 1}]}])", nullptr,
     nullptr, "http://base.example/dir/doc"},
    {"expansion error unchanged", R"({"@id": "http://ex/a", "http://ex/p": {"@type": true}})",
     nullptr, &INVALID_TYPE_VALUE},
    {"expand context under @context", R"({"p": 1})", R"([{"http://ex/p": [{"@value": 1}]}])",
     nullptr, R"({"@context": {"p": "http://ex/p"}})"},
    {"expand context as a whole, document context on top",
     R"({"@context": {"q": "http://other/q"}, "p": 1, "q": 2})",
     R"([{"http://ex/p": [{"@value": 1}], "http://other/q": [{"@value": 2}]}])", nullptr,
     R"({"p": "http://ex/p", "q": "http://ex/q"})"},
    {"expand context error comes first", R"({"@id": 5})", nullptr, &INVALID_VOCAB_MAPPING,
     R"({"@vocab": "rel"})"},
    // The shapes whose items are expanded one at a time.
    {"array: nulls, nested arrays and free-floating values",
     R"([null, [{"http://ex/p": 1}, [null, {"@id": "http://ex/b", "http://ex/p": 2}]], 3,
         {"@list": [1]}, {"@set": [{"http://ex/p": 4}, "free"]}, {"@context": {}, "@id": "x"}])",
     R"([{"http://ex/p": [{"@value": 1}]},
         {"@id": "http://ex/b", "http://ex/p": [{"@value": 2}]},
         {"http://ex/p": [{"@value": 4}]}])"},
    {"empty array", "[]", "[]"},
    {"lone @graph, empty", R"({"@context": {"p": "http://ex/p"}, "@graph": []})", "[]"},
    {"lone @graph: free-floating values and bare identifiers dropped",
     R"({"@graph": [{"@value": 1}, {"@id": "http://ex/a"}, [{"@id": "http://ex/b", "http://ex/p": 1}],
                    null, "s"]})",
     R"([{"@id": "http://ex/b", "http://ex/p": [{"@value": 1}]}])"},
    {"lone @graph, bad context", R"({"@context": {"@vocab": 5}, "@graph": []})", nullptr,
     &INVALID_VOCAB_MAPPING},
    {"lone @graph, item fails", R"({"@graph": [{"http://ex/p": 1}, {"@id": 5}]})", nullptr,
     &INVALID_ID_VALUE},
    {"@graph under an alias is not the keyword itself",
     R"({"@context": {"g": "@graph"}, "g": [{"http://ex/p": 1}]})",
     R"([{"http://ex/p": [{"@value": 1}]}])"},
};

// The items `ExpandEach` hands over, as one `Array`, and its error.
Result<Array> expandEach(const API& api, const Value& input, unsigned threads = 1) {
  // Items gathered before a failure are dropped with this array: the error path returns an empty
  // result, so a caller sees the same shape as from `Expand`, which hands back nothing on error.
  Array items = NewArray();
  Error err = api.ExpandEach(
      input,
      [&](Value item) -> Error {
        // Appends without a lock, so this relies on the sink not being entered by two threads at
        // once, whatever `threads` is.
        items->push_back(std::move(item));
        return {};
      },
      threads);
  if (err) return {{}, err};
  return {items, {}};
}

// Both entry points give the same outcome for every case.
TEST(Expand, Table) {
  // Each row runs three times, and the input and context are parsed again for each run, so no run
  // can see values an earlier one has touched.
  for (const auto& c : kCases) {
    // 0: Expand; 1 and 3: ExpandEach on that many threads.
    for (unsigned each : {0u, 1u, 3u}) {
      // Names the row and the call in failure messages, since the same assertions serve all rows.
      // A count of 0 is falsy, which is also how the call is chosen below.
      SCOPED_TRACE(std::string(c.name) + (each ? " (ExpandEach, " + std::to_string(each) + ")"
                                               : std::string(" (Expand)")));
      auto options = std::make_shared<Options>();
      options->Base = c.base;
      if (c.expandContext != nullptr) options->ExpandContext = json(c.expandContext);
      API api{options};
      // Both arms yield the same result type, so the checks that follow need not know which call
      // was made.
      auto [got, err] = each ? expandEach(api, json(c.input), each) : api.Expand(json(c.input));
      if (c.error != nullptr) {
        EXPECT_EQ(err, *c.error) << err.message();
        // An error must come with a null array, not with a partly filled one.
        EXPECT_FALSE(got);
        // Leaves before `want` is parsed, since error rows hold nullptr there.
        continue;
      }
      ASSERT_FALSE(err) << err.message();
      // Fatal, because the array is wrapped in a `Value` and compared next. A document with
      // nothing left must give an empty array here and not a null one.
      ASSERT_TRUE(got);
      Value want = json(c.want);
      EXPECT_TRUE(deepEqual(Value(got), want)) << "want:\n"
                                               << show(want) << "\ngot:\n"
                                               << show(Value(got));
      // The options object is shared with the API, so a base set for the call's own use and left
      // there would show up here.
      EXPECT_EQ(options->Base, c.base);
    }
  }
}

// Items go out as they are made: those before a failing item are already
// handed over, and a sink that fails stops the walk with its error. On
// several threads the first failure in document order still decides,
// however the work is shared out.
TEST(ExpandEach, StopsAtTheFirstError) {
  API api;
  // Item 700 fails; so does every tenth item after it, so that later
  // failures are likely to be found first.
  std::string items;
  // Builds 1000 items. Item i below 700 holds the number i, and items 700, 710, 720 and so on up
  // to 990 have a numeric "@id", which expansion refuses: 30 failing items in all.
  for (int i = 0; i < 1000; ++i) {
    items += (i == 700 || (i > 700 && i % 10 == 0))
                 ? std::string(R"({"@id": 5})")
                 : R"({"http://ex/p": )" + std::to_string(i) + "}";
    // Commas go between items only; JSON allows none after the last.
    items += i + 1 < 1000 ? "," : "";
  }
  // A lone "@graph" object, one of the shapes whose items are expanded one at a time. It is const
  // and shared by all the calls below, which may read it from several threads.
  const Value input = json(R"({"@graph": [)" + items + "]}");
  // One thread gives the plain sequential walk; with 2 and 5 threads, item 710 may be found to
  // fail before item 700 is reached, and the outcome must still be the same.
  for (unsigned threads : {1u, 2u, 5u}) {
    SCOPED_TRACE(threads);
    // Counts the items received and doubles as the number the next one must hold: the first item
    // holds 0, the second 1. A skipped, repeated or swapped item therefore fails at once.
    int seen = 0;
    EXPECT_EQ(
        api.ExpandEach(
            input,
            [&](Value item) -> Error {
              // The pointer is tested before it is followed, so an item without the property is
              // reported as out of order and does not crash the test.
              const Value* p = item.getObject()->find("http://ex/p");
              EXPECT_TRUE(p && deepEqual(*p, json(R"([{"@value": )" + std::to_string(seen) + "}]")))
                  << "out of order at " << seen;
              ++seen;
              return {};
            },
            threads),
        INVALID_ID_VALUE);
    // Items 0 to 699 must have arrived, no more and no fewer: work done ahead on other threads
    // past item 700 may not reach the sink, and finished items before it may not be lost.
    EXPECT_EQ(seen, 700);

    seen = 0;
    // An error made here, so the comparison shows that the sink's own error comes back and not one
    // of the library's.
    Error full = NewError("sink full");
    EXPECT_EQ(api.ExpandEach(
                  input,
                  [&](Value) -> Error {
                    ++seen;
                    // The tenth item is refused. That lies well before item 700, so the sink's
                    // error must win even if another thread has already met the failing item.
                    return seen == 10 ? full : Error{};
                  },
                  threads),
              full);
    // The sink must not be called again once it has returned an error, although 690 more good
    // items come before the first bad one.
    EXPECT_EQ(seen, 10);

    // A failure while preparing an item counts as that item's.
    seen = 0;
    // Returned by the last argument of the call below, a function that gets each item before the
    // sink does and may change it or refuse it.
    Error refused = NewError("refused");
    EXPECT_EQ(api.ExpandEach(
                  input,
                  [&](Value item) -> Error {
                    // The sink must see what the preparing function left in the item, here a
                    // string in place of the expanded node.
                    EXPECT_TRUE(item.isString());
                    ++seen;
                    return {};
                  },
                  threads,
                  [&](Value& item) -> Error {
                    // Followed without a null check: the items that expand in this input all hold
                    // the property, and the ones with a bad "@id" fail before there is an expanded
                    // item to prepare.
                    const Value* p = item.getObject()->find("http://ex/p");
                    // Refuses the item holding 300. Items 0 to 299 come before it, hence the 300
                    // calls of the sink expected below, and the failure at item 700 comes too late
                    // to count.
                    if (deepEqual(*p, json(R"([{"@value": 300}])"))) return refused;
                    item = Value("prepared");
                    return {};
                  }),
              refused);
    EXPECT_EQ(seen, 300);
  }
}

// The walk over the top of a document counts depth as the whole expansion
// does: an item nested to the bound expands, one level more fails.
TEST(ExpandEach, DepthBoundMatchesExpand) {
  // Builds one "@graph" item with objects nested `levels` deep. For 2 levels the item is an object
  // whose property holds an object whose property holds 1.
  auto nested = [](std::size_t levels) {
    std::string text = R"({"@graph": [)";
    for (std::size_t i = 0; i < levels; ++i) text += R"({"http://ex/p": )";
    text += "1";
    for (std::size_t i = 0; i < levels; ++i) text += "}";
    return text + "]}";
  };
  API api;
  // Depths on both sides of 256. What is tested is that the two calls agree at each depth, so an
  // item walk that counted one level too many or too few would differ from the whole expansion at
  // the edge.
  for (std::size_t levels : {254u, 255u, 256u, 257u}) {
    SCOPED_TRACE(levels);
    Value input = json(nested(levels));
    auto [whole, wholeErr] = api.Expand(input);
    auto [items, itemsErr] = expandEach(api, input);
    // Compares only whether each call failed. The casts are needed to compare the errors as
    // booleans and not as error values.
    EXPECT_EQ(static_cast<bool>(wholeErr), static_cast<bool>(itemsErr));
    // Results are compared only where both calls succeeded; at the other depths there is no array
    // to compare.
    if (!wholeErr && !itemsErr) {
      EXPECT_TRUE(deepEqual(Value(whole), Value(items)));
    }
  }
}

// An IRI that recurs in every node is one buffer: the term's IRI mapping
// becomes each output key, and an absolute IRI kept as it is keeps the
// input's text.
TEST(Expand, HandsTheSameTextOn) {
  // Both nodes use the term "name", so its mapping is written out twice in the output, once as a
  // key of each node.
  Value input = json(R"({"@context": {"name": "http://example.org/vocabulary/name"},
      "@graph": [{"@id": "http://example.org/people/ada", "name": "Ada"},
                 {"@id": "http://example.org/people/bob", "name": "Bob"}]})");
  API api;
  auto [got, err] = api.Expand(input);
  ASSERT_FALSE(err) << err.message();
  // Fatal, since both elements are indexed next.
  ASSERT_EQ(got->size(), 2u);
  const ObjectMap& first = *(*got)[0].getObject();
  const ObjectMap& second = *(*got)[1].getObject();
  const ObjectMap::Entry* a = first.findEntry("http://example.org/vocabulary/name");
  const ObjectMap::Entry* b = second.findEntry("http://example.org/vocabulary/name");
  ASSERT_TRUE(a && b);
  // Compares the addresses of the characters, not the text. Equal text in two buffers would pass a
  // string comparison, but it would mean one copy of the key for each node.
  EXPECT_EQ(a->key.data(), b->key.data());
  const Value& graph = *input.getObject()->find("@graph");
  // A reference into `input`, so `input` has to stay alive until the comparison below.
  const SharedString& inputId = graph.getArray()->front().getObject()->find("@id")->getString();
  // Again an address comparison: the "@id" is already absolute, so the output must share the
  // input's buffer and not hold a copy.
  EXPECT_EQ(first.find("@id")->getString().data(), inputId.data());
}

// An API built with no options at all must still expand: a relative "@id" stays as written,
// because no base is known.
TEST(Expand, WithoutOptionsUsesDefaults) {
  API api;
  auto [got, err] = api.Expand(json(R"({"@id": "rel", "http://ex/p": 1})"));
  ASSERT_FALSE(err) << err.message();
  Value want = json(R"([{"@id": "rel", "http://ex/p": [{"@value": 1}]}])");
  EXPECT_TRUE(deepEqual(Value(got), want)) << show(Value(got));

  // A string with a colon is taken as the IRI of a document to load, unlike the colon-free string
  // in the table, which gives an empty result. It must fail with an error and not crash for want
  // of options.
  auto [remote, remoteErr] = api.Expand("http://127.0.0.1:1/x");
  EXPECT_EQ(remoteErr, LOADING_DOCUMENT_FAILED) << remoteErr.message();
  EXPECT_FALSE(remote);
}

// Covers four combinations: options with and without a loader, each with an address that nothing
// is expected to answer and with an IRI of a scheme that cannot be fetched. All must end in the
// same error, so a caller need not tell a missing loader from a failed one.
TEST(Expand, RemoteInputThatCannotBeLoaded) {
  auto withoutLoader = std::make_shared<Options>();
  auto withLoader = std::make_shared<Options>();
  withLoader->DocumentLoader = NewDocumentLoader();
  // Each options object serves both inputs, so something left behind by the first failure would be
  // there for the second.
  for (const auto& options : {withoutLoader, withLoader}) {
    for (const char* input : {"http://127.0.0.1:1/x", "urn:not-fetchable"}) {
      SCOPED_TRACE(std::string(input) + (options->DocumentLoader ? " with loader" : " no loader"));
      API api{options};
      auto [got, err] = api.Expand(input);
      EXPECT_EQ(err, LOADING_DOCUMENT_FAILED) << err.message();
      EXPECT_FALSE(got);
      // A failed load must not leave the requested IRI behind as the base in the caller's options.
      EXPECT_EQ(options->Base, "");
    }
  }
}

// Both calls go through one API object. The first defines "p" in its document; the second uses "p"
// undefined, so the property is dropped and no node is left. If the definition lived on, the
// second result would hold one node instead of none.
TEST(Expand, NoContextSurvivesACall) {
  API api{std::make_shared<Options>()};
  auto [first, firstErr] = api.Expand(json(R"({"@context": {"p": "http://ex/p"}, "p": 1})"));
  ASSERT_FALSE(firstErr) << firstErr.message();
  EXPECT_EQ(first->size(), 1u);

  auto [second, secondErr] = api.Expand(json(R"({"p": 1})"));
  ASSERT_FALSE(secondErr) << secondErr.message();
  // A null array and an empty one are different outcomes; the latter is wanted, and it is looked
  // into on the next line.
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->empty()) << show(Value(second));
}

}  // namespace
}  // namespace orvid

namespace orvid {
namespace {

// A caller's own loader: documents from memory, every call counted, every
// other IRI refused with an error of its own.
class MemoryLoader final : public DocumentLoader {
 public:
  // Address to JSON text, parsed again on each request, so no two requests share a document. This
  // and the other maps have no lock: tests fill them between calls, and during a call they are
  // only read.
  std::map<std::string, std::string> documents;
  // Requested address to the address the document is found at, as after
  // a redirect.
  std::map<std::string, std::string> movedTo;
  // Address to the context a response links to.
  std::map<std::string, std::string> linkedContexts;
  // Mutable because `loadDocument` is const, atomic because expansion on several threads may enter
  // it at the same time.
  mutable std::atomic<int> calls{0};
  // Kept as a member so that a test can compare the error it receives with this very one.
  const Error refused = NewError("not in memory");

  Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri) const override {
    // Counted before the lookup, so refused requests count as well.
    ++calls;
    std::string at = uri;
    // Follows one step only: the new address is looked up among the documents, not in this map
    // again.
    if (auto moved = movedTo.find(uri); moved != movedTo.end()) at = moved->second;
    auto it = documents.find(at);
    if (it == documents.end()) return {{}, refused};
    auto [document, err] = ParseJSON(it->second);
    if (err) return {{}, err};
    auto remote = std::make_shared<RemoteDocument>();
    // The address after the move, not the one asked for. Relative IRIs in the document are
    // resolved against it, as the tests of addresses below rely on.
    remote->documentUrl = at;
    remote->document = std::move(document);
    // Looked up by the final address too, so a link has to be entered under the place the document
    // moved to.
    if (auto link = linkedContexts.find(at); link != linkedContexts.end()) {
      remote->contextUrl = link->second;
    }
    return {std::move(remote), {}};
  }
};

// What the library loads, it loads through the caller's loader: the input
// document, remote contexts and the remote contexts they name, and through
// the standard loaders wrapped around it.
TEST(CustomLoader, ServesInputAndRemoteContexts) {
  auto memory = std::make_shared<MemoryLoader>();
  // A chain of contexts: the document names "outer", which names "inner" and adds "q" itself. "p"
  // is known only if the inner context was loaded as well.
  memory->documents["http://mem.example/outer"] =
      R"({"@context": ["http://mem.example/inner", {"q": "http://ex/q"}]})";
  memory->documents["http://mem.example/inner"] = R"({"@context": {"p": "http://ex/p"}})";
  memory->documents["http://mem.example/doc"] =
      R"({"@context": "http://mem.example/outer", "@id": "a", "p": 1, "q": "x"})";
  // The "@id" was written as "a" and becomes absolute against the document's own address, since
  // the options give no base.
  const Value want = json(R"([{"@id": "http://mem.example/a", "http://ex/p": [{"@value": 1}],
                "http://ex/q": [{"@value": "x"}]}])");

  auto options = std::make_shared<Options>();
  options->DocumentLoader = memory;
  auto [expanded, err] = API{options}.Expand(Value("http://mem.example/doc"));
  ASSERT_FALSE(err) << err.message();
  EXPECT_TRUE(deepEqual(Value(expanded), want)) << show(Value(expanded));
  // One request each for the document, the outer context and the inner context.
  EXPECT_EQ(memory->calls.load(), 3);

  // Wrapped in a cache, each IRI reaches the caller's loader once.
  memory->calls = 0;
  options = std::make_shared<Options>();
  // The cache belongs to this loader object, which the options hold, so it outlives the API
  // objects made and dropped in the loop.
  options->DocumentLoader = std::make_shared<CachingLoader>(memory);
  for (int round = 0; round < 3; ++round) {
    auto [again, againErr] = API{options}.Expand(Value("http://mem.example/doc"));
    ASSERT_FALSE(againErr) << againErr.message();
    EXPECT_TRUE(deepEqual(Value(again), want)) << show(Value(again));
  }
  // Three rounds without a cache would make 9 requests; with it, the first round makes 3 and the
  // other two make none.
  EXPECT_EQ(memory->calls.load(), 3);
}

// The loader's failure of the input document is LOADING_DOCUMENT_FAILED;
// of a remote context it arrives unchanged.
TEST(CustomLoader, FailuresReachTheCaller) {
  auto memory = std::make_shared<MemoryLoader>();
  // This document itself loads, but the context it names is not in the map. That separates a
  // failed context from a failed input document.
  memory->documents["http://mem.example/doc"] = R"({"@context": "http://mem.example/gone"})";
  auto options = std::make_shared<Options>();
  options->DocumentLoader = memory;

  // No such document, so the input itself cannot be loaded.
  auto [missing, missingErr] = API{options}.Expand(Value("http://mem.example/none"));
  EXPECT_EQ(missingErr, LOADING_DOCUMENT_FAILED);
  EXPECT_EQ(missingErr.detail(), "not in memory");  // the loader's own words
  EXPECT_FALSE(missing);

  auto [context, contextErr] = API{options}.Expand(Value("http://mem.example/doc"));
  // Here the loader's error comes through as it is, without being turned into the general loading
  // error that a missing input document gives.
  EXPECT_EQ(contextErr, memory->refused) << contextErr.message();
  EXPECT_FALSE(context);
}

// Items expanded on several threads call the loader side by side.
TEST(CustomLoader, CalledFromSeveralThreads) {
  // 200 items each name the same remote context and carry their own number, so a result put in the
  // wrong place or mixed up between threads can be told from the right one.
  auto memory = std::make_shared<MemoryLoader>();
  memory->documents["http://mem.example/ctx"] = R"({"@context": {"p": "http://ex/p"}})";
  std::string items;
  for (int i = 0; i < 200; ++i) {
    if (i > 0) items += ",";
    items += R"({"@context": "http://mem.example/ctx", "p": )" + std::to_string(i) + "}";
  }
  const Value document = json("[" + items + "]");
  auto options = std::make_shared<Options>();
  options->DocumentLoader = memory;
  std::vector<Value> got;
  Error err = API{options}.ExpandEach(
      document,
      [&](Value item) {
        // A plain vector without a lock, which works because the sink is called by one thread at a
        // time even though the loader is not.
        got.push_back(std::move(item));
        return Error();
      },
      4);
  ASSERT_FALSE(err) << err.message();
  // Fatal, since the loop below indexes 200 elements.
  ASSERT_EQ(got.size(), 200u);
  for (int i = 0; i < 200; ++i) {
    SCOPED_TRACE(i);
    // Position i must hold the number i, so document order is checked along with the content.
    EXPECT_TRUE(deepEqual(got[static_cast<std::size_t>(i)],
                          json(R"({"http://ex/p": [{"@value": )" + std::to_string(i) + "}]}")))
        << show(got[static_cast<std::size_t>(i)]);
  }
  // One request for each item: this loader does not cache, and the requests of one item are not
  // reused for another. The count is exact only because the counter is atomic.
  EXPECT_EQ(memory->calls.load(), 200);
}

// A loaded document's base is the address it was found at; a relative
// remote context inside a remote context is relative to the address of the
// context that names it; a context linked from the response applies
// before the document's own.
TEST(CustomLoader, AddressesOfLoadedDocumentsAndContexts) {
  // The chain runs as follows. The document moves from the old host to "dir/doc" on the new one,
  // so "ctx/main.jsonld" means "dir/ctx/main.jsonld" there. That moves to "v2/main.jsonld" on the
  // context host, so "terms.jsonld" means "v2/terms.jsonld" on that host. Resolving against an
  // address before its move would ask for something not in the map, and the load would be refused.
  auto memory = std::make_shared<MemoryLoader>();
  memory->movedTo["http://old.example/doc"] = "http://new.example/dir/doc";
  memory->documents["http://new.example/dir/doc"] =
      R"({"@context": "ctx/main.jsonld", "@id": "node", "p": "v", "q": "w"})";
  memory->movedTo["http://new.example/dir/ctx/main.jsonld"] = "http://ctx.example/v2/main.jsonld";
  memory->documents["http://ctx.example/v2/main.jsonld"] =
      R"({"@context": ["terms.jsonld", {"q": "http://ex/q"}]})";
  memory->documents["http://ctx.example/v2/terms.jsonld"] = R"({"@context": {"p": "http://ex/p"}})";
  auto options = std::make_shared<Options>();
  options->DocumentLoader = memory;
  auto [expanded, err] = API{options}.Expand(Value("http://old.example/doc"));
  ASSERT_FALSE(err) << err.message();
  // "p" proves that the innermost context was found and "q" that the one naming it was applied;
  // the "@id" proves that the base is the address after the move.
  EXPECT_TRUE(deepEqual(Value(expanded), json(R"([{"@id": "http://new.example/dir/node",
      "http://ex/p": [{"@value": "v"}], "http://ex/q": [{"@value": "w"}]}])")))
      << show(Value(expanded));
  // The base was this call's: the caller's options are as they were, and a
  // later call through them resolves against its own document.
  EXPECT_EQ(options->Base, "");
  // A document on another host with a relative "@id", loaded through the same options. Had the
  // first call's base stayed in effect, the "@id" would come out on the first document's host.
  memory->documents["http://other.example/x/doc2"] = R"({"@id": "n2", "http://ex/p": 1})";
  auto [second, secondErr] = API{options}.Expand(Value("http://other.example/x/doc2"));
  ASSERT_FALSE(secondErr) << secondErr.message();
  EXPECT_TRUE(
      deepEqual(Value(second),
                json(R"([{"@id": "http://other.example/x/n2", "http://ex/p": [{"@value": 1}]}])")))
      << show(Value(second));
  EXPECT_EQ(options->Base, "");

  // A linked context comes first; the document's own can override it.
  memory->documents["http://ex.example/data"] =
      R"({"p": 1, "q": 2, "@context": {"q": "http://own/q"}})";
  // The linked context maps both "p" and "q", while the document maps only "q". So "p" must come
  // from the link, and "q" must take the document's meaning, which shows both that the link is
  // applied and that it goes first.
  memory->linkedContexts["http://ex.example/data"] = "http://ctx.example/v2/main.jsonld";
  auto linkOptions = std::make_shared<Options>();
  linkOptions->DocumentLoader = memory;
  auto [linked, linkedErr] = API{linkOptions}.Expand(Value("http://ex.example/data"));
  ASSERT_FALSE(linkedErr) << linkedErr.message();
  EXPECT_TRUE(deepEqual(Value(linked), json(R"([{"http://ex/p": [{"@value": 1}],
      "http://own/q": [{"@value": 2}]}])")))
      << show(Value(linked));
}

// The bound on remote contexts counts over the whole call: every node's
// context, on every thread, though each alone is within it.
TEST(CustomLoader, RemoteContextBoundCoversTheWholeCall) {
  // Ten nodes, each with a remote context of its own at a different address. Each node needs just
  // one, so a bound counted for each node or each thread would not be reached in the same way as
  // one counted for the call.
  auto memory = std::make_shared<MemoryLoader>();
  std::string nodes;
  for (int i = 0; i < 10; ++i) {
    const std::string iri = "http://mem.example/ctx" + std::to_string(i);
    memory->documents[iri] = R"({"@context": {"p": "http://ex/p"}})";
    if (i > 0) nodes += ",";
    nodes += R"({"@context": ")" + iri + R"(", "p": 1})";
  }
  const Value document = json("[" + nodes + "]");
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    auto options = std::make_shared<Options>();
    options->DocumentLoader = memory;
    // Half of what the document needs, so the call has to fail however the nodes are divided among
    // the threads.
    options->MaxRemoteContexts = 5;
    Error err = API{options}.ExpandEach(
        document, [](Value) { return Error(); }, threads);
    ASSERT_TRUE(err);
    // Looks for part of the message, which must name the bound that was set.
    EXPECT_NE(err.message().find("more than 5 remote contexts to process"), std::string_view::npos)
        << err.message();
    // Exactly the number needed: reaching the bound is allowed, only passing it is an error. The
    // count also has to start afresh, since the failed call before this used the same options.
    options->MaxRemoteContexts = 10;
    EXPECT_FALSE(API{options}.ExpandEach(
        document, [](Value) { return Error(); }, threads));
  }
}

// Caps on the documents one call loads and on its time end it with an
// error saying which was passed.
TEST(CustomLoader, CallsAreCappedInLoadsAndTime) {
  // Answers any IRI with an empty context after a pause, so a call's time grows with the number of
  // its loads.
  class SlowLoader final : public DocumentLoader {
   public:
    Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri) const override {
      // The sleep lasts at least this long. After three loads at least 45 ms have gone by, more
      // than the 40 ms limit in the last row, while five of the eight loads are still to come.
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      auto remote = std::make_shared<RemoteDocument>();
      remote->documentUrl = uri;
      // The error is not looked at, as the text is a fixed and valid object.
      remote->document = ParseJSON(R"({"@context": {}})").value;
      return {std::move(remote), {}};
    }
  };
  // Becomes the inside of a JSON array: eight quoted IRIs ending in 0 to 7, separated by commas.
  // They all differ, so each needs a load of its own.
  std::string names;
  for (int i = 0; i < 8; ++i)
    names += (i ? ", \"" : "\"") + std::string("http://slow/") + std::to_string(i) + "\"";
  const Value document = json(R"({"@context": [)" + names + R"(], "http://ex/p": 1})");
  // Local to this test and hides the row type of the expansion table inside it.
  struct Case {
    std::size_t maxLoads;
    long timeLimitMs;
    const char* want;  // nullptr: expands
  };
  // A 0 means no cap, as the first row shows by loading all eight contexts. A cap of 8 is just
  // enough. A cap of 7 stops at the eighth load, whose IRI ends in 7 because the numbering starts
  // at 0.
  const Case cases[] = {
      {0, 0, nullptr},
      {8, 0, nullptr},
      {7, 0, "more than 7 documents to load, at http://slow/7"},
      {0, 40, "ms passed before loading"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.maxLoads) + " loads, " + std::to_string(c.timeLimitMs) + " ms");
    auto options = std::make_shared<Options>();
    options->DocumentLoader = std::make_shared<SlowLoader>();
    options->MaxDocumentLoads = c.maxLoads;
    options->TimeLimitMs = c.timeLimitMs;
    auto [expanded, err] = API{options}.Expand(document);
    if (c.want == nullptr) {
      EXPECT_FALSE(err) << err.message();
    } else {
      ASSERT_TRUE(err);
      // A substring is enough: the time message is matched only from "ms passed" on, so no figure
      // before it has to be foreseen.
      EXPECT_NE(err.message().find(c.want), std::string_view::npos) << err.message();
    }
  }
}

// An error of expansion says where in the document it happened, as a
// path of keys and indexes, on one thread or several; the error itself is
// still the shared value.
TEST(ExpandErrors, SayWhere) {
  // The detail is kept apart from the error itself, so that the error can still be compared with
  // the shared constant.
  struct Case {
    const char* document;
    const Error* error;
    const char* detail;
  };
  // Paths follow the input as written, not the output. The first row has an empty object at index
  // 0, which vanishes from the result, yet the failing node is still at 1. Nested arrays add an
  // index each, as in [1][0], and a quote inside a key is escaped. In the last row the detail also
  // quotes the faulty term definition ahead of the path.
  const Case cases[] = {
      {R"({"@context": {"name": "http://ex/name"},
           "@graph": [{}, {"name": {"@value": "x", "@language": 5}}]})",
       &INVALID_LANGUAGE_TAGGED_STRING, R"(at $["@graph"][1]["name"]["@language"])"},
      {R"([{"http://ex/p": 1}, [{"@id": 5}]])", &INVALID_ID_VALUE, R"(at $[1][0]["@id"])"},
      {R"([{"http://ex/q\"": {"@id": 5}}])", &INVALID_ID_VALUE,
       R"(at $[0]["http://ex/q\""]["@id"])"},
      {R"([{"http://ex/p": {"@list": [{"@list": [1]}]}}])", &LIST_OF_LISTS,
       R"(at $[0]["http://ex/p"]["@list"][0])"},
      {R"([{}, {"@context": {"t": {"@id": 5}}}])", &INVALID_IRI_MAPPING,
       R"(term "t": {"@id":5} at $[1]["@context"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const Value document = json(c.document);
    auto [expanded, err] = API{}.Expand(document);
    EXPECT_EQ(err, *c.error) << err.describe();
    EXPECT_EQ(err.detail(), c.detail);
    // Indexes must be those of the whole document even when a worker has been given only some of
    // its items.
    for (unsigned threads : {1u, 4u}) {
      Error each = API{}.ExpandEach(
          document, [](Value) { return Error(); }, threads);
      EXPECT_EQ(each, *c.error);
      EXPECT_EQ(each.detail(), c.detail) << threads << " threads";
    }
  }
  // `describe()` joins the error's text and the detail into one line, which is what a person gets
  // to read.
  EXPECT_EQ(API{}.Expand(json(R"([{"@id": 5}])")).error.describe(),
            R"(invalid @id value at $[0]["@id"])");
}

// What a thread keeps between calls can be given back at any time; values
// made before stay intact, and later calls work as before.
TEST(ReleaseThreadCaches, LeavesValuesAndLaterCallsIntact) {
  // Both nodes define the same context, and the same document is expanded before and after the
  // release, so the second expansion has to build again whatever the first had kept.
  const Value document = json(R"([{"@context": {"p": "http://ex/p"}, "p": 1},
                                  {"@context": {"p": "http://ex/p"}, "p": 2}])");
  auto [before, err] = API{}.Expand(document);
  ASSERT_FALSE(err) << err.message();
  releaseThreadCaches();
  // A second release straight after the first, with no work in between, must do no harm.
  releaseThreadCaches();
  const Value want =
      json(R"([{"http://ex/p": [{"@value": 1}]}, {"http://ex/p": [{"@value": 2}]}])");
  // Checked only now, after the release: a result that still pointed into what was given back
  // would be broken here.
  EXPECT_TRUE(deepEqual(Value(before), want)) << show(Value(before));
  auto [after, afterErr] = API{}.Expand(document);
  ASSERT_FALSE(afterErr) << afterErr.message();
  EXPECT_TRUE(deepEqual(Value(after), want)) << show(Value(after));
}

// ---------------------------------------------------------------------------
// Compaction and flattening

struct CompactCase {
  // Starts the fields of a row for compaction. As in the expansion table, those with defaults come
  // last, so a row that sets a base has to spell out the error and `compactArrays` before it.
  const char* name;
  const char* input;
  const char* context;  // JSON text; "null" for none
  // Is nullptr in error rows, and so is parsed only after `error` has been looked at.
  const char* want;     // when no error
  const Error* error = nullptr;
  bool compactArrays = true;
  const char* base = "";
  const char* expandContext = nullptr;
};

const CompactCase kCompactCases[] = {
    {"a lone node stands for the document", R"({"@id": "http://ex/a", "http://ex/p": [1]})",
     R"({"p": "http://ex/p"})",
     R"({"@context": {"p": "http://ex/p"}, "@id": "http://ex/a", "p": 1})"},
    {"without CompactArrays a lone node is listed, and so are its values",
     R"({"@id": "http://ex/a", "http://ex/p": [1]})", R"({"p": "http://ex/p"})",
     R"({"@context": {"p": "http://ex/p"}, "@graph": [{"@id": "http://ex/a", "p": [1]}]})", nullptr,
     false},
    {"several nodes under the alias of @graph",
     R"([{"@id": "http://ex/a", "http://ex/p": 1}, {"@id": "http://ex/b", "http://ex/p": 2}])",
     R"({"@context": {"p": "http://ex/p", "data": "@graph", "id": "@id"}})",
     R"({"@context": {"p": "http://ex/p", "data": "@graph", "id": "@id"},
         "data": [{"id": "http://ex/a", "p": 1}, {"id": "http://ex/b", "p": 2}]})"},
    {"nothing left is an empty object with the context", R"({"@id": "http://ex/a"})",
     R"({"p": "http://ex/p"})", R"({"@context": {"p": "http://ex/p"}})"},
    {"no context entry for a null, empty or empty-array context", R"({"http://ex/p": 1})", "null",
     R"({"http://ex/p": 1})"},
    {"empty context", R"({"http://ex/p": 1})", "{}", R"({"http://ex/p": 1})"},
    {"empty array context", R"({"http://ex/p": 1})", "[]", R"({"http://ex/p": 1})"},
    {"an array of contexts is kept as given", R"({"http://ex/p": 1, "http://ex/q": 2})",
     R"([{"p": "http://ex/p"}, {"q": "http://ex/q"}])",
     R"({"@context": [{"p": "http://ex/p"}, {"q": "http://ex/q"}], "p": 1, "q": 2})"},
    {"@id relative to the base", R"({"@id": "http://h/dir/x", "http://ex/p": 1})",
     R"({"p": "http://ex/p"})", R"({"@context": {"p": "http://ex/p"}, "@id": "x", "p": 1})",
     nullptr, true, "http://h/dir/doc"},
    {"@id on another host stays absolute", R"({"@id": "http://other/x", "http://ex/p": 1})",
     R"({"p": "http://ex/p"})",
     R"({"@context": {"p": "http://ex/p"}, "@id": "http://other/x", "p": 1})", nullptr, true,
     "http://h/dir/doc"},
    {"@id whose relative form holds a colon stays absolute",
     R"({"@id": "http://h/dir/a:b", "http://ex/p": 1})", R"({"p": "http://ex/p"})",
     R"({"@context": {"p": "http://ex/p"}, "@id": "http://h/dir/a:b", "p": 1})", nullptr, true,
     "http://h/dir/doc"},
    {"a vocabulary suffix with a colon is not used", R"({"http://ex/a:b": 1, "http://ex/c": 2})",
     R"({"@vocab": "http://ex/"})",
     R"({"@context": {"@vocab": "http://ex/"}, "http://ex/a:b": 1, "c": 2})"},
    {"the expansion context applies before the document's own", R"({"p": 1})",
     R"({"q": "http://ex/p"})", R"({"@context": {"q": "http://ex/p"}, "q": 1})", nullptr, true, "",
     R"({"p": "http://ex/p"})"},
    {"two lists under one list term", R"({"http://ex/l": [{"@list": [1]}, {"@list": [2]}]})",
     R"({"l": {"@id": "http://ex/l", "@container": "@list"}})", nullptr,
     &COMPACTION_TO_LIST_OF_LISTS},
    {"a context that fails to process", R"({"http://ex/p": 1})", R"({"@vocab": 5})", nullptr,
     &INVALID_VOCAB_MAPPING},
    {"expansion errors come through", R"({"@id": 5})", R"({})", nullptr, &INVALID_ID_VALUE},
    // Forms that would not read back the same.
    {"a reverse term beside @reverse would collide: all stay under @reverse",
     R"({"@id": "http://x.example/a",
         "@reverse": {"http://p.example/p": {"@id": "http://x.example/b"},
                      "http://p.example/q": {"@id": "http://x.example/c"}}})",
     R"({"rev": "@reverse", "p": {"@reverse": "http://p.example/p"}})",
     R"({"@context": {"rev": "@reverse", "p": {"@reverse": "http://p.example/p"}},
         "@id": "http://x.example/a",
         "rev": {"http://p.example/p": {"@id": "http://x.example/b"},
                 "http://p.example/q": {"@id": "http://x.example/c"}}})"},
    {"a reverse term that sorts after the alias moves up on its own",
     R"({"@id": "http://x.example/a",
         "@reverse": {"http://p.example/p": {"@id": "http://x.example/b"},
                      "http://p.example/q": {"@id": "http://x.example/c"}}})",
     R"({"rev": "@reverse", "up": {"@reverse": "http://p.example/p"}})",
     R"({"@context": {"rev": "@reverse", "up": {"@reverse": "http://p.example/p"}},
         "@id": "http://x.example/a", "up": {"@id": "http://x.example/b"},
         "rev": {"http://p.example/q": {"@id": "http://x.example/c"}}})"},
    {"each reverse-term property moves out, the others stay under @reverse",
     R"({"@id": "http://u",
         "@reverse": {"http://abs.org/rev": {"@id": "http://m"},
                      "http://ex.org/other": {"@id": "http://n"}}})",
     R"({"parent": {"@reverse": "http://abs.org/rev", "@type": "@id"}})",
     R"({"@context": {"parent": {"@reverse": "http://abs.org/rev", "@type": "@id"}},
         "@id": "http://u", "parent": "http://m",
         "@reverse": {"http://ex.org/other": {"@id": "http://n"}}})"},
    {"a @reverse inside a value kept under @reverse uses reverse terms",
     R"({"@id": "http://u",
         "@reverse": {"http://ex.org/other": {"@id": "http://n",
                                              "@reverse": {"http://abs.org/rev": {"@id": "http://m"}}}}})",
     R"({"parent": {"@reverse": "http://abs.org/rev", "@type": "@id"}})",
     R"({"@context": {"parent": {"@reverse": "http://abs.org/rev", "@type": "@id"}},
         "@id": "http://u",
         "@reverse": {"http://ex.org/other": {"@id": "http://n", "parent": "http://m"}}})"},
    {"values of one property split between a reverse term and @reverse",
     R"({"@id": "http://u",
         "@reverse": {"http://abs.org/rev": [{"@id": "http://k", "@index": "i"}, {"@id": "http://m"}],
                      "http://ex.org/other": {"@id": "http://n"}}})",
     R"({"parent": {"@reverse": "http://abs.org/rev", "@type": "@id"},
         "byIndex": {"@id": "http://abs.org/rev", "@container": "@index"}})",
     R"({"@context": {"parent": {"@reverse": "http://abs.org/rev", "@type": "@id"},
                      "byIndex": {"@id": "http://abs.org/rev", "@container": "@index"}},
         "@id": "http://u", "parent": "http://m",
         "@reverse": {"byIndex": {"i": {"@id": "http://k"}},
                      "http://ex.org/other": {"@id": "http://n"}}})"},
    // Values without a language prefer terms that say so.
    {"a plain string picks the term of language null over the default language",
     R"({"http://schema.org/email": "a@example.org", "http://schema.org/name": "Ada"})",
     R"({"@language": "en", "schema": "http://schema.org/",
         "email": {"@id": "schema:email", "@language": null}, "name": "schema:name"})",
     R"({"@context": {"@language": "en", "schema": "http://schema.org/",
                      "email": {"@id": "schema:email", "@language": null}, "name": "schema:name"},
         "email": "a@example.org", "name": {"@value": "Ada"}})"},
    {"numbers and booleans pick the term of language null", R"({"http://ex/k": [100, true, "s"]})",
     R"({"r": {"@id": "http://ex/k", "@language": null}})",
     R"({"@context": {"r": {"@id": "http://ex/k", "@language": null}}, "r": [100, true, "s"]})"},
    {"language null first, then no language mapping, then none",
     R"({"http://ex/k": [1, {"@value": "x", "@language": "de"}]})",
     R"({"@language": "en", "plain": "http://ex/k", "nl": {"@id": "http://ex/k", "@language": null},
         "fr": {"@id": "http://ex/k", "@language": "fr"}})",
     R"({"@context": {"@language": "en", "plain": "http://ex/k",
                      "nl": {"@id": "http://ex/k", "@language": null},
                      "fr": {"@id": "http://ex/k", "@language": "fr"}},
         "nl": 1, "plain": {"@value": "x", "@language": "de"}})"},
    {"an index map under a reverse term is no array, even without CompactArrays",
     R"([{"@id": "http://x.example/a",
          "@reverse": {"http://p.example/p": [{"@id": "http://x.example/b", "@index": "one"}]}}])",
     R"({"r": {"@reverse": "http://p.example/p", "@container": "@index"}})",
     R"({"@context": {"r": {"@reverse": "http://p.example/p", "@container": "@index"}},
         "@graph": [{"@id": "http://x.example/a", "r": {"one": {"@id": "http://x.example/b"}}}]})",
     nullptr, false},
    {"a stray % in a relative @id expands back as it does in an absolute one",
     R"({"@id": "http://n.example/mum%", "http://ex/p": 1})", R"({"p": "http://ex/p"})",
     R"({"@context": {"p": "http://ex/p"}, "@id": "mum%", "p": 1})", nullptr, true,
     "http://n.example/x"},
    {"a base whose scheme is written in upper case makes nothing relative",
     R"([{"@id": "HTTP://x.example/a/b", "http://p.example/p": 1}])",
     R"({"@base": "HTTP://x.example/a/"})",
     R"({"@context": {"@base": "HTTP://x.example/a/"}, "@id": "HTTP://x.example/a/b",
         "http://p.example/p": 1})"},
};

// The document `CompactEach` hands over, put together as its frame says.
Result<Value> compactEach(const API& api, const Value& input, const Value& context,
                          unsigned threads) {
  // A copy of the frame, since it is needed after the call, when all nodes are in, and the
  // callback gets only a reference.
  CompactedFrame frame;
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
        nodes->push_back(std::move(node));
        return Error();
      },
      threads);
  // Comes before the count is checked, because a call that fails may do so before the frame has
  // been handed over.
  if (err) return {{}, err};
  // On success the frame must arrive exactly once, even if no node follows it.
  EXPECT_EQ(begun, 1);
  Object document = NewObject();
  // A null context means that the result has no "@context" entry, as for null, {} and [] in the
  // table. Appending it first puts it ahead of the nodes.
  if (!frame.context.isNull()) document->append("@context", frame.context);
  // Whether one node may stand for the document depends on the options, but whether there is just
  // one is known only at the end. So the frame carries the permission and the receiver counts.
  if (nodes->size() == 1 && frame.loneNodeStandsAlone) {
    for (const auto& entry : *nodes->front().getObject()) document->append(entry.key, entry.value);
  } else if (!nodes->empty()) {
    // The key can be an alias such as "data". With no nodes at all neither branch runs, and the
    // document holds at most its context.
    document->append(frame.graphKey, Value(nodes));
  }
  return {Value(document), {}};
}

TEST(Compact, Table) {
  // Runs each row through both calls and then checks by expanding the result again, so a row with
  // a plausible but wrong `want` is caught as well.
  for (const auto& c : kCompactCases) {
    // 0: Compact; 1 and 4: CompactEach on that many threads.
    for (unsigned each : {0u, 1u, 4u}) {
      SCOPED_TRACE(std::string(c.name) + " (" + (each ? "CompactEach" : "Compact") + ", " +
                   std::to_string(each) + ")");
      auto options = std::make_shared<Options>();
      options->Base = c.base;
      options->CompactArrays = c.compactArrays;
      if (c.expandContext != nullptr) options->ExpandContext = json(c.expandContext);
      API api{options};
      const Value input = json(c.input);
      const Value context = json(c.context);
      // Declared outside the branches so that both fill the same variable: `Compact` gives an
      // object and the helper a `Value`.
      Result<Value> got;
      if (each) {
        got = compactEach(api, input, context, each);
      } else {
        auto [object, err] = api.Compact(input, context);
        // Turns a null object into a null `Value`, so the error check below holds for both calls.
        got = {object ? Value(object) : Value(), err};
      }
      if (c.error != nullptr) {
        EXPECT_EQ(got.error, *c.error) << got.error.describe();
        EXPECT_TRUE(got.value.isNull());
        // Error rows have no result to compare or to expand again.
        continue;
      }
      ASSERT_FALSE(got.error) << got.error.describe();
      const Value want = json(c.want);
      EXPECT_TRUE(deepEqual(got.value, want)) << "want:\n"
                                              << show(want) << "\ngot:\n"
                                              << show(got.value);
      // What is compacted expands back to what the input expands to.
      auto [again, againErr] = api.Expand(got.value);
      ASSERT_FALSE(againErr) << againErr.describe();
      // Both sides are expanded by the same API, with the same base and expand context, so a
      // difference can come only from compaction.
      EXPECT_TRUE(deepEqual(Value(again), Value(api.Expand(input).value))) << show(Value(again));
    }
  }
}

// A "@graph" that expansion left as one node (no array) is compacted, not
// dropped.
// A compaction context with terms whose JSON-LD 1.1 meaning compaction
// does not follow yet is refused, naming the term, rather than used to
// write a document that would read back as another.
TEST(Compact, KeepsWhat11ReadsBackTheSame) {
  auto options = std::make_shared<Options>();
  options->ProcessingMode = "json-ld-1.1";
  options->CompactArrays = true;
  API api{options};
  const Value input = json(R"({"@id": "http://ex/a", "http://ex/p": "x"})");
  // A string with a base direction stays out of a language map, which
  // cannot hold one, so that it keeps the direction.
  auto [mapped, mappedErr] =
      api.Compact(json(R"({"@id": "http://ex/a", "http://ex/l": [{"@value": "x", "@language": "ar",
               "@direction": "rtl"}, {"@value": "y", "@language": "en"}]})"),
                  json(R"({"l": {"@id": "http://ex/l", "@container": "@language"}})"));
  ASSERT_FALSE(mappedErr) << mappedErr.describe();
  EXPECT_TRUE(deepEqual(Value(mapped), json(R"({"@context": {"l": {"@id": "http://ex/l",
      "@container": "@language"}}, "@id": "http://ex/a", "http://ex/l": {"@value": "x",
      "@language": "ar", "@direction": "rtl"}, "l": {"en": "y"}})")))
      << show(Value(mapped));
  // What 1.0 compaction reads as 1.1 does is compacted.
  auto [got, err] = api.Compact(
      input, json(R"({"@version": 1.1, "p": {"@id": "http://ex/p", "@protected": true}})"));
  ASSERT_FALSE(err) << err.describe();
  EXPECT_TRUE(deepEqual(Value(got), json(R"({"@context": {"@version": 1.1, "p": {"@id":
      "http://ex/p", "@protected": true}}, "@id": "http://ex/a", "p": "x"})")))
      << show(Value(got));
}

// json-ld-1.1 builds compact IRIs only with prefix terms, since its
// expansion reads them only with those; json-ld-1.0 with any term.
TEST(Compact, CompactIrisFromPrefixTermsIn11) {
  const Value input = json(
      R"({"@id": "http://ex/a", "http://ex/b": "x", "http://ex/nsc": "y", "http://p/q": "z"})");
  struct Case {
    const char* mode;
    const char* context;
    const char* want;
  } cases[] = {
      {"json-ld-1.0", R"({"ex": {"@id": "http://ex/"}, "ns": "http://ex/ns", "p": "http://p/"})",
       R"({"@id": "ex:a", "ex:b": "x", "ns:c": "y", "p:q": "z"})"},
      {"json-ld-1.1", R"({"ex": {"@id": "http://ex/"}, "ns": "http://ex/ns", "p": "http://p/"})",
       R"({"@id": "http://ex/a", "http://ex/b": "x", "http://ex/nsc": "y", "p:q": "z"})"},
      {"json-ld-1.1",
       R"({"ex": {"@id": "http://ex/"}, "p": "http://p/",
           "pp": {"@id": "http://ex/", "@prefix": true}})",
       R"({"@id": "pp:a", "pp:b": "x", "pp:nsc": "y", "p:q": "z"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.context);
    const Value context = json(c.context);
    auto options = std::make_shared<Options>();
    options->ProcessingMode = c.mode;
    options->CompactArrays = true;
    API api{options};
    auto [got, err] = api.Compact(input, context);
    ASSERT_FALSE(err) << err.describe();
    Object want = json(c.want).getObject();
    want->set("@context", context);
    EXPECT_TRUE(deepEqual(Value(got), Value(want))) << show(Value(got));
    // What 1.1 writes reads back as the input.
    if (std::string_view(c.mode) == "json-ld-1.1") {
      auto [back, backErr] = api.Expand(Value(got));
      ASSERT_FALSE(backErr) << backErr.describe();
      auto [original, originalErr] = api.Expand(input);
      ASSERT_FALSE(originalErr);
      EXPECT_TRUE(deepEqual(Value(back), Value(original))) << show(Value(back));
    }
  }
}

// An IRI whose scheme is a prefix term reads back as a compact IRI: json-ld-1.1
// refuses to write it; json-ld-1.0 writes it as it always has.
TEST(Compact, IriConfusedWithPrefix) {
  const Value input = json(R"({"@id": "http://ex/a", "http://ex/p": {"@id": "foo:bar"}})");
  const Value context = json(R"({"foo": "http://foo/"})");
  for (const char* mode : {"json-ld-1.0", "json-ld-1.1"}) {
    SCOPED_TRACE(mode);
    auto options = std::make_shared<Options>();
    options->ProcessingMode = mode;
    auto [got, err] = API{options}.Compact(input, context);
    if (std::string_view(mode) == "json-ld-1.1") {
      EXPECT_EQ(err, IRI_CONFUSED_WITH_PREFIX) << err.describe();
      EXPECT_NE(err.detail().find("\"foo:bar\""), std::string::npos) << err.detail();
    } else {
      EXPECT_FALSE(err) << err.describe();
    }
  }
}

// Node identifiers relative to the base, unless the caller asks for them in
// full.
TEST(Compact, CompactToRelative) {
  const Value input =
      json(R"({"@id": "http://ex/dir/a", "http://ex/p": {"@id": "http://ex/dir/b"}})");
  const Value context = json(R"({"@base": "http://ex/dir/", "p": {"@id": "http://ex/p",
                                 "@type": "@id"}})");
  for (const bool relative : {true, false}) {
    SCOPED_TRACE(relative);
    auto options = std::make_shared<Options>();
    options->CompactArrays = true;
    options->CompactToRelative = relative;
    auto [got, err] = API{options}.Compact(input, context);
    ASSERT_FALSE(err) << err.describe();
    Object want = relative
                      ? json(R"({"@id": "a", "p": "b"})").getObject()
                      : json(R"({"@id": "http://ex/dir/a", "p": "http://ex/dir/b"})").getObject();
    want->set("@context", context);
    EXPECT_TRUE(deepEqual(Value(got), Value(want))) << show(Value(got));
  }
}

// A "@graph" that expansion left as one node (no array) is compacted, not
// dropped.
TEST(Compact, GraphOfOneNode) {
  // The inner node is given as an object and not as an array, and the wanted result lists it in an
  // array even though CompactArrays is on.
  auto options = std::make_shared<Options>();
  options->CompactArrays = true;
  API api{options};
  auto [compacted, err] = api.Compact(
      json(
          R"({"@id": "http://n.example/g", "@graph": {"@id": "http://n.example/a", "http://p.example/p": 1}})"),
      json("{}"));
  ASSERT_FALSE(err) << err.describe();
  EXPECT_TRUE(deepEqual(Value(compacted), json(R"({"@id": "http://n.example/g",
                                 "@graph": [{"@id": "http://n.example/a", "http://p.example/p": 1}]})")))
      << show(Value(compacted));
}

// "@context" comes first, then the nodes: the order the tool writes.
TEST(Compact, ContextEntryComesFirst) {
  // The input has "z" before "a" and the context is given inside an "@context" object; neither
  // shows in the output, where the shorter key "a" precedes the full IRI and the context is not
  // wrapped twice.
  auto options = std::make_shared<Options>();
  options->CompactArrays = true;
  auto [compacted, err] = API{options}.Compact(json(R"({"http://ex/z": 1, "http://ex/a": 2})"),
                                               json(R"({"@context": {"a": "http://ex/a"}})"));
  ASSERT_FALSE(err) << err.describe();
  // Compares written text rather than values, which pins down the order of the keys.
  EXPECT_EQ(WriteJSON(Value(compacted)).value,
            R"({"@context":{"a":"http://ex/a"},"a":2,"http://ex/z":1})");
}

// A context named by IRI is loaded through the caller's loader, kept as
// the IRI in the result, and relative to the document's base.
TEST(Compact, RemoteContextThroughTheLoader) {
  auto memory = std::make_shared<MemoryLoader>();
  memory->documents["http://mem.example/ctx"] = R"({"@context": {"p": "http://ex/p"}})";
  auto options = std::make_shared<Options>();
  options->DocumentLoader = memory;
  // The context is given as "ctx", which against this base is the one address the loader knows.
  // The result must still say "ctx", as the caller wrote it.
  options->Base = "http://mem.example/doc";
  options->CompactArrays = true;
  auto [compacted, err] =
      API{options}.Compact(json(R"({"http://ex/p": [1, 2]})"), json(R"("ctx")"));
  ASSERT_FALSE(err) << err.describe();
  // The values 1 and 2 stay an array although CompactArrays is on, since only a single value is
  // taken out of its array.
  EXPECT_TRUE(deepEqual(Value(compacted), json(R"({"@context": "ctx", "p": [1, 2]})")))
      << show(Value(compacted));

  auto [missing, missingErr] =
      API{options}.Compact(json(R"({"http://ex/p": 1})"), json(R"("http://mem.example/none")"));
  // The loader's own error, as for any remote context.
  EXPECT_EQ(missingErr, memory->refused) << missingErr.describe();
}

// Documents as deep as the reader takes compact and flatten, on a deep
// stack when they need one, and come back the same.
TEST(Compact, DeepDocuments) {
  // Each level is an object inside the property of the one before, with the number 1 in the
  // innermost.
  constexpr int kLevels = 4000;
  std::string text;
  for (int i = 0; i < kLevels; ++i) text += R"({"http://ex/p": )";
  text += "1";
  for (int i = 0; i < kLevels; ++i) text += "}";
  const Value document = json(text);
  auto options = std::make_shared<Options>();
  options->CompactArrays = true;
  API api{options};
  auto [compacted, err] = api.Compact(document, json(R"({"p": "http://ex/p"})"));
  ASSERT_FALSE(err) << err.describe();
  // Compares the two expansions instead of a written-out expectation, which would itself be 4000
  // levels deep.
  EXPECT_TRUE(
      deepEqual(Value(api.Expand(Value(compacted)).value), Value(api.Expand(document).value)));
  auto [flattened, flattenErr] = api.Flatten(document);
  ASSERT_FALSE(flattenErr) << flattenErr.describe();
  // Each level is a node without an "@id" and becomes a node of its own in the flat list, so there
  // are as many nodes as levels.
  EXPECT_EQ(flattened.getArray()->size(), std::size_t{kLevels});
}

// Reverse properties nested inside values kept under "@reverse": each
// value is compacted once (a second pass per level would double the work
// at every level and never finish here), and the result reads back.
TEST(Compact, NestedReverseProperties) {
  constexpr int kLevels = 300;
  std::string text;
  for (int i = 0; i < kLevels; ++i) {
    text += R"({"@id": "http://ex/n)" + std::to_string(i) +
            R"(", "@reverse": {"http://ex/other": {"@id": "http://ex/o"}, "http://ex/rev": )";
  }
  text += R"({"@id": "http://ex/end"})";
  for (int i = 0; i < kLevels; ++i) text += "}}";
  const Value document = json(text);
  auto options = std::make_shared<Options>();
  options->CompactArrays = true;
  API api{options};
  auto [compacted, err] = api.Compact(
      document, json(R"({"up": {"@reverse": "http://ex/rev"}, "other": "http://ex/other"})"));
  ASSERT_FALSE(err) << err.describe();
  EXPECT_TRUE(
      deepEqual(Value(api.Expand(Value(compacted)).value), Value(api.Expand(document).value)));
  // Every level moved its reverse term up and kept the other property.
  const ObjectMap* node = compacted.get();
  for (int i = 0; i < kLevels; ++i) {
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(node->contains("@reverse")) << "level " << i;
    const Value* up = node->find("up");
    ASSERT_NE(up, nullptr) << "level " << i;
    node = up->isObject() ? up->getObject().get() : nullptr;
  }
}

// Runs `work` on a thread of its own with a stack of `bytes`.
void onSmallStack(std::size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)),
            0);
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
}

// A thread with a small stack (64 KiB) takes documents and contexts of
// every depth the library accepts: the walks move to a deep stack before
// this one runs out, however few levels fit on it.
TEST(API, SmallThreadStacks) {
  for (int levels : {30, 300, 3000}) {
    SCOPED_TRACE(levels);
    std::string text;
    for (int i = 0; i < levels; ++i) {
      text += R"({"@id": "http://ex/n)" + std::to_string(i) + R"(", "http://ex/p": )";
    }
    text += "1";
    for (int i = 0; i < levels; ++i) text += "}";
    const Value document = json(text);
    // A context whose terms each name the one before.
    Object context = NewObject();
    context->append("t0", Value("http://ex/"));
    for (int i = 1; i < levels; ++i) {
      context->append("t" + std::to_string(i), Value("t" + std::to_string(i - 1) + ":x"));
    }
    context->append("p", Value("http://ex/p"));
    auto options = std::make_shared<Options>();
    options->CompactArrays = true;
    // The chain of terms is for depth: its IRIs grow with the square of it.
    options->MaxContextGrowth = 0;
    const API api{options};
    bool ran = false;
    onSmallStack(64 << 10, [&] {
      auto [expanded, expandErr] = api.Expand(document);
      EXPECT_FALSE(expandErr) << expandErr.describe();
      auto [compacted, compactErr] = api.Compact(document, Value(context));
      EXPECT_FALSE(compactErr) << compactErr.describe();
      auto [flattened, flattenErr] = api.Flatten(document);
      EXPECT_FALSE(flattenErr) << flattenErr.describe();
      auto [dataset, rdfErr] = api.ToRDF(document);
      EXPECT_FALSE(rdfErr) << rdfErr.describe();
      EXPECT_EQ(dataset.size(), static_cast<std::size_t>(levels));
      ran = true;
    });
    EXPECT_TRUE(ran);
  }
}

// A call whose `Cancelled` hook says stop fails with CANCELLED, whatever
// it was doing: expanding, processing a context, compacting, converting.
TEST(API, CancelledCallsStop) {
  std::string text = "[";
  for (int i = 0; i < 20000; ++i) {
    if (i > 0) text += ",";
    text += R"({"@id": "http://ex/n)" + std::to_string(i) + R"(", "http://ex/p": [1, "x"]})";
  }
  text += "]";
  const Value document = json(text);
  Object bigContext = NewObject();
  for (int i = 0; i < 20000; ++i) bigContext->append("t" + std::to_string(i), Value("http://ex/t"));
  struct Case {
    const char* name;
    std::function<Error(const API&)> call;
  };
  const Case cases[] = {
      {"expand", [&](const API& api) { return api.Expand(document).error; }},
      {"context",
       [&](const API& api) {
         Object withContext = NewObject();
         withContext->append("@context", Value(bigContext));
         withContext->append("t0", Value(1));
         return api.Expand(Value(withContext)).error;
       }},
      {"compact",
       [&](const API& api) {
         return api.Compact(document, json(R"({"p": "http://ex/p"})")).error;
       }},
      {"flatten", [&](const API& api) { return api.Flatten(document).error; }},
      {"to RDF", [&](const API& api) { return api.ToRDF(document).error; }},
      {"canonize", [&](const API& api) { return api.Canonize(document).error; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = std::make_shared<Options>();
    options->CompactArrays = true;
    const API api{options};
    EXPECT_FALSE(c.call(api));
    // Asked now and then, not at every node; the call stops at the first
    // yes.
    std::atomic<int> asked{0};
    options->Cancelled = [&] { return ++asked >= 3; };
    EXPECT_EQ(c.call(api), CANCELLED);
    EXPECT_EQ(asked.load(), 3);
    options->Cancelled = [] { return false; };
    EXPECT_FALSE(c.call(api));
  }
}

// A remote document that is slow to come is given up on as soon as the
// call is cancelled, on the input and on a remote context alike.
TEST(API, CancelledWhileLoading) {
  std::mutex lock;
  std::condition_variable released;
  bool done = false;
  test::TestServer server;
  server.routes().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    // Answers only once the test ends: a load that is not given up on
    // waits for it and gets the document.
    std::unique_lock held(lock);
    released.wait_for(held, std::chrono::seconds(20), [&] { return done; });
    res.set_content(R"({"@context": {"p": "http://ex/p"}, "p": 1})", "application/json");
  });
  server.start();
  for (const bool asContext : {false, true}) {
    SCOPED_TRACE(asContext ? "remote context" : "input");
    auto options = std::make_shared<Options>();
    LoaderSettings settings;
    options->DocumentLoader = NewDocumentLoader(settings);
    std::atomic<bool> stop{false};
    options->Cancelled = [&] { return stop.load(); };
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      stop = true;
    });
    const Value input = asContext ? json(R"({"@context": ")" + server.base() + R"(/slow", "p": 1})")
                                  : Value(server.base() + "/slow");
    auto [expanded, err] = API{options}.Expand(input);
    canceller.join();
    EXPECT_EQ(err, CANCELLED) << err.describe();
  }
  {
    std::lock_guard held(lock);
    done = true;
  }
  released.notify_all();
}

// Safe mode: where expansion would drop data without a word, the call
// fails naming the key and where it is; without it nothing changes.
TEST(SafeMode, RefusesToDropData) {
  struct Case {
    const char* name;
    const char* document;
    const char* detail;  // nullptr: nothing is dropped, the call succeeds
  };
  const Case cases[] = {
      {"a key that is no IRI", R"({"@id": "http://ex/a", "name": "Ada"})",
       R"("name" expands to "name", which is no absolute IRI: its value would be dropped )"
       R"(at $["name"])"},
      {"a keyword-like key", R"({"@id": "http://ex/a", "@ignoreMe": 1})",
       R"("@ignoreMe" expands to "@ignoreMe", which is no absolute IRI)"},
      {"deep inside", R"({"@id": "http://ex/a", "http://ex/p": [{"http://ex/q": {"bad": 1}}]})",
       R"(at $["http://ex/p"][0]["http://ex/q"]["bad"])"},
      {"a relative type", R"({"@id": "http://ex/a", "@type": ["http://ex/T", "Person"]})",
       R"(the type "Person" expands to "Person", which is no absolute IRI at $["@type"])"},
      {"a key defined as null is the context's own choice",
       R"({"@context": {"gone": null}, "@id": "http://ex/a", "gone": 1})", nullptr},
      {"terms, compact IRIs and @vocab are kept",
       R"({"@context": {"@vocab": "http://ex/", "ex": "http://ex/", "t": "http://ex/t"},
           "@id": "http://ex/a", "@type": "T", "name": 1, "ex:p": 2, "t": 3})",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = std::make_shared<Options>();
    const Value document = json(c.document);
    auto [relaxed, relaxedErr] = API{options}.Expand(document);
    ASSERT_FALSE(relaxedErr) << relaxedErr.describe();
    options->Safe = true;
    auto [safe, safeErr] = API{options}.Expand(document);
    if (c.detail == nullptr) {
      ASSERT_FALSE(safeErr) << safeErr.describe();
      EXPECT_TRUE(deepEqual(Value(safe), Value(relaxed)));
      continue;
    }
    EXPECT_EQ(safeErr, SAFE_MODE_VIOLATION);
    EXPECT_NE(safeErr.detail().find(c.detail), std::string_view::npos) << safeErr.describe();
    // Every call that expands refuses it alike.
    EXPECT_EQ(API{options}.ToRDF(document).error, SAFE_MODE_VIOLATION);
    EXPECT_EQ(API{options}.Compact(document, json("{}")).error, SAFE_MODE_VIOLATION);
  }
}

// json-ld-1.0 mode reads the keywords of JSON-LD 1.1 in data as JSON-LD 1.0
// does, and says so: once per keyword and call.
TEST(ProcessingMode, WarnsOf11KeywordsInData) {
  std::vector<Warning> warnings;
  auto options = std::make_shared<Options>();
  options->OnWarning = [&](const Warning& w) { warnings.push_back(w); };
  const Value document = json(R"([{"@id": "http://ex/a", "@nest": {"http://ex/p": 1},
      "http://ex/q": {"@value": "v", "@direction": "rtl"}},
      {"@id": "http://ex/b", "@nest": {}, "@included": [{"@id": "http://ex/c"}]}])");
  auto [expanded, err] = API{options}.Expand(document);
  ASSERT_FALSE(err) << err.describe();
  auto [quiet, quietErr] = API{std::make_shared<Options>()}.Expand(document);
  ASSERT_FALSE(quietErr);
  EXPECT_TRUE(deepEqual(Value(expanded), Value(quiet)));
  std::vector<std::string> keys;
  for (const Warning& w : warnings) keys.push_back(w.message.substr(0, w.message.find('"', 1) + 1));
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{R"("@direction")", R"("@included")", R"("@nest")"}));
  for (const Warning& w : warnings) {
    EXPECT_NE(w.message.find("is a keyword of JSON-LD 1.1"), std::string::npos) << w.message;
  }
}

// Every "@id" written relative to the base expands back to the same IRI,
// whatever its path, query or fragment holds; those with no such form stay
// absolute.
TEST(Compact, DocumentIrisReadBack) {
  // Identifiers that tempt a shortener into a wrong form: equal to the base, with dot segments
  // plain or percent-encoded, an empty path segment, a colon in the query, a name that looks like
  // a keyword, another port or user, and an empty query or fragment.
  const char* ids[] = {"http://h/dir/a",     "http://h/dir/a/b",      "http://h/dir/doc",
                       "http://h/dir/doc?x", "http://h/dir/doc#f",    "http://h/dir/doc2",
                       "http://h/dir/./x",   "http://h/dir/a/../b",   "http://h/dir/x?q=a:b",
                       "http://h/dir//x",    "http://h/dir/%2E%2E/x", "http://h/other/x",
                       "http://h/dir/",      "http://h/dir/@type",    "http://h/dir/a#b/../c",
                       "http://h/dir/..",    "https://h/dir/a",       "http://h:8080/dir/a",
                       "http://u@h/dir/a",   "http://h/dir/a?",       "http://h/dir/a#"};
  // Bases include one without a path, one with a dot segment and two whose schemes are not well
  // formed; for any of them the identifiers must survive the round trip.
  for (const char* base :
       {"http://h/dir/doc", "http://h/dir/", "http://h/dir/doc?q", "http://h/dir/./doc", "http://h",
        "htt~://h/dir/doc", "1http://h/dir/doc"}) {
    SCOPED_TRACE(base);
    Array nodes = NewArray();
    for (const char* id : ids) {
      // Each identifier is used twice, as the node's own and as the target of a link, since the
      // two are compacted in different places. The link also keeps the node from being dropped as
      // a bare identifier.
      Object node = NewObject();
      node->append("@id", Value(id));
      Array refs = NewArray();
      Object ref = NewObject();
      ref->append("@id", Value(id));
      refs->push_back(Value(ref));
      node->append("http://ex/link", Value(refs));
      nodes->push_back(Value(node));
    }
    // The base given by the options, or by the context itself.
    for (bool inContext : {false, true}) {
      auto options = std::make_shared<Options>();
      options->CompactArrays = true;
      // Parsed anew for each pass, because a base may be appended to it below. The term is typed
      // "@id", so link targets can be written as plain strings and must be read back as IRIs.
      Object context = json(R"({"link": {"@id": "http://ex/link", "@type": "@id"}})").getObject();
      if (inContext) {
        context->append("@base", Value(base));
      } else {
        options->Base = base;
      }
      API api{options};
      auto [compacted, err] = api.Compact(Value(nodes), Value(context));
      ASSERT_FALSE(err) << err.describe();
      auto [again, againErr] = api.Expand(Value(compacted));
      ASSERT_FALSE(againErr) << againErr.describe();
      // The input is expanded by the same API, so both sides see the same options. On failure the
      // compacted form is shown, since that is where a wrongly shortened identifier can be seen.
      EXPECT_TRUE(deepEqual(Value(again), Value(api.Expand(Value(nodes)).value)))
          << show(Value(compacted));
    }
  }
}

// One row for flattening; `want` is nullptr where an error is expected.
struct FlattenCase {
  const char* name;
  const char* input;
  const char* context;  // "null" for the expanded flattened form
  const char* want;
  const Error* error = nullptr;
};

const FlattenCase kFlattenCases[] = {
    {"nested nodes become references, blank nodes named in order",
     R"({"@id": "http://ex/a", "http://ex/p": [{"http://ex/q": 1}, {"@id": "_:x", "http://ex/q": 2}],
         "http://ex/r": {"@id": "_:x"}})",
     "null",
     R"([{"@id": "_:b0", "http://ex/q": [{"@value": 1}]},
         {"@id": "_:b1", "http://ex/q": [{"@value": 2}]},
         {"@id": "http://ex/a", "http://ex/p": [{"@id": "_:b0"}, {"@id": "_:b1"}],
          "http://ex/r": [{"@id": "_:b1"}]}])"},
    {"a node merged from everywhere it appears, values kept once",
     R"([{"@id": "http://ex/a", "@type": "http://ex/T", "http://ex/p": 1},
         {"@id": "http://ex/b", "http://ex/k": {"@id": "http://ex/a", "@type": ["http://ex/T", "http://ex/U"],
                                                "http://ex/p": [1, 2]}}])",
     "null",
     R"([{"@id": "http://ex/a", "@type": ["http://ex/T", "http://ex/U"],
          "http://ex/p": [{"@value": 1}, {"@value": 2}]},
         {"@id": "http://ex/b", "http://ex/k": [{"@id": "http://ex/a"}]}])"},
    {"named graphs under their node, lists kept",
     R"({"@id": "http://ex/g", "@graph": [{"@id": "http://ex/n", "http://ex/l": {"@list": [{"http://ex/q": 1}, 2]}}]})",
     "null",
     R"([{"@id": "http://ex/g", "@graph": [
            {"@id": "_:b0", "http://ex/q": [{"@value": 1}]},
            {"@id": "http://ex/n", "http://ex/l": [{"@list": [{"@id": "_:b0"}, {"@value": 2}]}]}]}])"},
    {"reverse properties point back",
     R"({"@id": "http://ex/a", "@reverse": {"http://ex/parent": {"@id": "http://ex/b"}}})", "null",
     R"([{"@id": "http://ex/b", "http://ex/parent": [{"@id": "http://ex/a"}]}])"},
    {"with a context, always listed under @graph", R"({"@id": "http://ex/a", "http://ex/p": 1})",
     R"({"p": "http://ex/p"})",
     R"({"@context": {"p": "http://ex/p"}, "@graph": [{"@id": "http://ex/a", "p": 1}]})"},
    {"with an empty context, no context entry", R"({"@id": "http://ex/a"})", "{}",
     R"({"@graph": []})"},
    {"no nodes: an empty list under the alias of @graph", "{}", R"({"g": "@graph"})",
     R"({"@context": {"g": "@graph"}, "g": []})"},
    {"a document of a context alone has no nodes", R"({"@context": {"p": "http://ex/p"}})",
     R"({"p": "http://ex/p"})", R"({"@context": {"p": "http://ex/p"}, "@graph": []})"},
    {"a keyword a node holds stays with it",
     R"({"@id": "http://x.example/a", "@language": "en", "http://p.example/p": 1})", "null",
     R"([{"@id": "http://x.example/a", "@language": "en", "http://p.example/p": [{"@value": 1}]}])"},
    {"a blank node property is renamed alike forward and reversed",
     R"({"@id": "http://x.example/a", "_:p": {"@id": "http://x.example/b"},
         "@reverse": {"_:p": {"@id": "http://x.example/c"}}})",
     "null",
     R"([{"@id": "http://x.example/a", "_:b0": [{"@id": "http://x.example/b"}]},
         {"@id": "http://x.example/c", "_:b0": [{"@id": "http://x.example/a"}]}])"},
    {"two indexes for one node",
     R"([{"@id": "http://ex/a", "@index": "x", "http://ex/p": 1}, {"@id": "http://ex/a", "@index": "y"}])",
     "null", nullptr, &CONFLICTING_INDEXES},
};

// The document `FlattenEach` hands over, put together as its frame says.
Result<Value> flattenEach(const API& api, const Value& input, const Value& context) {
  CompactedFrame frame;
  int begun = 0;
  Array nodes = NewArray();
  Error err = api.FlattenEach(
      input, context,
      [&](const CompactedFrame& given) {
        frame = given;
        ++begun;
        return Error();
      },
      [&](Value node) {
        nodes->push_back(std::move(node));
        return Error();
      });
  if (err) return {{}, err};
  EXPECT_EQ(begun, 1);
  if (frame.bareList) return {Value(nodes), {}};
  // With a context the shape never depends on the data.
  EXPECT_TRUE(frame.alwaysListed);
  EXPECT_FALSE(frame.loneNodeStandsAlone);
  Object document = NewObject();
  if (!frame.context.isNull()) document->append("@context", frame.context);
  if (nodes->size() == 1 && frame.loneNodeStandsAlone) {
    for (const auto& entry : *nodes->front().getObject()) document->append(entry.key, entry.value);
  } else if (!nodes->empty() || frame.alwaysListed) {
    document->append(frame.graphKey, Value(nodes));
  }
  return {Value(document), {}};
}

TEST(Flatten, Table) {
  for (const auto& c : kFlattenCases) {
    SCOPED_TRACE(c.name);
    auto options = std::make_shared<Options>();
    options->CompactArrays = true;
    API api{options};
    const Value input = json(c.input);
    auto [got, err] = api.Flatten(input, json(c.context));
    if (c.error != nullptr) {
      EXPECT_EQ(err, *c.error) << err.describe();
      EXPECT_TRUE(got.isNull());
      continue;
    }
    ASSERT_FALSE(err) << err.describe();
    const Value want = json(c.want);
    EXPECT_TRUE(deepEqual(got, want)) << "want:\n" << show(want) << "\ngot:\n" << show(got);
    // FlattenEach frames the same document.
    auto [each, eachErr] = flattenEach(api, input, json(c.context));
    ASSERT_FALSE(eachErr) << eachErr.describe();
    EXPECT_TRUE(deepEqual(each, want)) << "want:\n"
                                       << show(want) << "\nFlattenEach:\n"
                                       << show(each);
    // Flattening what is flat changes nothing.
    if (got.isArray()) {
      auto [again, againErr] = api.Flatten(got);
      ASSERT_FALSE(againErr) << againErr.describe();
      EXPECT_TRUE(deepEqual(again, got)) << show(again);
    }
  }
}

// Included nodes become nodes of the graph, held by no property.
TEST(Flatten, IncludedNodesAreNodesOfTheGraph) {
  auto options = std::make_shared<Options>();
  options->ProcessingMode = "json-ld-1.1";
  API api{options};
  const Value input = json(R"({"@context": {"@vocab": "http://ex/"}, "@id": "http://ex/a",
    "p": "x", "@included": [{"@id": "http://ex/b", "@included": {"@id": "http://ex/c", "r": 1}}]})");
  const Value want = json(R"([{"@id": "http://ex/a", "http://ex/p": [{"@value": "x"}]},
    {"@id": "http://ex/c", "http://ex/r": [{"@value": 1}]}])");
  auto [got, err] = api.Flatten(input);
  ASSERT_FALSE(err) << err.describe();
  EXPECT_TRUE(deepEqual(got, want)) << show(got);
  auto [each, eachErr] = flattenEach(api, input, Value());
  ASSERT_FALSE(eachErr) << eachErr.describe();
  EXPECT_TRUE(deepEqual(each, want)) << show(each);
}

// Nodes come out in byte order of their identifiers, whatever they share
// and however long they are.
TEST(Flatten, NodesInIdentifierOrder) {
  std::vector<std::string> ids;
  // A fixed seed, so each run tests the same identifiers and a failure can be repeated.
  std::uint32_t seed = 7;
  // Unsigned 32-bit arithmetic wraps round by definition, so the sequence is the same on each
  // platform.
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < 600; ++i) {
    // All identifiers share a long beginning, so the order is decided late in the text, and some
    // may be a prefix of others.
    std::string id = (next() % 3 == 0) ? "http://h/a/" : "http://h/a/b";
    const std::size_t extra = next() % 12;
    // Some of the seven characters are bytes above 0x7F. Compared as signed values they would sort
    // before the letters; in byte order they come after them.
    for (std::size_t k = 0; k < extra; ++k) id += static_cast<char>("ab\x7f\xc3\xa9z0"[next() % 7]);
    ids.push_back(id);
  }
  Array nodes = NewArray();
  for (const std::string& id : ids) {
    Object node = NewObject();
    node->append("@id", Value(id));
    // Without a property the nodes would hold only an "@id" and be left out of the result.
    node->append("http://ex/p", Value(json("[1]")));
    nodes->push_back(Value(node));
  }
  auto [flattened, err] = API{}.Flatten(Value(nodes));
  ASSERT_FALSE(err) << err.describe();
  // `std::string` compares its characters as unsigned bytes, which gives the byte order wanted of
  // the library.
  std::sort(ids.begin(), ids.end());
  // Short random endings can repeat, and nodes with equal identifiers are merged into one.
  // `std::unique` removes only neighbours, so it has to follow the sort.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // Fatal, since the loop uses the same index for both lists.
  ASSERT_EQ(flattened.getArray()->size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ((*flattened.getArray())[i].getObject()->find("@id")->getString().view(), ids[i]);
  }
}

// The detail of a conflict names the node; and many values of one property
// are each kept once, in the order first met, however many there are.
TEST(Flatten, ConflictDetailAndManyValues) {
  auto [none, err] = API{}.Flatten(
      json(R"([{"@id": "http://ex/a", "@index": "x"}, {"@id": "http://ex/a", "@index": "y"}])"));
  EXPECT_EQ(err.describe(), R"(conflicting indexes: node "http://ex/a")");

  std::string text = "[";
  // 3000 nodes with one identifier, to be merged into one. The value is i % 100, so each of the
  // numbers 0 to 99 comes 30 times and must be kept once.
  for (int i = 0; i < 3000; ++i) {
    if (i) text += ",";
    text += R"({"@id": "http://ex/a", "http://ex/p": )" + std::to_string(i % 100) + "}";
  }
  text += "]";
  auto [flattened, flattenErr] = API{}.Flatten(json(text));
  ASSERT_FALSE(flattenErr) << flattenErr.describe();
  // A reference into `flattened`, which has to outlive the checks below.
  const ArrayItems& values =
      *flattened.getArray()->front().getObject()->find("http://ex/p")->getArray();
  ASSERT_EQ(values.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    // The values are first met in the order 0, 1, 2 up to 99, so position and value must be the
    // same number.
    EXPECT_EQ(values[i].getObject()->find("@value")->numberAsDouble(), i);
  }
}

}  // namespace
}  // namespace orvid

namespace orvid {
namespace {

// ---------------------------------------------------------------------------
// Compaction contexts kept between calls

// Preloaded documents, every request counted by IRI. Safe on several
// threads once the documents are in.
class CountingPreloads final : public DocumentLoader {
 public:
  void preload(const std::string& iri, std::string_view text) {
    preloaded_->preload(iri, json(text));
  }
  int loadsOf(const std::string& iri) const {
    std::lock_guard lock(mutex_);
    auto it = loads_.find(iri);
    return it == loads_.end() ? 0 : it->second;
  }
  Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri) const override {
    {
      std::lock_guard lock(mutex_);
      ++loads_[uri];
    }
    return preloaded_->loadDocument(uri);
  }

 private:
  std::shared_ptr<PreloadedLoader> preloaded_ = std::make_shared<PreloadedLoader>();
  mutable std::mutex mutex_;
  mutable std::map<std::string, int> loads_;
};

constexpr const char* kOuter = "http://ctx.example/outer";
constexpr const char* kInner = "http://ctx.example/inner";

std::shared_ptr<CountingPreloads> contextLoader() {
  auto loader = std::make_shared<CountingPreloads>();
  // The inner context is named relative to the outer one.
  loader->preload(kOuter, R"({"@context": ["inner", {"name": "ex:name", "nodes": "@graph"}]})");
  loader->preload(kInner, R"({"@context": {"ex": "http://ex.example/", "@language": "en"}})");
  return loader;
}

// People and the tags they carry, in expanded form: every context below
// has a use for some of it.
constexpr const char* kPeople = R"([
  {"@id": "http://ex.example/ada", "http://ex.example/name": [{"@value": "Ada", "@language": "en"}],
   "http://ex.example/knows": [{"@id": "http://ex.example/bob"}],
   "http://ex.example/tag": [{"@value": "a"}, {"@value": "b"}],
   "http://v.example/age": [{"@value": 36}]},
  {"@id": "http://ex.example/bob", "http://ex.example/name": [{"@value": "Bob"}],
   "http://ex.example/tag": [{"@value": "c"}]}])";

// The compacted text, or the error's.
std::string compactText(const API& api, const Value& input, const Value& context) {
  auto [compacted, err] = api.Compact(input, context);
  if (err) return "error: " + err.describe();
  return WriteJSON(Value(compacted)).value;
}

std::string flattenText(const API& api, const Value& input, const Value& context) {
  auto [flattened, err] = api.Flatten(input, context);
  if (err) return "error: " + err.describe();
  return WriteJSON(flattened).value;
}

// The same document put together from what `CompactEach` hands over on
// `threads` threads.
std::string compactEachText(const API& api, const Value& input, const Value& context,
                            unsigned threads) {
  auto [document, err] = compactEach(api, input, context, threads);
  if (err) return "error: " + err.describe();
  return WriteJSON(document).value;
}

struct KeptContextCase {
  const char* name;
  const char* context;
  int remoteLoads;  // requests to the loader per call
};

const KeptContextCase kKeptContextCases[] = {
    {"an object",
     R"({"@vocab": "http://v.example/", "ex": "http://ex.example/", "name": "ex:name",
         "knows": {"@id": "ex:knows", "@type": "@id"}, "tags": {"@id": "ex:tag", "@container": "@set"},
         "nodes": "@graph"})",
     0},
    {"an array of objects",
     R"([{"ex": "http://ex.example/"}, {"name": "ex:name", "@language": "en"}])", 0},
    {"a remote context naming another", R"("http://ctx.example/outer")", 1},
    {"a remote context and an object",
     R"(["http://ctx.example/outer", {"knows": {"@id": "http://ex.example/knows", "@type": "@id"}}])",
     1},
    {"an empty object", "{}", 0},
};

// A second compaction with the same context reuses the context the first
// processed, its inverse context built, and gives the same bytes as a
// compaction that processes it afresh; so do CompactEach and Flatten with
// it. A remote context is still asked of the loader on every call (so a
// change is noticed), once per document it loaded.
TEST(KeptCompactionContexts, SecondCallReusesTheProcessedContext) {
  const Value people = json(kPeople);
  for (const auto& c : kKeptContextCases) {
    SCOPED_TRACE(c.name);
    auto loader = contextLoader();
    auto options = std::make_shared<Options>();
    options->DocumentLoader = loader;
    options->CompactArrays = true;
    const API api{options};
    const Value context = json(c.context);

    releaseThreadCaches();
    const detail::CompactionContextStats start = detail::compactionContextStats();
    const std::string want = compactText(api, people, context);
    ASSERT_EQ(want.find("error"), std::string::npos) << want;
    detail::CompactionContextStats now = detail::compactionContextStats();
    EXPECT_EQ(now.missed, start.missed + 1);
    EXPECT_EQ(now.reused, start.reused);
    EXPECT_EQ(now.kept, 1u);

    EXPECT_EQ(compactText(api, people, context), want);
    EXPECT_EQ(compactEachText(api, people, context, 3), want);
    const std::string flattened = flattenText(api, people, context);
    now = detail::compactionContextStats();
    EXPECT_EQ(now.missed, start.missed + 1);
    EXPECT_EQ(now.reused, start.reused + 3);
    EXPECT_EQ(loader->loadsOf(kOuter), 4 * c.remoteLoads);
    EXPECT_EQ(loader->loadsOf(kInner), 4 * c.remoteLoads);

    // Processed afresh, the same bytes.
    releaseThreadCaches();
    EXPECT_EQ(flattenText(api, people, context), flattened);
    releaseThreadCaches();
    EXPECT_EQ(compactText(api, people, context), want);
    EXPECT_EQ(detail::compactionContextStats().reused, start.reused + 3);
  }
}

// A kept context serves only where processing again would give it: the
// same base and the same local context (not merely the same value the
// caller has since changed), the loader giving the same documents, and
// within the call's bounds, which fail as processing fails.
TEST(KeptCompactionContexts, ServeOnlyWhatProcessingWouldGive) {
  const Value people = json(kPeople);
  auto loader = contextLoader();
  auto options = std::make_shared<Options>();
  options->DocumentLoader = loader;
  options->CompactArrays = true;
  const API api{options};
  releaseThreadCaches();

  // The caller changes its own context after the first call.
  Value mine = json(R"({"name": "http://ex.example/name"})");
  const std::string before = compactText(api, people, mine);
  mine.getObject()->set("name", Value("http://ex.example/tag"));
  const std::string changed = compactText(api, people, mine);
  EXPECT_NE(changed, before);
  releaseThreadCaches();
  EXPECT_EQ(compactText(api, people, mine), changed);

  // Another base is another context: "@id" is made relative to it.
  auto elsewhere = std::make_shared<Options>(*options);
  elsewhere->Base = "http://ex.example/";
  const API other{elsewhere};
  const std::string relative = compactText(other, people, mine);
  EXPECT_NE(relative, changed);
  EXPECT_NE(relative.find(R"("@id":"ada")"), std::string::npos) << relative;
  EXPECT_EQ(compactText(api, people, mine), changed);
  EXPECT_EQ(compactText(other, people, mine), relative);

  // The loader gives another inner context: processed again, and kept in
  // place of the old one.
  const Value remote = Value(kOuter);
  const std::string english = compactText(api, people, remote);
  loader->preload(kInner, R"({"@context": {"ex": "http://ex.example/", "@language": "fr"}})");
  const detail::CompactionContextStats start = detail::compactionContextStats();
  const std::string french = compactText(api, people, remote);
  EXPECT_NE(french, english);
  EXPECT_EQ(compactText(api, people, remote), french);
  EXPECT_EQ(detail::compactionContextStats().missed, start.missed + 1);
  EXPECT_EQ(detail::compactionContextStats().reused, start.reused + 1);
  releaseThreadCaches();
  EXPECT_EQ(compactText(api, people, remote), french);

  // The bounds of a call hold for a kept context as for one processed
  // afresh, with the same errors; calls within them reuse it again.
  struct Bound {
    const char* name;
    std::size_t maxLoads;
    std::size_t maxRemoteContexts;
    bool loader;
  };
  const Bound bounds[] = {{"one load", 1, 4096, true},
                          {"one remote context", 0, 1, true},
                          {"no loader", 0, 4096, false}};
  for (const auto& b : bounds) {
    SCOPED_TRACE(b.name);
    auto bounded = std::make_shared<Options>(*options);
    bounded->MaxDocumentLoads = b.maxLoads;
    bounded->MaxRemoteContexts = b.maxRemoteContexts;
    if (!b.loader) bounded->DocumentLoader = nullptr;
    ASSERT_EQ(compactText(api, people, remote), french);
    const std::string failed = compactText(API{bounded}, people, remote);
    EXPECT_EQ(failed.rfind("error: ", 0), 0u) << failed;
    releaseThreadCaches();
    EXPECT_EQ(compactText(API{bounded}, people, remote), failed);
    ASSERT_EQ(compactText(api, people, remote), french);
    const detail::CompactionContextStats kept = detail::compactionContextStats();
    EXPECT_EQ(compactText(api, people, remote), french);
    EXPECT_EQ(detail::compactionContextStats().reused, kept.reused + 1);
  }
}

// A thread keeps a few contexts, the most recently used; releasing the
// thread's caches gives them all back.
TEST(KeptCompactionContexts, BoundedAndReleased) {
  const Value people = json(kPeople);
  const API api{std::make_shared<Options>()};
  releaseThreadCaches();
  auto contextNumber = [](int i) {
    return json(R"({"n": "http://ex.example/name", "x)" + std::to_string(i) +
                R"(": "http://ex.example/tag"})");
  };
  for (int i = 0; i < 12; ++i)
    ASSERT_EQ(compactText(api, people, contextNumber(i)).find("error"), std::string::npos);
  detail::CompactionContextStats stats = detail::compactionContextStats();
  EXPECT_EQ(stats.kept, 8u);
  // The most recent are kept, the oldest made way.
  EXPECT_EQ(compactText(api, people, contextNumber(11)).find("error"), std::string::npos);
  EXPECT_EQ(detail::compactionContextStats().reused, stats.reused + 1);
  EXPECT_EQ(compactText(api, people, contextNumber(0)).find("error"), std::string::npos);
  EXPECT_EQ(detail::compactionContextStats().missed, stats.missed + 1);

  releaseThreadCaches();
  stats = detail::compactionContextStats();
  EXPECT_EQ(stats.kept, 0u);
  EXPECT_EQ(compactText(api, people, contextNumber(11)).find("error"), std::string::npos);
  EXPECT_EQ(detail::compactionContextStats().missed, stats.missed + 1);
}

// Calls on several threads through one API: each thread processes each
// context once and reuses it for its later calls, CompactEach's own
// threads included, and every result is the one a single thread gives.
TEST(KeptCompactionContexts, ReusedOnEveryThread) {
  const Value people = json(kPeople);
  auto loader = contextLoader();
  auto options = std::make_shared<Options>();
  options->DocumentLoader = loader;
  options->CompactArrays = true;
  const API api{options};
  const Value local = json(kKeptContextCases[0].context);
  const Value remote = Value(kOuter);
  const std::string compactLocal = compactText(api, people, local);
  const std::string compactRemote = compactText(api, people, remote);
  const std::string flattenRemote = flattenText(api, people, remote);

  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  struct Outcome {
    int wrong = 0;
    detail::CompactionContextStats stats;
  };
  std::vector<Outcome> outcomes(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Outcome& mine = outcomes[static_cast<std::size_t>(t)];
      for (int round = 0; round < kRounds; ++round) {
        mine.wrong += compactText(api, people, local) != compactLocal;
        mine.wrong += compactText(api, people, remote) != compactRemote;
        mine.wrong += compactEachText(api, people, local, 2) != compactLocal;
        mine.wrong += flattenText(api, people, remote) != flattenRemote;
      }
      mine.stats = detail::compactionContextStats();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    const Outcome& outcome = outcomes[static_cast<std::size_t>(t)];
    EXPECT_EQ(outcome.wrong, 0);
    EXPECT_EQ(outcome.stats.missed, 2u);
    EXPECT_EQ(outcome.stats.reused, 4u * kRounds - 2);
    EXPECT_EQ(outcome.stats.kept, 2u);
  }
}

}  // namespace
}  // namespace orvid
