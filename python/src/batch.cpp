// Batches: many small documents (the lines of an NDJSON file, or Python
// objects) processed on the library's own threads with the GIL released,
// their results in input order. What a Dask partition runs.
#include <algorithm>
#include <cstddef>
#include <deque>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "orvid/api.hpp"
#include "orvid/detail/orderedParallel.hpp"
#include "orvid/jsonUtils.hpp"
#include "orvid/rdfApi.hpp"
#include "python/src/binding.hpp"
#include "python/src/convert.hpp"

namespace orvid::python {
namespace {

enum class Operation { Expand, Compact, Flatten, ToRdf };
enum class OnError { Raise, Collect, Skip };

Operation operationOf(const std::string& name) {
  if (name == "expand") return Operation::Expand;
  if (name == "compact") return Operation::Compact;
  if (name == "flatten") return Operation::Flatten;
  if (name == "to_rdf") return Operation::ToRdf;
  throw py::value_error("unknown operation \"" + name + "\"");
}

OnError onErrorOf(const std::string& name) {
  if (name == "raise") return OnError::Raise;
  if (name == "collect") return OnError::Collect;
  if (name == "skip") return OnError::Skip;
  throw py::value_error("errors must be \"raise\", \"collect\" or \"skip\", not \"" + name + "\"");
}

// One item of a batch: a line of JSON text, or a document already
// converted from a Python object.
struct Item {
  bool isText = false;
  std::string_view text;
  Value document;
};

// What became of one item.
struct Outcome {
  bool blank = false;  // a blank line: nothing to give
  bool isText = false;
  std::string text;
  Value value;
  Error error;
};

bool isBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Items handed to a thread at once: a few dozen blocks per thread, so none
// waits long for the others at the end, and at most 256 items, past which
// fewer hand-overs gain nothing.
std::size_t blockSizeFor(std::size_t items, unsigned threads) {
  return std::clamp<std::size_t>(items / (std::size_t{std::max(threads, 1u)} * 32), 1, 256);
}

struct Batch {
  Operation operation;
  const API* api;
  Value context;
  RdfSettings rdf;  // to_rdf: how each item converts
  std::string labelPrefix;
  long long firstLabel;

  Outcome run(Item& item, std::size_t index) const {
    Outcome out;
    out.isText = item.isText || operation == Operation::ToRdf;
    try {
      Value document;
      if (item.isText) {
        if (isBlank(item.text)) {
          out.blank = true;
          return out;
        }
        auto parsed = ParseJSON(item.text);
        if (parsed.error) {
          out.error = parsed.error;
          return out;
        }
        if (parsed.value.isString()) {
          out.error =
              INVALID_INPUT.withDetail("the document is a JSON string, not an object or array");
          return out;
        }
        document = std::move(parsed.value);
      } else {
        document = std::move(item.document);
      }
      out.error = apply(document, index, out);
    } catch (const std::bad_alloc&) {
      out.error = NewError("out of memory");
    }
    if (out.error) {
      out.text.clear();
      out.value = Value();
    }
    return out;
  }

  Error apply(const Value& document, std::size_t index, Outcome& out) const {
    Value result;
    switch (operation) {
      case Operation::Expand: {
        auto expanded = api->Expand(document);
        if (expanded.error) return expanded.error;
        result = Value(std::move(expanded.value));
        break;
      }
      case Operation::Compact: {
        auto compacted = api->Compact(document, context);
        if (compacted.error) return compacted.error;
        result = Value(std::move(compacted.value));
        break;
      }
      case Operation::Flatten: {
        auto flattened = api->Flatten(document, context);
        if (flattened.error) return flattened.error;
        result = std::move(flattened.value);
        break;
      }
      case Operation::ToRdf: {
        // Each item's blank nodes are its own: PREFIX N b K for item N.
        RdfDataset dataset;
        RdfSettings settings = rdf;
        settings.blankNodePrefix =
            labelPrefix + std::to_string(firstLabel + static_cast<long long>(index)) + "b";
        if (settings.warn) {
          settings.warn = [&, index](const Warning& warning) {
            Warning placed = warning;
            placed.location = "item " + std::to_string(index) +
                              (warning.location.empty() ? "" : ", " + warning.location);
            api->Options->OnWarning(placed);
          };
        }
        RdfConverter converter(dataset, std::move(settings));
        if (Error err =
                api->ExpandEach(document, [&](Value item) { return converter.add(item); })) {
          return err;
        }
        out.text = toNQuads(dataset);
        if (!out.text.empty()) out.text.pop_back();  // the last "\n"
        return {};
      }
    }
    if (!out.isText) {
      out.value = std::move(result);
      return {};
    }
    return AppendJSON(out.text, result);
  }
};

py::list mapBatch(const std::string& operationName, py::handle items, py::handle context,
                  py::handle base, py::handle expandContext, bool compactArrays, bool generalized,
                  py::handle loader, long long threads, const std::string& errorsName,
                  const std::string& labelPrefix, long long firstLabel, py::handle processingMode,
                  bool safe, bool extractAllScripts, py::handle rdfDirection) {
  const Operation operation = operationOf(operationName);
  const OnError onError = onErrorOf(errorsName);
  if (threads < 0) throw py::value_error("threads must not be negative");
  // The labels are written into N-Quads as they are: anything but a blank
  // node label's characters would break the line, or add quads to it.
  for (std::size_t i = 0; i < labelPrefix.size(); ++i) {
    const char c = labelPrefix[i];
    const bool nameChar =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!nameChar && !(i > 0 && (c == '-' || c == '.'))) {
      throw py::value_error(
          "label_prefix may hold only letters, digits, '_' and, after the first character, '-' "
          "and '.'");
    }
  }
  if (firstLabel < 0 || firstLabel > (1LL << 62)) {
    throw py::value_error("first_label must be a number from 0 to 2**62");
  }
  Call call = makeCall(base, expandContext, loader, processingMode, safe, extractAllScripts);
  call.options->CompactArrays = compactArrays;
  call.options->ProduceGeneralizedRdf = generalized;
  if (!rdfDirection.is_none()) {
    if (!PyUnicode_Check(rdfDirection.ptr())) {
      throw py::type_error("rdf_direction must be a str or None");
    }
    call.options->RdfDirection = rdfDirection.cast<std::string>();
  }
  RdfSettings rdf;
  if (operation == Operation::ToRdf) {
    // A wrong direction fails the whole batch before any item is read; a
    // wrong mode fails each item, as it does the other operations.
    auto [settings, rdfErr] = rdfSettingsFor(*call.options);
    if (rdfErr == INVALID_RDF_DIRECTION) raiseError(rdfErr);
    rdf = std::move(settings);
  }

