#include "orvid/error.hpp"

#include <iterator>
#include <utility>

namespace orvid {
namespace {

// Each value's place in the table.
enum Slot : std::size_t {
#define ORVID_ERROR_SLOT(name, message) name##_SLOT,
  ORVID_ERROR_VALUES(ORVID_ERROR_SLOT)
#undef ORVID_ERROR_SLOT
};

// The message texts live in static storage and the handles below point at
// them, so every shared error is constant-initialised: no static
// initialiser, here or in another file, can observe one half-made.
constexpr ErrorValue kValues[] = {
#define ORVID_ERROR_BODY(name, message) ErrorValue(message),
    ORVID_ERROR_VALUES(ORVID_ERROR_BODY)
#undef ORVID_ERROR_BODY
};
static_assert(std::size(kValues) == kErrorValueCount);

// What an `Error` owns, in one block: a platform error's message and the
// value that views it, and a detail. An error given a detail keeps the
// value it had (so it stays equal to it) and, for a platform error, the
// record that holds that value.
struct OwnedError {
  explicit OwnedError(std::string m) : text(std::move(m)), value(text) {}
  OwnedError(std::shared_ptr<const void> keep, std::string d)
      : value(std::string_view()), detail(std::move(d)), kept(std::move(keep)) {}
  std::string text;
  ErrorValue value;
  std::string detail;
  std::shared_ptr<const void> kept;
};

}  // namespace

// Defined here in table order so construction order is fixed; no other
// file's static initialiser may read them.
#define ORVID_DEFINE_ERROR_VALUE(name, message) constinit const Error name{&kValues[name##_SLOT]};
ORVID_ERROR_VALUES(ORVID_DEFINE_ERROR_VALUE)
#undef ORVID_DEFINE_ERROR_VALUE

namespace {
constexpr const Error* kAll[] = {
#define ORVID_ERROR_ADDRESS(name, message) &(name),
    ORVID_ERROR_VALUES(ORVID_ERROR_ADDRESS)
#undef ORVID_ERROR_ADDRESS
};
static_assert(std::size(kAll) == kErrorValueCount);
}  // namespace

std::span<const Error* const, kErrorValueCount> allErrors() noexcept { return kAll; }

bool Error::isShared() const noexcept {
  for (const ErrorValue& v : kValues) {
    if (value_ == &v) return true;
  }
  return false;
}

std::string_view Error::detail() const noexcept {
  return owner_ ? std::string_view(static_cast<const OwnedError*>(owner_.get())->detail)
                : std::string_view();
}

Error Error::withDetail(std::string detail) const {
  if (value_ == nullptr) return {};
  // Only the record that holds a platform error's message must stay alive;
  // an earlier detail is replaced, not kept (a path built level by level
  // would otherwise keep every shorter copy of itself).
  std::shared_ptr<const void> keep;
  if (owner_) {
    const auto* owned = static_cast<const OwnedError*>(owner_.get());
    if (owned->kept) {
      keep = owned->kept;
    } else if (&owned->value == value_) {
      keep = owner_;
    }
  }
  return Error(std::make_shared<const OwnedError>(std::move(keep), std::move(detail)), value_);
}

std::string Error::describe() const {
  std::string text(message());
  if (const std::string_view more = detail(); !more.empty()) {
    // "invalid IRI mapping at $[0]", but "loading document failed: GET ...".
    text += more.substr(0, 3) == "at " ? " " : ": ";
    text += more;
  }
  return text;
}

Error NewError(std::string message) {
  auto owned = std::make_shared<const OwnedError>(std::move(message));
  const ErrorValue* value = &owned->value;
  return Error(std::move(owned), value);
}

namespace {
constexpr ErrorValue kCancelledValue("cancelled");
constexpr ErrorValue kInvalidScriptElementValue("invalid script element");
}  // namespace

// Constant-initialised, so that no static initialiser can see them half-made.
constinit const Error CANCELLED{&kCancelledValue};
constinit const Error INVALID_SCRIPT_ELEMENT{&kInvalidScriptElementValue};

}  // namespace orvid
