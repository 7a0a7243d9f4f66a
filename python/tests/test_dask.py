"""orvid.dask on a LocalCluster of two worker processes on 127.0.0.1,
against the same work done in this process."""

import json
import os
import pathlib
import subprocess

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
    items = partitions(lines)
    for mine, theirs in zip(got, want):
        if isinstance(theirs, orvid.JsonLdError):
            # A failing line gives a line of text that names its error and
            # where the line was.
            record = json.loads(mine)["error"]
            assert record["code"] == theirs.code and record["detail"] == theirs.detail
            assert items[record["partition"]][record["index"]].strip() == '{"@id": 5}'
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


def test_skip_counts_what_it_left_out(client, stream, tmp_path):
    lines = db.read_text(str(stream), blocksize=40_000)
    failing = sum(1 for i in range(2000) if i % 97 == 13)
    expanded = od.expand_bag(lines, loader=LOADER, errors="skip")
    assert expanded.skipped.compute() == failing
    assert od.to_textfiles(expanded, str(tmp_path / "out" / "*.ndjson"),
                           last_endline=True) == failing
    written = [line for path in sorted((tmp_path / "out").iterdir(), key=lambda p: int(p.stem))
               for line in path.read_text().splitlines()]
    assert written == orvid.expand_batch(stream.read_text().splitlines(), loader=LOADER,
                                         errors="skip")
    # A bag that skips nothing counts nothing; one made otherwise has no count.
    clean = db.from_sequence([line(i) for i in range(10)], npartitions=2)
    assert od.to_rdf_bag(clean, loader=LOADER, errors="skip").skipped.compute() == 0
    assert not hasattr(od.expand_bag(clean), "skipped")


def test_collected_errors_are_written_with_the_results(client, tmp_path):
    lines = db.from_sequence(['{"@id": "http://ex/a", "http://ex/p": 1}', '{"@id": 5}',
                              '{"@id": "http://ex/b", "http://ex/p": true}'], npartitions=2)
    od.to_rdf_bag(lines, errors="collect").to_textfiles(str(tmp_path / "q" / "*.nq"))
    od.expand_bag(lines, errors="collect").to_textfiles(str(tmp_path / "j" / "*.ndjson"))
    quads = "\n".join(p.read_text() for p in sorted((tmp_path / "q").iterdir()))
    assert quads.splitlines() == [
        '<http://ex/a> <http://ex/p> "1"^^<http://www.w3.org/2001/XMLSchema#integer> .',
        '# error: item 1: invalid @id value: at $["@id"] (partition 0, item 1)',
        '<http://ex/b> <http://ex/p> "true"^^<http://www.w3.org/2001/XMLSchema#boolean> .']
    # The N-Quads comment reads back as nothing.
    assert orvid.from_rdf(quads) == orvid.from_rdf(quads.replace(quads.splitlines()[1], ""))
    records = [json.loads(text) for p in sorted((tmp_path / "j").iterdir())
               for text in p.read_text().splitlines()]
    assert records[1] == {"error": {"code": "invalid @id value", "detail": 'at $["@id"]',
                                    "partition": 0, "index": 1}}
    assert records[0] == [{"@id": "http://ex/a", "http://ex/p": [{"@value": 1}]}]


def test_the_readme_example_runs_as_a_script(tmp_path):
    # Run as a user runs it: a file of its own, in a directory holding
    # records/, by Debian's interpreter, with the workers it starts.
    example = pathlib.Path(__file__).resolve().parents[2] / "examples" / "dask_expand.py"
    (tmp_path / "records").mkdir()
    good = {"@context": "https://example.org/ctx", "@id": "https://example.org/ada",
            "knows": "https://example.org/bob"}
    (tmp_path / "records" / "a.ndjson").write_text(
        json.dumps(good) + "\n" + '{"@id": 5}\n' + '{"@id": ["x"]}\n')
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [str(pathlib.Path(orvid.__file__).parents[1])] +
        [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]))
    done = subprocess.run(["/usr/bin/python3", str(example)], cwd=tmp_path, env=environment,
                          capture_output=True, text=True, timeout=240)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip().splitlines()[-1] == "2 records skipped"
    written = [json.loads(text) for path in (tmp_path / "expanded").iterdir()
               for text in path.read_text().splitlines()]
    assert written == [[{"@id": "https://example.org/ada", "https://example.org/vocab#knows": [
        {"@id": "https://example.org/bob"}]}]]
