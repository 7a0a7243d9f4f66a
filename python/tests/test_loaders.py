"""orvid.Loader over HTTP (a server on 127.0.0.1), preloaded and file
documents, and Python callables as loaders."""

import os
import pickle
import signal
import threading

import pytest

import orvid

NAME = {"@context": {"name": "http://xmlns.com/foaf/0.1/name"}}
FOAF_NAME = "http://xmlns.com/foaf/0.1/name"


def expanded_name(document, **options):
    (node,) = orvid.expand(document, **options)
    return node[FOAF_NAME][0]["@value"]


def test_http_documents_and_remote_contexts(site):
    context = site.add("/ctx/name.jsonld", NAME)
    document = site.add("/doc/ada.jsonld", {"@context": context, "@id": "ada", "name": "Ada"})
    loader = orvid.Loader()
    (node,) = orvid.expand(document, loader=loader)
    # The document's own address is its base.
    assert node == {"@id": site.base + "/doc/ada", FOAF_NAME: [{"@value": "Ada"}]}
    answer = loader(context)
    assert answer == {"document": NAME, "documentUrl": context, "contextUrl": None,
                      "contentType": "application/ld+json"}
    assert site.add("/redirect/ctx/name.jsonld", None)
    assert loader(site.base + "/redirect/ctx/name.jsonld")["documentUrl"] == context


def test_the_cache_serves_each_iri_once(site):
    context = site.add("/ctx/cached.jsonld", NAME)
    document = {"@context": context, "name": "Ada"}
    for cache, loads in [(True, 1), (False, 3)]:
        before = site.count("/ctx/cached.jsonld")
        loader = orvid.Loader(cache=cache)
        for _ in range(3):
            assert expanded_name(document, loader=loader) == "Ada"
        assert site.count("/ctx/cached.jsonld") - before == loads
    loader = orvid.Loader()
    loader(context)
    loader.clear()
    before = site.count("/ctx/cached.jsonld")
    loader(context)
    assert site.count("/ctx/cached.jsonld") == before + 1
    # A copy made by pickling shares the cache of the loader it came from.
    copy = pickle.loads(pickle.dumps(loader))
    copy(context)
    assert site.count("/ctx/cached.jsonld") == before + 1


@pytest.mark.parametrize("path, settings, message", [
    ("/missing.jsonld", {}, "HTTP 404"),
    ("/big.jsonld", {"max_size": 10}, ""),
    ("/redirect/ctx/name.jsonld", {"max_redirects": 0}, "redirect"),
    ("/slow/ctx/name.jsonld", {"timeout": 0.3}, ""),
    ("/ctx/name.jsonld", {"offline": True}, "offline"),
    ("/ctx/name.jsonld", {"allow_hosts": ["example.org"]}, "127.0.0.1"),
    ("/ctx/name.jsonld", {"deny_private": True}, ""),
])
def test_loader_limits(site, path, settings, message):
    site.add("/ctx/name.jsonld", NAME)
    site.add("/big.jsonld", {"@context": {"x": "http://ex/" + "x" * 100}})
    iri = site.base + path
    with pytest.raises(orvid.JsonLdError) as caught:
        orvid.Loader(**settings)(iri)
    assert caught.value.code.startswith(f"GET {iri}")
    assert message in caught.value.code
    # Fetching the document to expand: the loader's error is the detail.
    with pytest.raises(orvid.JsonLdError) as caught:
        orvid.expand(iri, loader=orvid.Loader(**settings))
    assert caught.value.code == "loading document failed"
    assert caught.value.detail.startswith(f"GET {iri}")


def test_bounds_on_one_call(site):
    first = site.add("/ctx/first.jsonld", {"@context": {"a": "http://ex/a"}})
    second = site.add("/ctx/second.jsonld", {"@context": {"b": "http://ex/b"}})
    document = {"@context": [first, second], "a": 1, "b": 2}
    assert len(orvid.expand(document, loader=orvid.Loader(max_requests=2))[0]) == 2
    with pytest.raises(orvid.JsonLdError, match="more than 1"):
        orvid.expand(document, loader=orvid.Loader(max_requests=1))


