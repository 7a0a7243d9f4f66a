// orvid.Loader, loader callables, and the options of one call.
#include <pybind11/stl.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <iomanip>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvid/jsonUtils.hpp"
#include "python/src/binding.hpp"
#include "python/src/convert.hpp"

namespace orvid::python {
namespace {

// Upper bound that `seconds()` enforces. With it the largest product in milliseconds is 86400 *
// 1000 = 86,400,000, which fits a `long` even where that type has 32 bits.
constexpr double kDaySeconds = 24.0 * 3600;

// What a Loader is made from, as its constructor takes it.
struct LoaderArguments {
  double timeout = 30;
  double connectTimeout = 10;
  // Sizes and counts are signed, so that a negative argument arrives as given and `count()` can
  // refuse it before the cast to an unsigned type. The default is 64 * 1,048,576 = 67,108,864
  // bytes.
  long long maxSize = 64ll << 20;
  long long maxRedirects = 10;
  bool cache = true;
  long long cacheSize = 256ll << 20;
  long long maxRequests = 0;
  double deadline = 0;
  bool offline = false;
  std::vector<std::string> allowHosts;
  bool denyPrivate = false;
  bool httpsOnly = false;
  std::optional<std::string> allowFiles;
  // A Python reference, so this struct may be copied or destroyed only with the GIL held.
  py::object preload = py::none();
};

// The loaders one Loader stands for. Shared by every copy of the Loader in
// a process, pickled ones included (see `registry`), so that what the
// cache keeps serves them all.
struct LoaderChain {
  // The outermost layer, where each load enters; see `buildChain` for the order beneath it.
  std::shared_ptr<const DocumentLoader> loader;
  // The same object that sits inside `loader`, held again by its own type so that `Loader::clear`
  // can reach it through the layer above.
  std::shared_ptr<CachingLoader> cache;  // null without a cache
};

// Returns the value unchanged, so a caller can check and convert in one expression. NaN needs the
// `isfinite` test: it compares false with everything and would pass both range tests.
double seconds(double value, const char* name) {
  if (!std::isfinite(value) || value < 0 || value > kDaySeconds) {
    throw py::value_error(std::string(name) + " must be between 0 and 86400 seconds");
  }
  return value;
}

// Must run before a cast to `std::size_t`, where -1 would turn into the largest possible size
// instead of an error.
long long count(long long value, const char* name) {
  if (value < 0) throw py::value_error(std::string(name) + " must not be negative");
  return value;
}

// Loads only https addresses through `next`: any other IRI is refused
// without a request, and a document whose final address (after redirects)
// is not https is refused too.
class HttpsOnlyLoader final : public DocumentLoader {
 public:
  explicit HttpsOnlyLoader(std::shared_ptr<const DocumentLoader> next) : next_(std::move(next)) {}

  // Goes through the other overload with an empty request, so both ways in meet the same two
  // checks.
  Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri) const override {
    return loadDocument(uri, LoadRequest{});
  }
  Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri,
                                                       const LoadRequest& request) const override {
    if (!isHttps(uri)) return {{}, NewError(uri + ": only https addresses may be loaded")};
    auto loaded = next_->loadDocument(uri, request);
    // Looks at the address the document finally came from. The error is tested first because only
    // a successful load is taken to have a value to read; a failure from below passes through as
    // it is.
    if (!loaded.error && !isHttps(loaded.value->documentUrl)) {
      return {{},
              NewError(uri + ": redirected to " + loaded.value->documentUrl +
                       ", and only https addresses may be loaded")};
    }
    return loaded;
  }

 private:
  static bool isHttps(std::string_view iri) {
    constexpr std::string_view kScheme = "https://";
    if (iri.size() < kScheme.size()) return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
      const char c = iri[i];
      // Folds only ASCII capitals, by hand, so the answer does not depend on the process locale.
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kScheme[i]) {
        return false;
      }
    }
    return true;
  }

  std::shared_ptr<const DocumentLoader> next_;
};

// A call's loader as the library sees it: `next`, with the first load
// that fails recorded for the error the call raises.
class WatchedLoader final : public DocumentLoader {
 public:
  WatchedLoader(std::shared_ptr<const DocumentLoader> next, std::shared_ptr<CallLoads> loads)
      : next_(std::move(next)), loads_(std::move(loads)) {}

