#!/usr/bin/python3
"""Quorvel project archive helper.

Packs an idle project folder into a verified archive, lists archives and idle
projects, restores archives, and recovers runs that were interrupted. The
desktop program runs it as

    /usr/bin/python3 project-archive.py ACTION --records FOLDER [OPTIONS]

    projects      --root R ... --min-age-days N   -> JSON array of candidates
    list-pending                                   -> JSON array of interrupted runs
    recover       --root R ... --id RUN            -> JSON object (not read by the caller)
    list                                           -> JSON array of archive records
    archive       --root R ... --project P --destination D -> JSON record
    restore       --root R ... --id RECORD         -> JSON record

Every path argument must be absolute and canonical and is opened component by
component without following symbolic links. A failure prints one readable line
on standard error and exits with a non-zero status.

Records folder layout (folders 0700, files 0600, replaced atomically):
    <records>/<ID>.json            one archive record
    <records>/pending/<RUN>.json   journal of a run that has not finished
    <records>/pending/<RUN>.lock   held (flock) by the process running RUN

An archive run parks the project beside itself under a hidden name, packs the
parked tree, re-reads and checks the archive, records it and only then removes
the parked tree. Until the record exists a recovery puts the project back;
afterwards it finishes removing the parked tree. A restore unpacks into a
hidden staging folder beside the original place and renames it into place once
the archive's checksum has been confirmed.
"""

import ctypes
import errno
import fcntl
import gzip
import hashlib
import json
import os
import pwd
import re
import signal
import stat
import sys
import tarfile
import time
import uuid
import zlib

FOLDER_MESSAGE = (
    "Choose existing user-owned project and archive folders without symbolic links "
    "or shared write access."
)

DEFAULT_ROOT_NAMES = ("Projects", "Projekty", "Developer", "src", "work")
BLOCKED_EXACT = frozenset((
    "/", "/bin", "/sbin", "/usr", "/etc", "/var", "/lib", "/lib64", "/opt", "/proc",
    "/sys", "/dev", "/boot", "/run", "/root", "/home", "/media", "/mnt", "/Volumes",
))
CHILDREN_ALLOWED = frozenset(("/home", "/media", "/mnt", "/Volumes"))

# Names that mark a folder as a project of its own.
PROJECT_MARKERS = (
    "package.json", "Podfile", "Cargo.toml", "Package.swift", "build.gradle",
    "build.gradle.kts", "CMakeLists.txt", "pubspec.yaml", "pyproject.toml",
    "requirements.txt", "Pipfile", "poetry.lock", "turbo.json", "settings.gradle",
    "settings.gradle.kts", "setup.py", "pytest.ini", "setup.cfg", "tox.ini", "mypy.ini",
    "tsconfig.json", "jest.config.js", "vitest.config.ts", ".coveragerc", ".git", "go.mod",
    "composer.json", "pom.xml", "Gemfile", "Dockerfile",
)
# Rebuildable or bulky folders: their own times count as activity, their
# contents are not walked when looking for the newest activity.
SHALLOW_NAMES = frozenset((
    "node_modules", "Pods", "target", ".build", "build", ".venv", "venv", ".next", ".turbo",
    ".nuxt", ".gradle", "__pycache__", ".pytest_cache", ".mypy_cache", ".tox", "dist",
    ".dart_tool", ".cxx", "coverage", ".git",
))

PARKED_PREFIX = ".quorvel-parked-"
RESTORING_PREFIX = ".quorvel-restoring-"
ID_PATTERN = re.compile(r"\A[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\Z")
MAX_STATE_FILE = 1 << 20
CHUNK = 1 << 20

O_DIR_PATH = os.O_PATH | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC
O_DIR_READ = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC
O_NEW_FILE = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC


class Failure(Exception):
    """A refusal or error whose text is shown to the user as it is."""


class Interrupted(BaseException):
    """SIGTERM or SIGINT arrived; unwinds to the run's roll-back."""


def checkpoint(step):
    """Called after every durable step of a run; does nothing.

    The interruption tests replace it to stop the process at each step.
    """


# ---------------------------------------------------------------- paths

def is_canonical(path):
    """Absolute, normalized and valid UTF-8 (records and replies are JSON text)."""
    if not isinstance(path, str) or not path.startswith("/") or path.startswith("//"):
        return False
    try:
        path.encode("utf-8")
    except UnicodeError:
        return False
    return "\0" not in path and os.path.normpath(path) == path


def inside(path, folder):
    """True when path lies strictly inside folder."""
    if folder == "/":
        return path != "/"
    return path.startswith(folder + "/")


def covers(folder, path):
    return path == folder or inside(path, folder)


def split_path(path):
    parent, name = os.path.split(path)
    return parent, name


def open_dir(path, flags=O_DIR_PATH):
    """Opens an absolute canonical folder without following any symbolic link."""
    fd = os.open("/", O_DIR_PATH)
    try:
        parts = [p for p in path.split("/") if p]
        for index, part in enumerate(parts):
            last = index == len(parts) - 1
            child = os.open(part, flags if last else O_DIR_PATH, dir_fd=fd)
            os.close(fd)
            fd = child
        if not parts and flags != O_DIR_PATH:
            os.close(fd)
            fd = os.open("/", flags)
        return fd
    except BaseException:
        os.close(fd)
        raise


def is_private(st):
    return st.st_uid == os.getuid() and not st.st_mode & 0o022


def lexists(name, dir_fd):
    try:
        os.stat(name, dir_fd=dir_fd, follow_symlinks=False)
        return True
    except FileNotFoundError:
        return False


def home_folder():
    home = os.environ.get("HOME", "")
    if not home.startswith("/"):
        home = pwd.getpwuid(os.getuid()).pw_dir
    return os.path.realpath(home)


def is_blocked_system_path(path):
    if path in BLOCKED_EXACT:
        return True
    for entry in BLOCKED_EXACT:
        if entry != "/" and entry not in CHILDREN_ALLOWED and path.startswith(entry + "/"):
            return True
    return False


_libc = ctypes.CDLL(None, use_errno=True)
_renameat2 = getattr(_libc, "renameat2", None)
if _renameat2 is not None:
    _renameat2.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p,
                           ctypes.c_uint]
    _renameat2.restype = ctypes.c_int
