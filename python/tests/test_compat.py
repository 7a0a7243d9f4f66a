"""The options-dict calls of orvid.compat."""

import pytest

import orvid
from orvid import compat

CONTEXT = {"name": "http://xmlns.com/foaf/0.1/name"}
DOC = {"@context": CONTEXT, "@id": "ada", "name": "Ada"}
NQUADS = "application/n-quads"


def test_options_map_onto_the_functions():
    base = {"base": "http://ex/"}
    assert compat.expand(DOC, base) == orvid.expand(DOC, base="http://ex/")
    assert compat.expand({"@id": "a", "name": "x"}, {"expandContext": CONTEXT}) == orvid.expand(
        {"@id": "a", "name": "x"}, expand_context=CONTEXT)
    assert compat.compact(DOC, CONTEXT, {"compactArrays": False}) == orvid.compact(
        DOC, CONTEXT, compact_arrays=False)
    assert compat.flatten(DOC) == orvid.flatten(DOC)
    assert compat.flatten(DOC, CONTEXT, base) == orvid.flatten(DOC, CONTEXT, base="http://ex/")
    quads = compat.to_rdf(DOC, {"format": NQUADS, **base})
    assert quads == orvid.to_rdf(DOC, base="http://ex/")
    assert compat.to_rdf({"@context": {"p": "_:p"}, "@id": "http://ex/a", "p": "x"},
                         {"format": NQUADS, "produceGeneralizedRdf": True}).startswith("<http")
    assert compat.from_rdf(quads, {"format": NQUADS, "useNativeTypes": True}) == orvid.from_rdf(
        quads, use_native_types=True)
    assert compat.from_rdf(quads, {"useRdfType": True}) == orvid.from_rdf(quads, use_rdf_type=True)
    canonical = orvid.canonize(DOC, base="http://ex/")
    for algorithm in ("URDNA2015", "RDFC-1.0"):
        assert compat.normalize(DOC, {"algorithm": algorithm, "format": NQUADS, **base}) == canonical
    assert compat.canonize(quads, {"inputFormat": NQUADS}) == canonical


def test_frame_options():
    library = {"@context": {"@vocab": "http://ex/"}, "@graph": [
        {"@id": "http://ex/lib", "@type": "Library", "contains": {"@id": "http://ex/book"}},
        {"@id": "http://ex/book", "@type": "Book", "year": {"@id": "_:y"}}]}
    frame = {"@context": {"@vocab": "http://ex/"}, "@type": "Library", "title": {}}
    # json-ld-1.1 by default here: a lone node alone, blank identifiers pruned.
    assert compat.frame(library, frame) == orvid.frame(library, frame,
                                                       processing_mode="json-ld-1.1")
    assert "@graph" in compat.frame(library, frame, {"omitGraph": False})
    kept = compat.frame(library, frame, {"pruneBlankNodeIdentifiers": False})
    assert kept["contains"]["year"] == {"@id": "_:b0"}
    assert compat.frame(library, dict(frame, **{"@embed": "@once", "contains": {}}),
                        {"embed": "@never"})["contains"] == {"@id": "http://ex/book"}
    assert compat.frame(library, frame, {"explicit": True}) == {
        "@context": frame["@context"], "@id": "http://ex/lib", "@type": "Library", "title": None}
    assert "title" not in compat.frame(library, frame, {"omitDefault": True})
    assert compat.frame(library, dict(frame, contains={}), {"requireAll": True})["@graph"] == []
    with pytest.raises(ValueError, match="unsupported option"):
        compat.frame(library, frame, {"frameDefault": True})


@pytest.mark.parametrize("call, code", [
    (lambda: compat.to_rdf(DOC, {"format": "text/turtle"}), "unknown format"),
    (lambda: compat.normalize(DOC, {"algorithm": "URGNA2012"}), "unknown format"),
    (lambda: compat.from_rdf("", {"format": "application/trig"}), "unknown format"),
])
def test_formats_orvid_does_not_write(call, code):
    with pytest.raises(orvid.JsonLdError) as caught:
        call()
    assert caught.value.code == code


