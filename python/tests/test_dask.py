"""orvid.dask on a LocalCluster of two worker processes on 127.0.0.1,
against the same work done in this process."""

import json

import pytest

dask = pytest.importorskip("dask")
distributed = pytest.importorskip("distributed")
import dask.bag as db  # noqa: E402

import orvid  # noqa: E402
import orvid.dask as od  # noqa: E402

CONTEXT_IRI = "http://ex/context.jsonld"
CONTEXT = {"@vocab": "http://ex/", "knows": {"@type": "@id"},
           "tags": {"@id": "http://ex/tag", "@container": "@list"}}


def line(i):
    """Line i of the stream: its own shape, sometimes a remote context,
    sometimes a failure."""
    if i % 97 == 13:
        return '{"@id": 5}'
    if i % 89 == 7:
        return ""
    node = {"@id": f"http://ex/r{i}", "n": i, "label": f"r{i} \u00e9t\u00e9",
            "knows": f"http://ex/r{i + 1}", "part": {"v": i * 0.25}, "tags": [i % 3, "t"]}
    node["@context"] = CONTEXT_IRI if i % 2 else CONTEXT
    return json.dumps(node)


@pytest.fixture(scope="module")
def stream(tmp_path_factory):
    path = tmp_path_factory.mktemp("dask") / "records.ndjson"
    path.write_text("\n".join(line(i) for i in range(2000)) + "\n")
    return path


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address=None)
    with distributed.Client(cluster) as connected:
        yield connected
    cluster.close()


LOADER = orvid.Loader(offline=True, preload={CONTEXT_IRI: {"@context": CONTEXT}})


def partitions(bag):
    """The items of each partition, as the workers see them."""
    return bag.map_partitions(lambda items: [list(items)]).compute()


def test_expand_on_the_cluster_is_expand_in_process(client, stream):
    lines = db.read_text(str(stream), blocksize=40_000)
    assert lines.npartitions > 2
    got = od.expand_bag(lines, loader=LOADER, threads=2, errors="collect").compute()
    want = orvid.expand_batch(stream.read_text().splitlines(), loader=LOADER, errors="collect")
    assert len(got) == len(want) > 1900
    for mine, theirs in zip(got, want):
        if isinstance(theirs, orvid.JsonLdError):
            assert isinstance(mine, orvid.JsonLdError) and mine.code == theirs.code
            assert mine.partition >= 0
        else:
            assert mine == theirs
    # Where the work ran: the workers, not this process.
    assert len(client.scheduler_info()["workers"]) == 2


def test_to_rdf_and_compact_on_the_cluster(client, stream):
    lines = db.read_text(str(stream), blocksize=40_000)
    quads = od.to_rdf_bag(lines, loader=LOADER, errors="skip").compute()
    want = []
    for index, items in enumerate(partitions(lines)):
        want += orvid.to_rdf_batch(items, loader=LOADER, errors="skip", label_prefix=f"p{index}l")
    assert quads == want
    labels = {term for text in quads for term in text.split() if term.startswith("_:")}
    assert len(labels) > 1000 and all(label.startswith("_:p") for label in labels)
    compacted = od.compact_bag(lines, CONTEXT, loader=LOADER, errors="skip").compute()
    assert compacted == orvid.compact_batch(stream.read_text().splitlines(), CONTEXT,
                                            loader=LOADER, errors="skip")


def test_objects_on_the_cluster(client):
    documents = [{"@context": CONTEXT, "@id": f"http://ex/o{i}", "n": i} for i in range(300)]
    bag = db.from_sequence(documents, npartitions=6)
    assert od.expand_bag(bag).compute() == [orvid.expand(d) for d in documents]
    assert od.flatten_bag(bag, CONTEXT).compute() == [orvid.flatten(d, CONTEXT) for d in documents]


def test_a_failing_line_fails_the_computation(client, stream):
    lines = db.read_text(str(stream), blocksize=40_000)
    with pytest.raises(orvid.JsonLdError) as caught:
        od.expand_bag(lines, loader=LOADER).compute()
    # Whichever failing task ends the computation first: its partition and
    # index name a failing line.
    error = caught.value
    assert error.code == "invalid @id value"
    assert partitions(lines)[error.partition][error.index].strip() == '{"@id": 5}'
    with pytest.raises(ValueError, match="errors"):
        od.expand_bag(lines, errors="keep-going")


def test_processing_mode_and_rdf_direction_reach_the_workers(client):
    doc = {"@context": {"@version": 1.1, "t": {"@id": "http://ex/t", "@direction": "rtl"}},
           "@id": "http://ex/a", "t": "x"}
    bag = db.from_sequence([doc, doc], npartitions=2)
    expanded = od.expand_bag(bag, processing_mode="json-ld-1.1").compute()
    assert expanded == [orvid.expand(doc, processing_mode="json-ld-1.1")] * 2
    assert expanded[0][0]["http://ex/t"] == [{"@value": "x", "@direction": "rtl"}]
    quads = od.to_rdf_bag(bag, processing_mode="json-ld-1.1",
                          rdf_direction="i18n-datatype").compute()
    assert quads == ['<http://ex/a> <http://ex/t> "x"^^<https://www.w3.org/ns/i18n#_rtl> .'] * 2
    refused = od.expand_bag(bag, errors="collect").compute()
    assert all(isinstance(result, orvid.JsonLdError) and
               result.code == "processing mode conflict" for result in refused)
