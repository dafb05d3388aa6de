#!/usr/bin/env python3
"""The verdict of one group of the checks that ran in the guest (guest.py), read from the JUnit
report it left: every case of the class with its outcome, and for a failure what it said.
Exit status 0 when all passed, 1 otherwise, 77 when the guest was skipped."""

import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

SKIP = 77
TRACE_LINES = 12


def display_name(case):
    """A parameterised case's own name ("DTR true, RTS false"), which the legacy report keeps only
    in the case's output."""
    for line in (case.findtext("system-out") or "").splitlines():
        shown = line.removeprefix("display-name: ")
        if shown != line and shown != case.get("name"):
            return f" {shown!r}"
    return ""


def main(results, test_class):
    results = Path(results)
    if (results / "skipped").exists():
        print(f"skipped: {(results / 'skipped').read_text().strip()}")
        return SKIP
    report = results / "junit" / "TEST-junit-jupiter.xml"
    if not report.exists():
        print(f"no JUnit report at {report}: the guest's run failed (see drivers_guest)")
        return 1
    cases = [case for case in ElementTree.parse(report).iter("testcase")
             if case.get("classname") == test_class]
    if not cases:
        print(f"the guest's run has no results for {test_class}")
        return 1
    failed = 0
    for case in cases:
        problem = case.find("failure")
        if problem is None:
            problem = case.find("error")
        skipped = case.find("skipped") is not None
        verdict = "FAILED" if problem is not None else "skipped" if skipped else "passed"
        print(f"{verdict}: {case.get('name')}{display_name(case)} ({case.get('time')} s)")
        if problem is not None:
            failed += 1
            trace = (problem.text or problem.get("message") or "").strip().splitlines()
            print("    " + "\n    ".join(trace[:TRACE_LINES]))
    print(f"{test_class}: {len(cases) - failed} of {len(cases)} passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
