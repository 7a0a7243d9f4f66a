#!/usr/bin/python3
"""Measures the Python module against the library and prints a table.

    /usr/bin/python3 python/bench.py [BUILD_DIR] [--runs N] [--dask-threads N]

BUILD_DIR (default: build) is a release build with the benchmarks and the
module (scripts/build release). The documents are the benchmark
generator's: 2 MB and 60 MB, and a stream of 10,000 lines. Rows:

- expand, Python objects to Python objects (`orvid.expand`), and JSON
  text to JSON text (`orvid.expand_json`, bytes in and out; str in and out
  beside it), against the library's whole path on one thread (parse,
  expand, write: expand_bench's WholePath, the path `orvid expand` runs);
  targets 2x and 1.2x;
- four Python threads expanding against one doing the same work (the GIL
  is released while the library works);
- the stream through `orvid.dask.expand_bag` to files on a LocalCluster of
  two worker processes against one (one task at a time per worker, each on
  --dask-threads threads); target 1.6x.

Times are wall-clock, best of --runs runs; figures on a shared machine
move between runs, so compare ratios taken in one run.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import threading
import time


def best(function, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        result = function()
        times.append(time.perf_counter() - start)
        del result
    return min(times)


def library_whole_path(build):
    """Seconds per document of expand_bench's WholePath on 2 MB and 60 MB."""
    binary = os.path.join(build, "bench", "expand_bench")
    done = subprocess.run([binary, "--benchmark_filter=^WholePath/(2MB|60MB)$",
                           "--benchmark_format=json", "--benchmark_repetitions=3",
                           "--benchmark_report_aggregates_only=false"],
                          stdout=subprocess.PIPE, check=True)
    seconds = {}
    for entry in json.loads(done.stdout)["benchmarks"]:
        if entry.get("run_type") != "iteration":
            continue
        name = entry["run_name"].split("/")[1]
        unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[entry["time_unit"]]
        value = entry["real_time"] * unit
        seconds[name] = min(seconds.get(name, value), value)
    return seconds


def threaded(function, threads, rounds):
    def work():
        for _ in range(rounds):
            function()

    workers = [threading.Thread(target=work) for _ in range(threads)]
    start = time.perf_counter()
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    return time.perf_counter() - start


def dask_times(stream, workers_list, threads, runs, workdir):
    import dask.bag as db
    from distributed import Client, LocalCluster

    import orvid.dask as od

    times = {}
    for workers in workers_list:
        cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None)
        with Client(cluster):
            def run():
                lines = db.read_text(stream, blocksize=1_000_000)
                out = os.path.join(workdir, f"out-{workers}", "*.ndjson")
                od.expand_bag(lines, threads=threads).to_textfiles(out, last_endline=True)

            run()  # the workers import orvid and warm up
            times[workers] = best(run, runs)
        cluster.close()
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--dask-threads", type=int,
                        default=max(1, min(4, len(os.sched_getaffinity(0)) // 2)))
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(build, "python"))
    import orvid

    rows = []
    with tempfile.TemporaryDirectory() as workdir:
        generate = os.path.join(build, "bench", "generate")
        paths = {}
        for name, size in (("2MB", 2_000_000), ("60MB", 60_000_000)):
            paths[name] = os.path.join(workdir, f"document-{name}.jsonld")
            subprocess.run([generate, "document", str(size), paths[name]], check=True)
        stream = os.path.join(workdir, "stream.ndjson")
        subprocess.run([generate, "stream", "10000", stream], check=True)

        print("running: expand_bench WholePath", file=sys.stderr, flush=True)
        library = library_whole_path(build)
        for name in ("2MB", "60MB"):
            print(f"running: the module on {name}", file=sys.stderr, flush=True)
            runs = args.runs if name == "2MB" else max(2, args.runs // 2)
            with open(paths[name], "rb") as file:
                raw = file.read()
            text = raw.decode()
            document = json.loads(text)
            objects = best(lambda: orvid.expand(document), runs)
            as_bytes = best(lambda: orvid.expand_json(raw), runs)
            as_str = best(lambda: orvid.expand_json(text), runs)
            base = library[name]
            rows.append((f"expand {name}: library whole path", base, None, ""))
            rows.append((f"expand {name}: objects -> objects", objects, objects / base, "<= 2.0"))
            rows.append((f"expand {name}: bytes -> bytes", as_bytes, as_bytes / base, "<= 1.2"))
            rows.append((f"expand {name}: str -> str", as_str, as_str / base, ""))

        print("running: threads", file=sys.stderr, flush=True)
        with open(paths["2MB"], "rb") as file:
            raw = file.read()
        document = json.loads(raw)
        rounds = 8
        for label, function in (("bytes", lambda: orvid.expand_json(raw)),
                                ("objects", lambda: orvid.expand(document))):
            one = min(threaded(function, 1, 4 * rounds) for _ in range(2))
            four = min(threaded(function, 4, rounds) for _ in range(2))
            rows.append((f"2MB x{4 * rounds} {label}: 1 thread", one, None, ""))
            rows.append((f"2MB x{4 * rounds} {label}: 4 threads", four, one / four,
                         "speed-up"))

        print("running: dask", file=sys.stderr, flush=True)
        times = dask_times(stream, (1, 2), args.dask_threads, max(3, args.runs // 2), workdir)
        rows.append((f"stream, dask, 1 worker x {args.dask_threads} threads", times[1], None, ""))
        rows.append((f"stream, dask, 2 workers x {args.dask_threads} threads", times[2],
                     times[1] / times[2], ">= 1.6 speed-up"))

    width = max(len(row[0]) for row in rows)
    print(f"{'':{width}}  {'seconds':>9}  {'ratio':>6}  target")
    for label, seconds, ratio, target in rows:
        shown = f"{ratio:6.2f}" if ratio is not None else f"{'':6}"
        print(f"{label:{width}}  {seconds:9.3f}  {shown}  {target}")


if __name__ == "__main__":
    main()
