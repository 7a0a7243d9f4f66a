"""The functions on Python objects and on JSON text, and their options."""

import json
import warnings

import pytest

import orvid

FOAF = "http://xmlns.com/foaf/0.1/"
XSD = "http://www.w3.org/2001/XMLSchema#"

CONTEXT = {
    "name": FOAF + "name",
    "knows": {"@id": FOAF + "knows", "@type": "@id"},
    "age": {"@id": "http://ex/age", "@type": XSD + "integer"},
}
PERSON = {
    "@context": CONTEXT,
    "@id": "http://ex/ada",
    "name": "Ada",
    "knows": "http://ex/charles",
    "age": 36,
}


def same(a, b):
    """Equal, and of the same types all the way down (1 is not 1.0)."""
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


# Values whose conversion both ways is easy to get wrong: text beyond
# ASCII (Latin-1, the BMP, astral), strings at and past the length held in
# place, and numbers whose JSON text is an integer or not.
AWKWARD_VALUES = [
    "", "a", "x" * 14, "x" * 15, "y" * 300, "café", "naïve ünïcödé " * 3, "日本語のテキスト",
    "emoji 😀 and more 🎉", "tab\tquote\"backslash\\", True, False, None, 0, -1, 36,
    2**53, 2**70, 0.5, -0.0, 36.0, 1e5, 1e6, 123456.0, 1e17, 1.5e300,
    12345678901234567.0,
]


def test_python_objects_give_what_json_text_gives():
    # The object path converts directly; the text path is the library's own
    # reader and writer. Both must give the same values, of the same types.
    document = {
        "@id": "http://ex/n",
        "http://ex/values": [{"@value": v} for v in AWKWARD_VALUES],
        "http://ex/nested": {"http://ex/deeper": [[1, 2], {"@list": [1.25, "a"]}]},
        "http://ex/ключ": "long key beyond ASCII",
    }
    from_objects = orvid.expand(document)
    from_text = json.loads(orvid.expand_json(json.dumps(document)))
    assert same(from_objects, from_text)
    values = [v["@value"] for v in from_objects[0]["http://ex/values"] if "@value" in v]
    assert "😀" in values[AWKWARD_VALUES.index("emoji 😀 and more 🎉")]


def test_integers_stay_exact():
    # The JSON reader makes every number of a text a double; an int given as
    # an object stays an integer through expansion, to 64 bits.
    for n in (2**63 - 1, -(2**63), 2**53 + 1):
        (node,) = orvid.expand({"@id": "http://ex/n", "http://ex/v": n})
        assert same(node["http://ex/v"], [{"@value": n}])
        assert f'"{n}"^^<{XSD}integer>' in orvid.to_rdf({"@id": "http://ex/n", "http://ex/v": n})


def test_tuples_and_subclasses_read_as_json():
    class Record(dict):
        pass

    document = Record({"@id": "http://ex/a", "http://ex/p": ("x", "y")})
    assert orvid.expand(document) == orvid.expand({"@id": "http://ex/a", "http://ex/p": ["x", "y"]})


def test_expand_with_base_and_expand_context():
    document = {"@id": "ada", "name": "Ada"}
    got = orvid.expand(document, base="http://ex/people/", expand_context=CONTEXT)
    assert got == [{"@id": "http://ex/people/ada", FOAF + "name": [{"@value": "Ada"}]}]
    # An expansion context given with its "@context" entry counts the same.
    assert orvid.expand(document, base="http://ex/people/",
                        expand_context={"@context": CONTEXT}) == got
    # Without a base the relative IRI stays as written.
    assert orvid.expand(document, expand_context=CONTEXT)[0]["@id"] == "ada"


def test_compact_and_compact_arrays():
    expanded = orvid.expand(PERSON)
    compacted = orvid.compact(expanded, CONTEXT)
    assert compacted == PERSON
    many = {"@id": "http://ex/a", FOAF + "name": ["Ada"]}
    assert orvid.compact(many, CONTEXT)["name"] == "Ada"
    assert orvid.compact(many, CONTEXT, compact_arrays=False)["@graph"][0]["name"] == ["Ada"]


