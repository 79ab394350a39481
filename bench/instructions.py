#!/usr/bin/env python3
"""Instructions per iteration of benchmarks, counted by callgrind, so that a
ratio can be checked on a machine too busy for its times to settle.

    instructions.py BINARY_DIR OUT_JSON NAME...

Each benchmark NAME (an exact Google Benchmark name, such as
BM_AddEvent/1000) runs alone under callgrind in whichever binary of
BINARY_DIR holds it. Callgrind zeroes its counts when the timed loop starts
(benchmark::State::StartKeepRunning) and writes them when it ends
(FinishKeepRunning); the last of those dumps is the final run of the loop,
whose iteration count the benchmark's own JSON output gives. The loop's
instructions divided by its iterations go to OUT_JSON as {name: count};
what the loop costs outside the iterations (starting and stopping the
timer) is spread over thousands of them.
"""
import glob
import json
import os
import re
import subprocess
import sys
import tempfile

BINARIES = ["qv_bench", "qv_page_bench"]
# Long enough under callgrind for thousands of iterations of a fast case.
MIN_TIME = "0.2"


def holder(binary_dir, name):
    """The binary that lists benchmark name, or None."""
    for binary in BINARIES:
        path = os.path.join(binary_dir, binary)
        if not os.access(path, os.X_OK):
            continue
        listed = subprocess.run([path, "--benchmark_list_tests=true",
                                 f"--benchmark_filter=^{re.escape(name)}$"],
                                capture_output=True, text=True, check=False).stdout.split()
        if name in listed:
            return path
    return None


def last_loop_dump(folder):
    """Instructions of the last dump that ended a timed loop (the dumps are
    callgrind.out.<pid>.<n>; the one at program termination has no n)."""
    best = None
    for path in glob.glob(os.path.join(folder, "callgrind.out.*.*")):
        number = path.rsplit(".", 1)[-1]
        if not number.isdigit():
            continue
        with open(path) as f:
            text = f.read(65536)
        if "FinishKeepRunning" not in text:
            continue
        summary = re.search(r"^summary: (\d+)", text, re.M)
        if summary and (best is None or int(number) > best[0]):
            best = (int(number), int(summary.group(1)))
    return None if best is None else best[1]


def count(binary, name):
    with tempfile.TemporaryDirectory(prefix="qv-callgrind-") as folder:
        out = os.path.join(folder, "result.json")
        subprocess.run(["valgrind", "--tool=callgrind", "--quiet",
                        f"--callgrind-out-file={folder}/callgrind.out.%p",
                        "--zero-before=benchmark::State::StartKeepRunning*",
                        "--dump-before=benchmark::State::FinishKeepRunning*",
                        binary, f"--benchmark_filter=^{re.escape(name)}$",
                        "--benchmark_repetitions=1", f"--benchmark_min_time={MIN_TIME}",
                        "--benchmark_format=json", f"--benchmark_out={out}"],
                       stdout=subprocess.DEVNULL, check=True)
        with open(out) as f:
            runs = [b for b in json.load(f).get("benchmarks", [])
                    if b.get("run_type", "iteration") == "iteration" and not b.get("error_occurred")]
        instructions = last_loop_dump(folder)
        if not runs or instructions is None:
            return None
        return instructions / runs[-1]["iterations"]


def main(binary_dir, out_path, names):
    counts = {}
    for name in names:
        binary = holder(binary_dir, name)
        if binary is None:
            continue  # filtered out, or a benchmark of a binary not built
        print(f"callgrind: {name}", file=sys.stderr)
        value = count(binary, name)
        if value is not None:
            counts[name] = value
    with open(out_path, "w") as f:
        json.dump(counts, f, indent=1, sort_keys=True)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3:])
