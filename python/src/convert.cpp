#include "python/src/convert.hpp"

#include <pybind11/pybind11.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "orvid/jsonUtils.hpp"

namespace orvid::python {
namespace {

namespace py = pybind11;

std::string typeName(PyObject* object) { return Py_TYPE(object)->tp_name; }

// Appends `c` as UTF-8 at `out`; returns the end.
char* putUtf8(char* out, Py_UCS4 c) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Strings met again in one walk, by the str object: a key or an IRI used
// in every node becomes one shared buffer instead of one copy per use. Only
// strings too long to sit in place are kept. Direct-mapped: a slot holds
// the last string that hashed to it.
class InStrings {
 public:
  static constexpr std::size_t kSlots = 1024;

  const SharedString* find(PyObject* object) const noexcept {
    if (!slots_) return nullptr;
    const Slot& slot = slots_[slotOf(object)];
    return slot.object == object ? &slot.text : nullptr;
  }
  void keep(PyObject* object, const SharedString& text) {
    if (!slots_) slots_ = std::make_unique<Slot[]>(kSlots);
    Slot& slot = slots_[slotOf(object)];
    slot.object = object;
    slot.text = text;
  }

 private:
  struct Slot {
    PyObject* object = nullptr;
    SharedString text;
  };
  static std::size_t slotOf(PyObject* object) noexcept {
    const auto bits = reinterpret_cast<std::uintptr_t>(object);
    return static_cast<std::size_t>((bits >> 4) * 0x9E3779B97F4A7C15u >> 54) & (kSlots - 1);
  }
  std::unique_ptr<Slot[]> slots_;
};

// A dict, list or tuple being read, and the container its values go to.
struct InFrame {
  PyObject* source;
  Py_ssize_t pos = 0;       // PyDict_Next's position, or the next index
  PyObject* key = nullptr;  // the key being converted, for error paths
  ObjectMap* object = nullptr;
  ArrayItems* array = nullptr;
};

class InWalk {
 public:
  Value run(PyObject* root) {
    Value result = node(root);
    while (!stack_.empty()) {
      InFrame& frame = stack_.back();
      if (frame.object != nullptr) {
        PyObject* key;
        PyObject* value;
        if (!PyDict_Next(frame.source, &frame.pos, &key, &value)) {
          stack_.pop_back();
          continue;
        }
        frame.key = key;
        if (!PyUnicode_Check(key)) {
          throw NotJson("a dict key of type " + typeName(key) + ", not str, " + path());
        }
        // `node` may grow the stack: what the frame says is read first.
        ObjectMap* target = frame.object;
        SharedString text = string(key);
        target->append(std::move(text), node(value));
      } else {
        const bool isList = PyList_Check(frame.source);
        const Py_ssize_t size =
            isList ? PyList_GET_SIZE(frame.source) : PyTuple_GET_SIZE(frame.source);
        if (frame.pos >= size) {
          stack_.pop_back();
          continue;
        }
        PyObject* item = isList ? PyList_GET_ITEM(frame.source, frame.pos)
                                : PyTuple_GET_ITEM(frame.source, frame.pos);
        ++frame.pos;
        ArrayItems* target = frame.array;
        target->push_back(node(item));
      }
    }
    return result;
  }

 private:
  // The value of `object`; a container comes back empty, pushed to be
  // filled by `run`.
  Value node(PyObject* object) {
    if (PyUnicode_Check(object)) return Value(string(object));
    if (object == Py_None) return Value();
    if (object == Py_True) return Value(true);
    if (object == Py_False) return Value(false);
    if (PyLong_Check(object)) return integer(object);
    if (PyFloat_Check(object)) {
      const double d = PyFloat_AS_DOUBLE(object);
      if (!std::isfinite(d)) throw BadInput("a NaN or infinite float " + path());
      return Value(d);
    }
    if (PyDict_Check(object)) {
      enter();
      Object map = NewObject(static_cast<std::size_t>(PyDict_GET_SIZE(object)));
      stack_.push_back({object, 0, nullptr, map.get(), nullptr});
      return Value(std::move(map));
    }
    if (PyList_Check(object) || PyTuple_Check(object)) {
      enter();
      const Py_ssize_t size =
          PyList_Check(object) ? PyList_GET_SIZE(object) : PyTuple_GET_SIZE(object);
      Array items = NewArray(static_cast<std::size_t>(size));
      stack_.push_back({object, 0, nullptr, nullptr, items.get()});
      return Value(std::move(items));
    }
    throw NotJson("an object of type " + typeName(object) + " is not a JSON value " + path());
  }

  void enter() const {
    if (stack_.size() >= kMaxJsonDepth) {
      throw BadInput("a document nested deeper than " + std::to_string(kMaxJsonDepth) +
                     " levels (or one that contains itself) " + path());
    }
  }

