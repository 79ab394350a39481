#!/usr/bin/env python3
"""Prints each benchmark beside its baseline from Google Benchmark JSON files.

    report.py RUN_FOLDER            one run of scripts/bench.sh
    report.py --runs RUN_FOLDER...  several runs: each row's ratio in each
    report.py --pairs [FILTER]      the rows' pairs (for scripts/bench.sh):
                                    a file name, the product, the baseline
    report.py --instruction-names RUN_FOLDER
                                    the benchmarks that ran and whose rows ask
                                    for instruction counts

A run folder holds pair-*.json, one file of each row's product and baseline
run on their own, interleaved (Google Benchmark's random interleaving), so
that repetition k of the product and repetition k of its baseline run close
together; <binary>.json, every benchmark of each binary, for the growth
tables and the counters (and for a row without a file of its own); and
instructions.json (bench/instructions.py, callgrind). A row's ratio is the
median of its per-repetition ratios, its spread their least and greatest; a
run meets a goal when its ratio is at most the goal, and a set of runs when
every run does. Growth tables show how a cost grows with the size in a
benchmark's argument, beside its baseline's growth.

A benchmark's row is one line in PAIRS or GROWTH below, next to its owner's
other rows.
"""
import collections
import json
import os
import re
import statistics
import sys

Pair = collections.namedtuple("Pair", "what product baseline goal instructions", defaults=(False,))
Growth = collections.namedtuple("Growth", "what product baseline size kind sizes judged",
                                defaults=(None, True))

# Pair(what is measured, product, baseline, goal for the ratio or None,
#      instructions=True for a callgrind count beside it). Callgrind counts
# the instructions of the process only: a system call is its few
# instructions of entry, so the count suits rows that make none or the same
# ones on both sides.
PAIRS = [
    # The event log (bench/EventLogBench.cpp).
    Pair("addEvent on a 1000-row log", "BM_AddEvent/1000", "BM_PwriteEntry/1000", 1.3),
    Pair("Rebuild of a 99999-row log for a new row count", "BM_RebuildLog/99999",
         "BM_ReadWriteRows/99999", 1.5),
    # Release assertions and the registry (bench/ReleaseAssertBench.cpp).
    Pair("ReleaseAssert in mode 0, a registry of 1,000 keys", "BM_ReleaseAssertMode0",
         "BM_StatRegistryFile", 2.0),
    # The registry (bench/RegistryBench.cpp).
    Pair("Registry: first read after a change, 1,000 keys flat", "BM_RegistryFirstRead/1000/0",
         "BM_ReadAndSplitLines/1000/0", 3.0),
    Pair("Registry: first read after a change, 100,000 keys flat", "BM_RegistryFirstRead/100000/0",
         "BM_ReadAndSplitLines/100000/0", 3.0),
    Pair("Registry: first read after a change, 1,000 keys nested", "BM_RegistryFirstRead/1000/1",
         "BM_ReadAndSplitLines/1000/1", 3.0),
    Pair("Registry: first read after a change, 100,000 keys nested", "BM_RegistryFirstRead/100000/1",
         "BM_ReadAndSplitLines/100000/1", 3.0),
    Pair("Registry: steady open and read, 100,000 keys flat against 10", "BM_RegistrySteadyRead/100000/0",
         "BM_RegistrySteadyRead/10/0", 1.2),
    Pair("Registry: steady open and read, 100,000 keys nested against 10",
         "BM_RegistrySteadyRead/100000/1", "BM_RegistrySteadyRead/10/1", 1.2),
    # Time and time text (bench/AbsTimeBench.cpp, bench/AbsTimeToStringBench.cpp).
    Pair("AbsTime: from a double, 4 roundings, epoch shift", "BM_AbsTimeConversions",
         "BM_Int128Conversions", 2.0),
    Pair("AbsTimeToString with 3 digits", "BM_AbsTimeToString", "BM_LocaltimeStrftime", 2.0, True),
    Pair("AbsTimeToString beside the layer's own localtime and strftime", "BM_AbsTimeToString",
         "BM_LayerLocaltimeStrftime", None, True),
    # Strings (bench/StringBench.cpp).
    Pair("WString append of 1 to 64 units, a million times", "BM_WStringAppend",
         "BM_U16StringAppend", 1.5),
    Pair("A 16-unit WString made and destroyed", "BM_ShortWString", "BM_ShortU16String", 1.5, True),
    # The page (bench/PageBench.cpp).
    Pair("GetInterface, buildWidgets, load, apply of one page", "BM_NetworkPage",
         "BM_DirectQtTree", 1.2),
    # The event-log reader (tools/eventlog/bench/).
    Pair("qv-eventlog printing a 99999-row log as text", "BM_QvEventlogText", "BM_ReadLogBytes", 2.0),
    Pair("qv-eventlog printing a 99999-row log as JSON", "BM_QvEventlogJson", "BM_ReadLogBytes", 2.5),
    Pair("qv-eventlog --check of a 99999-row log", "BM_QvEventlogCheck", "BM_ReadLogBytes", 1.5),
]

