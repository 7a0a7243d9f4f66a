/*
 * Turns the library's errors, values and warnings into Python objects and exceptions, and Python
 * arguments into values and text. initErrors must run first: raising errors and warnings uses the
 * classes it stores, and onMainThread the thread identifier. While a call runs, its threads leave
 * failures, warnings and a stop flag in shared state; afterwards settle raises a signal handler's
 * exception first, then issues the warnings, then raises the error. Code that touches Python
 * objects expects the GIL to be held, except CallInterrupt's check and destructor, which take it
 * themselves.
 */
#include "python/src/binding.hpp"

#include <utility>

#include "python/src/convert.hpp"

namespace orvid::python {
namespace {

// orvid.JsonLdError, looked up once and kept for the life of the process
// (never released: the interpreter may be gone when statics are).
PyObject* jsonLdErrorType = nullptr;
PyObject* warningType = nullptr;
// threading.main_thread()'s identifier: only there do signal handlers run.
unsigned long mainThread = 0;

}  // namespace

void initErrors() {
  py::object type = py::module_::import("orvid._errors").attr("JsonLdError");
  // release() hands the reference over to the static, so no destructor gives it back.
  jsonLdErrorType = type.release().ptr();
  py::object warning = py::module_::import("orvid._errors").attr("OrvidWarning");
  warningType = warning.release().ptr();
  mainThread =
      py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
}

py::object errorObject(const Error& err, long long index) {
  // Borrowing adds a reference for `type` to drop, leaving the static's own in place.
  py::object type = py::reinterpret_borrow<py::object>(jsonLdErrorType);
  py::object code = py::reinterpret_steal<py::object>(newString(err.message()));
  if (!code) throw py::error_already_set();
  py::object detail = py::reinterpret_steal<py::object>(newString(err.detail()));
  if (!detail) throw py::error_already_set();
  // Index 0 is a real position and is passed on; the default -1 leaves the keyword out.
  if (index >= 0) return type(code, detail, py::arg("index") = index);
  return type(code, detail);
}

namespace {

// Raises `error`, a JsonLdError, with `cause` (when given) as its
// __cause__; a cause that is not an Exception is raised itself instead.
[[noreturn]] void raiseObject(const py::object& error, py::handle cause) {
  if (cause && !PyObject_IsInstance(cause.ptr(), PyExc_Exception)) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(cause.ptr())), cause.ptr());
    throw py::error_already_set();
  }
  // PyException_SetCause steals a reference, so one is added to the borrowed handle and released
  // to it.
  if (cause)
    PyException_SetCause(error.ptr(), py::reinterpret_borrow<py::object>(cause).release().ptr());
  // The Python error must be set before the throw: error_already_set takes the pending error when
  // constructed.
  PyErr_SetObject(jsonLdErrorType, error.ptr());
  throw py::error_already_set();
}

py::str textObject(std::string_view text) {
  py::object made = py::reinterpret_steal<py::object>(newString(text));
  if (!made) throw py::error_already_set();
  return made;
}

}  // namespace

void raiseError(const Error& err, py::handle cause) { raiseObject(errorObject(err), cause); }

void raiseInvalidInput(const std::string& detail) { raiseError(INVALID_INPUT.withDetail(detail)); }

Value valueOf(py::handle object) {
  try {
    return toValue(object.ptr());
  } catch (const NotJson& e) {
    PyErr_SetString(PyExc_TypeError, e.what());
    throw py::error_already_set();
  } catch (const BadInput& e) {
    raiseInvalidInput(e.what());
  }
}

