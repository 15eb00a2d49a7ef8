#!/usr/bin/env python3
"""Times Python's json module on the macro file the C++ store benchmark generates.

Usage: QS_MACRO_BENCH_FILE=/tmp/qsbench/data/macros.json build/bench/bench_macro_store
       python3 bench/macro_store_python.py /tmp/qsbench/data/macros.json [rounds]

Load is open + json.load; save is json.dump(indent=2, ensure_ascii=False) into a temporary file
beside the target, flush, then os.replace, the same steps the C++ writer takes (without fsync,
which the C++ writer adds; the fsync cost is reported separately).
"""
import json
import os
import statistics
import sys
import time


def timed(rounds, fn):
    """Wall and CPU milliseconds per round (min, median): on a busy machine CPU is the steadier."""
    wall, cpu = [], []
    for _ in range(rounds):
        start, start_cpu = time.perf_counter(), time.process_time()
        fn()
        wall.append((time.perf_counter() - start) * 1000.0)
        cpu.append((time.process_time() - start_cpu) * 1000.0)
    return min(wall), statistics.median(wall), min(cpu), statistics.median(cpu)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    path = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    target = os.path.join(os.path.dirname(path), "macros.python-bench.json")

    def load():
        with open(path, "r", encoding="utf-8-sig") as f:
            return json.load(f)

    data = load()

    def save(sync=False):
        tmp = target + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(data, f, indent=2, ensure_ascii=False)
            f.flush()
            if sync:
                os.fsync(f.fileno())
        os.replace(tmp, target)

    size = os.path.getsize(path)
    print(f"file: {path} ({size} bytes, {len(data.get('macros', []))} macros)")
    for name, fn in (("load", load), ("save", save), ("save+fsync", lambda: save(True))):
        best, median, best_cpu, median_cpu = timed(rounds, fn)
        print(f"{name:>11}: wall min {best:8.1f} ms median {median:8.1f} ms   "
              f"cpu min {best_cpu:8.1f} ms median {median_cpu:8.1f} ms")
    same = open(path, "rb").read() == open(target, "rb").read()
    print("python output identical to the C++ file:", same)
    os.remove(target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