def test_unknown_options_are_refused():
    with pytest.raises(ValueError, match="keepFreeFloatingNodes"):
        compat.expand(DOC, {"keepFreeFloatingNodes": True})
    with pytest.raises(ValueError, match="JSON-LD input only"):
        compat.normalize("", {"inputFormat": NQUADS, "base": "http://ex/"})


def test_loaders_of_one_or_two_arguments():
    seen = []

    def two(url, options):
        seen.append((url, options))
        return {"document": {"@context": CONTEXT}, "documentUrl": url}

    def one(url):
        seen.append((url,))
        return {"document": {"@context": CONTEXT}}

    doc = {"@context": "http://ex/ctx", "name": "Ada"}
    want = orvid.expand({"@context": CONTEXT, "name": "Ada"})
    assert compat.expand(doc, {"documentLoader": two}) == want
    assert compat.expand(doc, {"documentLoader": one}) == want
    assert compat.expand(doc, {"documentLoader": orvid.Loader(
        offline=True, preload={"http://ex/ctx": {"@context": CONTEXT}})}) == want
    assert seen == [("http://ex/ctx", {}), ("http://ex/ctx",)]


def test_processing_mode_defaults_to_json_ld_11():
    # A JSON-LD 1.1 context: the compatibility layer reads it unless told
    # otherwise; the native module's default mode refuses it.
    doc = {"@context": {"@version": 1.1, "label": {"@id": "http://ex/label",
                                                    "@direction": "rtl"}},
           "@id": "http://ex/a", "label": "x"}
    want = [{"@id": "http://ex/a",
             "http://ex/label": [{"@value": "x", "@direction": "rtl"}]}]
    assert compat.expand(doc) == want
    assert compat.expand(doc, {"processingMode": "json-ld-1.1"}) == want
    for refused in (lambda: orvid.expand(doc),
                    lambda: compat.expand(doc, {"processingMode": "json-ld-1.0"})):
        with pytest.raises(orvid.JsonLdError) as caught:
            refused()
        assert caught.value.code == "processing mode conflict"
    with pytest.raises(orvid.JsonLdError) as caught:
        compat.expand(DOC, {"processingMode": "json-ld-2.0"})
    assert caught.value.code == "invalid processing mode"


def test_safe_mode_through_the_options():
    doc = {"@id": "http://ex/a", "unmapped": "x"}
    assert compat.expand(doc) == []
    with pytest.raises(orvid.JsonLdError) as caught:
        compat.expand(doc, {"safe": True})
    assert caught.value.code == "safe mode violation"


# ---------------------------------------------------------------------------
# Calls as code written for the Python JSON-LD processor makes them, with
# the results worked out by hand.

import pickle  # noqa: E402
import traceback  # noqa: E402

from orvid import compat as jsonld  # noqa: E402

S = "http://schema.example/"
XSD = "http://www.w3.org/2001/XMLSchema#"
RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#"
ADA, BOB = "http://people.example/ada", "http://people.example/bob"
VOCAB = {"@vocab": S}
PERSON_CONTEXT = {"@vocab": S, "knows": {"@type": "@id"},
                  "born": {"@id": S + "born", "@type": XSD + "date"}}
PERSON = {"@context": PERSON_CONTEXT, "@id": ADA, "@type": "Person", "name": "Ada",
          "knows": BOB, "born": "1815-12-10"}
PERSON_EXPANDED = [{"@id": ADA, "@type": [S + "Person"], S + "name": [{"@value": "Ada"}],
                    S + "knows": [{"@id": BOB}],
                    S + "born": [{"@value": "1815-12-10", "@type": XSD + "date"}]}]
PERSON_NODE = {"@id": ADA, "@type": "Person", "name": "Ada", "knows": {"@id": BOB},
               "born": {"@value": "1815-12-10", "@type": XSD + "date"}}
