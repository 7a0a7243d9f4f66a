#include "orvid/context.hpp"

#include "orvid/detail/textHash.hpp"

#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace orvid {

// ---------------------------------------------------------------------------
// TermDefinitions

namespace {

// Lookups take the string views that callers hold, without making strings.
struct TermHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return detail::hashText(s); }
};

// More layers than this make every lookup of an undefined term slow; the
// upper layers are then folded together.
constexpr std::size_t kMaxLayers = 8;

}  // namespace

struct TermDefinitions::Layer {
  struct Slot {
    TermDefinition definition;
    // Hides a definition that a lower layer still holds.
    bool erased = false;
  };
  std::unordered_map<std::string, Slot, TermHash, std::equal_to<>> slots;
  // Shared layers below; never changed again once shared.
  std::shared_ptr<const Layer> parent;
  std::size_t depth = 1;
  // The number of terms defined through this layer and those below.
  std::size_t count = 0;

  const Slot* lookup(std::string_view term) const noexcept {
    for (const Layer* layer = this; layer != nullptr; layer = layer->parent.get()) {
      auto it = layer->slots.find(term);
      if (it != layer->slots.end()) return it->second.erased ? nullptr : &it->second;
    }
    return nullptr;
  }
};

const TermDefinition* TermDefinitions::find(std::string_view term) const noexcept {
  if (!top_) return nullptr;
  const Layer::Slot* slot = top_->lookup(term);
  return slot ? &slot->definition : nullptr;
}

std::size_t TermDefinitions::size() const noexcept { return top_ ? top_->count : 0; }

void TermDefinitions::fold() {
  if (!top_ || !top_->parent) return;
  auto layer = std::make_shared<Layer>();
  layer->count = top_->count;
  layer->slots.reserve(top_->count);
  for (const Layer* upper = top_.get(); upper != nullptr; upper = upper->parent.get()) {
    for (const auto& [term, slot] : upper->slots) {
      // The newer layer's entry wins: try_emplace keeps what is there.
      layer->slots.try_emplace(term, slot);
    }
  }
  // With nothing below, a hidden entry hides nothing.
  std::erase_if(layer->slots, [](const auto& entry) { return entry.second.erased; });
  top_ = std::move(layer);
}

TermDefinitions::Layer& TermDefinitions::writable() {
  if (!top_) {
    top_ = std::make_shared<Layer>();
    return *top_;
  }
  // Nobody else sees this layer: change it in place.
  if (top_.use_count() == 1) return *top_;

  auto layer = std::make_shared<Layer>();
  layer->count = top_->count;
  if (top_->depth < kMaxLayers) {
    layer->depth = top_->depth + 1;
    layer->parent = top_;
  } else {
    // Fold every layer above the bottom one into the new layer, so the cost
    // is that of the contexts applied on top, not of the shared base.
    std::shared_ptr<const Layer> bottom = top_;
    while (bottom->parent) bottom = bottom->parent;
    for (const Layer* upper = top_.get(); upper != bottom.get(); upper = upper->parent.get()) {
      for (const auto& [term, slot] : upper->slots) {
        // The newer layer's entry wins: try_emplace keeps what is there.
        layer->slots.try_emplace(term, slot);
      }
    }
    for (auto it = layer->slots.begin(); it != layer->slots.end();) {
      // A hidden entry matters only where the bottom layer holds the term.
      if (it->second.erased && !bottom->slots.contains(it->first)) {
        it = layer->slots.erase(it);
      } else {
        ++it;
      }
    }
    layer->depth = 2;
    layer->parent = std::move(bottom);
  }
  top_ = std::move(layer);
  return *top_;
}

void TermDefinitions::set(std::string_view term, TermDefinition definition) {
  const bool defined = contains(term);
  Layer& layer = writable();
  auto it = layer.slots.find(term);
  if (it == layer.slots.end()) it = layer.slots.emplace(std::string(term), Layer::Slot{}).first;
  it->second = Layer::Slot{std::move(definition), false};
  if (!defined) ++layer.count;
}

