#include "orvid/error.hpp"

#include <utility>

namespace orvid {
namespace {

// The message texts live in static storage and the handles below point at
// them, so every shared error is constant-initialised: no static
// initialiser, here or in another file, can observe one half-made.
constexpr ErrorValue kValues[kErrorValueCount] = {
    ErrorValue("loading document failed"),
    ErrorValue("list of lists"),
    ErrorValue("invalid @index value"),
    ErrorValue("conflicting indexes"),
    ErrorValue("invalid @id value"),
    ErrorValue("invalid local context"),
    ErrorValue("multiple context link headers"),
    ErrorValue("loading remote context failed"),
    ErrorValue("invalid remote context"),
    ErrorValue("recursive context inclusion"),
    ErrorValue("invalid base IRI"),
    ErrorValue("invalid vocab mapping"),
    ErrorValue("invalid default language"),
    ErrorValue("keyword redefinition"),
    ErrorValue("invalid term definition"),
    ErrorValue("invalid reverse property"),
    ErrorValue("invalid IRI mapping"),
    ErrorValue("cyclic IRI mapping"),
    ErrorValue("invalid keyword alias"),
    ErrorValue("invalid type mapping"),
    ErrorValue("invalid language mapping"),
    ErrorValue("colliding keywords"),
    ErrorValue("invalid container mapping"),
    ErrorValue("invalid type value"),
    ErrorValue("invalid value object"),
    ErrorValue("invalid value object value"),
    ErrorValue("invalid language-tagged string"),
    ErrorValue("invalid language-tagged value"),
    ErrorValue("invalid typed value"),
    ErrorValue("invalid set or list object"),
    ErrorValue("invalid language map value"),
    ErrorValue("compaction to list of lists"),
    ErrorValue("invalid reverse property map"),
    ErrorValue("invalid @reverse value"),
    ErrorValue("invalid reverse property value"),
    ErrorValue("syntax error"),
    ErrorValue("not implemnted"),
    ErrorValue("unknown format"),
    ErrorValue("invalid input"),
    ErrorValue("parse error"),
    ErrorValue("unknown error"),
};

// A platform error: the message and the value that views it, in one block.
struct OwnedError {
  explicit OwnedError(std::string m) : text(std::move(m)), value(text) {}
  std::string text;
  ErrorValue value;
};

}  // namespace

constinit const Error LOADING_DOCUMENT_FAILED{&kValues[0]};
constinit const Error LIST_OF_LISTS{&kValues[1]};
constinit const Error INVALID_INDEX_VALUE{&kValues[2]};
constinit const Error CONFLICTING_INDEXES{&kValues[3]};
constinit const Error INVALID_ID_VALUE{&kValues[4]};
constinit const Error INVALID_LOCAL_CONTEXT{&kValues[5]};
constinit const Error MULTIPLE_CONTEXT_LINK_HEADERS{&kValues[6]};
constinit const Error LOADING_REMOTE_CONTEXT_FAILED{&kValues[7]};
constinit const Error INVALID_REMOTE_CONTEXT{&kValues[8]};
constinit const Error RECURSIVE_CONTEXT_INCLUSION{&kValues[9]};
constinit const Error INVALID_BASE_IRI{&kValues[10]};
constinit const Error INVALID_VOCAB_MAPPING{&kValues[11]};
constinit const Error INVALID_DEFAULT_LANGUAGE{&kValues[12]};
constinit const Error KEYWORD_REDEFINITION{&kValues[13]};
constinit const Error INVALID_TERM_DEFINITION{&kValues[14]};
constinit const Error INVALID_REVERSE_PROPERTY{&kValues[15]};
constinit const Error INVALID_IRI_MAPPING{&kValues[16]};
constinit const Error CYCLIC_IRI_MAPPING{&kValues[17]};
constinit const Error INVALID_KEYWORD_ALIAS{&kValues[18]};
constinit const Error INVALID_TYPE_MAPPING{&kValues[19]};
constinit const Error INVALID_LANGUAGE_MAPPING{&kValues[20]};
constinit const Error COLLIDING_KEYWORDS{&kValues[21]};
constinit const Error INVALID_CONTAINER_MAPPING{&kValues[22]};
constinit const Error INVALID_TYPE_VALUE{&kValues[23]};
constinit const Error INVALID_VALUE_OBJECT{&kValues[24]};
constinit const Error INVALID_VALUE_OBJECT_VALUE{&kValues[25]};
constinit const Error INVALID_LANGUAGE_TAGGED_STRING{&kValues[26]};
constinit const Error INVALID_LANGUAGE_TAGGED_VALUE{&kValues[27]};
constinit const Error INVALID_TYPED_VALUE{&kValues[28]};
constinit const Error INVALID_SET_OR_LIST_OBJECT{&kValues[29]};
constinit const Error INVALID_LANGUAGE_MAP_VALUE{&kValues[30]};
constinit const Error COMPACTION_TO_LIST_OF_LISTS{&kValues[31]};
constinit const Error INVALID_REVERSE_PROPERTY_MAP{&kValues[32]};
constinit const Error INVALID_REVERSE_VALUE{&kValues[33]};
constinit const Error INVALID_REVERSE_PROPERTY_VALUE{&kValues[34]};
constinit const Error SYNTAX_ERROR{&kValues[35]};
constinit const Error NOT_IMPLEMENTED{&kValues[36]};
constinit const Error UNKNOWN_FORMAT{&kValues[37]};
constinit const Error INVALID_INPUT{&kValues[38]};
constinit const Error PARSE_ERROR{&kValues[39]};
constinit const Error UNKNOWN_ERROR{&kValues[40]};

namespace {
constexpr const Error* kAll[kErrorValueCount] = {
    &LOADING_DOCUMENT_FAILED,
    &LIST_OF_LISTS,
    &INVALID_INDEX_VALUE,
    &CONFLICTING_INDEXES,
    &INVALID_ID_VALUE,
    &INVALID_LOCAL_CONTEXT,
    &MULTIPLE_CONTEXT_LINK_HEADERS,
    &LOADING_REMOTE_CONTEXT_FAILED,
    &INVALID_REMOTE_CONTEXT,
    &RECURSIVE_CONTEXT_INCLUSION,
    &INVALID_BASE_IRI,
    &INVALID_VOCAB_MAPPING,
    &INVALID_DEFAULT_LANGUAGE,
    &KEYWORD_REDEFINITION,
    &INVALID_TERM_DEFINITION,
    &INVALID_REVERSE_PROPERTY,
    &INVALID_IRI_MAPPING,
    &CYCLIC_IRI_MAPPING,
    &INVALID_KEYWORD_ALIAS,
    &INVALID_TYPE_MAPPING,
    &INVALID_LANGUAGE_MAPPING,
    &COLLIDING_KEYWORDS,
    &INVALID_CONTAINER_MAPPING,
    &INVALID_TYPE_VALUE,
    &INVALID_VALUE_OBJECT,
    &INVALID_VALUE_OBJECT_VALUE,
    &INVALID_LANGUAGE_TAGGED_STRING,
    &INVALID_LANGUAGE_TAGGED_VALUE,
    &INVALID_TYPED_VALUE,
    &INVALID_SET_OR_LIST_OBJECT,
    &INVALID_LANGUAGE_MAP_VALUE,
    &COMPACTION_TO_LIST_OF_LISTS,
    &INVALID_REVERSE_PROPERTY_MAP,
    &INVALID_REVERSE_VALUE,
    &INVALID_REVERSE_PROPERTY_VALUE,
    &SYNTAX_ERROR,
    &NOT_IMPLEMENTED,
    &UNKNOWN_FORMAT,
    &INVALID_INPUT,
    &PARSE_ERROR,
    &UNKNOWN_ERROR,
};
}  // namespace

std::span<const Error* const, kErrorValueCount> allErrors() noexcept { return kAll; }

bool Error::isShared() const noexcept {
  for (const ErrorValue& v : kValues) {
    if (value_ == &v) return true;
  }
  return false;
}

Error NewError(std::string message) {
  auto owned = std::make_shared<const OwnedError>(std::move(message));
  const ErrorValue* value = &owned->value;
  return Error(std::move(owned), value);
}

}  // namespace orvid
