// Expands any JSON document in both processing modes, once as it is and
// once on top of a preloaded expansion context. Expansion either fails
// with no result or gives an `Array` that the writer can write and the
// reader reads back as an equal value, holds no null (outside JSON
// literals) and has every property's values in an `Array`, and it never
// changes its input. The same document with the
// entries of every object in reverse order expands to the same result, or
// fails too: only which error wins may depend on the order of entries.
// Remote documents and contexts come only from the offline loader, which
// makes no request.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "fuzz/fuzzSupport.hpp"
#include "orvid/api.hpp"
#include "orvid/detail/processingMode.hpp"
#include "orvid/jsonUtils.hpp"

namespace {

using namespace orvid;

constexpr const char* kBase = "http://fuzz.example/base/doc";

// The expanded form never holds null, and every property (every key that
// is not a keyword, inside "@reverse" too) maps to an `Array`.
void checkShape(const Value& expanded, const Value& input, const Options& options) {
  std::deque<const Value*> pending{&expanded};
  while (!pending.empty()) {
    const Value* current = pending.front();
    pending.pop_front();
    if (const Array* items = current->asArray(); items && *items) {
      for (const Value& item : **items) {
        if (item.isNull()) fuzz::fail("the expanded form holds null", &input);
        pending.push_back(&item);
      }
    } else if (const Object* object = current->asObject(); object && *object) {
      for (const auto& entry : **object) {
        // A JSON literal holds any JSON, null included.
        if (entry.key == "@value") continue;
        if (!detail::isKeywordIn(&options, entry.key) && !entry.value.isArray()) {
          fuzz::fail("a property of the expanded form is not an Array: " + entry.key.str(), &input);
        }
        if (entry.key == "@reverse" && !entry.value.isObject()) {
          fuzz::fail("\"@reverse\" of the expanded form is not an Object", &input);
        }
        pending.push_back(&entry.value);
      }
    }
  }
}

Result<Array> expandWith(const Value& input, bool withExpandContext, const char* mode) {
  auto options = std::make_shared<Options>();
  options->ProcessingMode = mode;
  options->Base = kBase;
  options->DocumentLoader = fuzz::offlineLoader();
  if (withExpandContext) options->ExpandContext = Value(std::string(fuzz::kContextIri));
  API api{options};
  auto result = api.Expand(input);
  if (options->Base != kBase) fuzz::fail("expansion changed a base the caller had set", &input);
  return result;
}

// Returns the expanded form, or an absent `Array` when expansion failed.
Array expandAndCheck(const Value& input, bool withExpandContext, const char* mode) {
  const Value before = deepCopy(input);
  auto [expanded, err] = expandWith(input, withExpandContext, mode);
  if (!deepEqual(input, before)) fuzz::fail("expansion changed its input", &before);
  if (err) {
    if (expanded) fuzz::fail("a failed expansion returned a result", &input);
    return {};
  }
  if (!expanded) fuzz::fail("a successful expansion returned no Array", &input);

  const Value result(expanded);
  Options modeOnly;
  modeOnly.ProcessingMode = mode;
  checkShape(result, input, modeOnly);
  auto [text, writeErr] = WriteJSON(result);
  if (writeErr) {
    fuzz::fail("the expanded form cannot be written: " + std::string(writeErr.message()), &input);
  }
  auto [back, readErr] = ParseJSON(text);
  if (readErr) {
    fuzz::fail("the written expanded form does not read back: " + std::string(readErr.message()) +
                   "\ntext: " + text,
               &input);
  }
  if (!deepEqual(result, back)) {
    fuzz::fail("the expanded form read back differs\ntext: " + text, &input);
  }
  return expanded;
}

void checkOrderDoesNotMatter(const Value& input, const Array& expanded, const char* mode) {
  const Value reversed = fuzz::reversedOrder(input);
  auto [again, err] = expandWith(reversed, false, mode);
  if (static_cast<bool>(expanded) == static_cast<bool>(err)) {
    fuzz::fail(std::string("reversing the order of entries made expansion ") +
                   (err ? "fail: " + std::string(err.message()) : "succeed"),
               &input);
  }
  if (expanded && !deepEqual(Value(expanded), Value(again))) {
    fuzz::fail("reversing the order of entries changed the expanded form", &input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [input, err] = ParseJSON(fuzz::asText(data, size));
  if (err) return 0;
  // Every check, in both processing modes.
  for (const char* mode : {"json-ld-1.0", "json-ld-1.1"}) {
    const Array expanded = expandAndCheck(input, false, mode);
    checkOrderDoesNotMatter(input, expanded, mode);
    expandAndCheck(input, true, mode);
  }
  return 0;
}
