#include "orvid/api.hpp"

#include <utility>

#include "orvid/contextApi.hpp"
#include "orvid/detail/blockPool.hpp"
#include "orvid/detail/callState.hpp"
#include "orvid/detail/contextCache.hpp"
#include "orvid/detail/readerCache.hpp"
#include "orvid/documentLoader.hpp"
#include "orvid/expansionApi.hpp"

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
      return {{}, LOADING_DOCUMENT_FAILED.withDetail(admitErr.describe())};
    }
    auto [loaded, err] = options->DocumentLoader->loadDocument(iri);
    // Two contexts linked from one response is an error of its own.
    if (err == MULTIPLE_CONTEXT_LINK_HEADERS) return {{}, err};
    // The loader's own error says why; it goes along as the detail.
    if (err) return {{}, LOADING_DOCUMENT_FAILED.withDetail(err.describe())};
    // The document's own address (after redirects) is its base, for this
    // call only: the caller's options stay as they are, so a later call
    // through them cannot inherit a base that belongs to this document.
    if (options->Base.empty()) {
      auto own = std::make_shared<Options>(*options);
      own->Base = loaded->documentUrl;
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

void releaseThreadCaches() noexcept {
  detail::releaseContextCache();
  detail::releaseReaderCache();
  // Last: the caches above give their storage back to the pool.
  detail::releaseThreadBlocks();
}

}  // namespace orvid
