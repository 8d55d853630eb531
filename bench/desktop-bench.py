#!/usr/bin/env python3
"""The desktop program's launch and scan figures, in one run. Runs inside a
private X server and session bus (run-desktop starts them) and starts its own
window manager.

The tree's cache folders are moved into a temporary home (and back at the
end), so the program sees them where the catalog looks. A first launch scans
with no saved scan and is not timed; then every round launches the program
once and runs the scanner's report once on the same home, in an order that
alternates from round to round. Each launch gives:
  shown  process start to the render that shows the saved rows
  stall  the main loop's longest block while the scan runs, by the heartbeat
         log: its longest pass, from a poll's return to the next poll (a
         tick's gap less the ticks' 50 ms reads a block short by the time
         between the tick before it and its start)
  probe  the same from outside: the longest answer to the _NET_WM_PING that
         a client of its own sends the window every 10 ms
  scan   the scan's own wall time
  quit   the quit request to the process's end
and each scanner run its wall time. The window of a scan runs from its start
to half a second after its finish, so the render of the finished rows counts.

Each round also runs, in the same X server:
  loaded    a launch on the tree while busy loops, three per processor, keep
            the machine at about three times its core count (stall, probe)
  plain     a plain GTK 4 program's first paint of 300 labels
  projects  a launch on a home of 2,000 projects under ~/Projects, each with
            a node_modules folder (its saved rows: 2,000 project rows)
  saved     a launch on a home whose saved scan holds 10,000 rows of one tool
  record    the test build on a home whose history holds one clean-up of
            10,000 items still in the Trash: History opened and the record
            viewed, with the main loop's longest block and the growth of the
            process's resident memory from the press to a quiet second
For the many-row launches the stall covers the whole launch. Once, after the
rounds, the test build on the tree rescans 30 times: its resident memory
after the first scan and after the 30th.

usage: desktop-bench.py --tree DIR --program PATH --scanner PATH --plain PATH
                        --test-program PATH --probe PATH [--rounds N]
                        [--projects N] [--saved-rows N] [--record-items N]
                        [--rescans N]
"""

import argparse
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
TARGETS = {"stall": 50.0, "loadedStall": 100.0, "ratio": 1.2, "paint": 1.2, "many": 1.2,
           "manyStall": 100.0, "quit": 1000.0, "memory": 50.0, "rescanGrowth": 15.0}
