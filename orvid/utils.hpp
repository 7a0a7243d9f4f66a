// The document model: `Value`, `Object`, `Array`, the keyword set and the
// predicates that context processing, expansion and compaction share.
//
// A `Value` is null, a boolean, a number of one of four kinds, a string, an
// `Array` or an `Object`. Containers are held by shared reference: copying a
// `Value` shares its container, and only `deepCopy` makes an independent
// copy. A container handle may be absent (no container at all), which is
// distinct from an empty container; readers treat an absent container as
// empty and `isNil` treats it as null.
//
// A `Value` takes 16 bytes. Strings are immutable `SharedString`s: short
// ones held in place, longer ones in a counted buffer that copies share.
// Containers carry their own reference count (`Ref`), and may hold their
// entries or items in their own block (`NewObject(n)`, `NewArray(n)`).
// Counts are atomic: values may be shared between threads, which may read
// them at the same time; a container is changed by one thread at a time.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvid {

class Value;
class ObjectMap;
class ArrayItems;

namespace detail {

// The document model's own storage for its many small blocks (containers,
// entry and item buffers). Blocks are cut from per-thread chunks and a
// chunk goes back to the system as a whole once every block cut from it is
// gone, so building and dropping a tree of millions of nodes costs a few
// system allocations instead of millions. A block may be freed on any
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

// The count of references to a shared container or string buffer, kept in
// the shared object itself in 4 bytes. Atomic: values are shared between
// threads. A count that reaches `kPinned` (two billion references to one
// object) stays there: the object is then never freed, rather than freed
// while still in use once the count wrapped.
class RefCount {
 public:
  static constexpr std::uint32_t kPinned = std::uint32_t{1} << 31;

  RefCount() noexcept = default;
  RefCount(const RefCount&) = delete;
  RefCount& operator=(const RefCount&) = delete;

  void retain() const noexcept {
    if (refs_.fetch_add(1, std::memory_order_relaxed) >= kPinned) {
      refs_.store(kPinned, std::memory_order_relaxed);
    }
  }
  // True when the reference given up was the last one.
  bool release() const noexcept {
    if (refs_.load(std::memory_order_relaxed) >= kPinned) return false;
    return refs_.fetch_sub(1, std::memory_order_acq_rel) == 1;
  }
  std::size_t count() const noexcept { return refs_.load(std::memory_order_acquire); }

 private:
  mutable std::atomic<std::uint32_t> refs_{0};
};

}  // namespace detail

// Frees a container whose last reference is gone.
void destroyShared(const ObjectMap* map) noexcept;
void destroyShared(const ArrayItems* items) noexcept;

// A counted reference to a shared container, the count kept in the
// container (no separate control block). Copying shares; an empty `Ref` is
// an absent container. The subset of `std::shared_ptr` the model needs.
template <class T>
class Ref {
 public:
  using element_type = T;

  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor)
  Ref(const Ref& other) noexcept : p_(other.p_) {
    if (p_) p_->retain();
  }
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other)
  noexcept : p_(other.p_) {  // NOLINT(google-explicit-constructor)
    if (p_) p_->retain();
  }
  template <class U>
  requires std::is_convertible_v<U*, T*> Ref(Ref<U>&& other)
  noexcept  // NOLINT(google-explicit-constructor)
      : p_(std::exchange(other.p_, nullptr)) {}
  ~Ref() { reset(); }

  Ref& operator=(const Ref& other) noexcept {
    if (this != &other) Ref(other).swap(*this);
    return *this;
  }
  Ref& operator=(Ref&& other) noexcept {
    Ref(std::move(other)).swap(*this);
    return *this;
  }
  Ref& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  // Takes a new reference to `p`, which may be null.
  static Ref share(T* p) noexcept {
    Ref r;
    r.p_ = p;
    if (p) p->retain();
    return r;
  }

  void reset() noexcept {
    if (T* p = std::exchange(p_, nullptr); p && p->release()) destroyShared(p);
  }
  void swap(Ref& other) noexcept { std::swap(p_, other.p_); }

  T* get() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // The number of references, 0 for an absent container.
  long use_count() const noexcept { return p_ ? static_cast<long>(p_->count()) : 0; }

  friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

 private:
  template <class>
  friend class Ref;
  T* p_ = nullptr;
};

// The same container, no longer read-only.
template <class T>
Ref<T> constCast(const Ref<const T>& ref) noexcept {
  return Ref<T>::share(const_cast<T*>(ref.get()));
}

