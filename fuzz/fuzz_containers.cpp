// Drives the two hand-made tables of the library, `ObjectMap` (a flat
// vector with a hash index once it grows) and `TermDefinitions` (layers
// shared between copies), with a sequence of operations read from the
// input, and checks every answer against a std::map. Copies are made and
// changed on both sides, so a change that leaks from a copy into its
// source, or the reverse, is caught too.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fuzz/fuzzSupport.hpp"
#include "orvid/context.hpp"
#include "orvid/utils.hpp"

namespace {

using namespace orvid;

// At most this many tables live side by side.
constexpr std::size_t kMaxVersions = 6;
// Every table is checked whole after this many operations; in between only
// the key just used is.
constexpr std::size_t kFullCheckEvery = 16;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

  // A key from a pool large enough to push a map past its index threshold
  // and into hash collisions, or now and then a few raw bytes.
  std::string key() {
    const std::uint8_t b = byte();
    if (b < 240) return "k" + std::to_string(b % 120);
    std::string raw;
    for (std::uint8_t n = b - 240; n > 0 && more(); --n) raw += static_cast<char>(byte());
    return raw;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// ---------------------------------------------------------------------------
// ObjectMap

// A map made with room for a few entries in its own block, or none, so
// that both the block and the buffer it grows into are driven.
struct MapVersion {
  Object handle;
  std::map<std::string, double> model;
  ObjectMap& map() const { return *handle; }
};

MapVersion copyOf(const MapVersion& version, std::size_t room) {
  MapVersion copy{NewObject(room), version.model};
  for (const auto& entry : version.map()) copy.map().append(entry.key, entry.value);
  return copy;
}

void checkMapKey(const MapVersion& version, const std::string& key) {
  const Value* found = version.map().find(key);
  auto it = version.model.find(key);
  if ((found != nullptr) != (it != version.model.end())) {
    fuzz::fail("ObjectMap: find disagrees with the model");
  }
  if (found != nullptr && found->numberAsDouble() != it->second) {
    fuzz::fail("ObjectMap: find gives another value");
  }
}

void checkMap(const MapVersion& version) {
  const ObjectMap& map = version.map();
  if (map.size() != version.model.size() || map.empty() != version.model.empty()) {
    fuzz::fail("ObjectMap: size differs from the model");
  }
  std::unordered_set<std::string> seen;
  for (const auto& entry : map) {
    auto it = version.model.find(entry.key.str());
    if (it == version.model.end()) fuzz::fail("ObjectMap: holds a key the model does not");
    if (!seen.insert(entry.key.str()).second) fuzz::fail("ObjectMap: holds a key twice");
    if (!entry.value.isNumber() || entry.value.numberAsDouble() != it->second) {
      fuzz::fail("ObjectMap: iteration gives another value");
    }
  }
  for (const auto& [key, value] : version.model) {
    const Value* found = map.find(key);
    const ObjectMap::Entry* entry = map.findEntry(key);
    if (found == nullptr || entry == nullptr || &entry->value != found || entry->key != key) {
      fuzz::fail("ObjectMap: find misses a key the model holds");
    }
    if (found->numberAsDouble() != value) fuzz::fail("ObjectMap: find gives another value");
  }
}

void runMaps(Input& input) {
  std::vector<MapVersion> versions;
  versions.push_back(MapVersion{NewObject(input.byte() % 6), {}});
  double next = 0;
  for (std::size_t step = 1; input.more(); ++step) {
    const std::uint8_t op = input.byte();
    const std::size_t which = input.byte() % versions.size();
    MapVersion& version = versions[which];
    const std::string key = input.key();
    switch (op % 8) {
      case 0:
      case 1:
      case 2: {
        version.map().set(key, Value(next));
        version.model[key] = next++;
        break;
      }
      case 3: {
        // The caller of append promises the key is new.
        if (version.model.count(key)) break;
        version.map().append(key, Value(next));
        version.model[key] = next++;
        break;
      }
      case 4:
      case 5: {
        const bool erased = version.map().erase(key);
        if (erased != (version.model.erase(key) == 1)) fuzz::fail("ObjectMap: erase disagrees");
        break;
      }
      case 6: {
        if (version.map().contains(key) != (version.model.count(key) == 1)) {
          fuzz::fail("ObjectMap: contains disagrees with the model");
        }
        break;
      }
      case 7: {
        if (versions.size() < kMaxVersions) {
          MapVersion copy = copyOf(version, input.byte() % 6);
          versions.push_back(std::move(copy));
        } else {
          version.map().reserve(input.byte());
        }
        break;
      }
    }
    checkMapKey(versions[which], key);
    if (step % kFullCheckEvery == 0) {
      for (const MapVersion& each : versions) checkMap(each);
    }
  }
  for (const MapVersion& version : versions) checkMap(version);
}

// ---------------------------------------------------------------------------
// TermDefinitions

// A term's definition in the model: absent for a term defined as null,
// else the tag stored under "@id".
using ModelDefinition = std::optional<double>;

struct TermVersion {
  TermDefinitions table;
  std::map<std::string, ModelDefinition> model;
};

TermDefinition makeDefinition(double tag) {
  auto definition = NewObject();
  definition->append("@id", Value(tag));
  return definition;
}

bool sameDefinition(const TermDefinition& definition, const ModelDefinition& model) {
  if (!definition || !model) return !definition && !model;
  const Value* tag = definition->find("@id");
  return tag != nullptr && tag->isNumber() && tag->numberAsDouble() == *model;
}

void checkTerm(const TermVersion& version, const std::string& term) {
  const TermDefinition* found = version.table.find(term);
  auto it = version.model.find(term);
  if ((found != nullptr) != (it != version.model.end())) {
    fuzz::fail("TermDefinitions: find disagrees with the model");
  }
  if (found != nullptr && !sameDefinition(*found, it->second)) {
    fuzz::fail("TermDefinitions: find gives another definition");
  }
}

void checkTerms(const TermVersion& version) {
  const TermDefinitions& table = version.table;
  if (table.size() != version.model.size() || table.empty() != version.model.empty()) {
    fuzz::fail("TermDefinitions: size differs from the model");
  }
  for (const auto& [term, definition] : version.model) {
    const TermDefinition* found = table.find(term);
    if (found == nullptr || !table.contains(term)) {
      fuzz::fail("TermDefinitions: misses a term the model holds");
    }
    if (!sameDefinition(*found, definition)) fuzz::fail("TermDefinitions: another definition");
  }
  const auto entries = table.entries();
  if (entries.size() != version.model.size()) {
    fuzz::fail("TermDefinitions: entries() lists another number of terms");
  }
  std::unordered_set<std::string> seen;
  for (const auto& [term, definition] : entries) {
    auto it = version.model.find(std::string(term));
    if (it == version.model.end()) fuzz::fail("TermDefinitions: entries() lists an unknown term");
    if (!seen.insert(std::string(term)).second) fuzz::fail("TermDefinitions: a term listed twice");
    if (!sameDefinition(*definition, it->second)) {
      fuzz::fail("TermDefinitions: entries() gives another definition");
    }
  }
}

void checkIdentities(const std::vector<TermVersion>& versions) {
  for (std::size_t i = 0; i < versions.size(); ++i) {
    for (std::size_t j = i + 1; j < versions.size(); ++j) {
      const auto a = versions[i].table.identity();
      if (a && a == versions[j].table.identity() && versions[i].model != versions[j].model) {
        fuzz::fail("TermDefinitions: one identity for different contents");
      }
    }
  }
}

void runTerms(Input& input) {
  std::vector<TermVersion> versions(1);
  double next = 0;
  for (std::size_t step = 1; input.more(); ++step) {
    const std::uint8_t op = input.byte();
    const std::size_t which = input.byte() % versions.size();
    TermVersion& version = versions[which];
    const std::string term = input.key();
    switch (op % 8) {
      case 0:
      case 1:
      case 2: {
        version.table.set(term, makeDefinition(next));
        version.model[term] = next++;
        break;
      }
      case 3: {
        version.table.set(term, nullptr);
        version.model[term] = std::nullopt;
        break;
      }
      case 4:
      case 5: {
        const bool erased = version.table.erase(term);
        if (erased != (version.model.erase(term) == 1)) {
          fuzz::fail("TermDefinitions: erase disagrees with the model");
        }
        break;
      }
      case 6: {
        // A copy, as every processed context starts from one.
        if (versions.size() < kMaxVersions) {
          TermVersion copy = version;
          versions.push_back(std::move(copy));
        } else {
          versions[input.byte() % versions.size()] = versions[which];
        }
        break;
      }
      case 7: {
        version.table.reserve(input.byte());
        break;
      }
    }
    checkTerm(versions[which], term);
    if (step % kFullCheckEvery == 0) {
      for (const TermVersion& each : versions) checkTerms(each);
      checkIdentities(versions);
    }
  }
  for (const TermVersion& version : versions) checkTerms(version);
  checkIdentities(versions);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Input input(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    runMaps(input);
  } else {
    runTerms(input);
  }
  return 0;
}