NESTED = {"@context": VOCAB, "@id": ADA, "address": {"city": "London"}}
NAMED = {"@context": VOCAB, "@id": "http://graphs.example/1",
         "@graph": [{"@id": "_:n", "label": {"@value": "hi", "@language": "en"}}]}


def iri(value):
    return {"type": "IRI", "value": value}


def blank(value):
    return {"type": "blank node", "value": value}


def literal(value, datatype=XSD + "string", language=None):
    term = {"type": "literal", "value": value, "datatype": datatype}
    if language:
        term["language"] = language
    return term


def triple(subject, predicate, object_):
    return {"subject": subject, "predicate": predicate, "object": object_}


PERSON_TRIPLES = [
    triple(iri(ADA), iri(RDF + "type"), iri(S + "Person")),
    triple(iri(ADA), iri(S + "name"), literal("Ada")),
    triple(iri(ADA), iri(S + "knows"), iri(BOB)),
    triple(iri(ADA), iri(S + "born"), literal("1815-12-10", XSD + "date")),
]
PERSON_NQUADS = [
    f"<{ADA}> <{RDF}type> <{S}Person> .",
    f'<{ADA}> <{S}name> "Ada" .',
    f"<{ADA}> <{S}knows> <{BOB}> .",
    f'<{ADA}> <{S}born> "1815-12-10"^^<{XSD}date> .',
]
NAMED_DATASET = {"@default": [], "http://graphs.example/1": [
    triple(blank("_:b0"), iri(S + "label"), literal("hi", RDF + "langString", "en"))]}


def unordered(result):
    """A dataset, or N-Quads text, whatever order its triples come in."""
    if isinstance(result, str):
        return sorted(result.splitlines())
    return {name: sorted(triples, key=repr) for name, triples in result.items()}


