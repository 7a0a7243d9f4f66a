#include "orvid/context.hpp"

namespace orvid {

void Context::init(std::shared_ptr<Options> opts) {
  options = opts ? std::move(opts) : std::make_shared<Options>();
  termDefinitions = NewObject();
  table = NewObject();
  table->append("@base", Value(options->Base));
}

Context Context::clone() const {
  Context copy;
  copy.table = NewObject();
  if (table) {
    copy.table->reserve(table->size());
    for (const auto& [key, value] : *table) copy.table->append(key, deepCopy(value));
  }
  copy.termDefinitions = NewObject();
  if (termDefinitions) {
    copy.termDefinitions->reserve(termDefinitions->size());
    for (const auto& [key, value] : *termDefinitions) {
      copy.termDefinitions->append(key, deepCopy(value));
    }
  }
  copy.options = options;
  return copy;
}

const ObjectMap* Context::definitionOf(std::string_view term) const {
  if (!termDefinitions) return nullptr;
  const Value* entry = termDefinitions->find(term);
  if (entry == nullptr) return nullptr;
  const Object* definition = entry->asObject();
  return definition ? definition->get() : nullptr;
}

std::string_view Context::getContainer(std::string_view property) const {
  if (property == "@graph") return "@set";
  if (isKeyword(property)) return property;
  // A term defined as null has no container, like an undefined one.
  const ObjectMap* definition = definitionOf(property);
  if (definition == nullptr) return {};
  const Value* container = definition->find("@container");
  if (container == nullptr) return {};
  const std::string* s = container->asString();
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
  return {entry->getString(), true};
}
}  // namespace

std::pair<std::string, bool> Context::getTypeMapping(std::string_view property) const {
  return stringEntry(definitionOf(property), "@type");
}

std::pair<std::string, bool> Context::getLanguageMapping(std::string_view property) const {
  return stringEntry(definitionOf(property), "@language");
}

std::pair<Object, bool> Context::getTermDefinition(std::string_view key) const {
  if (!termDefinitions) return {Object{}, false};
  const Value* entry = termDefinitions->find(key);
  if (entry == nullptr || !entry->isObject() || !entry->getObject()) return {Object{}, false};
  return {entry->getObject(), true};
}

}  // namespace orvid
