# Type stubs of the extension module orvid._orvid (see orvid/__init__.py).
from typing import (Any, Callable, Dict, Iterable, List, Literal, Mapping, Optional, Sequence, Union,
                    overload)

Json = Union[Dict[str, Any], List[Any], str, int, float, bool, None]
Document = Union[Dict[str, Any], List[Any], str]  # a str is the IRI of a document to fetch
Context = Union[Dict[str, Any], List[Any], str, None]  # a str is the IRI of a context
Text = Union[str, bytes, bytearray, memoryview]
LoaderCallable = Callable[[str], Mapping[str, Any]]
AnyLoader = Union["Loader", LoaderCallable, None]

__version__: str

class Loader:
    def __init__(
        self,
        *,
        timeout: float = 30,
        connect_timeout: float = 10,
        max_size: int = 64 << 20,
        max_redirects: int = 10,
        cache: bool = True,
        cache_size: int = 256 << 20,
        max_requests: int = 0,
        deadline: float = 0,
        offline: bool = False,
        allow_hosts: Optional[Sequence[str]] = None,
        deny_private: bool = False,
        https_only: bool = False,
        allow_files: Optional[str] = None,
        preload: Optional[Mapping[str, Union[Json, bytes]]] = None,
    ) -> None: ...
    def __call__(self, iri: str) -> Dict[str, Any]: ...
    def clear(self) -> None: ...

def expand(
    document: Document, *, base: Optional[str] = None, expand_context: Context = None,
    loader: AnyLoader = None,
    processing_mode: Optional[str] = None, safe: bool = False,
    extract_all_scripts: bool = False
) -> List[Any]: ...
def compact(
    document: Document, context: Context, *, base: Optional[str] = None,
    expand_context: Context = None, compact_arrays: bool = True, loader: AnyLoader = None,
    processing_mode: Optional[str] = None, safe: bool = False,
    extract_all_scripts: bool = False, compact_to_relative: bool = True, ordered: bool = False,
    graph: bool = False
) -> Dict[str, Any]: ...
def flatten(
    document: Document, context: Context = None, *, base: Optional[str] = None,
    expand_context: Context = None, compact_arrays: bool = True, loader: AnyLoader = None,
    processing_mode: Optional[str] = None, safe: bool = False,
    extract_all_scripts: bool = False, compact_to_relative: bool = True, ordered: bool = False
) -> Any: ...
def frame(
    document: Document, frame: Any, *, base: Optional[str] = None,
    expand_context: Context = None, compact_arrays: bool = True, loader: AnyLoader = None,
    processing_mode: Optional[str] = None, safe: bool = False,
    extract_all_scripts: bool = False, embed: Union[str, bool, None] = None,
    explicit: bool = False, omit_default: bool = False, require_all: bool = False,
    omit_graph: Optional[bool] = None, prune_blank_node_identifiers: Optional[bool] = None,
    max_frame_growth: int = 16, compact_to_relative: bool = True, ordered: bool = False
) -> Dict[str, Any]: ...
@overload
def to_rdf(
    document: Document, *, base: Optional[str] = None, expand_context: Context = None,
    generalized: bool = False, loader: AnyLoader = None,
    processing_mode: Optional[str] = None, safe: bool = False,
    extract_all_scripts: bool = False, rdf_direction: Optional[str] = None,
    dataset: Literal[False] = False
) -> str: ...
@overload
def to_rdf(
    document: Document, *, base: Optional[str] = None, expand_context: Context = None,
    generalized: bool = False, loader: AnyLoader = None,
    processing_mode: Optional[str] = None, safe: bool = False,
    extract_all_scripts: bool = False, rdf_direction: Optional[str] = None,
    dataset: Literal[True]
) -> Dict[str, List[Dict[str, Dict[str, str]]]]: ...
def from_rdf(
    data: Text, *, use_native_types: bool = False, use_rdf_type: bool = False,
    format: str = "nquads", base: Optional[str] = None,
    processing_mode: Optional[str] = None, rdf_direction: Optional[str] = None
) -> List[Any]: ...
def canonize(
    document: Union[Document, Text], *, input_format: str = "jsonld",
    hash_algorithm: str = "SHA256", work_limit: int = 0, total_work_limit: int = 0, memory_limit: int = 0, base: Optional[str] = None,
    expand_context: Context = None, loader: AnyLoader = None,
    processing_mode: Optional[str] = None, safe: bool = False,
    extract_all_scripts: bool = False, rdf_direction: Optional[str] = None
) -> str: ...

