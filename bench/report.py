#!/usr/bin/env python3
"""Runs the expansion benchmarks and prints a summary table.

    python3 bench/report.py BUILD_DIR [--min-time SECONDS] [--json FILE]
                                      [--no-memory]

BUILD_DIR is a build configured with -DORVID_BUILD_BENCHMARKS=ON, holding
bench/expand_bench, bench/generate and cli/orvid. Speeds are of input bytes
(1 MB = 10^6 bytes) over CPU time. Compaction and flattening are set
against expansion's whole path, with the targets for each. Peak memory is
measured by running the command-line tool (`orvid expand`, `orvid
flatten` and `orvid to-rdf`) on a generated 60 MB document, and so is the
wall time of `orvid expand` and `orvid to-rdf`, on one thread and on every
core, and of `orvid to-rdf --ndjson` on a 10,000-line stream; and the wall time and
peak memory of `orvid expand --processing-mode json-ld-1.1 --ndjson` on 10,000
generated credentials, their two remote contexts given with --preload. Exits
non-zero when a benchmark reports an error.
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

# Whole paths of compaction and flattening, and the targets they are held
# to: time over expansion's whole path on the same document, and time on
# 60 MB over time on 2 MB.
SHAPING_ROWS = ["20KB", "2MB", "60MB"]
SHAPING_TARGETS = {"Compact": 1.5, "Flatten": 2.5}
GROWTH_TARGET = 35.0

# json-ld-1.1 mode against json-ld-1.0 mode, compaction and flattening on
# the same documents; framing the 60 MB document by type, with one
# embedded property, against flattening it, and its peak memory against
# the input.
MODE_TARGET = 1.1
FRAME_TARGET = 3.0
FRAME_MEMORY_TARGET = 8.0
# The frame of the Frame rows of expand_bench: every person, their address
# embedded.
FRAME = {"@type": "http://xmlns.com/foaf/0.1/Person", "@explicit": True,
         "http://schema.org/address": {}}

# orvid to-rdf against orvid expand on the 60 MB document, and to-rdf
# --ndjson on 2 threads against 1.
RDF_TARGET = 1.5
RDF_STREAM_TARGET = 1.7

# Canonicalisation of 100,000 quads with 20,000 blank nodes against reading
# and writing their N-Quads, and its peak memory against their text.
CANON_TARGET = 3.0
CANON_MEMORY_TARGET = 10.0

# Credential-shaped documents, one a line, naming two JSON-LD 1.1 contexts.
CREDENTIAL_LINES = 10_000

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


def generate_large(build, workdir):
    """Writes the 60 MB document the tool runs on; its path and size."""
    generate = os.path.join(build, "bench", "generate")
    document = os.path.join(workdir, "document-60MB.jsonld")
    subprocess.run([generate, "document", str(LARGE_BYTES), document], check=True)
    return document, os.path.getsize(document)


def peak_memory(build, document, command, extra=()):
    """Peak resident bytes of `orvid COMMAND EXTRA...` on `document`, and how
    they were measured (or why they were not)."""
    cli = os.path.join(build, "cli", "orvid")
    if not os.access(cli, os.X_OK):
        return None, f"{cli} not built (target orvid_cli)"
    time_tool = "/usr/bin/time"
    with open(os.devnull, "wb") as sink:
        if os.access(time_tool, os.X_OK):
            done = subprocess.run([time_tool, "-v", cli, command, *extra, document], stdout=sink,
                                  stderr=subprocess.PIPE, text=True, check=False)
            if done.returncode != 0:
                lines = done.stderr.strip().splitlines()
                return None, f"orvid {command} failed: " + (lines[0] if lines else "no message")
            for line in done.stderr.splitlines():
                if "Maximum resident set size" in line:
                    return int(line.split(":")[-1]) * 1024, "/usr/bin/time -v"
            return None, "no resident set size in the output of /usr/bin/time"
        if command != "expand" or extra:
            # getrusage gives the largest child so far, not this one.
            return None, "/usr/bin/time not found"
        done = subprocess.run([cli, command, *extra, document], stdout=sink, check=False)
        if done.returncode != 0:
            return None, f"orvid {command} failed"
        # On Linux ru_maxrss is in kilobytes: the largest of the children so far.
        return resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024, "getrusage"


def best_wall_time(command, runs=3):
    """Best wall time of running `command` (output discarded); None when it
    fails."""
    best = None
    with open(os.devnull, "wb") as sink:
        for _ in range(runs):
            start = time.perf_counter()
            done = subprocess.run(command, stdout=sink, stderr=subprocess.DEVNULL, check=False)
            elapsed = time.perf_counter() - start
            if done.returncode != 0:
                return None
            best = elapsed if best is None else min(best, elapsed)
    return best


def tool_times(build, workdir, command="expand", runs=3):
    """Best wall time of `orvid COMMAND` on the document generate_large
    wrote, on one thread and on every core."""
    cli = os.path.join(build, "cli", "orvid")
    document = os.path.join(workdir, "document-60MB.jsonld")
    if not os.access(cli, os.X_OK) or not os.path.exists(document):
        return {}
    times = {}
    for label, extra in (("1 thread", ["--jobs", "1"]), (f"{os.cpu_count()} threads", [])):
        best = best_wall_time([cli, command, *extra, document], runs)
        if best is not None:
            times[label] = best
    return times


def stream_times(build, workdir, command, threads=(1, 2), runs=3):
    """Best wall time of `orvid COMMAND --ndjson -j N` on a generated
    10,000-line stream, for each N."""
    cli = os.path.join(build, "cli", "orvid")
    stream = os.path.join(workdir, "stream.ndjson")
    if not os.path.exists(stream):
        generate = os.path.join(build, "bench", "generate")
        subprocess.run([generate, "stream", "10000", stream], check=True)
    times = {}
    for n in threads:
        best = best_wall_time([cli, command, "--ndjson", "--jobs", str(n), stream], runs)
        if best is not None:
            times[n] = best
    return times


def credential_tool(build, workdir, runs=3):
    """Best wall time of `orvid expand --processing-mode json-ld-1.1 --ndjson`
    on generated credentials, on one thread and on every core, and its peak
    memory on every core; ({}, (None, why)) when it cannot run."""
    cli = os.path.join(build, "cli", "orvid")
    if not os.access(cli, os.X_OK):
        return {}, (None, f"{cli} not built (target orvid_cli)")
    generate = os.path.join(build, "bench", "generate")
    stream = os.path.join(workdir, "credentials.ndjson")
    done = subprocess.run([generate, "credentials", str(CREDENTIAL_LINES), stream],
                          stdout=subprocess.PIPE, text=True, check=True)
    # The contexts' --preload arguments, as generate prints them.
    expand = ["--processing-mode", "json-ld-1.1", "--ndjson", *done.stdout.split()]
    times = {}
    for label, extra in (("1 thread", ["--jobs", "1"]), (f"{os.cpu_count()} threads", [])):
        best = best_wall_time([cli, "expand", *expand, *extra, stream], runs)
        if best is not None:
            times[label] = best
    return times, peak_memory(build, stream, "expand", expand)


def print_credentials(get):
    """The credential rows: MB/s of input and documents per second."""
    rows = [(f"Credentials/{CREDENTIAL_LINES}", "Expand"),
            (f"CredentialsWholePath/{CREDENTIAL_LINES}", "WholePath")]
    shown = []
    size = None
    for name, label in rows:
        entry = get(name)
        if entry:
            size = entry["input_bytes"]
            shown.append(f"{label} {megabytes_per_second(entry):.1f} MB/s, "
                         f"{entry['documents'] / seconds(entry):,.0f} documents/s")
    if shown:
        print(f"Credentials ({CREDENTIAL_LINES:,} lines naming two remote JSON-LD 1.1 contexts, "
              f"{size / 1e6:.2f} MB, json-ld-1.1 mode): " + "; ".join(shown))


def print_rdf(expand_times, rdf_times, rdf_peak, size, stream):
    """orvid to-rdf against orvid expand, and its NDJSON scaling."""
    print()
    print("Conversion to RDF (orvid to-rdf), wall time, best of 3")
    ratios = []
    for label, expand in expand_times.items():
        rdf = rdf_times.get(label)
        if rdf is None:
            continue
        ratios.append(rdf / expand)
        print(f"  60 MB, {label}: to-rdf {rdf:.2f} s, expand {expand:.2f} s, "
              f"to-rdf / expand {rdf / expand:.2f}")
    print(f"  Target to-rdf / expand <= {RDF_TARGET}: "
          f"{', '.join(f'{r:.2f}' for r in ratios) or '-'}  {verdict(ratios, RDF_TARGET)}")
    if rdf_peak[0] is not None:
        print(f"  Peak memory of orvid to-rdf on {size / 1e6:.0f} MB: "
              f"{rdf_peak[0] / 2**20:.0f} MiB, {rdf_peak[0] / size:.1f}x the input ({rdf_peak[1]})")
    if 1 in stream and 2 in stream:
        speedup = stream[1] / stream[2]
        print(f"  10,000-line stream, to-rdf --ndjson: 1 thread {stream[1]:.2f} s, 2 threads "
              f"{stream[2]:.2f} s, speed-up {speedup:.2f} (target >= {RDF_STREAM_TARGET}: "
              f"{'met' if speedup >= RDF_STREAM_TARGET else 'missed'})")


def verdict(values, target):
    """Whether every measured value is within the target."""
    measured = [v for v in values if v is not None]
    if not measured:
        return "not measured"
    return "met" if all(v <= target for v in measured) else "missed"


def print_shaping(get, time_of):
    """Compaction and flattening against expansion's whole path."""
    print()
    print("Compaction and flattening, whole path (parse, compact or flatten, write), "
          "MB/s of input")
    header = f"{'input':<8}{'size':>10}{'Compact':>11}{'Flatten':>11}{'C/WP':>10}{'F/WP':>10}"
    print(header)
    print("-" * len(header))
    for row in SHAPING_ROWS:
        whole = get(f"WholePath/{row}")
        line = f"{row:<8}"
        line += f"{whole['input_bytes'] / 1e6:>8.2f}MB" if whole else f"{'-':>10}"
        for step in SHAPING_TARGETS:
            entry = get(f"{step}/{row}")
            line += f"{megabytes_per_second(entry):>11.1f}" if entry else f"{'-':>11}"
        for step in SHAPING_TARGETS:
            line += f"{ratio(time_of(f'{step}/{row}'), time_of(f'WholePath/{row}')):>10}"
        print(line)
    print("  C/WP, F/WP: Compact or Flatten time / WholePath time on the same document; "
          "compacted with its own context, flattened without one")

    print()
    print("Targets (on 2 MB and 60 MB):")
    for step, target in SHAPING_TARGETS.items():
        values = []
        for row in ("2MB", "60MB"):
            step_time, whole = time_of(f"{step}/{row}"), time_of(f"WholePath/{row}")
            values.append(step_time / whole if step_time and whole else None)
        shown = ", ".join("-" if v is None else f"{v:.2f}" for v in values)
        print(f"  {step} / WholePath time <= {target}: {shown}  {verdict(values, target)}")
    growth = {}
    for step in ["WholePath", *SHAPING_TARGETS]:
        large, medium = time_of(f"{step}/60MB"), time_of(f"{step}/2MB")
        growth[step] = large / medium if large and medium else None
    shown = ", ".join(f"{step} {'-' if v is None else f'{v:.1f}'}" for step, v in growth.items())
    print(f"  60 MB / 2 MB time <= {GROWTH_TARGET:.0f}: {shown}  "
          f"{verdict(list(growth.values()), GROWTH_TARGET)}")

    for step in ("Compact", "Flatten"):
        values = []
        for row in ("2MB", "60MB"):
            v11, v10 = time_of(f"{step}11/{row}"), time_of(f"{step}/{row}")
            values.append(v11 / v10 if v11 and v10 else None)
        shown = ", ".join("-" if v is None else f"{v:.2f}" for v in values)
        print(f"  {step} json-ld-1.1 / json-ld-1.0 time <= {MODE_TARGET}: {shown}  "
              f"{verdict(values, MODE_TARGET)}")
    frame, flatten = time_of("Frame/60MB"), time_of("Flatten/60MB")
    frame_ratio = frame / flatten if frame and flatten else None
    print(f"  Frame / Flatten time on 60 MB <= {FRAME_TARGET}: "
          f"{'-' if frame_ratio is None else f'{frame_ratio:.2f}'}  "
          f"{verdict([frame_ratio], FRAME_TARGET)}")

    # Per value: the document's compaction less what does not depend on it
    # (the one-node compaction), with and without its expansion (measured
    # apart, so that figure is the noisier), over the values the document
    # asks a term for beyond the one node's.
    expand = time_of("TermSelectionExpand")
    whole_per, compact_per = {}, {}
    for terms in (200, 2000):
        whole, fixed = get(f"TermSelection/{terms}"), get(f"TermSelectionFixed/{terms}")
        if whole and fixed:
            selections = whole["selections"] - fixed["selections"]
            whole_per[terms] = (seconds(whole) - seconds(fixed)) / selections
            if expand:
                compact_per[terms] = (seconds(whole) - seconds(fixed) - expand) / selections
    if len(whole_per) == 2:
        line = (f"  Term selection, 2,000 / 200 terms time per value: "
                f"{whole_per[2000] / whole_per[200]:.2f} (flat is 1; {whole_per[200] * 1e9:.0f} ns "
                f"and {whole_per[2000] * 1e9:.0f} ns, context processing left out")
        if len(compact_per) == 2:
            line += (f"; without expansion {compact_per[2000] / compact_per[200]:.2f}: "
                     f"{compact_per[200] * 1e9:.0f} ns and {compact_per[2000] * 1e9:.0f} ns")
        print(line + ")")