CALLS = [
    ("expand", lambda api: api.expand(PERSON), PERSON_EXPANDED),
    ("expand with base and expandContext",
     lambda api: api.expand({"@id": "ada", "name": "Ada"},
                            {"base": "http://people.example/", "expandContext": VOCAB}),
     [{"@id": ADA, S + "name": [{"@value": "Ada"}]}]),
    ("compact", lambda api: api.compact(PERSON_EXPANDED, VOCAB),
     {"@context": VOCAB, **PERSON_NODE}),
    ("compact, graph", lambda api: api.compact(PERSON_EXPANDED, VOCAB, {"graph": True}),
     {"@context": VOCAB, "@graph": [PERSON_NODE]}),
    ("compact, graph, nothing left",
     lambda api: api.compact([], {"@vocab": S, "nodes": "@graph"}, {"graph": True}),
     {"@context": {"@vocab": S, "nodes": "@graph"}, "nodes": []}),
    ("compact, compactArrays off",
     lambda api: api.compact(PERSON_EXPANDED, VOCAB, {"compactArrays": False}),
     # "@type" is a list for a node; a value's datatype stays one IRI.
     {"@context": VOCAB, "@graph": [{
         "@id": ADA, "@type": ["Person"], "name": ["Ada"], "knows": [{"@id": BOB}],
         "born": [{"@value": "1815-12-10", "@type": XSD + "date"}]}]}),
    ("compact, relative to the base",
     lambda api: api.compact({"@id": ADA, S + "name": "Ada"}, VOCAB,
                             {"base": "http://people.example/"}),
     {"@context": VOCAB, "@id": "ada", "name": "Ada"}),
    ("compact, compactToRelative off",
     lambda api: api.compact({"@id": ADA, S + "name": "Ada"}, VOCAB,
                             {"base": "http://people.example/", "compactToRelative": False}),
     {"@context": VOCAB, "@id": ADA, "name": "Ada"}),
    # An expanded input is taken as it is: the expansion context, which
    # would resolve its relative "@id", does not apply to it.
    ("compact, skipExpansion",
     lambda api: api.compact([{"@id": "ada", S + "name": [{"@value": "Ada"}]}], {},
                             {"skipExpansion": True,
                              "expandContext": {"@base": "http://people.example/"}}),
     {"@id": "ada", S + "name": "Ada"}),
    ("compact, expanded again",
     lambda api: api.compact([{"@id": "ada", S + "name": [{"@value": "Ada"}]}], {},
                             {"expandContext": {"@base": "http://people.example/"}}),
     {"@id": ADA, S + "name": "Ada"}),
    ("flatten", lambda api: api.flatten(NESTED),
     [{"@id": "_:b0", S + "city": [{"@value": "London"}]},
      {"@id": ADA, S + "address": [{"@id": "_:b0"}]}]),
    ("flatten with a context", lambda api: api.flatten(NESTED, VOCAB),
     {"@context": VOCAB, "@graph": [{"@id": "_:b0", "city": "London"},
                                    {"@id": ADA, "address": {"@id": "_:b0"}}]}),
    ("frame", lambda api: api.frame(NESTED, {"@context": VOCAB, "@id": ADA}),
     {"@context": VOCAB, "@id": ADA, "address": {"city": "London"}}),
    ("frame, json-ld-1.0",
     lambda api: api.frame(NESTED, {"@context": VOCAB, "@id": ADA},
                           {"processingMode": "json-ld-1.0"}),
     {"@context": VOCAB, "@graph": [{"@id": ADA, "address": {"@id": "_:b0", "city": "London"}}]}),
    ("to_rdf as a dataset", lambda api: unordered(api.to_rdf(PERSON)),
     {"@default": sorted(PERSON_TRIPLES, key=repr)}),
    ("to_rdf as N-Quads",
     lambda api: unordered(api.to_rdf(PERSON, {"format": "application/n-quads"})),
     sorted(PERSON_NQUADS)),
    ("to_rdf, a named graph", lambda api: api.to_rdf(NAMED), NAMED_DATASET),
    ("to_rdf, rdfDirection",
     lambda api: api.to_rdf({"@context": VOCAB, "@id": ADA,
                             "name": {"@value": "Ada", "@direction": "ltr"}},
                            {"rdfDirection": "i18n-datatype", "format": "application/n-quads"}),
     f'<{ADA}> <{S}name> "Ada"^^<https://www.w3.org/ns/i18n#_ltr> .\n'),
    ("from_rdf of a dataset", lambda api: api.from_rdf(NAMED_DATASET),
     [{"@id": "http://graphs.example/1",
       "@graph": [{"@id": "_:b0", S + "label": [{"@value": "hi", "@language": "en"}]}]}]),
    ("from_rdf of a dataset with quotes",
     lambda api: api.from_rdf({"@default": [
         triple(iri(ADA), iri(S + "said"), literal('say "hi"\\\n', XSD + "string"))]}),
     [{"@id": ADA, S + "said": [{"@value": 'say "hi"\\\n'}]}]),
    ("from_rdf, useNativeTypes",
     lambda api: api.from_rdf(f'<{ADA}> <{S}age> "36"^^<{XSD}integer> .\n',
                              {"format": "application/n-quads", "useNativeTypes": True}),
     [{"@id": ADA, S + "age": [{"@value": 36}]}]),
    ("from_rdf, useRdfType",
     lambda api: api.from_rdf(f"<{ADA}> <{RDF}type> <{S}Person> .\n", {"useRdfType": True}),
     [{"@id": ADA, RDF + "type": [{"@id": S + "Person"}]}]),
    ("normalize as N-Quads",
     lambda api: api.normalize({"@id": "_:x", S + "p": "v"},
                               {"algorithm": "URDNA2015", "format": "application/n-quads"}),
     f'_:c14n0 <{S}p> "v" .\n'),
    ("normalize as a dataset",
     lambda api: api.normalize({"@id": "_:x", S + "p": "v"}, {"algorithm": "URDNA2015"}),
     {"@default": [triple(blank("_:c14n0"), iri(S + "p"), literal("v"))]}),
    ("normalize N-Quads",
     lambda api: api.normalize(f'_:zz <{S}p> "v" .\n',
                               {"algorithm": "RDFC-1.0", "inputFormat": "application/n-quads",
                                "format": "application/n-quads"}),
     f'_:c14n0 <{S}p> "v" .\n'),
]


