"""The common functions called with an options dict, as much Python JSON-LD
code calls them: ``expand(doc, {"base": ...})``,
``to_rdf(doc, {"format": "application/n-quads"})``, ``normalize(doc,
{"algorithm": "URDNA2015", "format": "application/n-quads"})``.

Option names are the JSON-LD API's own (``base``, ``expandContext``,
``documentLoader``, ``compactArrays``, ``format``, ``inputFormat``,
``useNativeTypes``, ``useRdfType``, ``produceGeneralizedRdf``,
``algorithm``, ``processingMode``, ``safe``). As the processor this module
stands in for does, ``processingMode`` defaults to "json-ld-1.1" here,
where the native module's default is "json-ld-1.0". An option this module
does not know is refused with
ValueError rather than ignored, so that nothing is silently done otherwise
than asked. A ``documentLoader`` is an :class:`orvid.Loader`, or a callable
taking the IRI, or the IRI and an options dict (called with ``{}``), that
returns ``{"document": ..., "documentUrl": ...}``.
"""

import inspect
from typing import Any, Callable, Dict, Mapping, Optional

from orvid import _orvid
from orvid._errors import JsonLdError

__all__ = ["canonize", "compact", "expand", "flatten", "frame", "from_rdf", "normalize", "to_rdf"]

_NQUADS = ("application/n-quads", "application/nquads")
_CANONICAL_ALGORITHMS = ("URDNA2015", "RDFC-1.0")

_EXPANSION = {"base", "expandContext", "documentLoader", "processingMode", "safe"}
_DEFAULT_MODE = "json-ld-1.1"
_ALLOWED = {
    "expand": _EXPANSION,
    "compact": _EXPANSION | {"compactArrays"},
    "flatten": _EXPANSION | {"compactArrays"},
    "frame": _EXPANSION | {"compactArrays", "embed", "explicit", "omitDefault", "requireAll",
                           "omitGraph", "pruneBlankNodeIdentifiers"},
    "to_rdf": _EXPANSION | {"format", "produceGeneralizedRdf"},
    "from_rdf": {"format", "useNativeTypes", "useRdfType"},
    "normalize": _EXPANSION | {"algorithm", "format", "inputFormat"},
}


def _options(function: str, options: Optional[Mapping[str, Any]]) -> Mapping[str, Any]:
    options = options or {}
    unknown = sorted(set(options) - _ALLOWED[function])
    if unknown:
        raise ValueError(f"{function}: unsupported option(s) {', '.join(unknown)}; "
                         f"supported: {', '.join(sorted(_ALLOWED[function]))}")
    return options


def _loader(options: Mapping[str, Any]) -> Any:
    loader = options.get("documentLoader")
    if loader is None or isinstance(loader, _orvid.Loader):
        return loader
    return _one_argument(loader)


def _one_argument(loader: Callable[..., Any]) -> Callable[[str], Any]:
    """The loader as orvid calls it, with the IRI alone."""
    try:
        parameters = inspect.signature(loader).parameters.values()
    except (TypeError, ValueError):
        return loader
    positional = (inspect.Parameter.POSITIONAL_ONLY, inspect.Parameter.POSITIONAL_OR_KEYWORD)
    required = [p for p in parameters if p.kind in positional and p.default is p.empty]
    if len(required) >= 2:
        return lambda iri: loader(iri, {})
    return loader


def _expansion(options: Mapping[str, Any]) -> Dict[str, Any]:
    return {"base": options.get("base"), "expand_context": options.get("expandContext"),
            "loader": _loader(options),
            "processing_mode": options.get("processingMode", _DEFAULT_MODE),
            "safe": bool(options.get("safe", False))}


def _nquads_format(options: Mapping[str, Any], key: str, required: bool) -> None:
    value = options.get(key)
    if value is None and not required:
        return
    if value not in _NQUADS:
        raise JsonLdError("unknown format",
                          f"{key} {value!r}: only \"application/n-quads\" is supported")


