// Error values and the result-plus-error return form.
//
// Every fallible operation of orvid returns its result together with an
// `Error`. An empty `Error` means success. A failing operation returns one
// of the 41 shared error values below, recognised by identity, or a
// platform error (HTTP client, file system, JSON reader, URL parser) made
// with `NewError`, which carries its own message. No exceptions are thrown.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace orvid {

// The immutable body of an error: its message. Shared error values live in
// static storage; platform errors are owned by the `Error` handles that
// refer to them.
class ErrorValue {
 public:
  constexpr explicit ErrorValue(std::string_view message) noexcept : message_(message) {}
  ErrorValue(const ErrorValue&) = delete;
  ErrorValue& operator=(const ErrorValue&) = delete;

  constexpr std::string_view message() const noexcept { return message_; }

 private:
  std::string_view message_;
};

// A handle to an error, or to nothing (success). Copying is cheap. Two
// handles are equal exactly when they refer to the same error object, so
// `err == INVALID_IRI_MAPPING` never compares text: a platform error with
// the same words is a different error.
class [[nodiscard]] Error {
 public:
  constexpr Error() noexcept = default;
  // Refers to an error value in static storage (the shared constants).
  constexpr explicit Error(const ErrorValue* value) noexcept : value_(value) {}

  constexpr explicit operator bool() const noexcept { return value_ != nullptr; }
  constexpr const ErrorValue* operator->() const noexcept { return value_; }
  constexpr const ErrorValue* get() const noexcept { return value_; }

  // The message of the error; empty on success.
  constexpr std::string_view message() const noexcept {
    return value_ ? value_->message() : std::string_view();
  }

  // True for the shared values of both tables below, false for platform
  // errors and success.
  bool isShared() const noexcept;

  // What this occurrence of the error adds to its message, such as the
  // cause of a shared error ("GET http://x/doc: HTTP 404" for
  // LOADING_DOCUMENT_FAILED); empty when there is nothing to add.
  std::string_view detail() const noexcept;

  // The same error (equal to this one) carrying `detail`, which replaces
  // any detail it had. On success, success.
  Error withDetail(std::string detail) const;

  // The message followed by ": " and the detail when there is one: what to
  // show a user.
  std::string describe() const;

  friend constexpr bool operator==(const Error& a, const Error& b) noexcept {
    return a.value_ == b.value_;
  }

 private:
  friend Error NewError(std::string message);
  Error(std::shared_ptr<const void> owner, const ErrorValue* value) noexcept
      : value_(value), owner_(std::move(owner)) {}

  const ErrorValue* value_ = nullptr;
  // Keeps a platform error's message alive, and holds a detail; always
  // the library's own record of both.
  std::shared_ptr<const void> owner_;
};

// A fresh error with its own message, for failures of the platform
// facilities. Each call makes a distinct error.
Error NewError(std::string message);

// The result of a fallible operation: on success `error` is empty and
// `value` holds the result; on failure `value` stays default (null, an
// empty string, an absent container).
template <class T>
struct [[nodiscard]] Result {
  T value{};
  Error error;
};

// The shared error values, in table order: each one's name and message.
// This list is the only place they are written out; the declarations
// below and, in error.cpp, the values themselves, `allErrors` and
// `isShared` are all made from it. `X(NAME, MESSAGE)` is applied to each.
// The messages are part of the interface (callers may compare them), so
// they stay exactly as they are, "not implemnted" included.
#define ORVID_ERROR_VALUES(X)                                         \
  X(LOADING_DOCUMENT_FAILED, "loading document failed")               \
  X(LIST_OF_LISTS, "list of lists")                                   \
  X(INVALID_INDEX_VALUE, "invalid @index value")                      \
  X(CONFLICTING_INDEXES, "conflicting indexes")                       \
  X(INVALID_ID_VALUE, "invalid @id value")                            \
  X(INVALID_LOCAL_CONTEXT, "invalid local context")                   \
  X(MULTIPLE_CONTEXT_LINK_HEADERS, "multiple context link headers")   \
  X(LOADING_REMOTE_CONTEXT_FAILED, "loading remote context failed")   \
  X(INVALID_REMOTE_CONTEXT, "invalid remote context")                 \
  X(RECURSIVE_CONTEXT_INCLUSION, "recursive context inclusion")       \
  X(INVALID_BASE_IRI, "invalid base IRI")                             \
  X(INVALID_VOCAB_MAPPING, "invalid vocab mapping")                   \
  X(INVALID_DEFAULT_LANGUAGE, "invalid default language")             \
  X(KEYWORD_REDEFINITION, "keyword redefinition")                     \
  X(INVALID_TERM_DEFINITION, "invalid term definition")               \
  X(INVALID_REVERSE_PROPERTY, "invalid reverse property")             \
  X(INVALID_IRI_MAPPING, "invalid IRI mapping")                       \
  X(CYCLIC_IRI_MAPPING, "cyclic IRI mapping")                         \
  X(INVALID_KEYWORD_ALIAS, "invalid keyword alias")                   \
  X(INVALID_TYPE_MAPPING, "invalid type mapping")                     \
  X(INVALID_LANGUAGE_MAPPING, "invalid language mapping")             \
  X(COLLIDING_KEYWORDS, "colliding keywords")                         \
  X(INVALID_CONTAINER_MAPPING, "invalid container mapping")           \
  X(INVALID_TYPE_VALUE, "invalid type value")                         \
  X(INVALID_VALUE_OBJECT, "invalid value object")                     \
  X(INVALID_VALUE_OBJECT_VALUE, "invalid value object value")         \
  X(INVALID_LANGUAGE_TAGGED_STRING, "invalid language-tagged string") \
  X(INVALID_LANGUAGE_TAGGED_VALUE, "invalid language-tagged value")   \
  X(INVALID_TYPED_VALUE, "invalid typed value")                       \
  X(INVALID_SET_OR_LIST_OBJECT, "invalid set or list object")         \
  X(INVALID_LANGUAGE_MAP_VALUE, "invalid language map value")         \
  X(COMPACTION_TO_LIST_OF_LISTS, "compaction to list of lists")       \
  X(INVALID_REVERSE_PROPERTY_MAP, "invalid reverse property map")     \
  X(INVALID_REVERSE_VALUE, "invalid @reverse value")                  \
  X(INVALID_REVERSE_PROPERTY_VALUE, "invalid reverse property value") \
  X(SYNTAX_ERROR, "syntax error")                                     \
  X(NOT_IMPLEMENTED, "not implemnted")                                \
  X(UNKNOWN_FORMAT, "unknown format")                                 \
  X(INVALID_INPUT, "invalid input")                                   \
  X(PARSE_ERROR, "parse error")                                       \
  X(UNKNOWN_ERROR, "unknown error")