_syncfs = getattr(_libc, "syncfs", None)


def rename_noreplace(src_dir, src, dst_dir, dst):
    if _renameat2 is not None:
        if _renameat2(src_dir, os.fsencode(src), dst_dir, os.fsencode(dst), 1) == 0:
            return
        err = ctypes.get_errno()
        if err not in (errno.ENOSYS, errno.EINVAL):
            raise OSError(err, os.strerror(err), dst)
    # File systems without no-replace renames: names here carry fresh ids, so
    # the check-then-rename gap only matters against a deliberate clash.
    if lexists(dst, dst_dir):
        raise FileExistsError(errno.EEXIST, os.strerror(errno.EEXIST), dst)
    os.rename(src, dst, src_dir_fd=src_dir, dst_dir_fd=dst_dir)


def chmod_dir(parent_fd, name, mode):
    """chmod of a folder that cannot be opened for reading, never through a link."""
    fd = os.open(name, O_DIR_PATH, dir_fd=parent_fd)
    try:
        os.chmod(f"/proc/self/fd/{fd}", mode)
    finally:
        os.close(fd)


def sync_file_system(fd):
    if _syncfs is None or _syncfs(fd) != 0:
        os.sync()


def describe(error, path=None):
    """One readable line for an OSError."""
    if isinstance(error, OSError):
        if error.errno == errno.ENOSPC:
            return "There is no space left in the archive folder."
        text = error.strerror or str(error)
        where = path or error.filename
        return f"{text}: {where}" if where else text
    return str(error)


# ---------------------------------------------------------------- state files

def write_json(dir_fd, name, value):
    """Replaces dir/name atomically with a 0600 file holding value."""
    data = (json.dumps(value, ensure_ascii=False, indent=1) + "\n").encode("utf-8")
    temp = f".{name}.{uuid.uuid4().hex}.tmp"
    fd = os.open(temp, O_NEW_FILE, 0o600, dir_fd=dir_fd)
    try:
        try:
            os.fchmod(fd, 0o600)
            view = memoryview(data)
            while view:
                view = view[os.write(fd, view):]
            os.fsync(fd)
        finally:
            os.close(fd)
        os.rename(temp, name, src_dir_fd=dir_fd, dst_dir_fd=dir_fd)
    except BaseException:
        try:
            os.unlink(temp, dir_fd=dir_fd)
        except OSError:
            pass
        raise
    os.fsync(dir_fd)


def read_json(dir_fd, name):
    """The decoded file, or None when it is missing or unreadable."""
    try:
        fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC | os.O_NONBLOCK,
                     dir_fd=dir_fd)
    except OSError:
        return None
    try:
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode) or st.st_size > MAX_STATE_FILE:
            return None
        data = b""
        while True:
            chunk = os.read(fd, CHUNK)
            if not chunk:
                break
            data += chunk
            if len(data) > MAX_STATE_FILE:
                return None
        return json.loads(data.decode("utf-8"))
    except (OSError, ValueError):
        return None
    finally:
        os.close(fd)


def unlink_quietly(name, dir_fd):
    try:
        os.unlink(name, dir_fd=dir_fd)
    except FileNotFoundError:
        pass


RECORD_FIELDS = {
    "id": str, "projectName": str, "originalPath": str, "archivePath": str, "checksum": str,
    "archivedAt": float, "originalBytes": int, "archiveBytes": int, "fullArchive": bool,
    "restored": bool,
}


def valid_record(value):
    if not isinstance(value, dict):
        return False
    for key, kind in RECORD_FIELDS.items():
        item = value.get(key)
        if kind is float:
            if isinstance(item, bool) or not isinstance(item, (int, float)):
                return False
        elif kind is int:
            if isinstance(item, bool) or not isinstance(item, int):
                return False
            if not -(1 << 63) <= item < (1 << 63):
                return False
        elif not isinstance(item, kind) or (kind is str and isinstance(item, bool)):
            return False
    return ID_PATTERN.match(value["id"]) is not None


def public_record(value):
    return {key: value[key] for key in RECORD_FIELDS}