py::object objectOf(const Value& value) {
  PyObject* object = toPython(value);
  if (object == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(object);
}

std::string_view textOf(py::handle text, std::string& scratch, const char* what) {
  if (PyUnicode_Check(text.ptr())) {
    try {
      // An ASCII str gives a view of its own bytes, any other a view of `scratch`, so the caller
      // must keep both alive and unchanged.
      return utf8Of(text.ptr(), scratch);
    } catch (const BadInput& e) {
      raiseInvalidInput(e.what());
    }
  }
  if (PyBytes_Check(text.ptr())) {
    return {PyBytes_AS_STRING(text.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(text.ptr()))};
  }
  if (PyByteArray_Check(text.ptr())) {
    // Copied: a bytearray may change while the library reads without the GIL.
    scratch.assign(PyByteArray_AS_STRING(text.ptr()),
                   static_cast<std::size_t>(PyByteArray_GET_SIZE(text.ptr())));
    return scratch;
  }
  if (PyObject_CheckBuffer(text.ptr())) {
    // A buffer's view lasts as long as the object; read it whole now.
    py::buffer_info info = py::reinterpret_borrow<py::buffer>(text).request();
    scratch.assign(static_cast<const char*>(info.ptr),
                   static_cast<std::size_t>(info.size * info.itemsize));
    return scratch;
  }
  throw py::type_error(std::string(what) + " must be str or bytes, not " +
                       Py_TYPE(text.ptr())->tp_name);
}

bool onMainThread() { return PyThread_get_thread_ident() == mainThread; }

CallInterrupt::~CallInterrupt() {
  // With nothing held, as after reraise, the GIL is not taken.
  if (type_ == nullptr && value_ == nullptr && traceback_ == nullptr) return;
  py::gil_scoped_acquire held;
  Py_XDECREF(type_);
  Py_XDECREF(value_);
  Py_XDECREF(traceback_);
}

bool CallInterrupt::check() {
  if (stopped_.load(std::memory_order_acquire)) return true;
  // Other threads stop here, so lastCheck_ and the three pointers are touched by the caller alone
  // and need no lock.
  if (std::this_thread::get_id() != caller_) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastCheck_ < std::chrono::milliseconds(50)) return false;
  lastCheck_ = now;
  py::gil_scoped_acquire held;
  if (PyErr_CheckSignals() == 0) return false;
  // Moves the exception out of Python's error state, so the library unwinds with none pending. The
  // pointers are filled before the flag is set.
  PyErr_Fetch(&type_, &value_, &traceback_);
  stopped_.store(true, std::memory_order_release);
  return true;
}

void CallInterrupt::reraise() {
  PyErr_Restore(type_, value_, traceback_);
  // PyErr_Restore took over the references; clearing the fields keeps the destructor from
  // releasing them again.
  type_ = value_ = traceback_ = nullptr;
  throw py::error_already_set();
}

void Call::settle(const Error& err) const {
  if (interrupt && interrupt->raised()) interrupt->reraise();
  std::vector<Warning> pending;
  if (warnings) {
    const std::lock_guard<std::mutex> held(warnings->lock);
    // Swapped out so the lock is free while warnings run Python code, and a second settle does not
    // repeat them.
    pending.swap(warnings->pending);
  }
  for (const Warning& warning : pending) {
    const std::string text =
        warning.location.empty() ? warning.message : warning.location + ": " + warning.message;
    // A warning turned into an error ends the loop: later warnings are dropped and `err` is not
    // raised.
    if (PyErr_WarnEx(warningType, text.c_str(), 1) < 0) throw py::error_already_set();
  }
  if (err) raise(err);
}

void CallLoads::record(const std::string& failedIri, const Error& failure) {
  const std::lock_guard<std::mutex> held(lock);
  if (failed) return;
  failed = true;
  iri = failedIri;
  error = failure;
}

void Call::raise(const Error& err) const {
  // Checked here too, since raise can be called without settle.
  if (interrupt && interrupt->raised()) interrupt->reraise();
  py::object error = errorObject(err);
  if (loads) {
    const std::lock_guard<std::mutex> held(loads->lock);
    if (loads->failed) {
      error.attr("_failed_load") =
          py::make_tuple(textObject(loads->iri), textObject(loads->error.message()),
                         textObject(loads->error.detail()), loads->error == err);
    }
  }
  raiseObject(error, failures && failures->first ? py::handle(failures->first) : py::handle());
}

}  // namespace orvid::python
