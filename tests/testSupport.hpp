// Small helpers shared by the unit tests: documents from JSON text, and
// readable views of values and contexts for failure messages.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "orvid/context.hpp"
#include "orvid/jsonUtils.hpp"
#include "orvid/utils.hpp"

namespace orvid::test {

// The document `text` holds; a test failure when it is not JSON.
inline Value json(std::string_view text) {
  auto [value, err] = ParseJSON(text);
  EXPECT_FALSE(err) << err.message() << " in " << text;
  return value;
}

// `value` as indented JSON, or the reason it cannot be written.
inline std::string show(const Value& value) {
  auto [text, err] = WriteIndentedJSON(value);
  return err ? std::string(err.message()) : text;
}

// The term definitions of a context as one JSON object, null for a term
// defined as null.
inline Value definitionsOf(const Context& context) {
  Object all = NewObject();
  for (const auto& [term, definition] : context.termDefinitions.entries()) {
    all->set(term, *definition ? deepCopy(Value(constCast(*definition))) : Value());
  }
  return Value(all);
}

}  // namespace orvid::test
