#!/usr/bin/env python3
"""Runs the expansion benchmarks and prints a summary table.

    python3 bench/report.py BUILD_DIR [--min-time SECONDS] [--json FILE]
                                      [--no-memory]

BUILD_DIR is a build configured with -DORVID_BUILD_BENCHMARKS=ON, holding
bench/expand_bench, bench/generate and cli/orvid. Speeds are of input bytes
(1 MB = 10^6 bytes) over CPU time. Peak memory is measured by running the
command-line tool on a generated 60 MB document, and so is its wall time,
on one thread and on every core. Exits non-zero when a benchmark reports an
error.
"""

import argparse
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

ROWS = ["20KB", "2MB", "60MB", "stream"]
STEPS = ["Parse", "Write", "Expand", "WholePath", "Floor"]
LARGE_BYTES = 60_000_000

UNIT_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def run_benchmarks(binary, min_time):
    command = [binary, "--benchmark_format=json", f"--benchmark_min_time={min_time}"]
    print("running:", " ".join(command), file=sys.stderr, flush=True)
    done = subprocess.run(command, stdout=subprocess.PIPE, check=False)
    try:
        report = json.loads(done.stdout)
    except json.JSONDecodeError:
        sys.exit(f"report.py: {binary} exited with {done.returncode} and wrote no JSON report")
    return report, done.returncode


def seconds(entry):
    """CPU seconds per iteration."""
    return entry["cpu_time"] * UNIT_SECONDS[entry.get("time_unit", "ns")]


def megabytes_per_second(entry):
    return entry["input_bytes"] / seconds(entry) / 1e6


def ratio(a, b):
    return f"{a / b:.2f}" if a is not None and b else "-"


def peak_memory(build, workdir):
    """Peak resident bytes of `orvid expand` on a generated 60 MB document,
    and the document's size."""
    generate = os.path.join(build, "bench", "generate")
    cli = os.path.join(build, "cli", "orvid")
    if not os.access(cli, os.X_OK):
        return None, None, f"{cli} not built (target orvid_cli)"
    document = os.path.join(workdir, "document-60MB.jsonld")
    subprocess.run([generate, "document", str(LARGE_BYTES), document], check=True)
    size = os.path.getsize(document)

    time_tool = "/usr/bin/time"
    with open(os.devnull, "wb") as sink:
        if os.access(time_tool, os.X_OK):
            done = subprocess.run([time_tool, "-v", cli, "expand", document], stdout=sink,
                                  stderr=subprocess.PIPE, text=True, check=False)
            if done.returncode != 0:
                return None, size, "orvid expand failed: " + done.stderr.strip().splitlines()[0]
            for line in done.stderr.splitlines():
                if "Maximum resident set size" in line:
                    return int(line.split(":")[-1]) * 1024, size, "/usr/bin/time -v"
            return None, size, "no resident set size in the output of /usr/bin/time"
        done = subprocess.run([cli, "expand", document], stdout=sink, check=False)
        if done.returncode != 0:
            return None, size, "orvid expand failed"
        # On Linux ru_maxrss is in kilobytes: the largest of the children so far.
        return resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024, size, "getrusage"


