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

  // True for the 41 shared values, false for platform errors and success.
  bool isShared() const noexcept;

  friend constexpr bool operator==(const Error& a, const Error& b) noexcept {
    return a.value_ == b.value_;
  }

 private:
  friend Error NewError(std::string message);
  Error(std::shared_ptr<const void> owner, const ErrorValue* value) noexcept
      : value_(value), owner_(std::move(owner)) {}

  const ErrorValue* value_ = nullptr;
  std::shared_ptr<const void> owner_;  // keeps a platform error's message alive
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

// The shared error values, in table order.
extern const Error LOADING_DOCUMENT_FAILED;
extern const Error LIST_OF_LISTS;
extern const Error INVALID_INDEX_VALUE;
extern const Error CONFLICTING_INDEXES;
extern const Error INVALID_ID_VALUE;
extern const Error INVALID_LOCAL_CONTEXT;
extern const Error MULTIPLE_CONTEXT_LINK_HEADERS;
extern const Error LOADING_REMOTE_CONTEXT_FAILED;
extern const Error INVALID_REMOTE_CONTEXT;
extern const Error RECURSIVE_CONTEXT_INCLUSION;
extern const Error INVALID_BASE_IRI;
extern const Error INVALID_VOCAB_MAPPING;
extern const Error INVALID_DEFAULT_LANGUAGE;
extern const Error KEYWORD_REDEFINITION;
extern const Error INVALID_TERM_DEFINITION;
extern const Error INVALID_REVERSE_PROPERTY;
extern const Error INVALID_IRI_MAPPING;
extern const Error CYCLIC_IRI_MAPPING;
extern const Error INVALID_KEYWORD_ALIAS;
extern const Error INVALID_TYPE_MAPPING;
extern const Error INVALID_LANGUAGE_MAPPING;
extern const Error COLLIDING_KEYWORDS;
extern const Error INVALID_CONTAINER_MAPPING;
extern const Error INVALID_TYPE_VALUE;
extern const Error INVALID_VALUE_OBJECT;
extern const Error INVALID_VALUE_OBJECT_VALUE;
extern const Error INVALID_LANGUAGE_TAGGED_STRING;
extern const Error INVALID_LANGUAGE_TAGGED_VALUE;
extern const Error INVALID_TYPED_VALUE;
extern const Error INVALID_SET_OR_LIST_OBJECT;
extern const Error INVALID_LANGUAGE_MAP_VALUE;
extern const Error COMPACTION_TO_LIST_OF_LISTS;
extern const Error INVALID_REVERSE_PROPERTY_MAP;
extern const Error INVALID_REVERSE_VALUE;
extern const Error INVALID_REVERSE_PROPERTY_VALUE;
extern const Error SYNTAX_ERROR;
extern const Error NOT_IMPLEMENTED;
extern const Error UNKNOWN_FORMAT;
extern const Error INVALID_INPUT;
extern const Error PARSE_ERROR;
extern const Error UNKNOWN_ERROR;

inline constexpr std::size_t kErrorValueCount = 41;

// All shared error values, in table order.
std::span<const Error* const, kErrorValueCount> allErrors() noexcept;

}  // namespace orvid
