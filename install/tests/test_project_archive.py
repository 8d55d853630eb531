"""End-to-end tests of the project archive helper on fixture projects in a temporary HOME."""

import gzip
import hashlib
import importlib.util
import io
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest

sys.dont_write_bytecode = True
SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                      "project-archive.py")
FOLDER_MESSAGE = ("Choose existing user-owned project and archive folders without symbolic "
                  "links or shared write access.")
DAY = 86400
# The desktop program runs the helper with the system interpreter.
INTERPRETER = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def load_helper():
    spec = importlib.util.spec_from_file_location("project_archive", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def write(path, data, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
    os.chmod(path, mode)


def snapshot(top):
    """Every entry below top (bytes names, links not followed): kind, mode, content, mtime."""
    result = {}

    def visit(folder, relative):
        for entry in sorted(os.scandir(folder), key=lambda e: e.name):
            name = relative + b"/" + entry.name if relative else entry.name
            st = os.lstat(entry.path)
            mtime = round(st.st_mtime, 3)
            mode = stat.S_IMODE(st.st_mode)
            if stat.S_ISDIR(st.st_mode):
                result[name] = ("dir", mode, None, mtime)
                visit(entry.path, name)
            elif stat.S_ISLNK(st.st_mode):
                result[name] = ("link", None, os.readlink(entry.path), mtime)
            elif stat.S_ISFIFO(st.st_mode):
                result[name] = ("fifo", mode, None, mtime)
            else:
                with open(entry.path, "rb") as f:
                    result[name] = ("file", mode, hashlib.sha256(f.read()).hexdigest(), mtime)

    visit(os.fsencode(top), b"")
    return result


def drop_to_nobody():
    os.setgroups([])
    os.setgid(65534)
    os.setuid(65534)


def chown_tree(top, uid):
    os.chown(top, uid, uid)
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            os.chown(os.path.join(folder, name), uid, uid, follow_symlinks=False)


def age_tree(top, seconds_ago):
    when = time.time() - seconds_ago
    for folder, dirs, files in os.walk(top, topdown=False):
        for name in dirs + files:
            os.utime(os.path.join(folder, name), (when, when), follow_symlinks=False)
    os.utime(top, (when, when))


class HelperTest(unittest.TestCase):
    helper = None

    @classmethod
    def setUpClass(cls):
        cls.helper = load_helper()

    def setUp(self):
        # Below /tmp whatever the runner's TMPDIR, as the other tests' homes.
        self.tmp = os.path.realpath(tempfile.mkdtemp(prefix="quorvel-archive-", dir="/tmp"))
        os.chmod(self.tmp, 0o700)
        self.home = os.path.join(self.tmp, "home")
        self.state = os.path.join(self.tmp, "state")
        os.mkdir(self.home, 0o700)
        self.saved_env = {k: os.environ.get(k) for k in ("HOME", "XDG_STATE_HOME")}
        os.environ["HOME"] = self.home
        os.environ["XDG_STATE_HOME"] = self.state
        self.records = os.path.join(self.state, "quorvel-linux", "archives")
        self.root = os.path.join(self.home, "Projects")
        os.mkdir(self.root, 0o755)
        self.dest = os.path.join(self.tmp, "archives")
        os.mkdir(self.dest, 0o700)
        self.outside = os.path.join(self.tmp, "outside")
        write(os.path.join(self.outside, "secret.txt"), "kept outside")
        self.project = os.path.join(self.root, "app")
        self.make_project(self.project)

    def tearDown(self):
        for key, value in self.saved_env.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value
        for folder, dirs, _ in os.walk(self.tmp):
            for name in dirs:
                path = os.path.join(folder, name)
                if not os.path.islink(path):
                    os.chmod(path, 0o700)
        shutil.rmtree(self.tmp)

    def make_project(self, path):
        write(os.path.join(path, "package.json"), '{"name": "app"}')
        write(os.path.join(path, "src", "main.js"), "console.log(1)\n" * 500)
        write(os.path.join(path, "bin", "run.sh"), "#!/bin/sh\necho run\n", 0o755)
        write(os.path.join(path, "docs", "frozen.txt"), "read only", 0o444)
        write(os.path.join(path, "node_modules", "left-pad", "index.js"), "module.exports=1")
        write(os.path.join(path, ".git", "HEAD"), "ref: refs/heads/main\n")
        write(os.path.join(path, "deep", "a", "b", "c", "d", "leaf.txt"), "leaf")
        os.makedirs(os.path.join(path, "empty"))
        os.symlink(os.path.join(self.outside, "secret.txt"), os.path.join(path, "to-secret"))
        os.symlink(self.outside, os.path.join(path, "to-outside-dir"))
        os.symlink("missing-target", os.path.join(path, "dangling"))
        os.mkfifo(os.path.join(path, "pipe"), 0o640)
        with open(os.path.join(os.fsencode(path), b"caf\xe9-latin1.txt"), "wb") as f:
            f.write(b"not utf-8 name")
        os.chmod(os.path.join(path, "docs"), 0o555)
        age_tree(path, 3 * DAY)

    # -- running the helper

    as_nobody = False

    def run_as_nobody(self):
        """Hands the fixture to an ordinary user and runs the helper as that user from a copy
        in the fixture: the checkout may sit below a folder only its owner can enter."""
        folder = os.path.dirname(self.tmp)
        while folder != "/":
            if not os.stat(folder).st_mode & stat.S_IXOTH:
                self.skipTest(f"{folder} cannot be searched by an unprivileged user")
            folder = os.path.dirname(folder)
        tools = os.path.join(self.tmp, "tools")
        os.mkdir(tools, 0o755)
        self.script = shutil.copy(SCRIPT, os.path.join(tools, "project-archive.py"))
        chown_tree(self.tmp, 65534)
        self.as_nobody = True

    script = SCRIPT

    def run_helper(self, action, *args, records=None):
        argv = [INTERPRETER, self.script, action, "--records", records or self.records, *args]
        done = subprocess.run(argv, capture_output=True, env=dict(os.environ), timeout=120,
                              cwd=self.tmp if self.as_nobody else None,
                              preexec_fn=drop_to_nobody if self.as_nobody else None)
        return done.returncode, done.stdout.decode(), done.stderr.decode()

    def ok(self, action, *args):
        code, out, err = self.run_helper(action, *args)
        self.assertEqual(code, 0, err)
        return json.loads(out)

    def fails(self, action, *args, records=None):
        code, out, err = self.run_helper(action, *args, records=records)
        self.assertNotEqual(code, 0, out)
        lines = [line for line in err.split("\n") if line]
        self.assertTrue(lines, "a failure prints a message line")
        self.assertNotIn("Traceback", err)
        return lines[0]

    def roots(self, *extra):
        result = []
        for root in (self.root,) + extra:
            result += ["--root", root]
        return result

    def archive(self, project=None, dest=None):
        return self.ok("archive", *self.roots(), "--project", project or self.project,
                       "--destination", dest or self.dest)

    def restore(self, record_id):
        return self.ok("restore", *self.roots(), "--id", record_id)

    def interrupted(self, step, argv, sig=signal.SIGKILL, pause=None):
        """Runs the helper in a child that signals itself when it reaches step."""
        err_path = os.path.join(self.tmp, "child-stderr")
        pid = os.fork()
        if pid == 0:
            code = 99
            try:
                def stop(name):
                    if name == step:
                        if pause is not None:
                            pause()
                        else:
                            os.kill(os.getpid(), sig)

                self.helper.checkpoint = stop
                null = os.open(os.devnull, os.O_WRONLY)
                err = os.open(err_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
                os.dup2(null, 1)
                os.dup2(err, 2)
                code = self.helper.main(argv)
            finally:
                os._exit(code)
        _, status = os.waitpid(pid, 0)
        with open(err_path) as f:
            return status, f.read()

    def archive_argv(self):
        return ["archive", "--records", self.records, *self.roots(), "--project", self.project,
                "--destination", self.dest]

    def hidden_leftovers(self):
        return [n for n in os.listdir(self.root) if n.startswith(".quorvel-")]

    def pending_files(self):
        folder = os.path.join(self.records, "pending")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


class ArchiveAndRestore(HelperTest):
    def test_round_trip_keeps_every_entry_and_never_follows_links(self):
        before = snapshot(self.project)
        outside_before = snapshot(self.outside)
        record = self.archive()

        self.assertFalse(os.path.lexists(self.project))
        self.assertEqual(self.hidden_leftovers(), [])
        self.assertEqual(snapshot(self.outside), outside_before)
        self.assertEqual(record["projectName"], "app")
        self.assertEqual(record["originalPath"], self.project)
        self.assertFalse(record["restored"])
        self.assertTrue(record["fullArchive"])
        self.assertGreater(record["originalBytes"], 0)
        self.assertEqual(os.path.dirname(record["archivePath"]), self.dest)
        archive_st = os.lstat(record["archivePath"])
        self.assertEqual(stat.S_IMODE(archive_st.st_mode), 0o600)
        self.assertEqual(archive_st.st_size, record["archiveBytes"])
        with open(record["archivePath"], "rb") as f:
            self.assertEqual(hashlib.sha256(f.read()).hexdigest(), record["checksum"])
        with tarfile.open(record["archivePath"], "r:gz") as tar:
            members = {m.name: m for m in tar.getmembers()}
        self.assertTrue(members["app/to-outside-dir"].issym())
        self.assertNotIn("app/to-outside-dir/secret.txt", members)

        self.assertEqual(stat.S_IMODE(os.stat(self.records).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.records, "pending")).st_mode),
                         0o700)
        record_file = os.path.join(self.records, record["id"] + ".json")
        self.assertEqual(stat.S_IMODE(os.stat(record_file).st_mode), 0o600)
        self.assertEqual(self.ok("list"), [record])
        self.assertEqual(self.ok("list-pending"), [])

        restored = self.restore(record["id"])
        self.assertTrue(restored["restored"])
        self.assertEqual({k: v for k, v in restored.items() if k != "restored"},
                         {k: v for k, v in record.items() if k != "restored"})
        self.assertEqual(snapshot(self.project), before)
        self.assertEqual(self.hidden_leftovers(), [])
        self.assertEqual(self.ok("list"), [restored])
        self.assertEqual(self.pending_files(), [])

        message = self.fails("restore", *self.roots(), "--id", record["id"])
        self.assertIn("already exists", message)
        self.assertEqual(snapshot(self.project), before)

    def test_list_is_newest_first_and_skips_unreadable_records(self):
        first = self.archive()
        other = os.path.join(self.root, "other")
        self.make_project(other)
        second = self.archive(project=other)
        write(os.path.join(self.records, "broken.json"), "{not json")
        missing_key = dict(first, id="0" * 8 + "-0000-0000-0000-" + "0" * 12)
        del missing_key["restored"]
        write(os.path.join(self.records, missing_key["id"] + ".json"), json.dumps(missing_key))
        self.assertEqual([r["id"] for r in self.ok("list")], [second["id"], first["id"]])

    def test_reads_without_records_folder_create_nothing(self):
        self.assertEqual(self.ok("list"), [])
        self.assertEqual(self.ok("list-pending"), [])
        self.assertFalse(os.path.exists(self.state))

    def test_records_folder_follows_the_state_home(self):
        os.environ["XDG_STATE_HOME"] = "relative/state"
        expected = os.path.join(self.home, ".local/state/quorvel-linux/archives")
        code, _, err = self.run_helper("list", records=expected)
        self.assertEqual(code, 0, err)
        self.assertIn("records folder", self.fails("list", records=self.records))
        os.environ["XDG_STATE_HOME"] = self.state
        self.assertIn("records folder",
                      self.fails("list", records=os.path.join(self.tmp, "elsewhere")))
        self.assertIn("records folder", self.fails(
            "list", records=self.state + "/x/../quorvel-linux/archives"))

    def test_command_line_errors_are_readable(self):
        cases = [
            (["frobnicate"], "Unknown archive helper action"),
            (["archive", *self.roots(), "--project", self.project], "--destination is missing"),
            (["restore", "--id"], "needs a value"),
            (["list", "--root", self.root], "Unknown option"),
            (["restore", *self.roots(), "--id", "../../etc"], "identifier"),
            (["recover", *self.roots(), "--id", "12345678-1234-1234-1234-123456789ABC"],
             "No interrupted run"),
            (["projects", *self.roots(), "--min-age-days", "-1"], "zero days or more"),
            (["projects", *self.roots(), "--min-age-days", "1.5"], "whole number"),
        ]
        for argv, expected in cases:
            with self.subTest(argv=argv):
                self.assertIn(expected, self.fails(argv[0], *argv[1:]))


class Refusals(HelperTest):
    def assert_refused(self, expected, project=None, dest=None, roots=None):
        before = snapshot(self.root)
        message = self.fails("archive", *(roots if roots is not None else self.roots()),
                             "--project", project or self.project,
                             "--destination", dest or self.dest)
        self.assertIn(expected, message)
        self.assertEqual(snapshot(self.root), before)
        self.assertEqual(os.listdir(self.dest) if os.path.isdir(self.dest) else [], [])
        self.assertEqual(self.ok("list"), [])
        self.assertEqual(self.ok("list-pending"), [])

    def test_paths_outside_what_was_checked(self):
        alias = os.path.join(self.tmp, "alias")
        os.symlink(self.root, alias)
        os.symlink(self.project, os.path.join(self.root, "app-link"))
        inner = os.path.join(self.root, "group")
        os.mkdir(inner)
        os.symlink(self.root, os.path.join(inner, "loop"))
        elsewhere = os.path.join(self.tmp, "elsewhere", "app")
        self.make_project(elsewhere)
        inside_dest = os.path.join(self.project, "src")
        dest_link = os.path.join(self.tmp, "dest-link")
        os.symlink(self.dest, dest_link)
        cases = [
            ("project is a link", FOLDER_MESSAGE, {"project": os.path.join(self.root, "app-link")}),
            ("link on the way", FOLDER_MESSAGE,
             {"project": os.path.join(inner, "loop", "app")}),
            ("root through a link", "Not a usable project root",
             {"project": os.path.join(alias, "app"), "roots": ["--root", alias]}),
            ("outside every root", FOLDER_MESSAGE, {"project": elsewhere}),
            ("the root itself", FOLDER_MESSAGE, {"project": self.root}),
            ("relative", FOLDER_MESSAGE, {"project": "Projects/app"}),
            ("dot-dot", FOLDER_MESSAGE, {"project": self.root + "/x/../app"}),
            ("missing", FOLDER_MESSAGE, {"project": os.path.join(self.root, "gone")}),
            ("holds a root", "holds a project root",
             {"roots": self.roots(os.path.join(self.project, "src"))}),
            ("destination inside", "outside the project", {"dest": inside_dest}),
            ("destination link", FOLDER_MESSAGE, {"dest": dest_link}),
            ("destination missing", FOLDER_MESSAGE, {"dest": os.path.join(self.tmp, "none")}),
            ("home as root", "Not a usable project root", {"roots": ["--root", self.home]}),
            ("system root", "Not a usable project root", {"roots": ["--root", "/usr"]}),
        ]
        for label, expected, options in cases:
            with self.subTest(label):
                self.assert_refused(expected, **options)

    def test_shared_write_access_and_other_owners(self):
        os.chmod(self.project, 0o775)
        self.assert_refused(FOLDER_MESSAGE)
        os.chmod(self.project, 0o755)
        os.chmod(self.dest, 0o777)
        self.assert_refused(FOLDER_MESSAGE)
        os.chmod(self.dest, 0o700)
        os.chmod(self.root, 0o775)
        self.assert_refused("Not a usable project root")
        os.chmod(self.root, 0o755)
        if os.getuid() != 0:
            self.skipTest("handing a folder to another user needs root")
        os.chown(self.dest, 65534, 65534)
        self.assert_refused(FOLDER_MESSAGE)

    def test_unreadable_entries_are_refused_before_anything_moves(self):
        locked = os.path.join(self.project, "src", "locked.txt")
        write(locked, "x", 0o000)
        if os.getuid() == 0:
            # Root reads every file: run the helper as an ordinary user who owns the fixture.
            self.run_as_nobody()
        self.assert_refused("A file in the project cannot be read")
        os.remove(locked)
        os.chmod(os.path.join(self.project, "deep", "a"), 0o300)
        self.assert_refused("A folder in the project cannot be read")


class Interruptions(HelperTest):
    def test_archive_interrupted_at_each_step_is_recovered(self):
        before = snapshot(self.project)
        cases = [
            ("journal", "put back"), ("parked", "put back"), ("packing", "put back"),
            ("packed", "put back"), ("verified", "put back"), ("placed", "put back"),
            ("recorded", "archived"), ("removing", "archived"), ("removed", "archived"),
        ]
        for step, outcome in cases:
            with self.subTest(step):
                status, _ = self.interrupted(step, self.archive_argv())
                self.assertTrue(os.WIFSIGNALED(status))
                pending = self.ok("list-pending")
                self.assertEqual(len(pending), 1)
                self.assertEqual(pending[0]["originalPath"], self.project)
                self.assertEqual(pending[0]["parkedPath"],
                                 f"{self.root}/.quorvel-parked-{pending[0]['id']}")
                again = self.fails("archive", *self.roots(), "--project", self.project,
                                   "--destination", self.dest)
                self.assertIn("recovered first", again)

                result = self.ok("recover", *self.roots(), "--id", pending[0]["id"])
                self.assertEqual(result["outcome"], outcome)
                self.assertEqual(self.ok("list-pending"), [])
                self.assertEqual(self.pending_files(), [])
                self.assertEqual(self.hidden_leftovers(), [])
                records = self.ok("list")
                if outcome == "put back":
                    self.assertEqual(snapshot(self.project), before)
                    self.assertEqual(os.listdir(self.dest), [])
                    self.assertEqual(records, [])
                else:
                    self.assertFalse(os.path.lexists(self.project))
                    self.assertEqual([os.path.basename(r["archivePath"]) for r in records],
                                     os.listdir(self.dest))
                    self.restore(records[0]["id"])
                    self.assertEqual(snapshot(self.project), before)
                    os.remove(records[0]["archivePath"])
                    os.remove(os.path.join(self.records, records[0]["id"] + ".json"))

    def test_a_pipe_in_place_of_the_lock_or_the_archive_does_not_stall_recovery(self):
        before = snapshot(self.project)
        for step, replaced in (("parked", "lock"), ("placed", "archive")):
            with self.subTest(step):
                status, _ = self.interrupted(step, self.archive_argv())
                self.assertTrue(os.WIFSIGNALED(status))
                run_id = [n for n in self.pending_files() if n.endswith(".json")][0][:-5]
                pending = os.path.join(self.records, "pending")
                with open(os.path.join(pending, run_id + ".json")) as f:
                    journal = json.load(f)
                pipe = (os.path.join(pending, run_id + ".lock") if replaced == "lock"
                        else os.path.join(self.dest, journal["archiveName"]))
                os.remove(pipe)
                os.mkfifo(pipe, 0o600)
                self.assertEqual([j["id"] for j in self.ok("list-pending")], [run_id])
                result = self.ok("recover", *self.roots(), "--id", run_id)
                self.assertEqual(result["outcome"], "put back")
                self.assertEqual(snapshot(self.project), before)
                self.assertEqual(self.pending_files(), [])
                if replaced == "archive":
                    # Not ours to remove: it is not the archive this run wrote.
                    self.assertTrue(stat.S_ISFIFO(os.lstat(pipe).st_mode))
                    os.remove(pipe)

    def test_terminated_archive_puts_the_project_back_itself(self):
        before = snapshot(self.project)
        status, err = self.interrupted("packing", self.archive_argv(), sig=signal.SIGTERM)
        self.assertEqual(os.WEXITSTATUS(status), 1)
        self.assertIn("interrupted", err.splitlines()[0])
        self.assertEqual(snapshot(self.project), before)
        self.assertEqual(os.listdir(self.dest), [])
        self.assertEqual(self.ok("list-pending"), [])
        self.assertEqual(self.hidden_leftovers(), [])

    def test_restore_interrupted_at_each_step_is_recovered(self):
        before = snapshot(self.project)
        record = self.archive()
        argv = ["restore", "--records", self.records, *self.roots(), "--id", record["id"]]
        cases = [("journal", False), ("staging", False), ("unpacking", False),
                 ("unpacked", False), ("placed", True), ("recorded", True)]
        for step, restored in cases:
            with self.subTest(step):
                status, _ = self.interrupted(step, argv)
                self.assertTrue(os.WIFSIGNALED(status))
                pending = self.ok("list-pending")
                self.assertEqual(len(pending), 1)
                self.assertEqual(pending[0]["originalPath"], self.project)
                self.ok("recover", *self.roots(), "--id", pending[0]["id"])
                self.assertEqual(self.ok("list-pending"), [])
                self.assertEqual(self.hidden_leftovers(), [])
                self.assertEqual(self.ok("list")[0]["restored"], restored)
                if restored:
                    self.assertEqual(snapshot(self.project), before)
                    shutil.rmtree(self.project)
                else:
                    self.assertFalse(os.path.lexists(self.project))

    def test_terminated_restore_leaves_nothing_half_done(self):
        record = self.archive()
        argv = ["restore", "--records", self.records, *self.roots(), "--id", record["id"]]
        status, err = self.interrupted("unpacking", argv, sig=signal.SIGTERM)
        self.assertEqual(os.WEXITSTATUS(status), 1)
        self.assertIn("Nothing was restored", err)
        self.assertFalse(os.path.lexists(self.project))
        self.assertEqual(self.hidden_leftovers(), [])
        self.assertEqual(self.ok("list-pending"), [])

    def test_a_running_archive_is_neither_pending_nor_recoverable(self):
        release_r, release_w = os.pipe()
        ready_r, ready_w = os.pipe()

        def pause():
            os.write(ready_w, b"x")
            os.read(release_r, 1)

        pid = os.fork()
        if pid == 0:
            code = 99
            try:
                self.helper.checkpoint = lambda step: pause() if step == "packing" else None
                null = os.open(os.devnull, os.O_WRONLY)
                os.dup2(null, 1)
                os.dup2(null, 2)
                code = self.helper.main(self.archive_argv())
            finally:
                os._exit(code)
        try:
            os.read(ready_r, 1)
            self.assertEqual(self.ok("list-pending"), [])
            run_id = [n for n in self.pending_files() if n.endswith(".json")][0][:-5]
            self.assertIn("still in progress", self.fails("recover", *self.roots(), "--id", run_id))
        finally:
            os.write(release_w, b"x")
            _, status = os.waitpid(pid, 0)
        self.assertEqual(os.WEXITSTATUS(status), 0)
        self.assertEqual(len(self.ok("list")), 1)
        self.assertEqual(self.pending_files(), [])


class DamagedArchives(HelperTest):
    def assert_restore_refused(self, record_id, expected):
        message = self.fails("restore", *self.roots(), "--id", record_id)
        self.assertIn(expected, message)
        self.assertFalse(os.path.lexists(self.project))
        self.assertEqual(self.hidden_leftovers(), [])
        self.assertEqual(self.ok("list-pending"), [])
        self.assertFalse([r for r in self.ok("list") if r["id"] == record_id][0]["restored"])

    def test_corrupted_or_replaced_archive_is_refused(self):
        record = self.archive()
        path = record["archivePath"]
        with open(path, "rb") as f:
            good = f.read()

        def flipped():
            data = bytearray(good)
            data[len(data) // 2] ^= 0xFF
            return bytes(data)

        def other_valid_archive():
            data = bytearray(good)
            data[4:8] = b"\x01\x02\x03\x04"  # gzip header time: still a sound archive
            return bytes(data)

        cases = [
            ("byte flipped", lambda: write(path, flipped(), 0o600), "damaged"),
            ("other archive", lambda: write(path, other_valid_archive(), 0o600),
             "checksum does not match"),
            ("truncated", lambda: write(path, good[:-10], 0o600), "damaged"),
            ("grown", lambda: write(path, good + b"\0" * 10, 0o600), "damaged"),
            ("shared write", lambda: (write(path, good, 0o600), os.chmod(path, 0o620)),
             "not a private file"),
            ("replaced by a link", lambda: (write(path + ".real", good, 0o600), os.remove(path),
                                            os.symlink(path + ".real", path)),
             "not a private file"),
            ("gone", lambda: os.remove(path), "missing"),
        ]
        for label, damage, expected in cases:
            with self.subTest(label):
                if os.path.lexists(path):
                    os.remove(path)
                write(path, good, 0o600)
                damage()
                self.assert_restore_refused(record["id"], expected)

    def forged_record(self, members):
        """An archive whose record matches it byte for byte, with hostile members."""
        buffer = io.BytesIO()
        with gzip.GzipFile(fileobj=buffer, mode="wb") as compressed:
            with tarfile.open(fileobj=compressed, mode="w|", format=tarfile.PAX_FORMAT) as tar:
                for info, data in members:
                    tar.addfile(info, io.BytesIO(data) if data is not None else None)
        data = buffer.getvalue()
        path = os.path.join(self.dest, "forged.tar.gz")
        write(path, data, 0o600)
        record = {
            "id": "ABCDEF01-2345-6789-ABCD-EF0123456789", "projectName": "app",
            "originalPath": self.project, "archivePath": path,
            "checksum": hashlib.sha256(data).hexdigest(), "archivedAt": time.time(),
            "originalBytes": 1, "archiveBytes": len(data), "fullArchive": True,
            "restored": False,
        }
        os.makedirs(self.records, 0o700, exist_ok=True)
        write(os.path.join(self.records, record["id"] + ".json"), json.dumps(record), 0o600)
        return record

    def test_hostile_members_never_write_outside_the_project(self):
        def member(name, kind=tarfile.REGTYPE, data=b"evil", link=""):
            info = tarfile.TarInfo(name)
            info.type, info.linkname = kind, link
            info.size = len(data) if kind == tarfile.REGTYPE else 0
            info.mode = 0o755 if kind == tarfile.DIRTYPE else 0o644
            return info, data if kind == tarfile.REGTYPE else None

        top = member("app", tarfile.DIRTYPE)
        cases = [
            ("parent escape", [top, member("app/../evil.txt")]),
            ("absolute", [top, member(self.outside + "/evil.txt")]),
            ("other top folder", [top, member("other/evil.txt")]),
            ("write through a link", [top, member("app/out", tarfile.SYMTYPE, link=self.outside),
                                      member("app/out/evil.txt")]),
            ("hard link", [top, member("app/hard", tarfile.LNKTYPE,
                                       link=self.outside + "/secret.txt")]),
            ("device", [top, member("app/dev", tarfile.CHRTYPE)]),
            ("no top folder", [member("app/evil.txt")]),
            ("duplicate", [top, member("app/x"), member("app/x")]),
        ]
        shutil.rmtree(self.project)
        outside_before = snapshot(self.outside)
        for label, members in cases:
            with self.subTest(label):
                record = self.forged_record(members)
                self.assert_restore_refused(record["id"], "damaged")
                self.assertEqual(snapshot(self.outside), outside_before)
                self.assertFalse(os.path.lexists(os.path.join(self.root, "evil.txt")))


class Candidates(HelperTest):
    def test_idle_projects_of_each_root(self):
        age_tree(self.project, 40 * DAY)
        active = os.path.join(self.root, "active")
        write(os.path.join(active, "Cargo.toml"), "[package]")
        age_tree(active, 40 * DAY)
        write(os.path.join(active, "src", "lib.rs"), "fn main() {}")  # touched now
        plain = os.path.join(self.root, "notes")
        write(os.path.join(plain, "todo.txt"), "x")
        age_tree(plain, 100 * DAY)
        # New files inside rebuildable folders are not walked, only the folder's own time.
        write(os.path.join(self.project, "node_modules", "left-pad", "new.js"), "x")
        os.utime(os.path.join(self.project, "node_modules", "left-pad"),
                 (time.time() - 40 * DAY,) * 2)
        os.utime(os.path.join(self.project, "node_modules"), (time.time() - 40 * DAY,) * 2)
        hidden = os.path.join(self.root, ".hidden")
        write(os.path.join(hidden, "package.json"), "{}")
        age_tree(hidden, 100 * DAY)
        shared = os.path.join(self.root, "shared")
        write(os.path.join(shared, "package.json"), "{}")
        age_tree(shared, 100 * DAY)
        os.chmod(shared, 0o777)
        os.symlink(plain, os.path.join(self.root, "notes-link"))
        write(os.path.join(self.root, "loose-file.txt"), "x")
        one_project_root = os.path.join(self.home, "work")
        os.mkdir(one_project_root, 0o755)
        write(os.path.join(one_project_root, "go.mod"), "module x")
        write(os.path.join(one_project_root, "cmd", "main.go"), "package main")
        age_tree(one_project_root, 100 * DAY)

        roots = self.roots(one_project_root)
        idle = self.ok("projects", *roots, "--min-age-days", "30")
        self.assertEqual([c["path"] for c in idle], [plain, self.project])
        self.assertEqual([c["name"] for c in idle], ["notes", "app"])
        self.assertLess(idle[1]["lastActivity"], time.time() - 39 * DAY)
        self.assertEqual(len({c["id"] for c in idle}), 2)
        every = self.ok("projects", *roots, "--min-age-days", "0")
        self.assertEqual([c["path"] for c in every], [plain, self.project, active])
        self.assertEqual(self.ok("projects", "--min-age-days", "0"), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
