#!/usr/bin/env python3
"""Checks that core/ is built in layers: each unit includes only its own
layer and those below it (triage/ and write/ stand side by side and do not
include each other), includes are written by layer, nothing but Utiles.h
lies at core/'s root, and no headers include each other in a circle."""
import os
import re
import sys

RANK = {'io': 0, 'pe': 1, 'read': 2, 'triage': 3, 'write': 3, 'describe': 4, 'edit': 5}
root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'core')
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
problems = []
headers = {}
for folder, _, names in os.walk(root):
    for name in sorted(names):
        if not name.endswith(('.h', '.cpp')):
            continue
        path = os.path.join(folder, name)
        relative = os.path.relpath(path, root)
        layer = relative.split(os.sep)[0] if os.sep in relative else None
        if layer is None and name != 'Utiles.h':
            problems.append(f'core/{relative}: every unit lives in a layer\'s folder')
            continue
        if layer is not None and layer not in RANK:
            problems.append(f'core/{relative}: {layer}/ is not a layer ({", ".join(RANK)})')
            continue
        text = open(path, encoding='utf-8', errors='replace').read()
        own = []
        for target in include.findall(text):
            if target == 'BrantleVersion.h':
                continue  # made by the build
            if '/' not in target:
                problems.append(f'core/{relative}: include "{target}" by its layer ("LAYER/{target}")')
                continue
            to_layer = target.split('/')[0]
            if to_layer not in RANK:
                continue
            if not os.path.exists(os.path.join(root, target)):
                problems.append(f'core/{relative}: includes "{target}", which is not there')
                continue
            own.append(target)
            if layer is None:
                continue
            if RANK[to_layer] > RANK[layer] or (RANK[to_layer] == RANK[layer] and to_layer != layer):
                problems.append(f'core/{relative}: {layer}/ includes "{target}", which is not below it')
        if name.endswith('.h'):
            headers[relative.replace(os.sep, '/')] = own

# Circles among the headers.
state = {}
def visit(node, trail):
    state[node] = 'open'
    for target in headers.get(node, []):
        if state.get(target) == 'open':
            circle = trail[trail.index(target):] + [target] if target in trail else [node, target]
            problems.append('include circle: ' + ' -> '.join(circle))
        elif target not in state:
            visit(target, trail + [target])
    state[node] = 'done'
for header in sorted(headers):
    if header not in state:
        visit(header, [header])

for problem in problems:
    print(problem)
if problems:
    sys.exit(1)
print(f'check-layers: {len(headers)} headers in layers {", ".join(RANK)}; nothing runs back up, no circle')