# Growth(what grows, product, baseline, what the argument counts, kind[,
# sizes]): kind "flat" when one operation should cost the same at every size,
# "linear" when the whole cost should grow with the size (the table then shows
# the cost per unit of size); sizes, the benchmarks' arguments when they have
# more than one (the first counts the units), else every size that ran;
# judged=False for a table shown for comparison only, beside a floor whose
# fixed costs are not the product's (it then has no verdict).
GROWTH = [
    Growth("addEvent", "BM_AddEvent", "BM_PwriteEntry", "Rows", "flat"),
    Growth("rebuild", "BM_RebuildLog", "BM_ReadWriteRows", "Rows", "linear"),
    Growth("WStringList push_back", "BM_WStringListPush", "BM_U16StringVectorPush", "Strings",
           "linear"),
    # The registry's sizes are keys / shape (0 flat under one key, 1 nested).
    Growth("the registry's first read after a change, flat", "BM_RegistryFirstRead",
           "BM_ReadAndSplitLines", "Keys", "linear", ["10/0", "1000/0", "100000/0"]),
    Growth("the registry's first read after a change, nested", "BM_RegistryFirstRead",
           "BM_ReadAndSplitLines", "Keys", "linear", ["10/1", "1000/1", "100000/1"]),
    Growth("the registry's first read after a change, flat, against only finding its lines",
           "BM_RegistryFirstRead", "BM_ReadAndFindLines", "Keys", "linear", ["10/0", "1000/0", "100000/0"],
           False),
    Growth("the registry's steady open and read, flat", "BM_RegistrySteadyRead", "BM_StatRegistryOf",
           "Keys", "flat", ["10/0", "1000/0", "100000/0"]),
    Growth("the registry's steady open and read, nested", "BM_RegistrySteadyRead", "BM_StatRegistryOf",
           "Keys", "flat", ["10/1", "1000/1", "100000/1"]),
]

# A growth table holds when the product's growth from the smallest to the
# largest size is at most this many times its baseline's.
GROWTH_TOLERANCE = 1.5

SCALE = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load(paths):
    """name -> wall-clock nanoseconds of each repetition, in the order run;
    and name -> counters (task_*, heap_*) of its last repetition."""
    times, counters = collections.defaultdict(list), {}
    for path in paths:
        with open(path) as f:
            text = f.read()
        if not text.strip():
            continue  # the binary ran no benchmark (a filter that matched none of its own)
        for b in json.loads(text).get("benchmarks", []):
            if b.get("error_occurred") or b.get("run_type", "iteration") != "iteration":
                continue
            name = b.get("run_name", b["name"])
            times[name].append(b["real_time"] * SCALE[b.get("time_unit", "ns")])
            counters[name] = {k: v for k, v in b.items() if k.startswith(("task_", "heap_"))}
    return times, counters