def test_preloaded_documents_need_no_network():
    loader = orvid.Loader(offline=True, preload={
        "http://ex/ctx": NAME,
        "http://ex/text": '{"@context": {"name": "http://xmlns.com/foaf/0.1/name"}}',
        "http://ex/bytes": b'{"@id": "http://ex/b", "http://ex/p": "x"}',
    })
    for context in ("http://ex/ctx", "http://ex/text"):
        assert expanded_name({"@context": context, "name": "Ada"}, loader=loader) == "Ada"
    assert orvid.expand("http://ex/bytes", loader=loader) == [
        {"@id": "http://ex/b", "http://ex/p": [{"@value": "x"}]}]
    with pytest.raises(orvid.JsonLdError, match="offline"):
        loader("http://ex/other")
    # Pickled, it keeps its settings and documents.
    copy = pickle.loads(pickle.dumps(loader))
    assert copy("http://ex/ctx")["document"] == NAME
    assert "offline=True" in repr(copy)


def test_files_only_from_under_the_directory(tmp_path):
    (tmp_path / "ctx.jsonld").write_text('{"@context": {"name": "http://xmlns.com/foaf/0.1/name"}}')
    (tmp_path / "doc.jsonld").write_text('{"@context": "ctx.jsonld", "name": "Ada"}')
    loader = orvid.Loader(allow_files=str(tmp_path), offline=True)
    assert expanded_name((tmp_path / "doc.jsonld").as_uri(), loader=loader) == "Ada"
    (tmp_path / "sub").mkdir()
    outside = orvid.Loader(allow_files=str(tmp_path / "sub"), offline=True)
    with pytest.raises(orvid.JsonLdError):
        outside((tmp_path / "ctx.jsonld").as_uri())
    with pytest.raises(ValueError, match="not a directory"):
        orvid.Loader(allow_files=str(tmp_path / "ctx.jsonld"))


RECIPE_PAGE = os.path.join(os.path.dirname(__file__), "..", "..", "tests", "htmlDocument",
                           "recipe.html")
RECIPE = {"@id": "https://cookbook.example/recipes/soda-bread",
          "@type": ["http://schema.example/Recipe"],
          "http://schema.example/name": [{"@value": "Soda bread"}],
          "http://schema.example/author": [{"@id": "https://cookbook.example/recipes/#baker"}]}
BAKER = {"@id": "https://cookbook.example/recipes/#baker",
         "@type": ["http://schema.example/Person"],
         "http://schema.example/name": [{"@value": "Maeve"}]}


@pytest.mark.parametrize("fragment, extract_all_scripts, want", [
    ("", False, [RECIPE]),
    ("#baker", False, [BAKER]),
    ("", True, [RECIPE, BAKER]),
])
def test_html_pages_in_json_ld_1_1_mode(tmp_path, fragment, extract_all_scripts, want):
    with open(RECIPE_PAGE, "rb") as page:
        (tmp_path / "recipe.html").write_bytes(page.read())
    iri = (tmp_path / "recipe.html").as_uri() + fragment
    loader = orvid.Loader(allow_files=str(tmp_path), offline=True)
    # The page's <base href> is the base of its relative IRIs.
    assert orvid.expand(iri, loader=loader, processing_mode="json-ld-1.1",
                        extract_all_scripts=extract_all_scripts) == want
    # json-ld-1.0 mode reads the page as JSON, and says how to read it.
    with pytest.raises(orvid.JsonLdError) as caught:
        orvid.expand(iri, loader=loader, extract_all_scripts=extract_all_scripts)
    assert caught.value.code == "loading document failed"
    assert "HTML documents are read in json-ld-1.1 mode" in caught.value.detail
    assert 'processing_mode="json-ld-1.1"' in caught.value.detail


def test_every_call_with_a_processing_mode_takes_extract_all_scripts():
    doc = {"@id": "http://ex/a", "http://ex/p": "v"}
    text = '{"@id": "http://ex/a", "http://ex/p": "v"}'
    calls = {
        "expand": lambda **k: orvid.expand(doc, **k),
        "compact": lambda **k: orvid.compact(doc, {}, **k),
        "flatten": lambda **k: orvid.flatten(doc, **k),
        "to_rdf": lambda **k: orvid.to_rdf(doc, **k),
        "canonize": lambda **k: orvid.canonize(doc, **k),
        "expand_json": lambda **k: orvid.expand_json(text, **k),
        "compact_json": lambda **k: orvid.compact_json(text, {}, **k),
        "flatten_json": lambda **k: orvid.flatten_json(text, **k),
        "to_rdf_json": lambda **k: orvid.to_rdf_json(text, **k),
        "canonize_json": lambda **k: orvid.canonize_json(text, **k),
        "expand_batch": lambda **k: orvid.expand_batch([doc], **k),
        "compact_batch": lambda **k: orvid.compact_batch([doc], {}, **k),
        "flatten_batch": lambda **k: orvid.flatten_batch([doc], **k),
        "to_rdf_batch": lambda **k: orvid.to_rdf_batch([doc], **k),
    }
    for name, call in calls.items():
        # Only a page loaded by its IRI has scripts to choose from.
        assert call(processing_mode="json-ld-1.1", extract_all_scripts=True) == \
            call(processing_mode="json-ld-1.1"), name


