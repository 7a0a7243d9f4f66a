// The extension module orvid._orvid: expansion, compaction, flattening, framing,
// RDF both ways and canonicalisation for Python, on Python objects or on
// JSON text. Arguments are converted with the GIL held; the library works
// with it released, so Python threads run their calls side by side.
#include <pybind11/pybind11.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvid/api.hpp"
#include "orvid/canonicalization.hpp"
#include "orvid/detail/contextCache.hpp"
#include "orvid/jsonUtils.hpp"
#include "orvid/rdfApi.hpp"
#include "orvid/rdfReader.hpp"
#include "orvid/version.hpp"
#include "python/src/binding.hpp"
#include "python/src/convert.hpp"

namespace orvid::python {
namespace {

// A document argument: a str names a document to fetch, anything else is
// the document itself.
Value documentOf(py::handle document) {
  // Only a str is taken as an IRI; bytes go to `valueOf` like other objects.
  if (!PyUnicode_Check(document.ptr())) return valueOf(document);
  const std::string iri = document.cast<std::string>();
  const std::size_t first = iri.find_first_not_of(" \t\r\n");
  // Leading JSON whitespace is skipped, so ` {"a": 1}` is caught with `first` at 1. An empty or
  // blank str gives npos, which must not be used as an index; it goes on to the IRI test.
  if (first != std::string::npos && (iri[first] == '{' || iri[first] == '[')) {
    raiseError(LOADING_DOCUMENT_FAILED.withDetail(
        "a str document is an IRI to fetch, and this one reads as JSON text: pass the text to "
        "the *_json functions, or json.loads it first"));
  }
  // A relative IRI is refused here, before anything is loaded; it is not resolved against `base`.
  if (!isAbsoluteIri(iri)) {
    raiseError(LOADING_DOCUMENT_FAILED.withDetail("a str document is an IRI to fetch, and \"" +
                                                  iri + "\" is not an absolute IRI"));
  }
  return Value(iri);
}

// A context argument: None, a str IRI, or the context itself.
Value contextOf(py::handle context) {
  if (context.is_none()) return Value();
  // Unlike a document, a str context is passed on without a test for being absolute.
  if (PyUnicode_Check(context.ptr())) return Value(context.cast<std::string>());
  return valueOf(context);
}

// JSON text parsed without the GIL. A document that is a JSON string is
// refused: text must never make the library fetch a document of its own
// accord.
Value parseText(std::string_view text, const Call& call) {
  // Declared outside the block so that the result outlives it: the errors below are raised with
  // the GIL held again. The caller keeps the memory behind `text` alive for the whole call.
  Result<Value> parsed;
  {
    py::gil_scoped_release release;
    parsed = ParseJSON(text);
  }
  if (parsed.error) call.raise(parsed.error);
  // The text `"abc"`, quotes included, parses to a string, and a string given to the library as a
  // document stands for an IRI.
  if (parsed.value.isString()) {
    raiseInvalidInput("the document is a JSON string, not an object or array");
  }
  // The move is spelled out because a member of a local is not moved on return by itself.
  return std::move(parsed.value);
}

// Frees a value without the GIL: a large tree takes a while.
void release(Value& value) {
  py::gil_scoped_release release;
  // Assigning an empty value frees the tree inside the scope, leaving the caller's destructor
  // nothing large to do once the GIL is back.
  value = Value();
}

py::str strOf(std::string_view text) {
  PyObject* made = newString(text);
  if (made == nullptr) throw py::error_already_set();
  // `newString` returns a new reference; stealing it hands over that one count, where borrowing
  // would add another and leak the str.
  return py::reinterpret_steal<py::str>(made);
}

// Text given back in the type it came in: str for str, bytes for bytes
// (or any other buffer), which spares decoding it.
py::object textLike(py::handle given, std::string_view text) {
  // `given` is looked at only for its type; its content plays no part.
  if (PyUnicode_Check(given.ptr())) return strOf(text);
  return py::bytes(text.data(), text.size());
}

JsonWriteOptions writeOptions(bool pretty) {
  return pretty ? JsonWriteOptions{4, true} : JsonWriteOptions{};
}

// Names match exactly, so "sha256" is refused.
HashAlgorithm hashOf(const std::string& name) {
  if (name == "SHA256") return HashAlgorithm::SHA256;
  if (name == "SHA384") return HashAlgorithm::SHA384;
  throw py::value_error("hash_algorithm must be \"SHA256\" or \"SHA384\", not \"" + name + "\"");
}

// The rdf_direction argument into the options: None or a str, which the
// library checks.
void setRdfDirection(Options& options, py::handle rdfDirection) {
  if (rdfDirection.is_none()) return;
  if (!PyUnicode_Check(rdfDirection.ptr())) {
    throw py::type_error("rdf_direction must be a str or None");
  }
  options.RdfDirection = rdfDirection.cast<std::string>();
}

RdfSyntax syntaxOf(const std::string& name) {
  RdfSyntax syntax;
  if (!parseRdfSyntax(name, syntax)) {
    throw py::value_error(
        "format must be \"nquads\", \"ntriples\", \"turtle\" or \"trig\" (or their media types, "
        "such as \"application/n-quads\"), not \"" +
        name + "\"");
  }
  return syntax;
}

// ---------------------------------------------------------------------------
// Python objects in, Python objects out

// Runs `work` on `input` without the GIL (the input freed there too),
// raises the call's error, and gives the result as Python objects.
template <class Work>
py::object objectsWithoutGil(Call& call, Value input, Work&& work) {
  Value output;
  Error err;
  {
    py::gil_scoped_release unlocked;
    auto result = work(input);
    output = Value(std::move(result.value));
    err = result.error;
    input = Value();
  }
  call.settle(err);
  py::object out = objectOf(output);
  release(output);
  return out;
}

// The compaction keywords into the options.
void setCompaction(Options& options, bool compactArrays, bool compactToRelative, bool ordered) {
  options.CompactArrays = compactArrays;
  options.CompactToRelative = compactToRelative;
  options.Ordered = ordered;
}

py::object expand(py::handle document, py::handle base, py::handle expandContext, py::handle loader,
                  py::handle processingMode, bool safe, bool extractAllScripts) {
  Call call = makeCall(base, expandContext, loader, processingMode, safe, extractAllScripts);
  return objectsWithoutGil(call, documentOf(document),
                           [&](const Value& input) { return API{call.options}.Expand(input); });
}

// Compacts as `Compact` does, with the nodes always listed under "@graph"
// (or the context's alias of it), one node and none included.
Result<Object> compactListed(const API& api, const Value& input, const Value& context) {
  CompactedFrame frame;
  std::vector<Value> nodes;
  Error err = api.CompactEach(
      input, context,
      [&](const CompactedFrame& given) {
        frame = given;
        return Error();
      },
      [&](Value node) {
        nodes.push_back(std::move(node));
        return Error();
      });
  if (err) return {{}, err};
  Object document = NewObject(2);
  if (!frame.context.isNull()) document->append("@context", frame.context);
  Array listed = NewArray(nodes.size());
  for (Value& node : nodes) listed->push_back(std::move(node));
  document->append(frame.graphKey, Value(std::move(listed)));
  return {std::move(document), {}};
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the keywords of the Python call
py::object compact(py::handle document, py::handle context, py::handle base,
                   py::handle expandContext, bool compactArrays, py::handle loader,
                   py::handle processingMode, bool safe, bool extractAllScripts,
                   bool compactToRelative, bool ordered, bool graph) {
  Call call = makeCall(base, expandContext, loader, processingMode, safe, extractAllScripts);
  setCompaction(*call.options, compactArrays, compactToRelative, ordered);
  Value input = documentOf(document);
  const Value shape = contextOf(context);
  return objectsWithoutGil(call, std::move(input), [&](const Value& in) {
    const API api{call.options};
    return graph ? compactListed(api, in, shape) : api.Compact(in, shape);
  });
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the keywords of the Python call
py::object flatten(py::handle document, py::handle context, py::handle base,
                   py::handle expandContext, bool compactArrays, py::handle loader,
                   py::handle processingMode, bool safe, bool extractAllScripts,
                   bool compactToRelative, bool ordered) {
  Call call = makeCall(base, expandContext, loader, processingMode, safe, extractAllScripts);
  setCompaction(*call.options, compactArrays, compactToRelative, ordered);
  Value input = documentOf(document);
  const Value shape = contextOf(context);
  return objectsWithoutGil(call, std::move(input),
                           [&](const Value& in) { return API{call.options}.Flatten(in, shape); });
}

// The framing keywords into the options: `embed` None, a str or a bool
// (the library checks the mode); `omitGraph` and `prune` None for the
// processing mode's default.
void setFraming(Options& options, py::handle embed, bool explicitOnly, bool omitDefault,
                bool requireAll, py::handle omitGraph, py::handle prune, std::size_t growth) {
  if (PyBool_Check(embed.ptr())) {
    options.EmbedMode = embed.cast<bool>() ? "true" : "false";
  } else if (PyUnicode_Check(embed.ptr())) {
    options.EmbedMode = embed.cast<std::string>();
  } else if (!embed.is_none()) {
    throw py::type_error("embed must be a str, a bool or None");
  }
  options.Explicit = explicitOnly;
  options.OmitDefault = omitDefault;
  options.RequireAll = requireAll;
  if (!omitGraph.is_none()) options.OmitGraph = omitGraph.cast<bool>();
  if (!prune.is_none()) options.PruneBlankNodeIdentifiers = prune.cast<bool>();
  options.MaxFrameGrowth = growth;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the keywords of the Python call
py::object frame(py::handle document, py::handle frame, py::handle base, py::handle expandContext,
                 bool compactArrays, py::handle loader, py::handle processingMode, bool safe,
                 bool extractAllScripts, py::handle embed, bool explicitOnly, bool omitDefault,
                 bool requireAll, py::handle omitGraph, py::handle prune, std::size_t growth,
                 bool compactToRelative, bool ordered) {
  Call call = makeCall(base, expandContext, loader, processingMode, safe, extractAllScripts);
  setCompaction(*call.options, compactArrays, compactToRelative, ordered);
  setFraming(*call.options, embed, explicitOnly, omitDefault, requireAll, omitGraph, prune, growth);
  Value input = documentOf(document);
  const Value shape = valueOf(frame);
  return objectsWithoutGil(call, std::move(input),
                           [&](const Value& in) { return API{call.options}.Frame(in, shape); });
}

// The N-Quads of `input`, made without the GIL.
std::string nquadsOf(const Call& call, Value input) {
  Result<RdfDataset> result;
  std::string text;
  {
    py::gil_scoped_release unlocked;
    result = API{call.options}.ToRDF(input);
    input = Value();
    if (!result.error) text = toNQuads(result.value);
  }
  call.settle(result.error);
  return text;
}

// One term of a dataset as a dict: "type" ("IRI", "blank node" or
// "literal") and "value" (a blank node's label with "_:"); a literal also
// has "datatype", and "language" when it has a language tag.
py::dict termObject(const RdfDataset& dataset, TermId id) {
  const Term& term = dataset.term(id);
  py::dict out;
  switch (term.kind) {
    case TermKind::IRI:
      out["type"] = "IRI";
      out["value"] = strOf(term.value);
      break;
    case TermKind::BlankNode:
      out["type"] = "blank node";
      out["value"] = strOf("_:" + term.value.str());
      break;
    case TermKind::Literal:
      out["type"] = "literal";
      out["value"] = strOf(term.value);
      out["datatype"] = strOf(dataset.term(term.datatype).value);
      if (term.language.size() != 0) out["language"] = strOf(term.language);
      break;
  }
  return out;
}

// The name a graph goes by in the dict of a dataset: "@default", an IRI,
// or a blank node's label with "_:".
py::str graphName(const RdfDataset& dataset, TermId graph) {
  if (graph == kNoTerm) return strOf("@default");
  const Term& term = dataset.term(graph);
  return strOf(term.kind == TermKind::BlankNode ? "_:" + term.value.str() : term.value.str());
}

// A dataset as a dict of graph name to the list of its triples, each a
// dict of "subject", "predicate" and "object" terms: "@default" always,
// the named graphs in the order their first quad comes.
py::dict datasetObject(const RdfDataset& dataset) {
  py::dict graphs;
  graphs["@default"] = py::list();
  for (const Quad& quad : dataset.quads()) {
    py::str name = graphName(dataset, quad.graph);
    if (!graphs.contains(name)) graphs[name] = py::list();
    py::dict triple;
    triple["subject"] = termObject(dataset, quad.subject);
    triple["predicate"] = termObject(dataset, quad.predicate);
    triple["object"] = termObject(dataset, quad.object);
    graphs[name].cast<py::list>().append(std::move(triple));
  }
  return graphs;
}

py::object toRdf(py::handle document, py::handle base, py::handle expandContext, bool generalized,
                 py::handle loader, py::handle processingMode, bool safe, bool extractAllScripts,
                 py::handle rdfDirection, bool asDataset) {
  Call call = makeCall(base, expandContext, loader, processingMode, safe, extractAllScripts);
  call.options->ProduceGeneralizedRdf = generalized;
  setRdfDirection(*call.options, rdfDirection);
  if (!asDataset) return strOf(nquadsOf(call, documentOf(document)));
  Value input = documentOf(document);
  Result<RdfDataset> result;
  {
    py::gil_scoped_release unlocked;
    result = API{call.options}.ToRDF(input);
    input = Value();
  }
  call.settle(result.error);
  return datasetObject(result.value);
}

// The dataset N-Quads text states, as `to_rdf(..., dataset=True)` gives it.
py::dict datasetOfNquads(py::handle data) {
  std::string scratch;
  const std::string_view text = textOf(data, scratch, "N-Quads");
  RdfDataset dataset;
  Error err;
  {
    py::gil_scoped_release unlocked;
    err = readRdf(text, dataset);
  }
  if (err) raiseError(err);
  return datasetObject(dataset);
}

py::object fromRdf(py::handle data, bool useNativeTypes, bool useRdfType, const std::string& format,
                   py::handle base, py::handle processingMode, py::handle rdfDirection) {
  RdfReadOptions read;
  read.syntax = syntaxOf(format);
  if (!base.is_none()) read.base = base.cast<std::string>();
  std::string scratch;
  const std::string_view text = textOf(data, scratch, "the RDF data");
  auto options = std::make_shared<Options>();
  options->UseNativeTypes = useNativeTypes;
  options->UseRdfType = useRdfType;
  if (!processingMode.is_none()) {
    if (!PyUnicode_Check(processingMode.ptr())) {
      throw py::type_error("processing_mode must be a str or None");
    }
    options->ProcessingMode = processingMode.cast<std::string>();
  }
  setRdfDirection(*options, rdfDirection);
  // Wrong settings fail before the data is read.
  if (Error err = rdfSettingsFor(*options).error) raiseError(err);
  Error err;
  Value expanded;
  {
    py::gil_scoped_release unlocked;
    RdfDataset dataset;
    err = readRdf(text, dataset, read);
    if (!err) {
      auto result = API{options}.FromRDF(dataset);
      err = result.error;
      expanded = Value(std::move(result.value));
    }
  }
  if (err) raiseError(err);
  py::object out = objectOf(expanded);
  release(expanded);
  return out;
}

// The bounds of canonicalisation a call names (0: the default).
struct WorkLimits {
  long long perBlankNode = 0;
  long long total = 0;
  long long memory = 0;
};

// The canonical N-Quads of a dataset read from N-Quads text, or converted
// from a JSON-LD document.
// from a JSON-LD document; `fromNquads` says which. Ctrl-C stops either.
std::string canonicalOf(const Call& call, bool fromNquads, Value document, std::string_view nquads,
                        const std::string& hashAlgorithm, const WorkLimits& limits) {
  if (limits.perBlankNode < 0) throw py::value_error("work_limit must not be negative");
  if (limits.total < 0) throw py::value_error("total_work_limit must not be negative");
  if (limits.memory < 0) throw py::value_error("memory_limit must not be negative");
  CanonicalizationOptions canonicalization;
  canonicalization.hash = hashOf(hashAlgorithm);
  canonicalization.workLimitPerBlankNode = static_cast<std::size_t>(limits.perBlankNode);
  canonicalization.totalWorkLimit = static_cast<std::uint64_t>(limits.total);
  canonicalization.memoryLimit = static_cast<std::size_t>(limits.memory);
  canonicalization.cancelled = call.options->Cancelled;
  Error err;
  std::string text;
  {
    py::gil_scoped_release unlocked;
    Result<CanonicalDataset> canonical;
    if (!fromNquads) {
      // What a dataset cannot hold is refused, not hashed without it.
      canonical = API{call.options}.Canonize(document, canonicalization);
      document = Value();
    } else {
      RdfDataset dataset;
      canonical.error = readRdf(nquads, dataset);
      if (!canonical.error) canonical = canonicalize(dataset, canonicalization);
    }
    err = canonical.error;
    text = std::move(canonical.value.nquads);
  }
  call.settle(err);
  return text;
}

py::str canonize(py::handle document, const std::string& inputFormat,
                 const std::string& hashAlgorithm, long long workLimit, long long totalWorkLimit,
                 long long memoryLimit, py::handle base, py::handle expandContext,
                 py::handle loader, py::handle processingMode, bool safe, bool extractAllScripts,
                 py::handle rdfDirection) {
  if (inputFormat == "nquads") {
    if (!base.is_none() || !expandContext.is_none() || !loader.is_none() ||
        !rdfDirection.is_none()) {
      throw py::value_error(
          "base, expand_context, loader and rdf_direction apply to JSON-LD input only");
    }
    std::string scratch;
    const Call call = makeCall(base, expandContext, loader);
    return strOf(canonicalOf(call, true, Value(), textOf(document, scratch, "N-Quads input"),
                             hashAlgorithm, {workLimit, totalWorkLimit, memoryLimit}));
  }
  if (inputFormat != "jsonld") {
    throw py::value_error("input_format must be \"jsonld\" or \"nquads\", not \"" + inputFormat +
                          "\"");
  }
  Call call = makeCall(base, expandContext, loader, processingMode, safe, extractAllScripts);
  setRdfDirection(*call.options, rdfDirection);
  return strOf(canonicalOf(call, false, documentOf(document), {}, hashAlgorithm,
                           {workLimit, totalWorkLimit, memoryLimit}));
}

// ---------------------------------------------------------------------------
// JSON text in, text out

py::object expandJson(py::handle text, py::handle base, py::handle expandContext, py::handle loader,
                      bool pretty, py::handle processingMode, bool safe, bool extractAllScripts) {
  Call call = makeCall(base, expandContext, loader, processingMode, safe, extractAllScripts);
  std::string scratch;
  Value input = parseText(textOf(text, scratch, "the document"), call);
  std::string out;
  Error err;
  {
    py::gil_scoped_release unlocked;
    // As the tool writes it: each item as it is expanded.
    JsonArrayWriter writer(writeOptions(pretty), [&](std::string_view piece) {
      out += piece;
      return true;
    });
    err = API{call.options}.ExpandEach(input, [&](Value item) { return writer.add(item); });
    if (!err) err = writer.finish();
    input = Value();
  }
  call.settle(err);
  return textLike(text, out);
}

// `value` as JSON text, written without the GIL.
py::object jsonOf(py::handle given, Value& value, bool pretty) {
  // Empties `value`, which is why it is taken by plain reference: the tree is freed in the same
  // unlocked block that writes it.
  std::string out;
  Error err;
  {
    py::gil_scoped_release unlocked;
    err = AppendJSON(out, value, writeOptions(pretty));
    value = Value();
  }
  // `raiseError` is used because a failure here comes from writing the text, after the call's own
  // errors were dealt with.
  if (err) raiseError(err);
  return textLike(given, out);
}

// Runs `work` on `input` without the GIL (the input freed there too),
// raises the call's error, and gives the result as JSON text of the type
// `text` came in.
template <class Work>
py::object jsonWithoutGil(Call& call, py::handle text, Value input, bool pretty, Work&& work) {
  Value output;
  Error err;
  {
    py::gil_scoped_release unlocked;
    auto result = work(input);
    output = Value(std::move(result.value));
    err = result.error;
    input = Value();
  }
  call.settle(err);
  return jsonOf(text, output, pretty);
}

py::object compactJson(py::handle text, py::handle context, py::handle base,
                       py::handle expandContext, bool compactArrays, py::handle loader, bool pretty,
                       py::handle processingMode, bool safe, bool extractAllScripts) {
  Call call = makeCall(base, expandContext, loader, processingMode, safe, extractAllScripts);
  call.options->CompactArrays = compactArrays;
  const Value shape = contextOf(context);
  std::string scratch;
  Value input = parseText(textOf(text, scratch, "the document"), call);
  return jsonWithoutGil(call, text, std::move(input), pretty,
                        [&](const Value& in) { return API{call.options}.Compact(in, shape); });
}

py::object flattenJson(py::handle text, py::handle context, py::handle base,
                       py::handle expandContext, bool compactArrays, py::handle loader, bool pretty,
                       py::handle processingMode, bool safe, bool extractAllScripts) {
  Call call = makeCall(base, expandContext, loader, processingMode, safe, extractAllScripts);
  call.options->CompactArrays = compactArrays;
  const Value shape = contextOf(context);
  std::string scratch;
  Value input = parseText(textOf(text, scratch, "the document"), call);
  return jsonWithoutGil(call, text, std::move(input), pretty,
                        [&](const Value& in) { return API{call.options}.Flatten(in, shape); });
}

py::object toRdfJson(py::handle text, py::handle base, py::handle expandContext, bool generalized,
                     py::handle loader, py::handle processingMode, bool safe,
                     bool extractAllScripts, py::handle rdfDirection) {
  Call call = makeCall(base, expandContext, loader, processingMode, safe, extractAllScripts);
  call.options->ProduceGeneralizedRdf = generalized;
  setRdfDirection(*call.options, rdfDirection);
  std::string scratch;
  return textLike(text, nquadsOf(call, parseText(textOf(text, scratch, "the document"), call)));
}

py::object canonizeJson(py::handle text, const std::string& hashAlgorithm, long long workLimit,
                        long long totalWorkLimit, long long memoryLimit, py::handle base,
                        py::handle expandContext, py::handle loader, py::handle processingMode,
                        bool safe, bool extractAllScripts, py::handle rdfDirection) {
  Call call = makeCall(base, expandContext, loader, processingMode, safe, extractAllScripts);
  setRdfDirection(*call.options, rdfDirection);
  std::string scratch;
  Value input = parseText(textOf(text, scratch, "the document"), call);
  return textLike(text, canonicalOf(call, false, std::move(input), {}, hashAlgorithm,
                                    {workLimit, totalWorkLimit, memoryLimit}));
}

// How the compaction contexts the calling thread keeps have served: for
// tests, which check that compaction from Python reuses them.
py::dict compactionContextStats() {
  const detail::CompactionContextStats stats = detail::compactionContextStats();
  py::dict out;
  out["reused"] = stats.reused;
  out["missed"] = stats.missed;
  out["kept"] = stats.kept;
  return out;
}

}  // namespace

}  // namespace orvid::python

PYBIND11_MODULE(_orvid, module) {
  namespace py = pybind11;
  using namespace orvid::python;
  using py::arg;
  initErrors();
  module.doc() = "orvid's JSON-LD processor; use it through the orvid package.";
  module.attr("__version__") = ORVID_VERSION_STRING;
  const py::none none;

  bindLoaders(module);
  bindBatch(module);

  module.def("expand", &expand, arg("document"), py::kw_only(), arg("base") = none,
             arg("expand_context") = none, arg("loader") = none, arg("processing_mode") = none,
             arg("safe") = false, arg("extract_all_scripts") = false);
  module.def("compact", &compact, arg("document"), arg("context"), py::kw_only(),
             arg("base") = none, arg("expand_context") = none, arg("compact_arrays") = true,
             arg("loader") = none, arg("processing_mode") = none, arg("safe") = false,
             arg("extract_all_scripts") = false, arg("compact_to_relative") = true,
             arg("ordered") = false, arg("graph") = false);
  module.def("flatten", &flatten, arg("document"), arg("context") = none, py::kw_only(),
             arg("base") = none, arg("expand_context") = none, arg("compact_arrays") = true,
             arg("loader") = none, arg("processing_mode") = none, arg("safe") = false,
             arg("extract_all_scripts") = false, arg("compact_to_relative") = true,
             arg("ordered") = false);
  module.def("frame", &frame, arg("document"), arg("frame"), py::kw_only(), arg("base") = none,
             arg("expand_context") = none, arg("compact_arrays") = true, arg("loader") = none,
             arg("processing_mode") = none, arg("safe") = false, arg("extract_all_scripts") = false,
             arg("embed") = none, arg("explicit") = false, arg("omit_default") = false,
             arg("require_all") = false, arg("omit_graph") = none,
             arg("prune_blank_node_identifiers") = none, arg("max_frame_growth") = 16,
             arg("compact_to_relative") = true, arg("ordered") = false);
  module.def("to_rdf", &toRdf, arg("document"), py::kw_only(), arg("base") = none,
             arg("expand_context") = none, arg("generalized") = false, arg("loader") = none,
             arg("processing_mode") = none, arg("safe") = false, arg("extract_all_scripts") = false,
             arg("rdf_direction") = none, arg("dataset") = false);
  module.def("_dataset_of_nquads", &datasetOfNquads, arg("data"));
  module.def("from_rdf", &fromRdf, arg("data"), py::kw_only(), arg("use_native_types") = false,
             arg("use_rdf_type") = false, arg("format") = "nquads", arg("base") = none,
             arg("processing_mode") = none, arg("rdf_direction") = none);
  module.def("canonize", &canonize, arg("document"), py::kw_only(), arg("input_format") = "jsonld",
             arg("hash_algorithm") = "SHA256", arg("work_limit") = 0, arg("total_work_limit") = 0,
             arg("memory_limit") = 0, arg("base") = none, arg("expand_context") = none,
             arg("loader") = none, arg("processing_mode") = none, arg("safe") = false,
             arg("extract_all_scripts") = false, arg("rdf_direction") = none);

  module.def("expand_json", &expandJson, arg("text"), py::kw_only(), arg("base") = none,
             arg("expand_context") = none, arg("loader") = none, arg("pretty") = false,
             arg("processing_mode") = none, arg("safe") = false,
             arg("extract_all_scripts") = false);
  module.def("compact_json", &compactJson, arg("text"), arg("context"), py::kw_only(),
             arg("base") = none, arg("expand_context") = none, arg("compact_arrays") = true,
             arg("loader") = none, arg("pretty") = false, arg("processing_mode") = none,
             arg("safe") = false, arg("extract_all_scripts") = false);
  module.def("flatten_json", &flattenJson, arg("text"), arg("context") = none, py::kw_only(),
             arg("base") = none, arg("expand_context") = none, arg("compact_arrays") = true,
             arg("loader") = none, arg("pretty") = false, arg("processing_mode") = none,
             arg("safe") = false, arg("extract_all_scripts") = false);
  module.def("to_rdf_json", &toRdfJson, arg("text"), py::kw_only(), arg("base") = none,
             arg("expand_context") = none, arg("generalized") = false, arg("loader") = none,
             arg("processing_mode") = none, arg("safe") = false, arg("extract_all_scripts") = false,
             arg("rdf_direction") = none);
  module.def("_compaction_context_stats", &compactionContextStats);
  module.def("canonize_json", &canonizeJson, arg("text"), py::kw_only(),
             arg("hash_algorithm") = "SHA256", arg("work_limit") = 0, arg("total_work_limit") = 0,
             arg("memory_limit") = 0, arg("base") = none, arg("expand_context") = none,
             arg("loader") = none, arg("processing_mode") = none, arg("safe") = false,
             arg("extract_all_scripts") = false, arg("rdf_direction") = none);
}