  Value integer(PyObject* object) {
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(object, &overflow);
    if (overflow == 0) {
      if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
      return Value(static_cast<std::int64_t>(n));
    }
    // JSON has one kind of number: past 64 bits, a double holds it.
    const double d = PyLong_AsDouble(object);
    if (d == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      throw BadInput("an int too large for a double " + path());
    }
    return Value(d);
  }

  SharedString string(PyObject* object) {
    const bool keep = PyUnicode_GET_LENGTH(object) > static_cast<Py_ssize_t>(SharedString::kInline);
    if (keep) {
      if (const SharedString* kept = strings_.find(object)) return *kept;
    }
    std::string_view text;
    try {
      text = utf8Of(object, scratch_);
    } catch (const BadInput& e) {
      throw BadInput(std::string(e.what()) + " " + path());
    }
    SharedString result(text);
    if (keep) strings_.keep(object, result);
    return result;
  }

  // Where the walk is, as the library writes paths: at $["@graph"][3].
  std::string path() const {
    std::string out = "at $";
    for (const InFrame& frame : stack_) {
      if (frame.object != nullptr) {
        if (frame.key == nullptr) break;
        out += '[';
        if (PyUnicode_Check(frame.key)) {
          std::string scratch;
          try {
            std::string_view key = utf8Of(frame.key, scratch);
            std::string quoted;
            (void)AppendJSON(quoted, Value(key));
            out += quoted;
          } catch (const BadInput&) {
            out += "?";
          }
        } else {
          out += "?";
        }
        out += ']';
      } else {
        if (frame.pos == 0) break;
        out += '[' + std::to_string(frame.pos - 1) + ']';
      }
    }
    return out;
  }

  std::vector<InFrame> stack_;
  std::string scratch_;
  InStrings strings_;
};

// Python strs made in one walk, by the text they hold: a key met in every
// node is made once, and its hash computed once. Text in a shared buffer
// is known by the buffer, short text by its bytes. Direct-mapped, kept per
// thread between walks (every walk holds the GIL, but a thread of its own
// keeps this free of that assumption), emptied at the end of each walk.
class OutStrings {
 public:
  static constexpr unsigned kBits = 12;

  OutStrings() : slots_(std::make_unique<Slot[]>(std::size_t{1} << kBits)) {}
  OutStrings(const OutStrings&) = delete;
  OutStrings& operator=(const OutStrings&) = delete;
  ~OutStrings() { clear(); }

  // A new reference to a str holding `text`, or nullptr with an error set.
  PyObject* get(const SharedString& text) {
    const std::string_view view = text.view();
    std::uint64_t a;
    std::uint64_t b;
    if (text.isShared()) {
      a = reinterpret_cast<std::uintptr_t>(view.data());
      b = view.size() | (std::uint64_t{1} << 63);
    } else {
      char bytes[16] = {};
      std::memcpy(bytes, view.data(), view.size());
      bytes[15] = static_cast<char>(view.size());
      std::memcpy(&a, bytes, 8);
      std::memcpy(&b, bytes + 8, 8);
    }
    const std::size_t at = static_cast<std::size_t>(
        ((a * 0x9E3779B97F4A7C15u) ^ (b * 0xC2B2AE3D27D4EB4Fu)) >> (64 - kBits));
    Slot& slot = slots_[at];
    if (slot.object != nullptr && slot.a == a && slot.b == b) {
      Py_INCREF(slot.object);
      return slot.object;
    }
    PyObject* made = newString(view);
    if (made == nullptr) return nullptr;
    if (slot.object == nullptr) {
      used_.push_back(static_cast<std::uint32_t>(at));
    } else {
      Py_DECREF(slot.object);
    }
    slot = {a, b, made};
    Py_INCREF(made);
    return made;
  }

  // Lets go of every str kept; the buffers they were known by may go.
  void clear() noexcept {
    for (std::uint32_t at : used_) {
      Py_CLEAR(slots_[at].object);
    }
    used_.clear();
  }

 private:
  struct Slot {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    PyObject* object = nullptr;
  };
  std::unique_ptr<Slot[]> slots_;
  std::vector<std::uint32_t> used_;
};

// The int or float `json.loads` makes of the text the JSON writer gives
// `d`: the writer's shortest form, or the scientific one past 18 digits.
PyObject* number(double d) {
  if (std::trunc(d) == d && std::fabs(d) < 1e5) {
    // Five digits at most: never shorter in scientific form.
    return PyLong_FromLong(static_cast<long>(d));
  }
  if (std::isfinite(d)) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    if (ec == std::errc() && text.size() <= 18 &&
        text.find_first_of(".eE") == std::string_view::npos) {
      return PyLong_FromLongLong(static_cast<long long>(d));
    }
  }
  return PyFloat_FromDouble(d);
}

struct OutFrame {
  PyObject* target;
  const ObjectMap* object;
  const ArrayItems* array;
  std::size_t pos;
};

class OutWalk {
 public:
  explicit OutWalk(OutStrings& strings) : strings_(strings) {}

