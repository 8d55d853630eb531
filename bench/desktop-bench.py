#!/usr/bin/env python3
"""The desktop program's launch and scan figures, in one run. Runs inside a
private X server and session bus (run-desktop starts them) and starts its own
window manager.

The tree's cache folders are moved into a temporary home for the launches
that want them (and back after each), so the program sees them where the
catalog looks. A first launch of each home scans with no saved scan and is
not timed; then every round launches the program once and runs the scanner's
report once on the tree's home, in an order that alternates from round to
round. Each launch gives:
  shown  process start to the render that shows the saved rows, and the
         main thread's processor time until then (at 10,000 projects less
         at the tree's: the main thread's work that grows with projects not
         on screen; beside it the equivalent frame's until its first paint)
  scan   the scan's own wall time
  quit   the quit request to the process's end
  peak   the process's peak resident memory by the scan's end and its save
and the main loop's longest block by three probes, over the scan's span
(from its start to half a second after its finish, so the render of the
finished rows counts) and over the whole launch up to then:
  heartbeat  the program's own log: its longest main-loop pass, from a poll's
             return to the next poll
  ping       from outside: the longest answer to the _NET_WM_PING that a
             client of its own sends the window every 10 ms
  bus        from outside: the longest answer to the org.gtk.Actions.List
             call a client sends every 10 ms, which GApplication answers on
             the main loop
Each block figure has its baseline, measured right after it in the same run:
an idle GTK 4 window under the same three probes over a span of the same
length (from its start when the figure is the whole launch's), at the same
load. The idle window is the equivalent frame below, held open: its first
frame is GTK's own work on a frame like the program's, so a whole launch's
difference is what the program adds to it. The difference, the program's
block less the idle window's, is what a target holds; the rest is the
machine's.

Each round runs, in the same X server:
  tree        a launch on the tree (its saved rows: one per cache folder and
              the tools' own)
  loaded      the same while busy loops, three per processor, keep the machine
              at about three times its core count
  plain       a plain GTK 4 program's first paint of 300 labels
  equivalent  a plain GTK 4 program's first paint of a frame like the main
              window's with the tree's saved rows
  projects    a launch on the tree beside 2,000 projects under ~/Projects,
              each with a node_modules folder
  many        the same beside 10,000 projects
  most        the same beside 30,000 projects: only the whole launch's block
  saved       a launch on a home whose saved scan holds 10,000 rows of one tool
  record      the test build on a home whose history holds one clean-up of
              10,000 items still in the Trash: History opened and the record
              viewed, with the longest block and the growth of the process's
              resident memory from the press to a quiet second
  large record  the same with a record of 250,000 items beside 5,000 Git
              projects: the time from the press on "View record" to its rows
              shown (a row's "Restore" button found), and the memory above the
              window before the press at its peak and once quiet, with the
              launch scan done; then, in a launch of its own, the record
              opened while the launch scan still asks Git about the projects:
              the longest block from the press to half a second after its rows
              show, beside the idle window's over as long a span
Once, after the rounds, the test build on the tree rescans 30 times: its
resident memory after the first scan and after the 30th.

With --case large only the large record's case runs, in each round, with its
figures and verdicts (the tree is not read then); with --case most only the
30,000 projects' launch, with its block verdicts.

With --case lists only the long lists of the archives and volumes windows
run, in each round, on a home of their own (no tree): the test build opens
the archives window from Settings over a helper of the benchmark's own that
lists 1,000 archives, presses "Find projects" for its 5,000 idle projects,
widens and narrows the window, scrolls the candidates with the wheel, then
opens the volumes window over a docker of 1,000 unused volumes; the longest
block of each step by the heartbeat, from the step until the window is quiet
again, against 100 ms, beside the idle window's over as long a span.

usage: desktop-bench.py --tree DIR --program PATH --scanner PATH --plain PATH
                        --equivalent PATH --test-program PATH
                        --probe PATH --dbus-probe PATH [--rounds N]
                        [--case all|large|lists|most]
                        [--projects N] [--many-projects N] [--most-projects N]
                        [--saved-rows N]
                        [--record-items N] [--large-record-items N]
                        [--git-projects N]
                        [--rescans N]
                        [--candidates N] [--archive-records N] [--volumes N]
"""

import argparse
import contextlib
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import uuid

TICK_MS = 50
# Targets of the figures; a block's is the most its difference from the idle
# window's may be.
TARGETS = {"equivalent": 1.1, "ratio": 1.2, "projects shown": 1.2, "many shown": 1.5,
           "saved shown": 1.2, "quit": 1000.0, "memory": 50.0, "rescanGrowth": 15.0,
           "peak": 120.0, "own work": 20.0, "large shown": 3000.0, "large memory": 150.0}
BLOCK_TARGETS = {"tree": 50.0, "loaded": 100.0, "projects whole": 100.0, "projects": 50.0,
                 "many whole": 100.0, "most whole": 100.0, "saved whole": 100.0,
                 "record": 100.0,
                 "large scanning": 100.0}
PROBES = (("stall", "heartbeat"), ("probe", "ping"), ("bus", "bus"))
# The equivalent frame's application, which is also the idle window.
EQUIVALENT_NAME = "app.quorvel.BenchEquivalentFrame"
# The machine's load during the loaded launches, in busy loops per processor.
LOAD_FACTOR = 3
# A scan's span ends this long after its finish: the finished rows' render.
AFTER_SCAN_S = 0.5
PROJECTS = 2000
MANY_PROJECTS = 10000
MOST_PROJECTS = 30000
SAVED_ROWS = 10000
RECORD_ITEMS = 10000
LARGE_RECORD_ITEMS = 250000
# Beside the large record: Git projects that keep the launch scan asking Git
# while the record opens.
GIT_PROJECTS = 5000
RESCANS = 30
# The long lists of the archives and volumes windows (--case lists): idle
# projects found, archives listed, unused volumes, and the longest block a
# step of theirs may take.
CANDIDATES = 5000
ARCHIVE_RECORDS = 1000
VOLUMES = 1000
LISTS_TARGET = 100.0


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def wait_until(done, seconds, what):
    deadline = time.monotonic() + seconds
    while True:
        value = done()
        if value:
            return value
        if time.monotonic() > deadline:
            sys.exit(f"timed out waiting for {what}")
        time.sleep(0.002)


def timing_value(text, prefix):
    """Milliseconds of the first "<prefix>... <n>ms" line, or None."""
    for line in text.splitlines():
        if line.startswith(prefix) and line.endswith("ms"):
            return int(line.rsplit(" ", 1)[1][:-2])
    return None


def ticks(heartbeat):
    """(tick time in s, gap in ms) of each heartbeat tick."""
    out = []
    for line in read(heartbeat).splitlines():
        fields = line.split()
        if len(fields) == 6 and fields[0] == "tick_us":
            out.append((int(fields[1]) / 1e6, int(fields[3]) / 1000.0))
    return out


def settled_since(heartbeat, start):
    """A second of heartbeat ticks after start without a long gap."""
    gaps = [gap for tick, gap in ticks(heartbeat) if tick > start]
    return len(gaps) >= 20 and max(gaps[-20:]) < 100


def longest_pass(heartbeat, start, end):
    """The longest main-loop pass in ms that ended in the span (times on the
    same monotonic clock); 0 when none took the 5 ms the heartbeat logs a
    pass from."""
    longest = 0.0
    for line in read(heartbeat).splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[0] == "pass_us":
            if start < int(fields[3]) / 1e6 <= end:
                longest = max(longest, int(fields[1]) / 1000.0)
    return longest