class Store:
    """The records folder, opened without following links."""

    def __init__(self, path, create):
        state = os.environ.get("XDG_STATE_HOME", "")
        base = state if state.startswith("/") else os.path.join(home_folder_text(), ".local/state")
        expected = os.path.normpath(os.path.join(base, "quorvel-linux", "archives"))
        if (not isinstance(path, str) or not path.startswith("/") or "\0" in path
                or ".." in path.split("/") or os.path.normpath(path) != expected):
            raise Failure("The records folder must be quorvel-linux/archives in the user's "
                          "state folder.")
        self.path = expected
        self.fd = None
        self.pending_fd = None
        base = os.path.dirname(os.path.dirname(expected))
        try:
            if create:
                os.makedirs(base, mode=0o700, exist_ok=True)
            base_fd = os.open(base, os.O_PATH | os.O_DIRECTORY | os.O_CLOEXEC)
        except FileNotFoundError:
            return
        except OSError as error:
            raise Failure(f"The records folder cannot be used: {describe(error)}")
        try:
            app_fd = self._child(base_fd, "quorvel-linux", create, fix_mode=False)
            if app_fd is None:
                return
            try:
                self.fd = self._child(app_fd, "archives", create, fix_mode=True)
            finally:
                os.close(app_fd)
            if self.fd is not None:
                self.pending_fd = self._child(self.fd, "pending", create, fix_mode=True)
        finally:
            os.close(base_fd)

    @staticmethod
    def _child(parent_fd, name, create, fix_mode):
        try:
            if create:
                try:
                    os.mkdir(name, 0o700, dir_fd=parent_fd)
                except FileExistsError:
                    pass
            fd = os.open(name, O_DIR_READ, dir_fd=parent_fd)
        except FileNotFoundError:
            return None
        except OSError as error:
            raise Failure(f"The records folder cannot be used: {describe(error)}")
        st = os.fstat(fd)
        if st.st_uid != os.getuid():
            os.close(fd)
            raise Failure("The records folder belongs to another user.")
        if fix_mode and stat.S_IMODE(st.st_mode) != 0o700:
            os.fchmod(fd, 0o700)
        return fd

    def records(self):
        if self.fd is None:
            return []
        found = []
        for name in sorted(os.listdir(self.fd)):
            if not name.endswith(".json") or name.startswith("."):
                continue
            value = read_json(self.fd, name)
            if valid_record(value) and name == value["id"] + ".json":
                found.append(public_record(value))
        found.sort(key=lambda r: r["archivedAt"], reverse=True)
        return found

    def record(self, record_id):
        if self.fd is None:
            return None
        value = read_json(self.fd, record_id + ".json")
        if valid_record(value) and value["id"] == record_id:
            return public_record(value)
        return None

    def save_record(self, record):
        write_json(self.fd, record["id"] + ".json", record)

    def journals(self):
        if self.pending_fd is None:
            return []
        found = []
        for name in sorted(os.listdir(self.pending_fd)):
            if not name.endswith(".json") or name.startswith("."):
                continue
            run_id = name[:-5]
            value = read_json(self.pending_fd, name)
            if ID_PATTERN.match(run_id) and valid_journal(value, run_id):
                found.append(value)
        found.sort(key=lambda j: j["startedAt"])
        return found

    def journal(self, run_id):
        if self.pending_fd is None:
            return None
        value = read_json(self.pending_fd, run_id + ".json")
        return value if valid_journal(value, run_id) else None

    def save_journal(self, journal):
        write_json(self.pending_fd, journal["id"] + ".json", journal)

    def finish_journal(self, run_id):
        unlink_quietly(run_id + ".json", self.pending_fd)
        unlink_quietly(run_id + ".lock", self.pending_fd)
        os.fsync(self.pending_fd)

    def lock_run(self, run_id):
        """Holds the run's lock for the life of the process; None when another holds it."""
        fd = os.open(run_id + ".lock", os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC,
                     0o600, dir_fd=self.pending_fd)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            os.close(fd)
            return None
        return fd

    def run_in_progress(self, run_id):
        try:
            # Non-blocking: a FIFO in the lock's place must not stall the listing.
            fd = os.open(run_id + ".lock",
                         os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC,
                         dir_fd=self.pending_fd)
        except OSError:
            return False
        try:
            fcntl.flock(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)
            return False
        except BlockingIOError:
            return True
        finally:
            os.close(fd)


def home_folder_text():
    home = os.environ.get("HOME", "")
    return home if home.startswith("/") else pwd.getpwuid(os.getuid()).pw_dir


def valid_journal(value, run_id):
    if not isinstance(value, dict) or value.get("id") != run_id:
        return False
    strings = ("kind", "originalPath", "parkedPath", "recordId")
    if any(not isinstance(value.get(key), str) for key in strings):
        return False
    if value["kind"] not in ("archive", "restore") or not ID_PATTERN.match(value["recordId"]):
        return False
    started = value.get("startedAt")
    if isinstance(started, bool) or not isinstance(started, (int, float)):
        return False
    if value["kind"] == "archive":
        for key in ("destination", "partialName", "projectName"):
            if not isinstance(value.get(key), str):
                return False
        for key in ("archiveName", "checksum"):
            if value.get(key) is not None and not isinstance(value.get(key), str):
                return False
    return True


# ---------------------------------------------------------------- checks

class Roots:
    """The project roots the client checked, re-validated here."""

    def __init__(self, paths):
        self.home = home_folder()
        defaults = {os.path.join(self.home, name) for name in DEFAULT_ROOT_NAMES}
        self.paths = []
        for path in paths:
            if not is_canonical(path) or path == self.home:
                raise Failure(f"Not a usable project root: {path}")
            try:
                fd = open_dir(path)
                st = os.fstat(fd)
                os.close(fd)
            except OSError:
                raise Failure(f"Not a usable project root: {path}") from None
            if path in defaults:
                usable = is_private(st)
            else:
                usable = (not is_blocked_system_path(path)
                          and os.access(path, os.R_OK | os.X_OK))
            if not usable:
                raise Failure(f"Not a usable project root: {path}")
            if path not in self.paths:
                self.paths.append(path)

    def contains(self, path):
        return any(inside(path, root) for root in self.paths)

    def check_project_path(self, path, store):
        """A path that may hold a project: strictly inside a root and holding
        nothing the system depends on."""
        if not is_canonical(path) or not self.contains(path):
            raise Failure(FOLDER_MESSAGE)
        if covers(path, self.home) or covers(path, store.path):
            raise Failure("The project folder holds your home or the archive records.")
        if any(covers(path, root) for root in self.paths):
            raise Failure("The project folder holds a project root; choose a folder inside it.")


def open_private_dir(path):
    """Opens an existing private folder for reading, never through a link."""
    if not is_canonical(path):
        raise Failure(FOLDER_MESSAGE)
    try:
        fd = open_dir(path, O_DIR_READ)
    except OSError:
        raise Failure(FOLDER_MESSAGE) from None
    if not is_private(os.fstat(fd)):
        os.close(fd)
        raise Failure(FOLDER_MESSAGE)
    return fd


def parse_id(text):
    if not isinstance(text, str) or not ID_PATTERN.match(text):
        raise Failure("The identifier is not one the archive helper issued.")
    return text


# ---------------------------------------------------------------- streams

class HashingWriter:
    def __init__(self, fd):
        self.fd = fd
        self.digest = hashlib.sha256()
        self.size = 0

    def write(self, data):
        view = memoryview(data)
        self.digest.update(view)
        self.size += len(view)
        while view:
            view = view[os.write(self.fd, view):]
        return len(data)

    def flush(self):
        pass


class HashingReader:
    def __init__(self, fd, limit=None):
        self.fd = fd
        self.digest = hashlib.sha256()
        self.limit = limit
        self.size = 0

    def read(self, size=-1):
        if size is None or size < 0:
            size = CHUNK
        if self.limit is not None:
            size = min(size, self.limit - self.size)
            if size <= 0:
                return b""
        data = os.read(self.fd, size)
        self.digest.update(data)
        self.size += len(data)
        return data

    def drain(self):
        while self.read(CHUNK):
            pass


