#!/usr/bin/env python3
"""Checks the folder layers from the #include lines of the sources.

Each folder may include only what its row of ALLOWED lets it use (doc/architecture.md,
"Floors and folders", shows the same table); the GUI of kit/ (the interface kit and the file
panels) is included only by the folders that may use the interface kit; only that GUI and ui/
include Qt headers; the folder graph has no cycle. Tests, benchmarks and tools are left out.
Usage: check-layers.py [ROOT] [--graph]
"""
import os
import re
import sys

KIT = {'kit/kernel', 'kit/app', 'kit/interface', 'kit/storage', 'kit/media', 'kit/midi'}
# The GUI of the platform layer: the interface kit, and the storage kit's load and save
# panels (Qt file dialogs). Only they and ui/ include Qt; only the folders that may include
# kit/interface include the panels.
KIT_INTERFACE = 'kit/interface'
KIT_GUI_FILES = {'kit/storage/FilePanel.h', 'kit/storage/FilePanel.cpp'}
KIT_NO_GUI = KIT - {KIT_INTERFACE}
UI = {'ui/widgets', 'ui/panel', 'ui/pattern', 'ui/song', 'ui/bank', 'ui/mix', 'ui/config',
      'ui/metronome', 'ui/master', 'ui/editor'}
# What the windows, the MIDI controller and the session layer may see of the hub: its
# interfaces and the record state they hand over, never the MessHandler class.
HUB_INTERFACES = {'hub/HubMidi.h', 'hub/HubWindows.h', 'hub/HubRecords.h', 'hub/HubSession.h',
                  'hub/PatternEditorSink.h', 'hub/RackExports.h', 'hub/RackState.h'}
# The rack file reader and writer, without the hub around them: the headers and what they
# include.
RACK_FILE_READER = {'hub/RackFile.h', 'hub/ChunkHeader.h', 'hub/RackState.h'}


def ui_row(ui_below):
    return (KIT | {'rack'} | ui_below, {'hub': HUB_INTERFACES})


# folder -> (folders it may include wholly, {folder: the only headers of it it may include}),
# bottom floor first; None: the top, which may include everything.
ALLOWED = {
    # The platform layer, kernel at the bottom and the interface kit on top.
    'kit/kernel': (set(), {}),
    'kit/app': ({'kit/kernel'}, {}),
    'kit/media': ({'kit/kernel'}, {}),
    'kit/midi': ({'kit/kernel', 'kit/media'}, {}),
    'kit/storage': ({'kit/kernel', 'kit/app'}, {}),
    'kit/interface': ({'kit/kernel', 'kit/app'}, {}),
    'rack': ({'kit/kernel', 'kit/app'}, {}),
    'engine': ({'kit/kernel', 'kit/media', 'rack'}, {}),
    'sync': (KIT_NO_GUI | {'rack', 'engine'}, {}),
    'hub': (KIT_NO_GUI | {'rack', 'engine'}, {}),
    # The MIDI controller reads the tempo of an incoming clock with sync/'s estimator.
    'midi': (KIT_NO_GUI | {'rack', 'sync'}, {'hub': HUB_INTERFACES}),
    'session': (KIT_NO_GUI | {'rack'}, {'hub': HUB_INTERFACES}),
    # One 303 inside a plugin host: the engine and the rack file reader, no GUI library.
    'plugin': ({'kit/kernel', 'kit/media', 'rack', 'engine'}, {'hub': RACK_FILE_READER}),
    # The controls below the windows, the windows' folders as they use each other, and the
    # master's window set-up on top.
    'ui/widgets': ui_row(set()),
    'ui/metronome': ui_row({'ui/widgets'}),
    'ui/pattern': ui_row({'ui/widgets'}),
    'ui/song': ui_row({'ui/widgets'}),
    'ui/mix': ui_row({'ui/widgets'}),
    'ui/config': ui_row({'ui/widgets'}),
    'ui/bank': ui_row({'ui/widgets', 'ui/pattern'}),
    'ui/panel': ui_row({'ui/widgets', 'ui/metronome', 'ui/pattern', 'ui/song'}),
    'ui/master': ui_row(UI - {'ui/master'}),
    # The plugin editor's window: the main panel and the master's menus and background.
    'ui/editor': ui_row(UI - {'ui/editor'}),
    'app': None,
    # What tests and benchmarks share stays on the platform layer: it starts the program and
    # talks to it as a user or a peer would, never through the Parts' classes.
    'testsupport': (KIT_NO_GUI, {}),
}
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


def refusal(src, dst, header):
    """Why folder src may not include header, of folder dst (not src); None when it may."""
    rule = ALLOWED.get(src, (set(), {}))
    if rule is None:
        return None
    whole, partly = rule
    if header in FORBIDDEN.get(src, ()):
        return f'{src} may not include this header'
    if header in KIT_GUI_FILES and refusal(src, KIT_INTERFACE, ''):
        return f'{src} may not include the GUI of kit/'
    if dst in whole or header in partly.get(dst, ()):
        return None
    if dst in partly:
        return f'{src} may include only some headers of {dst}'
    return f'{src} may not include {dst}'


def may_include_text(folder):
    """A row's "May include" cell, as doc/architecture.md shows it."""
    rule = ALLOWED[folder]
    if rule is None:
        return 'everything below'
    whole, partly = rule
    words = []
    if KIT <= whole:
        words.append('all of `kit/`')
        whole = whole - KIT
    elif KIT_NO_GUI <= whole:
        words.append('`kit/` but its GUI')
        whole = whole - KIT_NO_GUI
    rest_of_ui = folder in UI and UI - {folder} <= whole
    if rest_of_ui:
        whole = whole - UI
    order = list(ALLOWED)
    for dst in sorted(whole, key=order.index):
        shut = sorted(h for h in FORBIDDEN.get(folder, ()) if folder_of(h) == dst)
        words.append(f'`{dst}`' + ''.join(f' but `{h}`' for h in shut))
    if rest_of_ui:
        words.append('the rest of `ui/`')
    for dst, headers in partly.items():
        if headers == HUB_INTERFACES:
            words.append("the hub's interfaces")
        else:
            words.extend(f'`{h}`' for h in sorted(headers))
    return ', '.join(words) if words else 'nothing of ours'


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


def check(root):
    """The layer violations under root, and the folder graph {folder: folders it includes}."""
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
                    if not (src in UI or src == KIT_INTERFACE or path in KIT_GUI_FILES):
                        errors.append(f'{where}: Qt outside ui/ and the GUI of kit/')
                    continue
                if bracket != '"' or not os.path.exists(os.path.join(root, header)):
                    continue
                dst = folder_of(header)
                if dst == src:
                    continue
                edges.setdefault(src, set()).add(dst)
                reason = refusal(src, dst, header)
                if reason:
                    errors.append(f'{where}: {reason}')
    for cycle in find_cycles(edges):
        errors.append('cycle: ' + ' -> '.join(cycle))
    return errors, edges


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    root = args[0] if args else os.path.join(os.path.dirname(__file__), '..')
    errors, edges = check(root)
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
