"""orvid over Dask bags: each partition is processed by one task, on the
library's own threads with the GIL released (:func:`orvid.expand_batch`
and its kin), on whichever worker Dask gives it.

A bag of str or bytes items is a bag of NDJSON lines (``dask.bag.read_text``
gives one): each non-blank line gives its result as text (compact JSON, or
N-Quads), ready for ``to_textfiles``. A bag of other items is a bag of
documents as Python objects, and gives Python objects. Results keep the
order of the items; blank lines give nothing.

``errors`` is "raise" (the first failing item of a partition fails the
task, and so the computation, with its JsonLdError: ``partition`` and
``index`` say where), "collect" or "skip". "collect" puts a record of each
failing item in its place: for a line, a line of text that
``to_textfiles`` writes with the rest (a JSON object ``{"error": {"code":
..., "detail": ..., "partition": P, "index": I}}`` among JSON results, an
N-Quads comment ``# error: ...`` among N-Quads); for a document, its
JsonLdError, with ``partition`` and ``index``. "skip" leaves failing items
out, and the bag it gives has ``skipped``, a Dask value: the number of
items left out. :func:`to_textfiles` writes such a bag and gives that
number from the same computation (computing ``skipped`` on its own runs
the work again).

``threads`` is the number of threads each task uses; 0 shares the cores
of the process among the tasks its worker runs at once. Where several
worker processes share a machine, give it explicitly (cores / workers).
"""

import json
import os
from typing import Any, Optional

import dask
import dask.bag as db

from orvid import _orvid
from orvid._errors import JsonLdError

__all__ = ["compact_bag", "expand_bag", "flatten_bag", "to_rdf_bag", "to_textfiles"]


def _threads(threads: int) -> int:
    if threads:
        return threads
    tasks = 1
    try:
        from distributed import get_worker
        tasks = get_worker().state.nthreads
    except (ImportError, ValueError, AttributeError):
        pass
    return max(1, len(os.sched_getaffinity(0)) // max(tasks, 1))


class _Partition(list):
    """The results of one partition, and how many of its items were left
    out (``errors="skip"``)."""

    skipped = 0


def _record(error: JsonLdError, operation: str) -> str:
    """The line of text that stands for a failing line of input."""
    if operation == "to_rdf":
        text = str(error).replace("\r", " ").replace("\n", " ")
        return f"# error: {text} (partition {error.partition}, item {error.index})"
    return json.dumps({"error": {"code": error.code, "detail": error.detail,
                                 "partition": error.partition, "index": error.index}},
                      ensure_ascii=False)


def _run(items, partition, operation, threads, errors, arguments):
    (index,) = partition
    items = list(items)
    if operation == "to_rdf":
        arguments = dict(arguments, label_prefix=f"p{index}l")
    try:
        # A failing item is always collected here, to be counted (skip) or
        # made a record (collect).
        results = _orvid.map_batch(operation, items, threads=_threads(threads),
                                   errors="raise" if errors == "raise" else "collect",
                                   **arguments)
    except JsonLdError as error:
        error.partition = index
        raise
    out = _Partition()
    for result in results:
        if not isinstance(result, JsonLdError):
            out.append(result)
        elif errors == "skip":
            out.skipped += 1
        else:
            result.partition = index
            text = isinstance(items[result.index], (str, bytes, bytearray))
            out.append(_record(result, operation) if text else result)
    return out


def _skipped(partition: _Partition):
    return [partition.skipped]


def _map(bag: db.Bag, operation: str, threads: int, errors: str, **arguments: Any) -> db.Bag:
    if errors not in ("raise", "collect", "skip"):
        raise ValueError(f"errors must be \"raise\", \"collect\" or \"skip\", not {errors!r}")
    if threads < 0:
        raise ValueError("threads must not be negative")
    partitions = db.range(bag.npartitions, npartitions=bag.npartitions)
    results = bag.map_partitions(_run, partitions, operation, threads, errors, arguments)
    if errors == "skip":
        results.skipped = results.map_partitions(_skipped).sum()
    return results


def expand_bag(bag: db.Bag, *, base: Optional[str] = None, expand_context: Any = None,
               loader: Any = None, threads: int = 0, errors: str = "raise",
               processing_mode: Optional[str] = None, safe: bool = False) -> db.Bag:
    """The expanded form of every item."""
    return _map(bag, "expand", threads, errors, base=base, expand_context=expand_context,
                loader=loader, processing_mode=processing_mode, safe=safe)


def compact_bag(bag: db.Bag, context: Any, *, base: Optional[str] = None,
                expand_context: Any = None, compact_arrays: bool = True, loader: Any = None,
                threads: int = 0, errors: str = "raise", processing_mode: Optional[str] = None,
                safe: bool = False) -> db.Bag:
    """Every item compacted with ``context``."""
    return _map(bag, "compact", threads, errors, context=context, base=base,
                expand_context=expand_context, compact_arrays=compact_arrays, loader=loader,
                processing_mode=processing_mode, safe=safe)


def flatten_bag(bag: db.Bag, context: Any = None, *, base: Optional[str] = None,
                expand_context: Any = None, compact_arrays: bool = True, loader: Any = None,
                threads: int = 0, errors: str = "raise", processing_mode: Optional[str] = None,
                safe: bool = False) -> db.Bag:
    """Every item flattened, and compacted with ``context`` when given."""
    return _map(bag, "flatten", threads, errors, context=context, base=base,
                expand_context=expand_context, compact_arrays=compact_arrays, loader=loader,
                processing_mode=processing_mode, safe=safe)


def to_rdf_bag(bag: db.Bag, *, base: Optional[str] = None, expand_context: Any = None,
               generalized: bool = False, loader: Any = None, threads: int = 0,
               errors: str = "raise", processing_mode: Optional[str] = None, safe: bool = False,
               rdf_direction: Optional[str] = None) -> db.Bag:
    """The N-Quads of every item, a str without a newline after its last
    quad (``to_textfiles`` puts one between items). The blank nodes of item
    N of partition P (N from 1) are labelled ``_:pPlNb0``, ``_:pPlNb1``, ...,
    so that no two items share one."""
    return _map(bag, "to_rdf", threads, errors, base=base, expand_context=expand_context,
                generalized=generalized, loader=loader, processing_mode=processing_mode,
                safe=safe, rdf_direction=rdf_direction)


def to_textfiles(bag: db.Bag, path: Any, **kwargs: Any) -> int:
    """Writes ``bag`` as ``bag.to_textfiles(path, **kwargs)`` does, and
    gives the number of items ``errors="skip"`` left out of it (0 for a bag
    made otherwise). One computation does both: Dask's fusing of tasks is
    turned off for it, so that the counting and the writing share the tasks
    that process the items instead of each running them."""
    skipped = getattr(bag, "skipped", None)
    with dask.config.set({"optimization.fuse.active": False}):
        written = bag.to_textfiles(path, compute=False, **kwargs)
        if skipped is None:
            dask.compute(written)
            return 0
        _, count = dask.compute(written, skipped)
    return int(count)
