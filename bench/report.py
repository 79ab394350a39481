#!/usr/bin/env python3
"""Prints each benchmark beside its baseline from Google Benchmark JSON files:
ratio = product / baseline (wall-clock medians of the same run) against its
goal, then how the event log's costs grow with the row count."""
import json
import sys

# (what is measured, product, baseline, goal)
PAIRS = [
    ("addEvent on a 1000-row log", "BM_AddEvent/1000", "BM_PwriteEntry/1000", 1.5),
    ("Rebuild of a 99999-row log for a new row count", "BM_RebuildLog/99999",
     "BM_ReadWriteRows/99999", 1.5),
    ("ReleaseAssert in mode 0, a registry of 1,000 keys", "BM_ReleaseAssertMode0",
     "BM_StatRegistryFile", 2.0),
    ("Registry: first read after a change, 1,000 keys flat", "BM_RegistryFirstRead/1000/0",
     "BM_ReadAndSplitLines/1000/0", 3.0),
    ("Registry: first read after a change, 100,000 keys flat", "BM_RegistryFirstRead/100000/0",
     "BM_ReadAndSplitLines/100000/0", 3.0),
    ("Registry: first read after a change, 1,000 keys nested", "BM_RegistryFirstRead/1000/1",
     "BM_ReadAndSplitLines/1000/1", 3.0),
    ("Registry: first read after a change, 100,000 keys nested", "BM_RegistryFirstRead/100000/1",
     "BM_ReadAndSplitLines/100000/1", 3.0),
    ("Registry: steady open and read, 100,000 keys flat against 10", "BM_RegistrySteadyRead/100000/0",
     "BM_RegistrySteadyRead/10/0", 1.2),
    ("Registry: steady open and read, 100,000 keys nested against 10", "BM_RegistrySteadyRead/100000/1",
     "BM_RegistrySteadyRead/10/1", 1.2),
    ("AbsTime: from a double, 4 roundings, epoch shift", "BM_AbsTimeConversions",
     "BM_Int128Conversions", 2.0),
    ("AbsTimeToString with 3 digits", "BM_AbsTimeToString", "BM_LocaltimeStrftime", 2.0),
    ("WString append of 1 to 64 units, a million times", "BM_WStringAppend",
     "BM_U16StringAppend", 1.5),
    ("GetInterface, buildWidgets, load, apply of one page", "BM_NetworkPage",
     "BM_DirectQtTree", 1.2),
]
GROWTH = [("addEvent", "BM_AddEvent", "BM_PwriteEntry"),
          ("rebuild", "BM_RebuildLog", "BM_ReadWriteRows")]
# The registry's, each with its sizes (keys/shape) and what they count.
REGISTRY_SIZES = [["10/0", "1000/0", "100000/0"], ["10/1", "1000/1", "100000/1"]]
GROWTH += [(f"the registry's first read after a change, {shape}", "BM_RegistryFirstRead",
            "BM_ReadAndSplitLines", sizes, "keys")
           for shape, sizes in zip(("flat", "nested"), REGISTRY_SIZES)]
GROWTH += [("the registry's first read after a change, flat, against only finding its lines",
            "BM_RegistryFirstRead", "BM_ReadAndFindLines", REGISTRY_SIZES[0], "keys")]
GROWTH += [(f"the registry's steady open and read, {shape}", "BM_RegistrySteadyRead",
            "BM_StatRegistryOf", sizes, "keys")
           for shape, sizes in zip(("flat", "nested"), REGISTRY_SIZES)]
ROWS = [100, 1000, 10000, 99999]
SCALE = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load(paths):
    """name -> wall-clock nanoseconds: the median when repeated, else the run."""
    times, counters = {}, {}
    for path in paths:
        with open(path) as f:
            text = f.read()
        if not text.strip():
            continue  # the binary ran no benchmark (a filter that matched none of its own)
        data = json.loads(text)
        for b in data.get("benchmarks", []):
            if b.get("error_occurred"):
                continue
            name = b.get("run_name", b["name"])
            kind = b.get("aggregate_name")
            if kind not in (None, "median"):
                continue
            if kind is None and name in times:
                continue  # a repetition; the median wins when present
            times[name] = b["real_time"] * SCALE[b.get("time_unit", "ns")]
            counters[name] = {k: v for k, v in b.items() if k.startswith(("task_", "heap_"))}
    return times, counters


def show(ns):
    for unit, factor in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= factor:
            return f"{ns / factor:.3g} {unit}"
    return f"{ns:.3g} ns"


def main(paths):
    times, counters = load(paths)
    print("| Benchmark | Product | Baseline | Ratio | Goal | |")
    print("|---|---|---|---|---|---|")
    missed = 0
    for what, product, baseline, goal in PAIRS:
        if product not in times or baseline not in times:
            print(f"| {what} | not run | | | <= {goal} | |")
            continue
        ratio = times[product] / times[baseline]
        ok = ratio <= goal
        missed += not ok
        print(f"| {what} | {show(times[product])} | {show(times[baseline])} | {ratio:.2f} | "
              f"<= {goal} | {'met' if ok else 'MISSED'} |")
    for name, values in counters.items():
        for key, value in values.items():
            print(f"\n{name}: {key} = {value:g}")
    for entry in GROWTH:
        what, product, baseline = entry[:3]
        sizes, unit = (entry[3], entry[4]) if len(entry) > 3 else (ROWS, "rows")
        print(f"\nGrowth of {what} with the {unit[:-1]} count (cost / cost at "
              f"{str(sizes[0]).split('/')[0]} {unit}):\n")
        print(f"| {unit.capitalize()} | Product | Growth | Baseline | Growth | Ratio |")
        print("|---|---|---|---|---|---|")
        first = {}
        for rows in sizes:
            p, b = times.get(f"{product}/{rows}"), times.get(f"{baseline}/{rows}")
            if p is None or b is None:
                continue
            first.setdefault("p", p)
            first.setdefault("b", b)
            print(f"| {str(rows).split('/')[0]} | {show(p)} | {p / first['p']:.2f} | {show(b)} | {b / first['b']:.2f} | "
                  f"{p / b:.2f} |")
    print(f"\n{missed} goal(s) missed" if missed else "\nEvery goal met")


if __name__ == "__main__":
    main(sys.argv[1:])
