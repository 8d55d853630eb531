#!/usr/bin/env python3
"""Writes a synthetic tree for the walker benchmarks. The same seed always
gives the same tree.

even: a home whose four cache folders (~/.npm/_cacache, ~/.cache/yarn,
~/.cache/go-build, ~/.gradle/caches) hold about 20 projects between them, with
node_modules-like nesting, build output, symbolic links (.bin entries, linked
folders) and hard links shared between projects.
cache: a home whose ~/.npm/_cacache is shaped as npm's is: two subfolders,
content-v2 holding three quarters of the files below hashed folders, index-v5
the rest.

usage: generate-tree.py DESTINATION even|cache
"""

import os
import random
import sys

SEED = 20240601
PROJECTS = 20
CACHE_FOLDERS = [".npm/_cacache", ".cache/yarn", ".cache/go-build", ".gradle/caches"]
CACHE_FILES = 290_000
PAYLOAD = b"q" * (300 * 1024)


def file_size(rng):
    roll = rng.random()
    if roll < 0.10:
        return 0
    if roll < 0.915:
        return rng.randint(120, 6000)
    if roll < 0.995:
        return rng.randint(6000, 30000)
    return rng.randint(30000, len(PAYLOAD))


class Tree:
    def __init__(self, root):
        self.root = root
        self.rng = random.Random(SEED)
        self.files = 0
        self.folders = 0
        self.links = 0
        self.hardlinks = 0
        self.shared = []  # files other projects hard-link to

    def folder(self, path):
        os.makedirs(path, exist_ok=True)
        self.folders += 1

    def write(self, path):
        with open(path, "wb") as out:
            out.write(PAYLOAD[: file_size(self.rng)])
        self.files += 1
        return path

    def files_in(self, folder, count, extensions):
        for i in range(count):
            ext = self.rng.choice(extensions)
            self.write(os.path.join(folder, f"f{i}{ext}"))

    def package(self, parent, name, depth):
        rng = self.rng
        root = os.path.join(parent, name)
        self.folder(root)
        self.write(os.path.join(root, "package.json"))
        self.files_in(root, rng.randint(3, 10), [".js", ".md", ".d.ts"])
        for sub in rng.sample(["lib", "dist", "esm", "cjs", "types", "src"], rng.randint(1, 4)):
            folder = os.path.join(root, sub)
            self.folder(folder)
            self.files_in(folder, rng.randint(8, 32), [".js", ".js.map", ".d.ts", ".mjs"])
            if rng.random() < 0.4:
                inner = os.path.join(folder, "internal")
                self.folder(inner)
                self.files_in(inner, rng.randint(4, 14), [".js", ".d.ts"])
        if self.shared and rng.random() < 0.05:
            target = rng.choice(self.shared)
            os.link(target, os.path.join(root, "shared.js"))
            self.hardlinks += 1
        elif rng.random() < 0.02:
            self.shared.append(os.path.join(root, "package.json"))
        if depth < 3 and rng.random() < 0.3:
            nested = os.path.join(root, "node_modules")
            self.folder(nested)
            for i in range(rng.randint(1, 5)):
                self.package(nested, f"dep{i}", depth + 1)

    def project(self, index):
        rng = self.rng
        cache = CACHE_FOLDERS[index % len(CACHE_FOLDERS)]
        root = os.path.join(self.root, cache, f"project-{index:02d}")
        self.folder(root)
        self.write(os.path.join(root, "package.json"))
        self.write(os.path.join(root, "README.md"))
        src = os.path.join(root, "src")
        self.folder(src)
        for module in range(rng.randint(3, 10)):
            folder = os.path.join(src, f"module{module}")
            self.folder(folder)
            self.files_in(folder, rng.randint(5, 30), [".ts", ".tsx", ".css"])
        dist = os.path.join(root, "dist")
        self.folder(dist)
        self.files_in(dist, rng.randint(10, 60), [".js", ".js.map"])

        modules = os.path.join(root, "node_modules")
        self.folder(modules)
        bin_folder = os.path.join(modules, ".bin")
        self.folder(bin_folder)
        count = rng.randint(55, 120)
        for i in range(count):
            if rng.random() < 0.15:
                scope = os.path.join(modules, f"@scope{i % 7}")
                if not os.path.isdir(scope):
                    self.folder(scope)
                self.package(scope, f"pkg{i}", 1)
            else:
                self.package(modules, f"pkg{i}", 1)
                if rng.random() < 0.2:
                    os.symlink(f"../pkg{i}/package.json", os.path.join(bin_folder, f"tool{i}"))
                    self.links += 1
        # A link to a folder outside the project, never followed.
        os.symlink("../../", os.path.join(modules, "workspace-root"))
        self.links += 1

    def build(self):
        self.folder(self.root)
        for cache in CACHE_FOLDERS:
            self.folder(os.path.join(self.root, cache))
        for index in range(PROJECTS):
            self.project(index)

    def hashed(self, top, files, content):
        """files spread over top/<2 hex>/<2 hex>/<hash>, as npm's cache lays them."""
        rng = self.rng
        made = set()
        for _ in range(files):
            digest = "%032x" % rng.getrandbits(128)
            folder = os.path.join(top, digest[:2], digest[2:3])
            if folder not in made:
                self.folder(folder)
                made.add(folder)
            path = os.path.join(folder, digest[3:])
            with open(path, "wb") as out:
                out.write(PAYLOAD[: file_size(rng) if content else rng.randint(200, 900)])
            self.files += 1

    def build_cache(self):
        cache = os.path.join(self.root, ".npm", "_cacache")
        self.folder(cache)
        self.hashed(os.path.join(cache, "content-v2", "sha512"), CACHE_FILES * 3 // 4, True)
        self.hashed(os.path.join(cache, "index-v5"), CACHE_FILES - CACHE_FILES * 3 // 4, False)


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("even", "cache"):
        sys.exit(__doc__)
    tree = Tree(sys.argv[1])
    if sys.argv[2] == "even":
        tree.build()
        print(f"even: {tree.files} files, {tree.folders} folders, {tree.links} symbolic links, "
              f"{tree.hardlinks} hard links in {PROJECTS} projects over {len(CACHE_FOLDERS)} "
              "cache folders")
    else:
        tree.build_cache()
        print(f"cache: {tree.files} files, {tree.folders} folders, three quarters of the files "
              "below content-v2")


if __name__ == "__main__":
    main()
