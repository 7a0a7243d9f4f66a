// What the parts of the Python module share: raising orvid's errors as
// JsonLdError, reading arguments, and the options of one call.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "orvid/context.hpp"
#include "orvid/documentLoader.hpp"
#include "orvid/error.hpp"
#include "orvid/utils.hpp"

namespace orvid::python {

namespace py = pybind11;

// Looks up orvid.JsonLdError once, when the module is imported.
void initErrors();

// A JsonLdError instance for `err`: `code` its message, `detail` its
// detail; `index`, when not negative, the position of the item it belongs
// to in a batch.
py::object errorObject(const Error& err, long long index = -1);

// Raises `err` as JsonLdError, with `cause` (when given) as its
// __cause__. A cause that is not an Exception (KeyboardInterrupt,
// SystemExit) is raised itself instead.
[[noreturn]] void raiseError(const Error& err, py::handle cause = py::handle());

// Raises JsonLdError with the code "invalid input" and `detail`.
[[noreturn]] void raiseInvalidInput(const std::string& detail);

// The value of a Python document or context; TypeError for what is not a
// JSON value, JsonLdError ("invalid input") for what orvid cannot hold.
Value valueOf(py::handle object);

// The Python form of `value` (a new object).
py::object objectOf(const Value& value);

// JSON text given as str or bytes (or any buffer): its UTF-8 bytes, valid
// while `text` lives and is unchanged.
std::string_view textOf(py::handle text, std::string& scratch, const char* what);

// A Python error raised by a loader callable during a call: the first one
// is kept, so that the JsonLdError the call raises can name it as its
// cause.
struct CallFailures {
  py::object first;
};

// The first load of a call that failed, whichever thread made it: the IRI
// asked for and the loader's own error. The error a call raises names it
// (as `_failed_load`), so that orvid.compat can tell a remote context that
// would not load from the other errors: the library passes a context
// loader's error on as it is, and that is the error then raised.
struct CallLoads {
  std::mutex lock;
  bool failed = false;
  std::string iri;
  Error error;

  // Keeps the first failure only.
  void record(const std::string& iri, const Error& error);
};

// The warnings of a call, gathered on whichever threads the library runs
// it on, to be handed to Python once the call is back on the GIL.
struct CallWarnings {
  std::mutex lock;
  std::vector<Warning> pending;
};

// Ctrl-C during a call made on the main thread. The library asks its
// options' `Cancelled` hook now and then, on whichever threads it runs; on
// the calling thread the hook runs Python's signal handlers (taking the
// GIL, at most every 50 ms), and once one raises (KeyboardInterrupt, say)
// every thread of the call is told to stop, and the exception is raised
// when the call is back.
class CallInterrupt {
 public:
  CallInterrupt() = default;
  CallInterrupt(const CallInterrupt&) = delete;
  CallInterrupt& operator=(const CallInterrupt&) = delete;
  ~CallInterrupt();

  // Whether the call must stop. Any thread.
  bool check();
  // Whether a signal handler raised; with the GIL, restores what it raised
  // and throws it.
  bool raised() const noexcept { return stopped_.load(std::memory_order_acquire); }
  [[noreturn]] void reraise();

 private:
  std::thread::id caller_ = std::this_thread::get_id();
  std::atomic<bool> stopped_{false};
  std::chrono::steady_clock::time_point lastCheck_ = std::chrono::steady_clock::now();
  PyObject* type_ = nullptr;  // what the handler raised, owned
  PyObject* value_ = nullptr;
  PyObject* traceback_ = nullptr;
};

// The options of one call, and what to raise its errors with.
struct Call {
  std::shared_ptr<Options> options;
  std::shared_ptr<CallFailures> failures;
  std::shared_ptr<CallWarnings> warnings;
  std::shared_ptr<CallInterrupt> interrupt;  // for a call on the main thread
  std::shared_ptr<CallLoads> loads;          // what makeCall's loader saw fail

  // Raises `err` (chained to what a loader callable raised, if anything),
  // with `_failed_load` set to (IRI, code, detail, whether `err` is that
  // very error) when a load of the call failed.
  [[noreturn]] void raise(const Error& err) const;

  // Raises what a signal handler raised during the call, if anything;
  // then hands the warnings gathered so far to `warnings.warn` (as
  // orvid.OrvidWarning), then raises `err` if it is set. Needs the GIL;
  // throws if a warning filter turns a warning into an error.
  void settle(const Error& err = {}) const;
};

// The options for a call with these arguments: `base` (None or str),
// `expandContext` (None, or a context as `compact` takes one), `loader`
// (None for the default Loader, a Loader, or a callable).
// `processingMode` (None or str), `safe` and `extractAllScripts` go to the
// options as they are: the library refuses a mode it does not know.
Call makeCall(py::handle base, py::handle expandContext, py::handle loader,
              py::handle processingMode = py::none(), bool safe = false,
              bool extractAllScripts = false);

// Whether the calling thread is Python's main thread.
bool onMainThread();

// Registers Loader and the default loader on `module`.
void bindLoaders(py::module_& module);

// Registers the batch functions on `module`.
void bindBatch(py::module_& module);

}  // namespace orvid::python
