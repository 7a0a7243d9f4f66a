// The document model: `Value`, `Object`, `Array`, the keyword set and the
// predicates that context processing, expansion and compaction share.
//
// A `Value` is null, a boolean, a number of one of four kinds, a string, an
// `Array` or an `Object`. Containers are held by shared reference: copying a
// `Value` shares its container, and only `deepCopy` makes an independent
// copy. A container handle may be absent (no container at all), which is
// distinct from an empty container; readers treat an absent container as
// empty and `isNil` treats it as null.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvid {

class Value;
class ObjectMap;

namespace detail {

// The document model's own storage for its many small blocks (container
// handles, entry and item buffers). Blocks are cut from per-thread chunks
// and a chunk goes back to the system as a whole once every block cut from
// it is gone, so building and dropping a tree of millions of nodes costs a
// few system allocations instead of millions. A block may be freed on any
// thread. Larger blocks come from `operator new`.
void* poolAllocate(std::size_t bytes, std::size_t alignment);
void poolDeallocate(void* block, std::size_t bytes, std::size_t alignment) noexcept;

template <class T>
struct PoolAllocator {
  using value_type = T;
  PoolAllocator() noexcept = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)
  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(poolAllocate(n * sizeof(T), alignof(T)));
  }
  void deallocate(T* block, std::size_t n) noexcept {
    poolDeallocate(block, n * sizeof(T), alignof(T));
  }
  friend bool operator==(const PoolAllocator&, const PoolAllocator&) noexcept { return true; }
};

}  // namespace detail

// The items of an `Array`: a vector of `Value` in the model's own storage.
using ArrayItems = std::vector<Value, detail::PoolAllocator<Value>>;

using Object = std::shared_ptr<ObjectMap>;
using Array = std::shared_ptr<ArrayItems>;

// A present, empty container. `Object{}` and `Array{}` are absent.
Object NewObject();
Array NewArray();

class Value {
 public:
  // `Kind::Array` and `Kind::Object` are scoped names, never mixed up with
  // the `Array` and `Object` types; callers who build with -Wshadow are
  // spared the warning that they shadow them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
  enum class Kind : std::uint8_t {
    Null,
    Bool,
    Double,  // what the JSON reader produces for every number
    Float,
    Int64,
    Int32,
    String,
    Array,
    Object,
  };
#pragma GCC diagnostic pop

  Value() noexcept = default;
  Value(std::nullptr_t) noexcept {}
  Value(bool b) noexcept : v_(b) {}
  Value(double d) noexcept : v_(d) {}
  Value(float f) noexcept : v_(f) {}
  Value(std::int64_t i) noexcept : v_(i) {}
  Value(std::int32_t i) noexcept : v_(i) {}
  Value(std::string s) noexcept : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  // Without this, a string literal would pick the bool constructor.
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) noexcept : v_(std::move(a)) {}
  Value(Object o) noexcept : v_(std::move(o)) {}

  Value(const Value&) = default;
  Value(Value&&) noexcept = default;
  Value& operator=(const Value&) = default;
  Value& operator=(Value&&) noexcept = default;
  // Releases deeply nested containers without deep recursion.
  // NOLINTNEXTLINE(bugprone-exception-escape): see releaseContainer
  ~Value() {
    if (kind() >= Kind::Array) releaseContainer();
  }

  Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }

  bool isNull() const noexcept { return kind() == Kind::Null; }
  bool isBool() const noexcept { return kind() == Kind::Bool; }
  bool isString() const noexcept { return kind() == Kind::String; }
  bool isArray() const noexcept { return kind() == Kind::Array; }
  bool isObject() const noexcept { return kind() == Kind::Object; }
  // Any of the four numeric kinds.
  bool isNumber() const noexcept { return kind() >= Kind::Double && kind() <= Kind::Int32; }

  // Typed access. Each one requires the matching kind; test it first.
  bool getBool() const { return *std::get_if<bool>(&v_); }
  double getDouble() const { return *std::get_if<double>(&v_); }
  float getFloat() const { return *std::get_if<float>(&v_); }
  std::int64_t getInt64() const { return *std::get_if<std::int64_t>(&v_); }
  std::int32_t getInt32() const { return *std::get_if<std::int32_t>(&v_); }
  const std::string& getString() const { return *std::get_if<std::string>(&v_); }
  const Array& getArray() const { return *std::get_if<Array>(&v_); }
  const Object& getObject() const { return *std::get_if<Object>(&v_); }

  // Checked access: nullptr when the kind differs. A container pointer may
  // point at an absent handle.
  const std::string* asString() const noexcept { return std::get_if<std::string>(&v_); }
  const Array* asArray() const noexcept { return std::get_if<Array>(&v_); }
  const Object* asObject() const noexcept { return std::get_if<Object>(&v_); }

  // The number as a double, whatever its numeric kind; 0 for non-numbers.
  double numberAsDouble() const noexcept;

 private:
  void releaseContainer() noexcept;  // NOLINT(bugprone-exception-escape)

  std::variant<std::nullptr_t, bool, double, float, std::int64_t, std::int32_t, std::string, Array,
               Object>
      v_;
};

