#!/usr/bin/env bash
# The part graph and its cycle check. Prints two graphs and fails when either has a cycle:
# - the link edges between the part targets, from CMake's graph of a configured build folder;
# - the include edges between the part folders under transfer/ (qt/ counted as a part of its
#   own), which also see what the link graph cannot: the registration files, compiled into
#   the programs rather than into their part's library, and header-only uses.
#   scripts/check-cycles.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "check-cycles: $build is not a configured build folder" >&2
  exit 2
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --graphviz="$tmp/targets.dot" "$build" >"$tmp/cmake.log" 2>&1 || {
  cat "$tmp/cmake.log" >&2
  exit 2
}

python3 - "$tmp/targets.dot" <<'EOF'
import os
import re
import sys

# The part targets the printed graph shows (a cycle anywhere in the build fails the check).
PART = re.compile(r"^(transfer|transfer_(?!.*_test$).*|tarvo_mcp|tarvoctl)$")


def read_targets(path):
    names, edges = {}, {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r'\s*"(node\d+)" \[ label = "([^"]+)"', line)
            if m:
                names[m.group(1)] = m.group(2)
                continue
            m = re.match(r'\s*"(node\d+)" -> "(node\d+)"', line)
            if m:
                edges.setdefault(m.group(1), set()).add(m.group(2))
    graph = {n: set() for n in names.values()}
    for a, bs in edges.items():
        graph[names[a]].update(names[b] for b in bs)
    return graph


INCLUDE = re.compile(r'^\s*#\s*include\s+"transfer/([a-z_]+)/(qt/)?')


def read_includes(root="transfer"):
    graph = {}
    for part in sorted(os.listdir(root)):
        if not os.path.isdir(os.path.join(root, part)):
            continue
        for folder, dirs, files in os.walk(os.path.join(root, part)):
            dirs[:] = [d for d in dirs if d != "tests"]
            rel = os.path.relpath(folder, os.path.join(root, part)).split(os.sep)
            node = part + "/qt" if rel[0] == "qt" else part
            graph.setdefault(node, set())
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                    for line in f:
                        m = INCLUDE.match(line)
                        if m:
                            to = m.group(1) + ("/qt" if m.group(2) else "")
                            if to != node:
                                graph[node].add(to)
    return graph


def cycles(graph):
    """The strongly connected parts with more than one node (Tarjan), each as a cycle path."""
    index, low, stack, on, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            scc = []
            while True:
                w = stack.pop()
                on.discard(w)
                scc.append(w)
                if w == v:
                    break
            if len(scc) > 1:
                found.append(path_in(graph, set(scc)))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def path_in(graph, scc):
    """One cycle through the smallest node of a strongly connected part."""
    start = min(scc)
    previous, queue = {start: None}, [start]
    while queue:
        v = queue.pop(0)
        for w in sorted(graph.get(v, ())):
            if w == start:
                path = [v]
                while previous[path[-1]] is not None:
                    path.append(previous[path[-1]])
                return list(reversed(path)) + [start]
            if w in scc and w not in previous:
                previous[w] = v
                queue.append(w)
    return sorted(scc)


def show(title, graph, keep):
    print("== " + title)
    for v in sorted(n for n in graph if keep(n)):
        print("  %s -> %s" % (v, " ".join(sorted(w for w in graph[v] if keep(w))) or "(none)"))


targets = read_targets(sys.argv[1])
includes = read_includes()
show("part targets (link edges)", targets, lambda n: PART.match(n) is not None)
show("part folders under transfer/ (include edges)", includes, lambda n: True)
failed = False
for kind, graph in (("part targets", targets), ("part folders", includes)):
    for cycle in cycles(graph):
        print("cycle between %s: %s" % (kind, " -> ".join(cycle)), file=sys.stderr)
        failed = True
if failed:
    sys.exit(1)
print("== no cycle between part targets or part folders")
EOF