def tool_times(build, workdir, runs=3):
    """Best wall time of `orvid expand` on the document peak_memory wrote,
    on one thread and on every core."""
    cli = os.path.join(build, "cli", "orvid")
    document = os.path.join(workdir, "document-60MB.jsonld")
    if not os.access(cli, os.X_OK) or not os.path.exists(document):
        return {}
    times = {}
    with open(os.devnull, "wb") as sink:
        for label, extra in (("1 thread", ["--jobs", "1"]), (f"{os.cpu_count()} threads", [])):
            best = None
            for _ in range(runs):
                start = time.perf_counter()
                done = subprocess.run([cli, "expand", *extra, document], stdout=sink,
                                      stderr=subprocess.DEVNULL, check=False)
                elapsed = time.perf_counter() - start
                if done.returncode != 0:
                    break
                best = elapsed if best is None else min(best, elapsed)
            if best is not None:
                times[label] = best
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", help="the build directory")
    parser.add_argument("--min-time", default="0.5", help="benchmark_min_time (seconds)")
    parser.add_argument("--json", help="also save the raw benchmark report here")
    parser.add_argument("--no-memory", action="store_true", help="skip the peak-memory run")
    args = parser.parse_args()

    binary = os.path.join(args.build, "bench", "expand_bench")
    report, status = run_benchmarks(binary, args.min_time)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump(report, out, indent=2)

    results = {}
    errors = []
    for entry in report.get("benchmarks", []):
        if entry.get("error_occurred"):
            errors.append(f"{entry['name']}: {entry.get('error_message', 'error')}")
            continue
        if entry.get("run_type", "iteration") == "iteration":
            results[entry["name"]] = entry

    def get(name):
        return results.get(name)

    def time_of(name):
        entry = get(name)
        return seconds(entry) if entry else None

    print()
    print("Throughput, MB/s of input (CPU time; 1 MB = 10^6 bytes)")
    header = f"{'input':<8}{'size':>10}" + "".join(f"{s:>11}" for s in STEPS)
    header += f"{'E/(P+W)':>10}{'WP/Floor':>10}"
    print(header)
    print("-" * len(header))
    for row in ROWS:
        line = f"{row:<8}"
        some = next((get(f"{s}/{row}") for s in STEPS if get(f"{s}/{row}")), None)
        line += f"{some['input_bytes'] / 1e6:>8.2f}MB" if some else f"{'-':>10}"
        for step in STEPS:
            entry = get(f"{step}/{row}")
            line += f"{megabytes_per_second(entry):>11.1f}" if entry else f"{'-':>11}"
        parse, write = time_of(f"Parse/{row}"), time_of(f"Write/{row}")
        expand = time_of(f"Expand/{row}")
        both = parse + write if parse is not None and write is not None else None
        line += f"{ratio(expand, both):>10}"
        line += f"{ratio(time_of(f'WholePath/{row}'), time_of(f'Floor/{row}')):>10}"
        print(line)
    print("  E/(P+W): Expand time / (Parse + Write) time; WP/Floor: WholePath time / Floor time")
    print("  stream: 10,000 documents of one line each, processed one after another")

    print()
    large, medium = get("WholePath/60MB"), get("WholePath/2MB")
    if large and medium:
        size_ratio = large["input_bytes"] / medium["input_bytes"]
        time_ratio = seconds(large) / seconds(medium)
        print(f"WholePath 60 MB / 2 MB time: {time_ratio:.1f} "
              f"(inputs {size_ratio:.1f}x larger; per byte {time_ratio / size_ratio:.2f}x)")
    small, big = time_of("ContextParse/200"), time_of("ContextParse/2000")
    if small and big:
        print(f"Context processing, 2,000 / 200 terms time: {big / small:.1f} "
              f"(200 terms: {small * 1e6:.0f} us; 2,000 terms: {big * 1e6:.0f} us)")
    inverse, serialize = time_of("GetInverse/2000"), time_of("Serialize/2000")
    if inverse:
        print(f"getInverse, 2,000 terms (fresh clone each time): {inverse * 1e3:.2f} ms")
    if serialize:
        print(f"serialize, 2,000 terms (inverse already built): {serialize * 1e3:.2f} ms")
    remote = time_of("RemoteContextStream/2000")
    if remote:
        print(f"5,000 documents naming one 2,000-term remote context (kept by the loader): "
              f"{remote * 1e3:.1f} ms")
    few, many = time_of("ManyRemoteContexts/2000"), time_of("ManyRemoteContexts/20000")
    if few and many:
        print(f"One context naming 20,000 / 2,000 distinct remote contexts time: {many / few:.1f} "
              f"(20,000: {many * 1e3:.1f} ms)")
    embedded = get("Expand/embedded")
    if embedded:
        line = (f"Embedded contexts (2,000 nodes, 1,000-term document context, "
                f"{embedded['input_bytes'] / 1e6:.2f} MB): Expand {megabytes_per_second(embedded):.1f} MB/s")
        whole = get("WholePath/embedded")
        if whole:
            line += f", WholePath {megabytes_per_second(whole):.1f} MB/s"
        print(line)

    if not args.no_memory:
        workdir = tempfile.mkdtemp(prefix="orvid-bench-")
        try:
            peak, size, how = peak_memory(args.build, workdir)
            times = tool_times(args.build, workdir)
        finally:
            shutil.rmtree(workdir, ignore_errors=True)
        if peak is None:
            print(f"Peak memory of orvid expand on 60 MB: not measured ({how})")
        else:
            print(f"Peak memory of orvid expand on {size / 1e6:.0f} MB: {peak / 2**20:.0f} MiB, "
                  f"{peak / size:.1f}x the input ({how})")
        if times:
            print("orvid expand on 60 MB, wall time (best of 3): " +
                  ", ".join(f"{label} {seconds:.2f} s" for label, seconds in times.items()))

    if errors or status != 0:
        print(file=sys.stderr)
        for error in errors:
            print(f"report.py: benchmark failed: {error}", file=sys.stderr)
        if not errors:
            print(f"report.py: expand_bench exited with {status}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
