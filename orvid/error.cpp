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

// A platform error: the message and the value that views it, in one block.
struct OwnedError {
  explicit OwnedError(std::string m) : text(std::move(m)), value(text) {}
  std::string text;
  ErrorValue value;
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

Error NewError(std::string message) {
  auto owned = std::make_shared<const OwnedError>(std::move(message));
  const ErrorValue* value = &owned->value;
  return Error(std::move(owned), value);
}

}  // namespace orvid
