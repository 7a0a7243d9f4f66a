#!/usr/bin/env python3
"""Times the tool compacting a stream of small records with one large context.

    python3 bench/compact_stream.py BUILD_DIR [--records N] [--terms N]
                                              [--single N] [--runs N]

BUILD_DIR is a build configured with -DORVID_BUILD_BENCHMARKS=ON, holding
bench/generate and cli/orvid. The records (5,000 by default) each name one
remote context of 2,000 terms, which --preload answers from a local file,
so no network is used. Whole-process wall time, best of --runs, of:

  - `orvid compact --ndjson` and `orvid flatten --ndjson` on the stream, on
    one thread and on two;
  - one `orvid compact` process per record (the way to compact a stream
    without --ndjson), for the first --single records (default: all of
    them), scaled to the whole stream when fewer.

The lines --ndjson writes are checked against the one-record runs. Exits
non-zero when a run fails or the outputs differ.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

CONTEXT_IRI = "https://w3id.org/remote/records.jsonld"
THREADS = (1, 2)


def write_inputs(build, workdir, records, terms):
    """The context file and the stream; their paths, and the stream's lines."""
    generate = os.path.join(build, "bench", "generate")
    terms_file = os.path.join(workdir, "terms.json")
    subprocess.run([generate, "context", str(terms), terms_file], check=True)
    with open(terms_file, encoding="utf-8") as source:
        local = json.load(source)
    context = os.path.join(workdir, "context.jsonld")
    with open(context, "w", encoding="utf-8") as out:
        json.dump({"@context": local}, out)
    lines = []
    for i in range(records):
        lines.append(json.dumps({
            "@context": CONTEXT_IRI,
            "@id": f"https://w3id.org/records/{i}",
            "issuer": f"https://w3id.org/people/{i % 97}",
            "nonce": f"n{i}",
            "domain": f"https://w3id.org/domains/{i % 13}",
            "created3": f"day {i % 365}",
        }))
    stream = os.path.join(workdir, "records.ndjson")
    with open(stream, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
    return context, stream, lines


def timed(command, stdin=None):
    """Wall time and standard output of `command`; exits on a failure."""
    start = time.perf_counter()
    done = subprocess.run(command, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=False)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"compact_stream.py: {' '.join(command)} exited with {done.returncode}: "
                 f"{done.stderr.decode(errors='replace').strip()}")
    return elapsed, done.stdout


def best(command, runs):
    """Best wall time of `runs` runs of `command`, and its output."""
    times, output = [], None
    for _ in range(runs):
        elapsed, output = timed(command)
        times.append(elapsed)
    return min(times), output


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", help="the build directory")
    parser.add_argument("--records", type=int, default=5000, help="records in the stream")
    parser.add_argument("--terms", type=int, default=2000, help="terms of the context")
    parser.add_argument("--single", type=int, default=None,
                        help="records run one process each (default: all)")
    parser.add_argument("--runs", type=int, default=3, help="runs of each --ndjson command")
    args = parser.parse_args()

    cli = os.path.join(args.build, "cli", "orvid")
    if not os.access(cli, os.X_OK):
        sys.exit(f"compact_stream.py: {cli} not built (target orvid_cli)")
    single = args.records if args.single is None else min(args.single, args.records)
    workdir = tempfile.mkdtemp(prefix="orvid-compact-stream-")
    try:
        context, stream, lines = write_inputs(args.build, workdir, args.records, args.terms)
        loader = ["--offline", "--preload", f"{CONTEXT_IRI}={context}"]
        compact = [cli, "compact", *loader, "-c", CONTEXT_IRI]
        flatten = [cli, "flatten", *loader, "-c", CONTEXT_IRI]

        print(f"{args.records:,} records naming one {args.terms:,}-term remote context "
              f"(--preload), whole-process wall time, best of {args.runs}")
        results = {}
        for name, command in (("compact", compact), ("flatten", flatten)):
            for jobs in THREADS:
                elapsed, output = best([*command, "--ndjson", "-j", str(jobs), stream], args.runs)
                results[(name, jobs)] = (elapsed, output)
                print(f"  orvid {name} --ndjson -j {jobs}: {elapsed:.2f} s "
                      f"({elapsed / args.records * 1e6:.0f} us a record)")

        print(f"  one orvid compact process per record, {single:,} of them:", end=" ", flush=True)
        total = 0.0
        outputs = []
        for line in lines[:single]:
            elapsed, output = timed([*compact, "-"], stdin=line.encode())
            total += elapsed
            outputs.append(output)
        scaled = total * args.records / single
        print(f"{total:.2f} s" + (f", {scaled:.2f} s scaled to {args.records:,}"
                                  if single < args.records else "") +
              f" ({total / single * 1e6:.0f} us a record)")
        ndjson = results[("compact", 1)][0]
        print(f"  one process per record / --ndjson -j 1: {scaled / ndjson:.1f}x")

        # Each line of the stream's output is what that record gives alone.
        got = results[("compact", 1)][1].splitlines(keepends=True)[:single]
        if got != outputs:
            sys.exit("compact_stream.py: orvid compact --ndjson and one-record runs differ")
        for jobs in THREADS:
            if results[("compact", jobs)][1] != results[("compact", 1)][1]:
                sys.exit(f"compact_stream.py: orvid compact --ndjson -j {jobs} differs from -j 1")
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