using Object = Ref<ObjectMap>;
using Array = Ref<ArrayItems>;

// A present, empty container. `Object{}` and `Array{}` are absent.
// `NewObject(n)` and `NewArray(n)` make room for `n` entries or items in
// the container's own block, so that it takes one allocation.
Object NewObject();
Object NewObject(std::size_t entries);
Array NewArray();
Array NewArray(std::size_t items);

// An immutable string, 16 bytes: up to 14 bytes of text are held in place;
// longer text sits in a shared buffer with a reference count, so copying
// such a string costs a pointer and a count, never a copy of the text.
// Reads as a `std::string_view`.
class alignas(8) SharedString {
 public:
  static constexpr std::size_t kInline = 14;

  SharedString() noexcept = default;
  SharedString(std::string_view text);   // NOLINT(google-explicit-constructor)
  SharedString(const std::string& text)  // NOLINT(google-explicit-constructor)
      : SharedString(std::string_view(text)) {}
  SharedString(const char* text)  // NOLINT(google-explicit-constructor)
      : SharedString(std::string_view(text)) {}
  SharedString(const SharedString& other) noexcept { copyFrom(other); }
  SharedString(SharedString&& other) noexcept { moveFrom(other); }
  SharedString& operator=(const SharedString& other) noexcept {
    if (this != &other) {
      releaseBuffer();
      copyFrom(other);
    }
    return *this;
  }
  SharedString& operator=(SharedString&& other) noexcept {
    if (this != &other) {
      releaseBuffer();
      moveFrom(other);
    }
    return *this;
  }
  ~SharedString() { releaseBuffer(); }

  std::string_view view() const noexcept {
    if (length_ != kShared) return {text_, length_};
    const Buffer* buffer = shared();
    return {buffer->text, buffer->size};
  }
  operator std::string_view() const noexcept { return view(); }  // NOLINT
  explicit operator std::string() const { return std::string(view()); }
  std::string str() const { return std::string(view()); }

