#!/usr/bin/env python3
"""Every state a power cut can leave, explored on the real binary.

A night runs on a real board under strace. Its file-system calls (and those of the PKZIP it
starts) are replayed on a model of the board: each file holds what it held when last synced
plus any prefix of its later writes, each directory holds its entries as last synced plus any
prefix of its later name changes, and files and directories reach the disk independently
(ordered data: a name may be on the disk before the data written before it, unless that data
was synced), except that a rename reaches both its directories or neither, as one transaction
of a journaling file system, and a directory's sync takes the renames it shares along. Before
every call, every such state (or a bounded sample of them) is put on a
fresh copy of the board and the binary runs once more at the same frozen clock. The board must
then be what the binary makes of the board before the night, or of the board after one whole
night: lists, counters, charts byte for byte, the archive's members and CRCs, no journal or
temporary left; VESTRA.ERR may only have gained whole lines. A cut while PKZIP runs, or
after it returned and before the run changed anything itself, may leave what PKZIP alone
leaves (its temporary, an archive of yesterday, of tonight, torn or missing): such states are
counted apart, but the night in them must still be whole.

The night's own log keeps its identity (device and inode) in every state: the states link one
pooled file rather than copying it, so that the binary sees the log the night saw.

Exit status: 0 all states recovered, 1 a state did not, 77 a tool is missing.
"""

import argparse
import concurrent.futures
import hashlib
import io
import itertools
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

FROZEN = "2026-12-22 23:59:30"
LIBFAKETIME = [
    "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
    "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
    "/usr/lib/faketime/libfaketime.so.1",
]
TRACED = (
    "open,openat,creat,write,pwrite64,writev,pwritev,pwritev2,ftruncate,truncate,fsync,"
    "fdatasync,rename,renameat,renameat2,link,linkat,unlink,unlinkat,mkdir,mkdirat,rmdir,"
    "copy_file_range,sendfile,fallocate,sync,syncfs,read,lseek,execve"
)
EXTRA_LINES = b"22.12. 23:59:20  *** Anruf auf Node 2\r\n22.12. 23:59:21  Anrufer: Karl Sommer aus Wernigerode, 9600 bps\r\n"
ARCHIVE = "ARCH/SYSLOGS.ZIP"
DATED_LOG = "221226.LOG"  # the night's log under its dated name, as PKZIP is handed it
ZIP_TEMPORARY = re.compile(r"^zi[0-9A-Za-z]{6}$")
LEFT_BEHIND = re.compile(r"^(VESTRA\.JNL|VESTRA\.JN\$|.*\.AN\$|.*\.AS\$)$", re.IGNORECASE)


# ---- boards ----

def example_log(source):
    with open(os.path.join(source, "examples", "board", "SYSTEM.LOG"), "rb") as f:
        return f.read()


def board_files(shape, log):
    """The board before the night: relative path -> bytes (None: a directory)."""
    files = {"ARCH": None, "SYSTEM.LOG": log}
    if shape.get("earlier", True):
        files.update({
            "VESTRA.UPL": b"21.12. GAMES11.ZIP 1200 Bytes\r\n",
            "VESTRA.WHO": b"21.12. Ilse Vogt aus Thale\r\n",
            "VESTRA.DWL": b"21.12. PKZ204G.EXE\r\n",
            "VESTRA.SU1": bytes([1, 0, 2, 0, 3, 0, 4, 0, 5, 0]),
            "VESTRA.SU2": bytes([6, 0, 7, 0, 8, 0, 9, 0, 10, 0]),
            "VESTRA.SU3": bytes([11, 0, 12, 0, 13, 0, 14, 0, 15, 0]),
            "VESTRA.ERR": b"RT - Fehler/Error Nr.  53  in Zeile  0 !  12-21-2026 23:59:30\r\n",
            "LOGCAL.ANS": b"yesterday's chart\r\n",
            "LOGCAL.ASC": b"yesterday's chart\r\n",
        })
    return files


def put_board(root, files):
    os.makedirs(root, exist_ok=True)
    for rel, data in sorted(files.items(), key=lambda kv: kv[1] is not None):
        path = os.path.join(root, rel)
        if data is None:
            os.makedirs(path, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)


