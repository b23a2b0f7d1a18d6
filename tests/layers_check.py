#!/usr/bin/env python3
"""The program's folders are layers: ui/ on engine/, engine/ on decode/ and output/, those on
core/, everything on platform/. Fails when a source file includes from a layer above its own,
or when source files include each other round a circle (a.cpp includes b.h and b.cpp a.h).

Usage: layers_check.py SOURCE_DIR
"""
import re
import sys
from pathlib import Path

LAYERS = ['platform', 'core', 'output', 'decode', 'engine', 'ui']
# decode/ writes through output/'s window; output/ never calls a decoder.
RANK = {'platform': 0, 'core': 1, 'output': 2, 'decode': 3, 'engine': 4, 'ui': 5}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def includes(root):
    """{module: {modules it includes}}, a module being a path without its suffix."""
    graph = {}
    for layer in LAYERS:
        for path in sorted((root / layer).rglob('*')):
            if path.suffix not in ('.cpp', '.h', '.c', '.rc'):
                continue
            module = path.relative_to(root).with_suffix('').as_posix()
            targets = graph.setdefault(module, set())
            for name in INCLUDE.findall(path.read_text(errors='replace')):
                target = Path(name).with_suffix('').as_posix()
                if target != module:
                    targets.add(target)
    return graph


def upward(graph):
    found = []
    for module, targets in sorted(graph.items()):
        for target in sorted(targets):
            top = target.split('/')[0]
            if top in RANK and RANK[top] > RANK[module.split('/')[0]]:
                found.append('%s includes %s, a layer above it' % (module, target))
    return found


def circles(graph):
    found, done, path = [], set(), []

    def visit(module):
        path.append(module)
        for target in sorted(graph.get(module, ())):
            if target in path:
                found.append(' -> '.join(path[path.index(target):] + [target]))
            elif target not in done:
                visit(target)
        path.pop()
        done.add(module)

    for module in sorted(graph):
        if module not in done:
            visit(module)
    return found


def main():
    root = Path(sys.argv[1]).resolve()
    graph = includes(root)
    faults = upward(graph) + ['circle: ' + c for c in circles(graph)]
    for fault in faults:
        print(fault)
    print('%d source files, %d faults' % (len(graph), len(faults)))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