  // A tuple of our own holds every item: another thread may change the
  // caller's list while the library reads the text in place.
  py::object sequence = py::reinterpret_steal<py::object>(PySequence_Tuple(items.ptr()));
  if (!sequence) throw py::error_already_set();
  const Py_ssize_t count = PyTuple_GET_SIZE(sequence.ptr());
  PyObject** objects = &PyTuple_GET_ITEM(sequence.ptr(), 0);

  // Text is read in place (it lives as long as `sequence`); only what has
  // to be encoded or copied is kept here. A deque keeps its strings put.
  std::deque<std::string> copies;
  std::vector<Item> batch(static_cast<std::size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* object = objects[i];
    Item& item = batch[static_cast<std::size_t>(i)];
    if (PyUnicode_Check(object) || PyBytes_Check(object) || PyByteArray_Check(object)) {
      item.isText = true;
      std::string scratch;
      item.text = textOf(object, scratch, "an item");
      if (item.text.data() == scratch.data()) item.text = copies.emplace_back(std::move(scratch));
    } else {
      item.document = valueOf(object);
    }
  }

  Batch work{operation, nullptr, Value(), std::move(rdf), labelPrefix, firstLabel};
  if (operation == Operation::Compact || operation == Operation::Flatten) {
    work.context = context.is_none()                ? Value()
                   : PyUnicode_Check(context.ptr()) ? Value(context.cast<std::string>())
                                                    : valueOf(context);
  }
  const API api{call.options};
  work.api = &api;

  std::vector<Outcome> outcomes(batch.size());
  std::size_t failed = batch.size();  // the first item that failed, with errors="raise"
  {
    py::gil_scoped_release unlocked;
    const unsigned workers = threads > 0 ? static_cast<unsigned>(threads)
                                         : std::max(1u, std::thread::hardware_concurrency());
    orvid::detail::OrderedParallelSettings settings;
    settings.threads = workers;
    if (call.interrupt) {
      settings.waiting = [interrupt = call.interrupt] { return !interrupt->check(); };
    }
    settings.blockSize = blockSizeFor(batch.size(), workers);
    orvid::detail::runOrdered<Outcome>(
        batch.size(), settings, [&](std::size_t i) { return work.run(batch[i], i); },
        [&](std::size_t i, Outcome&& outcome) {
          if (call.interrupt && call.interrupt->check()) return false;
          outcomes[i] = std::move(outcome);
          if (outcomes[i].error && onError == OnError::Raise) {
            failed = i;
            return false;
          }
          return true;
        });
  }

  call.settle();
  if (failed < batch.size()) {
    const Error& err = outcomes[failed].error;
    py::object error = errorObject(err, static_cast<long long>(failed));
    if (call.failures && call.failures->first) {
      PyException_SetCause(error.ptr(), call.failures->first.inc_ref().ptr());
    }
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
  }

  py::list results;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    Outcome& outcome = outcomes[i];
    if (outcome.blank) continue;
    if (outcome.error) {
      if (onError == OnError::Collect) {
        results.append(errorObject(outcome.error, static_cast<long long>(i)));
      }
      continue;
    }
    if (outcome.isText) {
      PyObject* text = newString(outcome.text);
      if (text == nullptr) throw py::error_already_set();
      results.append(py::reinterpret_steal<py::object>(text));
    } else {
      results.append(objectOf(outcome.value));
    }
  }
  {
    py::gil_scoped_release unlocked;
    outcomes.clear();
    batch.clear();
  }
  return results;
}

}  // namespace

void bindBatch(py::module_& module) {
  using py::arg;
  const py::none none;
  module.def("map_batch", &mapBatch, arg("operation"), arg("items"), py::kw_only(),
             arg("context") = none, arg("base") = none, arg("expand_context") = none,
             arg("compact_arrays") = true, arg("generalized") = false, arg("loader") = none,
             arg("threads") = 0, arg("errors") = "raise", arg("label_prefix") = "l",
             arg("first_label") = 1, arg("processing_mode") = none, arg("safe") = false,
             arg("extract_all_scripts") = false, arg("rdf_direction") = none);
}

}  // namespace orvid::python