@overload
def expand_json(text: str, *, base: Optional[str] = None, expand_context: Context = None,
                loader: AnyLoader = None,
    processing_mode: Optional[str] = None, safe: bool = False,
    extract_all_scripts: bool = False, pretty: bool = False) -> str: ...
@overload
def expand_json(text: Union[bytes, bytearray, memoryview], *, base: Optional[str] = None,
                expand_context: Context = None, loader: AnyLoader = None,
    processing_mode: Optional[str] = None, safe: bool = False,
    extract_all_scripts: bool = False,
                pretty: bool = False) -> bytes: ...
@overload
def compact_json(text: str, context: Context, *, base: Optional[str] = None,
                 expand_context: Context = None, compact_arrays: bool = True,
                 loader: AnyLoader = None,
    processing_mode: Optional[str] = None, safe: bool = False,
    extract_all_scripts: bool = False, pretty: bool = False) -> str: ...
@overload
def compact_json(text: Union[bytes, bytearray, memoryview], context: Context, *,
                 base: Optional[str] = None, expand_context: Context = None,
                 compact_arrays: bool = True, loader: AnyLoader = None,
    processing_mode: Optional[str] = None, safe: bool = False,
    extract_all_scripts: bool = False,
                 pretty: bool = False) -> bytes: ...
@overload
def flatten_json(text: str, context: Context = None, *, base: Optional[str] = None,
                 expand_context: Context = None, compact_arrays: bool = True,
                 loader: AnyLoader = None,
    processing_mode: Optional[str] = None, safe: bool = False,
    extract_all_scripts: bool = False, pretty: bool = False) -> str: ...
@overload
def flatten_json(text: Union[bytes, bytearray, memoryview], context: Context = None, *,
                 base: Optional[str] = None, expand_context: Context = None,
                 compact_arrays: bool = True, loader: AnyLoader = None,
    processing_mode: Optional[str] = None, safe: bool = False,
    extract_all_scripts: bool = False,
                 pretty: bool = False) -> bytes: ...
@overload
def to_rdf_json(text: str, *, base: Optional[str] = None, expand_context: Context = None,
                generalized: bool = False, loader: AnyLoader = None,
    processing_mode: Optional[str] = None, safe: bool = False,
    extract_all_scripts: bool = False, rdf_direction: Optional[str] = None) -> str: ...
@overload
def to_rdf_json(text: Union[bytes, bytearray, memoryview], *, base: Optional[str] = None,
                expand_context: Context = None, generalized: bool = False,
                loader: AnyLoader = None,
    processing_mode: Optional[str] = None, safe: bool = False,
    extract_all_scripts: bool = False, rdf_direction: Optional[str] = None) -> bytes: ...
@overload
def canonize_json(text: str, *, hash_algorithm: str = "SHA256", work_limit: int = 0, total_work_limit: int = 0, memory_limit: int = 0,
                  base: Optional[str] = None, expand_context: Context = None,
                  loader: AnyLoader = None,
    processing_mode: Optional[str] = None, safe: bool = False,
    extract_all_scripts: bool = False, rdf_direction: Optional[str] = None) -> str: ...
@overload
def canonize_json(text: Union[bytes, bytearray, memoryview], *, hash_algorithm: str = "SHA256",
                  work_limit: int = 0, total_work_limit: int = 0, memory_limit: int = 0, base: Optional[str] = None,
                  expand_context: Context = None, loader: AnyLoader = None,
    processing_mode: Optional[str] = None, safe: bool = False,
    extract_all_scripts: bool = False, rdf_direction: Optional[str] = None) -> bytes: ...

def map_batch(
    operation: str, items: Iterable[Any], *, context: Context = None, base: Optional[str] = None,
    expand_context: Context = None, compact_arrays: bool = True, generalized: bool = False,
    loader: AnyLoader = None,
    processing_mode: Optional[str] = None, safe: bool = False,
    extract_all_scripts: bool = False, threads: int = 0, errors: str = "raise",
    label_prefix: str = "l", first_label: int = 1, rdf_direction: Optional[str] = None
) -> List[Any]: ...