# ---------------------------------------------------------------- walking

class Entry:
    """One item of a packed tree, in packing order."""
    __slots__ = ("name", "kind", "size", "data", "mode", "mtime")

    def __init__(self, name, kind, size, data, mode, mtime):
        self.name, self.kind, self.size = name, kind, size
        self.data, self.mode, self.mtime = data, mode, mtime

    def key(self):
        return (self.name, self.kind, self.size, self.data, self.mode)


def survey(dir_fd, relative, device, totals):
    """Checks that a tree can be packed and removed; adds allocated bytes."""
    for entry in sorted(os.scandir(dir_fd), key=lambda e: e.name):
        path = f"{relative}/{entry.name}" if relative else entry.name
        st = os.stat(entry.name, dir_fd=dir_fd, follow_symlinks=False)
        if stat.S_ISDIR(st.st_mode):
            if st.st_dev != device:
                raise Failure(f"The project holds another mounted file system: {path}")
            if st.st_uid != os.getuid() and not os.access(
                    entry.name, os.W_OK | os.X_OK, dir_fd=dir_fd):
                raise Failure(f"A folder in the project cannot be emptied: {path}")
            try:
                child = os.open(entry.name, O_DIR_READ, dir_fd=dir_fd)
            except OSError as error:
                raise Failure(f"A folder in the project cannot be read: {path} "
                              f"({error.strerror})") from None
            try:
                survey(child, path, device, totals)
            finally:
                os.close(child)
        elif stat.S_ISREG(st.st_mode):
            if not os.access(entry.name, os.R_OK, dir_fd=dir_fd):
                raise Failure(f"A file in the project cannot be read: {path}")
            totals[0] += st.st_blocks * 512
        elif stat.S_ISCHR(st.st_mode) or stat.S_ISBLK(st.st_mode):
            raise Failure(f"The project holds a device file that cannot be archived: {path}")


def pack_tree(tar, dir_fd, arcname, manifest, progress):
    for entry in sorted(os.scandir(dir_fd), key=lambda e: e.name):
        name = f"{arcname}/{entry.name}"
        st = os.stat(entry.name, dir_fd=dir_fd, follow_symlinks=False)
        mode = stat.S_IMODE(st.st_mode)
        info = tarfile.TarInfo(name)
        info.mode, info.mtime = mode, st.st_mtime
        info.uid, info.gid = st.st_uid, st.st_gid
        if stat.S_ISDIR(st.st_mode):
            child = os.open(entry.name, O_DIR_READ, dir_fd=dir_fd)
            try:
                info.type = tarfile.DIRTYPE
                tar.addfile(info)
                manifest.append(Entry(name, "dir", 0, "", mode, st.st_mtime))
                pack_tree(tar, child, name, manifest, progress)
            finally:
                os.close(child)
        elif stat.S_ISREG(st.st_mode):
            fd = os.open(entry.name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC,
                         dir_fd=dir_fd)
            try:
                before = os.fstat(fd)
                if not stat.S_ISREG(before.st_mode) or before.st_ino != st.st_ino:
                    raise Failure(f"A file changed while it was archived: {name}")
                info.type, info.size = tarfile.REGTYPE, before.st_size
                reader = HashingReader(fd, before.st_size)
                try:
                    tar.addfile(info, reader)
                except OSError as error:
                    if error.errno is not None:
                        raise
                    raise Failure(f"A file changed while it was archived: {name}") from None
                after = os.fstat(fd)
                if (after.st_size != before.st_size or after.st_mtime_ns != before.st_mtime_ns
                        or reader.size != before.st_size):
                    raise Failure(f"A file changed while it was archived: {name}")
            finally:
                os.close(fd)
            manifest.append(Entry(name, "file", info.size, reader.digest.hexdigest(), mode,
                                  st.st_mtime))
            progress()
        elif stat.S_ISLNK(st.st_mode):
            info.type, info.linkname = tarfile.SYMTYPE, os.readlink(entry.name, dir_fd=dir_fd)
            tar.addfile(info)
            manifest.append(Entry(name, "link", 0, info.linkname, mode, st.st_mtime))
        elif stat.S_ISFIFO(st.st_mode):
            info.type = tarfile.FIFOTYPE
            tar.addfile(info)
            manifest.append(Entry(name, "fifo", 0, "", mode, st.st_mtime))
        elif stat.S_ISSOCK(st.st_mode):
            continue  # sockets belong to a running program and are made afresh by it
        else:
            raise Failure(f"The project holds a device file that cannot be archived: {name}")


def remove_tree(parent_fd, name):
    """Removes parent/name without following links into other trees."""
    try:
        st = os.stat(name, dir_fd=parent_fd, follow_symlinks=False)
    except FileNotFoundError:
        return
    if not stat.S_ISDIR(st.st_mode):
        os.unlink(name, dir_fd=parent_fd)
        return
    try:
        fd = os.open(name, O_DIR_READ, dir_fd=parent_fd)
    except PermissionError:
        if st.st_uid != os.getuid():
            raise
        chmod_dir(parent_fd, name, 0o700)
        fd = os.open(name, O_DIR_READ, dir_fd=parent_fd)
    try:
        st = os.fstat(fd)
        if st.st_uid == os.getuid() and stat.S_IMODE(st.st_mode) & 0o700 != 0o700:
            os.fchmod(fd, stat.S_IMODE(st.st_mode) | 0o700)
        with os.scandir(fd) as listing:
            children = [(e.name, e.is_dir(follow_symlinks=False)) for e in listing]
        for child, is_dir in children:
            if is_dir:
                remove_tree(fd, child)
            else:
                unlink_quietly(child, fd)
    finally:
        os.close(fd)
    os.rmdir(name, dir_fd=parent_fd)