bool TermDefinitions::erase(std::string_view term) {
  if (!contains(term)) return false;
  Layer& layer = writable();
  const bool below = layer.parent && layer.parent->lookup(term) != nullptr;
  auto it = layer.slots.find(term);
  if (below) {
    if (it == layer.slots.end()) it = layer.slots.emplace(std::string(term), Layer::Slot{}).first;
    it->second = Layer::Slot{nullptr, true};
  } else if (it != layer.slots.end()) {
    layer.slots.erase(it);
  }
  --layer.count;
  return true;
}

void TermDefinitions::reserve(std::size_t count) {
  // Nothing to make room for: the contents, and so their identity, stay.
  if (count == 0) return;
  Layer& layer = writable();
  layer.slots.reserve(layer.slots.size() + count);
}

std::vector<std::pair<std::string_view, const TermDefinition*>> TermDefinitions::entries() const {
  std::vector<std::pair<std::string_view, const TermDefinition*>> out;
  if (!top_) return out;
  out.reserve(top_->count);
  if (!top_->parent) {
    for (const auto& [term, slot] : top_->slots) out.emplace_back(term, &slot.definition);
    return out;
  }
  std::unordered_set<std::string_view> seen;
  for (const Layer* layer = top_.get(); layer != nullptr; layer = layer->parent.get()) {
    for (const auto& [term, slot] : layer->slots) {
      if (seen.insert(term).second && !slot.erased) out.emplace_back(term, &slot.definition);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Context

void Context::init(std::shared_ptr<Options> opts) {
  options = opts ? std::move(opts) : std::make_shared<Options>();
  termDefinitions = TermDefinitions();
  table = NewObject();
  table->append("@base", Value(options->Base));
  inverse = Object();
  prefixIndex_ = nullptr;
  previous_ = nullptr;
  features_ = 0;
}

Context Context::clone() const {
  Context copy;
  copy.table = NewObject();
  if (table) {
    copy.table->reserve(table->size());
    for (const auto& [key, value] : *table) copy.table->append(key, deepCopy(value));
  }
  copy.termDefinitions = termDefinitions;
  copy.options = options;
  copy.callState_ = callState_;
  copy.previous_ = previous_;
  copy.features_ = features_;
  return copy;
}

const ObjectMap* Context::definitionOf(std::string_view term) const {
  const TermDefinition* entry = termDefinitions.find(term);
  return entry ? entry->get() : nullptr;
}

std::string_view Context::getContainer(std::string_view property) const {
  if (property == "@graph") return "@set";
  if (isKeyword(property)) return property;
  // A term defined as null has no container, like an undefined one.
  const ObjectMap* definition = definitionOf(property);
  if (definition == nullptr) return {};
  const Value* container = definition->find("@container");
  if (container == nullptr) return {};
  const SharedString* s = container->asString();
  return s ? std::string_view(*s) : std::string_view();
}

bool Context::isReverseProperty(std::string_view property) const {
  const ObjectMap* definition = definitionOf(property);
  if (definition == nullptr) return false;
  const Value* reverse = definition->find("@reverse");
  return reverse != nullptr && reverse->isBool() && reverse->getBool();
}

namespace {
std::pair<std::string, bool> stringEntry(const ObjectMap* definition, std::string_view key) {
  if (definition == nullptr) return {"", false};
  const Value* entry = definition->find(key);
  if (entry == nullptr || !entry->isString()) return {"", false};
  return {entry->getString().str(), true};
}
}  // namespace

std::pair<std::string, bool> Context::getTypeMapping(std::string_view property) const {
  return stringEntry(definitionOf(property), "@type");
}

std::pair<std::string, bool> Context::getLanguageMapping(std::string_view property) const {
  return stringEntry(definitionOf(property), "@language");
}

std::pair<TermDefinition, bool> Context::getTermDefinition(std::string_view key) const {
  const TermDefinition* entry = termDefinitions.find(key);
  if (entry == nullptr || !*entry) return {TermDefinition{}, false};
  return {*entry, true};
}

}  // namespace orvid
