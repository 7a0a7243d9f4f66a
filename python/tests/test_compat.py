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
    (lambda: compat.to_rdf(DOC), "unknown format"),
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
