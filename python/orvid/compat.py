"""The JSON-LD calls with an options dict, as Python JSON-LD code writes
them, so that such code runs on orvid with only its import changed::

    from orvid import compat as jsonld

    jsonld.expand(doc, {"base": "https://example.org/"})
    jsonld.compact(doc, ctx, {"graph": True})
    jsonld.to_rdf(doc, {"format": "application/n-quads"})
    jsonld.normalize(doc, {"algorithm": "URDNA2015", "format": "application/n-quads"})

The functions are ``expand``, ``compact``, ``flatten``, ``frame``,
``normalize``, ``to_rdf`` and ``from_rdf`` (and ``canonize``, which is
``normalize`` giving N-Quads text always), and the same
as methods of :class:`JsonLdProcessor`. Option names are the JSON-LD API's
own; each call takes those listed in ``_ALLOWED`` and refuses any other
with a ValueError that names it, so that nothing is silently done otherwise
than asked. ``processingMode`` defaults to "json-ld-1.1" here, where the
native module's default is "json-ld-1.0".

Documents are loaded through the call's ``documentLoader``, else the one
:func:`set_document_loader` set, else :func:`get_document_loader`'s
default (an orvid.Loader with its default settings). A loader is an
:class:`orvid.Loader`, what :func:`orvid_document_loader` makes, or any
callable of the IRI, or of the IRI and an options dict, that returns
``{"document": ..., "documentUrl": ...}``.

Errors are :class:`JsonLdError`, with ``type``, ``code``, ``details`` and
``cause``; it is a subclass of :class:`orvid.JsonLdError` (so a ValueError
too), and every error of a call made here is one.

An RDF dataset without ``format`` is a dict of graph name ("@default" for
the default graph, an IRI, or a blank node "_:b0") to the list of its
triples, each ``{"subject": term, "predicate": term, "object": term}``; a
term is ``{"type": "IRI" | "blank node" | "literal", "value": ...}``, a
literal with its "datatype" IRI too, and "language" when it has a
language tag. "@default" is always there; a named graph is there when it
holds a triple.
"""

import inspect
import threading
from typing import Any, Callable, Dict, List, Mapping, Optional

from orvid import _orvid
from orvid._errors import JsonLdError as _OrvidError

__all__ = [
    "JsonLdError",
    "JsonLdProcessor",
    "OrvidDocumentLoader",
    "canonize",
    "compact",
    "expand",
    "flatten",
    "frame",
    "from_rdf",
    "get_document_loader",
    "normalize",
    "orvid_document_loader",
    "requests_document_loader",
    "set_document_loader",
    "to_rdf",
]

_NQUADS = ("application/n-quads", "application/nquads")
_CANONICAL_ALGORITHMS = ("URDNA2015", "RDFC-1.0")
_XSD_STRING = "http://www.w3.org/2001/XMLSchema#string"
_DEFAULT_MODE = "json-ld-1.1"

_EXPANSION = {"base", "expandContext", "documentLoader", "processingMode", "safe",
              "extractAllScripts"}
_COMPACTION = {"compactArrays", "compactToRelative", "skipExpansion"}
_FRAMING = {"embed", "explicit", "omitDefault", "requireAll", "omitGraph",
            "pruneBlankNodeIdentifiers"}
_ALLOWED = {
    "expand": _EXPANSION,
    "compact": _EXPANSION | _COMPACTION | {"graph"},
    "flatten": _EXPANSION | _COMPACTION,
    "frame": _EXPANSION | _COMPACTION | _FRAMING,
    "to_rdf": _EXPANSION | {"format", "produceGeneralizedRdf", "rdfDirection", "skipExpansion"},
    "from_rdf": {"format", "useNativeTypes", "useRdfType", "rdfDirection", "processingMode"},
    "normalize": _EXPANSION | {"algorithm", "format", "inputFormat", "rdfDirection",
                               "skipExpansion"},
}

# The error type of each call, for errors that are not a load's or a
# format's.
_CALL_TYPES = {
    "expand": "jsonld.ExpandError",
    "compact": "jsonld.CompactError",
    "flatten": "jsonld.FlattenError",
    "frame": "jsonld.FrameError",
    "to_rdf": "jsonld.RdfError",
    "from_rdf": "jsonld.RdfError",
    "normalize": "jsonld.NormalizeError",
}
_CODE_TYPES = {
    "loading document failed": "jsonld.LoadDocumentError",
    "loading remote context failed": "jsonld.InvalidUrl",
    "recursive context inclusion": "jsonld.ContextUrlError",
    "context overflow": "jsonld.ContextUrlError",
    "unknown format": "jsonld.UnknownFormat",
}