def test_compaction_keywords_relative_and_ordered():
    document = {"@id": "http://ex/people/ada", FOAF + "name": ["Charles", "Ada"]}
    context = dict(CONTEXT, **{"@base": "http://ex/people/"})
    assert orvid.compact(document, context)["@id"] == "ada"
    kept = orvid.compact(document, context, compact_to_relative=False)
    assert kept["@id"] == "http://ex/people/ada"
    assert kept["name"] == ["Charles", "Ada"]
    assert orvid.compact(document, context, ordered=True)["name"] == ["Ada", "Charles"]
    flat = orvid.flatten(document, context, ordered=True)
    assert flat["@graph"][0]["name"] == ["Ada", "Charles"]
    framed = orvid.frame(document, {"@context": context}, ordered=True,
                         compact_to_relative=False, processing_mode="json-ld-1.1")
    assert framed["@id"] == "http://ex/people/ada"
    assert framed["name"] == ["Ada", "Charles"]


def test_flatten_with_and_without_context():
    document = {
        "@context": CONTEXT,
        "@id": "http://ex/ada",
        FOAF + "knows": {"name": "Charles"},
    }
    flat = orvid.flatten(document)
    assert flat == [
        {"@id": "_:b0", FOAF + "name": [{"@value": "Charles"}]},
        {"@id": "http://ex/ada", FOAF + "knows": [{"@id": "_:b0"}]},
    ]
    shaped = orvid.flatten(document, CONTEXT)
    assert shaped["@context"] == CONTEXT
    assert [node["@id"] for node in shaped["@graph"]] == ["_:b0", "http://ex/ada"]
    assert orvid.flatten(document, CONTEXT, compact_arrays=False)["@graph"][0]["name"] == ["Charles"]


def test_to_rdf_and_generalized():
    assert orvid.to_rdf(PERSON).splitlines() == [
        f'<http://ex/ada> <http://ex/age> "36"^^<{XSD}integer> .',
        f"<http://ex/ada> <{FOAF}knows> <http://ex/charles> .",
        f'<http://ex/ada> <{FOAF}name> "Ada" .',
    ]
    blank_predicate = {"@context": {"p": "_:p"}, "@id": "http://ex/a", "p": "x"}
    assert orvid.to_rdf(blank_predicate) == ""
    assert orvid.to_rdf(blank_predicate, generalized=True) == '<http://ex/a> _:b0 "x" .\n'


NQUADS = (
    '<http://ex/a> <http://ex/n> "5"^^<http://www.w3.org/2001/XMLSchema#integer> .\n'
    '<http://ex/a> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://ex/T> .\n'
    '<http://ex/a> <http://ex/in> <http://ex/b> <http://ex/g> .\n'
)


@pytest.mark.parametrize("native, rdf_type, want", [
    (False, False, {"@id": "http://ex/a", "@type": ["http://ex/T"],
                    "http://ex/n": [{"@value": "5", "@type": XSD + "integer"}]}),
    (True, False, {"@id": "http://ex/a", "@type": ["http://ex/T"],
                   "http://ex/n": [{"@value": 5}]}),
    (False, True, {"@id": "http://ex/a",
                   "http://www.w3.org/1999/02/22-rdf-syntax-ns#type": [{"@id": "http://ex/T"}],
                   "http://ex/n": [{"@value": "5", "@type": XSD + "integer"}]}),
])
def test_from_rdf_options(native, rdf_type, want):
    nodes = orvid.from_rdf(NQUADS, use_native_types=native, use_rdf_type=rdf_type)
    assert nodes[0] == want
    graph = next(node for node in nodes if node["@id"] == "http://ex/g")
    assert graph["@graph"] == [{"@id": "http://ex/a", "http://ex/in": [{"@id": "http://ex/b"}]}]
    assert orvid.from_rdf(NQUADS.encode(), use_native_types=native, use_rdf_type=rdf_type) == nodes