def pair_file(pair):
    return "pair-" + re.sub(r"[^A-Za-z0-9_]+", "-", f"{pair.product}--{pair.baseline}") + ".json"


class Run:
    """The results of one run folder."""

    def __init__(self, folder):
        names = sorted(os.listdir(folder))
        self.folder = folder
        self.times, self.counters = load(os.path.join(folder, n) for n in names
                                         if n.endswith(".json") and not n.startswith("pair-")
                                         and n != "instructions.json")
        self.counts = {}
        if "instructions.json" in names:
            with open(os.path.join(folder, "instructions.json")) as f:
                self.counts = json.load(f)

    def pair_times(self, pair):
        """The times of a row's two benchmarks: from their own file when they
        were run on their own."""
        path = os.path.join(self.folder, pair_file(pair))
        return load([path])[0] if os.path.exists(path) else self.times

    def ratios(self, pair):
        """Per-repetition ratios, repetition k of each side paired."""
        times = self.pair_times(pair)
        return [x / y for x, y in zip(times.get(pair.product, []), times.get(pair.baseline, []))]


def show(ns):
    for unit, factor in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= factor:
            return f"{ns / factor:.3g} {unit}"
    return f"{ns:.3g} ns"


def spread(values):
    return f"{min(values):.2f} to {max(values):.2f}" if len(values) > 1 else "one repetition"


def goal_text(goal):
    return "none" if goal is None else f"<= {goal}"


def instructions_text(counts, pair):
    if not pair.instructions or not counts:
        return ""
    p, b = counts.get(pair.product), counts.get(pair.baseline)
    if p is None or b is None:
        return "not counted"
    return f"{p:,.0f} / {b:,.0f} = {p / b:.2f}"


def pair_table(run):
    """The ratio table of one run; answers the number of goals missed."""
    print("| Benchmark | Product | Baseline | Ratio | Spread | Goal | | Instructions |")
    print("|---|---|---|---|---|---|---|---|")
    missed = 0
    for pair in PAIRS:
        r = run.ratios(pair)
        if not r:
            print(f"| {pair.what} | not run | | | | {goal_text(pair.goal)} | | |")
            continue
        times = run.pair_times(pair)
        ratio = statistics.median(r)
        verdict = ""
        if pair.goal is not None:
            within = sum(x <= pair.goal for x in r)
            met = ratio <= pair.goal
            missed += not met
            verdict = f"{'met' if met else 'MISSED'} ({within} of {len(r)} repetitions within)"
        print(f"| {pair.what} | {show(statistics.median(times[pair.product]))} | "
              f"{show(statistics.median(times[pair.baseline]))} | {ratio:.2f} | {spread(r)} | "
              f"{goal_text(pair.goal)} | {verdict} | {instructions_text(run.counts, pair)} |")
    return missed


def sizes_of(times, name):
    found = []
    for key in times:
        base, _, arg = key.partition("/")
        if base == name and arg.isdigit():
            found.append(int(arg))
    return sorted(found)