def expand(input_: Any, options: Optional[Mapping[str, Any]] = None) -> Any:
    """The expanded form of ``input_`` (a document, or the IRI of one)."""
    options = _options("expand", options)
    return _orvid.expand(input_, **_expansion(options))


def compact(input_: Any, ctx: Any, options: Optional[Mapping[str, Any]] = None) -> Any:
    """``input_`` compacted with the context ``ctx``."""
    options = _options("compact", options)
    return _orvid.compact(input_, ctx, compact_arrays=options.get("compactArrays", True),
                          **_expansion(options))


def flatten(input_: Any, ctx: Any = None, options: Optional[Mapping[str, Any]] = None) -> Any:
    """``input_`` flattened, and compacted with ``ctx`` when given."""
    options = _options("flatten", options)
    return _orvid.flatten(input_, ctx, compact_arrays=options.get("compactArrays", True),
                          **_expansion(options))


def frame(input_: Any, frame_: Any, options: Optional[Mapping[str, Any]] = None) -> Any:
    """``input_`` framed with ``frame_``: ``embed`` ("@once", "@always",
    "@never", or a bool), ``explicit``, ``omitDefault``, ``requireAll``,
    ``omitGraph`` and ``pruneBlankNodeIdentifiers`` are the defaults of the
    frame's own flags (``omitGraph`` and ``pruneBlankNodeIdentifiers``
    default to the processing mode's choice)."""
    options = _options("frame", options)
    return _orvid.frame(input_, frame_, compact_arrays=options.get("compactArrays", True),
                        embed=options.get("embed"),
                        explicit=bool(options.get("explicit", False)),
                        omit_default=bool(options.get("omitDefault", False)),
                        require_all=bool(options.get("requireAll", False)),
                        omit_graph=options.get("omitGraph"),
                        prune_blank_node_identifiers=options.get("pruneBlankNodeIdentifiers"),
                        **_expansion(options))


def to_rdf(input_: Any, options: Optional[Mapping[str, Any]] = None) -> str:
    """The RDF dataset ``input_`` states, as N-Quads text: ``format`` must be
    "application/n-quads"."""
    options = _options("to_rdf", options)
    _nquads_format(options, "format", required=True)
    return _orvid.to_rdf(input_, generalized=bool(options.get("produceGeneralizedRdf", False)),
                         **_expansion(options))


def from_rdf(input_: Any, options: Optional[Mapping[str, Any]] = None) -> Any:
    """The expanded JSON-LD of an N-Quads text."""
    options = _options("from_rdf", options)
    _nquads_format(options, "format", required=False)
    return _orvid.from_rdf(input_, use_native_types=bool(options.get("useNativeTypes", False)),
                           use_rdf_type=bool(options.get("useRdfType", False)))


def normalize(input_: Any, options: Optional[Mapping[str, Any]] = None) -> str:
    """The canonical N-Quads of ``input_``: a JSON-LD document, or N-Quads
    text with ``inputFormat`` "application/n-quads". ``algorithm`` is
    "URDNA2015" (the default) or its standard name, "RDFC-1.0"."""
    options = _options("normalize", options)
    algorithm = options.get("algorithm", "URDNA2015")
    if algorithm not in _CANONICAL_ALGORITHMS:
        raise JsonLdError("unknown format",
                          f"algorithm {algorithm!r}: only URDNA2015 (RDFC-1.0) is supported")
    _nquads_format(options, "format", required=False)
    if options.get("inputFormat") is not None:
        _nquads_format(options, "inputFormat", required=True)
        if set(options) & _EXPANSION:
            raise ValueError("normalize: base, expandContext, documentLoader, processingMode "
                             "and safe apply to JSON-LD input only")
        return _orvid.canonize(input_, input_format="nquads")
    return _orvid.canonize(input_, **_expansion(options))


canonize = normalize