#define ORVID_DECLARE_ERROR_VALUE(name, message) extern const Error name;
ORVID_ERROR_VALUES(ORVID_DECLARE_ERROR_VALUE)
#undef ORVID_DECLARE_ERROR_VALUE

// One element per value; its size is the count.
#define ORVID_COUNT_ERROR_VALUE(name, message) 0,
inline constexpr std::size_t kErrorValueCount =
    std::size({ORVID_ERROR_VALUES(ORVID_COUNT_ERROR_VALUE)});
#undef ORVID_COUNT_ERROR_VALUE

// All shared error values, in table order.
std::span<const Error* const, kErrorValueCount> allErrors() noexcept;

// The error values that only JSON-LD 1.1 processing gives (json-ld-1.1
// mode, framing) and the processing-mode errors, in a table of their own
// beside the one above, written out the same way. They are compared by
// identity too and `isShared()` holds for them as well.
#define ORVID_ERROR_VALUES_1_1(X)                                   \
  X(INVALID_PROCESSING_MODE, "invalid processing mode")             \
  X(PROCESSING_MODE_CONFLICT, "processing mode conflict")           \
  X(INVALID_VERSION_VALUE, "invalid @version value")                \
  X(INVALID_CONTEXT_ENTRY, "invalid context entry")                 \
  X(INVALID_IMPORT_VALUE, "invalid @import value")                  \
  X(INVALID_PROPAGATE_VALUE, "invalid @propagate value")            \
  X(INVALID_PROTECTED_VALUE, "invalid @protected value")            \
  X(INVALID_PREFIX_VALUE, "invalid @prefix value")                  \
  X(INVALID_NEST_VALUE, "invalid @nest value")                      \
  X(INVALID_INCLUDED_VALUE, "invalid @included value")              \
  X(INVALID_BASE_DIRECTION, "invalid base direction")               \
  X(INVALID_JSON_LITERAL, "invalid JSON literal")                   \
  X(INVALID_SCOPED_CONTEXT, "invalid scoped context")               \
  X(INVALID_CONTEXT_NULLIFICATION, "invalid context nullification") \
  X(PROTECTED_TERM_REDEFINITION, "protected term redefinition")     \
  X(IRI_CONFUSED_WITH_PREFIX, "IRI confused with prefix")           \
  X(CONTEXT_OVERFLOW, "context overflow")                           \
  X(SAFE_MODE_VIOLATION, "safe mode violation")                     \
  X(INVALID_SCRIPT_ELEMENT, "invalid script element")               \
  X(INVALID_RDF_DIRECTION, "invalid RDF direction")                 \
  X(INVALID_FRAME, "invalid frame")                                 \
  X(INVALID_EMBED_VALUE, "invalid @embed value")

#define ORVID_DECLARE_ERROR_VALUE(name, message) extern const Error name;
ORVID_ERROR_VALUES_1_1(ORVID_DECLARE_ERROR_VALUE)
#undef ORVID_DECLARE_ERROR_VALUE

#define ORVID_COUNT_ERROR_VALUE(name, message) 0,
inline constexpr std::size_t kErrorValueCount11 =
    std::size({ORVID_ERROR_VALUES_1_1(ORVID_COUNT_ERROR_VALUE)});
#undef ORVID_COUNT_ERROR_VALUE

// The values of that second table, in table order.
std::span<const Error* const, kErrorValueCount11> allErrors11() noexcept;

// Returned, compared by identity, when the options' `Cancelled` hook asks
// a call to stop ("cancelled"). Like the values above it lives in static
// storage; it is not one of the table's values, so `isShared()` is false
// for it.
extern const Error CANCELLED;

}  // namespace orvid
