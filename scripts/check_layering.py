#!/usr/bin/env python3
"""Checks the #include "..." lines of src/ against the folder-to-folder allow-list.

Every include between two nodes (folders, as the allow-list's header defines them) must be
an edge the list names; a listed edge that no include uses any more is reported too, so the
list stays the graph the code has. The edges that any file may use must form no cycle, and no
edge, for tests neither, may cross a `never from -> to` line (the foundation includes nothing of
the platform).
Exits 0 when all holds, 1 with one line per finding otherwise, 2 on a malformed list.

    scripts/check_layering.py [--source-dir src] [--rules src/layering.txt]
"""

import argparse
import os
import re
import sys
from collections import defaultdict

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
TEST_SUFFIXES = ("_test.cpp", "_test.cc", "_test_support.h")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


class RulesError(Exception):
    pass


class Rules:
    """The allow-list: node declarations and edges."""

    def __init__(self):
        self.split = set()  # "platform": each sub-folder of src/platform is a node
        self.nodes = set()  # "preferences/featureflags": this folder and below is a node
        self.edges = {}  # (from, to) -> Edge
        self.forbidden = []  # (from, to, line): no edge from `from` or below to `to` or below

    def forbidding(self, source, target):
        """The `never` line an edge between these nodes crosses, or None."""
        for never_source, never_target, line in self.forbidden:
            if within(source, never_source) and within(target, never_target):
                return never_source, never_target, line
        return None

    def node_of(self, path):
        """The node of a file, given by its path relative to src/."""
        if path in self.nodes:
            return path
        folder = os.path.dirname(path)
        if not folder:
            return "."
        parts = folder.split("/")
        best = parts[0]
        for i in range(1, len(parts) + 1):
            prefix = "/".join(parts[:i])
            if prefix in self.nodes:
                best = prefix
            if i < len(parts) and prefix in self.split:
                best = prefix + "/" + parts[i]
        return best


def within(node, folder):
    return node == folder or node.startswith(folder + "/")


class Edge:
    def __init__(self, source, target, tests, files, line):
        self.source = source
        self.target = target
        self.tests = tests  # allowed to test files
        self.files = files  # allowed to these files
        self.line = line
        self.used = False
        self.files_using = set()  # the named files that do use it

    @property
    def layered(self):
        """Whether every file may use it: a part of the layering, and of its cycle check."""
        return not self.tests and not self.files

    def allows(self, path, test):
        return self.layered or (self.tests and test) or path in self.files

    def restriction(self):
        words = (["test"] if self.tests else []) + (["only"] + sorted(self.files) if self.files else [])
        return " ".join(words)

    def describe(self):
        return f"{self.source} -> {self.target} {self.restriction()}".rstrip()


def parse_rules(path):
    rules = Rules()
    with open(path, encoding="utf-8") as handle:
        for number, raw in enumerate(handle, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            words = line.split()
            if words[0] == "node" and len(words) == 2:
                name = words[1]
                if name.endswith("/*"):
                    rules.split.add(name[:-2])
                else:
                    rules.nodes.add(name)
                continue
            if words[0] == "never" and len(words) == 4 and words[2] == "->":
                rules.forbidden.append((words[1], words[3], number))
                continue
            if len(words) >= 3 and words[1] == "->":
                source, target, rest = words[0], words[2], words[3:]
                if source == target:
                    raise RulesError(f"{path}:{number}: an edge from {source} to itself")
                tests = bool(rest) and rest[0] == "test"
                if tests:
                    rest = rest[1:]
                files = set()
                if rest:
                    if rest[0] != "only" or len(rest) == 1:
                        raise RulesError(f"{path}:{number}: expected 'test' and/or 'only FILE...' after the edge")
                    files = set(rest[1:])
                edge = Edge(source, target, tests, files, number)
                if (source, target) in rules.edges:
                    raise RulesError(f"{path}:{number}: {source} -> {target} is listed twice")
                rules.edges[(source, target)] = edge
                continue
            raise RulesError(f"{path}:{number}: not a node line nor an edge: {line}")
    return rules


def is_test_file(path):
    return path.endswith(TEST_SUFFIXES)


def source_files(source_dir):
    for folder, subfolders, files in os.walk(source_dir):
        subfolders.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), source_dir).replace(os.sep, "/")


def resolve(source_dir, including, included):
    """The included file relative to src/, or None for a header from elsewhere."""
    for candidate in (included, os.path.join(os.path.dirname(including), included)):
        normal = os.path.normpath(candidate).replace(os.sep, "/")
        if not normal.startswith("../") and os.path.isfile(os.path.join(source_dir, normal)):
            return normal
    return None


