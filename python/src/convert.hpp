// Python objects to orvid values and back, walking the objects with the
// CPython API directly (no JSON text in between).
//
// Both directions run with the GIL held and never call Python code, so the
// objects cannot change under the walk. Both walk with explicit stacks, so
// a deep document costs heap, not the C stack of whichever thread calls.
#pragma once

#include <Python.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "orvid/utils.hpp"

namespace orvid::python {

// A Python value that is not a JSON value: an object of another type, or a
// dict key that is not a str. Raised to Python as TypeError.
struct NotJson : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A JSON value orvid cannot hold: a NaN or infinite float, a string that is
// not valid Unicode (a lone surrogate), nesting deeper than
// `kMaxJsonDepth` (a dict that contains itself ends here too). Raised to
// Python as JsonLdError with the code "invalid input" and `what()` as its
// detail.
struct BadInput : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The value of a Python object made of dict (str keys only), list, tuple,
// str, int, float, bool and None; subclasses of these count as them. An int
// beyond 64 bits becomes a double. Throws NotJson or BadInput, naming
// where in the document (`at $["@graph"][3]`); a Python error already set
// (out of memory) comes out as pybind11's error_already_set.
Value toValue(PyObject* object);

// The Python form of `value`: dict, list, str, bool, None, and numbers as
// `json.loads` reads the JSON text orvid writes for them: integers as int,
// a double as int when orvid writes it without a fraction or exponent
// (36.0 is written "36"), else float. Equal strings in one result share one
// str object. Returns a new reference, or nullptr with a Python error set.
PyObject* toPython(const Value& value);

// The UTF-8 text of a Python str, valid while `object` lives; encodes into
// `scratch` when the str is not ASCII. Throws BadInput for a lone surrogate.
std::string_view utf8Of(PyObject* object, std::string& scratch);

// A new Python str of UTF-8 text, or nullptr with a Python error set.
inline PyObject* newString(std::string_view text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
}

}  // namespace orvid::python
