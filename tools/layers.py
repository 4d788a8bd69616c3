#!/usr/bin/env python3
"""Checks the layers of core/ that core/layers.h tells: every include of a
core unit by another, and with --objects every call between the units'
object files (their undefined symbols defined by another unit), must go to
a unit on a line above. Prints the graph; exits 1 on an upward edge, a
circle or a unit the table does not name.

  tools/layers.py SOURCE_DIR [--objects OBJ...]
"""
import os
import re
import subprocess
import sys


def read_layers(source):
    order = []
    with open(os.path.join(source, "core", "layers.h")) as f:
        for line in f:
            m = re.match(r"//   (\w+)\s{2,}\S", line)
            if m:
                order.append(m.group(1))
    return order


def unit_of(path):
    return re.sub(r"\.(cpp|mm|h)(\.o|\.obj)?$", "", os.path.basename(path))


def include_edges(source):
    edges = set()
    core = os.path.join(source, "core")
    for name in sorted(os.listdir(core)):
        if not re.search(r"\.(cpp|mm|h)$", name) or name == "layers.h":
            continue
        with open(os.path.join(core, name)) as f:
            for target in re.findall(r'^\s*#\s*(?:include|import)\s+"core/(\w+)\.h"', f.read(), re.M):
                if target != unit_of(name):
                    edges.add((unit_of(name), target, "includes"))
    return edges


def symbols(obj, flag):
    out = subprocess.run(["nm", "-P", flag, obj], check=True, capture_output=True, text=True).stdout
    found = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 2 and (flag == "-u" or parts[1] not in ("U", "w", "v")):
            found.add(parts[0])
    return found


def call_edges(objects):
    defined = {}
    for obj in objects:
        for s in symbols(obj, "--defined-only"):
            defined.setdefault(s, unit_of(obj))
    edges = set()
    for obj in objects:
        for s in symbols(obj, "-u"):
            target = defined.get(s)
            if target is not None and target != unit_of(obj):
                edges.add((unit_of(obj), target, "calls"))
    return edges


def find_circle(edges):
    graph = {}
    for a, b, _ in edges:
        graph.setdefault(a, set()).add(b)
    state = {}

    def visit(node, trail):
        state[node] = 1
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                return trail + [node, nxt]
            if nxt not in state:
                found = visit(nxt, trail + [node])
                if found:
                    return found
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    source = argv[1]
    objects = argv[argv.index("--objects") + 1:] if "--objects" in argv else []
    order = read_layers(source)
    rank = {u: i for i, u in enumerate(order)}
    edges = include_edges(source) | call_edges(objects)
    faults = []
    for a, b, how in sorted(edges):
        for u in (a, b):
            if u not in rank:
                faults.append("unit %s is not in core/layers.h" % u)
    for a, b, how in sorted(edges, key=lambda e: (rank.get(e[0], -1), e[1], e[2])):
        up = a in rank and b in rank and rank[b] >= rank[a]
        print("%-12s %-8s %s%s" % (a, how, b, "   <-- upward" if up else ""))
        if up:
            faults.append("%s %s %s, which is not below it" % (a, how, b))
    circle = find_circle(edges)
    if circle:
        faults.append("circle: " + " -> ".join(circle))
    for fault in sorted(set(faults)):
        print("FAIL:", fault)
    if not faults:
        print("core/: %d units, %d edges, every one downward, no circle" % (len(order), len(edges)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