def newest_activity(dir_fd, depth=0):
    """Newest modification time in a tree; bulky folders only at their top."""
    newest = os.fstat(dir_fd).st_mtime
    with os.scandir(dir_fd) as listing:
        entries = [(e.name, e.stat(follow_symlinks=False)) for e in listing]
    for name, st in entries:
        newest = max(newest, st.st_mtime)
        if stat.S_ISDIR(st.st_mode):
            child = os.open(name, O_DIR_READ, dir_fd=dir_fd)
            try:
                if name in SHALLOW_NAMES or depth >= 64:
                    with os.scandir(child) as inner:
                        for item in inner:
                            newest = max(newest, item.stat(follow_symlinks=False).st_mtime)
                else:
                    newest = max(newest, newest_activity(child, depth + 1))
            finally:
                os.close(child)
    return newest


# ---------------------------------------------------------------- actions

def action_projects(store, roots, min_age_days):
    now = time.time()
    threshold = min_age_days * 86400
    found = []
    seen = set()
    for root in roots.paths:
        try:
            root_fd = open_dir(root, O_DIR_READ)
        except OSError:
            continue
        try:
            names = os.listdir(root_fd)
            if any(lexists(marker, root_fd) for marker in PROJECT_MARKERS) or any(
                    n.endswith((".xcodeproj", ".xcworkspace")) for n in names):
                continue  # the root is one project; it is never archived whole
            for name in sorted(names):
                path = f"{root}/{name}"
                if name.startswith(".") or path in seen:
                    continue
                try:
                    path.encode("utf-8")
                    st = os.stat(name, dir_fd=root_fd, follow_symlinks=False)
                    if not stat.S_ISDIR(st.st_mode) or not is_private(st):
                        continue
                    roots.check_project_path(path, store)
                    fd = os.open(name, O_DIR_READ, dir_fd=root_fd)
                    try:
                        last = newest_activity(fd)
                    finally:
                        os.close(fd)
                except (OSError, UnicodeError, Failure):
                    continue  # an age that cannot be read never makes a project idle
                seen.add(path)
                if now - last >= threshold:
                    found.append({
                        "id": hashlib.sha256(os.fsencode(path)).hexdigest()[:32].upper(),
                        "path": path, "name": name, "lastActivity": last,
                    })
        finally:
            os.close(root_fd)
    found.sort(key=lambda c: (c["lastActivity"], c["path"]))
    return found


def action_list_pending(store):
    return [{"id": j["id"], "originalPath": j["originalPath"], "parkedPath": j["parkedPath"]}
            for j in store.journals() if not store.run_in_progress(j["id"])]


def archive_file_name(project_name, when, attempt):
    stamp = time.strftime("%Y%m%d-%H%M%S", time.gmtime(when))
    suffix = f"-{stamp}" + (f"-{attempt}" if attempt > 1 else "") + ".tar.gz"
    base = project_name.encode("utf-8")[: 255 - len(suffix)]
    return base.decode("utf-8", "ignore") + suffix


def action_archive(store, roots, project, destination):
    roots.check_project_path(project, store)
    if not is_canonical(destination):
        raise Failure(FOLDER_MESSAGE)
    if covers(project, destination):
        raise Failure("The archive folder must lie outside the project folder.")
    if is_blocked_system_path(destination) and not covers(roots.home, destination):
        raise Failure(FOLDER_MESSAGE)
    for journal in store.journals():
        if journal["originalPath"] == project:
            raise Failure("An interrupted run of this project must be recovered first.")

    parent, name = split_path(project)
    fds = []
    try:
        try:
            parent_fd = open_dir(parent, O_DIR_READ)
            fds.append(parent_fd)
            project_fd = os.open(name, O_DIR_READ, dir_fd=parent_fd)
            fds.append(project_fd)
        except OSError:
            raise Failure(FOLDER_MESSAGE) from None
        dest_fd = open_private_dir(destination)
        fds.append(dest_fd)
        project_st = os.fstat(project_fd)
        if not is_private(project_st):
            raise Failure(FOLDER_MESSAGE)
        totals = [0]
        try:
            survey(project_fd, "", project_st.st_dev, totals)
        except OSError as error:
            raise Failure(f"The project cannot be archived: {describe(error)}") from None

        run_id = str(uuid.uuid4()).upper()
        lock = store.lock_run(run_id)
        journal = {
            "id": run_id, "kind": "archive", "recordId": run_id, "step": "parking",
            "originalPath": project, "parkedPath": f"{parent}/{PARKED_PREFIX}{run_id}",
            "projectName": name, "destination": destination,
            "partialName": f".{run_id}.tar.gz.partial", "archiveName": None, "checksum": None,
            "startedAt": time.time(),
        }
        try:
            store.save_journal(journal)
            checkpoint("journal")
            record = archive_steps(store, journal, parent_fd, dest_fd, totals[0])
        except BaseException as error:
            block_signals()
            if store.record(run_id) is not None:
                # The archive is verified and recorded; only the parked copy is left.
                raise Failure("The project was archived, but its old folder could not be "
                              "removed completely; recover the interrupted run.") from None
            try:
                roll_back_archive(journal)
                store.finish_journal(run_id)
                put_back = True
            except BaseException:
                put_back = False
            raise Failure(failure_text(error, put_back,
                                       "The project folder is back in its place.")) from None
        store.finish_journal(run_id)
        os.close(lock)
        return record
    finally:
        for fd in fds:
            os.close(fd)


def failure_text(error, put_back, back_text):
    if isinstance(error, Interrupted):
        text = "The run was interrupted."
    elif isinstance(error, Failure):
        text = str(error)
    elif isinstance(error, (tarfile.TarError, EOFError, gzip.BadGzipFile, zlib.error)):
        text = "The archive is damaged."
    elif isinstance(error, OSError):
        text = describe(error)
    else:
        text = f"Unexpected error: {error}"
    if put_back:
        return f"{text} {back_text}"
    return f"{text} Recover the interrupted run from the pending list."


