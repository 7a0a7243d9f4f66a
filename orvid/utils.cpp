#include "orvid/utils.hpp"

#include "orvid/detail/deepStack.hpp"

#include "orvid/detail/textHash.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>

namespace orvid {

namespace {

// What a container's element buffer holds: `size` live elements in room
// for `capacity`; `owned` when it is a buffer of its own, not the
// container's block.
struct BufferState {
  std::uint32_t size;
  std::uint32_t capacity;
  bool owned;
};

// The live elements of `from` moved into a new buffer of `capacity`
// elements from the block storage; `from` goes back when it was owned.
// Keys and values hold nothing that points back at themselves, so their
// bytes move as they are.
template <class T>
T* moveToNewBuffer(T* from, BufferState state, std::size_t capacity) {
  if (capacity > std::numeric_limits<std::uint32_t>::max()) throw std::bad_array_new_length();
  auto* buffer = static_cast<T*>(detail::poolAllocate(capacity * sizeof(T), alignof(T)));
  if (state.size != 0) {
    std::memcpy(static_cast<void*>(buffer), static_cast<const void*>(from), state.size * sizeof(T));
  }
  if (state.owned) detail::poolDeallocate(from, state.capacity * sizeof(T), alignof(T));
  return buffer;
}

}  // namespace

Object NewObject() { return NewObject(4); }

Object NewObject(std::size_t entries) {
  if (entries > std::numeric_limits<std::uint32_t>::max()) throw std::bad_array_new_length();
  void* block = detail::poolAllocate(sizeof(ObjectMap) + entries * sizeof(ObjectMap::Entry),
                                     alignof(ObjectMap));
  auto* map = new (block) ObjectMap();
  map->inlineCapacity_ = static_cast<std::uint32_t>(entries);
  if (entries > 0) {
    map->entries_ = map->inlineEntries();
    map->capacity_ = map->inlineCapacity_;
  }
  return Object::share(map);
}

Array NewArray() { return NewArray(1); }

Array NewArray(std::size_t items) {
  if (items > std::numeric_limits<std::uint32_t>::max()) throw std::bad_array_new_length();
  void* block =
      detail::poolAllocate(sizeof(ArrayItems) + items * sizeof(Value), alignof(ArrayItems));
  auto* array = new (block) ArrayItems();
  array->inlineCapacity_ = static_cast<std::uint32_t>(items);
  if (items > 0) {
    array->items_ = array->inlineItems();
    array->capacity_ = array->inlineCapacity_;
  }
  return Array::share(array);
}

void destroyShared(const ObjectMap* map) noexcept {
  auto* owned = const_cast<ObjectMap*>(map);
  const std::size_t bytes = sizeof(ObjectMap) + owned->inlineCapacity_ * sizeof(ObjectMap::Entry);
  owned->~ObjectMap();
  detail::poolDeallocate(owned, bytes, alignof(ObjectMap));
}

void destroyShared(const ArrayItems* items) noexcept {
  auto* owned = const_cast<ArrayItems*>(items);
  const std::size_t bytes = sizeof(ArrayItems) + owned->inlineCapacity_ * sizeof(Value);
  owned->~ArrayItems();
  detail::poolDeallocate(owned, bytes, alignof(ArrayItems));
}

ArrayItems::~ArrayItems() {
  for (std::uint32_t i = 0; i < size_; ++i) items_[i].~Value();
  if (ownsBuffer()) detail::poolDeallocate(items_, capacity_ * sizeof(Value), alignof(Value));
}

void ArrayItems::grow(std::size_t capacity) {
  items_ = moveToNewBuffer(items_, {size_, capacity_, ownsBuffer()}, capacity);
  capacity_ = static_cast<std::uint32_t>(capacity);
}

void ArrayItems::resize(std::size_t n) {
  while (size_ > n) pop_back();
  reserve(n);
  while (size_ < n) new (&items_[size_++]) Value();
}

// ---------------------------------------------------------------------------
// SharedString

SharedString::SharedString(std::string_view text) {
  if (text.size() <= kInline) {
    length_ = static_cast<unsigned char>(text.size());
    if (!text.empty()) std::memcpy(text_, text.data(), text.size());
    return;
  }
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("a string of 4 GiB or more");
  }
  // The block holds the buffer and the text after it; `text[1]` already
  // counts the NUL.
  void* block = detail::poolAllocate(sizeof(Buffer) + text.size(), alignof(Buffer));
  auto* buffer = new (block) Buffer();
  buffer->size = static_cast<std::uint32_t>(text.size());
  std::memcpy(buffer->text, text.data(), text.size());
  buffer->text[text.size()] = '\0';
  buffer->retain();
  length_ = kShared;
  const Buffer* address = buffer;
  std::memcpy(text_ + 6, &address, sizeof(void*));
}