class JsonLdError(_OrvidError):
    """An error of a call made through this module, shaped as Python JSON-LD
    code reads it: ``JsonLdError(message, type_, details=None, code=None,
    cause=None)``, so that such code can raise it too (from a document
    loader, say).

    ``type`` says what failed: "jsonld.LoadDocumentError" (a document would
    not load), "jsonld.InvalidUrl" (a remote context would not load),
    "jsonld.UnknownFormat", or the call ("jsonld.CompactError", ...).
    ``code`` is the error's code ("invalid IRI mapping", "loading remote
    context failed", ...), ``details`` a dict of what more is known
    ("detail": orvid's detail text, "url": the IRI that would not load),
    ``cause`` the error behind this one (what the loader raised) or None.
    As an :class:`orvid.JsonLdError` it also has ``detail`` and ``index``.
    """

    def __init__(self, message: str, type_: Optional[str] = None,
                 details: Optional[Dict[str, Any]] = None, code: Optional[str] = None,
                 cause: Optional[BaseException] = None):
        ValueError.__init__(self, message)
        self.message = message
        self.type = type_
        self.details = details
        self.code = code
        self.cause = cause
        detail = details.get("detail") if isinstance(details, dict) else None
        self.detail = detail if isinstance(detail, str) else ""
        self.index = None

    def __str__(self) -> str:
        lines = [self.message]
        if self.type:
            lines.append(f"Type: {self.type}")
        if self.code:
            lines.append(f"Code: {self.code}")
        if self.details:
            lines.append(f"Details: {self.details!r}")
        if self.cause is not None:
            lines.append(f"Cause: {self.cause}")
        return "\n".join(lines)

    def __reduce__(self):
        return (type(self), (self.message, self.type, self.details, self.code, self.cause),
                self.__dict__)


def _converted(error: _OrvidError, call: str) -> JsonLdError:
    """``error``, raised by the native module during ``call``, as this
    module raises it. A remote context that would not load is reported as
    "loading remote context failed" with the loader's own error as the
    cause, where the native module raises the loader's error itself."""
    code, detail = error.code, error.detail
    details: Dict[str, Any] = {"detail": detail} if detail else {}
    cause = error.__cause__
    failed = getattr(error, "_failed_load", None)
    if failed is not None:
        iri, load_code, load_detail, passed_on = failed
        loader_error = cause if cause is not None else _OrvidError(load_code, load_detail)
        if code == "loading document failed":
            details["url"] = iri
            cause = loader_error
        elif passed_on:
            code = "loading remote context failed"
            details = {"url": iri, **details}
            cause = loader_error
            message = f"{code}: {iri}: {_OrvidError.__str__(error)}"
            return JsonLdError(message, _CODE_TYPES[code], details, code, cause)
    message = f"{code}: {detail}" if detail else code
    return JsonLdError(message, _CODE_TYPES.get(code, _CALL_TYPES[call]), details or None, code,
                       cause)


def _run(call: str, function: Callable[..., Any], *args: Any, **kwargs: Any) -> Any:
    """``function(*args, **kwargs)``, its JsonLdError raised as this
    module's; the cause, when there is one, stays chained with its
    traceback."""
    try:
        return function(*args, **kwargs)
    except JsonLdError:
        raise
    except _OrvidError as error:
        converted = _converted(error, call)
    if isinstance(converted.cause, BaseException):
        raise converted from converted.cause
    raise converted from None


def _unknown_format(call: str, key: str, value: Any, supported: str) -> JsonLdError:
    return JsonLdError(f"unknown format: {call}: {key} {value!r} is not supported; {supported}",
                       "jsonld.UnknownFormat", {key: value}, "unknown format")


def _options(function: str, options: Optional[Mapping[str, Any]]) -> Mapping[str, Any]:
    options = options or {}
    unknown = sorted(set(options) - _ALLOWED[function])
    if unknown:
        raise ValueError(f"{function}: unsupported option(s) {', '.join(unknown)}; "
                         f"supported: {', '.join(sorted(_ALLOWED[function]))}")
    return options


# ---------------------------------------------------------------------------
# Document loaders

