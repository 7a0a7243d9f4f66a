/*
 * Gives the fuzz targets ways to take a JSON value apart, copy it with object entries reversed,
 * and end the run on a broken property. Collecting and copying go level by level through queues of
 * pointers into the caller's value, which must stay unchanged meanwhile. The collectors share one
 * walk and tell it to stop once their limit is reached.
 */
#include "fuzz/fuzzSupport.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_set>

#include "orvid/jsonUtils.hpp"

namespace orvid::fuzz {
namespace {

// Visits `value` and its containers breadth first, so that a deep
// document costs heap, not stack; `visit` returns false to stop.
template <class Visit>
void walk(const Value& value, Visit visit) {
  std::deque<const Value*> pending{&value};
  while (!pending.empty()) {
    const Value* current = pending.front();
    pending.pop_front();
    if (!visit(*current)) return;
    if (const Array* items = current->asArray(); items && *items) {
      for (const Value& item : **items) pending.push_back(&item);
    } else if (const Object* object = current->asObject(); object && *object) {
      for (const auto& entry : **object) pending.push_back(&entry.value);
    }
  }
}

}  // namespace

std::vector<std::string> collectStrings(const Value& value, std::size_t limit) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  auto add = [&](std::string_view text) {
    const std::string s(text);
    if (out.size() < limit && seen.insert(s).second) out.push_back(s);
  };
  walk(value, [&](const Value& v) {
    if (const SharedString* s = v.asString()) add(*s);
    if (const Object* object = v.asObject(); object && *object) {
      // Keys are added here, before the values they lead to, which walk has yet to visit: {"a":
      // "b"} gives "a", then "b".
      for (const auto& entry : **object) add(entry.key);
    }
    return out.size() < limit;
  });
  return out;
}

std::vector<Value> collectObjects(const Value& value, std::size_t limit) {
  std::vector<Value> out;
  walk(value, [&](const Value& v) {
    if (v.isObject()) out.push_back(v);
    return out.size() < limit;
  });
  return out;
}

Value reversedOrder(const Value& value) {
  // Copies level by level with an explicit queue, like `walk`.
  struct Task {
    const Value* source;
    Value* target;
  };
  Value result;
  std::deque<Task> tasks{{&value, &result}};
  while (!tasks.empty()) {
    // Copied because pop_front destroys the element a reference would name.
    const Task task = tasks.front();
    tasks.pop_front();
    if (const Array* items = task.source->asArray(); items && *items) {
      Array copy = NewArray();
      // Sized before any address is taken, since growing the array later could move its elements
      // and leave queued targets dangling. Array order is kept; only object entries are reversed.
      copy->resize((*items)->size());
      for (std::size_t i = 0; i < (*items)->size(); ++i) {
        tasks.push_back({&(**items)[i], &(*copy)[i]});
      }
      *task.target = Value(std::move(copy));
    } else if (const Object* object = task.source->asObject(); object && *object) {
      Object copy = NewObject();
      copy->reserve((*object)->size());
      for (auto it = (*object)->end(); it != (*object)->begin();) {
        --it;
        // Null placeholders fix the reversed order first: {"a": 1, "b": 2} becomes b, a, and the
        // queued tasks fill in the values.
        copy->append(it->key, Value());
      }
      // Appending is done, so the targets stay where they are.
      for (const auto& entry : **object) tasks.push_back({&entry.value, copy->find(entry.key)});
      *task.target = Value(std::move(copy));
    } else {
      *task.target = *task.source;
    }
  }
  return result;
}

bool ignoringKnown() {
  // The environment is read on the first call only; a later change has no effect, and values other
  // than "1" count as off.
  static const bool ignoring = [] {
    const char* setting = std::getenv("ORVID_FUZZ_IGNORE_KNOWN");
    return setting != nullptr && std::strcmp(setting, "1") == 0;
  }();
  return ignoring;
}

void fail(std::string_view what, const Value* value) {
  // The precision argument bounds the print, because a string_view need not end in a null
  // character.
  std::fprintf(stderr, "fuzz property violated: %.*s\n", static_cast<int>(what.size()),
               what.data());
  if (value != nullptr) {
    auto [text, err] = WriteJSON(*value);
    if (err) {
      std::fprintf(stderr, "(value not writable: %.*s)\n", static_cast<int>(err.message().size()),
                   err.message().data());
    } else {
      std::fprintf(stderr, "value: %s\n", text.c_str());
    }
  }
  std::abort();
}

}  // namespace orvid::fuzz