void SharedString::freeBuffer(const Buffer* buffer) noexcept {
  const std::size_t bytes = sizeof(Buffer) + buffer->size;
  auto* owned = const_cast<Buffer*>(buffer);
  owned->~Buffer();
  detail::poolDeallocate(owned, bytes, alignof(Buffer));
}

// ---------------------------------------------------------------------------
// Value

namespace {

// Containers nested deeper than this are not destroyed by recursion:
// the outermost destructor on the thread takes them over and releases them
// one by one, so a document of any depth is freed in bounded stack. Fewer
// on a thread with little stack left (about 384 bytes a level).
constexpr int kMaxDestroyDepth = 256;
constexpr std::size_t kDestroyLevelBytes = 384;

thread_local int destroyDepth = 0;
thread_local int destroyLimit = kMaxDestroyDepth;
thread_local std::vector<Value>* deferredReleases = nullptr;

}  // namespace

void Value::dropContainer() noexcept {
  if (kind() == Kind::Array) {
    array_.handle.~Ref();
  } else {
    object_.handle.~Ref();
  }
  new (&scalar_) Scalar{};
}

// The only call here that can throw, the queue's push_back, is caught; the
// check cannot see that through the destructor's recursion.
// NOLINTNEXTLINE(bugprone-exception-escape)
void Value::releaseContainer() noexcept {
  const bool unique =
      kind() == Kind::Array ? array_.handle.use_count() == 1 : object_.handle.use_count() == 1;
  if (!unique) {
    // Another holder keeps it, or there is none: dropping ours is shallow.
    dropContainer();
    return;
  }
  if (destroyDepth >= destroyLimit && deferredReleases != nullptr) {
    try {
      deferredReleases->push_back(std::move(*this));
      return;
    } catch (...) {
      // Out of memory for the queue: push_back left this value untouched,
      // so release it right here instead.
    }
  }
  ++destroyDepth;
  if (destroyDepth == 1) {
    // At least 2: the values taken over are released at depth 1 and must
    // not be taken over again.
    destroyLimit =
        std::max(2, static_cast<int>(detail::shallowDepth(kMaxDestroyDepth, kDestroyLevelBytes)));
    std::vector<Value> deferred;
    deferredReleases = &deferred;
    dropContainer();
    while (!deferred.empty()) {
      Value next = std::move(deferred.back());
      deferred.pop_back();
      // `next` is released here, at depth 1, and may defer more.
    }
    deferredReleases = nullptr;
  } else {
    dropContainer();
  }
  --destroyDepth;
}