def test_from_rdf_formats():
    turtle = '@prefix ex: <http://ex/> . ex:a ex:p "x" .'
    assert orvid.from_rdf(turtle, format="turtle") == [
        {"@id": "http://ex/a", "http://ex/p": [{"@value": "x"}]}]
    assert orvid.from_rdf('<a> <http://ex/p> "x" .', format="turtle", base="http://ex/") == [
        {"@id": "http://ex/a", "http://ex/p": [{"@value": "x"}]}]
    with pytest.raises(ValueError, match="format"):
        orvid.from_rdf(NQUADS, format="rdfxml")


def relabelled(nquads, mapping):
    for old, new in mapping.items():
        nquads = nquads.replace(f"_:{old} ", f"_:{new} ")
    return "".join(reversed(nquads.splitlines(keepends=True)))


RING = ("_:a <http://ex/next> _:b .\n_:b <http://ex/next> _:c .\n"
        "_:c <http://ex/next> _:a .\n_:a <http://ex/label> \"start\" .\n")


@pytest.mark.parametrize("algorithm", ["SHA256", "SHA384"])
def test_canonize_ignores_labels_and_order(algorithm):
    canonical = orvid.canonize(RING, input_format="nquads", hash_algorithm=algorithm)
    other = relabelled(RING, {"a": "x", "b": "y", "c": "z"})
    assert orvid.canonize(other, input_format="nquads", hash_algorithm=algorithm) == canonical
    lines = canonical.splitlines()
    assert lines == sorted(lines) and len(lines) == 4
    assert {label for line in lines for label in line.split() if label.startswith("_:")} == {
        "_:c14n0", "_:c14n1", "_:c14n2"}


def test_canonize_json_ld_is_canonize_of_its_quads():
    document = {"@id": "http://ex/a", "http://ex/p": [{"http://ex/q": "x"}, {"http://ex/q": "y"}]}
    quads = orvid.to_rdf(document)
    assert orvid.canonize(document) == orvid.canonize(quads, input_format="nquads")
    assert orvid.canonize_json(json.dumps(document)) == orvid.canonize(document)
    with pytest.raises(ValueError, match="input_format"):
        orvid.canonize(document, input_format="turtle")
    with pytest.raises(ValueError, match="hash_algorithm"):
        orvid.canonize(document, hash_algorithm="MD5")
    with pytest.raises(ValueError, match="JSON-LD input only"):
        orvid.canonize(quads, input_format="nquads", base="http://ex/")


BAD_IRI_DOC = [
    {"@id": "http://ex.org/a b", "http://ex.org/p": "gone"},
    {"@id": "http://ex.org/s", "http://ex.org/p": ["kept", {"@value": "v", "@language": "en US"}]},
]
KEPT = '<http://ex.org/s> <http://ex.org/p> "kept" .\n'


def test_what_a_dataset_leaves_out_is_warned_of():
    with pytest.warns(orvid.OrvidWarning) as caught:
        assert orvid.to_rdf(BAD_IRI_DOC) == KEPT
    messages = sorted(str(w.message) for w in caught)
    assert messages == [
        '"http://ex.org/a b" is not a valid IRI: the quads that need it are left out',
        'node "http://ex.org/s", property "http://ex.org/p": "en us" is not a well-formed '
        "language tag: the quads of its strings are left out",
    ]
    with pytest.warns(orvid.OrvidWarning, match="item 1, node"):
        assert orvid.to_rdf_batch([{"@id": "http://ex.org/x"}, BAD_IRI_DOC[1]]) == ["", KEPT[:-1]]
    # The usual filters apply: as errors, the call raises the warning.
    with warnings.catch_warnings():
        warnings.simplefilter("error", orvid.OrvidWarning)
        with pytest.raises(orvid.OrvidWarning):
            orvid.to_rdf_json(json.dumps(BAD_IRI_DOC))
    # Canonicalisation refuses the document rather than hash less of it.
    with pytest.raises(orvid.JsonLdError) as refused:
        orvid.canonize(BAD_IRI_DOC)
    assert refused.value.code == "invalid input"
    assert "is not a valid IRI" in refused.value.detail