// The entries of a JSON object: string keys, unique, in no meaningful
// order. Most objects of a JSON-LD document hold a handful of keys, so
// entries sit in one flat vector and are found by a scan; once an object
// grows past a few dozen entries (term tables hold thousands) a hash index
// over the vector takes over. Iteration visits entries in storage order,
// which callers must not rely on: where order matters, use `sortedKeys`.
class ObjectMap {
 public:
  struct Entry {
    std::string key;
    Value value;
  };
  using Entries = std::vector<Entry, detail::PoolAllocator<Entry>>;
  using const_iterator = Entries::const_iterator;

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  void reserve(std::size_t n) { entries_.reserve(n); }

  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }

  // The value under `key`, or nullptr. The pointer stays valid until the
  // map is next changed.
  const Value* find(std::string_view key) const noexcept;
  // The entry under `key`, or nullptr; valid until the map is next changed.
  const Entry* findEntry(std::string_view key) const noexcept;
  // The string under `key`, or nullptr when there is none or it is not a
  // string.
  const std::string* findString(std::string_view key) const noexcept {
    const Value* value = find(key);
    return value ? value->asString() : nullptr;
  }
  Value* find(std::string_view key) noexcept;
  bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }

  // Stores `value` under `key`, replacing an existing entry; returns the
  // stored value.
  Value& set(std::string_view key, Value value);
  // Adds an entry the caller knows is not present yet (no lookup).
  Value& append(std::string key, Value value);
  // Removes the entry under `key`; false when there was none.
  bool erase(std::string_view key);

 private:
  static constexpr std::size_t kIndexThreshold = 24;
  std::size_t indexFind(std::string_view key) const noexcept;
  void indexInsert(std::uint32_t position);
  void rebuildIndex();

  // Open-addressing table of positions + 1 (0 marks a free slot), in one
  // pointer so that the many small maps without one stay small.
  class SlotTable {
   public:
    SlotTable() = default;
    SlotTable(const SlotTable& other) { *this = other; }
    SlotTable& operator=(const SlotTable& other) {
      if (this == &other) return *this;
      slots_.reset();
      if (other.slots_) {
        slots_ = std::make_unique<std::uint32_t[]>(other.size() + 1);
        std::copy(other.slots_.get(), other.slots_.get() + other.size() + 1, slots_.get());
      }
      return *this;
    }
    SlotTable(SlotTable&&) noexcept = default;
    SlotTable& operator=(SlotTable&&) noexcept = default;

    bool empty() const noexcept { return !slots_; }
    std::size_t size() const noexcept { return slots_ ? slots_[0] : 0; }
    std::uint32_t& operator[](std::size_t i) noexcept { return slots_[i + 1]; }
    std::uint32_t operator[](std::size_t i) const noexcept { return slots_[i + 1]; }
    // `n` free slots.
    void assign(std::size_t n, std::uint32_t) {
      slots_ = std::make_unique<std::uint32_t[]>(n + 1);  // zero-filled
      slots_[0] = static_cast<std::uint32_t>(n);
    }

   private:
    std::unique_ptr<std::uint32_t[]> slots_;  // [0] holds the capacity
  };

  Entries entries_;
  // Empty while the map is small.
  SlotTable index_;
};

// The 18 keywords, in no particular order. "@none" is not among them.
inline constexpr std::array<std::string_view, 18> allKeywords = {
    "@base",    "@context",  "@container", "@default",  "@embed", "@explicit",
    "@graph",   "@id",       "@index",     "@language", "@list",  "@omitDefault",
    "@reverse", "@preserve", "@set",       "@type",     "@value", "@vocab"};

// True exactly when `key` is one of the 18 keywords (case-sensitive).
bool isKeyword(std::string_view key) noexcept;
bool isKeyword(const Value& key) noexcept;
inline bool isKeyword(const std::string& key) noexcept { return isKeyword(std::string_view(key)); }
inline bool isKeyword(const char* key) noexcept { return isKeyword(std::string_view(key)); }

// A string, a boolean or a number of any kind.
bool isScalar(const Value& value) noexcept;

// Null, or a container kind holding an absent container.
bool isNil(const Value& value) noexcept;

// The shape test of a value object: an `Object` of at most four entries,
// all among "@value", "@language", "@type" and "@index", and not both
// "@language" and "@type". It does not require "@value".
bool isValidValueObject(const Value& value) noexcept;

// An independent copy: no container of the result is shared with `value`.
// Absent containers become present, empty ones.
Value deepCopy(const Value& value);

// The keys of `inputMap` in ascending byte-wise order.
std::vector<std::string> sortedKeys(const Object& inputMap);
// The same as views into `inputMap`, valid while it is unchanged.
std::vector<std::string_view> sortedKeyViews(const ObjectMap& inputMap);

// A string containing ":" anywhere.
bool isAbsoluteIri(std::string_view value) noexcept;
// A string that does not begin with "_" and contains ":".
bool isIRI(const Value& value) noexcept;
// A string beginning with "_:".
bool isBlankNodeIdentifier(std::string_view value) noexcept;

// `s` with every letter mapped to its lower-case form: ASCII and the
// common cased alphabets of Unicode (Latin, Greek, Cyrillic, Armenian,
// full-width Latin). Other bytes, invalid UTF-8 included, are kept as is.
std::string toLower(std::string_view s);

// Deep structural equality: kinds must match at every position (an Int64 1
// never equals the Double 1.0), objects compare as sets of entries, and an
// absent container equals only an absent container of the same kind.
bool deepEqual(const Value& a, const Value& b);

}  // namespace orvid
