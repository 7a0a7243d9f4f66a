#include "orvid/api.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "orvid/contextApi.hpp"
#include "orvid/detail/blockPool.hpp"
#include "orvid/detail/callState.hpp"
#include "orvid/detail/compaction.hpp"
#include "orvid/detail/contextCache.hpp"
#include "orvid/detail/contextProcessing.hpp"
#include "orvid/detail/processingMode.hpp"
#include "orvid/detail/readerCache.hpp"
#include "orvid/documentLoader.hpp"
#include "orvid/expansionApi.hpp"
#include "orvid/flatteningApi.hpp"
#include "orvid/framingApi.hpp"
#include "orvid/rdfApi.hpp"

namespace orvid {
namespace {

// The expanded element as the final `Array`.
Array shapeResult(Value expanded) {
  bool lonelyGraph = false;
  if (const Object* object = expanded.asObject(); object && *object && (*object)->size() == 1) {
    // A lone "@graph" stands for its content.
    if (Value* graph = (*object)->find("@graph")) {
      Value content = std::move(*graph);
      expanded = std::move(content);
      lonelyGraph = true;
    }
  }
  if (!lonelyGraph) {
    if (const Object* object = expanded.asObject(); object && (!*object || (*object)->empty())) {
      return NewArray();
    }
    if (expanded.isNull()) return NewArray();
  }
  if (const Array* array = expanded.asArray()) return *array ? *array : NewArray();
  Array wrapped = NewArray();
  wrapped->push_back(std::move(expanded));
  return wrapped;
}

// The document to expand and the context to expand it in, from the
// caller's options: the document is loaded when `input` names one.
struct Prepared {
  Context activeContext;
  std::shared_ptr<RemoteDocument> remote;  // keeps a loaded document alive
  const Value* document = nullptr;
};

Result<Prepared> prepare(const std::shared_ptr<Options>& callerOptions, const Value& input) {
  std::shared_ptr<Options> options = callerOptions ? callerOptions : std::make_shared<Options>();
  if (Error err = detail::checkProcessingMode(options.get())) return {{}, err};
  Prepared prepared;
  prepared.document = &input;
  // Every context of this call counts against one set of bounds: remote
  // contexts, documents loaded, time.
  auto call = std::make_shared<detail::CallState>();
  if (const SharedString* text = input.asString(); text && isAbsoluteIri(*text)) {
    const std::string iri = text->str();
    if (!options->DocumentLoader) {
      return {{}, LOADING_DOCUMENT_FAILED.withDetail(iri + ": no document loader")};
    }
    if (Error admitErr = detail::admitLoad(*call, options.get(), iri)) {
      if (admitErr == CANCELLED) return {{}, admitErr};
      return {{}, LOADING_DOCUMENT_FAILED.withDetail(admitErr.describe())};
    }
    Result<std::shared_ptr<RemoteDocument>> load;
    {
      const detail::LoadCancelScope cancellable(options.get());
      load = options->DocumentLoader->loadDocument(iri, detail::documentRequest(options.get()));
    }
    auto& [loaded, err] = load;
    if (err == CANCELLED) return {{}, err};
    // Two contexts linked from one response is an error of its own.
    if (err == MULTIPLE_CONTEXT_LINK_HEADERS) return {{}, err};
    // So is a script of an HTML page that is not JSON; and a page without
    // the script asked for fails the load already, saying why.
    if (detail::loadingRules11(options.get()) &&
        (err == INVALID_SCRIPT_ELEMENT || err == LOADING_DOCUMENT_FAILED)) {
      return {{}, err};
    }
    // The loader's own error says why; it goes along as the detail.
    if (err) return {{}, LOADING_DOCUMENT_FAILED.withDetail(err.describe())};
    // The document's own base (an HTML page's <base href>, else its
    // address after redirects) is its base, for this call only: the
    // caller's options stay as they are, so a later call through them
    // cannot inherit a base that belongs to this document.
    if (options->Base.empty()) {
      auto own = std::make_shared<Options>(*options);
      own->Base = loaded->documentBase.empty() ? loaded->documentUrl : loaded->documentBase;
      options = std::move(own);
    }
    prepared.remote = std::move(loaded);
    prepared.document = &prepared.remote->document;
  }

  prepared.activeContext.init(options);
  detail::CallAccess::of(prepared.activeContext) = std::move(call);
  if (!options->ExpandContext.isNull()) {
    const Value* localContext = &options->ExpandContext;
    if (const Object* object = localContext->asObject(); object && *object) {
      if (const Value* inner = (*object)->find("@context")) localContext = inner;
    }
    auto [next, err] = parse(prepared.activeContext, *localContext);
    if (err) return {{}, err};
    prepared.activeContext = std::move(next);
  }
  // A context linked from the response applies before the document's own.
  if (prepared.remote && !prepared.remote->contextUrl.empty()) {
    auto [next, err] = parse(prepared.activeContext, Value(prepared.remote->contextUrl));
    if (err) return {{}, err};
    prepared.activeContext = std::move(next);
  }
  return {std::move(prepared), {}};
}

// Expands the prepared document, handing its items to `each` as
// `API::ExpandEach` does.
Error expandPreparedEach(Prepared& prepared, const std::function<Error(Value)>& each,
                         unsigned threads, const std::function<Error(Value&)>& prepareItem) {
  auto [streamed, streamErr] =
      expandEach(prepared.activeContext, *prepared.document, each, threads, prepareItem);
  if (streamed) return streamErr;
  auto [expanded, expandErr] = expand(prepared.activeContext, std::nullopt, *prepared.document);
  if (expandErr) return expandErr;
  const Array items = shapeResult(std::move(expanded));
  for (Value& item : *items) {
    if (prepareItem) {
      if (Error prepareErr = prepareItem(item)) return prepareErr;
    }
    if (Error sinkErr = each(std::move(item))) return sinkErr;
  }
  return {};
}

// The context a document is compacted with, processed against a fresh
// context for the options of the call (the base a loaded document brought
// included), its inverse context and prefix index built, and what the
// result's "@context" entry holds.
struct CompactionContext {
  Context active;
  Value given;  // null when the result has no "@context" entry
};

bool isEmptyContext(const Value& context) {
  if (isNil(context)) return true;
  if (const Object* object = context.asObject()) return (*object)->empty();
  if (const Array* array = context.asArray()) return (*array)->empty();
  return false;
}

Result<CompactionContext> compactionContextFor(const Prepared& prepared, const Value& context) {
  CompactionContext result;
  const Value* local = &context;
  if (const Object* object = context.asObject(); object && *object) {
    if (const Value* inner = (*object)->find("@context")) local = inner;
  }
  Context fresh;
  fresh.init(prepared.activeContext.options);
  // The context's remote contexts count against the bounds of the call.
  detail::CallAccess::of(fresh) = detail::CallAccess::of(prepared.activeContext);
  if (!isEmptyContext(*local)) result.given = *local;
  // Callers compact many documents with one context: this thread keeps it
  // processed, with what compaction reads built, for the calls after.
  const std::uint64_t key = detail::compactionContextKey(fresh, *local);
  if (std::optional<Context> kept = detail::findCompactionContext(fresh, *local, key)) {
    result.active = std::move(*kept);
    return {std::move(result), {}};
  }
  // Made side by side in fresh storage: cut from the holes a flattening
  // leaves, what is kept would hold on to much of its storage.
  const detail::PauseBlockReuse freshStorage;
  detail::ContextLoads loads;
  auto [active, err] = parseNotingLoads(fresh, *local, &loads);
  if (err) return {{}, err};
  // Built here, once, before any thread reads the context, and before it
  // is kept for later calls.
  detail::Compactor::prepare(active);
  detail::keepCompactionContext(fresh, *local, key, active, std::move(loads));
  result.active = std::move(active);
  return {std::move(result), {}};
}

// The compacted document made of `frame` and its top-level `nodes`.
Object frameDocument(const CompactedFrame& frame, std::vector<Value>&& nodes) {
  Object document;
  if (nodes.size() == 1 && frame.loneNodeStandsAlone && !frame.alwaysListed) {
    const ObjectMap& node = *nodes.front().getObject();
    document = NewObject(node.size() + 1);
    if (!frame.context.isNull()) document->append("@context", frame.context);
    for (const auto& entry : node) document->append(entry.key, entry.value);
    return document;
  }
  document = NewObject(2);
  if (!frame.context.isNull()) document->append("@context", frame.context);
  if (nodes.empty() && !frame.alwaysListed) return document;
  Array listed = NewArray(nodes.size());
  for (Value& node : nodes) listed->push_back(std::move(node));
  document->append(frame.graphKey, Value(std::move(listed)));
  return document;
}

// A thread's compactor for one `CompactEach` call, known by the call's
// serial number (an address could be reused by a later call).
struct ThreadCompactor {
  std::uint64_t call = 0;
  std::unique_ptr<detail::Compactor> compactor;
};
thread_local ThreadCompactor threadCompactor;

CompactedFrame frameFor(CompactionContext& compaction, bool compactArrays) {
  detail::Compactor compactor(compaction.active, compactArrays);
  return {compaction.given, compactor.compactIri("@graph", Value(), true, false).str(),
          compactArrays};
}

}  // namespace

Result<Array> API::Expand(const Value& input) const {
  auto [prepared, err] = prepare(Options, input);
  if (err) return {{}, err};
  auto [expanded, expandErr] = expand(prepared.activeContext, std::nullopt, *prepared.document);
  if (expandErr) return {{}, expandErr};
  return {shapeResult(std::move(expanded)), {}};
}

Error API::ExpandEach(const Value& input, const std::function<Error(Value)>& each, unsigned threads,
                      const std::function<Error(Value&)>& prepareItem) const {
  auto [prepared, err] = prepare(Options, input);
  if (err) return err;
  return expandPreparedEach(prepared, each, threads, prepareItem);
}

// What `CompactEach` or `FlattenEach` hands over, gathered.
struct Gathered {
  CompactedFrame frame;
  std::vector<Value> nodes;

