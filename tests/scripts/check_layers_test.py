#!/usr/bin/env python3
"""The layer check itself. It accepts a small tree that keeps every wall and names each wall
crossed in it, by file and line; and the table of doc/architecture.md says what the check's
table says."""
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
SCRIPT = os.path.join(ROOT, 'scripts', 'check-layers.py')
MAP = os.path.join(ROOT, 'doc', 'architecture.md')

# A tree that keeps every wall: each file with the lines it includes.
LEGAL_TREE = {
    'kit/kernel/Time.h': [],
    'kit/app/Looper.h': ['"kit/kernel/Time.h"'],
    'kit/media/Stream.h': ['"kit/kernel/Time.h"'],
    'kit/interface/Window.h': ['"kit/app/Looper.h"', '<QWidget>'],
    'kit/storage/FileType.h': ['"kit/kernel/Time.h"'],
    'kit/storage/FilePanel.h': ['"kit/app/Looper.h"'],
    'kit/storage/FilePanel.cpp': ['"kit/storage/FilePanel.h"', '<QFileDialog>'],
    'rack/Parameters.h': ['"kit/app/Looper.h"'],
    'engine/Voice.h': ['"rack/Parameters.h"', '"kit/media/Stream.h"'],
    'hub/HubWindows.h': [],
    'hub/RackState.h': ['"rack/Parameters.h"'],
    'hub/RackFile.h': ['"hub/RackState.h"'],
    'hub/MessHandler.h': ['"hub/HubWindows.h"', '"kit/storage/FileType.h"', '"engine/Voice.h"'],
    'plugin/Plugin.cpp': ['"engine/Voice.h"', '"hub/RackFile.h"', '"kit/kernel/Time.h"'],
    'ui/widgets/Knob.h': ['"kit/interface/Window.h"', '<QPainter>'],
    'ui/pattern/SeqEdit.h': ['"ui/widgets/Knob.h"', '"hub/HubWindows.h"'],
    'ui/panel/Panel.h': ['"ui/pattern/SeqEdit.h"', '"ui/widgets/Knob.h"'],
    'ui/master/Windows.h': ['"ui/panel/Panel.h"', '"kit/storage/FilePanel.h"'],
    'app/main.cpp': ['"ui/master/Windows.h"', '"hub/MessHandler.h"'],
    # Left out of the check: tests may include anything.
    'tests/hub/MessHandlerTest.cpp': ['"hub/MessHandler.h"', '"ui/panel/Panel.h"', '<QTest>'],
}

# One more include line at the end of a file of the legal tree, and what the check says.
CROSSINGS = [
    ('hub/MessHandler.h', '"kit/interface/Window.h"', 'hub may not include kit/interface'),
    ('hub/MessHandler.h', '"kit/storage/FilePanel.h"', 'hub may not include the GUI of kit/'),
    ('kit/kernel/Time.h', '"kit/app/Looper.h"', 'kit/kernel may not include kit/app'),
    ('kit/media/Stream.h', '<QAudioSink>', 'Qt outside ui/ and the GUI of kit/'),
    ('ui/widgets/Knob.h', '"ui/panel/Panel.h"', 'ui/widgets may not include ui/panel'),
    ('ui/pattern/SeqEdit.h', '"ui/panel/Panel.h"', 'ui/pattern may not include ui/panel'),
    ('ui/pattern/SeqEdit.h', '"hub/MessHandler.h"',
     'ui/pattern may include only some headers of hub'),
    ('plugin/Plugin.cpp', '<QObject>', 'Qt outside ui/ and the GUI of kit/'),
    ('plugin/Plugin.cpp', '"hub/MessHandler.h"', 'plugin may include only some headers of hub'),
    ('plugin/Plugin.cpp', '"kit/app/Looper.h"', 'plugin may not include kit/app'),
    ('engine/Voice.h', '"hub/RackState.h"', 'engine may not include hub'),
]


def load_script():
    spec = importlib.util.spec_from_file_location('check_layers', SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


LAYERS = load_script()


def write_tree(root, tree):
    for path, includes in tree.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), 'w') as source:
            source.writelines(f'#include {header}\n' for header in includes)


def crossed(path, header):
    """The legal tree with one more include at the end of path."""
    tree = dict(LEGAL_TREE)
    tree[path] = LEGAL_TREE[path] + [header]
    return tree


def expected_error(path, header, reason):
    return f'{path}:{len(LEGAL_TREE[path]) + 1}: {header.strip(chr(34) + "<>")}: {reason}'


class LayerCheckTest(unittest.TestCase):
    def run_script(self, tree):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, tree)
            done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stdout

    def test_accepts_a_tree_that_keeps_the_walls(self):
        code, output = self.run_script(LEGAL_TREE)
        self.assertEqual(code, 0, output)
        self.assertIn('no cycle', output)

    def test_names_each_crossing_by_file_and_line(self):
        for path, header, reason in CROSSINGS:
            with self.subTest(path=path, header=header), tempfile.TemporaryDirectory() as root:
                write_tree(root, crossed(path, header))
                errors, _ = LAYERS.check(root)
                self.assertIn(expected_error(path, header, reason), errors)

    def test_fails_on_a_crossing(self):
        path, header, reason = CROSSINGS[0]
        code, output = self.run_script(crossed(path, header))
        self.assertEqual(code, 1, output)
        self.assertIn(expected_error(path, header, reason) + '\n', output)

    def test_map_shows_the_checked_table(self):
        with open(MAP) as text:
            section = text.read().split('\n## Floors and folders\n', 1)[1].split('\n## ', 1)[0]
        rows = {}
        for line in section.splitlines():
            cells = [cell.strip() for cell in line.strip().strip('|').split('|')]
            if line.startswith('| `') and len(cells) >= 2:
                rows[cells[0].strip('`').rstrip('/')] = cells[-1]
        for folder in LAYERS.ALLOWED:
            with self.subTest(folder=folder):
                self.assertIn(folder, rows, 'the map has no row for the folder')
                self.assertEqual(rows[folder], LAYERS.may_include_text(folder))
        self.assertEqual(set(rows) - set(LAYERS.ALLOWED) - LAYERS.SKIPPED, set(),
                         'the map has rows for folders the check does not know')


if __name__ == '__main__':
    unittest.main()