def seed_archive(root):
    """An archive of earlier nights in ARCH, made by the stand-in itself."""
    arch = os.path.join(root, "ARCH")
    with zipfile.ZipFile(os.path.join(arch, "SYSLOGS.ZIP"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("211226.LOG", b"21.12. 00:01:05  System gestartet, Node 1\r\n" * 40)


class Runner:
    def __init__(self, binary, contrib):
        self.binary = binary
        self.contrib = contrib
        self.faketime = next((p for p in LIBFAKETIME if os.path.exists(p)), None)

    def env(self, with_pkzip=True):
        env = dict(os.environ)
        env.update({"TZ": "UTC", "LD_PRELOAD": self.faketime, "FAKETIME": FROZEN,
                    "FAKETIME_DONT_RESET": "1", "LC_ALL": "C",
                    # A sanitizer build takes the clock's preload beside its own.
                    "ASAN_OPTIONS": "verify_asan_link_order=0"})
        path = env.get("PATH", "/usr/bin:/bin")
        env["PATH"] = (self.contrib + ":" + path) if with_pkzip else path
        return env

    def run(self, board, words, with_pkzip=True, trace=None, inject=None):
        argv = [self.binary] + words.split()
        if trace:
            argv = ["strace", "-f", "-qq", "-y", "-xx", "-s", "16777216", "-e", "trace=" + TRACED,
                    "-o", trace] + (["-e", "inject=" + inject] if inject else []) + argv
        env = self.env(with_pkzip)
        if trace:
            env["ASAN_OPTIONS"] += ":detect_leaks=0"  # the leak check does not work under ptrace
        done = subprocess.run(argv, cwd=board, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
        return done.returncode, done.stderr


# ---- what a board holds ----

def zip_members(data):
    try:
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            if z.testzip() is not None:
                return "torn"
            return tuple(sorted((i.filename, i.CRC, i.file_size) for i in z.infolist()))
    except (zipfile.BadZipFile, EOFError, OSError, ValueError):
        return "torn"


def snapshot(root):
    """Relative path -> bytes; the zip archive by its members; VESTRA.ERR apart."""
    files, errors = {}, b""
    for base, dirs, names in os.walk(root):
        for name in dirs:
            rel = os.path.relpath(os.path.join(base, name), root)
            files[rel] = "<dir>"
        for name in names:
            path = os.path.join(base, name)
            rel = os.path.relpath(path, root)
            with open(path, "rb") as f:
                data = f.read()
            if rel == "VESTRA.ERR":
                errors = data
            elif name.upper() == "SYSLOGS.ZIP":
                files[rel] = ("zip", zip_members(data))
            else:
                files[rel] = data
    return files, errors


def differences(got, want):
    out = []
    for rel in sorted(set(got) | set(want)):
        if got.get(rel) != want.get(rel):
            g, w = got.get(rel), want.get(rel)
            def show(v):
                if v is None:
                    return "missing"
                if isinstance(v, bytes):
                    return "%d bytes%s" % (len(v), "" if v.endswith(b"\n") or not v else ", mid-line")
                return str(v)[:120]
            out.append("%s: %s, wanted %s" % (rel, show(g), show(w)))
    return out


# ---- the trace ----

HEX = re.compile(r"\\x([0-9a-f]{2})")
CALL = re.compile(r"^(\d+)\s+(\w+)\((.*)\)\s+=\s+(-?\d+|\?)")


def unhex(text):
    return bytes(int(h, 16) for h in HEX.findall(text))


def split_args(text):
    args, depth, start = [], 0, 0
    for i, c in enumerate(text):
        if c in "[{":
            depth += 1
        elif c in "]}":
            depth -= 1
        elif c == "," and depth == 0 and text[i + 1:i + 2] == " ":
            args.append(text[start:i])
            start = i + 2
    args.append(text[start:])
    return args


def fd_path(arg):
    m = re.match(r"^-?\w+<(.*)>$", arg)
    return os.fsdecode(unhex(m.group(1))) if m else None


def string_arg(arg):
    return os.fsdecode(unhex(arg)) if arg.startswith('"') else None


def read_trace(path):
    """The completed calls in the order they returned: (pid, name, args, result)."""
    pending, calls = {}, []
    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            m = re.match(r"^(\d+)\s+(.*)$", line)
            if not m:
                continue
            pid, rest = m.group(1), m.group(2)
            if rest.endswith("<unfinished ...>"):
                pending[pid] = rest[: -len("<unfinished ...>")].rstrip()
                continue
            r = re.match(r"^<\.\.\. \w+ resumed>(.*)$", rest)
            if r:
                rest = pending.pop(pid, "") + r.group(1)
            c = CALL.match(pid + " " + rest)
            if not c or c.group(4) == "?":
                continue
            calls.append((int(pid), c.group(2), split_args(c.group(3)), int(c.group(4))))
    return calls


class Model:
    """The board as the disk holds it and as the processes see it."""

    def __init__(self, root, pooled_ino):
        self.root = root
        self.files = {}  # model inode -> its versions since it was last synced; [0] is durable
        self.dirs = {}  # relative directory ("" the board) -> durable and current entries, ops
        self.positions = {}  # (descriptor, path) -> file position, where not appending
        self.next = 0
        self.renames = 0
        self.pooled = None
        for base, dirs, names in os.walk(root):
            rel = os.path.relpath(base, root)
            rel = "" if rel == "." else rel
            entries = {}
            for name in names:
                path = os.path.join(base, name)
                with open(path, "rb") as f:
                    ino = self.new_file(f.read())
                if os.lstat(path).st_ino == pooled_ino:
                    self.pooled = ino
                entries[name] = ino
            for name in dirs:
                entries[name] = "<dir>"
            self.dirs[rel] = {"durable": dict(entries), "now": dict(entries), "ops": []}

    def new_file(self, data=b""):
        self.next += 1
        self.files[self.next] = [data]
        return self.next

    def split(self, path):
        """(directory, name) below the board, or None for a path outside it."""
        if path.endswith(" (deleted)") or not path.startswith(self.root + "/"):
            return None
        d, _, name = path[len(self.root) + 1:].rpartition("/")
        return (d, name) if d in self.dirs else None

    def directory_of(self, path):
        if path == self.root:
            return ""
        rel = path[len(self.root) + 1:] if path.startswith(self.root + "/") else None
        return rel if rel in self.dirs else None

    def lookup(self, path):
        where = self.split(path)
        if where is None:
            return None
        ino = self.dirs[where[0]]["now"].get(where[1])
        return ino if isinstance(ino, int) else None

    def path_at(self, dirfd, arg):
        path = string_arg(arg) or ""
        if not path.startswith("/"):
            base = fd_path(dirfd) if dirfd is not None else None
            path = os.path.join(base or self.root, path)
        return os.path.normpath(path)

    def set_name(self, d, name, ino, rename=None):
        entry = self.dirs[d]
        if ino is None:
            entry["now"].pop(name, None)
        else:
            entry["now"][name] = ino
        entry["ops"].append((name, ino, rename))

    def sync_directory(self, d):
        renames = {op[2] for op in self.dirs[d]["ops"] if op[2] is not None}
        self.settle(d, len(self.dirs[d]["ops"]))
        # A rename's other directory is in the same transaction, and so is all before it.
        for other, entry in self.dirs.items():
            last = max((i for i, op in enumerate(entry["ops"]) if op[2] in renames), default=None)
            if last is not None:
                self.settle(other, last + 1)

    def settle(self, d, count):
        """The first `count` name changes of directory `d` are on the disk."""
        entry = self.dirs[d]
        for name, ino, _ in entry["ops"][:count]:
            if ino is None:
                entry["durable"].pop(name, None)
            else:
                entry["durable"][name] = ino
        entry["ops"] = entry["ops"][count:]

    def change(self, ino, new):
        versions = self.files[ino]
        versions.append(new(versions[-1]))

    def apply(self, name, args, result):
        """One completed call; true when it changed what a power cut may leave."""
        if result < 0:
            return False
        if name in ("open", "openat", "creat"):
            return self.opened(name, args, result)
        if name in ("read", "lseek"):
            key = (args[0].split("<")[0], fd_path(args[0]))
            if name == "lseek":
                self.positions[key] = result
            elif key in self.positions:
                self.positions[key] += result
            return False
        if name in ("write", "pwrite64", "writev", "pwritev", "pwritev2"):
            path = fd_path(args[0]) or ""
            ino = self.lookup(path)
            if ino is None:
                return False
            data = (unhex(args[1]) if name in ("write", "pwrite64") else b"".join(
                unhex(part) for part in re.findall(r'iov_base="([^"]*)"', args[1])))[:result]
            key = (args[0].split("<")[0], path)
            if name in ("write", "writev"):
                offset = self.positions.get(key)
                if offset is None:  # appending
                    offset = len(self.files[ino][-1])
                else:
                    self.positions[key] = offset + len(data)
            else:
                offset = int(args[3] if name in ("pwrite64", "pwritev") else args[3])
            self.change(ino, lambda old: old[:offset] + b"\0" * max(0, offset - len(old)) + data +
                        old[offset + len(data):])
            return True
        if name in ("ftruncate", "truncate"):
            path = fd_path(args[0]) if name == "ftruncate" else self.path_at(None, args[0])
            ino = self.lookup(path or "")
            if ino is None:
                return False
            size = int(args[1])
            self.change(ino, lambda old: old[:size] + b"\0" * max(0, size - len(old)))
            return True
        if name in ("fsync", "fdatasync"):
            path = fd_path(args[0]) or ""
            d = self.directory_of(path)
            if d is not None:
                self.sync_directory(d)
                return True
            ino = self.lookup(path)
            if ino is None:
                return False
            self.files[ino] = [self.files[ino][-1]]
            return True
        if name in ("sync", "syncfs"):
            for ino in self.files:
                self.files[ino] = [self.files[ino][-1]]
            for entry in self.dirs.values():
                entry["durable"] = dict(entry["now"])
                entry["ops"] = []
            return True
        if name in ("rename", "renameat", "renameat2", "link", "linkat"):
            if name in ("rename", "link"):
                src, dst = self.path_at(None, args[0]), self.path_at(None, args[1])
            else:
                src, dst = self.path_at(args[0], args[1]), self.path_at(args[2], args[3])
            a, b, ino = self.split(src), self.split(dst), self.lookup(src)
            if a is None or b is None or ino is None:
                return False
            if name.startswith("rename"):
                # One transaction of a journaling file system: both directories or neither.
                self.renames += 1
                self.set_name(b[0], b[1], ino, self.renames)
                self.set_name(a[0], a[1], None, self.renames)
            else:
                self.set_name(b[0], b[1], ino)
            return True
        if name in ("unlink", "unlinkat"):
            path = self.path_at(None, args[0]) if name == "unlink" else self.path_at(args[0], args[1])
            a = self.split(path)
            if a is None or a[1] not in self.dirs[a[0]]["now"]:
                return False
            self.set_name(a[0], a[1], None)
            return True
        if name in ("mkdir", "mkdirat", "rmdir", "copy_file_range", "sendfile", "fallocate"):
            touched = [a for a in args if self.root in (fd_path(a) or string_arg(a) or "")]
            if touched:
                raise SystemExit("explore: a call the model does not follow: %s%s" % (name, args))
        return False

    def opened(self, name, args, result):
        if name == "openat":
            path, flags = self.path_at(args[0], args[1]), args[2]
        else:
            path = self.path_at(None, args[0])
            flags = "O_CREAT|O_WRONLY|O_TRUNC" if name == "creat" else args[1]
        where = self.split(path)
        if where is None:
            return False
        key = (str(result), path)
        self.positions.pop(key, None)
        ino = self.lookup(path)
        changed = False
        if ino is None and "O_CREAT" in flags:
            ino = self.new_file()
            self.set_name(where[0], where[1], ino)
            changed = True
        if ino is not None and "O_TRUNC" in flags and self.files[ino][-1]:
            self.change(ino, lambda old: b"")
            changed = True
        if ino is not None and "O_APPEND" not in flags:
            self.positions[key] = 0
        return changed

    def choices(self):
        """What a power cut now may leave: one choice per directory and per file."""
        dims = [("dir", d, len(entry["ops"]) + 1) for d, entry in sorted(self.dirs.items())]
        dims += [("file", ino, len(versions)) for ino, versions in sorted(self.files.items())]
        return dims

    def state(self, pick):
        """The board for one pick: directory -> name -> model inode, and each inode's bytes."""
        board = {}
        for d, entry in self.dirs.items():
            names = dict(entry["durable"])
            for name, ino, _ in entry["ops"][: pick.get(("dir", d), 0)]:
                if ino is None:
                    names.pop(name, None)
                else:
                    names[name] = ino
            board[d] = names
        contents = {ino: versions[pick.get(("file", ino), 0)] for ino, versions in self.files.items()}
        return board, contents

    def possible(self, pick):
        """Whether every rename of the pick reached both its directories or neither."""
        done = {}
        for d, entry in self.dirs.items():
            taken = pick.get(("dir", d), 0)
            for i, (_, _, rename) in enumerate(entry["ops"]):
                if rename is not None and done.setdefault(rename, i < taken) != (i < taken):
                    return False
        return True


def version_picks(count, limit):
    """Which prefixes of a file's unsynced writes to try: all, or both ends and some between."""
    if count <= limit:
        return list(range(count))
    step = (count - 1) / (limit - 1)
    return sorted({round(i * step) for i in range(limit)})


def states_at(model, cap, rng):
    dims = [(kind, key, version_picks(n, 4)) for kind, key, n in model.choices() if n > 1]
    total = 1
    for _, _, options in dims:
        total *= len(options)
    if total <= cap:
        picks = itertools.product(*[options for _, _, options in dims])
    else:
        # Both ends of every choice, each choice alone at its other end, and random ones.
        ends = [[0 for _ in dims], [options[-1] for _, _, options in dims]]
        for i, (_, _, options) in enumerate(dims):
            for value in (options[0], options[-1]):
                one = [o[-1] for _, _, o in dims]
                one[i] = value
                ends.append(one)
        while len(ends) < cap:
            ends.append([rng.choice(options) for _, _, options in dims])
        picks = ends
    for pick in picks:
        pick = {(kind, key): value for (kind, key, _), value in zip(dims, pick)}
        if model.possible(pick):
            yield model.state(pick)


def state_key(board, contents):
    h = hashlib.sha256()
    for d in sorted(board):
        for name in sorted(board[d]):
            ino = board[d][name]
            h.update(("%s/%s=" % (d, name)).encode())
            if ino == "<dir>":
                h.update(b"<dir>")
            else:
                h.update(hashlib.sha256(contents[ino]).digest() + b"%d" % ino)
    return h.hexdigest()


def explore_trace(model, calls, cap, rng):
    """Every distinct crash state of a recorded run: (board, contents, pooled, inside the
    archiver's run)."""
    seen, states = set(), []

    def take(inside):
        for board, contents in states_at(model, cap, rng):
            key = state_key(board, contents)
            if key not in seen:
                seen.add(key)
                states.append((board, contents, model.pooled, inside))

    first = calls[0][0] if calls else 0
    archiver = set()  # the processes the run started: PKZIP and what it runs
    inside = after_archiver = False
    for pid, name, args, result in calls:
        if name == "execve" and pid != first:
            archiver.add(pid)
        inside = inside or pid in archiver
        if name not in ("read", "lseek", "execve"):
            take(inside)
        changed = model.apply(name, args, result)
        # Until the run changes something itself, a cut leaves what the archiver's calls left.
        if changed and pid not in archiver and name not in ("fsync", "fdatasync", "sync", "syncfs"):
            after_archiver = False
        elif pid in archiver:
            after_archiver = True
        inside = pid in archiver or (inside and after_archiver)
    take(False)
    return states


def materialize(state, into, pool_log, extend):
    board, contents, pooled, _ = state
    shutil.rmtree(into, ignore_errors=True)
    for d in sorted(board, key=len):
        os.makedirs(os.path.join(into, d), exist_ok=True)
    placed = {}
    for d, names in sorted(board.items()):
        for name, ino in sorted(names.items()):
            if ino == "<dir>":
                continue
            path = os.path.join(into, d, name)
            if ino == pooled:
                os.link(pool_log, path)  # the night's log keeps its identity
            elif ino in placed:
                os.link(placed[ino], path)
            else:
                with open(path, "wb") as f:
                    f.write(contents[ino])
                placed[ino] = path
    if extend:
        with open(os.path.join(into, "SYSTEM.LOG"), "ab") as f:
            f.write(EXTRA_LINES)


# ---- the shapes ----

class Shape:
    def __init__(self, name, words, earlier=True, extend=False, inject=None, second=False):
        self.name, self.words, self.earlier = name, words, earlier
        self.extend, self.inject, self.second = extend, inject, second
        self.zip = "Z" in words.split()


SHAPES = [
    Shape("U D W G", "U D W G ARCH/"),
    # No chart: no name changes after the rename's directories are synced.
    Shape("U D W, no charts", "U D W ARCH/"),
    Shape("U D W, no charts, in the board directory", "U D W"),
    Shape("U D W G E, a first night", "U D W G E ARCH/", earlier=False),
    Shape("U D W G E Z", "U D W G E Z ARCH/"),
    Shape("U D W G Z, a first night", "U D W G Z ARCH/", earlier=False),
    # The night's rename fails: the night ends on the error path before its commit.
    Shape("U D W G, failing before its commit", "U D W G ARCH/", inject="rename,renameat,renameat2:error=EIO:when=1"),
    Shape("U D W G, the board extends the log", "U D W G ARCH/", extend=True),
    Shape("U D W G Z, the board extends the log", "U D W G Z ARCH/", extend=True),
    Shape("U D W G, the recovery cut again", "U D W G ARCH/", second=True),
    Shape("U D W G Z, the recovery cut again", "U D W G Z ARCH/", second=True),
]


def fresh_board(root, files, seeded):
    shutil.rmtree(root, ignore_errors=True)
    put_board(root, files)
    if seeded:
        seed_archive(root)


def outcome(runner, shape, files, seeded, work, night_first, zipped=True):
    """What the binary makes of the board before the night, or of the board after one."""
    fresh_board(work, files, seeded)
    if night_first:
        runner.run(work, shape.words, with_pkzip=zipped)
    if shape.extend:
        with open(os.path.join(work, "SYSTEM.LOG"), "ab") as f:
            f.write(EXTRA_LINES)
    runner.run(work, shape.words)
    return snapshot(work)[0]


def check(got, errors_before, wanted, inside):
    files, errors = got
    problems = []
    if not errors.startswith(errors_before) or (len(errors) > len(errors_before) and
                                                not errors.endswith(b"\r\n")):
        problems.append("VESTRA.ERR did not gain whole lines")
    left = [rel for rel in files if LEFT_BEHIND.match(os.path.basename(rel))]
    if left:
        problems.append("left behind: " + ", ".join(left))
    archive = None
    if inside:
        # What the archiver alone may leave is its affair: its temporary, and an archive that
        # is yesterday's, tonight's, missing or torn. The night itself must still be whole.
        files = {rel: v for rel, v in files.items()
                 if not (rel.startswith("ARCH/") and ZIP_TEMPORARY.match(os.path.basename(rel)))}
        archive = files.pop(ARCHIVE, None)
    best = None
    for want, only_inside in wanted:
        if only_inside and not inside:
            continue
        if inside:
            want = {rel: v for rel, v in want.items() if rel != ARCHIVE}
        diff = differences(files, want)
        if inside and diff and all(d.startswith(DATED_LOG + ":") for d in diff):
            # The archiver took the dated log but lost it: the board's next log takes its name.
            return problems + ["archiver's own: tonight's log lost"]
        if not diff:
            if inside and all(archive != w.get(ARCHIVE) for w, _ in wanted):
                return problems + ["archiver's own: " + ("no archive" if archive is None else
                                                         str(archive[1])[:60])]
            return problems
        if best is None or len(diff) < len(best):
            best = diff
    return problems + best


def record(runner, shape, board, pooled_ino, inject=None):
    """The run on `board` under strace: the model of the board before it, and its calls."""
    model = Model(os.path.realpath(board), pooled_ino)
    trace = board.rstrip("/") + ".trace"
    status, err = runner.run(board, shape.words, trace=trace, inject=inject)
    calls = read_trace(trace)
    os.remove(trace)
    return model, calls, status, err


def try_state(job):
    shape, state, into, runner, pool_log, wanted, errors_before, log_size = job
    materialize(state, into, pool_log, shape.extend)
    runner.run(into, shape.words)
    got = snapshot(into)
    if shape.extend:
        os.truncate(pool_log, log_size)  # the board's lines went to the pooled log too
    problems = check(got, errors_before, wanted, state[3])
    if not problems:
        shutil.rmtree(into, ignore_errors=True)
    return into + (" (cut while PKZIP ran)" if state[3] else ""), problems


def explore_shape(shape, args, runner, scratch):
    rng = random.Random(shape.name)
    log = example_log(args.source)
    files = board_files({"earlier": shape.earlier}, log)
    seeded = shape.zip and shape.earlier
    base = os.path.join(scratch, re.sub(r"\W+", "-", shape.name).strip("-"))
    os.makedirs(base)
    work = os.path.join(base, "work")

    wanted = [(outcome(runner, shape, files, seeded, work, False), False),
              (outcome(runner, shape, files, seeded, work, True), False)]
    if shape.zip:
        # Stopped after the rename, before PKZIP was done: the night is finished and the dated
        # log noted as not zipped. While PKZIP ran, its archive may already be tonight's.
        unzipped = outcome(runner, shape, files, seeded, work, True, zipped=False)
        wanted.append((unzipped, False))
        tonight = wanted[1][0].get("ARCH/SYSLOGS.ZIP")
        if tonight is not None:
            wanted.append((dict(unzipped, **{"ARCH/SYSLOGS.ZIP": tonight}), True))
    errors_before = files.get("VESTRA.ERR", b"")

    night = os.path.join(base, "night")
    fresh_board(night, files, seeded)
    pool_log = os.path.join(base, "SYSTEM.LOG.pooled")
    os.link(os.path.join(night, "SYSTEM.LOG"), pool_log)
    pooled_ino = os.stat(pool_log).st_ino
    model, calls, status, err = record(runner, shape, night, pooled_ino, shape.inject)
    if (status == 0) == bool(shape.inject):
        raise SystemExit("explore: %s: the recorded night ended with %d: %s" %
                         (shape.name, status, err.decode(errors="replace")))
    states = explore_trace(model, calls, args.cap, rng)
    counted = "%d states of the night" % len(states)

    if shape.second:
        # Recoveries of a sample of the states that left a journal, each stopped in turn.
        journaled = [s for s in states if "VESTRA.JNL" in s[0].get("", {})]
        firsts = rng.sample(journaled, min(len(journaled), args.second))
        states = []
        for i, state in enumerate(firsts):
            first = os.path.join(base, "first-%d" % i)
            materialize(state, first, pool_log, False)
            model, calls, _, _ = record(runner, shape, first, pooled_ino)
            again = explore_trace(model, calls, args.cap, rng)
            # What the archiver left in the first state stays its affair.
            states += [(b, c, p, inside or state[3])
                       for b, c, p, inside in rng.sample(again, min(len(again), args.per_recovery))]
            shutil.rmtree(first)
        counted = "%d states of %d recoveries, each of a state of the night's %d with a journal" % (
            len(states), len(firsts), len(journaled))

    jobs = [(shape, state, os.path.join(base, "state-%d" % i), runner, pool_log, wanted,
             errors_before, len(log)) for i, state in enumerate(states)]
    failures = []
    if shape.extend:
        # Every state appends to the one pooled log: one after another.
        results = map(try_state, jobs)
    else:
        pool = concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs)
        results = pool.map(try_state, jobs, chunksize=8)
    archivers = 0
    for into, problems in results:
        if len(problems) == 1 and problems[0].startswith("archiver's own"):
            archivers += 1
        elif problems:
            failures.append((into, problems))
    print("%-40s %s: %d wrong%s" % (shape.name, counted, len(failures), (
        ", %d with the archive lost by PKZIP itself" % archivers) if shape.zip else ""), flush=True)
    for into, problems in failures[:args.show]:
        print("  %s:\n    %s" % (into, "\n    ".join(problems[:8])))
    return len(failures)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("source", help="the source tree (contrib/PKZIP, examples/board)")
    parser.add_argument("--full", action="store_true",
                        help="more states at each cut and more recoveries cut again")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--keep", action="store_true", help="keep the boards of wrong states")
    parser.add_argument("--shape", action="append", help="only shapes whose name holds this")
    parser.add_argument("--show", type=int, default=5, help="wrong states shown per shape")
    args = parser.parse_args()
    args.cap = 256 if args.full else 24
    args.second = 12 if args.full else 3
    args.per_recovery = 200 if args.full else 25
    for tool in ("strace", "zip", "unzip"):
        if shutil.which(tool) is None:
            print("explore: skipped: %s is not installed" % tool)
            return 77
    runner = Runner(os.path.realpath(args.binary),
                    os.path.join(os.path.realpath(args.source), "contrib"))
    if runner.faketime is None:
        print("explore: skipped: faketime is not installed")
        return 77
    scratch = tempfile.mkdtemp(prefix="vestra-crash.")
    failed = 0
    try:
        for shape in SHAPES:
            if args.shape and not any(s in shape.name for s in args.shape):
                continue
            failed += explore_shape(shape, args, runner, scratch)
    finally:
        if failed and args.keep:
            print("explore: boards of wrong states kept in %s" % scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