class OrvidDocumentLoader:
    """An :class:`orvid.Loader` called as Python JSON-LD code calls a
    document loader: ``loader(url, options=None)`` gives ``{"document":
    ..., "documentUrl": ..., "contextUrl": ..., "contentType": ...}``, and
    raises :class:`JsonLdError` ("loading document failed", the Loader's
    error as its cause). Given as ``documentLoader``, or set with
    :func:`set_document_loader`, the calls use the Loader itself: it loads
    without the GIL, with its cache, limits and JSON-LD 1.1 requests.
    """

    def __init__(self, loader: "_orvid.Loader"):
        if not isinstance(loader, _orvid.Loader):
            raise TypeError("OrvidDocumentLoader takes an orvid.Loader")
        self.loader = loader

    def __call__(self, url: str, options: Optional[Mapping[str, Any]] = None) -> Dict[str, Any]:
        try:
            return self.loader(url)
        except _OrvidError as error:
            raise JsonLdError(f"loading document failed: {url}: {error}",
                              "jsonld.LoadDocumentError", {"url": url},
                              "loading document failed", error) from error

    def __repr__(self) -> str:
        return f"OrvidDocumentLoader({self.loader!r})"

    def __reduce__(self):
        return (type(self), (self.loader,))


# orvid.Loader's own keywords, which the factory passes on.
_LOADER_KEYWORDS = {"connect_timeout", "max_size", "max_redirects", "cache", "cache_size",
                    "max_requests", "deadline", "offline", "allow_hosts", "deny_private",
                    "allow_files", "preload"}


def orvid_document_loader(secure: bool = False, *, timeout: Any = None,
                          allow_redirects: bool = True, verify: bool = True,
                          **loader_options: Any) -> OrvidDocumentLoader:
    """A document loader made as Python JSON-LD code makes one over HTTP
    (``secure``, and the request keywords ``timeout``, ``allow_redirects``
    and ``verify``), on orvid's own HTTP loader, :class:`orvid.Loader`.

    ``secure``: only https addresses are loaded (a redirect to another
    scheme is refused). ``timeout``: seconds to connect and, as a whole, for
    each request; a pair ``(connect, read)`` gives ``connect`` to connect
    and ``connect + read`` to the whole request. ``allow_redirects=False``
    follows none. Certificates are always verified: ``verify=False`` is
    refused. orvid.Loader's keywords are taken as well (``max_size``,
    ``max_redirects``, ``cache``, ``cache_size``, ``max_requests``,
    ``deadline``, ``offline``, ``allow_hosts``, ``deny_private``,
    ``allow_files``, ``preload``, ``connect_timeout``); any other keyword
    (``headers``, ``proxies``, ...) is refused with a ValueError naming it.
    """
    unknown = sorted(set(loader_options) - _LOADER_KEYWORDS)
    if unknown:
        raise ValueError(f"orvid_document_loader: unsupported keyword(s) {', '.join(unknown)}; "
                         f"supported: secure, timeout, allow_redirects, verify, "
                         f"{', '.join(sorted(_LOADER_KEYWORDS))}")
    if verify is not True:
        raise ValueError("orvid_document_loader: verify must be True: orvid always verifies "
                         "certificates against the system's authorities")
    settings = dict(loader_options)
    if timeout is not None:
        if isinstance(timeout, (tuple, list)):
            connect, read = timeout
            settings.setdefault("connect_timeout", connect)
            settings["timeout"] = connect + read
        else:
            settings.setdefault("connect_timeout", timeout)
            settings["timeout"] = timeout
    if not allow_redirects:
        settings["max_redirects"] = 0
    if secure:
        settings["https_only"] = True
    return OrvidDocumentLoader(_orvid.Loader(**settings))


requests_document_loader = orvid_document_loader
"""The factory under the name Python JSON-LD code calls; it is orvid's HTTP
loader, not the requests package, and takes the keywords
:func:`orvid_document_loader` takes."""

_loader_lock = threading.Lock()
_document_loader: Any = None


def set_document_loader(loader: Any) -> None:
    """The loader of every call made here without a ``documentLoader``."""
    global _document_loader
    with _loader_lock:
        _document_loader = loader


def get_document_loader() -> Any:
    """The loader :func:`set_document_loader` set; until then, one
    :func:`orvid_document_loader` with its default settings, made on first
    use and kept."""
    global _document_loader
    with _loader_lock:
        if _document_loader is None:
            _document_loader = orvid_document_loader()
        return _document_loader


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


def _loader(options: Mapping[str, Any]) -> Any:
    loader = options.get("documentLoader")
    if loader is None:
        loader = get_document_loader()
    if isinstance(loader, OrvidDocumentLoader):
        return loader.loader
    if isinstance(loader, _orvid.Loader):
        return loader
    return _one_argument(loader)