def archive_steps(store, journal, parent_fd, dest_fd, original_bytes):
    run_id, name = journal["id"], journal["projectName"]
    parked = PARKED_PREFIX + run_id
    try:
        rename_noreplace(parent_fd, name, parent_fd, parked)
    except OSError as error:
        raise Failure(f"The project folder cannot be moved aside: {error.strerror}") from None
    os.fsync(parent_fd)
    journal["step"] = "packing"
    store.save_journal(journal)
    checkpoint("parked")

    partial = journal["partialName"]
    out_fd = os.open(partial, O_NEW_FILE, 0o600, dir_fd=dest_fd)
    manifest = []
    try:
        writer = HashingWriter(out_fd)
        packed = [0]

        def progress():
            packed[0] += 1
            if packed[0] == 1:
                checkpoint("packing")

        parked_fd = os.open(parked, O_DIR_READ, dir_fd=parent_fd)
        try:
            st = os.fstat(parked_fd)
            with gzip.GzipFile(filename="", mode="wb", fileobj=writer, compresslevel=6,
                               mtime=0) as compressed:
                with tarfile.open(fileobj=compressed, mode="w|", format=tarfile.PAX_FORMAT,
                                  errors="surrogateescape") as tar:
                    info = tarfile.TarInfo(name)
                    info.type, info.mode, info.mtime = tarfile.DIRTYPE, stat.S_IMODE(
                        st.st_mode), st.st_mtime
                    info.uid, info.gid = st.st_uid, st.st_gid
                    tar.addfile(info)
                    manifest.append(Entry(name, "dir", 0, "", info.mode, st.st_mtime))
                    pack_tree(tar, parked_fd, name, manifest, progress)
        finally:
            os.close(parked_fd)
        os.fsync(out_fd)
    finally:
        os.close(out_fd)
    checkpoint("packed")

    checksum = verify_archive(dest_fd, partial, manifest, writer.digest.hexdigest())
    journal["checksum"] = checksum
    journal["step"] = "placing"
    archived_at = time.time()
    attempt = 1
    while True:
        final = archive_file_name(name, archived_at, attempt)
        journal["archiveName"] = final
        store.save_journal(journal)
        checkpoint("verified")
        try:
            rename_noreplace(dest_fd, partial, dest_fd, final)
            break
        except FileExistsError:
            attempt += 1
            if attempt > 100:
                raise
    os.fsync(dest_fd)
    checkpoint("placed")

    record = {
        "id": run_id, "projectName": name, "originalPath": journal["originalPath"],
        "archivePath": f"{journal['destination']}/{final}", "checksum": checksum,
        "archivedAt": archived_at, "originalBytes": original_bytes,
        "archiveBytes": writer.size, "fullArchive": True, "restored": False,
    }
    store.save_record(record)
    checkpoint("recorded")

    journal["step"] = "removing"
    store.save_journal(journal)
    remove_parked(parent_fd, parked)
    os.fsync(parent_fd)
    checkpoint("removed")
    return record


def remove_parked(parent_fd, parked):
    """Removes the parked tree; the first-level entries one by one so that an
    interruption can stop it halfway."""
    try:
        fd = os.open(parked, O_DIR_READ, dir_fd=parent_fd)
    except FileNotFoundError:
        return
    try:
        names = sorted(os.listdir(fd))
        for index, child in enumerate(names):
            remove_tree(fd, child)
            if index == 0:
                checkpoint("removing")
    finally:
        os.close(fd)
    remove_tree(parent_fd, parked)


def verify_archive(dest_fd, partial, manifest, written_digest):
    """Re-reads the archive from disk and compares every member with what was packed."""
    fd = os.open(partial, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC, dir_fd=dest_fd)
    try:
        reader = HashingReader(fd)
        found = []
        with gzip.GzipFile(filename="", mode="rb", fileobj=reader) as compressed:
            with tarfile.open(fileobj=compressed, mode="r|", errors="surrogateescape") as tar:
                for member in tar:
                    found.append(member_entry(tar, member))
            while compressed.read(CHUNK):
                pass
        reader.drain()
    finally:
        os.close(fd)
    if reader.digest.hexdigest() != written_digest:
        raise Failure("The archive did not read back as it was written.")
    if [e.key() for e in found] != [e.key() for e in manifest]:
        raise Failure("The archive did not read back as it was written.")
    return written_digest


def member_entry(tar, member):
    mode = member.mode & 0o7777
    if member.isdir():
        return Entry(member.name, "dir", 0, "", mode, member.mtime)
    if member.issym():
        return Entry(member.name, "link", 0, member.linkname, mode, member.mtime)
    if member.isfifo():
        return Entry(member.name, "fifo", 0, "", mode, member.mtime)
    if member.isreg():
        source = tar.extractfile(member)
        digest = hashlib.sha256()
        while True:
            chunk = source.read(CHUNK)
            if not chunk:
                break
            digest.update(chunk)
        return Entry(member.name, "file", member.size, digest.hexdigest(), mode, member.mtime)
    raise Failure("The archive holds an entry of a kind it never writes.")


def roll_back_archive(journal):
    """Puts an unfinished archive run's project back and drops its files."""
    destination = journal["destination"]
    if is_canonical(destination):
        try:
            dest_fd = open_dir(destination, O_DIR_READ)
        except OSError:
            dest_fd = None  # an unplugged archive folder keeps its hidden partial file
        if dest_fd is not None:
            try:
                if lexists(journal["partialName"], dest_fd):
                    os.unlink(journal["partialName"], dir_fd=dest_fd)
                elif journal.get("archiveName") and journal.get("checksum"):
                    drop_own_archive(dest_fd, journal["archiveName"], journal["checksum"])
                os.fsync(dest_fd)
            finally:
                os.close(dest_fd)
    parent, name = split_path(journal["originalPath"])
    parent_fd = open_dir(parent, O_DIR_READ)
    try:
        parked = PARKED_PREFIX + journal["id"]
        if lexists(parked, parent_fd):
            if lexists(name, parent_fd):
                raise Failure("A new folder was made where the project was; move it away and "
                              f"recover again: {journal['originalPath']}")
            rename_noreplace(parent_fd, parked, parent_fd, name)
            os.fsync(parent_fd)
    finally:
        os.close(parent_fd)


def drop_own_archive(dest_fd, name, checksum):
    """Removes a placed archive only when its bytes are the ones this run wrote."""
    try:
        fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC,
                     dir_fd=dest_fd)
    except FileNotFoundError:
        return
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return
        reader = HashingReader(fd)
        reader.drain()
    finally:
        os.close(fd)
    if reader.digest.hexdigest() == checksum:
        os.unlink(name, dir_fd=dest_fd)