def growth_tables(times):
    """Answers the number of growth tables that do not hold."""
    failed = 0
    for g in GROWTH:
        sizes = [n for n in (g.sizes or sizes_of(times, g.product))
                 if f"{g.product}/{n}" in times and f"{g.baseline}/{n}" in times]
        if not sizes:
            continue
        linear = g.kind == "linear"
        what = "cost per unit" if linear else "cost"
        units = [int(str(n).split("/")[0]) for n in sizes]
        print(f"\nGrowth of {g.what} with the {g.size.lower()} ({g.kind}: {what} / {what} at {units[0]}):\n")
        if linear:
            print(f"| {g.size} | Product | Per unit | Growth | Baseline | Per unit | Growth | Ratio |")
            print("|---|---|---|---|---|---|---|---|")
        else:
            print(f"| {g.size} | Product | Growth | Baseline | Growth | Ratio |")
            print("|---|---|---|---|---|---|")
        first = None
        for n, unit in zip(sizes, units):
            p = statistics.median(times[f"{g.product}/{n}"])
            b = statistics.median(times[f"{g.baseline}/{n}"])
            pu, bu = (p / unit, b / unit) if linear else (p, b)
            first = first or (pu, bu)
            each = f"{show(pu)} | " if linear else ""
            base = f"{show(bu)} | " if linear else ""
            print(f"| {unit} | {show(p)} | {each}{pu / first[0]:.2f} | {show(b)} | {base}{bu / first[1]:.2f} | "
                  f"{p / b:.2f} |")
        grown = (pu / first[0]) / (bu / first[1])
        if not g.judged:
            print(f"\n{g.what}: for comparison only: grows {grown:.2f} times as fast as this floor "
                  f"from {units[0]} to {units[-1]}")
            continue
        holds = grown <= GROWTH_TOLERANCE
        failed += not holds
        print(f"\n{g.what}: {'holds' if holds else 'DOES NOT HOLD'}: grows {grown:.2f} times as fast as "
              f"its baseline from {units[0]} to {units[-1]} (at most {GROWTH_TOLERANCE})")
    return failed


def one_run(folder):
    run = Run(folder)
    missed = pair_table(run)
    for name, values in run.counters.items():
        for key, value in values.items():
            print(f"\n{name}: {key} = {value:g}")
    failed = growth_tables(run.times)
    print()
    print(f"{missed} goal(s) missed" if missed else "Every goal met", end="")
    print(f", {failed} growth table(s) not holding" if failed else "")


def across_runs(folders):
    """Each row's ratio in every run: a goal is met when every run meets it."""
    runs = [Run(folder) for folder in folders]
    print(f"Across {len(runs)} runs (the ratio of each run, then the spread of all their repetitions):\n")
    print("| Benchmark | Ratio in each run | Spread | Goal | | Instructions |")
    print("|---|---|---|---|---|---|")
    for pair in PAIRS:
        each = [r for r in (run.ratios(pair) for run in runs) if r]
        if not each:
            continue
        medians = [statistics.median(r) for r in each]
        verdict = ""
        if pair.goal is not None:
            met = sum(m <= pair.goal for m in medians)
            verdict = ("met in every run" if met == len(medians)
                       else f"MISSED in {len(medians) - met} of {len(medians)} runs")
        counted = sorted({instructions_text(run.counts, pair) for run in runs} - {"", "not counted"})
        print(f"| {pair.what} | {', '.join(f'{m:.2f}' for m in medians)} | "
              f"{spread([x for r in each for x in r])} | {goal_text(pair.goal)} | {verdict} | "
              f"{'; '.join(counted)} |")


def pairs(filter_text):
    """Each row's pair whose two names the filter finds (all without one)."""
    found = re.compile(filter_text) if filter_text else None
    seen = set()
    for pair in PAIRS:
        if found and not (found.search(pair.product) and found.search(pair.baseline)):
            continue
        if pair_file(pair) not in seen:
            seen.add(pair_file(pair))
            print(pair_file(pair), pair.product, pair.baseline)


def instruction_names(folder):
    """The benchmarks that ran and whose rows ask for instruction counts."""
    run = Run(folder)
    ran = set(run.times)
    for pair in PAIRS:
        ran |= set(run.pair_times(pair))
    return sorted({name for p in PAIRS if p.instructions for name in (p.product, p.baseline)
                   if name in ran})


def main(args):
    if args[:1] == ["--runs"]:
        across_runs(args[1:])
    elif args[:1] == ["--pairs"]:
        pairs(args[1] if len(args) > 1 else "")
    elif args[:1] == ["--instruction-names"]:
        print("\n".join(instruction_names(args[1])))
    elif len(args) == 1:
        one_run(args[0])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