def _expansion(options: Mapping[str, Any]) -> Dict[str, Any]:
    """The native keywords of expansion. An input already expanded
    (``skipExpansion``) is expanded again, which gives it back as it is,
    without ``expandContext``."""
    skip = bool(options.get("skipExpansion", False))
    return {"base": options.get("base"),
            "expand_context": None if skip else options.get("expandContext"),
            "loader": _loader(options),
            "processing_mode": options.get("processingMode", _DEFAULT_MODE),
            "safe": bool(options.get("safe", False)),
            "extract_all_scripts": bool(options.get("extractAllScripts", False))}


def _compaction(options: Mapping[str, Any]) -> Dict[str, Any]:
    return {"compact_arrays": bool(options.get("compactArrays", True)),
            "compact_to_relative": bool(options.get("compactToRelative", True)),
            **_expansion(options)}


def _nquads_format(call: str, options: Mapping[str, Any], key: str) -> bool:
    """Whether ``options[key]`` asks for N-Quads text (False: no format
    given); any other format is refused."""
    value = options.get(key)
    if value is None:
        return False
    if value not in _NQUADS:
        raise _unknown_format(call, key, value, 'only "application/n-quads" is supported')
    return True


# ---------------------------------------------------------------------------
# Datasets as dicts

def _escaped(text: str) -> str:
    return (text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")
            .replace("\r", "\\r"))


def _term_text(term: Any, where: str) -> str:
    if not isinstance(term, Mapping) or not isinstance(term.get("value"), str):
        raise _bad_dataset(f"{where} is not a term with a str \"value\"")
    kind, value = term.get("type"), term["value"]
    if kind == "IRI":
        return f"<{value}>"
    if kind == "blank node":
        return value if value.startswith("_:") else "_:" + value
    if kind == "literal":
        text = f'"{_escaped(value)}"'
        if term.get("language"):
            return f"{text}@{term['language']}"
        datatype = term.get("datatype")
        return text if datatype in (None, _XSD_STRING) else f"{text}^^<{datatype}>"
    raise _bad_dataset(f"{where} has type {kind!r}, not \"IRI\", \"blank node\" or \"literal\"")


def _bad_dataset(detail: str) -> JsonLdError:
    return JsonLdError(f"invalid input: {detail}", "jsonld.RdfError", {"detail": detail},
                       "invalid input")


def _nquads_of_dataset(dataset: Mapping[str, Any]) -> str:
    """The N-Quads text of a dataset dict."""
    lines: List[str] = []
    for name, triples in dataset.items():
        if not isinstance(name, str) or not isinstance(triples, (list, tuple)):
            raise _bad_dataset("a dataset maps graph names to lists of triples")
        graph = ""
        if name != "@default":
            graph = " " + (name if name.startswith("_:") else f"<{name}>")
        for number, triple in enumerate(triples):
            if not isinstance(triple, Mapping):
                raise _bad_dataset(f"triple {number} of {name} is not a dict")
            terms = [_term_text(triple.get(part), f"the {part} of triple {number} of {name}")
                     for part in ("subject", "predicate", "object")]
            lines.append(" ".join(terms) + graph + " .\n")
    return "".join(lines)


# ---------------------------------------------------------------------------
# The calls

def expand(input_: Any, options: Optional[Mapping[str, Any]] = None) -> Any:
    """The expanded form of ``input_`` (a document, or the IRI of one)."""
    options = _options("expand", options)
    return _run("expand", _orvid.expand, input_, **_expansion(options))


def compact(input_: Any, ctx: Any, options: Optional[Mapping[str, Any]] = None) -> Any:
    """``input_`` compacted with the context ``ctx``; ``graph``: the nodes
    always under "@graph" (or its alias), however many there are."""
    options = _options("compact", options)
    return _run("compact", _orvid.compact, input_, ctx, graph=bool(options.get("graph", False)),
                **_compaction(options))


def flatten(input_: Any, ctx: Any = None, options: Optional[Mapping[str, Any]] = None) -> Any:
    """``input_`` flattened, and compacted with ``ctx`` when given."""
    options = _options("flatten", options)
    return _run("flatten", _orvid.flatten, input_, ctx, **_compaction(options))


def frame(input_: Any, frame_: Any, options: Optional[Mapping[str, Any]] = None) -> Any:
    """``input_`` framed with ``frame_``: ``embed`` ("@once", "@always",
    "@never", or a bool), ``explicit``, ``omitDefault``, ``requireAll``,
    ``omitGraph`` and ``pruneBlankNodeIdentifiers`` are the defaults of the
    frame's own flags (``omitGraph`` and ``pruneBlankNodeIdentifiers``
    default to the processing mode's choice)."""
    options = _options("frame", options)
    return _run("frame", _orvid.frame, input_, frame_, embed=options.get("embed"),
                explicit=bool(options.get("explicit", False)),
                omit_default=bool(options.get("omitDefault", False)),
                require_all=bool(options.get("requireAll", False)),
                omit_graph=options.get("omitGraph"),
                prune_blank_node_identifiers=options.get("pruneBlankNodeIdentifiers"),
                **_compaction(options))