  const char* data() const noexcept { return view().data(); }
  std::size_t size() const noexcept { return view().size(); }
  std::size_t length() const noexcept { return size(); }
  bool empty() const noexcept { return length_ == 0; }
  char operator[](std::size_t i) const noexcept { return view()[i]; }
  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size(); }
  char front() const noexcept { return view().front(); }
  char back() const noexcept { return view().back(); }
  bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
  bool starts_with(char c) const noexcept { return view().starts_with(c); }
  bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }
  bool ends_with(char c) const noexcept { return view().ends_with(c); }
  std::size_t find(std::string_view s, std::size_t at = 0) const noexcept {
    return view().find(s, at);
  }
  std::size_t find(char c, std::size_t at = 0) const noexcept { return view().find(c, at); }
  std::size_t rfind(char c, std::size_t at = std::string_view::npos) const noexcept {
    return view().rfind(c, at);
  }
  std::size_t find_first_of(std::string_view s, std::size_t at = 0) const noexcept {
    return view().find_first_of(s, at);
  }
  std::string_view substr(std::size_t at, std::size_t n = std::string_view::npos) const {
    return view().substr(at, n);
  }
  int compare(std::string_view s) const noexcept { return view().compare(s); }
  // Whether the text sits in a shared buffer (longer than `kInline`).
  bool isShared() const noexcept { return length_ == kShared; }

  friend bool operator==(const SharedString& a, const SharedString& b) noexcept {
    if (a.length_ == kShared && b.length_ == kShared && a.shared() == b.shared()) return true;
    return a.view() == b.view();
  }
  friend bool operator==(const SharedString& a, std::string_view b) noexcept {
    // Keywords share their "@" and IRIs their scheme and host: the last
    // byte tells most unequal keys apart before any call to compare.
    const std::string_view v = a.view();
    return v.size() == b.size() && (v.empty() || (v.back() == b.back() && v == b));
  }
  friend bool operator==(const SharedString& a, const std::string& b) noexcept {
    return a.view() == b;
  }
  friend bool operator==(const SharedString& a, const char* b) noexcept { return a.view() == b; }
  friend auto operator<=>(const SharedString& a, const SharedString& b) noexcept {
    return a.view() <=> b.view();
  }
  friend auto operator<=>(const SharedString& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }
  friend auto operator<=>(const SharedString& a, const std::string& b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend auto operator<=>(const SharedString& a, const char* b) noexcept {
    return a.view() <=> std::string_view(b);
  }

 private:
  friend class Value;
  static constexpr unsigned char kShared = 0xFF;

  struct Buffer : detail::RefCount {
    std::uint32_t size = 0;
    char text[1];  // `size` bytes and a NUL; the block is sized for them
  };

  const Buffer* shared() const noexcept {
    const Buffer* buffer;
    std::memcpy(&buffer, text_ + 6, sizeof(void*));
    return buffer;
  }
  void copyFrom(const SharedString& other) noexcept {
    std::memcpy(&length_, &other.length_, 15);
    if (length_ == kShared) shared()->retain();
  }
  void moveFrom(SharedString& other) noexcept {
    std::memcpy(&length_, &other.length_, 15);
    other.length_ = 0;
  }
  void releaseBuffer() noexcept {
    if (length_ == kShared && shared()->release()) freeBuffer(shared());
  }
  static void freeBuffer(const Buffer* buffer) noexcept;

  // Left to an enclosing `Value`, which keeps its kind here: a string
  // never reads or writes it.
  unsigned char spare_ = 0;
  // The length of text held in place, or `kShared`.
  unsigned char length_ = 0;
  // The text held in place, or, from offset 6 (byte 8 of the string), the
  // shared buffer's address.
  char text_[kInline] = {};
};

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

  Value() noexcept : scalar_{} {}
  Value(std::nullptr_t) noexcept : scalar_{} {}  // NOLINT(google-explicit-constructor)
  Value(bool b) noexcept : scalar_{} {           // NOLINT(google-explicit-constructor)
    scalar_.kind = static_cast<unsigned char>(Kind::Bool);
    scalar_.b = b;
  }
  Value(double d) noexcept : scalar_{} {  // NOLINT(google-explicit-constructor)
    scalar_.kind = static_cast<unsigned char>(Kind::Double);
    scalar_.d = d;
  }
  Value(float f) noexcept : scalar_{} {  // NOLINT(google-explicit-constructor)
    scalar_.kind = static_cast<unsigned char>(Kind::Float);
    scalar_.f = f;
  }
  Value(std::int64_t i) noexcept : scalar_{} {  // NOLINT(google-explicit-constructor)
    scalar_.kind = static_cast<unsigned char>(Kind::Int64);
    scalar_.i64 = i;
  }
  Value(std::int32_t i) noexcept : scalar_{} {  // NOLINT(google-explicit-constructor)
    scalar_.kind = static_cast<unsigned char>(Kind::Int32);
    scalar_.i32 = i;
  }
  Value(SharedString s) noexcept : string_(std::move(s)) {  // NOLINT(google-explicit-constructor)
    string_.spare_ = static_cast<unsigned char>(Kind::String);
  }
  Value(std::string_view s) : Value(SharedString(s)) {}    // NOLINT(google-explicit-constructor)
  Value(const std::string& s) : Value(SharedString(s)) {}  // NOLINT(google-explicit-constructor)
  // Without this, a string literal would pick the bool constructor.
  Value(const char* s) : Value(SharedString(s)) {}  // NOLINT(google-explicit-constructor)
  Value(Array a) noexcept                           // NOLINT(google-explicit-constructor)
      : array_{static_cast<unsigned char>(Kind::Array), std::move(a)} {}
  Value(Object o) noexcept  // NOLINT(google-explicit-constructor)
      : object_{static_cast<unsigned char>(Kind::Object), std::move(o)} {}

  Value(const Value& other) noexcept { copyFrom(other); }
  Value(Value&& other) noexcept { moveFrom(other); }
  Value& operator=(const Value& other) noexcept {
    if (this != &other) {
      Value copy(other);
      destroy();
      moveFrom(copy);
    }
    return *this;
  }
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      destroy();
      moveFrom(other);
    }
    return *this;
  }
  // Releases deeply nested containers without deep recursion.
  // NOLINTNEXTLINE(bugprone-exception-escape): see releaseContainer
  ~Value() { destroy(); }

  Kind kind() const noexcept { return static_cast<Kind>(scalar_.kind); }

  bool isNull() const noexcept { return kind() == Kind::Null; }
  bool isBool() const noexcept { return kind() == Kind::Bool; }
  bool isString() const noexcept { return kind() == Kind::String; }
  bool isArray() const noexcept { return kind() == Kind::Array; }
  bool isObject() const noexcept { return kind() == Kind::Object; }
  // Any of the four numeric kinds.
  bool isNumber() const noexcept { return kind() >= Kind::Double && kind() <= Kind::Int32; }

  // Typed access. Each one requires the matching kind; test it first.
  bool getBool() const noexcept { return scalar_.b; }
  double getDouble() const noexcept { return scalar_.d; }
  float getFloat() const noexcept { return scalar_.f; }
  std::int64_t getInt64() const noexcept { return scalar_.i64; }
  std::int32_t getInt32() const noexcept { return scalar_.i32; }
  const SharedString& getString() const noexcept { return string_; }
  const Array& getArray() const noexcept { return array_.handle; }
  const Object& getObject() const noexcept { return object_.handle; }

  // Checked access: nullptr when the kind differs. A container pointer may
  // point at an absent handle.
  const SharedString* asString() const noexcept { return isString() ? &string_ : nullptr; }
  const Array* asArray() const noexcept { return isArray() ? &array_.handle : nullptr; }
  const Object* asObject() const noexcept { return isObject() ? &object_.handle : nullptr; }

  // The number as a double, whatever its numeric kind; 0 for non-numbers.
  double numberAsDouble() const noexcept;

 private:
  // Every member begins with the kind, so it may be read whichever member
  // is in use.
  struct Scalar {
    unsigned char kind;
    union {
      bool b;
      double d;
      float f;
      std::int64_t i64;
      std::int32_t i32;
    };
  };
  template <class Handle>
  struct Container {
    unsigned char kind;
    Handle handle;
  };

  void copyFrom(const Value& other) noexcept {
    switch (other.kind()) {
      case Kind::String:
        new (&string_) SharedString(other.string_);
        string_.spare_ = static_cast<unsigned char>(Kind::String);
        break;
      case Kind::Array:
        new (&array_) Container<Array>{other.array_.kind, other.array_.handle};
        break;
      case Kind::Object:
        new (&object_) Container<Object>{other.object_.kind, other.object_.handle};
        break;
      default:
        new (&scalar_) Scalar(other.scalar_);
    }
  }
  // Leaves `other` null.
  void moveFrom(Value& other) noexcept {
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(Value));
    new (&other.scalar_) Scalar{};
  }
  void destroy() noexcept {
    switch (kind()) {
      case Kind::String:
        string_.~SharedString();
        break;
      case Kind::Array:
      case Kind::Object:
        releaseContainer();
        break;
      default:
        break;
    }
  }
  void releaseContainer() noexcept;  // NOLINT(bugprone-exception-escape)
  // Drops this value's reference to its container; leaves it null.
  void dropContainer() noexcept;

  union {
    Scalar scalar_;
    SharedString string_;
    Container<Array> array_;
    Container<Object> object_;
  };
};

