#include "orvid/api.hpp"

#include <utility>

#include "orvid/contextApi.hpp"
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

}  // namespace

Result<Array> API::Expand(const Value& input) const {
  std::shared_ptr<orvid::Options> options = Options ? Options : std::make_shared<orvid::Options>();

  const Value* document = &input;
  std::shared_ptr<RemoteDocument> remote;
  if (const std::string* iri = input.asString(); iri && isAbsoluteIri(*iri)) {
    if (!options->DocumentLoader) return {{}, LOADING_DOCUMENT_FAILED};
    auto [loaded, err] = options->DocumentLoader->loadDocument(*iri);
    if (err) return {{}, LOADING_DOCUMENT_FAILED};
    if (options->Base.empty()) options->Base = *iri;
    remote = std::move(loaded);
    document = &remote->document;
  }

  Context activeContext;
  activeContext.init(options);

  if (!options->ExpandContext.isNull()) {
    const Value* localContext = &options->ExpandContext;
    if (const Object* object = localContext->asObject(); object && *object) {
      if (const Value* inner = (*object)->find("@context")) localContext = inner;
    }
    auto [next, err] = parse(activeContext, *localContext);
    if (err) return {{}, err};
    activeContext = std::move(next);
  }

  auto [expanded, err] = expand(activeContext, std::nullopt, *document);
  if (err) return {{}, err};
  return {shapeResult(std::move(expanded)), {}};
}

}  // namespace orvid
