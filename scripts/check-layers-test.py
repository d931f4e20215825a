#!/usr/bin/env python3
"""Tests of check-layers.py: the real tree passes, and a copy of it with one planted fault
fails with a message that names the file, the include and both layers."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
CHECK = os.path.join(HERE, "check-layers.py")
TABLE = "cmake/layers.txt"


def run(root):
    result = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)
    return result.returncode, result.stderr


class LayerCheck(unittest.TestCase):
    def setUp(self):
        # A copy of the table and of every folder it lists (the files directly inside).
        self.root = tempfile.mkdtemp(prefix="korvalin-layers-")
        os.makedirs(os.path.join(self.root, "cmake"))
        shutil.copy(os.path.join(REPO, TABLE), os.path.join(self.root, TABLE))
        with open(os.path.join(REPO, TABLE), encoding="utf-8") as table:
            for raw in table:
                line = raw.split("#", 1)[0].strip()
                if not line or line.startswith("layer "):
                    continue
                if line.startswith("library "):
                    folder = line.split()[1]
                    shutil.copytree(os.path.join(REPO, folder), os.path.join(self.root, folder))
                    continue
                source = os.path.join(REPO, line)
                target = os.path.join(self.root, line)
                if line.endswith("/"):
                    os.makedirs(target, exist_ok=True)
                    for name in os.listdir(source):
                        if os.path.isfile(os.path.join(source, name)):
                            shutil.copy(os.path.join(source, name), os.path.join(target, name))
                else:
                    os.makedirs(os.path.dirname(target), exist_ok=True)
                    shutil.copy(source, target)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def append(self, name, text):
        path = os.path.join(self.root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "a", encoding="utf-8") as f:
            f.write(text)

    def test_the_tree_and_its_copy_pass(self):
        for root in (REPO, self.root):
            with self.subTest(root=root):
                code, errors = run(root)
                self.assertEqual(code, 0, errors)

    def test_planted_faults_fail_with_a_message_naming_them(self):
        cases = [
            # (what, file, planted text, words the message must hold)
            ("upward include: base includes the log", "base/Text.cpp", '#include "settings/Log.h"\n',
             ["base/Text.cpp:", '"settings/Log.h"', "layer settings", "from layer base"]),
            ("upward include: settings include the engine", "settings/Log.cpp",
             '#include "Controllers/ControllerManager.h"\n',
             ["settings/Log.cpp:", '"Controllers/ControllerManager.h"', "layer engine", "from layer settings"]),
            ("upward include: the engine includes a mode", "game/ProcessManager.cpp", '#include "app/Rozidizavedu.h"\n',
             ["game/ProcessManager.cpp:", '"app/Rozidizavedu.h"', "layer modes", "from layer engine"]),
            ("portable code includes the simulated platform", "devices/HidDevice.cpp",
             '#include "native/sim/SimHid.h"\n',
             ["devices/HidDevice.cpp:", '"native/sim/SimHid.h"', "base (sim only)", "from layer engine"]),
            ("a product file in a folder the table does not list", "game/extra/Unlisted.cpp",
             '#include "game/WoWReader.h"\n', ["game/extra/Unlisted.cpp", "its folder is not in cmake/layers.txt"]),
            ("a new file of a listed folder takes the folder's layer", "base/Planted.cpp",
             '#include "settings/Log.h"\n', ["base/Planted.cpp:", '"settings/Log.h"', "from layer base"]),
            ("an include of test code", "input/Key.cpp", '#include "tests/TestFiles.h"\n',
             ["input/Key.cpp:", '"tests/TestFiles.h"', "not product code"]),
            ("an include beside a library folder, not in it", "input/Key.cpp", '#include "updater/Install.h"\n',
             ["input/Key.cpp:", '"updater/Install.h"', "not product code"]),
        ]
        for what, name, text, words in cases:
            with self.subTest(what):
                original = os.path.join(self.root, name)
                saved = None
                if os.path.exists(original):
                    with open(original, encoding="utf-8") as f:
                        saved = f.read()
                if text.startswith('#include "tests/'):
                    self.append("tests/TestFiles.h", "#pragma once\n")
                if text.startswith('#include "updater/'):
                    self.append("updater/Install.h", "#pragma once\n")
                self.append(name, text)
                code, errors = run(self.root)
                self.assertEqual(code, 1, errors)
                for word in words:
                    self.assertIn(word, errors)
                if saved is None:
                    os.remove(original)
                else:
                    with open(original, "w", encoding="utf-8") as f:
                        f.write(saved)
                self.assertEqual(run(self.root)[0], 0)

    def test_a_library_folder_may_be_included_from_any_layer(self):
        self.append("base/Text.cpp", '#include "updater/zip/ZipReader.h"\n')
        code, errors = run(self.root)
        self.assertEqual(code, 0, errors)

    def test_a_listed_folder_that_does_not_exist_fails(self):
        shutil.rmtree(os.path.join(self.root, "input"))
        code, errors = run(self.root)
        self.assertEqual(code, 1)
        self.assertIn("lists input/, which does not exist", errors)


if __name__ == "__main__":
    unittest.main()
