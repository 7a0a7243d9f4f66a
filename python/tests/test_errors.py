"""Errors: JsonLdError with the library's code and detail, TypeError for
what is not JSON, and input orvid cannot hold."""

import pickle

import pytest

import orvid

# A document for each error, and the code it must give.
PROCESSING_ERRORS = [
    ({"@context": {"x": {"@id": 5}}, "x": 1}, "invalid IRI mapping", orvid.expand),
    ({"@context": {"@id": "http://ex/"}}, "keyword redefinition", orvid.expand),
    ({"@context": {"a": {"@id": "b:x"}, "b": {"@id": "a:y"}}, "a": 1}, "cyclic IRI mapping",
     orvid.expand),
    ({"@context": 5}, "invalid local context", orvid.expand),
    ({"@id": 5}, "invalid @id value", orvid.expand),
    ({"http://ex/p": {"@type": 5}}, "invalid type value", orvid.expand),
    ({"http://ex/p": {"@value": "x", "@language": 5}}, "invalid language-tagged string",
     orvid.expand),
    ({"http://ex/p": {"@list": [{"@list": ["x"]}]}}, "list of lists", orvid.expand),
    ({"http://ex/p": {"@value": "x", "http://ex/q": 1}}, "invalid value object", orvid.expand),
    ([{"@id": "http://ex/a", "@index": "1"}, {"@id": "http://ex/a", "@index": "2"}],
     "conflicting indexes", orvid.flatten),
    ([{"@id": "http://ex/a", "@index": "1"}, {"@id": "http://ex/a", "@index": "2"}],
     "conflicting indexes", orvid.to_rdf),
]


@pytest.mark.parametrize("document, code, function", PROCESSING_ERRORS)
def test_processing_errors_carry_their_code(document, code, function):
    with pytest.raises(orvid.JsonLdError) as caught:
        function(document)
    error = caught.value
    assert isinstance(error, ValueError)
    assert error.code == code
    assert str(error).startswith(code)
    if error.detail:
        assert str(error) == f"{code}: {error.detail}"


def test_detail_says_where():
    with pytest.raises(orvid.JsonLdError) as caught:
        orvid.expand({"@graph": [{"@id": "http://ex/a"}, {"@id": 7}]})
    assert "[1]" in caught.value.detail and "@graph" in caught.value.detail


def test_compact_errors():
    # The context's own errors, and those of the expansion compaction starts with.
    with pytest.raises(orvid.JsonLdError) as caught:
        orvid.compact({"@id": "http://ex/a"}, {"@vocab": 5})
    assert caught.value.code == "invalid vocab mapping"
    lists = [{"@id": "http://ex/a", "http://ex/p": [{"@list": [{"@list": ["x"]}]}]}]
    with pytest.raises(orvid.JsonLdError) as caught:
        orvid.compact(lists, {"p": {"@id": "http://ex/p", "@container": "@list"}})
    assert caught.value.code == "list of lists"


@pytest.mark.parametrize("text, code_start, detail", [
    ('{"@id": ', "invalid JSON", "line 1"),
    ('{"a": 1} x', "invalid JSON", ""),
    ('"http://ex/doc"', "invalid input", "JSON string"),
])
def test_json_text_errors(text, code_start, detail):
    for given in (text, text.encode()):
        with pytest.raises(orvid.JsonLdError) as caught:
            orvid.expand_json(given)
        assert caught.value.code.startswith(code_start)
        assert detail in caught.value.detail


def test_rdf_syntax_errors_name_the_position():
    with pytest.raises(orvid.JsonLdError) as caught:
        orvid.from_rdf('<http://ex/a> <http://ex/p> "x" .\n<http://ex/a> <http://ex/p> .\n')
    assert caught.value.code.startswith("<input>:2:")
    with pytest.raises(orvid.JsonLdError):
        orvid.canonize("not n-quads", input_format="nquads")


class Opaque:
    pass


@pytest.mark.parametrize("document, message", [
    ({"@id": "http://ex/a", "http://ex/p": {1, 2}}, "set"),
    ({"@id": "http://ex/a", "http://ex/p": Opaque()}, "Opaque"),
    ({"@id": "http://ex/a", 5: "x"}, "key of type int"),
    ({"@id": "http://ex/a", "http://ex/p": b"bytes"}, "bytes"),
])
def test_what_is_not_json_is_a_type_error(document, message):
    with pytest.raises(TypeError, match=message):
        orvid.expand(document)


def test_input_orvid_cannot_hold():
    cyclic = {"@id": "http://ex/a"}
    cyclic["http://ex/self"] = cyclic
    deep = current = {}
    for _ in range(20000):
        current["http://ex/p"] = current = {}
    cases = [
        ({"http://ex/p": [1, float("nan")]}, 'at $["http://ex/p"][1]'),
        ({"http://ex/p": float("inf")}, "infinite"),
        ({"http://ex/p": "lone \ud800 surrogate"}, "surrogate"),
        ({"http://ex/\udfff": 1}, "surrogate"),
        (cyclic, "contains itself"),
        (deep, "deeper than 10000"),
    ]
    for document, detail in cases:
        with pytest.raises(orvid.JsonLdError) as caught:
            orvid.expand(document)
        assert caught.value.code == "invalid input"
        assert detail in caught.value.detail


def test_a_str_document_is_an_iri():
    for document, detail in [("not an iri", "not an absolute IRI"),
                             ('{"@id": "http://ex/a"}', "reads as JSON text")]:
        with pytest.raises(orvid.JsonLdError) as caught:
            orvid.expand(document)
        assert caught.value.code == "loading document failed"
        assert detail in caught.value.detail


def test_errors_pickle_with_their_fields():
    error = orvid.JsonLdError("invalid IRI mapping", "term \"x\"", index=3)
    error.partition = 2
    back = pickle.loads(pickle.dumps(error))
    assert (back.code, back.detail, back.index, back.partition) == (
        "invalid IRI mapping", "term \"x\"", 3, 2)
    assert str(back) == 'item 3: invalid IRI mapping: term "x"'


def test_arguments_of_the_wrong_type():
    with pytest.raises(TypeError, match="base"):
        orvid.expand({}, base=5)
    with pytest.raises(TypeError, match="loader"):
        orvid.expand({}, loader=5)
    with pytest.raises(TypeError, match="str or bytes"):
        orvid.expand_json({"@id": "x"})
