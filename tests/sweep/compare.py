#!/usr/bin/env python3
"""Runs the sweep on both systems and compares their answers probe by probe.

    compare.py --linux LINUX_SWEEP --windows WINDOWS_SWEEP --departures TABLE -- WINE_RUNNER...
    compare.py --linux LINUX_SWEEP --self

The Linux program runs against the layer with the settings that make it the
same machine as the Wine prefix (ANSI code page 1252, the locale pictures of
English (United States), a registry file of its own); the Windows program runs
under the given runner. Both run once with every probe family in UTC, then the
local-time probes once in each zone of ZONES. Blocks (a hash over a range of
entries) that differ are run again entry by entry. Every difference must match
a row of the table of known departures (a glob over probe ids and the reason);
a row that matches no difference fails too, so that the table only holds what
still differs. Exit status: 0 when all is explained, 1 otherwise, 77 (skipped)
when the Linux program is not built.
"""
import argparse
import fnmatch
import os
import re
import shutil
import subprocess
import sys
import tempfile

ZONES = ["Europe/Berlin", "America/New_York", "Asia/Kolkata", "Australia/Sydney"]
BLOCK = re.compile(r"^#[0-9a-f]{16} \((\d+) entries\)$")
SHOWN = 40  # differences printed in full


def windows_form(path):
    return "Z:" + path.replace("/", "\\")


def environment(work, zone, linux):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("QV_") and not k.startswith("LC_") and k not in ("LANG", "TZ")}
    env["TZ"] = zone
    if linux:
        env["QV_ACP"] = "1252"
        env["QV_REGISTRY"] = os.path.join(work, "registry.reg")
        env["QV_LOCALE_SSHORTDATE"] = "M/d/yyyy"
        env["QV_LOCALE_STIMEFORMAT"] = "h:mm:ss tt"
        env["QV_LOCALE_SDECIMAL"] = "."
    return env


def run(command, env, what):
    result = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.stderr.write(result.stderr.decode("utf-8", "replace"))
        raise SystemExit(f"{what} ended with status {result.returncode}: {' '.join(command)}")
    return result.stdout.decode("utf-8", "replace")


def parse(text, what):
    answers = {}
    for line in text.splitlines():
        probe, sep, answer = line.partition(": ")
        if not sep:
            raise SystemExit(f"{what} printed a line that is no probe: {line!r}")
        if probe in answers:
            raise SystemExit(f"{what} printed the probe {probe} twice")
        answers[probe] = answer
    return answers


class Side:
    def __init__(self, name, command, root, linux):
        self.name = name
        self.command = command
        self.root = root
        self.linux = linux
        self.runs = 0

    def sweep(self, zone, arguments):
        self.runs += 1
        work = os.path.join(self.root, f"{self.name}-{self.runs}")
        os.makedirs(os.path.join(work, "files"))
        command = self.command + ["--work", windows_form(os.path.join(work, "files"))] + arguments
        return parse(run(command, environment(work, zone, self.linux), self.name), self.name)

    def all(self, expand=None):
        arguments = ["--expand-file", expand] if expand else []
        answers = self.sweep("UTC", arguments)
        for zone in ZONES + ["UTC"]:
            answers.update(self.sweep(zone, ["--section", "local", "--zone", zone]))
        return answers


def entries(answers):
    count = 0
    for answer in answers.values():
        block = BLOCK.match(answer)
        count += int(block.group(1)) if block else 1
    return count


def read_departures(path):
    rows = []
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            pattern, sep, reason = line.partition("|")
            if not sep or not pattern.strip() or not reason.strip():
                raise SystemExit(f"{path}:{number}: a row is 'probe-id glob | reason'")
            rows.append((pattern.strip(), reason.strip(), number))
    return rows


def compare(linux, windows, departures, root):
    first_linux = linux.all()
    first_windows = windows.all()
    blocks = sorted(p for p in set(first_linux) & set(first_windows)
                    if BLOCK.match(first_linux[p]) and first_linux[p] != first_windows[p])
    a, b = dict(first_linux), dict(first_windows)
    if blocks:
        expand = os.path.join(root, "expand.txt")
        with open(expand, "w") as out:
            out.write("\n".join(blocks) + "\n")
        a.update(linux.all(expand))
        b.update(windows.all(expand))
        for block in blocks:
            a.pop(block, None)
            b.pop(block, None)
    for side, answers in (("linux", a), ("windows", b)):
        with open(os.path.join(root, f"{side}-answers.txt"), "w", encoding="utf-8") as out:
            out.writelines(f"{probe}: {answer}\n" for probe, answer in answers.items())
    differences = []
    for probe in sorted(set(a) | set(b)):
        if a.get(probe) != b.get(probe):
            differences.append((probe, a.get(probe, "(no such probe)"), b.get(probe, "(no such probe)")))

    used = {}
    unexplained = []
    for probe, on_linux, on_windows in differences:
        for pattern, reason, number in departures:
            if fnmatch.fnmatchcase(probe, pattern):
                used[number] = used.get(number, 0) + 1
                break
        else:
            unexplained.append((probe, on_linux, on_windows))

    probes = entries(first_windows)
    print(f"{probes} probes ({len(first_windows)} lines, {len(blocks)} blocks expanded); "
          f"{len(differences)} differ, {len(differences) - len(unexplained)} of them known departures, "
          f"{len(unexplained)} unexplained")
    for pattern, reason, number in departures:
        if number in used:
            print(f"  known ({used[number]}): {pattern} | {reason}")
    stale = [(pattern, number) for pattern, reason, number in departures if number not in used]
    for pattern, number in stale:
        print(f"STALE ROW (line {number}, nothing differs there any more; remove it): {pattern}")
    for probe, on_linux, on_windows in unexplained[:SHOWN]:
        print(f"DIFFERS: {probe}\n  Linux:   {on_linux}\n  Windows: {on_windows}")
    if len(unexplained) > SHOWN:
        print(f"... and {len(unexplained) - SHOWN} more unexplained differences")
    return 0 if not unexplained and not stale else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--linux", required=True)
    parser.add_argument("--windows")
    parser.add_argument("--departures")
    parser.add_argument("--self", action="store_true", help="run the Linux program alone")
    parser.add_argument("--keep", help="keep the work folders and both sides' answers (linux-answers.txt, "
                        "windows-answers.txt) in this folder")
    parser.add_argument("runner", nargs="*", help="the Wine runner, after --")
    options = parser.parse_args()

    if not os.access(options.linux, os.X_OK):
        print(f"SKIPPED: the Linux sweep {options.linux} is not built (build the default preset first)")
        return 77
    root = options.keep or tempfile.mkdtemp(prefix="qv-sweep-")
    os.makedirs(root, exist_ok=True)
    try:
        linux = Side("linux", [options.linux], root, True)
        if options.self:
            answers = linux.all()
            print(f"{entries(answers)} probes answered on Linux ({len(answers)} lines)")
            return 0
        if not (options.windows and options.departures):
            parser.error("--windows and --departures are needed unless --self is given")
        windows = Side("windows", options.runner + [options.windows], root, False)
        return compare(linux, windows, read_departures(options.departures), root)
    finally:
        if not options.keep:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
