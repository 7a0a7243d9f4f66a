"""Expands the NDJSON records of records/*.ndjson into expanded/*.ndjson on
a Dask cluster of two worker processes on this machine, leaving out the
records that fail and saying how many they were."""

import dask.bag as db
from distributed import Client, LocalCluster

import orvid
import orvid.dask

context = {"@vocab": "https://example.org/vocab#", "knows": {"@type": "@id"}}


def main():
    loader = orvid.Loader(offline=True, preload={"https://example.org/ctx": {"@context": context}})
    with LocalCluster(n_workers=2, threads_per_worker=1, host="127.0.0.1",
                      dashboard_address=None) as cluster, Client(cluster):
        lines = db.read_text("records/*.ndjson", blocksize="16MiB")
        expanded = orvid.dask.expand_bag(lines, loader=loader, threads=2, errors="skip")
        skipped = orvid.dask.to_textfiles(expanded, "expanded/*.ndjson", last_endline=True)
        print(f"{skipped} records skipped")


# Dask starts each worker process afresh, and the new process imports this
# file as it starts. Without the guard it would start a cluster of its own
# there: Python refuses to start processes from a process still starting,
# the workers fail, and the script waits for them for ever.
if __name__ == "__main__":
    main()