static_assert(sizeof(Value) == 16);

// The entries of a JSON object: string keys, unique, in no meaningful
// order. Most objects of a JSON-LD document hold a handful of keys, so
// entries sit in one flat buffer, in the map's own block when the map was
// made with room for them, and are found by a scan; once an object grows
// past a few dozen entries (term tables hold thousands) a hash index over
// the buffer takes over. Iteration visits entries in storage order, which
// callers must not rely on: where order matters, use `sortedKeys`.
class ObjectMap : public detail::RefCount {
 public:
  struct Entry {
    SharedString key;
    Value value;
  };
  using const_iterator = const Entry*;

  ObjectMap() noexcept = default;
  ObjectMap(const ObjectMap&) = delete;
  ObjectMap& operator=(const ObjectMap&) = delete;
  ~ObjectMap();

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  void reserve(std::size_t n);

  const_iterator begin() const noexcept { return entries_; }
  const_iterator end() const noexcept { return entries_ + size_; }

  // The value under `key`, or nullptr. The pointer stays valid until the
  // map is next changed.
  const Value* find(std::string_view key) const noexcept;
  // The entry under `key`, or nullptr; valid until the map is next changed.
  const Entry* findEntry(std::string_view key) const noexcept;
  // The string under `key`, or nullptr when there is none or it is not a
  // string.
  const SharedString* findString(std::string_view key) const noexcept {
    const Value* value = find(key);
    return value ? value->asString() : nullptr;
  }
  Value* find(std::string_view key) noexcept;
  bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }

  // Stores `value` under `key`, replacing an existing entry; returns the
  // stored value.
  Value& set(std::string_view key, Value value);
  // Adds an entry the caller knows is not present yet (no lookup).
  Value& append(SharedString key, Value value);
  // Removes the entry under `key`; false when there was none.
  bool erase(std::string_view key);

 private:
  friend Object NewObject(std::size_t entries);
  friend void destroyShared(const ObjectMap* map) noexcept;

  static constexpr std::size_t kIndexThreshold = 24;
  std::size_t indexFind(std::string_view key) const noexcept;
  void indexInsert(std::uint32_t position);
  void rebuildIndex();
  void grow(std::size_t capacity);
  Entry* inlineEntries() noexcept { return reinterpret_cast<Entry*>(this + 1); }
  // Whether the entries sit in a buffer of their own. Asked of the
  // capacity, not only of the address: a map made with no room of its own
  // may well get the block right after it as its first buffer.
  bool ownsBuffer() noexcept {
    return entries_ != nullptr && !(inlineCapacity_ > 0 && entries_ == inlineEntries());
  }

  // Open-addressing table of positions + 1 (0 marks a free slot), in one
  // pointer so that the many small maps without one stay small.
  class SlotTable {
   public:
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

  // In this order, the counts share the count's 8-byte word and the next.
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
  // Entries that fit in the map's own block, right after it.
  std::uint32_t inlineCapacity_ = 0;
  Entry* entries_ = nullptr;
  // Empty while the map is small.
  SlotTable index_;
};