def test_canonize_work_limit():
    # Eight blank nodes, each linked to every other: telling them apart
    # takes more work than the default bound allows.
    clique = "".join(f"_:n{i} <http://ex/p> _:n{j} .\n"
                     for i in range(8) for j in range(8) if i != j)
    with pytest.raises(orvid.JsonLdError) as caught:
        orvid.canonize(clique, input_format="nquads")
    assert caught.value.code == "canonicalization work limit exceeded"
    with pytest.raises(ValueError, match="work_limit"):
        orvid.canonize(RING, input_format="nquads", work_limit=-1)


@pytest.mark.parametrize("function, extra", [
    (orvid.expand_json, ()),
    (orvid.compact_json, (CONTEXT,)),
    (orvid.flatten_json, (CONTEXT,)),
])
def test_json_text_functions_match_object_functions(function, extra):
    objects = getattr(orvid, function.__name__[:-len("_json")])(PERSON, *extra)
    text = json.dumps(PERSON)
    assert json.loads(function(text, *extra)) == objects
    # Bytes in, bytes out; the same text either way.
    assert function(text.encode(), *extra) == function(text, *extra).encode()
    pretty = function(text, *extra, pretty=True)
    assert json.loads(pretty) == objects and pretty.startswith(("[\n    ", "{\n    "))


def test_text_functions_take_options():
    text = json.dumps({"@id": "ada", "name": "Ada"})
    assert json.loads(orvid.expand_json(text, base="http://ex/", expand_context=CONTEXT)) == [
        {"@id": "http://ex/ada", FOAF + "name": [{"@value": "Ada"}]}]
    assert orvid.to_rdf_json(json.dumps(PERSON)) == orvid.to_rdf(PERSON)
    assert orvid.to_rdf_json(json.dumps(PERSON).encode()) == orvid.to_rdf(PERSON).encode()
    many = json.dumps({"@id": "http://ex/a", FOAF + "name": ["Ada"]})
    assert json.loads(orvid.compact_json(many, CONTEXT, compact_arrays=False))["@graph"]