  std::function<Error(const CompactedFrame&)> begin() {
    return [this](const CompactedFrame& given) {
      frame = given;
      return Error();
    };
  }
  std::function<Error(Value)> each() {
    return [this](Value node) {
      nodes.push_back(std::move(node));
      return Error();
    };
  }
};

Result<Object> API::Compact(const Value& input, const Value& context) const {
  Gathered gathered;
  if (Error err = CompactEach(input, context, gathered.begin(), gathered.each())) return {{}, err};
  return {frameDocument(gathered.frame, std::move(gathered.nodes)), {}};
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the document, then its context
Error API::CompactEach(const Value& input, const Value& context,
                       const std::function<Error(const CompactedFrame&)>& begin,
                       const std::function<Error(Value)>& each, unsigned threads,
                       const std::function<Error(Value&)>& prepareItem) const {
  auto [prepared, err] = prepare(Options, input);
  if (err) return err;
  // Not a structured binding: the lambda below refers to it.
  Result<CompactionContext> compactionResult = compactionContextFor(prepared, context);
  if (compactionResult.error) return compactionResult.error;
  // Built already: the threads below only read the context.
  CompactionContext& compaction = compactionResult.value;
  const bool compactArrays = prepared.activeContext.options->CompactArrays;
  if (Error beginErr = begin(frameFor(compaction, compactArrays))) return beginErr;

  // Each item is compacted on the thread that expanded it, by that
  // thread's compactor for this call, kept for the items after it: what a
  // compactor learns about the context serves every item.
  static std::atomic<std::uint64_t> calls{0};
  const std::uint64_t call = ++calls;
  auto compactItem = [&](Value& item) -> Error {
    ThreadCompactor& mine = threadCompactor;
    if (mine.call != call) {
      mine.compactor = std::make_unique<detail::Compactor>(compaction.active, compactArrays);
      mine.call = call;
    }
    auto [compacted, compactErr] = mine.compactor->compact(std::nullopt, item);
    if (compactErr) return compactErr;
    item = std::move(compacted);
    if (item.isNull() || !prepareItem) return {};
    return prepareItem(item);
  };
  Error eachErr = expandPreparedEach(
      prepared,
      [&](Value item) {
        if (item.isNull()) return Error();
        return each(std::move(item));
      },
      threads, compactItem);
  // The calling thread keeps nothing of the call (other threads have ended).
  if (threadCompactor.call == call) threadCompactor.compactor.reset();
  return eachErr;
}

Result<Value> API::Flatten(const Value& input, const Value& context) const {
  Gathered gathered;
  if (Error err = FlattenEach(input, context, gathered.begin(), gathered.each())) return {{}, err};
  if (gathered.frame.bareList) {
    Array listed = NewArray(gathered.nodes.size());
    for (Value& node : gathered.nodes) listed->push_back(std::move(node));
    return {Value(std::move(listed)), {}};
  }
  return {Value(frameDocument(gathered.frame, std::move(gathered.nodes))), {}};
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the document, then its context
Error API::FlattenEach(const Value& input, const Value& context,
                       const std::function<Error(const CompactedFrame&)>& begin,
                       const std::function<Error(Value)>& each) const {
  // The expanded items, and later the flattened nodes, are freed while the
  // node map and the compacted nodes are built: their storage is reused.
  const detail::ReuseFreedBlocks reuse;
  auto [prepared, err] = prepare(Options, input);
  if (err) return err;
  // The items go into the node map as they are expanded: the expanded
  // document is never held whole.
  Flattener flattener;
  if (Error expandErr =
          expandPreparedEach(prepared, [&](Value item) { return flattener.add(item); }, 1, {})) {
    return expandErr;
  }
  Array flattened = flattener.finish();
  if (context.isNull()) {
    CompactedFrame bare;
    bare.bareList = true;
    if (Error beginErr = begin(bare)) return beginErr;
    for (Value& node : *flattened) {
      if (Error eachErr = each(std::move(node))) return eachErr;
    }
    return {};
  }

  auto [compaction, contextErr] = compactionContextFor(prepared, context);
  if (contextErr) return contextErr;
  const bool compactArrays = prepared.activeContext.options->CompactArrays;
  CompactedFrame frame = frameFor(compaction, compactArrays);
  // Always a list, even of one node or none: the shape does not depend on
  // the data.
  frame.loneNodeStandsAlone = false;
  frame.alwaysListed = true;
  if (Error beginErr = begin(frame)) return beginErr;
  detail::Compactor compactor(compaction.active, compactArrays);
  for (Value& node : *flattened) {
    auto [compacted, compactErr] = compactor.compact(std::nullopt, node);
    if (compactErr) return compactErr;
    // Each flattened node is freed as soon as its compacted form is made.
    node = Value();
    if (compacted.isNull()) continue;
    if (Error eachErr = each(std::move(compacted))) return eachErr;
  }
  return {};
}

namespace {

// A frame given as a string IRI, loaded through the options' loader (the
// load counted with the call's), and the address it was found at; any
// other frame as it is.
struct LoadedFrame {
  Value frame;
  std::string address;  // empty for a frame given as itself
};

Result<LoadedFrame> loadFrame(const Prepared& prepared, const Value& frame) {
  const SharedString* text = frame.asString();
  if (text == nullptr || !isAbsoluteIri(*text)) return {{frame, {}}, {}};
  const orvid::Options* options = prepared.activeContext.options.get();
  const std::string iri = text->str();
  if (!options->DocumentLoader) {
    return {{}, LOADING_DOCUMENT_FAILED.withDetail(iri + ": no document loader")};
  }
  if (Error admitErr =
          detail::admitLoad(*detail::CallAccess::of(prepared.activeContext), options, iri)) {
    if (admitErr == CANCELLED) return {{}, admitErr};
    return {{}, LOADING_DOCUMENT_FAILED.withDetail(admitErr.describe())};
  }
  Result<std::shared_ptr<RemoteDocument>> load;
  {
    const detail::LoadCancelScope cancellable(options);
    load = options->DocumentLoader->loadDocument(iri, detail::documentRequest(options));
  }
  if (load.error == CANCELLED) return {{}, load.error};
  // The loader's own error says why; it goes along as the detail.
  if (load.error) {
    return {{},
            LOADING_DOCUMENT_FAILED.withDetail("the frame " + iri + ": " + load.error.describe())};
  }
  const RemoteDocument& loaded = *load.value;
  return {{loaded.document, loaded.documentUrl.empty() ? iri : loaded.documentUrl}, {}};
}

// The frame object of a frame given as an `Object` or an `Array` of one.
Result<Object> frameObjectOf(const Value& frame) {
  if (const Object* object = frame.asObject()) return {*object ? *object : NewObject(), {}};
  if (const Array* items = frame.asArray(); items && *items && (*items)->size() == 1) {
    if (const Object* object = (*items)->front().asObject()) {
      return {*object ? *object : NewObject(), {}};
    }
  }
  std::string given = "a scalar";
  if (frame.isNull()) given = "null";
  if (frame.isString()) given = "a string";
  if (const Array* items = frame.asArray()) {
    given = "an array of " + std::to_string(*items ? (*items)->size() : 0) + " items";
  }
  return {
      {},
      INVALID_FRAME.withDetail("a frame is an object, or an array of one object; not " + given)};
}

// The expanded frame's own frame: the object itself, or the frame of a
// lone "@graph" (which asks for the default graph to be framed, as any
// "@graph" at the top does).
Result<Object> expandedFrameOf(const Value& expanded, bool& defaultGraph) {
  const Object* object = expanded.asObject();
  if (const Array* items = expanded.asArray()) {
    if (!*items || (*items)->size() != 1 || !(*items)->front().isObject()) {
      return {{},
              INVALID_FRAME.withDetail("the frame expands to " +
                                       std::to_string(*items ? (*items)->size() : 0) +
                                       " items, not one object")};
    }
    object = (*items)->front().asObject();
  }
  if (object == nullptr || !*object) return {NewObject(), {}};
  const Value* graph = (*object)->find("@graph");
  if (graph == nullptr) return {*object, {}};
  defaultGraph = true;
  if ((*object)->size() > 1) return {*object, {}};
  const Value* first = graph;
  if (const Array* items = graph->asArray()) {
    if (!*items || (*items)->empty()) return {NewObject(), {}};
    if ((*items)->size() > 1) {
      return {{},
              INVALID_FRAME.withDetail("\"@graph\" of the frame holds " +
                                       std::to_string((*items)->size()) + " frames, not one")};
    }
    first = &(*items)->front();
  }
  const Object* inner = first->asObject();
  if (inner == nullptr)
    return {{}, INVALID_FRAME.withDetail("\"@graph\" of the frame is no object")};
  return {*inner ? *inner : NewObject(), {}};
}

// Whether `value` is what a null default was written as, once compacted:
// the text itself, a value object of it, or an array of one of those.
bool isNullMarker(const Value& value, std::string_view text) {
  if (const SharedString* s = value.asString()) return *s == text;
  if (const Object* object = value.asObject(); object && *object && (*object)->size() == 1) {
    return isNullMarker((*object)->begin()->value, text);
  }
  if (const Array* items = value.asArray(); items && *items && (*items)->size() == 1) {
    return isNullMarker((*items)->front(), text);
  }
  return false;
}

// Turns each null default of a compacted framed node into null.
void restoreNulls(Value& value, std::string_view text) {
  if (const Array* items = value.asArray()) {
    if (!*items) return;
    for (Value& item : **items) {
      if (isNullMarker(item, text)) {
        item = Value();
      } else {
        restoreNulls(item, text);
      }
    }
    return;
  }
  const Object* object = value.asObject();
  if (object == nullptr || !*object) return;
  ObjectMap& map = **object;
  std::vector<SharedString> keys;
  keys.reserve(map.size());
  for (const auto& entry : map) keys.push_back(entry.key);
  for (const SharedString& key : keys) {
    Value* entry = map.find(key);
    if (isNullMarker(*entry, text)) {
      *entry = Value();
    } else {
      restoreNulls(*entry, text);
    }
  }
}

}  // namespace

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the document, then its frame
Result<Object> API::Frame(const Value& input, const Value& frame) const {
  // The expanded items, the node map and the framed nodes are each freed
  // while the next is built: their storage is reused.
  const detail::ReuseFreedBlocks reuse;
  auto [prepared, err] = prepare(Options, input);
  if (err) return {{}, err};
  const orvid::Options* options = prepared.activeContext.options.get();
  auto [loaded, loadErr] = loadFrame(prepared, frame);
  if (loadErr) return {{}, loadErr};
  auto [frameObject, shapeErr] = frameObjectOf(loaded.frame);
  if (shapeErr) return {{}, shapeErr};

  FrameSettings settings;
  settings.options = options;
  if (!options->EmbedMode.empty()) {
    auto [mode, embedErr] = embedModeOf(Value(options->EmbedMode), options);
    if (embedErr) {
      return {{}, embedErr.withDetail("Options::EmbedMode: " + std::string(embedErr.detail()))};
    }
    settings.embed = mode;
  } else if (options->Embed) {
    settings.embed = EmbedMode::Always;
  } else {
    settings.embed = detail::embedOnceByDefault(options) ? EmbedMode::Once : EmbedMode::Last;
  }
  settings.explicitOnly = options->Explicit;
  settings.omitDefault = options->OmitDefault;
  settings.requireAll = options->RequireAll;
  settings.pruneBlankNodes =
      options->PruneBlankNodeIdentifiers.value_or(detail::pruneBlankNodesByDefault(options));
  settings.growth = options->MaxFrameGrowth;
  // A text no document holds, new for each call: a counter alone could be
  // guessed by a document written to lose one of its strings to null, so a
  // random key, drawn once per process, goes with it.
  static const std::uint64_t key = [] {
    try {
      std::random_device source;
      return (std::uint64_t{source()} << 32) ^ source();
    } catch (const std::exception&) {
      // No entropy to be had: the clock, which a document cannot foresee.
      return static_cast<std::uint64_t>(
          std::chrono::steady_clock::now().time_since_epoch().count());
    }
  }();
  static std::atomic<std::uint64_t> calls{0};
  settings.nullText = std::string("\x01orvid framed null ") + std::to_string(key) + " " +
                      std::to_string(++calls) + "\x01";

  // The frame expands against the options alone (their base included; a
  // loaded frame's own address when they have none), its remote contexts
  // counted with those of the call.
  std::shared_ptr<orvid::Options> frameOptions = prepared.activeContext.options;
  if (!loaded.address.empty() && frameOptions->Base.empty()) {
    frameOptions = std::make_shared<orvid::Options>(*frameOptions);
    frameOptions->Base = loaded.address;
  }
  Context frameContext;
  frameContext.init(frameOptions);
  detail::CallAccess::of(frameContext) = detail::CallAccess::of(prepared.activeContext);
  auto [expandedFrame, frameErr] = expandFrame(frameContext, Value(frameObject));
  if (frameErr) return {{}, frameErr};
  auto [matchFrame, matchErr] = expandedFrameOf(expandedFrame, settings.defaultGraph);
  if (matchErr) return {{}, matchErr};

  // The input is flattened as it is expanded: its node map is what framing
  // reads.
  Flattener flattener;
  if (Error expandErr =
          expandPreparedEach(prepared, [&](Value item) { return flattener.add(item); }, 1, {})) {
    return {{}, expandErr};
  }
  Array flattened = flattener.finish();
  auto [framed, framingErr] = frameFlattened(flattened, *matchFrame, settings);
  if (framingErr) return {{}, framingErr};
  // What the framed nodes do not hold of the node map is done with.
  flattened.reset();

  // Compacted with the frame's own context.
  const Value* givenContext = frameObject->find("@context");
  auto [compaction, contextErr] =
      compactionContextFor(prepared, givenContext ? *givenContext : Value());
  if (contextErr) return {{}, contextErr};
  const bool compactArrays = options->CompactArrays;
  CompactedFrame shape = frameFor(compaction, compactArrays);
  detail::Compactor compactor(compaction.active, compactArrays);
  std::vector<Value> nodes;
  nodes.reserve(framed->size());
  for (Value& node : *framed) {
    auto [compacted, compactErr] = compactor.compact(std::nullopt, node);
    if (compactErr) return {{}, compactErr};
    node = Value();
    if (compacted.isNull()) continue;
    restoreNulls(compacted, settings.nullText);
    nodes.push_back(std::move(compacted));
  }
  const bool omitGraph = options->OmitGraph.value_or(detail::omitGraphByDefault(options));
  shape.loneNodeStandsAlone = omitGraph;
  shape.alwaysListed = !(omitGraph && nodes.size() == 1);
  return {frameDocument(shape, std::move(nodes)), {}};
}

namespace {

// The conversion settings of the caller's options (the defaults without
// any), checked before any work.
Result<RdfSettings> settingsOf(const std::shared_ptr<Options>& options) {
  if (options) return rdfSettingsFor(*options);
  return rdfSettingsFor(Options());
}

}  // namespace

Result<RdfDataset> API::ToRDF(const Value& input) const {
  auto [settings, settingsErr] = settingsOf(Options);
  if (settingsErr) return {{}, settingsErr};
  auto [prepared, err] = prepare(Options, input);
  if (err) return {{}, err};
  const orvid::Options& options = *prepared.activeContext.options;
  RdfDataset dataset;
  RdfConverter converter(dataset, std::move(settings));
  converter.setCancelled(options.Cancelled);
  // The items become quads as they are expanded: the expanded document is
  // never held whole.
  if (Error expandErr =
          expandPreparedEach(prepared, [&](Value item) { return converter.add(item); }, 1, {})) {
    return {{}, expandErr};
  }
  return {std::move(dataset), {}};
}

Result<CanonicalDataset> API::Canonize(const Value& input,
                                       const CanonicalizationOptions& canonicalization) const {
  auto [settings, settingsErr] = settingsOf(Options);
  if (settingsErr) return {{}, settingsErr};
  auto [prepared, err] = prepare(Options, input);
  if (err) return {{}, err};
  const orvid::Options& options = *prepared.activeContext.options;
  RdfDataset dataset;
  // What the dataset would leave out is refused: a canonical form (and a
  // signature over it) must stand for the whole document. Relative IRIs,
  // which no dataset holds, are only warned of.
  settings.refuse = true;
  RdfConverter converter(dataset, std::move(settings));
  converter.setCancelled(options.Cancelled);
  if (Error expandErr =
          expandPreparedEach(prepared, [&](Value item) { return converter.add(item); }, 1, {})) {
    return {{}, expandErr};
  }
  CanonicalizationOptions bounded = canonicalization;
  if (!bounded.cancelled) bounded.cancelled = options.Cancelled;
  return canonicalize(dataset, bounded);
}

Result<Array> API::FromRDF(const RdfDataset& dataset) const {
  auto [settings, err] = settingsOf(Options);
  if (err) return {{}, err};
  return fromRdf(dataset, settings);
}

void releaseThreadCaches() noexcept {
  detail::releaseContextCache();
  detail::releaseReaderCache();
  // Last: the caches above give their storage back to the pool.
  detail::releaseThreadBlocks();
}

}  // namespace orvid