  // Each overload calls its counterpart in `next_`, so wrapping a loader does not change which of
  // its two entry points runs.
  Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri) const override {
    return watched(uri, next_->loadDocument(uri));
  }
  Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri,
                                                       const LoadRequest& request) const override {
    return watched(uri, next_->loadDocument(uri, request));
  }

 private:
  // Notes a failure together with the IRI asked for, then hands the result on untouched: watching
  // never changes what the library sees.
  Result<std::shared_ptr<RemoteDocument>> watched(
      const std::string& uri, Result<std::shared_ptr<RemoteDocument>> loaded) const {
    if (loaded.error) loads_->record(uri, loaded.error);
    return loaded;
  }

  std::shared_ptr<const DocumentLoader> next_;
  std::shared_ptr<CallLoads> loads_;
};

// A preloaded document: a Python JSON value, or JSON text.
Value preloadedDocument(py::handle document, const std::string& iri) {
  // A str or bytes is read as JSON text, so the Python str '{"a": 1}' preloads an object, not a
  // string. Any other type is converted as a value.
  if (PyUnicode_Check(document.ptr()) || PyBytes_Check(document.ptr())) {
    // Backing store for the text view, so it has to live until parsing is done.
    std::string scratch;
    auto [value, err] = ParseJSON(textOf(document, scratch, "a preloaded document"));
    if (err) raiseError(err.withDetail("preloaded " + iri + ": " + err.describe()));
    return value;
  }
  return valueOf(document);
}

// Builds the layers from the inside out, each one owning the one below. A load therefore enters at
// the preloaded documents, then meets the cache, the file loader, the https check and finally the
// network loader, with the optional layers left out when not asked for. Throws Python errors for
// bad arguments, so it needs the GIL.
std::shared_ptr<LoaderChain> buildChain(const LoaderArguments& args) {
  LoaderSettings settings;
  // Seconds become whole milliseconds, the fraction cut off: 2.5 gives 2500, and 0.0015 gives 1.
  settings.timeoutMs = static_cast<long>(seconds(args.timeout, "timeout") * 1000);
  settings.connectTimeoutMs =
      static_cast<long>(seconds(args.connectTimeout, "connect_timeout") * 1000);
  settings.maxBodyBytes = static_cast<std::size_t>(count(args.maxSize, "max_size"));
  settings.maxRedirects = static_cast<long>(count(args.maxRedirects, "max_redirects"));
  settings.offline = args.offline;
  settings.allowedHosts = args.allowHosts;
  settings.denyPrivateAddresses = args.denyPrivate;
  std::shared_ptr<const DocumentLoader> source = NewDocumentLoader(settings);
  // Placed below the file loader, so the check applies to loads that get as far as the network
  // side, not to what a layer above answers itself.
  if (args.httpsOnly) source = std::make_shared<HttpsOnlyLoader>(std::move(source));
  if (args.allowFiles) {
    std::error_code error;
    // The overload with an error code does not throw: a path that is missing or cannot be examined
    // gives false and ends in the same ValueError as a plain file.
    if (!std::filesystem::is_directory(*args.allowFiles, error)) {
      throw py::value_error("allow_files: " + *args.allowFiles + " is not a directory");
    }
    source = std::make_shared<FileLoader>(*args.allowFiles, std::move(source));
  }
  auto chain = std::make_shared<LoaderChain>();
  if (args.cache) {
    chain->cache = std::make_shared<CachingLoader>(
        std::move(source), static_cast<std::size_t>(count(args.cacheSize, "cache_size")));
    // `source` was moved from just above, so it must be set again before the next layer takes it.
    source = chain->cache;
  }
  // Outside the cache, so clearing the cache leaves the preloaded documents in place.
  auto preloaded = std::make_shared<PreloadedLoader>(std::move(source));
  if (!args.preload.is_none()) {
    if (!PyDict_Check(args.preload.ptr())) {
      throw py::type_error("preload must be a dict of IRI to document");
    }
    for (auto [iri, document] : py::reinterpret_borrow<py::dict>(args.preload)) {
      if (!PyUnicode_Check(iri.ptr())) throw py::type_error("preload: every IRI must be a str");
      const std::string name = iri.cast<std::string>();
      preloaded->preload(name, preloadedDocument(document, name));
    }
  }
  chain->loader = std::move(preloaded);
  return chain;
}