@pytest.mark.parametrize("api", [jsonld, jsonld.JsonLdProcessor()],
                         ids=["functions", "JsonLdProcessor"])
@pytest.mark.parametrize("name, call, want", CALLS, ids=[case[0] for case in CALLS])
def test_calls_as_such_code_writes_them(api, name, call, want):
    assert call(api) == want


def test_the_datasets_go_both_ways():
    for document in (PERSON, NAMED, NESTED):
        dataset = jsonld.to_rdf(document)
        assert jsonld.from_rdf(dataset) == jsonld.from_rdf(
            jsonld.to_rdf(document, {"format": "application/n-quads"}))
    with pytest.raises(jsonld.JsonLdError) as caught:
        jsonld.from_rdf({"@default": [{"subject": iri(ADA), "predicate": iri(S + "p")}]})
    assert caught.value.code == "invalid input" and "object of triple 0" in caught.value.detail


def test_all_the_scripts_of_a_page(tmp_path):
    page = tmp_path / "people.html"
    page.write_text(
        "<html><head>"
        '<script type="application/ld+json">{"@id": "http://people.example/ada", '
        '"http://schema.example/name": "Ada"}</script>'
        '<script type="application/ld+json">{"@id": "http://people.example/bob", '
        '"http://schema.example/name": "Bob"}</script>'
        "</head></html>")
    loader = jsonld.orvid_document_loader(allow_files=str(tmp_path), offline=True)
    first = [{"@id": ADA, S + "name": [{"@value": "Ada"}]}]
    assert jsonld.expand(page.as_uri(), {"documentLoader": loader}) == first
    assert jsonld.expand(page.as_uri(), {"documentLoader": loader, "extractAllScripts": True}) \
        == first + [{"@id": BOB, S + "name": [{"@value": "Bob"}]}]


@pytest.mark.parametrize("call, option", [
    (lambda: jsonld.expand(PERSON, {"graph": True}), "graph"),
    (lambda: jsonld.compact(PERSON, VOCAB, {"omitGraph": True}), "omitGraph"),
    (lambda: jsonld.flatten(PERSON, None, {"graph": True}), "graph"),
    (lambda: jsonld.frame(PERSON, {}, {"useNativeTypes": True}), "useNativeTypes"),
    (lambda: jsonld.to_rdf(PERSON, {"algorithm": "URDNA2015"}), "algorithm"),
    (lambda: jsonld.from_rdf("", {"base": "http://ex/"}), "base"),
    (lambda: jsonld.normalize(PERSON, {"useRdfType": True}), "useRdfType"),
    (lambda: jsonld.JsonLdProcessor().expand(PERSON, {"documentloader": None}),
     "documentloader"),
])
def test_an_option_no_call_takes_is_named(call, option):
    with pytest.raises(ValueError, match=f"unsupported option.*\\b{option}\\b"):
        call()


def test_a_superseded_algorithm_names_the_supported_ones():
    with pytest.raises(jsonld.JsonLdError) as caught:
        jsonld.normalize(PERSON, {"algorithm": "URGNA2012", "format": "application/n-quads"})
    assert caught.value.type == "jsonld.UnknownFormat"
    assert "URGNA2012" in str(caught.value)
    assert "URDNA2015" in str(caught.value) and "RDFC-1.0" in str(caught.value)


# ---------------------------------------------------------------------------
# Errors and loaders

class Gone(Exception):
    pass


def gone(url, options):
    raise Gone(f"no such document: {url}")


