#!/usr/bin/env python3
"""Checks the folder layers from the #include lines of the sources.

Each folder may include only the folders it is allowed to use (ARCHITECTURE.md, "Layers and
folders"); the folder graph has no cycle; only kit/ and ui/ include Qt headers. Tests,
benchmarks and tools are left out. Usage: check-layers.py [ROOT] [--graph]
"""
import os
import re
import sys

KIT = {'kit/kernel', 'kit/app', 'kit/interface', 'kit/storage', 'kit/media', 'kit/midi'}
# What the windows, the MIDI controller and the session layer may see of the hub: its
# interfaces and the record state they hand over, never the MessHandler class.
HUB_INTERFACES = {'hub/HubMidi.h', 'hub/HubWindows.h', 'hub/HubRecords.h', 'hub/HubSession.h',
                  'hub/PatternEditorSink.h', 'hub/RackExports.h', 'hub/RackState.h'}
UI = {'ui/widgets', 'ui/panel', 'ui/pattern', 'ui/song', 'ui/bank', 'ui/mix', 'ui/config',
      'ui/metronome', 'ui/master'}

# folder -> (folders it may include wholly, folders of which only some headers)
ALLOWED = {
    'rack': ({'kit/kernel', 'kit/app'}, {}),
    'engine': ({'kit/kernel', 'kit/media', 'rack'}, {}),
    'sync': (KIT | {'rack', 'engine'}, {}),
    'hub': (KIT | {'rack', 'engine'}, {}),
    # The MIDI controller reads the tempo of an incoming clock with sync/'s estimator.
    'midi': (KIT | {'rack', 'sync'}, {'hub': HUB_INTERFACES}),
    'session': (KIT | {'rack'}, {'hub': HUB_INTERFACES}),
    # The LV2 plugin: the engine under a host's clock, the hub's rack file reader for "Load a
    # rack file", and the alert helpers that reader speaks through (routed to the host's log).
    'plugin': ({'kit/kernel', 'kit/media', 'rack', 'engine'},
               {'hub': {'hub/RackFile.h', 'hub/RackState.h'},
                'kit/app': {'kit/app/Alerts.h', 'kit/app/AlertSink.h'}}),
    'app': None,  # the top: everything below
    # What tests and benchmarks share stays on the platform layer: it starts the program and
    # talks to it as a user or a peer would, never through the Parts' classes.
    'testsupport': (KIT, {}),
}
for folder in KIT:
    ALLOWED[folder] = (KIT, {})
for folder in UI:
    ALLOWED[folder] = (KIT | {'rack'} | UI, {'hub': HUB_INTERFACES})
# Headers that a folder may not include although it may use their folder.
FORBIDDEN = {
    # Records as message fields need the messaging kit, which the engine never reaches.
    'engine': {'rack/RecordFields.h'},
}
SKIPPED = {'tests', 'bench', 'tools', 'build', 'cmake', 'data', 'doc', 'scripts'}
INCLUDE = re.compile(r'\s*#\s*include\s*([<"])([^">]+)[">]')


def folder_of(path):
    parts = path.split('/')
    if parts[0] in ('kit', 'ui') and len(parts) > 2:
        return '/'.join(parts[:2])
    return parts[0]


def sources(root):
    for directory, subdirs, files in os.walk(root):
        rel = os.path.relpath(directory, root)
        top = rel.split('/')[0]
        if rel != '.' and (top in SKIPPED or top.startswith('build') or top.startswith('.')):
            subdirs[:] = []
            continue
        for name in sorted(files):
            if name.endswith(('.h', '.cpp')):
                yield os.path.normpath(os.path.join(rel, name))


def find_cycles(edges):
    cycles, state, stack = [], {}, []

    def visit(node):
        state[node] = 'open'
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == 'open':
                cycles.append(stack[stack.index(nxt):] + [nxt])
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = 'done'

    for node in sorted(edges):
        if node not in state:
            visit(node)
    return cycles


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    root = args[0] if args else os.path.join(os.path.dirname(__file__), '..')
    errors, edges = [], {}
    for path in sources(root):
        src = folder_of(path)
        with open(os.path.join(root, path), errors='replace') as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                bracket, header = match.groups()
                where = f'{path}:{number}: {header}'
                if bracket == '<' and re.match(r'Q[A-Za-z]*($|/)', header):
                    if not (src in KIT or src in UI):
                        errors.append(f'{where}: Qt outside kit/ and ui/')
                    continue
                if bracket != '"' or not os.path.exists(os.path.join(root, header)):
                    continue
                dst = folder_of(header)
                if dst == src:
                    continue
                edges.setdefault(src, set()).add(dst)
                if header in FORBIDDEN.get(src, ()):
                    errors.append(f'{where}: {src} may not include this header')
                rule = ALLOWED.get(src, (set(), {}))
                if rule is None:
                    continue
                whole, partly = rule
                if dst in whole or header in partly.get(dst, ()):
                    continue
                errors.append(f'{where}: {src} may not include {dst}')
    for cycle in find_cycles(edges):
        errors.append('cycle: ' + ' -> '.join(cycle))
    if '--graph' in sys.argv:
        for src in sorted(edges):
            print(f'{src} -> {" ".join(sorted(edges[src]))}')
    for error in errors:
        print(error)
    if errors:
        print(f'{len(errors)} layer violations')
        return 1
    print(f'layers: {len(edges)} folders, {sum(map(len, edges.values()))} arrows, no cycle')
    return 0


if __name__ == '__main__':
    sys.exit(main())
