"""Fails when the core's folders include each other in a circle.

Each folder of the core is a layer: it may include the folders below it,
never one that includes it back, directly or through others. A circle
would make two folders one piece that cannot be built, read or tested
apart. Usage: folders_form_layers.py CORE_DIR
"""
import os
import re
import sys


def folder_includes(core: str) -> dict:
    edges = {}
    for folder, _, files in os.walk(core):
        source = os.path.relpath(folder, core)
        for name in files:
            if not name.endswith(('.h', '.cpp')):
                continue
            with open(os.path.join(folder, name), encoding='utf-8') as f:
                for included in re.findall(r'^#include "([^"]+)"', f.read(), re.M):
                    target = os.path.dirname(included) or '.'
                    # Generated texts headers live in the build tree, beside their table.
                    known = os.path.exists(os.path.join(core, included)) or included.endswith('_texts.h')
                    if known and target != source:
                        edges.setdefault(source, set()).add(target)
    return edges


def circle_from(start: str, edges: dict, path: list, done: set):
    if start in path:
        return path[path.index(start):] + [start]
    if start in done:
        return None
    for target in sorted(edges.get(start, ())):
        found = circle_from(target, edges, path + [start], done)
        if found:
            return found
    done.add(start)
    return None


def main() -> int:
    edges = folder_includes(sys.argv[1])
    done = set()
    for folder in sorted(edges):
        circle = circle_from(folder, edges, [], done)
        if circle:
            print('folders include each other: ' + ' -> '.join(circle))
            return 1
    print('layers: ' + '; '.join('%s -> %s' % (k, ', '.join(sorted(v))) for k, v in sorted(edges.items())))
    return 0


if __name__ == '__main__':
    sys.exit(main())