def answers(path, prefix):
    return f"{prefix} " in read(path)


def longest_answer(path, prefix, start, end):
    """The longest answer in ms to a probe's message sent in the span; one not
    answered by the probe's end counts to the span's end. None when it sent
    none in the span: on a busy machine a probe may find the window only after
    a short scan ended."""
    longest = None
    for line in read(path).splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[0] == prefix:
            sent = int(fields[1]) / 1e6
            if start < sent <= end:
                answer = int(fields[3]) / 1000.0
                if answer < 0:
                    answer = (end - sent) * 1000.0
                longest = answer if longest is None else max(longest, answer)
    return longest


def first_sent(path, prefix):
    """When the probe sent its first message, or None."""
    for line in read(path).splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[0] == prefix:
            return int(fields[1]) / 1e6
    return None


def block_figures(logs, start, end, launch=False):
    """The longest block in the span by each probe whose log is given. For a
    launch, the bus's span starts when its window is up (it took its first
    ping): a call made while the process starts waits for its start, which is
    the launch's time to its first frame, not a block of its main loop."""
    figures = {}
    if "heartbeat" in logs:
        figures["stall"] = longest_pass(logs["heartbeat"], start, end)
    if "ping" in logs:
        figures["probe"] = longest_answer(logs["ping"], "ping_us", start, end)
    if "bus" in logs:
        up = first_sent(logs["ping"], "ping_us") if launch and "ping" in logs else None
        figures["bus"] = longest_answer(logs["bus"], "call_us", max(start, up or start), end)
    return figures


