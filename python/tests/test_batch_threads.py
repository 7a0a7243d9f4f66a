"""Batches on the library's threads, and calls from several Python threads
at once."""

import json
import threading

import pytest

import orvid

CONTEXT = {"@vocab": "http://ex/", "knows": {"@type": "@id"}}


def record(i):
    """A small document of its own for each i, with a blank node."""
    return {"@context": CONTEXT, "@id": f"http://ex/r{i}", "n": i, "label": f"record {i}",
            "knows": f"http://ex/r{i + 1}", "part": {"v": [i, i * 0.5]}}


RECORDS = [record(i) for i in range(300)]
LINES = [json.dumps(r) for r in RECORDS]


@pytest.mark.parametrize("threads", [1, 4])
def test_batches_give_what_single_calls_give(threads):
    assert orvid.expand_batch(RECORDS, threads=threads) == [orvid.expand(r) for r in RECORDS]
    assert [json.loads(t) for t in orvid.expand_batch(LINES, threads=threads)] == [
        orvid.expand(r) for r in RECORDS]
    assert orvid.compact_batch(RECORDS, CONTEXT, threads=threads) == [
        orvid.compact(r, CONTEXT) for r in RECORDS]
    assert orvid.flatten_batch(LINES[:20], CONTEXT, compact_arrays=False, threads=threads) == [
        orvid.flatten_json(line, CONTEXT, compact_arrays=False) for line in LINES[:20]]
    assert orvid.flatten_batch(RECORDS[:20], threads=threads) == [
        orvid.flatten(r) for r in RECORDS[:20]]


def test_batch_options():
    items = ['{"@id": "a", "name": "x"}', b'{"@id": "b", "name": "y"}', bytearray(b"[]")]
    got = orvid.expand_batch(items, base="http://ex/", expand_context={"name": "http://ex/name"})
    assert [json.loads(t) for t in got] == [
        [{"@id": "http://ex/a", "http://ex/name": [{"@value": "x"}]}],
        [{"@id": "http://ex/b", "http://ex/name": [{"@value": "y"}]}], []]
    many = {"@id": "http://ex/a", "http://ex/name": ["x"]}
    assert orvid.compact_batch([many], {"name": "http://ex/name"}, compact_arrays=False) == [
        orvid.compact(many, {"name": "http://ex/name"}, compact_arrays=False)]
    blank_predicate = {"@context": {"p": "_:p"}, "@id": "http://ex/a", "p": "x"}
    assert orvid.to_rdf_batch([blank_predicate], generalized=True) == ['<http://ex/a> _:l1b0 "x" .']


def test_to_rdf_batch_keeps_blank_nodes_apart():
    quads = orvid.to_rdf_batch(LINES[:3], label_prefix="p7l", first_label=10)
    for n, text in enumerate(quads):
        single = orvid.to_rdf(RECORDS[n]).replace("_:b", f"_:p7l{10 + n}b")
        assert text == single.rstrip("\n")
    assert "_:p7l10b0" in quads[0] and "_:p7l11b0" in quads[1]


@pytest.mark.parametrize("prefix, first", [
    ("a b", 1), ("x .\n<http://ex/s> <http://ex/p> <http://ex/o>", 1), ("-x", 1), (".x", 1),
    ("x:y", 1), ("\u00e9", 1), ("", -1), ("l", -5), ("l", 2**63 - 1),
])
def test_to_rdf_batch_refuses_labels_that_are_not_labels(prefix, first):
    with pytest.raises(ValueError, match="label_prefix|first_label"):
        orvid.to_rdf_batch(LINES[:1], label_prefix=prefix, first_label=first)


def test_to_rdf_batch_takes_any_label_of_label_characters():
    for prefix in ["", "_", "A-b.c_9"]:
        text = orvid.to_rdf_batch([{"http://ex/p": "v"}], label_prefix=prefix, first_label=0)[0]
        back = orvid.from_rdf(text + "\n")
        assert back == [{"@id": f"_:{prefix}0b0", "http://ex/p": [{"@value": "v"}]}]


def test_blank_lines_give_nothing():
    assert len(orvid.expand_batch(["", "  \t\r\n", LINES[0], "\n"])) == 1


BAD = ['{"@id": 5}', "{nope", '"http://ex/doc"']


def test_batch_errors_raise_collect_or_skip():
    items = [LINES[0], BAD[0], LINES[1], BAD[1], BAD[2], LINES[2]]
    with pytest.raises(orvid.JsonLdError) as caught:
        orvid.expand_batch(items, threads=4)
    assert (caught.value.index, caught.value.code) == (1, "invalid @id value")
    collected = orvid.expand_batch(items, errors="collect", threads=4)
    assert [r.index if isinstance(r, orvid.JsonLdError) else None for r in collected] == [
        None, 1, None, 3, 4, None]
    assert collected[4].code == "invalid input" and "JSON string" in collected[4].detail
    assert collected[3].code.startswith("invalid JSON")
    skipped = orvid.expand_batch(items, errors="skip")
    assert skipped == [collected[0], collected[2], collected[5]]
    with pytest.raises(ValueError, match="errors"):
        orvid.expand_batch(items, errors="ignore")
    with pytest.raises(ValueError, match="threads"):
        orvid.expand_batch(items, threads=-1)


def test_a_callable_loader_on_the_library_threads():
    calls = []

    def loader(iri):
        calls.append(threading.get_ident())
        if iri.endswith("/bad"):
            raise LookupError(iri)
        return {"document": {"@context": CONTEXT}}

    items = [{"@context": "http://ctx/good", "@id": f"http://ex/{i}", "n": i} for i in range(64)]
    got = orvid.expand_batch(items, loader=loader, threads=4)
    assert got == [orvid.expand(dict(item, **{"@context": CONTEXT})) for item in items]
    assert len(calls) == 64
    items[40]["@context"] = "http://ctx/bad"
    with pytest.raises(orvid.JsonLdError) as caught:
        orvid.expand_batch(items, loader=loader, threads=4)
    assert caught.value.index == 40 and isinstance(caught.value.__cause__, LookupError)


def test_python_threads_expand_side_by_side():
    expected_objects = [orvid.expand(r) for r in RECORDS]
    expected_text = [orvid.expand_json(line) for line in LINES]
    failures = []

    def work(k):
        try:
            for round_ in range(5):
                for i in range(k, len(RECORDS), 4):
                    if orvid.expand(RECORDS[i]) != expected_objects[i]:
                        failures.append(("object", i))
                    if orvid.expand_json(LINES[i]) != expected_text[i]:
                        failures.append(("text", i))
                if orvid.compact(RECORDS[k], CONTEXT) != orvid.compact(RECORDS[k], CONTEXT):
                    failures.append(("compact", k))
        except Exception as error:  # reported below, with the thread that failed
            failures.append(("raised", repr(error)))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


def test_threads_with_small_stacks():
    # The library's walks move to a deep stack of their own before the
    # calling thread's runs out, however small it is.
    deep = 1
    for i in range(300):
        deep = {"@id": f"http://ex/n{i}", "http://ex/p": deep}
    results = []

    def work():
        results.append(len(orvid.flatten(deep)))
        results.append(orvid.to_rdf(deep).count("\n"))

    previous = threading.stack_size(256 * 1024)
    try:
        thread = threading.Thread(target=work)
        thread.start()
        thread.join()
    finally:
        threading.stack_size(previous)
    assert results == [300, 300]