double Value::numberAsDouble() const noexcept {
  switch (kind()) {
    case Kind::Double:
      return getDouble();
    case Kind::Float:
      return getFloat();
    case Kind::Int64:
      return static_cast<double>(getInt64());
    case Kind::Int32:
      return getInt32();
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// ObjectMap

namespace {
std::size_t hashKey(std::string_view key) noexcept { return detail::hashText(key); }
}  // namespace

ObjectMap::~ObjectMap() {
  for (std::uint32_t i = 0; i < size_; ++i) entries_[i].~Entry();
  if (ownsBuffer()) {
    detail::poolDeallocate(entries_, capacity_ * sizeof(Entry), alignof(Entry));
  }
}

void ObjectMap::reserve(std::size_t n) {
  if (n > capacity_) grow(n);
}

void ObjectMap::grow(std::size_t capacity) {
  entries_ = moveToNewBuffer(entries_, {size_, capacity_, ownsBuffer()}, capacity);
  capacity_ = static_cast<std::uint32_t>(capacity);
}

const ObjectMap::Entry* ObjectMap::findEntry(std::string_view key) const noexcept {
  if (index_.empty()) {
    for (const Entry& e : *this) {
      if (e.key == key) return &e;
    }
    return nullptr;
  }
  std::size_t slot = indexFind(key);
  return slot == index_.size() ? nullptr : &entries_[index_[slot] - 1];
}

const Value* ObjectMap::find(std::string_view key) const noexcept {
  const Entry* entry = findEntry(key);
  return entry ? &entry->value : nullptr;
}

Value* ObjectMap::find(std::string_view key) noexcept {
  return const_cast<Value*>(std::as_const(*this).find(key));
}

std::size_t ObjectMap::indexFind(std::string_view key) const noexcept {
  const std::size_t mask = index_.size() - 1;
  for (std::size_t slot = hashKey(key) & mask;; slot = (slot + 1) & mask) {
    std::uint32_t p = index_[slot];
    if (p == 0) return index_.size();
    if (entries_[p - 1].key == key) return slot;
  }
}

void ObjectMap::indexInsert(std::uint32_t position) {
  // Keep the table at most half full so probes stay short.
  if (std::size_t{size_} * 2 > index_.size()) {
    rebuildIndex();
    return;
  }
  const std::size_t mask = index_.size() - 1;
  std::size_t slot = hashKey(entries_[position].key) & mask;
  while (index_[slot] != 0) slot = (slot + 1) & mask;
  index_[slot] = position + 1;
}

void ObjectMap::rebuildIndex() {
  std::size_t capacity = 64;
  while (capacity < std::size_t{size_} * 2) capacity *= 2;
  index_.assign(capacity, 0);
  const std::size_t mask = capacity - 1;
  for (std::size_t i = 0; i < size_; ++i) {
    std::size_t slot = hashKey(entries_[i].key) & mask;
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    index_[slot] = static_cast<std::uint32_t>(i + 1);
  }
}

Value& ObjectMap::set(std::string_view key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return *existing;
  }
  return append(SharedString(key), std::move(value));
}

Value& ObjectMap::append(SharedString key, Value value) {
  if (size_ == capacity_) grow(std::max<std::size_t>(4, std::size_t{capacity_} * 2));
  Entry* entry = new (&entries_[size_]) Entry{std::move(key), std::move(value)};
  ++size_;
  if (!index_.empty()) {
    indexInsert(size_ - 1);
  } else if (size_ > kIndexThreshold) {
    rebuildIndex();
  }
  return entry->value;
}

bool ObjectMap::erase(std::string_view key) {
  std::size_t position;
  if (index_.empty()) {
    const Entry* found = findEntry(key);
    if (found == nullptr) return false;
    position = static_cast<std::size_t>(found - entries_);
  } else {
    std::size_t slot = indexFind(key);
    if (slot == index_.size()) return false;
    position = index_[slot] - 1;
    // Backward-shift deletion keeps every remaining probe chain unbroken.
    const std::size_t mask = index_.size() - 1;
    std::size_t hole = slot;
    index_[hole] = 0;
    for (std::size_t next = (hole + 1) & mask; index_[next] != 0; next = (next + 1) & mask) {
      std::size_t home = hashKey(entries_[index_[next] - 1].key) & mask;
      // The entry at `next` may move into the hole unless its home slot
      // lies cyclically after the hole and at or before `next`.
      bool stays = hole < next ? (home > hole && home <= next) : (home > hole || home <= next);
      if (!stays) {
        index_[hole] = index_[next];
        index_[next] = 0;
        hole = next;
      }
    }
  }
  const std::size_t last = size_ - 1;
  if (position != last) {
    if (!index_.empty()) {
      // The last entry moves into the freed position: repoint its slot.
      const std::size_t mask = index_.size() - 1;
      std::size_t slot = hashKey(entries_[last].key) & mask;
      while (index_[slot] != last + 1) slot = (slot + 1) & mask;
      index_[slot] = static_cast<std::uint32_t>(position + 1);
    }
    entries_[position] = std::move(entries_[last]);
  }
  entries_[last].~Entry();
  --size_;
  return true;
}

// ---------------------------------------------------------------------------
// Predicates

bool isKeyword(std::string_view key) noexcept {
  if (key.size() < 3 || key.size() > 12 || key[0] != '@') return false;
  return std::find(allKeywords.begin(), allKeywords.end(), key) != allKeywords.end();
}

bool isKeyword(const Value& key) noexcept {
  const SharedString* s = key.asString();
  return s != nullptr && isKeyword(*s);
}

bool isScalar(const Value& value) noexcept {
  return value.isString() || value.isBool() || value.isNumber();
}

bool isNil(const Value& value) noexcept {
  switch (value.kind()) {
    case Value::Kind::Null:
      return true;
    case Value::Kind::Array:
      return value.getArray() == nullptr;
    case Value::Kind::Object:
      return value.getObject() == nullptr;
    default:
      return false;
  }
}

bool isValidValueObject(const Value& value) noexcept {
  const Object* object = value.asObject();
  if (object == nullptr) return false;
  if (*object == nullptr) return true;  // absent reads as empty
  if ((*object)->size() > 4) return false;
  bool language = false;
  bool type = false;
  for (const auto& [key, entry] : **object) {
    if (key == "@language") {
      language = true;
    } else if (key == "@type") {
      type = true;
    } else if (key != "@value" && key != "@index") {
      return false;
    }
  }
  return !(language && type);
}

bool isAbsoluteIri(std::string_view value) noexcept {
  return value.find(':') != std::string_view::npos;
}

bool isIRI(const Value& value) noexcept {
  const SharedString* s = value.asString();
  return s != nullptr && !s->empty() && (*s)[0] != '_' && isAbsoluteIri(*s);
}

bool isBlankNodeIdentifier(std::string_view value) noexcept {
  return value.size() >= 2 && value[0] == '_' && value[1] == ':';
}

// ---------------------------------------------------------------------------
// Lower-casing

namespace {

// The lower-case form of one code point, for the alphabets named in the
// header; every other code point maps to itself.
char32_t lowerCodePoint(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;  // Latin-1
  if (c >= 0x100 && c <= 0x17F) {                            // Latin Extended-A: pairs, upper first
    // U+0130's lower-case form is two code points; it is kept as is.
    if (c == 0x130) return c;
    if (c == 0x178) return 0xFF;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    if (c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x531 && c <= 0x556) return c + 48;    // Armenian
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;  // full-width Latin
  return c;
}

}  // namespace

std::string toLower(std::string_view s) {
  std::string out(s);
  std::size_t i = 0;
  while (i < out.size()) {
    unsigned char b = static_cast<unsigned char>(out[i]);
    if (b < 0x80) {
      if (b >= 'A' && b <= 'Z') out[i] = static_cast<char>(b + 32);
      ++i;
      continue;
    }
    // Decode one multi-byte sequence; anything malformed is kept as is.
    std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (length == 1 || i + length > out.size()) {
      ++i;
      continue;
    }
    char32_t c = b & (0x7F >> length);
    bool valid = true;
    for (std::size_t k = 1; k < length; ++k) {
      unsigned char cont = static_cast<unsigned char>(out[i + k]);
      if ((cont & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (cont & 0x3F);
    }
    char32_t lower = valid ? lowerCodePoint(c) : c;
    // Every mapping above keeps the encoded length.
    if (lower != c) {
      for (std::size_t k = length - 1; k > 0; --k) {
        out[i + k] = static_cast<char>(0x80 | (lower & 0x3F));
        lower >>= 6;
      }
      out[i] = static_cast<char>((0xFF << (8 - length) & 0xFF) | lower);
    }
    i += valid ? length : 1;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Copying, ordering and equality. Documents may be nested thousands of
// levels deep, so these walk with an explicit stack rather than recursion.

namespace {

// Makes the container of `source` anew in `target` (a fresh, present
// container with the same size), and queues its children.
struct CopyTask {
  const Value* source;
  Value* target;
};

void copyShallow(const Value& source, Value& target, std::vector<CopyTask>& tasks) {
  switch (source.kind()) {
    case Value::Kind::Array: {
      const Array& from = source.getArray();
      Array copy = NewArray(from ? from->size() : 0);
      if (from) {
        copy->resize(from->size());
        for (std::size_t i = 0; i < from->size(); ++i) {
          tasks.push_back({&(*from)[i], &(*copy)[i]});
        }
      }
      target = std::move(copy);
      break;
    }
    case Value::Kind::Object: {
      const Object& from = source.getObject();
      Object copy = NewObject(from ? from->size() : 0);
      if (from) {
        // Appending first, then queueing, keeps the target pointers stable.
        for (const auto& [key, value] : *from) copy->append(key, nullptr);
        auto it = copy->begin();
        for (const auto& entry : *from) {
          tasks.push_back({&entry.value, copy->find(it->key)});
          ++it;
        }
      }
      target = std::move(copy);
      break;
    }
    default:
      target = source;
  }
}

}  // namespace

Value deepCopy(const Value& value) {
  Value result;
  std::vector<CopyTask> tasks;
  copyShallow(value, result, tasks);
  while (!tasks.empty()) {
    CopyTask task = tasks.back();
    tasks.pop_back();
    copyShallow(*task.source, *task.target, tasks);
  }
  return result;
}

std::vector<std::string> sortedKeys(const Object& inputMap) {
  std::vector<std::string> keys;
  if (!inputMap) return keys;
  keys.reserve(inputMap->size());
  for (const auto& entry : *inputMap) keys.emplace_back(entry.key.view());
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::vector<std::string_view> sortedKeyViews(const ObjectMap& inputMap) {
  std::vector<std::string_view> keys;
  keys.reserve(inputMap.size());
  for (const auto& entry : inputMap) keys.emplace_back(entry.key.view());
  std::sort(keys.begin(), keys.end());
  return keys;
}

bool deepEqual(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> pending{{&a, &b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (x->kind() != y->kind()) return false;
    switch (x->kind()) {
      case Value::Kind::Null:
        break;
      case Value::Kind::Bool:
        if (x->getBool() != y->getBool()) return false;
        break;
      case Value::Kind::Double:
        if (x->getDouble() != y->getDouble()) return false;
        break;
      case Value::Kind::Float:
        if (x->getFloat() != y->getFloat()) return false;
        break;
      case Value::Kind::Int64:
        if (x->getInt64() != y->getInt64()) return false;
        break;
      case Value::Kind::Int32:
        if (x->getInt32() != y->getInt32()) return false;
        break;
      case Value::Kind::String:
        if (x->getString() != y->getString()) return false;
        break;
      case Value::Kind::Array: {
        const Array& p = x->getArray();
        const Array& q = y->getArray();
        if (!p || !q) {
          if (p || q) return false;
          break;
        }
        if (p->size() != q->size()) return false;
        for (std::size_t i = 0; i < p->size(); ++i) pending.emplace_back(&(*p)[i], &(*q)[i]);
        break;
      }
      case Value::Kind::Object: {
        const Object& p = x->getObject();
        const Object& q = y->getObject();
        if (!p || !q) {
          if (p || q) return false;
          break;
        }
        if (p->size() != q->size()) return false;
        // Equal objects mostly hold their keys in the same order: the entry
        // at the same place is tried before a lookup.
        ObjectMap::const_iterator beside = q->begin();
        for (const auto& [key, value] : *p) {
          const Value* other = beside->key == key ? &beside->value : q->find(key);
          if (other == nullptr) return false;
          pending.emplace_back(&value, other);
          ++beside;
        }
        break;
      }
    }
  }
  return true;
}

}  // namespace orvid