@pytest.mark.parametrize("call, code, type_, url", [
    (lambda: jsonld.compact({"@id": ADA}, "http://ctx.example/c", {"documentLoader": gone}),
     "loading remote context failed", "jsonld.InvalidUrl", "http://ctx.example/c"),
    (lambda: jsonld.expand({"@context": ["http://ctx.example/c"], "@id": ADA},
                           {"documentLoader": gone}),
     "loading remote context failed", "jsonld.InvalidUrl", "http://ctx.example/c"),
    (lambda: jsonld.to_rdf("http://docs.example/d", {"documentLoader": gone}),
     "loading document failed", "jsonld.LoadDocumentError", "http://docs.example/d"),
])
def test_what_a_loader_raises_is_the_cause(call, code, type_, url):
    with pytest.raises(jsonld.JsonLdError) as caught:
        call()
    error = caught.value
    assert (error.code, error.type, error.details["url"]) == (code, type_, url)
    assert isinstance(error.cause, Gone) and error.__cause__ is error.cause
    assert str(error.cause) == f"no such document: {url}"
    # Where the loader raised it is still known.
    frames = traceback.extract_tb(error.cause.__traceback__)
    assert frames[-1].name == "gone"
    assert isinstance(error, orvid.JsonLdError) and isinstance(error, ValueError)


def test_the_native_module_keeps_its_own_rule():
    # Natively the loader's error is the error itself, as it always was.
    with pytest.raises(orvid.JsonLdError) as caught:
        orvid.compact({"@id": ADA}, "http://ctx.example/c", loader=lambda url: gone(url, {}))
    assert not isinstance(caught.value, jsonld.JsonLdError)
    assert caught.value.code == "the loader raised Gone: no such document: http://ctx.example/c"


def test_an_orvid_loader_error_is_the_cause():
    loader = jsonld.orvid_document_loader(offline=True)
    with pytest.raises(jsonld.JsonLdError) as caught:
        jsonld.expand({"@context": "http://ctx.example/c", "@id": ADA},
                      {"documentLoader": loader})
    error = caught.value
    assert error.code == "loading remote context failed"
    assert isinstance(error.cause, orvid.JsonLdError)
    assert error.cause.code.startswith("GET http://ctx.example/c: ")
    # Called as such code calls a loader, it raises this module's error.
    with pytest.raises(jsonld.JsonLdError) as caught:
        loader("http://ctx.example/c", {})
    assert caught.value.code == "loading document failed"
    assert caught.value.cause.code == error.cause.code


@pytest.mark.parametrize("call, code, type_", [
    (lambda: jsonld.expand({"@id": 5}), "invalid @id value", "jsonld.ExpandError"),
    (lambda: jsonld.compact({"@id": 5}, VOCAB), "invalid @id value", "jsonld.CompactError"),
    (lambda: jsonld.frame(NESTED, {"@context": VOCAB, "@embed": "@sometimes"}),
     "invalid @embed value", "jsonld.FrameError"),
    (lambda: jsonld.to_rdf({"@context": {"@version": 1.1}}, {"processingMode": "json-ld-1.0"}),
     "processing mode conflict", "jsonld.RdfError"),
    (lambda: jsonld.from_rdf("<a> <b> .\n"), None, "jsonld.RdfError"),
    (lambda: jsonld.expand({"@context": "http://ctx.example/c"}, {"documentLoader": (
        lambda url: {"document": {"@context": "http://ctx.example/c"}})}),
     "context overflow", "jsonld.ContextUrlError"),
])
def test_errors_are_caught_as_such_code_catches_them(call, code, type_):
    try:
        call()
    except jsonld.JsonLdError as error:
        if code is not None:
            assert error.code == code
        assert error.type == type_ and error.cause is None
        copy = pickle.loads(pickle.dumps(error))
        assert (type(copy), copy.code, copy.type, copy.details) == (
            jsonld.JsonLdError, error.code, error.type, error.details)
        assert f"Type: {type_}" in str(error)
    else:
        pytest.fail("no error")