  PyObject* run(const Value& value) {
    PyObject* root = node(value);
    if (root == nullptr) return nullptr;
    while (!stack_.empty()) {
      OutFrame& frame = stack_.back();
      if (frame.array != nullptr) {
        if (frame.pos == frame.array->size()) {
          stack_.pop_back();
          continue;
        }
        PyObject* list = frame.target;
        const std::size_t at = frame.pos++;
        PyObject* child = node((*frame.array)[at]);
        if (child == nullptr) return fail(root);
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(at), child);
      } else {
        if (frame.pos == frame.object->size()) {
          stack_.pop_back();
          continue;
        }
        PyObject* dict = frame.target;
        const ObjectMap::Entry& entry = frame.object->begin()[frame.pos++];
        PyObject* key = strings_.get(entry.key);
        if (key == nullptr) return fail(root);
        PyObject* child = node(entry.value);
        if (child == nullptr) {
          Py_DECREF(key);
          return fail(root);
        }
        const int err = PyDict_SetItem(dict, key, child);
        Py_DECREF(key);
        Py_DECREF(child);
        if (err != 0) return fail(root);
      }
    }
    return root;
  }

 private:
  PyObject* fail(PyObject* root) {
    stack_.clear();
    Py_DECREF(root);
    return nullptr;
  }

  // A new reference to the Python form of `value`; a container comes back
  // empty, pushed to be filled by `run`.
  PyObject* node(const Value& value) {
    switch (value.kind()) {
      case Value::Kind::Null:
        Py_RETURN_NONE;
      case Value::Kind::Bool:
        if (value.getBool()) Py_RETURN_TRUE;
        Py_RETURN_FALSE;
      case Value::Kind::Double:
        return number(value.getDouble());
      case Value::Kind::Float:
        return number(static_cast<double>(value.getFloat()));
      case Value::Kind::Int64:
        return PyLong_FromLongLong(value.getInt64());
      case Value::Kind::Int32:
        return PyLong_FromLong(value.getInt32());
      case Value::Kind::String:
        return strings_.get(value.getString());
      case Value::Kind::Array: {
        const ArrayItems* items = value.getArray().get();
        const std::size_t size = items != nullptr ? items->size() : 0;
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(size));
        if (list != nullptr && size > 0) stack_.push_back({list, nullptr, items, 0});
        return list;
      }
      case Value::Kind::Object: {
        const ObjectMap* map = value.getObject().get();
        const std::size_t size = map != nullptr ? map->size() : 0;
        PyObject* dict = _PyDict_NewPresized(static_cast<Py_ssize_t>(size));
        if (dict != nullptr && size > 0) stack_.push_back({dict, map, nullptr, 0});
        return dict;
      }
    }
    Py_RETURN_NONE;
  }

  OutStrings& strings_;
  std::vector<OutFrame> stack_;
};

}  // namespace

std::string_view utf8Of(PyObject* object, std::string& scratch) {
  const Py_ssize_t length = PyUnicode_GET_LENGTH(object);
  const void* data = PyUnicode_DATA(object);
  if (PyUnicode_IS_ASCII(object)) {
    return {static_cast<const char*>(data), static_cast<std::size_t>(length)};
  }
  const int kind = PyUnicode_KIND(object);
  scratch.resize(static_cast<std::size_t>(length) * (kind == PyUnicode_1BYTE_KIND ? 2 : 4));
  char* out = scratch.data();
  for (Py_ssize_t i = 0; i < length; ++i) {
    const Py_UCS4 c = PyUnicode_READ(kind, data, i);
    if (c >= 0xD800 && c <= 0xDFFF) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c));
      throw BadInput(std::string("a str holding the lone surrogate U+") + hex +
                     ", not Unicode text");
    }
    out = putUtf8(out, c);
  }
  scratch.resize(static_cast<std::size_t>(out - scratch.data()));
  return scratch;
}

Value toValue(PyObject* object) { return InWalk().run(object); }

PyObject* toPython(const Value& value) {
  thread_local OutStrings strings;
  // Building millions of containers would otherwise set off the cyclic
  // collector over and over, to find nothing: the result is a fresh tree.
  const int collecting = PyGC_Disable();
  PyObject* result = OutWalk(strings).run(value);
  strings.clear();
  if (collecting) PyGC_Enable();
  return result;
}

}  // namespace orvid::python