def find_cycles(graph):
    """One cycle (a list of nodes, first repeated last) for each strongly connected group."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for successor in sorted(graph.get(node, ())):
            if successor not in index:
                visit(successor)
                low[node] = min(low[node], low[successor])
            elif successor in on_stack:
                low[node] = min(low[node], index[successor])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(set(group))

    for node in sorted(graph):
        if node not in index:
            visit(node)

    cycles = []
    for group in groups:
        start = min(group)
        # The shortest way back to the start inside the group.
        paths = {start: [start]}
        frontier = [start]
        cycle = None
        while frontier and cycle is None:
            next_frontier = []
            for node in frontier:
                for successor in sorted(graph.get(node, ())):
                    if successor == start:
                        cycle = paths[node] + [start]
                        break
                    if successor in group and successor not in paths:
                        paths[successor] = paths[node] + [successor]
                        next_frontier.append(successor)
                if cycle:
                    break
            frontier = next_frontier
        cycles.append(cycle)
    return sorted(cycles)


def check(source_dir, rules_path):
    """The findings, one text each; empty when the tree keeps the rules."""
    rules = parse_rules(rules_path)
    findings = []
    files = 0
    for path in source_files(source_dir):
        files += 1
        source = rules.node_of(path)
        test = is_test_file(path)
        with open(os.path.join(source_dir, path), encoding="utf-8", errors="replace") as handle:
            for number, line in enumerate(handle, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                included = resolve(source_dir, path, match.group(1))
                if included is None:
                    continue
                target = rules.node_of(included)
                if target == source:
                    continue
                edge = rules.edges.get((source, target))
                if edge is not None and edge.allows(path, test):
                    edge.used = True
                    if path in edge.files:
                        edge.files_using.add(path)
                    continue
                why = "an edge the allow-list does not have"
                forbidden = rules.forbidding(source, target)
                if forbidden:
                    why = f"which the allow-list forbids (never {forbidden[0]} -> {forbidden[1]})"
                elif edge is not None:
                    why = f"an edge the allow-list keeps for: {edge.restriction()}"
                findings.append(f'src/{path}:{number}: #include "{match.group(1)}" makes {source} -> {target}, {why}')

    for edge in sorted(rules.edges.values(), key=lambda e: e.line):
        forbidden = rules.forbidding(edge.source, edge.target)
        if forbidden:
            findings.append(
                f"{rules_path}:{edge.line}: {edge.describe()} crosses never {forbidden[0]} -> {forbidden[1]}"
                f" (line {forbidden[2]})"
            )
            continue
        if not edge.used:
            findings.append(f"{rules_path}:{edge.line}: {edge.describe()} is listed but no include uses it")
            continue
        for path in sorted(edge.files - edge.files_using):
            findings.append(f"{rules_path}:{edge.line}: {edge.source} -> {edge.target} names {path}, which does not use it")

    graph, pinned = defaultdict(set), defaultdict(set)
    for edge in rules.edges.values():
        if edge.layered:
            graph[edge.source].add(edge.target)
        if edge.layered or edge.files:
            pinned[edge.source].add(edge.target)
    cycles = find_cycles(graph)
    for cycle in cycles:
        findings.append(f"{rules_path}: the allowed edges form a cycle: {' -> '.join(cycle)}")
    # Edges kept for named files only are no part of the layering, but say what they close.
    notes = []
    if not cycles:
        for cycle in find_cycles(pinned):
            notes.append(f"note: edges allowed for named files close a cycle: {' -> '.join(cycle)}")
    return findings, notes, files, len(rules.edges)


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source-dir", default=os.path.join(here, "..", "src"))
    parser.add_argument("--rules", help="the allow-list (default: layering.txt in the source folder)")
    args = parser.parse_args(argv)
    source_dir = os.path.normpath(args.source_dir)
    rules_path = args.rules or os.path.join(source_dir, "layering.txt")
    try:
        findings, notes, files, edges = check(source_dir, rules_path)
    except (RulesError, OSError) as error:
        print(f"layering: {error}")
        return 2
    for finding in findings:
        print(finding)
    for note in notes:
        print(note)
    if findings:
        print(f"layering: {len(findings)} finding(s); add an edge to {rules_path} only on purpose")
        return 1
    print(f"layering: {files} files keep the {edges} allowed edges; no cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
