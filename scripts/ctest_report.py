#!/usr/bin/env python3
"""Runs ctest with the given arguments and, at its end, prints what the run cost: the ten tests
with the longest wall time (from ctest's JUnit report) and the CPU time of the whole step (every
test process, from the operating system's count of the children's time), so that a test that
grows slow is seen before it reaches its time-out. Exits with ctest's status.

    scripts/ctest_report.py --junit build/ctest-junit.xml -- --preset release -j 8
"""

import argparse
import os
import resource
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

SLOWEST = 10


def slowest_tests(junit_path, count):
    """(seconds, name, status) of the longest test cases in the report, longest first."""
    try:
        root = ET.parse(junit_path).getroot()
    except (OSError, ET.ParseError) as error:
        print(f"ctest report: no JUnit report to read ({error})", file=sys.stderr)
        return []
    cases = []
    for case in root.iter("testcase"):
        try:
            seconds = float(case.get("time", "0"))
        except ValueError:
            continue
        status = case.get("status", "run")
        if case.find("failure") is not None or case.find("error") is not None:
            status = "failed"
        cases.append((seconds, case.get("name", "?"), status))
    cases.sort(key=lambda c: (-c[0], c[1]))
    return cases[:count]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--junit", required=True, help="where ctest writes its JUnit report")
    parser.add_argument("ctest_args", nargs=argparse.REMAINDER, help="arguments for ctest, after --")
    args = parser.parse_args()
    ctest_args = args.ctest_args[1:] if args.ctest_args[:1] == ["--"] else args.ctest_args
    junit = os.path.abspath(args.junit)
    try:
        os.remove(junit)
    except FileNotFoundError:
        pass

    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    status = subprocess.call(["ctest", *ctest_args, "--output-junit", junit])
    if status < 0:  # ended by a signal
        status = 128 - status
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    user = after.ru_utime - before.ru_utime
    system = after.ru_stime - before.ru_stime

    print()
    print(f"The {SLOWEST} slowest tests (wall time):")
    for seconds, name, case_status in slowest_tests(junit, SLOWEST):
        note = "" if case_status == "run" else f"  [{case_status}]"
        print(f"  {seconds:8.2f} s  {name}{note}")
    cpu = user + system
    ratio = cpu / wall if wall > 0 else 0.0
    print(
        f"ctest step: {wall:.1f} s wall, {cpu:.1f} s CPU (user {user:.1f} s, system {system:.1f} s), "
        f"{ratio:.1f} times the wall time"
    )
    return status


if __name__ == "__main__":
    sys.exit(main())