// Loaders by token, so that a Loader unpickled in a process where it
// already lives (a Dask worker running many tasks) shares the first one's
// loaders and cache. Entries of loaders gone are dropped as new ones come.
// Never freed: statics outlive the interpreter.
struct Registry {
  std::mutex mutex;
  // Weak pointers, so that the registry never keeps a chain alive: it goes with the last Loader or
  // call that holds its layers, and an expired entry counts as absent.
  std::unordered_map<std::string, std::weak_ptr<LoaderChain>> chains;
};
Registry& registry() {
  static auto* kept = new Registry();
  return *kept;
}

// Four random 32-bit numbers as 32 hex digits. The width applies to one output only and so is set
// in every round; zero padding makes 255 come out as "000000ff" and keeps the length fixed.
std::string newToken() {
  std::random_device random;
  std::ostringstream out;
  for (int i = 0; i < 4; ++i) out << std::hex << std::setw(8) << std::setfill('0') << random();
  return out.str();
}

// Copies share one chain and so one cache, while the arguments are held per copy. It owns Python
// objects, so copying and destroying it need the GIL.
class Loader {
 public:
  // Takes over the living chain registered under `token`, if there is one, and otherwise builds
  // and registers a new one. On reuse the preloaded documents are not converted again, but
  // `maxRequests()` and `deadlineMs()` still read this object's own `args_`.
  Loader(LoaderArguments args, py::dict given, std::string token)
      : args_(std::move(args)), given_(std::move(given)), token_(std::move(token)) {
    Registry& r = registry();
    {
      // Held for the lookup only. Building a chain can be slow and can throw, so it happens with
      // the mutex free.
      std::lock_guard<std::mutex> lock(r.mutex);
      if (auto found = r.chains.find(token_); found != r.chains.end())
        chain_ = found->second.lock();
    }
    if (chain_) return;
    // If this throws, nothing has been registered yet and the registry stays as it was.
    chain_ = buildChain(args_);
    std::lock_guard<std::mutex> lock(r.mutex);
    // Sweeps out expired entries on each registration, so the map does not grow with loaders long
    // gone. `erase` returns the next iterator, which keeps the walk valid.
    for (auto it = r.chains.begin(); it != r.chains.end();) {
      it = it->second.expired() ? r.chains.erase(it) : std::next(it);
    }
    r.chains[token_] = chain_;
  }

  const std::shared_ptr<const DocumentLoader>& loader() const { return chain_->loader; }
  std::size_t maxRequests() const { return static_cast<std::size_t>(args_.maxRequests); }
  // Zero stays zero. `argumentsOf` has already held the deadline to a day, so the product fits.
  long deadlineMs() const { return static_cast<long>(args_.deadline * 1000); }

  // Loads one document straight through the chain, without `makeCall`, so `max_requests` and
  // `deadline` play no part here.
  py::dict call(const std::string& iri) const {
    Result<std::shared_ptr<RemoteDocument>> loaded;
    {
      // Other Python threads run during the load. The GIL is back at the closing brace, before an
      // error is raised or a Python object is made.
      py::gil_scoped_release release;
      loaded = chain_->loader->loadDocument(iri);
    }
    if (loaded.error) raiseError(loaded.error);
    py::dict answer;
    answer["document"] = objectOf(loaded.value->document);
    answer["documentUrl"] = loaded.value->documentUrl;
    // An empty string stands for "none given" and becomes None. Both arms are cast to `py::object`
    // because the conditional needs one common type.
    answer["contextUrl"] = loaded.value->contextUrl.empty()
                               ? py::object(py::none())
                               : py::object(py::str(loaded.value->contextUrl));
    answer["contentType"] = loaded.value->contentType.empty()
                                ? py::object(py::none())
                                : py::object(py::str(loaded.value->contentType));
    return answer;
  }

  // Empties the cache for every Loader that shares the chain, not just for this one. Does nothing
  // when the cache is off.
  void clear() const {
    if (chain_->cache) chain_->cache->clear();
  }

  // The token lets an unpickled Loader find a living chain, and the given arguments let it build
  // an equal one where there is none.
  py::tuple state() const { return py::make_tuple(token_, given_); }

