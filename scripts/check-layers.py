#!/usr/bin/env python3
"""Checks that product code includes only its own layer or lower ones.

Reads the layer table cmake/layers.txt (the one CMakeLists.txt builds its libraries from): each
line under a layer names a folder (ending in "/", standing for the .h and .cpp files directly
inside it) or, where a folder must be split, one file. Then scans every #include "..." of every
product file. Fails, naming the file, the line, the include and both layers, when a file
includes a file of a higher layer, when a portable file includes a file of one platform (or one
platform another's), when a product file lies in a folder the table does not list, or when the
table lists a folder or file that does not exist.

Usage: check-layers.py [--root DIR]   (default: the repository holding this script)
Exit code 0 when the tree keeps to its layers, 1 otherwise.
"""
import argparse
import os
import re
import sys

TABLE = "cmake/layers.txt"
SOURCE_SUFFIXES = (".h", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


class Entry:
    def __init__(self, layer, rank, platform):
        self.layer = layer
        self.rank = rank
        self.platform = platform  # None: portable

    def describe(self):
        return self.layer + (f" ({self.platform} only)" if self.platform else "")


def read_table(root, problems):
    """Returns {path: Entry}, the top-level folders that hold product code, and the folders of
    libraries outside the layers."""
    ranks = {}
    files = {}
    listed = set()
    libraries = []
    layer = None
    platform = None
    path = os.path.join(root, TABLE)
    with open(path, encoding="utf-8") as table:
        for number, raw in enumerate(table, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            words = line.split()
            if words[0] == "library":
                if len(words) != 2:
                    problems.append(f"{TABLE}:{number}: expected 'library <folder>'")
                    continue
                if not os.path.isdir(os.path.join(root, words[1])):
                    problems.append(f"{TABLE}:{number}: library folder {words[1]} does not exist")
                libraries.append(words[1].rstrip("/") + "/")
                continue
            if words[0] == "layer":
                if len(words) not in (2, 3):
                    problems.append(f"{TABLE}:{number}: expected 'layer <name> [<platform>]'")
                    continue
                layer = words[1]
                platform = words[2] if len(words) == 3 else None
                ranks.setdefault(layer, len(ranks))
                continue
            if layer is None:
                problems.append(f"{TABLE}:{number}: '{line}' comes before the first layer line")
                continue
            if line in listed:
                problems.append(f"{TABLE}:{number}: {line} is listed twice")
                continue
            listed.add(line)
            entry = Entry(layer, ranks[layer], platform)
            if line.endswith("/"):
                folder = os.path.join(root, line)
                if not os.path.isdir(folder):
                    problems.append(f"{TABLE}: lists {line}, which does not exist")
                    continue
                for name in sorted(os.listdir(folder)):
                    if name.endswith(SOURCE_SUFFIXES) and os.path.isfile(os.path.join(folder, name)):
                        files.setdefault(line + name, entry)
            else:
                if not os.path.isfile(os.path.join(root, line)):
                    problems.append(f"{TABLE}: lists {line}, which does not exist")
                files[line] = entry
    folders = {name.split("/", 1)[0] for name in files if "/" in name}
    return files, folders, libraries


def product_files(root, folders):
    for folder in sorted(folders):
        for directory, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")


def resolve(root, including, included):
    """The table path an include names: from the root, or from the including file's folder."""
    if os.path.exists(os.path.join(root, included)):
        return os.path.normpath(included).replace(os.sep, "/")
    beside = os.path.normpath(os.path.join(os.path.dirname(including), included)).replace(os.sep, "/")
    if os.path.exists(os.path.join(root, beside)):
        return beside
    return None  # a generated header (embedded/...) or one outside the tree


def check(root):
    problems = []
    files, folders, libraries = read_table(root, problems)

    for name in product_files(root, folders):
        if name not in files and not any(name.startswith(folder) for folder in libraries):
            problems.append(f"{name}: its folder is not in {TABLE}; list the folder under its layer")

    for name, entry in sorted(files.items()):
        full = os.path.join(root, name)
        with open(full, encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                included = resolve(root, name, match.group(1))
                if included is None or included == name:
                    continue
                target = files.get(included)
                if target is None and any(included.startswith(folder) for folder in libraries):
                    continue
                if target is None:
                    problems.append(f'{name}:{number}: includes "{match.group(1)}", which is not product code '
                                    f"(not in {TABLE})")
                    continue
                if target.rank > entry.rank:
                    problems.append(f'{name}:{number}: includes "{match.group(1)}" of layer {target.describe()} '
                                    f"from layer {entry.describe()}: a file may include only its own layer or "
                                    "lower ones")
                elif target.platform and target.platform != entry.platform:
                    problems.append(f'{name}:{number}: includes "{match.group(1)}" of layer {target.describe()} '
                                    f"from layer {entry.describe()}: only code of that platform may include it")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args = parser.parse_args()
    problems = check(args.root)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"layer check failed: {len(problems)} problem(s); the layers are in {TABLE}", file=sys.stderr)
        return 1
    print("layer check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