def to_rdf(input_: Any, options: Optional[Mapping[str, Any]] = None) -> Any:
    """The RDF dataset ``input_`` states: N-Quads text with ``format``
    "application/n-quads", else the dataset as a dict (see the module's
    text)."""
    options = _options("to_rdf", options)
    text = _nquads_format("to_rdf", options, "format")
    return _run("to_rdf", _orvid.to_rdf, input_,
                generalized=bool(options.get("produceGeneralizedRdf", False)),
                rdf_direction=options.get("rdfDirection"), dataset=not text,
                **_expansion(options))


def from_rdf(input_: Any, options: Optional[Mapping[str, Any]] = None) -> Any:
    """The expanded JSON-LD of a dataset: N-Quads text (``format``, when
    given, "application/n-quads"), or a dataset dict as :func:`to_rdf`
    gives one."""
    options = _options("from_rdf", options)
    _nquads_format("from_rdf", options, "format")
    if isinstance(input_, Mapping):
        input_ = _nquads_of_dataset(input_)
    return _run("from_rdf", _orvid.from_rdf, input_,
                use_native_types=bool(options.get("useNativeTypes", False)),
                use_rdf_type=bool(options.get("useRdfType", False)),
                processing_mode=options.get("processingMode", _DEFAULT_MODE),
                rdf_direction=options.get("rdfDirection"))


def normalize(input_: Any, options: Optional[Mapping[str, Any]] = None) -> Any:
    """The canonical form of ``input_``, a JSON-LD document or, with
    ``inputFormat`` "application/n-quads", N-Quads text: N-Quads text with
    ``format`` "application/n-quads", else the dataset as a dict.
    ``algorithm`` is "URDNA2015" (the default) or its standard name,
    "RDFC-1.0"."""
    return _canonical("normalize", input_, options, as_text=False)


def canonize(input_: Any, options: Optional[Mapping[str, Any]] = None) -> str:
    """As :func:`normalize`, in orvid's own name, and always as N-Quads
    text: the canonical form is what gets hashed and signed."""
    return _canonical("normalize", input_, options, as_text=True)


def _canonical(call: str, input_: Any, options: Optional[Mapping[str, Any]],
               as_text: bool) -> Any:
    options = _options(call, options)
    algorithm = options.get("algorithm", "URDNA2015")
    if algorithm not in _CANONICAL_ALGORITHMS:
        raise _unknown_format(call, "algorithm", algorithm,
                              'supported: "URDNA2015" and its standard name "RDFC-1.0"')
    text = _nquads_format(call, options, "format") or as_text
    if _nquads_format(call, options, "inputFormat"):
        if set(options) & (_EXPANSION | {"rdfDirection", "skipExpansion"}):
            raise ValueError("normalize: base, expandContext, documentLoader, processingMode, "
                             "safe, extractAllScripts, rdfDirection and skipExpansion apply to "
                             "JSON-LD input only")
        canonical = _run(call, _orvid.canonize, input_, input_format="nquads")
    else:
        canonical = _run(call, _orvid.canonize, input_,
                         rdf_direction=options.get("rdfDirection"), **_expansion(options))
    return canonical if text else _run(call, _orvid._dataset_of_nquads, canonical)


class JsonLdProcessor:
    """The calls of this module as methods, for code that makes a processor
    and calls it: ``JsonLdProcessor().compact(doc, ctx, options)``."""

    def expand(self, input_: Any, options: Optional[Mapping[str, Any]] = None) -> Any:
        return expand(input_, options)

    def compact(self, input_: Any, ctx: Any,
                options: Optional[Mapping[str, Any]] = None) -> Any:
        return compact(input_, ctx, options)

    def flatten(self, input_: Any, ctx: Any = None,
                options: Optional[Mapping[str, Any]] = None) -> Any:
        return flatten(input_, ctx, options)

    def frame(self, input_: Any, frame_: Any,
              options: Optional[Mapping[str, Any]] = None) -> Any:
        return frame(input_, frame_, options)

    def normalize(self, input_: Any, options: Optional[Mapping[str, Any]] = None) -> Any:
        return normalize(input_, options)

    def to_rdf(self, input_: Any, options: Optional[Mapping[str, Any]] = None) -> Any:
        return to_rdf(input_, options)

    def from_rdf(self, input_: Any, options: Optional[Mapping[str, Any]] = None) -> Any:
        return from_rdf(input_, options)
