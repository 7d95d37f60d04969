#!/usr/bin/env python3
"""Holds the stub's stack frames against the stack its image commits.

usage: stack-check.py CALLGRAPH.ci STUB.exe

The stub commits its whole stack when it starts (cmake/WindowsStub.cmake:
no guard page, so no frame is probed) and some of its frames are large (a
command line of 96 KiB, paths and texts of 2 KiB each), so a frame that
grew, or a call chain that nests them, must show here, not as a crash on
a user's machine.  The compiler's call graph (-fcallgraph-info=su) gives
every routine's frame and its direct calls.  The check:

- no frame of unbounded size (alloca, a variable-length array);
- no routine that calls itself, directly or through others: then no chain
  holds a routine twice, and the sum of every frame is a bound on the
  deepest chain, whatever calls the front ends make through their tables;
- that sum, with a margin for Windows' own frames (the dialog manager and
  message boxes nest under the stub's) and the dialog procedures a message
  pump re-enters, within the stack committed (the image's
  SizeOfStackCommit).

Prints the largest frames and the room left either way; exits 1 on a
failure.
"""
import re
import struct
import sys

# Windows' frames under the stub's (user32's dialog loop and message boxes,
# nested twice at most) and a re-entered dialog procedure: generous.
SYSTEM_MARGIN = 256 * 1024


def read_graph(path):
    nodes, edges = {}, {}
    with open(path, encoding="utf-8", errors="replace") as h:
        for line in h:
            m = re.match(r'node: \{ title: "([^"]+)" label: "([^"]*)"', line)
            if m:
                title, label = m.groups()
                size = re.search(r"\\n(\d+) bytes \(([a-z,]+)\)", label)
                name = label.split("\\n")[0]
                nodes[title] = (name, int(size.group(1)) if size else 0, size.group(2) if size else "")
                continue
            m = re.match(r'edge: \{ sourcename: "([^"]+)" targetname: "([^"]+)"', line)
            if m:
                edges.setdefault(m.group(1), set()).add(m.group(2))
    return nodes, edges


def cycles(nodes, edges):
    """Routines on a call circle (Tarjan), as lists of names."""
    index, low, stack, on, found, counter = {}, {}, [], set(), [], [0]
    sys.setrecursionlimit(100000)

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in edges.get(v, ()):
            if w not in nodes:
                continue
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1 or v in edges.get(v, ()):
                found.append(sorted(nodes[w][0] for w in group))

    for v in nodes:
        if v not in index:
            visit(v)
    return found


def committed_stack(image_path):
    with open(image_path, "rb") as h:
        image = h.read(4096)
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    return struct.unpack_from("<I", image, pe + 24 + 76)[0]  # SizeOfStackCommit, PE32


def main():
    graph, image = sys.argv[1:3]
    nodes, edges = read_graph(graph)
    nodes = {k: v for k, v in nodes.items() if k != "__indirect_call"}
    problems = []
    unbounded = [name for name, _, kind in nodes.values() if kind.startswith("dynamic") and "bounded" not in kind]
    if unbounded:
        problems.append("frames of unbounded size: " + ", ".join(sorted(unbounded)))
    for circle in cycles(nodes, edges):
        problems.append("a call circle, whose depth no sum bounds: " + " -> ".join(circle))
    total = sum(size for _, size, _ in nodes.values())
    stack = committed_stack(image)
    need = total + SYSTEM_MARGIN
    print("stub stack: frames sum to %d bytes over %d routines, + %d for Windows' own: %d of %d committed, %d left"
          % (total, len(nodes), SYSTEM_MARGIN, need, stack, stack - need))
    for name, size, _ in sorted(nodes.values(), key=lambda n: -n[1])[:6]:
        print("  %8d  %s" % (size, name))
    if need > stack:
        problems.append("the frames and the margin need %d bytes, more than the %d the image commits" % (need, stack))
    for p in problems:
        print("stack-check: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