def action_restore(store, roots, record_id):
    record = store.record(record_id)
    if record is None:
        raise Failure("No archive with this identifier is recorded.")
    target = record["originalPath"]
    roots.check_project_path(target, store)
    parent, name = split_path(target)
    try:
        parent_fd = open_dir(parent, O_DIR_READ)
    except OSError:
        raise Failure(f"The folder to restore into is missing or reached through a symbolic "
                      f"link: {parent}") from None
    archive_fd = None
    try:
        if lexists(name, parent_fd):
            raise Failure(f"A folder already exists where the project was; move it away before "
                          f"restoring: {target}")
        archive_fd = open_archive(record)
        run_id = str(uuid.uuid4()).upper()
        lock = store.lock_run(run_id)
        journal = {
            "id": run_id, "kind": "restore", "recordId": record_id, "step": "unpacking",
            "originalPath": target, "parkedPath": f"{parent}/{RESTORING_PREFIX}{run_id}",
            "startedAt": time.time(),
        }
        try:
            store.save_journal(journal)
            checkpoint("journal")
            restored = restore_steps(store, journal, record, parent_fd, archive_fd)
        except BaseException as error:
            block_signals()
            try:
                finished = roll_back_restore(store, journal)
                store.finish_journal(run_id)
                put_back = True
            except BaseException:
                finished, put_back = None, False
            if finished is not None:
                os.close(lock)
                return finished
            raise Failure(failure_text(error, put_back, "Nothing was restored.")) from None
        store.finish_journal(run_id)
        os.close(lock)
        return restored
    finally:
        for fd in (archive_fd, parent_fd):
            if fd is not None:
                os.close(fd)


def open_archive(record):
    path = record["archivePath"]
    message = f"The archive file is missing or not a private file of yours: {path}"
    if not is_canonical(path):
        raise Failure(message)
    folder, name = split_path(path)
    try:
        folder_fd = open_dir(folder)
    except OSError:
        raise Failure(message) from None
    try:
        fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC,
                     dir_fd=folder_fd)
    except OSError:
        raise Failure(message) from None
    finally:
        os.close(folder_fd)
    st = os.fstat(fd)
    if not stat.S_ISREG(st.st_mode) or not is_private(st):
        os.close(fd)
        raise Failure(message)
    if st.st_size != record["archiveBytes"]:
        os.close(fd)
        raise Failure("The archive is damaged: its size differs from the recorded size.")
    return fd


def restore_steps(store, journal, record, parent_fd, archive_fd):
    staging = RESTORING_PREFIX + journal["id"]
    os.mkdir(staging, 0o700, dir_fd=parent_fd)
    checkpoint("staging")
    staging_fd = os.open(staging, O_DIR_READ, dir_fd=parent_fd)
    try:
        reader = HashingReader(archive_fd)
        folders = []
        with gzip.GzipFile(filename="", mode="rb", fileobj=reader) as compressed:
            with tarfile.open(fileobj=compressed, mode="r|", errors="surrogateescape") as tar:
                unpack(tar, staging_fd, record["projectName"], folders)
            while compressed.read(CHUNK):
                pass
        reader.drain()
        if reader.digest.hexdigest() != record["checksum"]:
            raise Failure("The archive is damaged: its checksum does not match the record.")
        # Deepest first, so that read-only folders are closed only after their contents.
        for parts, mode, mtime in sorted(folders, key=lambda f: len(f[0]), reverse=True):
            fd = open_relative(staging_fd, parts)
            try:
                os.fchmod(fd, mode)
                os.utime(fd, (mtime, mtime))
            finally:
                os.close(fd)
        sync_file_system(staging_fd)
    finally:
        os.close(staging_fd)
    checkpoint("unpacked")

    journal["step"] = "placing"
    store.save_journal(journal)
    rename_noreplace(parent_fd, staging, parent_fd, split_path(journal["originalPath"])[1])
    os.fsync(parent_fd)
    checkpoint("placed")
    return mark_restored(store, record)


def mark_restored(store, record):
    record = dict(record)
    record["restored"] = True
    store.save_record(record)
    checkpoint("recorded")
    return record


def open_relative(base_fd, parts):
    """Opens base/parts... as a folder, refusing links at every step."""
    fd = os.dup(base_fd)
    try:
        for part in parts:
            child = os.open(part, O_DIR_READ, dir_fd=fd)
            os.close(fd)
            fd = child
        return fd
    except BaseException:
        os.close(fd)
        raise


def unpack(tar, staging_fd, root_name, folders):
    """Writes the members below staging; the archive's top folder becomes staging."""
    damaged = "The archive is damaged: it holds an entry it should not."
    first = True
    cached = ((), None)
    try:
        for member in tar:
            parts = member.name.split("/")
            if (not parts or parts[0] != root_name
                    or any(p in ("", ".", "..") for p in parts)):
                raise Failure(damaged)
            parts = parts[1:]
            mode = member.mode & 0o1777  # set-id bits are never restored
            if first:
                if parts or not member.isdir():
                    raise Failure(damaged)
                folders.append(((), mode, member.mtime))
                first = False
                continue
            if not parts:
                raise Failure(damaged)
            folder, base = tuple(parts[:-1]), parts[-1]
            if cached[1] is None or cached[0] != folder:
                if cached[1] is not None:
                    os.close(cached[1])
                    cached = ((), None)
                cached = (folder, open_relative(staging_fd, folder))
            dir_fd = cached[1]
            if member.isdir():
                os.mkdir(base, 0o700, dir_fd=dir_fd)
                folders.append((tuple(parts), mode, member.mtime))
            elif member.isreg():
                source = tar.extractfile(member)
                fd = os.open(base, O_NEW_FILE, 0o600, dir_fd=dir_fd)
                try:
                    while True:
                        chunk = source.read(CHUNK)
                        if not chunk:
                            break
                        view = memoryview(chunk)
                        while view:
                            view = view[os.write(fd, view):]
                    os.fchmod(fd, mode)
                    os.utime(fd, (member.mtime, member.mtime))
                finally:
                    os.close(fd)
                checkpoint("unpacking")
            elif member.issym():
                os.symlink(member.linkname, base, dir_fd=dir_fd)
                os.utime(base, (member.mtime, member.mtime), dir_fd=dir_fd,
                         follow_symlinks=False)
            elif member.isfifo():
                os.mkfifo(base, 0o600, dir_fd=dir_fd)
                fd = os.open(base, os.O_RDONLY | os.O_NONBLOCK | os.O_NOFOLLOW | os.O_CLOEXEC,
                             dir_fd=dir_fd)
                try:
                    os.fchmod(fd, mode)
                    os.utime(fd, (member.mtime, member.mtime))
                finally:
                    os.close(fd)
            else:
                raise Failure(damaged)
        if first:
            raise Failure(damaged)
    except FileExistsError:
        raise Failure(damaged) from None
    except (NotADirectoryError, FileNotFoundError) as error:
        if error.errno in (errno.ENOTDIR, errno.ENOENT, errno.ELOOP):
            raise Failure(damaged) from None
        raise
    except OSError as error:
        if error.errno == errno.ELOOP:
            raise Failure(damaged) from None
        raise
    finally:
        if cached[1] is not None:
            os.close(cached[1])


