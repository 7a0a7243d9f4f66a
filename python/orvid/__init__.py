"""orvid: a JSON-LD 1.0 and 1.1 processor (expansion, compaction, flattening,
framing, RDF both ways, canonicalisation) in C++, for Python.

Documents are Python objects (dict, list, str, int, float, bool, None) or,
given as a str, the IRI of a document to fetch; results are Python objects.
The ``*_json`` functions take JSON text (str or bytes) and give text, with
no Python objects in between: the fastest road for large documents. The
``*_batch`` functions process many small documents (NDJSON lines or
objects) on the library's own threads. Every call releases the GIL while
the library works, so Python threads run calls side by side.

Errors are raised as :class:`JsonLdError` (a ValueError) with ``code`` and
``detail``; what a call leaves out without failing is reported through
:func:`warnings.warn` as an :class:`OrvidWarning`. Remote documents and contexts are loaded through a
:class:`Loader` (the default: one shared ``Loader()``), or through any
callable ``loader(iri) -> {"document": ..., "documentUrl": ...}``.
"""

from typing import Any, Iterable, List, Optional

from orvid._errors import JsonLdError, OrvidWarning
from orvid._orvid import (
    Loader,
    __version__,
    canonize,
    canonize_json,
    compact,
    compact_json,
    expand,
    expand_json,
    flatten,
    flatten_json,
    frame,
    from_rdf,
    to_rdf,
    to_rdf_json,
)
from orvid import _orvid

__all__ = [
    "JsonLdError",
    "Loader",
    "OrvidWarning",
    "__version__",
    "canonize",
    "canonize_json",
    "compact",
    "compact_batch",
    "compact_json",
    "expand",
    "expand_batch",
    "expand_json",
    "flatten",
    "flatten_batch",
    "flatten_json",
    "frame",
    "from_rdf",
    "to_rdf",
    "to_rdf_batch",
    "to_rdf_json",
]


def expand_batch(items: Iterable[Any], *, base: Optional[str] = None,
                 expand_context: Any = None, loader: Any = None, threads: int = 0,
                 errors: str = "raise", processing_mode: Optional[str] = None,
                 safe: bool = False, extract_all_scripts: bool = False) -> List[Any]:
    """Expands every item on ``threads`` threads (0: one per core).

    An item that is a str or bytes is a line of JSON text (never an IRI)
    and gives the compact JSON text of its expanded form; any other item is
    a document and gives its expanded form as Python objects. Blank lines
    give nothing. Results come in input order. ``errors``: "raise" raises
    the first failing item's JsonLdError (its ``index`` says which);
    "collect" puts each failing item's JsonLdError in its place; "skip"
    leaves failing items out.
    """
    return _orvid.map_batch("expand", items, base=base, expand_context=expand_context,
                            loader=loader, threads=threads, errors=errors,
                            processing_mode=processing_mode, safe=safe,
                            extract_all_scripts=extract_all_scripts)


def compact_batch(items: Iterable[Any], context: Any, *, base: Optional[str] = None,
                  expand_context: Any = None, compact_arrays: bool = True,
                  loader: Any = None, threads: int = 0, errors: str = "raise",
                  processing_mode: Optional[str] = None, safe: bool = False,
                  extract_all_scripts: bool = False) -> List[Any]:
    """Compacts every item with ``context``, as :func:`expand_batch` expands."""
    return _orvid.map_batch("compact", items, context=context, base=base,
                            expand_context=expand_context, compact_arrays=compact_arrays,
                            loader=loader, threads=threads, errors=errors,
                            processing_mode=processing_mode, safe=safe,
                            extract_all_scripts=extract_all_scripts)


def flatten_batch(items: Iterable[Any], context: Any = None, *, base: Optional[str] = None,
                  expand_context: Any = None, compact_arrays: bool = True,
                  loader: Any = None, threads: int = 0, errors: str = "raise",
                  processing_mode: Optional[str] = None, safe: bool = False,
                  extract_all_scripts: bool = False) -> List[Any]:
    """Flattens every item (compacted with ``context`` when given), as
    :func:`expand_batch` expands."""
    return _orvid.map_batch("flatten", items, context=context, base=base,
                            expand_context=expand_context, compact_arrays=compact_arrays,
                            loader=loader, threads=threads, errors=errors,
                            processing_mode=processing_mode, safe=safe,
                            extract_all_scripts=extract_all_scripts)


def to_rdf_batch(items: Iterable[Any], *, base: Optional[str] = None,
                 expand_context: Any = None, generalized: bool = False, loader: Any = None,
                 threads: int = 0, errors: str = "raise", label_prefix: str = "l",
                 first_label: int = 1, processing_mode: Optional[str] = None,
                 safe: bool = False, extract_all_scripts: bool = False,
                 rdf_direction: Optional[str] = None) -> List[str]:
    """The N-Quads of every item, as :func:`expand_batch` expands: one str
    per item, its quads one per line, without a newline after the last (so
    that the results join with "\\n" into one N-Quads text). The blank nodes
    of item N (counted from 0) are labelled ``_:{label_prefix}{first_label +
    N}b0``, ``...b1``, ..., so that no two items share one. ``rdf_direction``
    is as for :func:`to_rdf`.
    """
    return _orvid.map_batch("to_rdf", items, base=base, expand_context=expand_context,
                            generalized=generalized, loader=loader, threads=threads,
                            errors=errors, label_prefix=label_prefix, first_label=first_label,
                            processing_mode=processing_mode, safe=safe,
                            extract_all_scripts=extract_all_scripts,
                            rdf_direction=rdf_direction)