  // Shows only what the caller passed, in that order, such as `orvid.Loader(timeout=5,
  // offline=True)`; defaults are left out.
  std::string repr() const {
    std::string out = "orvid.Loader(";
    bool first = true;
    for (auto [name, value] : given_) {
      if (!first) out += ", ";
      first = false;
      out += py::str(name).cast<std::string>() + "=" + py::repr(value).cast<std::string>();
    }
    return out + ")";
  }

 private:
  LoaderArguments args_;
  py::dict given_;  // the arguments given, to pickle and show
  std::string token_;
  std::shared_ptr<LoaderChain> chain_;
};

// The arguments of Loader(...) from keywords; unknown ones are refused.
LoaderArguments argumentsOf(const py::dict& given) {
  LoaderArguments args;
  for (auto [key, value] : given) {
    const std::string name = py::str(key).cast<std::string>();
    // None keeps the default for these options. The three named here have None as a meaning of
    // their own and go on to their branches.
    if (value.is_none() && name != "allow_hosts" && name != "allow_files" && name != "preload") {
      continue;
    }
    if (name == "timeout") {
      args.timeout = value.cast<double>();
    } else if (name == "connect_timeout") {
      args.connectTimeout = value.cast<double>();
    } else if (name == "max_size") {
      args.maxSize = value.cast<long long>();
    } else if (name == "max_redirects") {
      args.maxRedirects = value.cast<long long>();
    } else if (name == "cache") {
      args.cache = value.cast<bool>();
    } else if (name == "cache_size") {
      args.cacheSize = value.cast<long long>();
    } else if (name == "max_requests") {
      args.maxRequests = value.cast<long long>();
    } else if (name == "deadline") {
      args.deadline = value.cast<double>();
    } else if (name == "offline") {
      args.offline = value.cast<bool>();
    } else if (name == "allow_hosts") {
      if (!value.is_none()) {
        // A single str is itself a sequence to Python, so it gets a message that names the
        // mistake.
        if (PyUnicode_Check(value.ptr())) throw py::type_error("allow_hosts takes a list of hosts");
        args.allowHosts = value.cast<std::vector<std::string>>();
      }
    } else if (name == "deny_private") {
      args.denyPrivate = value.cast<bool>();
    } else if (name == "https_only") {
      args.httpsOnly = value.cast<bool>();
    } else if (name == "allow_files") {
      if (!value.is_none()) args.allowFiles = value.cast<std::string>();
    } else if (name == "preload") {
      args.preload = py::reinterpret_borrow<py::object>(value);
    } else {
      throw py::type_error("Loader() got an unexpected keyword argument '" + name + "'");
    }
  }
  (void)seconds(args.deadline, "deadline");
  (void)count(args.maxRequests, "max_requests");
  // The deadline and the request count are checked here because `buildChain`, which checks the
  // other numbers, never looks at them.
  return args;
}

// Calls without a loader all share this one, and with it one cache. Its empty argument dict makes
// it pickle and print as a plain `Loader()`.
Loader& defaultLoader() {
  // Made on first use and kept for the process; never freed.
  static Loader* kept = new Loader(LoaderArguments{}, py::dict(), newToken());
  return *kept;
}

// A Python callable as a loader: called with the IRI, under the GIL, from
// whichever thread needs the document. Its answer is a dict with
// "document" (a JSON value, or JSON text as str or bytes) and optionally
// "documentUrl" and "contextUrl". What it raises becomes the load's error
// and is kept for the call to chain.
class CallbackLoader final : public DocumentLoader {
 public:
  CallbackLoader(py::object callable, std::shared_ptr<CallFailures> failures)
      : callable_(std::move(callable)), failures_(std::move(failures)) {}
  // The callable is let go with the GIL held; should taking it fail (the
  // interpreter gone), the reference is left rather than dropped without.
  ~CallbackLoader() override {
    try {
      // The last reference may go on a thread that does not hold the GIL, and dropping a Python
      // object needs it.
      py::gil_scoped_acquire gil;
      // Emptied here, inside the scope of `gil`: the member's own destructor runs after this body,
      // when the GIL may be released again, and must find nothing to drop.
      callable_ = py::object();
    } catch (...) {
      (void)callable_.release();
    }
  }