# The machine's load during the loaded launches, in busy loops per processor.
LOAD_FACTOR = 3
# A scan's window ends this long after its finish: the finished rows' render.
AFTER_SCAN_S = 0.5
PROJECTS = 2000
SAVED_ROWS = 10000
RECORD_ITEMS = 10000
RESCANS = 30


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

    def clean_up(self):
        for target, source in reversed(self.moved):
            if os.path.lexists(target):
                os.rename(target, source)
        self.moved = []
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
            project = os.path.join(self.home, "Projects", f"project-{i:04d}")
            package = os.path.join(project, "node_modules", "left-pad")
            os.makedirs(package)
            with open(os.path.join(project, "package.json"), "w") as f:
                f.write('{"name": "project-%d"}\n' % i)
            with open(os.path.join(package, "index.js"), "w") as f:
                f.write("module.exports = (s) => s;\n" * (1 + i % 50))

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

    def ticks(self, heartbeat):
        """(tick time in s, gap in ms) of each heartbeat tick."""
        out = []
        for line in read(heartbeat).splitlines():
            fields = line.split()
            if len(fields) == 6 and fields[0] == "tick_us":
                out.append((int(fields[1]) / 1e6, int(fields[3]) / 1000.0))
        return out

    def launch(self, whole=False, probe=False):
        """One launch up to its finished scan; returns its figures. With
        whole, the stall covers the launch from its start; with probe, an
        outside probe pings the window meanwhile."""
        self.launches += 1
        timing = os.path.join(self.root, f"timing-{self.launches}.log")
        heartbeat = os.path.join(self.root, f"heartbeat-{self.launches}.log")
        pings = os.path.join(self.root, f"pings-{self.launches}.log")
        env = dict(self.env, QUORVEL_SCAN_TIMING=timing, QUORVEL_HEARTBEAT_LOG=heartbeat)
        log_before = self.log_text().count("scan started cached=")
        errors = open(os.path.join(self.root, "desktop-stderr.log"), "a")
        program = subprocess.Popen([self.program], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=errors)
        prober = None
        if probe:
            prober = subprocess.Popen([self.args.probe, str(program.pid), pings], env=env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=errors)
        try:
            wait_until(lambda: self.log_text().count("scan started cached=") > log_before, 120,
                       "the scan to start")
            scan_started = time.monotonic()
            scan_ms = wait_until(lambda: timing_value(read(timing), "desktop scan generation="),
                                 300, "the scan to finish")
            if probe:
                time.sleep(AFTER_SCAN_S)
            scan_finished = time.monotonic()
            quit_ms = self.quit(program)
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
            if prober is not None:
                prober.terminate()
                prober.wait()
            errors.close()
        timings = read(timing)
        figures = {
            "shown": timing_value(timings, "cached rows shown rows="),
            "stall": self.longest_pass(heartbeat, 0 if whole else scan_started, scan_finished),
            "gap": self.longest_gap(heartbeat, 0 if whole else scan_started, scan_finished),
            "scan": float(scan_ms),
            "quit": quit_ms,
        }
        if probe:
            figures["probe"] = self.longest_answer(pings, scan_started, scan_finished)
        return figures

    def rescans(self, count):
        """The test build's resident memory in MB once its first scan is done
        and once it has rescanned count times, each after a quiet second."""
        self.launches += 1
        timing = os.path.join(self.root, f"timing-{self.launches}.log")
        actions = os.path.join(self.root, f"actions-{self.launches}.log")
        env = dict(self.env, QUORVEL_SCAN_TIMING=timing, QUORVEL_DESKTOP_TEST_LOG=actions)
        errors = open(os.path.join(self.root, "desktop-stderr.log"), "a")
        program = subprocess.Popen([self.test_program], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=errors)

        def scans():
            return read(timing).count("desktop scan generation=")

        try:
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
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
            errors.close()
        return {"first": first, "last": last}

    def press(self, actions, label):
        """Presses the button once; true when it took the press."""
        def answers():
            return [line for line in read(actions).splitlines()
                    if line.startswith(f"press {label} ")]
        before = len(answers())
        self.activate("test-press", label)
        wait_until(lambda: len(answers()) > before, 30, f"an answer to a press of {label}")
        return answers()[-1].endswith(" clicked")

    def view_record(self):
        """The test build: History opened, the record viewed; returns the
        longest block and the resident memory's growth."""
        self.launches += 1
        heartbeat = os.path.join(self.root, f"heartbeat-{self.launches}.log")
        actions = os.path.join(self.root, f"actions-{self.launches}.log")
        env = dict(self.env, QUORVEL_HEARTBEAT_LOG=heartbeat, QUORVEL_DESKTOP_TEST_LOG=actions)
        log_before = self.log_text().count("scan started cached=")
        errors = open(os.path.join(self.root, "desktop-stderr.log"), "a")
        program = subprocess.Popen([self.test_program], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=errors)

        def press(label):
            wait_until(lambda: self.press(actions, label) or time.sleep(0.2), 60,
                       f"a press of {label}")

        try:
            wait_until(lambda: self.log_text().count("scan started cached=") > log_before, 120,
                       "the scan to start")
            press("◷*")
            resident = self.resident(program.pid)
            pressed = time.monotonic()
            press("View record")
            # Settled: a second of heartbeat ticks without a long gap.
            def settled():
                quiet = [gap for tick, gap in self.ticks(heartbeat) if tick > pressed]
                return len(quiet) >= 20 and max(quiet[-20:]) < 100
            wait_until(settled, 300, "the record to show")
            grown = (self.resident(program.pid) - resident) / 1024.0
            stall = self.longest_pass(heartbeat, pressed, time.monotonic())
            quit_ms = self.quit(program)
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
            errors.close()
        return {"stall": stall, "memory": grown, "quit": quit_ms}

    def activate(self, action, text):
        self.gdbus("--dest", "app.quorvel.Linux", "--object-path", "/app/quorvel/Linux",
                   "--method", "org.gtk.Actions.Activate", action, f"[<'{text}'>]", "{}")

    @staticmethod
    def resident(pid):
        """Resident memory in KiB."""
        for line in read(f"/proc/{pid}/status").splitlines():
            if line.startswith("VmRSS:"):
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
                return (time.monotonic() - asked) * 1000
            except subprocess.TimeoutExpired:
                pass
        sys.exit("the program did not quit")

    def plain(self):
        """The plain GTK 4 program's first paint, in ms from its start."""
        run = subprocess.run([self.args.plain], env=self.env, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=120)
        value = timing_value(run.stdout, "first paint")
        if value is None:
            sys.exit(f"the plain program printed no first paint: {run.stderr}")
        return float(value)

    def longest_gap(self, heartbeat, start, end):
        """Largest tick gap beyond the tick interval, in ms, of the ticks that
        came in the window (times on the same monotonic clock): the figure
        the heartbeat gave before it timed passes, short of a block by the
        time from the tick before it to its start."""
        gaps = [gap for tick, gap in self.ticks(heartbeat) if start < tick <= end]
        if not gaps:
            sys.exit("no heartbeat ticks while the scan ran")
        return max(0.0, max(gaps) - TICK_MS)

    @staticmethod
    def longest_pass(heartbeat, start, end):
        """The longest main-loop pass in ms that ended in the window; 0 when
        none took the 5 ms the heartbeat logs a pass from."""
        longest = 0.0
        for line in read(heartbeat).splitlines():
            fields = line.split()
            if len(fields) == 4 and fields[0] == "pass_us":
                if start < int(fields[3]) / 1e6 <= end:
                    longest = max(longest, int(fields[1]) / 1000.0)
        return longest

    @staticmethod
    def longest_answer(pings, start, end):
        """The longest answer in ms to a ping sent in the window; a ping not
        answered by the probe's end counts to the window's end. None when it
        sent no ping in the window: on a busy machine the probe may find the
        window only after a short scan ended."""
        longest = None
        for line in read(pings).splitlines():
            fields = line.split()
            if len(fields) == 4 and fields[0] == "ping_us":
                sent = int(fields[1]) / 1e6
                if start < sent <= end:
                    answer = int(fields[3]) / 1000.0
                    if answer < 0:
                        answer = (end - sent) * 1000.0
                    longest = answer if longest is None else max(longest, answer)
        return longest

    def scanner(self):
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
    print(f"{label:<52} {value:>9}  {'meets' if met else 'MISSES'} its target ({target})")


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


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--tree", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--scanner", required=True)
    parser.add_argument("--plain", required=True)
    parser.add_argument("--test-program", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--rounds", type=int, default=9)
    # Smaller homes, for a build that cannot open the full ones in time.
    parser.add_argument("--projects", type=int, default=PROJECTS)
    parser.add_argument("--saved-rows", type=int, default=SAVED_ROWS)
    parser.add_argument("--record-items", type=int, default=RECORD_ITEMS)
    parser.add_argument("--rescans", type=int, default=RESCANS)
    args = parser.parse_args()
    args.tree = os.path.abspath(args.tree)
    args.probe = os.path.abspath(args.probe)

    bench = Bench(args)
    projects = Bench(args, "projects")
    saved = Bench(args, "saved")
    record = Bench(args, "record")
    for home in (bench, record):
        home.test_program = os.path.join(os.path.dirname(home.program),
                                         os.path.basename(args.test_program))
        os.symlink(os.path.abspath(args.test_program), home.test_program)
    homes = [bench, projects, saved, record]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped"))
    manager = None
    names = ["shown", "stall", "gap", "probe", "scan", "quit", "report", "loaded stall",
             "loaded gap", "loaded probe", "plain", "projects shown", "projects stall",
             "projects quit", "saved shown", "saved stall", "saved quit", "record stall",
             "record memory", "record quit"]
    figures = {name: [] for name in names}
    quiet, loaded = LoadSampler(), LoadSampler()
    busy = LOAD_FACTOR * os.cpu_count()

    missed = {"probe": 0, "loaded probe": 0}  # scans the probe sent no ping in

    def keep(prefix, values, *wanted):
        for name in wanted:
            key = (prefix + " " + name).strip()
            if name == "probe" and values.get(name) is None:
                missed[key] += 1
                continue
            if values.get(name) is None:
                sys.exit(f"{prefix or 'tree'} launch logged no {name} figure")
            figures[(prefix + " " + name).strip()].append(values[name])

    try:
        manager = start_window_manager(bench.env)
        bench.move_tree_in()
        projects.make_projects(args.projects)
        record.write_record(args.record_items)
        bench.launch()  # no saved scan yet; it saves the one the rounds start from
        projects.launch()
        bench.scanner()
        for round_index in range(args.rounds):
            steps = ["desktop", "report"] if round_index % 2 == 0 else ["report", "desktop"]
            for step in steps:
                if step == "desktop":
                    with quiet:
                        launched = bench.launch(probe=True)
                    keep("", launched, "shown", "stall", "gap", "probe", "scan", "quit")
                else:
                    figures["report"].append(bench.scanner())
            with BusyLoops(busy), loaded:
                keep("loaded", bench.launch(probe=True), "stall", "gap", "probe")
            figures["plain"].append(bench.plain())
            keep("projects", projects.launch(whole=True), "shown", "stall", "quit")
            saved.write_saved_scan(args.saved_rows)
            keep("saved", saved.launch(whole=True), "shown", "stall", "quit")
            keep("record", record.view_record(), "stall", "memory", "quit")
        memory = bench.rescans(args.rescans)
    finally:
        if manager is not None:
            manager.terminate()
            manager.wait()
        logs = os.path.join(os.path.dirname(args.tree), "desktop-logs")
        shutil.rmtree(logs, ignore_errors=True)
        for home in homes:
            home.clean_up()

    PROJECTS_SHOWN, SAVED_SHOWN, RECORD_SHOWN = args.projects, args.saved_rows, args.record_items
    quiet_load = statistics.mean(quiet.samples) if quiet.samples else 0.0
    loaded_load = statistics.mean(loaded.samples) if loaded.samples else 0.0
    print(f"{args.rounds} rounds, {os.cpu_count()} processors, load average "
          f"{' '.join(read('/proc/loadavg').split()[:3])}; runnable threads during the "
          f"scans {quiet_load:.1f}, with {busy} busy loops {loaded_load:.1f}")
    print(f"{'figure':<50} {'median':>9} {'min':>9} {'max':>9}")
    rows = [("shown", "launch to the saved rows shown", "ms"),
            ("stall", "longest block in a scan, heartbeat", "ms"),
            ("gap", "  the heartbeat's largest tick gap less 50 ms", "ms"),
            ("probe", "longest block in a scan, outside probe", "ms"),
            ("loaded stall", f"with {busy} busy loops: heartbeat", "ms"),
            ("loaded gap", "  the heartbeat's largest tick gap less 50 ms", "ms"),
            ("loaded probe", f"with {busy} busy loops: outside probe", "ms"),
            ("scan", "desktop scan", "ms"),
            ("report", "scanner's report", "ms"),
            ("quit", "quit answered", "ms"),
            ("plain", "plain GTK program's first paint", "ms"),
            ("projects shown", f"{PROJECTS_SHOWN:,} projects: saved rows shown", "ms"),
            ("projects stall", f"{PROJECTS_SHOWN:,} projects: longest block", "ms"),
            ("projects quit", f"{PROJECTS_SHOWN:,} projects: quit answered", "ms"),
            ("saved shown", f"{SAVED_SHOWN:,}-row saved scan: rows shown", "ms"),
            ("saved stall", f"{SAVED_SHOWN:,}-row saved scan: longest block", "ms"),
            ("saved quit", f"{SAVED_SHOWN:,}-row saved scan: quit answered", "ms"),
            ("record stall", f"{RECORD_SHOWN:,}-item record viewed: longest block", "ms"),
            ("record memory", f"{RECORD_SHOWN:,}-item record viewed: memory added", "MB"),
            ("record quit", f"{RECORD_SHOWN:,}-item record: quit answered", "ms")]
    for name in missed:
        if not figures[name]:
            sys.exit(f"the probe sent no ping in any of the {missed[name]} scans")
    medians = {name: statistics.median(values) for name, values in figures.items()}
    for name, label, unit in rows:
        values = figures[name]
        print(f"{label:<50} {medians[name]:>6.1f} {unit} {min(values):>6.1f} {unit} "
              f"{max(values):>6.1f} {unit}")
        if missed.get(name):
            print(f"  (the probe sent no ping in {missed[name]} of its scans: not counted)")
    print(f"{'resident after the first scan':<50} {memory['first']:>6.1f} MB")
    print(f"{f'resident after {args.rescans} rescans':<50} {memory['last']:>6.1f} MB")
    ratio = medians["scan"] / medians["report"]
    paint = medians["shown"] / medians["plain"]
    growth = memory["last"] - memory["first"]
    print()
    verdict("(a) saved rows shown / plain program's paint", f"{paint:.2f}x",
            paint <= TARGETS["paint"], "within 1.2x")
    for name, label in (("stall", "heartbeat"), ("probe", "outside probe")):
        verdict(f"(b) longest block in a scan, {label}", f"{medians[name]:.0f} ms",
                medians[name] < TARGETS["stall"], "under 50 ms")
    for name, label in (("loaded stall", "heartbeat"), ("loaded probe", "outside probe")):
        verdict(f"(b) the same at {LOAD_FACTOR}x the cores, {label}", f"{medians[name]:.0f} ms",
                medians[name] < TARGETS["loadedStall"], "under 100 ms")
    verdict("(c) desktop scan / scanner's report", f"{ratio:.2f}x", ratio <= TARGETS["ratio"],
            "within 1.2x")
    for prefix, label in (("projects", f"{PROJECTS_SHOWN:,} projects"),
                          ("saved", f"{SAVED_SHOWN:,}-row saved scan")):
        shown = medians[prefix + " shown"] / medians["shown"]
        verdict(f"(d) {label}: shown / the short scan's", f"{shown:.2f}x",
                shown <= TARGETS["many"], "within 1.2x")
        verdict(f"(d) {label}: longest block", f"{medians[prefix + ' stall']:.0f} ms",
                medians[prefix + " stall"] < TARGETS["manyStall"], "under 100 ms")
        verdict(f"(d) {label}: quit answered", f"{medians[prefix + ' quit']:.0f} ms",
                medians[prefix + " quit"] < TARGETS["quit"], "within 1 s")
    verdict(f"(e) {RECORD_SHOWN:,}-item record: longest block",
            f"{medians['record stall']:.0f} ms", medians["record stall"] < TARGETS["manyStall"],
            "under 100 ms")
    verdict(f"(e) {RECORD_SHOWN:,}-item record: memory added",
            f"{medians['record memory']:.1f} MB", medians["record memory"] < TARGETS["memory"],
            "under 50 MB")
    verdict(f"(e) {RECORD_SHOWN:,}-item record: quit answered",
            f"{medians['record quit']:.0f} ms", medians["record quit"] < TARGETS["quit"],
            "within 1 s")
    verdict(f"(f) resident after {args.rescans} rescans less after the first",
            f"{growth:+.1f} MB", growth <= TARGETS["rescanGrowth"], "within 15 MB")


if __name__ == "__main__":
    main()