static_assert(sizeof(ObjectMap) == 32);

static_assert(sizeof(ObjectMap::Entry) == 32);

// The items of an `Array`: `Value`s in one buffer, in the array's own block
// when it was made with room for them (`NewArray(n)`), else in the model's
// block storage, with the reference count of the `Array` handles that
// share it. The subset of `std::vector` the model needs; iterators are
// pointers, invalidated by any change of size beyond the capacity.
class ArrayItems : public detail::RefCount {
 public:
  using value_type = Value;
  using iterator = Value*;
  using const_iterator = const Value*;

  ArrayItems() noexcept = default;
  ArrayItems(const ArrayItems&) = delete;
  ArrayItems& operator=(const ArrayItems&) = delete;
  ~ArrayItems();

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::size_t capacity() const noexcept { return capacity_; }
  void reserve(std::size_t n) {
    if (n > capacity_) grow(n);
  }
  // Grows with null values, or drops the last items.
  void resize(std::size_t n);
  void clear() noexcept {
    while (size_ > 0) pop_back();
  }

  Value* data() noexcept { return items_; }
  const Value* data() const noexcept { return items_; }
  iterator begin() noexcept { return items_; }
  iterator end() noexcept { return items_ + size_; }
  const_iterator begin() const noexcept { return items_; }
  const_iterator end() const noexcept { return items_ + size_; }
  Value& operator[](std::size_t i) noexcept { return items_[i]; }
  const Value& operator[](std::size_t i) const noexcept { return items_[i]; }
  Value& front() noexcept { return items_[0]; }
  const Value& front() const noexcept { return items_[0]; }
  Value& back() noexcept { return items_[size_ - 1]; }
  const Value& back() const noexcept { return items_[size_ - 1]; }

  void push_back(const Value& value) { emplace_back(value); }
  void push_back(Value&& value) { emplace_back(std::move(value)); }
  template <class... Args>
  Value& emplace_back(Args&&... args) {
    if (size_ == capacity_) {
      // Built before the buffer moves: `args` may name an item of this array.
      Value value(std::forward<Args>(args)...);
      grow(std::max<std::size_t>(4, std::size_t{capacity_} * 2));
      return *new (&items_[size_++]) Value(std::move(value));
    }
    return *new (&items_[size_++]) Value(std::forward<Args>(args)...);
  }
  void pop_back() noexcept { items_[--size_].~Value(); }
  // Replaces the items with those of [first, last).
  template <class Iterator>
  void assign(Iterator first, Iterator last) {
    clear();
    for (; first != last; ++first) emplace_back(*first);
  }

 private:
  friend Array NewArray(std::size_t items);
  friend void destroyShared(const ArrayItems* items) noexcept;

  void grow(std::size_t capacity);
  Value* inlineItems() noexcept { return reinterpret_cast<Value*>(this + 1); }
  // Whether the items sit in a buffer of their own (see ObjectMap).
  bool ownsBuffer() noexcept {
    return items_ != nullptr && !(inlineCapacity_ > 0 && items_ == inlineItems());
  }

  // In this order, the counts share the count's 8-byte word and the next.
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
  // Items that fit in the array's own block, right after it.
  std::uint32_t inlineCapacity_ = 0;
  Value* items_ = nullptr;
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
inline bool isKeyword(const SharedString& key) noexcept { return isKeyword(key.view()); }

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