  Result<std::shared_ptr<RemoteDocument>> loadDocument(const std::string& uri) const override {
    // Declared before any Python object in this function, so that it is destroyed after them all.
    py::gil_scoped_acquire gil;
    py::object answer;
    // Two separate try blocks: only what the callable itself raises goes through `describe` and is
    // kept as the cause. Trouble with the shape of its answer becomes a message alone.
    try {
      answer = callable_(uri);
    } catch (py::error_already_set& e) {
      return {{}, NewError("the loader raised " + describe(e))};
    }
    try {
      return {answerOf(answer, uri), {}};
    } catch (py::error_already_set& e) {
      return {{},
              NewError("the loader's answer for " + uri + ": " +
                       py::str(e.value()).cast<std::string>())};
    } catch (const std::exception& e) {
      return {{}, NewError("the loader's answer for " + uri + ": " + e.what())};
    }
  }

 private:
  std::string describe(py::error_already_set& e) const {
    // Only the first exception of a call is kept; later ones still give their text to the load
    // error.
    if (!failures_->first) {
      // The exception keeps its traceback, so that the error it becomes
      // the cause of shows where the loader raised it.
      const py::object kept =
          py::reinterpret_steal<py::object>(PyException_GetTraceback(e.value().ptr()));
      // `PyException_GetTraceback` returns a new reference or null, hence the steal above. A
      // traceback already on the exception is left alone.
      if (!kept && e.trace()) PyException_SetTraceback(e.value().ptr(), e.trace().ptr());
      failures_->first = e.value();
    }
    // Gives "KeyError: 'x'" for an exception with a message, and just "TimeoutError" for one
    // raised without.
    std::string text = py::str(e.value()).cast<std::string>();
    std::string name = py::handle(e.type()).attr("__name__").cast<std::string>();
    return text.empty() ? name : name + ": " + text;
  }

  // Reports a bad answer by throwing; `loadDocument` turns that into the error of the load, so
  // nothing escapes into the library.
  static std::shared_ptr<RemoteDocument> answerOf(const py::object& answer,
                                                  const std::string& uri) {
    if (!PyDict_Check(answer.ptr())) {
      throw std::runtime_error(std::string("a ") + Py_TYPE(answer.ptr())->tp_name +
                               ", not a dict with \"document\"");
    }
    py::dict dict = py::reinterpret_borrow<py::dict>(answer);
    if (!dict.contains("document")) throw std::runtime_error("no \"document\" entry");
    auto remote = std::make_shared<RemoteDocument>();
    py::object document = dict["document"];
    if (PyUnicode_Check(document.ptr()) || PyBytes_Check(document.ptr())) {
      std::string scratch;
      auto [value, err] = ParseJSON(textOf(document, scratch, "a document"));
      if (err) throw std::runtime_error(err.describe());
      remote->document = std::move(value);
    } else {
      remote->document = valueOf(document);
    }
    // The IRI asked for is the default. The loop below replaces it only when the answer names
    // another, and treats a missing key and None alike.
    remote->documentUrl = uri;
    for (const char* key : {"documentUrl", "contextUrl"}) {
      if (!dict.contains(key)) continue;
      py::object value = dict[key];
      if (value.is_none()) continue;
      if (!PyUnicode_Check(value.ptr())) {
        throw std::runtime_error(std::string("\"") + key + "\" must be a str or None");
      }
      (std::string_view(key) == "documentUrl" ? remote->documentUrl : remote->contextUrl) =
          value.cast<std::string>();
    }
    return remote;
  }

  py::object callable_;
  std::shared_ptr<CallFailures> failures_;  // only touched under the GIL
};

}  // namespace