def roll_back_restore(store, journal):
    """Drops an unfinished restore; returns the record when it had already been placed."""
    parent, name = split_path(journal["originalPath"])
    parent_fd = open_dir(parent, O_DIR_READ)
    try:
        staging = RESTORING_PREFIX + journal["id"]
        if lexists(staging, parent_fd):
            remove_tree(parent_fd, staging)
            os.fsync(parent_fd)
            return None
        placed = lexists(name, parent_fd) and journal["step"] == "placing"
    finally:
        os.close(parent_fd)
    record = store.record(journal["recordId"])
    if placed and record is not None:
        # The staging folder was renamed into place; only the record's flag is missing.
        return mark_restored(store, record) if not record["restored"] else record
    return None


def action_recover(store, roots, run_id):
    if store.pending_fd is None:
        raise Failure("No interrupted run with this identifier is pending.")
    lock = store.lock_run(run_id)
    if lock is None:
        raise Failure("This run is still in progress.")
    journal = store.journal(run_id)
    if journal is None:
        store.finish_journal(run_id)
        raise Failure("No interrupted run with this identifier is pending.")
    original = journal["originalPath"]
    roots.check_project_path(original, store)
    prefix = PARKED_PREFIX if journal["kind"] == "archive" else RESTORING_PREFIX
    if journal["parkedPath"] != f"{split_path(original)[0]}/{prefix}{run_id}":
        raise Failure("The record of the interrupted run is damaged.")
    try:
        if journal["kind"] == "archive":
            if journal["recordId"] != run_id:
                raise Failure("The record of the interrupted run is damaged.")
            parent_fd = open_dir(split_path(original)[0], O_DIR_READ)
            try:
                if store.record(run_id) is not None:
                    remove_parked(parent_fd, PARKED_PREFIX + run_id)
                    os.fsync(parent_fd)
                    outcome = "archived"
                else:
                    roll_back_archive(journal)
                    outcome = "put back"
            finally:
                os.close(parent_fd)
        else:
            outcome = "restored" if roll_back_restore(store, journal) else "not restored"
    except OSError as error:
        raise Failure(f"The interrupted run could not be recovered: {describe(error)}") from None
    store.finish_journal(run_id)
    os.close(lock)
    return {"id": run_id, "outcome": outcome}


# ---------------------------------------------------------------- command line

OPTIONS = {
    "projects": ("--root", "--min-age-days"),
    "list-pending": (),
    "recover": ("--root", "--id"),
    "list": (),
    "archive": ("--root", "--project", "--destination"),
    "restore": ("--root", "--id"),
}


def parse(argv):
    if not argv:
        raise Failure("The archive helper needs an action: " + ", ".join(OPTIONS) + ".")
    action, rest = argv[0], argv[1:]
    if action not in OPTIONS:
        raise Failure(f"Unknown archive helper action: {action}")
    allowed = ("--records",) + OPTIONS[action]
    values = {"--root": []}
    index = 0
    while index < len(rest):
        option = rest[index]
        if option not in allowed:
            raise Failure(f"Unknown option for {action}: {option}")
        if index + 1 >= len(rest):
            raise Failure(f"The option {option} needs a value.")
        value = rest[index + 1]
        if option == "--root":
            values["--root"].append(value)
        elif option in values:
            raise Failure(f"The option {option} is given twice.")
        else:
            values[option] = value
        index += 2
    for option in allowed:
        if option != "--root" and option not in values:
            raise Failure(f"The option {option} is missing.")
    return action, values


def run(argv):
    action, values = parse(argv)
    writes = action in ("archive", "restore", "recover")
    store = Store(values["--records"], create=writes)
    if action == "list":
        return store.records()
    if action == "list-pending":
        return action_list_pending(store)
    roots = Roots(values["--root"])
    if action == "projects":
        text = values["--min-age-days"]
        if not re.fullmatch(r"-?[0-9]{1,9}", text):
            raise Failure("The minimum idle time must be a whole number of days.")
        days = int(text)
        if days < 0:
            raise Failure("The minimum idle time must be zero days or more.")
        return action_projects(store, roots, days)
    if action == "archive":
        return action_archive(store, roots, values["--project"], values["--destination"])
    if action == "restore":
        return action_restore(store, roots, parse_id(values["--id"]))
    return action_recover(store, roots, parse_id(values["--id"]))


def block_signals():
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})


def on_signal(signum, frame):
    raise Interrupted()


def main(argv):
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    os.umask(0o077)
    try:
        result = run(argv)
    except Failure as error:
        sys.stderr.write(f"{error}\n")
        return 1
    except Interrupted:
        sys.stderr.write("The archive helper was interrupted.\n")
        return 1
    except OSError as error:
        sys.stderr.write(f"{describe(error)}\n")
        return 1
    except Exception as error:  # never a traceback as the user's message
        sys.stderr.write(f"Unexpected archive helper error: {error}\n")
        return 1
    sys.stdout.buffer.write((json.dumps(result, ensure_ascii=False) + "\n").encode("utf-8"))
    sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