def print_canonicalization(build, min_time):
    """Canonicalisation against reading and writing the same N-Quads, and
    its growth on many symmetric components."""
    binary = os.path.join(build, "bench", "canonize_bench")
    if not os.access(binary, os.X_OK):
        print()
        print(f"Canonicalisation: not measured ({binary} not built)")
        return []
    report, status = run_benchmarks(binary, min_time)
    entries = {e["name"]: e for e in report.get("benchmarks", [])
               if e.get("run_type", "iteration") == "iteration" and not e.get("error_occurred")}
    errors = [f"{e['name']}: {e.get('error_message', 'error')}"
              for e in report.get("benchmarks", []) if e.get("error_occurred")]
    if status != 0 and not errors:
        errors.append(f"canonize_bench exited with {status}")

    def ms(name):
        return seconds(entries[name]) * 1e3 if name in entries else None

    print()
    print("Canonicalisation (RDFC-1.0), CPU time")
    canon, canon384 = ms("Canonicalize/distinct"), ms("Canonicalize384/distinct")
    read, write = ms("ReadNQuads/distinct"), ms("WriteNQuads/distinct")
    if canon and read and write:
        entry = entries["Canonicalize/distinct"]
        print(f"  {entry['quads']:.0f} quads, {entry['blank_nodes']:.0f} blank nodes, "
              f"{entry['nquads_bytes'] / 1e6:.1f} MB of N-Quads: canonicalise {canon:.1f} ms "
              f"(SHA-384 {canon384:.1f} ms), read {read:.1f} ms, write {write:.1f} ms")
        ratio_value = canon / (read + write)
        print(f"  Target canonicalise / (read + write) <= {CANON_TARGET}: {ratio_value:.2f}  "
              f"{verdict([ratio_value], CANON_TARGET)}")
        peak = entry.get("peak_heap_per_byte")
        if peak:
            print(f"  Target peak heap <= {CANON_MEMORY_TARGET:.0f}x the N-Quads text: {peak:.1f}x  "
                  f"{verdict([peak], CANON_MEMORY_TARGET)}")
    small, large = ms("Canonicalize/symmetric/2000"), ms("Canonicalize/symmetric/20000")
    if small and large:
        a, b = entries["Canonicalize/symmetric/2000"], entries["Canonicalize/symmetric/20000"]
        print(f"  Symmetric components (rings, cliques), {b['quads'] / a['quads']:.0f}x as many: "
              f"{small:.1f} ms and {large:.1f} ms, {large / small:.1f}x the time")
    return errors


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
    for step in SHAPING_TARGETS:
        large, medium = get(f"{step}/60MB"), get(f"{step}/2MB")
        if large and medium:
            size_ratio = large["input_bytes"] / medium["input_bytes"]
            time_ratio = seconds(large) / seconds(medium)
            print(f"{step} 60 MB / 2 MB time: {time_ratio:.1f} "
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
    for name, how in (("CompactStreamRemote/2000", "its address, through the loader"),
                      ("CompactStreamInline/2000", "the context itself")):
        loop = time_of(name)
        if loop:
            print(f"API::Compact of 5,000 records, one call each, with one 2,000-term context "
                  f"({how}): {loop * 1e3:.0f} ms, {loop / 5000 * 1e6:.0f} us a record")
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
    print_credentials(get)

    print_shaping(get, time_of)
    errors += print_canonicalization(args.build, args.min_time)

    if not args.no_memory:
        print()
        workdir = tempfile.mkdtemp(prefix="orvid-bench-")
        try:
            document, size = generate_large(args.build, workdir)
            peaks = {command: peak_memory(args.build, document, command)
                     for command in ("expand", "flatten", "to-rdf")}
            frame_file = os.path.join(workdir, "frame.json")
            with open(frame_file, "w", encoding="utf-8") as out:
                json.dump(FRAME, out)
            peaks["frame"] = peak_memory(args.build, document, "frame", ("-f", frame_file))
            times = tool_times(args.build, workdir)
            rdf_times = tool_times(args.build, workdir, "to-rdf")
            stream = stream_times(args.build, workdir, "to-rdf")
            credential_times, credential_peak = credential_tool(args.build, workdir)
        finally:
            shutil.rmtree(workdir, ignore_errors=True)
        for command, (peak, how) in peaks.items():
            if command == "to-rdf":
                continue
            if peak is None:
                print(f"Peak memory of orvid {command} on 60 MB: not measured ({how})")
            else:
                line = (f"Peak memory of orvid {command} on {size / 1e6:.0f} MB: "
                        f"{peak / 2**20:.0f} MiB, {peak / size:.1f}x the input ({how})")
                if command == "frame":
                    line += (f"; target <= {FRAME_MEMORY_TARGET:.0f}x: "
                             f"{verdict([peak / size], FRAME_MEMORY_TARGET)}")
                print(line)
        if times:
            print("orvid expand on 60 MB, wall time (best of 3): " +
                  ", ".join(f"{label} {seconds:.2f} s" for label, seconds in times.items()))
        print_rdf(times, rdf_times, peaks["to-rdf"], size, stream)
        print()
        line = (f"orvid expand --processing-mode json-ld-1.1 --ndjson on {CREDENTIAL_LINES:,} "
                "credentials, wall time (best of 3): ")
        line += ", ".join(f"{label} {seconds:.2f} s"
                          for label, seconds in credential_times.items()) or "not measured"
        if credential_peak[0] is not None:
            line += (f"; peak memory {credential_peak[0] / 2**20:.0f} MiB "
                     f"({credential_peak[1]})")
        else:
            line += f"; peak memory not measured ({credential_peak[1]})"
        print(line)

    if errors or status != 0:
        print(file=sys.stderr)
        for error in errors:
            print(f"report.py: benchmark failed: {error}", file=sys.stderr)
        if not errors:
            print(f"report.py: a benchmark exited with {status}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