def test_stubs_name_every_function():
    import ast
    import pathlib
    stub = pathlib.Path(orvid._orvid.__file__).with_name("_orvid.pyi")
    names = {node.name for node in ast.parse(stub.read_text()).body
             if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    exported = {name for name in dir(orvid._orvid) if not name.startswith("_")}
    assert names == exported


def test_compaction_reuses_the_context_it_processed():
    # Compacting with the same context again, as a loop over records does,
    # goes through the processed context the thread keeps; an equal context
    # in another dict is the same context, a changed one is not.
    stats = orvid._orvid._compaction_context_stats
    context = dict(CONTEXT, **{f"t{i}": f"http://ex/t{i}" for i in range(200)})
    record = {"@id": "http://ex/ada", FOAF + "name": "Ada", "http://ex/t7": "seven"}
    first = orvid.compact(record, context)
    assert first["t7"] == "seven"
    before = stats()
    again = [orvid.compact(record, dict(context)),
             json.loads(orvid.compact_json(json.dumps(record), context)),
             orvid.flatten(record, context)["@graph"][0]]
    after = stats()
    assert after["reused"] == before["reused"] + 3
    assert after["missed"] == before["missed"]
    assert same(again[0], first) and same(again[1], first)
    assert same(again[2], {k: v for k, v in first.items() if k != "@context"})

    context["t7"] = "http://ex/other"
    changed = orvid.compact(record, context)
    assert "t7" not in changed and changed["http://ex/t7"] == "seven"
    assert stats()["missed"] == after["missed"] + 1

    # A remote context through a loader that keeps its documents.
    iri = "https://example.org/records-context"
    loader = orvid.Loader(offline=True, preload={iri: {"@context": CONTEXT}})
    remote = [orvid.compact(record, iri, loader=loader) for _ in range(3)]
    assert remote[0]["name"] == "Ada" and remote[0]["@context"] == iri
    assert same(remote[1], remote[0]) and same(remote[2], remote[0])
    assert stats()["reused"] == after["reused"] + 2


def test_safe_mode_and_processing_mode():
    loose = {"@id": "http://ex/a", "name": "Ada", "http://ex/p": 1}
    assert orvid.expand(loose) == [{"@id": "http://ex/a", "http://ex/p": [{"@value": 1}]}]
    calls = [
        lambda **o: orvid.expand(loose, **o),
        lambda **o: orvid.to_rdf(loose, **o),
        lambda **o: orvid.canonize(loose, **o),
        lambda **o: orvid.expand_json(json.dumps(loose), **o),
        lambda **o: orvid.compact(loose, {}, **o),
        lambda **o: orvid.expand_batch([loose], **o),
    ]
    for call in calls:
        with pytest.raises(orvid.JsonLdError) as caught:
            call(safe=True)
        assert caught.value.code == "safe mode violation"
        assert '"name"' in caught.value.detail
        call(processing_mode="json-ld-1.0")
        with pytest.raises(orvid.JsonLdError) as refused:
            call(processing_mode="json-ld-2")
        assert refused.value.code == "invalid processing mode"
    with pytest.raises(TypeError):
        orvid.expand(loose, processing_mode=1.1)


def test_canonize_total_work_and_memory_limits():
    # A ring of look-alike blank nodes, within the defaults, refused under
    # small bounds of the whole call; named as the library's own bounds.
    ring = "".join(f"_:r{i} <http://ex/p> _:r{(i + 1) % 200} .\n" for i in range(200))
    assert orvid.canonize(ring, input_format="nquads").count("\n") == 200
    for limits, bound in [({"total_work_limit": 1000}, "total work limit"),
                          ({"memory_limit": 1000}, "memory limit")]:
        with pytest.raises(orvid.JsonLdError) as caught:
            orvid.canonize(ring, input_format="nquads", **limits)
        assert caught.value.code == "canonicalization work limit exceeded"
        assert bound in caught.value.detail
    with pytest.raises(ValueError, match="memory_limit"):
        orvid.canonize(ring, input_format="nquads", memory_limit=-1)


RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#"
I18N = "https://www.w3.org/ns/i18n#"


def test_rdf_direction_and_json_literals():
    data = (f'<http://ex/s> <http://ex/p> "x"^^<{I18N}en-us_rtl> .\n'
            f'<http://ex/s> <http://ex/q> "{{\\"b\\":[1,2]}}"^^<{RDF}JSON> .\n')
    read = orvid.from_rdf(data, rdf_direction="i18n-datatype", processing_mode="json-ld-1.1")
    assert read == [{
        "@id": "http://ex/s",
        "http://ex/p": [{"@value": "x", "@language": "en-us", "@direction": "rtl"}],
        "http://ex/q": [{"@value": {"b": [1, 2]}, "@type": "@json"}],
    }]
    plain = orvid.from_rdf(data)
    assert plain[0]["http://ex/p"] == [{"@value": "x", "@type": I18N + "en-us_rtl"}]
    assert plain[0]["http://ex/q"] == [{"@value": '{"b":[1,2]}', "@type": RDF + "JSON"}]
    with pytest.raises(orvid.JsonLdError) as bad:
        orvid.from_rdf(f'<http://ex/s> <http://ex/q> "{{oops"^^<{RDF}JSON> .\n',
                       processing_mode="json-ld-1.1")
    assert bad.value.code == "invalid JSON literal"
    assert bad.value.detail.startswith('"{oops" is not JSON: ')

    # Every function that converts takes the keyword, and refuses a form it
    # does not know, naming the two it knows.
    doc = {"@id": "http://ex/s", "http://ex/p": "v"}
    quads = '<http://ex/s> <http://ex/p> "v" .\n'
    calls = [
        lambda **o: orvid.to_rdf(doc, **o),
        lambda **o: orvid.to_rdf_json(json.dumps(doc), **o),
        lambda **o: orvid.canonize(doc, **o),
        lambda **o: orvid.canonize_json(json.dumps(doc), **o),
        lambda **o: orvid.from_rdf(quads, **o),
        lambda **o: orvid.to_rdf_batch([doc], **o),
    ]
    for call in calls:
        assert call(rdf_direction="compound-literal") == call()
        with pytest.raises(orvid.JsonLdError) as refused:
            call(rdf_direction="up")
        assert refused.value.code == "invalid RDF direction"
        assert refused.value.detail.startswith('"up": ')
        assert '"i18n-datatype"' in refused.value.detail
        assert '"compound-literal"' in refused.value.detail
        with pytest.raises(TypeError):
            call(rdf_direction=1)
    with pytest.raises(ValueError, match="rdf_direction"):
        orvid.canonize(quads, input_format="nquads", rdf_direction="i18n-datatype")


def test_relative_iris_are_warned_of():
    doc = [{"@id": "rel", "http://ex/p": "gone"}, {"@id": "http://ex/s", "http://ex/p": "kept"}]
    kept = '<http://ex/s> <http://ex/p> "kept" .\n'
    for call in (orvid.to_rdf, orvid.canonize):
        with pytest.warns(orvid.OrvidWarning) as caught:
            assert call(doc) == kept
        assert [str(w.message) for w in caught] == [
            '"rel" is a relative IRI: the quads that need it are left out']


LIBRARY = {
    "@context": {"@vocab": "http://ex/"},
    "@graph": [
        {"@id": "http://ex/lib", "@type": "Library", "contains": {"@id": "http://ex/book"}},
        {"@id": "http://ex/book", "@type": "Book", "title": "B"},
    ],
}
LIBRARY_FRAME = {"@context": {"@vocab": "http://ex/"}, "@type": "Library"}


def test_frame_and_its_keywords():
    framed = orvid.frame(LIBRARY, LIBRARY_FRAME)
    book = {"@id": "http://ex/book", "@type": "Book", "title": "B"}
    # json-ld-1.0 lists the nodes under "@graph"; 1.1 writes a lone node alone.
    assert framed == {"@context": LIBRARY_FRAME["@context"], "@graph": [
        {"@id": "http://ex/lib", "@type": "Library", "contains": book}]}
    alone = orvid.frame(LIBRARY, LIBRARY_FRAME, processing_mode="json-ld-1.1")
    assert alone["contains"] == book
    assert orvid.frame(LIBRARY, LIBRARY_FRAME, processing_mode="json-ld-1.1",
                       omit_graph=False)["@graph"][0]["contains"] == book
    # The option is the default of frames that do not say, the top one
    # included; the frame's own flag wins.
    assert orvid.frame(LIBRARY, LIBRARY_FRAME, embed="@never")["@graph"] == [
        {"@id": "http://ex/lib"}]
    own = dict(LIBRARY_FRAME, **{"@embed": "@once", "contains": {}})
    for embed in ("@never", False):
        assert orvid.frame(LIBRARY, own, embed=embed)["@graph"][0]["contains"] == {
            "@id": "http://ex/book"}
    books = {"@context": {"@vocab": "http://ex/"}, "@type": "Book", "year": {}}
    assert orvid.frame(LIBRARY, books)["@graph"][0]["year"] is None
    assert "year" not in orvid.frame(LIBRARY, books, omit_default=True)["@graph"][0]
    assert orvid.frame(LIBRARY, books, explicit=True)["@graph"][0] == {
        "@id": "http://ex/book", "@type": "Book", "year": None}
    assert orvid.frame(LIBRARY, dict(books, title={}), require_all=True)["@graph"] == []


@pytest.mark.parametrize("frame, options, code", [
    ("frame", {}, "invalid frame"),
    ({"@type": 5}, {}, "invalid type value"),
    ({"@embed": "@sometimes"}, {}, "invalid @embed value"),
    ({}, {"embed": "@last", "processing_mode": "json-ld-1.1"}, "invalid @embed value"),
])
def test_frame_errors(frame, options, code):
    with pytest.raises(orvid.JsonLdError) as caught:
        orvid.frame(LIBRARY, frame, **options)
    assert caught.value.code == code


def test_frame_bound():
    clique = {"@context": {"@vocab": "http://ex/"}, "@graph": [
        {"@id": f"http://ex/n{i}", "@type": "N",
         "link": [{"@id": f"http://ex/n{j}"} for j in range(10) if j != i]} for i in range(10)]}
    frame = {"@context": {"@vocab": "http://ex/"}, "@type": "N", "@embed": "@always"}
    with pytest.raises(orvid.JsonLdError, match="MaxFrameGrowth"):
        orvid.frame(clique, frame)
    assert len(orvid.frame(clique, dict(frame, **{"@embed": "@once"}))["@graph"]) == 10