def test_a_loader_may_raise_this_modules_error():
    def loader(url, options):
        raise jsonld.JsonLdError("not here", "jsonld.LoadDocumentError",
                                 {"url": url}, code="loading document failed")

    with pytest.raises(jsonld.JsonLdError) as caught:
        jsonld.expand({"@context": "http://ctx.example/c"}, {"documentLoader": loader})
    assert caught.value.code == "loading remote context failed"
    assert caught.value.cause.message == "not here"
    assert caught.value.cause.details == {"url": "http://ctx.example/c"}


@pytest.fixture
def restored_loader():
    kept = jsonld.get_document_loader()
    yield
    jsonld.set_document_loader(kept)


def test_set_and_get_document_loader(site, restored_loader):
    context = site.add("/compat/ctx.jsonld", {"@context": VOCAB})
    default = jsonld.get_document_loader()
    assert isinstance(default, jsonld.OrvidDocumentLoader)
    answer = default(context, {})
    assert (answer["document"], answer["documentUrl"], answer["contentType"]) == (
        {"@context": VOCAB}, context, "application/ld+json")
    assert jsonld.expand({"@context": context, "name": "Ada"}) == [{S + "name": [{"@value": "Ada"}]}]

    # The usual wrapper: some IRIs from memory, the rest from the default.
    seen = []

    def loader(url, options):
        seen.append(url)
        if url == "http://ctx.example/people":
            return {"document": {"@context": PERSON_CONTEXT}, "documentUrl": url,
                    "contextUrl": None}
        return default(url, options)

    jsonld.set_document_loader(loader)
    assert jsonld.get_document_loader() is loader
    doc = {"@context": ["http://ctx.example/people", context], "@id": ADA, "knows": BOB}
    assert jsonld.expand(doc) == [{"@id": ADA, S + "knows": [{"@id": BOB}]}]
    assert seen == ["http://ctx.example/people", context]
    # A call's own documentLoader comes first.
    with pytest.raises(jsonld.JsonLdError) as caught:
        jsonld.expand(doc, {"documentLoader": gone})
    assert isinstance(caught.value.cause, Gone) and len(seen) == 2


def test_the_loader_factory(site):
    document = site.add("/compat/doc.jsonld", {"@id": ADA, S + "name": "Ada"})
    expanded = [{"@id": ADA, S + "name": [{"@value": "Ada"}]}]
    loader = jsonld.requests_document_loader(timeout=5)
    assert jsonld.expand(document, {"documentLoader": loader}) == expanded
    # requests' (connect, read) pair: the whole request gets both.
    assert "connect_timeout=2" in repr(jsonld.orvid_document_loader(timeout=(2, 3)))
    assert "timeout=5" in repr(jsonld.orvid_document_loader(timeout=(2, 3)))
    redirect = site.base + "/redirect/compat/doc.jsonld"
    assert jsonld.expand(redirect, {"documentLoader": loader}) == expanded
    with pytest.raises(jsonld.JsonLdError) as caught:
        jsonld.expand(redirect, {"documentLoader": jsonld.requests_document_loader(
            allow_redirects=False)})
    assert caught.value.code == "loading document failed"
    # secure: https only, refused before any request.
    before = site.count("/compat/doc.jsonld")
    with pytest.raises(jsonld.JsonLdError) as caught:
        jsonld.expand(document, {"documentLoader": jsonld.requests_document_loader(secure=True)})
    assert caught.value.code == "loading document failed"
    assert "only https addresses" in caught.value.cause.code
    assert site.count("/compat/doc.jsonld") == before
    # orvid's own limits come through.
    with pytest.raises(jsonld.JsonLdError) as caught:
        jsonld.expand(document, {"documentLoader": jsonld.orvid_document_loader(max_size=10)})
    assert caught.value.code == "loading document failed"
    for keywords, named in (({"headers": {"Accept": "x"}}, "headers"),
                            ({"verify": False}, "verify"), ({"proxies": {}}, "proxies")):
        with pytest.raises(ValueError, match=named):
            jsonld.requests_document_loader(**keywords)