class Bench:
    def __init__(self, args, name="tree"):
        self.args = args
        self.name = name
        self.root = tempfile.mkdtemp(prefix=f"desktop-bench-{name}-",
                                     dir=os.path.dirname(args.tree))
        self.home = os.path.join(self.root, "home")
        self.moved = []
        self.launches = 0
        self.env = self.environment()

    def environment(self):
        home = self.home
        for sub in (".config/quorvel-linux", ".cache", ".local/share", ".local/state"):
            os.makedirs(os.path.join(home, sub), exist_ok=True)
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(runtime, mode=0o700)
        fakebin = os.path.join(self.root, "fakebin")
        os.makedirs(fakebin)
        # Container engines and Homebrew fail at once, for both programs.
        for name in ("docker", "podman", "brew"):
            path = os.path.join(fakebin, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\necho 'not available in this benchmark' >&2\nexit 1\n")
            os.chmod(path, 0o755)
        # Launched as installed by apt, so the update check asks nobody. A
        # copy, not a link: the channel is read beside the running file.
        install = os.path.join(self.root, "install")
        os.makedirs(os.path.join(install, "bin"))
        with open(os.path.join(install, "distribution-channel"), "w") as f:
            f.write("apt\n")
        self.program = os.path.join(install, "bin", os.path.basename(self.args.program))
        shutil.copy2(self.args.program, self.program)
        with open(os.path.join(home, ".config/quorvel-linux/settings.json"), "w") as f:
            json.dump({"linuxHasSeenOnboarding": "true", "shareAnonymousStats": "false"}, f)
        os.chmod(os.path.join(home, ".config/quorvel-linux/settings.json"), 0o600)

        env = {k: v for k, v in os.environ.items()
               if k in ("DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "LANG", "LC_ALL")}
        env.update({
            "HOME": home,
            "PATH": fakebin + ":/usr/local/bin:/usr/bin:/bin",
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_DATA_HOME": os.path.join(home, ".local/share"),
            "XDG_STATE_HOME": os.path.join(home, ".local/state"),
            "XDG_RUNTIME_DIR": runtime,
            "GTK_A11Y": "none",
            "GSETTINGS_BACKEND": "memory",
            "GDK_DEBUG": "gl-disable",
            "GSK_RENDERER": "cairo",
        })
        for name in ("FLATPAK_USER_DIR", "FLATPAK_SYSTEM_DIR", "FLATPAK_CONFIG_DIR"):
            env[name] = os.path.join(self.root, name.lower())
            os.makedirs(env[name])
        return env

    def move_tree_in(self):
        tree = self.args.tree
        for top in sorted(os.listdir(tree)):
            for sub in sorted(os.listdir(os.path.join(tree, top))):
                source = os.path.join(tree, top, sub)
                target = os.path.join(self.home, top, sub)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                os.rename(source, target)
                self.moved.append((target, source))

    def move_tree_out(self):
        for target, source in reversed(self.moved):
            if os.path.lexists(target):
                os.rename(target, source)
        self.moved = []

    def clean_up(self):
        self.move_tree_out()
        # The last run's logs stay for a look at a figure.
        logs = os.path.join(os.path.dirname(self.args.tree), "desktop-logs")
        os.makedirs(logs, exist_ok=True)
        for name in os.listdir(self.root):
            if name.endswith(".log"):
                os.rename(os.path.join(self.root, name),
                          os.path.join(logs, f"{self.name}-{name}"))
        app_log = os.path.join(self.home, ".local/state/quorvel-linux/logs/quorvel.log")
        if os.path.exists(app_log):
            os.rename(app_log, os.path.join(logs, f"{self.name}-quorvel.log"))
        shutil.rmtree(self.root, ignore_errors=True)

    def log_text(self):
        return read(os.path.join(self.home, ".local/state/quorvel-linux/logs/quorvel.log"))

    def gdbus(self, *args):
        return subprocess.run(["gdbus", "call", "--session", *args], env=self.env,
                              capture_output=True, text=True)

    def make_projects(self, count):
        """count projects under ~/Projects, each with one package in node_modules."""
        for i in range(count):
            project = os.path.join(self.home, "Projects", f"project-{i:05d}")
            package = os.path.join(project, "node_modules", "left-pad")
            os.makedirs(package)
            with open(os.path.join(project, "package.json"), "w") as f:
                f.write('{"name": "project-%d"}\n' % i)
            with open(os.path.join(package, "index.js"), "w") as f:
                f.write("module.exports = (s) => s;\n" * (1 + i % 50))

    def make_git_projects(self, count):
        """count Git projects under ~/Projects, each with one package in
        node_modules: every scan asks Git about each (a repository with no
        index is asked again every time)."""
        for i in range(count):
            project = os.path.join(self.home, "Projects", f"repo-{i:05d}")
            git = os.path.join(project, ".git")
            for folder in (os.path.join(git, "objects"), os.path.join(git, "refs", "heads"),
                           os.path.join(project, "node_modules", "left-pad")):
                os.makedirs(folder)
            with open(os.path.join(git, "HEAD"), "w") as f:
                f.write("ref: refs/heads/main\n")
            with open(os.path.join(project, "package.json"), "w") as f:
                f.write('{"name": "repo-%d"}\n' % i)
            with open(os.path.join(project, "node_modules", "left-pad", "index.js"), "w") as f:
                f.write("module.exports = (s) => s;\n")

    def write_saved_scan(self, rows):
        """A saved scan of rows rows of one tool, none of them on disk."""
        folder = os.path.join(self.home, ".local/state/quorvel")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        document = {"savedAt": time.time() - 978307200 - 60, "rows": [{
            "id": f"bench-row-{i:05d}", "tool": "Node.js", "name": f"Bench cache {i}",
            "summary": f"A saved row of the benchmark, number {i}.",
            "patterns": [f"~/.cache/bench-row-{i:05d}"], "defaultSelected": True,
            "isActionable": True, "isSelected": i % 3 == 0, "sizeBytes": 1000 + 7919 * i,
        } for i in range(rows)]}
        path = os.path.join(folder, "last-scan.json")
        with open(path, "w") as f:
            json.dump(document, f)
        os.chmod(path, 0o600)

    def write_record(self, items):
        """One trash clean-up of items items, each still in the Trash."""
        trash = os.path.join(self.home, ".local/share/Trash")
        os.makedirs(os.path.join(trash, "files"), exist_ok=True)
        os.makedirs(os.path.join(trash, "info"), exist_ok=True)
        entries = []
        for i in range(items):
            identifier = f"Quorvel-bench-{i:05d}"
            original = os.path.join(self.home, f".cache/bench/package-{i:05d}")
            open(os.path.join(trash, "files", identifier), "w").close()
            with open(os.path.join(trash, "info", identifier + ".trashinfo"), "w") as f:
                f.write(f"[Trash Info]\nPath={original}\nDeletionDate=2024-06-01T12:00:00\n")
            entries.append({"id": str(uuid.UUID(int=i + 1)).upper(), "categoryID": "bench",
                            "categoryName": "Bench Cache", "originalPath": original,
                            "estimatedBytes": 4096 + i, "state": "trashed",
                            "trashIdentifier": identifier})
        record_id = str(uuid.UUID(int=1 << 100)).upper()
        folder = os.path.join(self.home, ".local/state/quorvel-linux/history")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        path = os.path.join(folder, record_id + ".json")
        with open(path, "w") as f:
            json.dump({"id": record_id, "date": time.time() - 978307200 - 3600, "mode": "trash",
                       "items": entries, "commands": [], "skipped": []}, f)
        os.chmod(path, 0o600)

    def probes(self, pid, name, path, logs):
        """The outside probes of a process's main loop: _NET_WM_PING to its
        window and org.gtk.Actions.List to its name on the bus."""
        errors = open(os.path.join(self.root, "probe-stderr.log"), "a")
        started = [subprocess.Popen([self.args.probe, str(pid), logs["ping"]], env=self.env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=errors),
                   subprocess.Popen([self.args.dbus_probe, name, path, logs["bus"]],
                                    env=self.env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=errors)]
        errors.close()
        return started

    @staticmethod
    def stop(processes):
        for process in processes:
            if process.poll() is None:
                process.terminate()
        for process in processes:
            process.wait()

    def logs(self, *names):
        self.launches += 1
        return {name: os.path.join(self.root, f"{name}-{self.launches}.log") for name in names}

    def launch(self, caches=False):
        """One launch up to its finished scan, with the probes on; returns its
        figures of the scan's span (stall, gap, probe, bus) and of the whole
        launch up to the scan's end ("whole stall"...), the spans' lengths,
        the resident memory's peak and the quit. With caches, the benchmark's
        tree is in the home meanwhile."""
        with self.holding(caches):
            return self.launch_once()

    def launch_once(self):
        logs = self.logs("timing", "heartbeat", "ping", "bus")
        env = dict(self.env, QUORVEL_SCAN_TIMING=logs["timing"],
                   QUORVEL_HEARTBEAT_LOG=logs["heartbeat"])
        log_before = self.log_text().count("scan started cached=")
        errors = open(os.path.join(self.root, "desktop-stderr.log"), "a")
        started = time.monotonic()
        started_at = time.time()
        program = subprocess.Popen([self.program], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=errors)
        probes = self.probes(program.pid, "app.quorvel.Linux", "/app/quorvel/Linux", logs)
        try:
            wait_until(lambda: self.log_text().count("scan started cached=") > log_before, 120,
                       "the scan to start")
            scan_started = time.monotonic()
            scan_ms = wait_until(
                lambda: timing_value(read(logs["timing"]), "desktop scan generation="), 300,
                "the scan to finish")
            time.sleep(AFTER_SCAN_S)
            scan_finished = time.monotonic()
            self.stop(probes)
            # The scan is saved off the main thread, and a quit does not wait
            # for it: the next launch shows what this one saved.
            saved = os.path.join(self.home, ".local/state/quorvel/last-scan.json")
            wait_until(lambda: os.path.exists(saved) and os.stat(saved).st_mtime >= started_at,
                       120, "the scan to be saved")
            peak = self.resident(program.pid, "VmHWM") / 1024.0
            quit_ms = self.quit(program)
        finally:
            self.stop(probes)
            if program.poll() is None:
                program.kill()
                program.wait()
            errors.close()
        figures = block_figures(logs, scan_started, scan_finished)
        figures.update({"whole " + name: value
                        for name, value in
                        block_figures(logs, started, scan_finished, launch=True).items()})
        figures.update({
            "shown": timing_value(read(logs["timing"]), "cached rows shown rows="),
            # None from a build that logs no such line.
            "shown cpu": timing_value(read(logs["timing"]), "cached rows shown main thread cpu"),
            "scan": float(scan_ms),
            "quit": quit_ms,
            "peak": peak,
            "span": scan_finished - scan_started,
            "whole span": scan_finished - started,
        })
        return figures

    @contextlib.contextmanager
    def holding(self, caches):
        """The benchmark's tree in this home for as long as it is entered."""
        if caches:
            self.move_tree_in()
        try:
            yield
        finally:
            if caches:
                self.move_tree_out()

    def idle(self, whole=None, span=None):
        """The baseline: the idle window under the same probes, over the
        first whole seconds from its start and over span seconds once it is
        up; the figures of each, named as launch names the program's."""
        logs = self.logs("heartbeat", "ping", "bus")
        errors = open(os.path.join(self.root, "idle-stderr.log"), "a")
        started = time.monotonic()
        window = subprocess.Popen([self.args.equivalent, "--idle", logs["heartbeat"]],
                                  env=self.env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=errors)
        probes = self.probes(window.pid, EQUIVALENT_NAME, "/app/quorvel/BenchEquivalentFrame",
                             logs)
        figures = {}
        try:
            # Up: its main loop answers. (The ping probe may find no window
            # in time on a busy machine; its figure then counts as missing.)
            wait_until(lambda: answers(logs["bus"], "call_us"), 60,
                       "the idle window's first answer")
            steady = time.monotonic() + AFTER_SCAN_S
            end = max(started + (whole or 0), steady + (span or 0))
            time.sleep(max(0.0, end - time.monotonic()))
            self.stop(probes)
        finally:
            self.stop(probes)
            window.terminate()
            window.wait()
            errors.close()
        self.name_released(EQUIVALENT_NAME)
        if whole is not None:
            figures.update({"whole " + name: value for name, value in
                            block_figures(logs, started, started + whole, launch=True).items()})
        if span is not None:
            figures.update(block_figures(logs, steady, steady + span))
        return figures

    def rescans(self, count):
        """The test build's resident memory in MB once its first scan is done
        and once it has rescanned count times, each after a quiet second, on
        the tree."""
        with self.holding(True):
            return self.rescans_once(count)

    def rescans_once(self, count):
        logs = self.logs("timing", "actions")
        timing, actions = logs["timing"], logs["actions"]
        env = dict(self.env, QUORVEL_SCAN_TIMING=timing, QUORVEL_DESKTOP_TEST_LOG=actions)

        def scans():
            return read(timing).count("desktop scan generation=")

        with self.test_build(env) as program:
            wait_until(lambda: scans() >= 1, 300, "the first scan")
            time.sleep(1)
            first = self.resident(program.pid) / 1024.0
            for done in range(1, count + 1):
                # A press while the estimate still runs may find the button
                # busy: it is pressed until the scan starts.
                wait_until(lambda: scans() > done or (self.press(actions, "\u21bb*") and
                                                      wait_until(lambda: scans() > done, 300,
                                                                 f"rescan {done}")),
                           300, f"rescan {done} to start")
            time.sleep(1)
            last = self.resident(program.pid) / 1024.0
            self.quit(program)
        return {"first": first, "last": last}

    @contextlib.contextmanager
    def test_build(self, env):
        """The test build running with env for as long as it is entered;
        killed at the end if it has not quit."""
        errors = open(os.path.join(self.root, "desktop-stderr.log"), "a")
        program = subprocess.Popen([self.test_program], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=errors)
        try:
            yield program
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
            errors.close()

    def press_when_taken(self, actions, label, seconds):
        """Presses the button until it takes the press."""
        wait_until(lambda: self.press(actions, label) or time.sleep(0.2), seconds,
                   f"a press of {label}")

    def ask(self, actions, hook, label):
        """The last word of the test build's answer to its hook about the
        button ("test-press": "clicked" when it took the press)."""
        prefix = f"{hook.removeprefix('test-')} {label} "

        def answers():
            return [line for line in read(actions).splitlines() if line.startswith(prefix)]
        before = len(answers())
        self.activate(hook, label)
        wait_until(lambda: len(answers()) > before, 30, f"an answer to {hook} {label}")
        return answers()[-1].rsplit(" ", 1)[1]

    def press(self, actions, label):
        """Presses the button once; true when it took the press."""
        return self.ask(actions, "test-press", label) == "clicked"

    def view_record(self):
        """The test build: History opened, the record viewed; returns the
        longest block from the press to the record shown by each probe, the
        span's length and the resident memory's growth."""
        logs = self.logs("heartbeat", "ping", "bus", "actions")
        heartbeat, actions = logs["heartbeat"], logs["actions"]
        env = dict(self.env, QUORVEL_HEARTBEAT_LOG=heartbeat, QUORVEL_DESKTOP_TEST_LOG=actions)
        log_before = self.log_text().count("scan started cached=")
        with self.test_build(env) as program:
            probes = self.probes(program.pid, "app.quorvel.Linux", "/app/quorvel/Linux", logs)
            try:
                wait_until(lambda: self.log_text().count("scan started cached=") > log_before,
                           120, "the scan to start")
                self.press_when_taken(actions, "◷*", 60)
                resident = self.resident(program.pid)
                pressed = time.monotonic()
                self.press_when_taken(actions, "View record", 60)
                wait_until(lambda: settled_since(heartbeat, pressed), 300, "the record to show")
                shown = time.monotonic()
                self.stop(probes)
                grown = (self.resident(program.pid) - resident) / 1024.0
                quit_ms = self.quit(program)
            finally:
                self.stop(probes)
        figures = block_figures(logs, pressed, shown)
        figures.update({"memory": grown, "quit": quit_ms, "span": shown - pressed})
        return figures

    def open_record(self):
        """The test build: History opened and quiet, then "View record"
        pressed; returns the milliseconds from the press to the record's
        rows shown (a row's "Restore" button there), and the memory in MB
        above the window before the press: at its peak until the window is
        quiet again, and then."""
        logs = self.logs("timing", "heartbeat", "actions")
        timing, heartbeat, actions = logs["timing"], logs["heartbeat"], logs["actions"]
        env = dict(self.env, QUORVEL_SCAN_TIMING=timing, QUORVEL_HEARTBEAT_LOG=heartbeat,
                   QUORVEL_DESKTOP_TEST_LOG=actions)
        with self.test_build(env) as program:
            # The launch scan (which measures the Trash of 250,000 items too)
            # done first: the figure is the window's own.
            wait_until(lambda: timing_value(read(timing), "desktop scan generation="), 300,
                       "the scan to finish")
            self.press_when_taken(actions, "◷*", 300)
            # The window's first load (the record's summary) done and quiet.
            opened = time.monotonic()
            wait_until(lambda: self.sensitive(actions, "View record") == "yes", 300,
                       "the history's rows")
            wait_until(lambda: settled_since(heartbeat, opened), 300, "the history to settle")
            before = self.resident(program.pid)
            with open(f"/proc/{program.pid}/clear_refs", "w") as f:
                f.write("5")  # the peak starts again from here
            pressed = time.monotonic()
            self.press_when_taken(actions, "View record", 300)
            wait_until(lambda: self.sensitive(actions, "Restore") != "missing", 300,
                       "the record's rows")
            shown_ms = (time.monotonic() - pressed) * 1000
            wait_until(lambda: settled_since(heartbeat, pressed + shown_ms / 1000), 300,
                       "the record to settle")
            peak = (self.resident(program.pid, "VmHWM") - before) / 1024.0
            settled = (self.resident(program.pid) - before) / 1024.0
            self.quit(program)
        return {"shown": shown_ms, "peak": peak, "memory": settled}

    def open_record_scanning(self):
        """The test build: History opened as soon as the launch scan starts,
        then "View record" pressed (after a rescan, when the launch scan
        ended before the history's rows were read); returns the longest block
        by each probe from the press to half a second after the record's rows
        show, the span's length, and whether a scan was still running at its
        end (else the span did not see the two together)."""
        logs = self.logs("timing", "heartbeat", "ping", "bus", "actions")
        timing, heartbeat, actions = logs["timing"], logs["heartbeat"], logs["actions"]
        env = dict(self.env, QUORVEL_SCAN_TIMING=timing, QUORVEL_HEARTBEAT_LOG=heartbeat,
                   QUORVEL_DESKTOP_TEST_LOG=actions)
        log_before = self.log_text().count("scan started cached=")
        with self.test_build(env) as program:
            probes = self.probes(program.pid, "app.quorvel.Linux", "/app/quorvel/Linux", logs)
            try:
                wait_until(lambda: self.log_text().count("scan started cached=") > log_before,
                           120, "the scan to start")
                self.press_when_taken(actions, "◷*", 60)
                wait_until(lambda: self.sensitive(actions, "View record") == "yes", 300,
                           "the history's rows")
                scans = read(timing).count("desktop scan generation=")
                if scans > 0:
                    # A rescan asks Git about every project again.
                    self.press_when_taken(actions, "\u21bb*", 60)
                    wait_until(lambda: self.log_text().count("scan started cached=") >
                               log_before + 1, 60, "the rescan to start")
                pressed = time.monotonic()
                self.press_when_taken(actions, "View record", 60)
                wait_until(lambda: self.sensitive(actions, "Restore") != "missing", 300,
                           "the record's rows")
                time.sleep(AFTER_SCAN_S)
                ended = time.monotonic()
                scanning = read(timing).count("desktop scan generation=") == scans
                self.stop(probes)
                self.quit(program)
            finally:
                self.stop(probes)
        figures = block_figures(logs, pressed, ended)
        figures.update({"span": ended - pressed, "scanning": scanning})
        return figures

    def make_lists_home(self, candidates, records, volumes):
        """The test build copied beside a project archive helper of the
        benchmark's own, which finds candidates idle projects and lists
        records archives, and a docker that lists volumes unused volumes."""
        self.test_program = os.path.join(os.path.dirname(self.program),
                                         os.path.basename(self.args.test_program))
        # A copy: the program looks for the helper beside its own file.
        shutil.copy2(self.args.test_program, self.test_program)
        helper = os.path.join(os.path.dirname(self.program), "project-archive.py")
        with open(helper, "w") as f:
            f.write(f"""#!/usr/bin/python3
import json, sys
home = {self.home!r}
if sys.argv[1] == "projects":
    found = [{{"id": "%032X" % i, "path": "%s/Projects/checkout-%05d" % (home, i),
              "name": "checkout-%05d" % i, "lastActivity": 1500000000 + i}}
             for i in range({candidates})]
elif sys.argv[1] == "list":
    found = [{{"id": "%032X" % (i + 1 << 64), "projectName": "archived-%05d" % i,
              "originalPath": "%s/Projects/archived-%05d" % (home, i),
              "archivePath": "/media/backup/archived-%05d.tar.gz" % i, "checksum": "0" * 64,
              "archivedAt": 1600000000 - i, "originalBytes": 4000000 + i,
              "archiveBytes": 1500000 + i, "fullArchive": True, "restored": False}}
             for i in range({records})]
else:
    found = []
print(json.dumps(found))
""")
        os.chmod(helper, 0o755)
        docker = os.path.join(self.root, "fakebin", "docker")
        with open(docker, "w") as f:
            f.write(f"""#!/bin/sh
case "$1 $2" in
  'volume ls') i=0; while [ $i -lt {volumes} ]; do printf 'bench-volume-%05d\\n' $i; i=$((i + 1)); done ;;
  'volume inspect') shift 3; sep=; printf '['
    for name; do
      printf '%s{{"Name": "%s", "Driver": "local", "CreatedAt": "2024-01-02T03:04:05Z"}}' "$sep" "$name"
      sep=,
    done
    echo ']' ;;
  'info --format') echo BENCH-ENGINE ;;
  'ps --all') ;;
  *) echo 'not available in this benchmark' >&2; exit 1 ;;
esac
""")
        os.chmod(docker, 0o755)

    def shown_texts(self, actions, anchor):
        """The texts of the labels made in the window showing anchor."""
        before = len(read(actions).splitlines())
        self.activate("test-texts", anchor)

        def answer():
            lines = read(actions).splitlines()[before:]
            for at, line in enumerate(lines):
                if line.startswith(f"texts {anchor} missing"):
                    return [None]
                if line.startswith(f"texts {anchor} found "):
                    count = int(line.rsplit(" ", 1)[1])
                    texts = lines[at + 1:at + 1 + count]
                    if len(texts) == count:
                        return [text.removeprefix("text ") for text in texts]
            return None
        texts = wait_until(answer, 30, f"the texts of {anchor}")
        return [] if texts == [None] else texts

    def window_id(self, title):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                               env=self.env, capture_output=True, text=True).stdout.split()
        return found[0] if found else None

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, capture_output=True)

    def lists(self):
        """The test build: the archives window opened from Settings (its
        archives listed), "Find projects" pressed (its candidates shown),
        the window widened and narrowed, its candidates scrolled; then the
        volumes window opened (its volumes listed). Returns each step's
        longest block in ms, by the heartbeat, from its action until the
        window is quiet again, and the span of each."""
        logs = self.logs("timing", "heartbeat", "actions")
        timing, heartbeat, actions = logs["timing"], logs["heartbeat"], logs["actions"]
        env = dict(self.env, QUORVEL_SCAN_TIMING=timing, QUORVEL_HEARTBEAT_LOG=heartbeat,
                   QUORVEL_DESKTOP_TEST_LOG=actions)
        figures = {}

        def step(name, act, done):
            started = time.monotonic()
            act()
            wait_until(done, 300, f"{name} to show")
            time.sleep(AFTER_SCAN_S)
            wait_until(lambda: settled_since(heartbeat, started), 300, f"{name} to settle")
            ended = time.monotonic()
            figures[name] = longest_pass(heartbeat, started, ended)
            figures[name + " span"] = ended - started

        with self.test_build(env) as program:
            wait_until(lambda: timing_value(read(timing), "desktop scan generation="), 300,
                       "the launch scan to finish")
            opened = time.monotonic()
            self.press_when_taken(actions, "\u2699*", 60)
            wait_until(lambda: self.sensitive(actions, "Project archives\u2026") == "yes", 60,
                       "the settings window")
            wait_until(lambda: settled_since(heartbeat, opened), 300, "the settings to settle")
            step("archives open",
                 lambda: self.press_when_taken(actions, "Project archives\u2026", 60),
                 lambda: self.sensitive(actions, "Find projects") == "yes" and
                 self.sensitive(actions, "Restore project") == "yes")
            step("find", lambda: self.press_when_taken(actions, "Find projects", 60),
                 lambda: self.sensitive(actions, "Choose project") == "yes")
            window = self.window_id("Project archives")
            if window is None:
                sys.exit("the archives window was not found on the screen")

            def resized():
                self.xdotool("windowsize", window, "1100", "760")
                time.sleep(0.5)
                self.xdotool("windowsize", window, "740", "760")
            step("width", resized, lambda: True)
            first = "checkout-00000 \u00b7 last changed "

            def made():
                texts = self.shown_texts(actions, "Find projects")
                return any(text.startswith(first) for text in texts)
            if not made():
                sys.exit("the first candidate was not shown before the scroll")
            step("scroll",
                 lambda: self.xdotool("mousemove", "--window", window, "370", "300", "click",
                                      "--repeat", "40", "--delay", "25", "5"),
                 lambda: True)
            # A list that makes only the rows in sight has let the first go.
            figures["scrolled"] = not made()
            step("volumes open",
                 lambda: self.press_when_taken(actions, "Container volumes\u2026", 60),
                 lambda: self.sensitive(actions, "Rescan") == "yes" and
                 self.sensitive(actions, "\u25cb") == "yes")
            self.quit(program)
        return figures

    def sensitive(self, actions, label):
        """Whether the button is there and takes presses: "yes", "no" or
        "missing"."""
        return self.ask(actions, "test-sensitive", label)

    def activate(self, action, text):
        self.gdbus("--dest", "app.quorvel.Linux", "--object-path", "/app/quorvel/Linux",
                   "--method", "org.gtk.Actions.Activate", action, f"[<'{text}'>]", "{}")

    @staticmethod
    def resident(pid, field="VmRSS"):
        """Resident memory in KiB (its peak with VmHWM)."""
        for line in read(f"/proc/{pid}/status").splitlines():
            if line.startswith(field + ":"):
                return int(line.split()[1])
        return 0

    def quit(self, program):
        """Asks the program to quit until it does; the milliseconds from the
        first request to its end."""
        asked = time.monotonic()
        for _ in range(100):
            self.gdbus("--dest", "app.quorvel.Linux", "--object-path", "/app/quorvel/Linux",
                       "--method", "org.gtk.Actions.Activate", "quit", "[]", "{}")
            try:
                program.wait(timeout=0.5)
                ended = (time.monotonic() - asked) * 1000
                self.name_released("app.quorvel.Linux")
                return ended
            except subprocess.TimeoutExpired:
                pass
        sys.exit("the program did not quit")

    def name_released(self, name):
        """Waits until the bus has let the name of a process that ended go: an
        application started while the bus still holds it would hand its
        launch to the name's owner and end."""
        wait_until(lambda: "false" in self.gdbus(
            "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
            "--method", "org.freedesktop.DBus.NameHasOwner", name).stdout, 30,
            f"the bus to release {name}")

    def first_paint(self, program, cpu=None):
        """A plain GTK 4 program's first paint, in ms from its start; with cpu
        (a list), its main thread's processor time until then is added to it."""
        run = subprocess.run([program], env=self.env, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=120)
        value = timing_value(run.stdout, "first paint")
        if value is None:
            sys.exit(f"{program} printed no first paint: {run.stderr}")
        if program == self.args.equivalent:
            self.name_released(EQUIVALENT_NAME)
        if cpu is not None:
            cpu.append(float(timing_value(run.stdout, "main thread cpu")))
        return float(value)

    def scanner(self):
        with self.holding(True):
            return self.scanner_once()

    def scanner_once(self):
        start = time.perf_counter()
        run = subprocess.run([self.args.scanner], env=self.env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        elapsed = (time.perf_counter() - start) * 1000
        if run.returncode != 0:
            sys.exit(f"the scanner failed with status {run.returncode}: {run.stderr}")
        return elapsed


def start_window_manager(env):
    manager = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    wait_until(lambda: "window id" in subprocess.run(
        ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True,
        text=True).stdout, 30, "the window manager")
    return manager


def verdict(label, value, met, target):
    print(f"{label:<56} {value:>9}  {'meets' if met else 'MISSES'} its target ({target})")


class LoadSampler:
    """The machine's runnable threads (/proc/loadavg's fourth field), sampled
    every 50 ms while it runs: the load a launch saw."""

    def __init__(self):
        self.samples = []
        self.running = False
        self.thread = None

    def __enter__(self):
        self.running = True
        self.thread = threading.Thread(target=self.sample, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.running = False
        self.thread.join()

    def sample(self):
        while self.running:
            fields = read("/proc/loadavg").split()
            if len(fields) > 3:
                self.samples.append(int(fields[3].split("/")[0]))
            time.sleep(0.05)


class BusyLoops:
    """count processes that only spin, for as long as it is entered."""

    def __init__(self, count):
        self.count = count
        self.loops = []

    def __enter__(self):
        self.loops = [subprocess.Popen(["sh", "-c", "while :; do :; done"],
                                       stdin=subprocess.DEVNULL) for _ in range(self.count)]
        return self

    def __exit__(self, *_):
        for loop in self.loops:
            loop.kill()
        for loop in self.loops:
            loop.wait()


def print_figures(rows, figures, medians):
    print(f"{'figure':<50} {'median':>9} {'min':>9} {'max':>9}")
    for name, label, unit in rows:
        values = figures[name]
        if not values:
            print(f"{label:<50} (not logged by this build)")
            continue
        print(f"{label:<50} {medians[name]:>6.1f} {unit} {min(values):>6.1f} {unit} "
              f"{max(values):>6.1f} {unit}")


def large_rows(items):
    return [("large shown", f"{items}-item record: press to its rows shown", "ms"),
            ("large peak", f"{items}-item record: peak above the window", "MB"),
            ("large memory", f"{items}-item record: above the window, quiet", "MB")]


def large_scanning_round(large, blocks, scanned):
    """One round of the large record opened during the launch scan, with its
    idle window right after: the blocks kept by probe, as keep_blocks keeps
    them, when the scan still ran at the span's end."""
    opened = large.open_record_scanning()
    idle = large.idle(span=opened["span"])
    scanned.append(opened["scanning"])
    if not opened["scanning"]:
        return
    for probe, _ in PROBES:
        blocks.setdefault(("large scanning", probe), []).append((opened.get(probe),
                                                                 idle.get(probe)))


def block_rows(blocks, cases):
    """Prints the longest blocks of each case by probe, medians over the
    rounds, and returns the differences by (case, probe)."""
    print("longest main-loop block, medians over the rounds (the difference: of each round's")
    print("program less its idle window's)")
    width = max([44] + [len(f"{label}, {probe_label}") for _, label in cases
                        for _, probe_label in PROBES])
    print(f"{'':<{width}} {'program':>9} {'idle':>9} {'difference':>11}")
    differences = {}
    for case, label in cases:
        for probe, probe_label in PROBES:
            pairs = blocks.get((case, probe), [])
            both = [(a, b) for a, b in pairs if a is not None and b is not None]
            if not both:
                print(f"{label + ', ' + probe_label:<{width}} (the probes sent nothing in its spans)")
                continue
            program = statistics.median(a for a, _ in both)
            idle = statistics.median(b for _, b in both)
            difference = statistics.median(a - b for a, b in both)
            differences[(case, probe)] = difference
            missed = len(pairs) - len(both)
            note = f"  ({missed} of {len(pairs)} spans had no message)" if missed else ""
            print(f"{label + ', ' + probe_label:<{width}} {program:>6.0f} ms {idle:>6.0f} ms "
                  f"{difference:>+8.0f} ms{note}")
    return differences


def block_verdicts(differences, cases):
    for case, label in cases:
        for probe, probe_label in PROBES:
            if (case, probe) in differences:
                value = differences[(case, probe)]
                target = BLOCK_TARGETS[case]
                verdict(f"{label}: block above idle, {probe_label}", f"{value:+.0f} ms",
                        value < target, f"under {target:.0f} ms")


def scanning_note(scanned):
    """How many of the rounds opened the large record while the scan ran."""
    ran = sum(1 for value in scanned if value)
    print(f"(g) the launch scan still ran at the span's end in {ran} of {len(scanned)} rounds"
          + ("" if ran == len(scanned) else "; the others are left out"))


def large_verdicts(medians, items):
    verdict(f"(g) {items}-item record: press to its rows shown",
            f"{medians['large shown']:.0f} ms",
            medians["large shown"] <= TARGETS["large shown"], "within 3 s")
    for name, label in (("large peak", "at its peak"), ("large memory", "once quiet")):
        verdict(f"(g) {items}-item record: memory above the window, {label}",
                f"{medians[name]:.1f} MB", medians[name] <= TARGETS["large memory"],
                "at most 150 MB")


def with_test_build(home, args):
    home.test_program = os.path.join(os.path.dirname(home.program),
                                     os.path.basename(args.test_program))
    os.symlink(args.test_program, home.test_program)


def alone(home, prepare, one_round):
    """A case run on its own: its home prepared under a window manager of
    its own, then one_round run each round; the home and the logs go after,
    and the rounds and the load are printed."""
    args = home.args
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped"))
    manager = None
    try:
        manager = start_window_manager(home.env)
        prepare()
        for _ in range(args.rounds):
            one_round()
    finally:
        if manager is not None:
            manager.terminate()
            manager.wait()
        shutil.rmtree(os.path.join(os.path.dirname(args.tree), "desktop-logs"),
                      ignore_errors=True)
        home.clean_up()
    print(f"{args.rounds} rounds, {os.cpu_count()} processors, load average "
          f"{' '.join(read('/proc/loadavg').split()[:3])}")


def large_case(args):
    """--case large: the large record's case alone, each round."""
    large = Bench(args, "large")
    with_test_build(large, args)
    figures = {name: [] for name in ("large shown", "large peak", "large memory")}
    blocks, scanned = {}, []

    def prepare():
        large.write_record(args.large_record_items)
        large.make_git_projects(args.git_projects)

    def one_round():
        opened = large.open_record()
        for name in figures:
            figures[name].append(opened[name.split()[1]])
        large_scanning_round(large, blocks, scanned)

    alone(large, prepare, one_round)
    medians = {name: statistics.median(values) for name, values in figures.items()}
    items = f"{args.large_record_items:,}"
    print_figures(large_rows(items), figures, medians)
    print()
    cases = [("large scanning", large_scanning_label(args))]
    differences = block_rows(blocks, cases)
    scanning_note(scanned)
    print()
    large_verdicts(medians, items)
    block_verdicts(differences, cases)


def most_label(args):
    return f"(d) {args.most_projects:,} projects: the whole launch"


def most_case(args):
    """--case most: the launch beside the most projects alone, each round."""
    most = Bench(args, "most")
    blocks = {}

    def prepare():
        most.make_projects(args.most_projects)
        most.launch(caches=True)  # no saved scan yet: it saves the one the rounds start from

    def one_round():
        launched = most.launch(caches=True)
        idle = most.idle(whole=launched["whole span"])
        for probe, _ in PROBES:
            blocks.setdefault(("most whole", probe), []).append(
                (launched.get("whole " + probe), idle.get("whole " + probe)))

    alone(most, prepare, one_round)
    cases = [("most whole", most_label(args))]
    differences = block_rows(blocks, cases)
    print()
    block_verdicts(differences, cases)


def large_scanning_label(args):
    return (f"(g) {args.large_record_items:,}-item record opened, "
            f"{args.git_projects:,} Git projects' scan running")


LISTS_STEPS = (("archives open", "archives window opened, {records} archives listed"),
               ("find", "\"Find projects\" to {candidates} candidates shown"),
               ("width", "{candidates} candidates: window widened and narrowed"),
               ("scroll", "{candidates} candidates: scrolled with the wheel"),
               ("volumes open", "volumes window opened, {volumes} volumes listed"))


def lists_case(args):
    """--case lists: the long lists of the archives and volumes windows,
    each round; the longest block of each step, beside the idle window's
    over as long a span."""
    home = Bench(args, "lists")
    blocks = {name: [] for name, _ in LISTS_STEPS}
    idle = {name: [] for name, _ in LISTS_STEPS}

    scrolled = []

    def one_round():
        figures = home.lists()
        scrolled.append(figures["scrolled"])
        for name, _ in LISTS_STEPS:
            blocks[name].append(figures[name])
            idle[name].append(home.idle(span=figures[name + " span"]).get("stall", 0.0))

    alone(home, lambda: home.make_lists_home(args.candidates, args.archive_records, args.volumes),
          one_round)
    counts = {"candidates": f"{args.candidates:,}", "records": f"{args.archive_records:,}",
              "volumes": f"{args.volumes:,}"}
    print("longest main-loop block by the heartbeat, from the step to the window quiet again")
    print(f"{'':<56} {'median':>9} {'max':>9} {'idle':>9}")
    for name, label in LISTS_STEPS:
        label = label.format(**counts)
        print(f"{label:<56} {statistics.median(blocks[name]):>6.0f} ms "
              f"{max(blocks[name]):>6.0f} ms {statistics.median(idle[name]):>6.0f} ms")
    print(f"the first candidate was let go by the scroll in {sum(scrolled)} of {len(scrolled)} "
          "rounds (a list that makes every row keeps it)")
    print()
    for name, label in LISTS_STEPS:
        value = statistics.median(blocks[name])
        verdict(label.format(**counts), f"{value:.0f} ms", value < LISTS_TARGET,
                f"under {LISTS_TARGET:.0f} ms")


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    for name in ("tree", "program", "scanner", "plain", "equivalent", "test-program", "probe",
                 "dbus-probe"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--case", choices=("all", "large", "lists", "most"), default="all")
    # Smaller homes, for a build that cannot open the full ones in time.
    parser.add_argument("--projects", type=int, default=PROJECTS)
    parser.add_argument("--many-projects", type=int, default=MANY_PROJECTS)
    parser.add_argument("--most-projects", type=int, default=MOST_PROJECTS)
    parser.add_argument("--saved-rows", type=int, default=SAVED_ROWS)
    parser.add_argument("--record-items", type=int, default=RECORD_ITEMS)
    parser.add_argument("--large-record-items", type=int, default=LARGE_RECORD_ITEMS)
    parser.add_argument("--git-projects", type=int, default=GIT_PROJECTS)
    parser.add_argument("--rescans", type=int, default=RESCANS)
    parser.add_argument("--candidates", type=int, default=CANDIDATES)
    parser.add_argument("--archive-records", type=int, default=ARCHIVE_RECORDS)
    parser.add_argument("--volumes", type=int, default=VOLUMES)
    args = parser.parse_args()
    for name in ("tree", "program", "scanner", "plain", "equivalent", "test_program", "probe",
                 "dbus_probe"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    if args.case == "large":
        large_case(args)
        return
    if args.case == "lists":
        lists_case(args)
        return
    if args.case == "most":
        most_case(args)
        return

    bench = Bench(args)
    projects = Bench(args, "projects")
    many = Bench(args, "many")
    most = Bench(args, "most")
    saved = Bench(args, "saved")
    record = Bench(args, "record")
    large = Bench(args, "large")
    for home in (bench, record, large):
        with_test_build(home, args)
    homes = [bench, projects, many, most, saved, record, large]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped"))
    manager = None
    figures = {name: [] for name in (
        "shown", "scan", "quit", "report", "plain", "equivalent", "projects shown",
        "projects quit", "many shown", "many quit", "many peak", "many scan", "saved shown",
        "saved quit", "record memory", "record quit", "large shown", "large peak",
        "large memory", "shown cpu", "many shown cpu", "equivalent cpu")}
    # (case, probe) -> [(the program's block, the idle window's)]; a probe that
    # sent nothing in its span gives none.
    blocks = {}
    scanned = []
    quiet, loaded = LoadSampler(), LoadSampler()
    busy = LOAD_FACTOR * os.cpu_count()

    def keep_cpu(prefix, values):
        if values.get("shown cpu") is not None:
            figures[(prefix + " shown cpu").strip()].append(values["shown cpu"])

    def keep(prefix, values, *wanted):
        for name in wanted:
            if values.get(name) is None:
                sys.exit(f"{prefix or 'tree'} launch logged no {name} figure")
            figures[(prefix + " " + name).strip()].append(values[name])

    def keep_blocks(case, program, idle, whole=False):
        for probe, _ in PROBES:
            key = ("whole " + probe) if whole else probe
            blocks.setdefault((case, probe), []).append((program.get(key), idle.get(key)))

    try:
        manager = start_window_manager(bench.env)
        projects.make_projects(args.projects)
        many.make_projects(args.many_projects)
        most.make_projects(args.most_projects)
        record.write_record(args.record_items)
        large.write_record(args.large_record_items)
        large.make_git_projects(args.git_projects)
        # No saved scan yet: each saves the one the rounds start from.
        bench.launch(caches=True)
        projects.launch(caches=True)
        many.launch(caches=True)
        most.launch(caches=True)
        bench.scanner()
        for round_index in range(args.rounds):
            if manager.poll() is not None:
                print(f"the window manager ended before round {round_index + 1}: started again",
                      file=sys.stderr)
                manager = start_window_manager(bench.env)
            steps = ["desktop", "report"] if round_index % 2 == 0 else ["report", "desktop"]
            for step in steps:
                if step == "desktop":
                    with quiet:
                        launched = bench.launch(caches=True)
                        idle = bench.idle(span=launched["span"])
                    keep("", launched, "shown", "scan", "quit")
                    keep_cpu("", launched)
                    keep_blocks("tree", launched, idle)
                else:
                    figures["report"].append(bench.scanner())
            with BusyLoops(busy), loaded:
                launched = bench.launch(caches=True)
                keep_blocks("loaded", launched, bench.idle(span=launched["span"]))
            figures["plain"].append(bench.first_paint(args.plain))
            figures["equivalent"].append(
                bench.first_paint(args.equivalent, cpu=figures["equivalent cpu"]))
            launched = projects.launch(caches=True)
            idle = projects.idle(whole=launched["whole span"], span=launched["span"])
            keep("projects", launched, "shown", "quit")
            keep_blocks("projects whole", launched, idle, whole=True)
            keep_blocks("projects", launched, idle)
            launched = many.launch(caches=True)
            keep("many", launched, "shown", "quit", "peak", "scan")
            keep_cpu("many", launched)
            keep_blocks("many whole", launched, many.idle(whole=launched["whole span"]),
                        whole=True)
            launched = most.launch(caches=True)
            keep_blocks("most whole", launched, most.idle(whole=launched["whole span"]),
                        whole=True)
            saved.write_saved_scan(args.saved_rows)
            launched = saved.launch()
            keep("saved", launched, "shown", "quit")
            keep_blocks("saved whole", launched, saved.idle(whole=launched["whole span"]),
                        whole=True)
            viewed = record.view_record()
            keep("record", viewed, "memory", "quit")
            keep_blocks("record", viewed, record.idle(span=viewed["span"]))
            keep("large", large.open_record(), "shown", "peak", "memory")
            large_scanning_round(large, blocks, scanned)
        memory = bench.rescans(args.rescans)
    finally:
        if manager is not None:
            manager.terminate()
            manager.wait()
        logs = os.path.join(os.path.dirname(args.tree), "desktop-logs")
        shutil.rmtree(logs, ignore_errors=True)
        for home in homes:
            home.clean_up()

    quiet_load = statistics.mean(quiet.samples) if quiet.samples else 0.0
    loaded_load = statistics.mean(loaded.samples) if loaded.samples else 0.0
    print(f"{args.rounds} rounds, {os.cpu_count()} processors, load average "
          f"{' '.join(read('/proc/loadavg').split()[:3])}; runnable threads during the "
          f"tree's launches {quiet_load:.1f}, with {busy} busy loops {loaded_load:.1f}")
    P, M, S, R, L = (f"{n:,}" for n in (args.projects, args.many_projects, args.saved_rows,
                                        args.record_items, args.large_record_items))
    rows = [("shown", "launch to the saved rows shown", "ms"),
            ("plain", "plain GTK program's first paint (300 labels)", "ms"),
            ("equivalent", "plain GTK program's first paint, equivalent frame", "ms"),
            ("scan", "desktop scan", "ms"),
            ("report", "scanner's report", "ms"),
            ("quit", "quit answered", "ms"),
            ("projects shown", f"{P} projects beside the caches: rows shown", "ms"),
            ("projects quit", f"{P} projects: quit answered", "ms"),
            ("many shown", f"{M} projects beside the caches: rows shown", "ms"),
            ("many scan", f"{M} projects: desktop scan", "ms"),
            ("many peak", f"{M} projects: peak resident memory", "MB"),
            ("many quit", f"{M} projects: quit answered", "ms"),
            ("saved shown", f"{S}-row saved scan: rows shown", "ms"),
            ("saved quit", f"{S}-row saved scan: quit answered", "ms"),
            ("record memory", f"{R}-item record viewed: memory added", "MB"),
            ("record quit", f"{R}-item record: quit answered", "ms")] + large_rows(L)
    medians = {name: statistics.median(values) for name, values in figures.items() if values}
    rows += [("shown cpu", "main thread's processor time to the saved rows shown", "ms"),
             ("many shown cpu", f"{M} projects: the same", "ms"),
             ("equivalent cpu", "equivalent frame: main thread's to its first paint", "ms")]
    print_figures(rows, figures, medians)
    print(f"{'resident after the first scan':<50} {memory['first']:>6.1f} MB")
    print(f"{f'resident after {args.rescans} rescans':<50} {memory['last']:>6.1f} MB")

    cases = [("tree", "(b) a scan"),
             ("loaded", f"(b) a scan, {busy} busy loops"),
             ("projects", f"(d) {P} projects: their scan"),
             ("projects whole", f"(d) {P} projects: the whole launch"),
             ("many whole", f"(d) {M} projects: the whole launch"),
             ("most whole", most_label(args)),
             ("saved whole", f"(d) {S}-row saved scan: the whole launch"),
             ("record", f"(e) {R}-item record viewed"),
             ("large scanning", large_scanning_label(args))]
    print()
    differences = block_rows(blocks, cases)
    scanning_note(scanned)

    ratio = medians["scan"] / medians["report"]
    equivalent = medians["shown"] / medians["equivalent"]
    plain = medians["shown"] / medians["plain"]
    growth = memory["last"] - memory["first"]
    print()
    print(f"{'(a) saved rows shown / plain program (300 labels)':<56} {plain:>8.2f}x  "
          "(for comparison: the target is against the equivalent frame)")
    verdict("(a) saved rows shown / the equivalent frame's paint", f"{equivalent:.2f}x",
            equivalent <= TARGETS["equivalent"], "within 1.1x")
    block_verdicts(differences, [c for c in cases if c[0] != "large scanning"])
    verdict("(c) desktop scan / scanner's report", f"{ratio:.2f}x", ratio <= TARGETS["ratio"],
            "within 1.2x")
    for prefix, label in (("projects", f"{P} projects"), ("many", f"{M} projects"),
                          ("saved", f"{S}-row saved scan")):
        shown = medians[prefix + " shown"] / medians["shown"]
        target = TARGETS[prefix + " shown"]
        verdict(f"(d) {label}: shown / the tree's", f"{shown:.2f}x", shown <= target,
                f"within {target:g}x")
        verdict(f"(d) {label}: quit answered", f"{medians[prefix + ' quit']:.0f} ms",
                medians[prefix + " quit"] < TARGETS["quit"], "within 1 s")
    if "many shown cpu" in medians:
        # What the main thread does more before its first frame for 10,000
        # projects, most of them not on screen; beside it, what it adds to
        # GTK's own work on a frame like the tree's.
        growth_cpu = medians["many shown cpu"] - medians["shown cpu"]
        for label, value in (("the tree", medians["shown cpu"]),
                             (f"{M} projects", medians["many shown cpu"])):
            print(f"{f'(a) {label}: main thread to the rows shown, above the equivalent frame':<56}"
                  f" {value - medians['equivalent cpu']:>+6.0f} ms  (for comparison)")
        verdict(f"(d) {M} projects: main thread to the rows shown, above the tree's",
                f"{growth_cpu:+.0f} ms", growth_cpu <= TARGETS["own work"], "within 20 ms")
    verdict(f"(d) {M} projects: peak resident memory", f"{medians['many peak']:.1f} MB",
            medians["many peak"] < TARGETS["peak"], "under 120 MB")
    verdict(f"(e) {R}-item record: memory added", f"{medians['record memory']:.1f} MB",
            medians["record memory"] < TARGETS["memory"], "under 50 MB")
    verdict(f"(e) {R}-item record: quit answered", f"{medians['record quit']:.0f} ms",
            medians["record quit"] < TARGETS["quit"], "within 1 s")
    large_verdicts(medians, L)
    block_verdicts(differences, [c for c in cases if c[0] == "large scanning"])
    verdict(f"(f) resident after {args.rescans} rescans less after the first",
            f"{growth:+.1f} MB", growth <= TARGETS["rescanGrowth"], "within 15 MB")


if __name__ == "__main__":
    main()