@pytest.mark.parametrize("settings, error", [
    ({"timeout": -1}, ValueError),
    ({"deadline": float("nan")}, ValueError),
    ({"max_size": -5}, ValueError),
    ({"allow_hosts": "example.org"}, TypeError),
    ({"preload": ["http://ex/"]}, TypeError),
    ({"preload": {"http://ex/": {1, 2}}}, TypeError),
    ({"retries": 3}, TypeError),
])
def test_bad_loader_settings(settings, error):
    with pytest.raises(error):
        orvid.Loader(**settings)


def test_callable_loader():
    seen = []

    def loader(iri):
        seen.append(iri)
        if iri == "http://ex/ctx":
            return {"document": NAME}
        if iri == "http://ex/text":
            return {"document": '{"@id": "doc", "http://ex/p": "x"}',
                    "documentUrl": "http://ex/final/"}
        return {"document": {"name": "Linked"}, "contextUrl": "http://ex/ctx"}

    assert expanded_name({"@context": "http://ex/ctx", "name": "Ada"}, loader=loader) == "Ada"
    # "documentUrl" is the base of the document; "contextUrl" applies first.
    assert orvid.expand("http://ex/text", loader=loader)[0]["@id"] == "http://ex/final/doc"
    assert expanded_name("http://ex/linked", loader=loader) == "Linked"
    assert seen == ["http://ex/ctx", "http://ex/text", "http://ex/linked", "http://ex/ctx"]


def test_what_a_callable_raises_becomes_the_error():
    class Missing(Exception):
        pass

    def loader(iri):
        raise Missing(f"no such document: {iri}")

    with pytest.raises(orvid.JsonLdError) as caught:
        orvid.expand("http://ex/doc", loader=loader)
    assert caught.value.code == "loading document failed"
    assert caught.value.detail == "the loader raised Missing: no such document: http://ex/doc"
    assert isinstance(caught.value.__cause__, Missing)
    # A remote context's loader error is the error itself.
    with pytest.raises(orvid.JsonLdError) as caught:
        orvid.compact({"@id": "http://ex/a"}, "http://ex/ctx", loader=loader)
    assert caught.value.code == "the loader raised Missing: no such document: http://ex/ctx"
    assert isinstance(caught.value.__cause__, Missing)


def test_an_interrupt_in_a_callable_is_not_wrapped():
    def loader(iri):
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        orvid.expand("http://ex/doc", loader=loader)


@pytest.mark.parametrize("answer, message", [
    (None, "a NoneType, not a dict"),
    ({"documentUrl": "http://ex/"}, 'no "document"'),
    ({"document": "{not json"}, "invalid JSON"),
    ({"document": {"a": {1}}}, "set"),
    ({"document": {}, "documentUrl": 5}, '"documentUrl" must be a str'),
])
def test_bad_answers_of_a_callable(answer, message):
    with pytest.raises(orvid.JsonLdError) as caught:
        orvid.expand("http://ex/doc", loader=lambda iri: answer)
    assert caught.value.code == "loading document failed"
    assert caught.value.detail.startswith("the loader's answer for http://ex/doc: ")
    assert message in caught.value.detail


def test_ctrl_c_stops_a_slow_fetch(site):
    # The server holds its answer back until the test ends: a fetch that is
    # not given up on waits for it, and the server answers it.
    document = site.add("/stall/doc.jsonld", NAME)
    site.released.clear()
    timer = threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            orvid.expand(document, loader=orvid.Loader(cache=False))
        with site.lock:
            assert site.answered.get("/stall/doc.jsonld", 0) == 0
    finally:
        timer.cancel()
        site.released.set()


def test_ctrl_c_stops_a_long_batch(site):
    document = site.add("/stall/ctx.jsonld", NAME)
    site.released.clear()
    items = [{"@context": document, "name": str(i)} for i in range(8)]
    timer = threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            orvid.expand_batch(items, loader=orvid.Loader(cache=False), threads=4)
        with site.lock:
            assert site.answered.get("/stall/ctx.jsonld", 0) == 0
    finally:
        timer.cancel()
        site.released.set()