// Checks and converts the Python arguments into the options of one call, so it runs with the GIL
// held and before the library starts. What the callbacks need is held by shared pointers, in both
// the Call and the options.
Call makeCall(py::handle base, py::handle expandContext, py::handle loader,
              py::handle processingMode, bool safe, bool extractAllScripts) {
  Call call;
  call.options = std::make_shared<Options>();
  if (!processingMode.is_none()) {
    if (!PyUnicode_Check(processingMode.ptr())) {
      throw py::type_error("processing_mode must be a str or None");
    }
    call.options->ProcessingMode = processingMode.cast<std::string>();
  }
  call.options->Safe = safe;
  call.options->ExtractAllScripts = extractAllScripts;
  call.warnings = std::make_shared<CallWarnings>();
  // Python runs signal handlers on the main thread only, so a call from any other thread gets no
  // interrupt check.
  if (onMainThread()) {
    call.interrupt = std::make_shared<CallInterrupt>();
    // Captures the pointer by value, so the check stays valid for as long as the options do.
    call.options->Cancelled = [interrupt = call.interrupt] { return interrupt->check(); };
  }
  call.options->OnWarning = [warnings = call.warnings](const Warning& warning) {
    // A lock of its own, because the library runs without the GIL and so the GIL cannot guard this
    // list.
    const std::lock_guard<std::mutex> held(warnings->lock);
    // Bounded: a document can hold any number of distinct bad IRIs.
    if (warnings->pending.size() < 1000) warnings->pending.push_back(warning);
  };
  if (!base.is_none()) {
    if (!PyUnicode_Check(base.ptr())) throw py::type_error("base must be a str or None");
    call.options->Base = base.cast<std::string>();
  }
  if (!expandContext.is_none()) call.options->ExpandContext = valueOf(expandContext);
  // Set only for an orvid.Loader, given or default. With a callable it stays null, and the limits
  // on loads and time keep the defaults of `Options`.
  const Loader* standard = nullptr;
  if (loader.is_none()) {
    standard = &defaultLoader();
  } else if (py::isinstance<Loader>(loader)) {
    // Tested before the callable case, because a Loader has `__call__` and would pass that test
    // too. It would then be wrapped as a callback, going through Python for each document and
    // losing its limits.
    standard = &loader.cast<const Loader&>();
  } else if (PyCallable_Check(loader.ptr())) {
    call.failures = std::make_shared<CallFailures>();
    call.options->DocumentLoader =
        std::make_shared<CallbackLoader>(py::reinterpret_borrow<py::object>(loader), call.failures);
  } else {
    throw py::type_error(std::string("loader must be an orvid.Loader, a callable or None, not ") +
                         Py_TYPE(loader.ptr())->tp_name);
  }
  if (standard != nullptr) {
    // Copies the shared pointer, so the layers outlive the Python Loader if that goes first.
    call.options->DocumentLoader = standard->loader();
    call.options->MaxDocumentLoads = standard->maxRequests();
    call.options->TimeLimitMs = standard->deadlineMs();
  }
  // The caches of processed contexts know documents by identity, not
  // loaders: one more layer per call costs them nothing.
  call.loads = std::make_shared<CallLoads>();
  // Outermost, so it sees a failure from whichever layer it comes. One of the branches above has
  // set the loader or thrown, so there is always one to wrap; it is moved out before the wrapper
  // takes its place.
  call.options->DocumentLoader =
      std::make_shared<WatchedLoader>(std::move(call.options->DocumentLoader), call.loads);
  return call;
}

void bindLoaders(py::module_& module) {
  py::class_<Loader>(module, "Loader")
      .def(
          py::init([](const py::kwargs& kwargs) {
            // The same keywords are both parsed and kept, since `repr` and pickling work from what
            // was given rather than from the parsed form.
            py::dict given(kwargs);
            return Loader(argumentsOf(given), given, newToken());
          }),
          "Loader(*, timeout=30, connect_timeout=10, max_size=64 MiB, max_redirects=10, "
          "cache=True, cache_size=256 MiB, max_requests=0, deadline=0, offline=False, "
          "allow_hosts=None, deny_private=False, https_only=False, allow_files=None, preload=None)")
      .def("__call__", &Loader::call, py::arg("iri"))
      .def("clear", &Loader::clear)
      .def("__repr__", &Loader::repr)
      .def(py::pickle([](const Loader& loader) { return loader.state(); },
                      [](const py::tuple& state) {
                        if (state.size() != 2) throw py::value_error("not a pickled Loader");
                        py::dict given = state[1].cast<py::dict>();
                        // Unpickling repeats the keyword checks, but passes the stored token
                        // instead of a new one; that is what lets the constructor find a chain
                        // already alive in this process.
                        return Loader(argumentsOf(given), given, state[0].cast<std::string>());
                      }));
}

}  // namespace orvid::python
