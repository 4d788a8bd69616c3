"""Harness of the end-to-end tests: builds wrappers from the fixtures, runs
them as a user would and looks at what they left behind.

Environment (set by CTest): WRAPPER_EXE (the built template executable),
WRAPPER_LONG_BITS (32 or 64), WRAPPER_BUILD_DIR, WRAPPER_SOURCE_DIR.
Each test gets its own App Name (bits, pid and a counter in it), its own
sandbox folder (working folder, HOME, outputs) and its master folder under
the password database's home folder, removed afterwards.
"""
import itertools
import json
import os
import pwd
import re
import shutil
import subprocess
import sys
import time
import unittest

BUILD_DIR = os.path.abspath(os.environ["WRAPPER_BUILD_DIR"])
SOURCE_DIR = os.path.abspath(os.environ["WRAPPER_SOURCE_DIR"])
WRAPPER = os.path.abspath(os.environ["WRAPPER_EXE"])
BITS = int(os.environ.get("WRAPPER_LONG_BITS", "64"))

sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
import wrapperkit  # noqa: E402
import p2writer  # noqa: E402,F401  (re-exported for the tests)

with open(os.path.join(BUILD_DIR, "e2e", "fixtures", "manifest.json")) as _f:
    FIX = json.load(_f)
wrapperkit.use_fast_keccak(FIX["keccak_helper"])
KEY = wrapperkit.load_key(FIX["key"])
KEY_HEX = wrapperkit.public_key_hex(KEY)
with open(FIX["updater_jar"], "rb") as _f:
    UPDATER_JAR = _f.read()
with open(FIX["jre_archive"], "rb") as _f:
    JRE_PACKED = _f.read()
with open(wrapperkit.LZMA_ALONE, "rb") as _f:
    LZMA_TOOL = _f.read()

SHARED_DIR = os.path.join(pwd.getpwuid(os.getuid()).pw_dir, ".Skelvane")
TMP_ROOT = os.path.join(BUILD_DIR, "e2e", "tmp")
JRE_NAME = "E2EJRE"
LZMA_NAME = wrapperkit.lzma_tool_name(BITS)
SYSTEM_PATH = "/usr/bin:/bin"
JRE_FILES = None  # relative path -> bytes of the fixture JRE, loaded on first use

_counter = itertools.count()


png = wrapperkit.png
SPLASH = png(120, 80)


def tree(folder):
    """{relative path: bytes} of every file below folder ('/' for folders)."""
    out = {}
    for root, dirs, files in os.walk(folder):
        for d in dirs:
            out[os.path.relpath(os.path.join(root, d), folder) + "/"] = None
        for n in files:
            p = os.path.join(root, n)
            rel = os.path.relpath(p, folder)
            if os.path.islink(p):
                out[rel] = ("link", os.readlink(p))
            else:
                with open(p, "rb") as f:
                    out[rel] = f.read()
    return out


_OTHER_KEY = []


def other_key():
    """A second key, which no wrapper's tail carries."""
    if not _OTHER_KEY:
        os.makedirs(TMP_ROOT, exist_ok=True)
        path = os.path.join(TMP_ROOT, "other-key-%d.pem" % os.getpid())
        _OTHER_KEY.append(wrapperkit.p2sign.gen_key(2048, path))
        os.remove(path)
    return _OTHER_KEY[0]


# What no test may change: the machine's JDK (the fixtures' javac, jlink and
# java come from it) and the fixtures' own JREs, which every test shares.
GUARDED = (FIX["jdk_home"], FIX["jre_dir"], FIX["sysjre"])


def guarded_state():
    """{path: (mode, size, mtime, inode)} of every entry below GUARDED,
    links not followed: a file rewritten, added or removed changes it."""
    out = {}
    for top in GUARDED:
        for root, dirs, files in os.walk(top):
            for n in dirs + files:
                p = os.path.join(root, n)
                st = os.lstat(p)
                out[p] = (st.st_mode, st.st_size, st.st_mtime_ns, st.st_ino)
    return out


def guarded_changes(before):
    """The paths of GUARDED that differ from the state before."""
    after = guarded_state()
    return sorted(p for p in set(before) | set(after) if before.get(p) != after.get(p))


def fixture_jre_files():
    global JRE_FILES
    if JRE_FILES is None:
        JRE_FILES = tree(FIX["jre_dir"])
    return JRE_FILES


class Run:
    def __init__(self, proc, stdout, stderr, out, compat_out, elapsed):
        self.returncode = proc.returncode
        self.stdout = stdout.decode("latin-1")
        self.stderr = stderr.decode("latin-1")
        self.out = out
        self.compat_out = compat_out
        self.elapsed = elapsed

    def __repr__(self):
        return "<exit %s>\n--- stdout:\n%s\n--- stderr:\n%s" % (
            self.returncode, self.stdout[-6000:], self.stderr[-3000:])


def parse_props(data):
    """The launch properties file: key, 0x00, value, ... ; 0x04 = empty."""
    parts = data.split(b"\0")
    pairs = []
    for i in range(0, len(parts) - 1, 2):
        v = parts[i + 1]
        pairs.append((parts[i].decode("latin-1"), "" if v == b"\x04" else v.decode("latin-1")))
    return pairs, len(parts) % 2


class WrapperCase(unittest.TestCase):
    """Base class: one App Name, sandbox and master folder per test."""

    maxDiff = 4000

    def setUp(self):
        tag = re.sub(r"[^A-Za-z0-9]", "", self.id().split(".")[-1].replace("test_", ""))[:24]
        self.app = "E2e%d%sP%dN%d" % (BITS, tag, os.getpid(), next(_counter))
        self.box = os.path.join(TMP_ROOT, self.app)
        shutil.rmtree(self.box, ignore_errors=True)
        for d in ("bin", "cwd", "home", "out", "data"):
            os.makedirs(os.path.join(self.box, d))
        self.master = os.path.join(SHARED_DIR, "Skelvane-" + self.app)
        self.assertFalse(os.path.exists(self.master), self.master)
        self.exes = set()
        self.runs = 0
        self.guarded = guarded_state()
        self.addCleanup(self._cleanup)

    def _cleanup(self):
        shutil.rmtree(self.master, ignore_errors=True)
        if not os.environ.get("E2E_KEEP"):
            shutil.rmtree(self.box, ignore_errors=True)

    # ---- paths --------------------------------------------------------------

    def path(self, *parts):
        return os.path.join(self.box, *parts)

    def mpath(self, *parts):
        return os.path.join(self.master, *parts)

    def entries(self):
        return sorted(os.listdir(self.master)) if os.path.isdir(self.master) else []

    def app_folders(self, name):
        pre = "Skelvane-%s-" % name
        return sorted(e for e in self.entries() if e.startswith(pre) and e.endswith("-complete"))

    def temp_folders(self):
        return [e for e in self.entries() if e.startswith("SkelvaneTemp-")]

    # ---- building -----------------------------------------------------------

    def launch(self, **kw):
        args = dict(main_class=FIX["main_class"], app_name=self.app, classpath=["E2EUpdater.jar"],
                    compat_class=FIX["compat_class"])
        args.update(kw)
        return wrapperkit.launch_file(**args)

    def updater_files(self, launch=None):
        return {"E2EUpdater.jar": UPDATER_JAR,
                wrapperkit.LAUNCH_FILE_NAME: self.launch() if launch is None else launch}

    def build(self, name="wrapper", fh_version="10", jre_version="", app_version="", key=KEY,
              params=None, extra_params=(), launch=None, updater_files=None, splash=SPLASH,
              app_files=None, app_extra_entries=(), entries=None, extra_entries=(), bits=BITS,
              tail=None, **kw):
        """A wrapper in the sandbox's bin folder. By default it carries the
        updater (version 10), no JRE and no application, signs with the
        fixture key and names the JRE with a jre_name pair."""
        if entries is None:
            entries = []
            if fh_version:
                files = self.updater_files(launch) if updater_files is None else updater_files
                entries += wrapperkit.updater_entries(LZMA_TOOL, splash, files, fh_version, key, bits)
            if jre_version:
                entries.append(wrapperkit.jre_entry(JRE_PACKED))
            if app_version:
                files = {"app.txt": b"application " + app_version.encode()} if app_files is None \
                    else app_files
                entries += wrapperkit.app_entries(files, app_version, key, app_extra_entries)
        entries = list(entries) + list(extra_entries)
        if params is None:
            params = [("jre_name", JRE_NAME)]
        params = list(params) + list(extra_params)
        fields = wrapperkit.tail_fields(self.app, app_version=app_version, jre_version=jre_version,
                                        fh_version=fh_version,
                                        public_key_hex=wrapperkit.public_key_hex(key))
        fields.update(tail or {})
        out = self.path("bin", name)
        wrapperkit.wrapper(WRAPPER, out, fields, entries, params, **kw)
        self.exes.add(name)
        return out

    def write_exe(self, name, data):
        self.exes.add(name)
        return wrapperkit.write_executable(self.path("bin", name), data)

    # ---- seeding the master folder -----------------------------------------------

    def seed_fh(self, version, launch=None):
        d = self.mpath("Skelvane-Skelvane-%s-complete" % version)
        os.makedirs(d)
        for n, data in self.updater_files(launch).items():
            with open(os.path.join(d, n), "wb") as f:
                f.write(data)
        return d

    def seed_jre(self, version, name=JRE_NAME, java=True):
        """A small JRE folder whose bin/java runs the fixture JRE's java."""
        d = self.mpath("Skelvane-%s-%s-complete" % (name, version))
        os.makedirs(os.path.join(d, "bin"))
        if java:
            shutil.copy(os.path.join(FIX["sysjre"], "bin", "java"), os.path.join(d, "bin", "java"))
        return d

    def seed_app(self, version):
        d = self.mpath("Skelvane-%s-%s-complete" % (self.app, version))
        os.makedirs(d)
        return d

    def write_master_file(self, rel, data):
        p = self.mpath(rel)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)
        return p

    # ---- running --------------------------------------------------------------

    def env(self, path=SYSTEM_PATH, display=None, extra=None):
        env = {"PATH": path, "HOME": self.path("home"), "LANG": "C"}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):   # sanitizer runs
            if name in os.environ:
                env[name] = os.environ[name]
        if display:
            env["DISPLAY"] = display
        env.update(extra or {})
        return env

    def start(self, exe, args=(), path=SYSTEM_PATH, display=None, env=None, cwd=None, argv0=None,
              to_files=False, preexec_fn=None):
        """Starts a wrapper. Its output goes to pipes, or with to_files to
        files of the sandbox, so that finishing it does not wait for a java
        it leaves running with the same output. preexec_fn runs in the
        child before the wrapper."""
        self.runs += 1
        out = self.path("out", "updater%d.json" % self.runs)
        compat = self.path("out", "compat%d.json" % self.runs)
        e = self.env(path, display, {"E2E_OUT": out, "E2E_COMPAT_OUT": compat})
        e.update(env or {})
        streams = subprocess.PIPE, subprocess.PIPE
        if to_files:
            streams = tuple(open(self.path("data", "%s%d" % (n, self.runs)), "w+b")
                            for n in ("stdout", "stderr"))
        proc = subprocess.Popen([argv0 or exe] + list(args), executable=exe, env=e,
                                cwd=cwd or self.path("cwd"), stdout=streams[0],
                                stderr=streams[1], stdin=subprocess.DEVNULL, preexec_fn=preexec_fn)
        if to_files:
            proc.files = streams
        return proc, out, compat, time.time()

    def finish(self, started, timeout=240, check_outside=True):
        proc, out, compat, t0 = started
        files = getattr(proc, "files", None)
        try:
            if files:
                proc.wait(timeout=timeout)
                stdout, stderr = [f.seek(0) or f.read() for f in files]
                for f in files:
                    f.close()
            else:
                stdout, stderr = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            stdout, stderr = proc.communicate() if not files else (b"", b"")
            self.fail("wrapper did not finish in %d s:\n%s" % (timeout, stdout.decode("latin-1")[-4000:]))
        run = Run(proc, stdout, stderr, out, compat, time.time() - t0)
        if check_outside:
            self.assert_nothing_outside(run)
        return run

    def run_wrapper(self, exe, args=(), timeout=240, check_outside=True, **kw):
        return self.finish(self.start(exe, args, **kw), timeout, check_outside)

    def wait_json(self, path, timeout=30, run=None):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(path):
                with open(path) as f:
                    return json.load(f)
            time.sleep(0.05)
        self.fail("no output from the Java side at %s\n%r" % (path, run))

    def updater_output(self, run, timeout=30):
        return self.wait_json(run.out, timeout, run)

    def assert_no_java(self, run, wait=1.5):
        time.sleep(wait)
        self.assertFalse(os.path.exists(run.out), "the updater ran:\n%r" % run)

    def assert_exit(self, run, code):
        self.assertEqual(run.returncode, code, repr(run))

    def assert_nothing_outside(self, run):
        """The wrapper wrote nothing but its master folder: the working
        folder and HOME stay empty, the executables' folder holds only the
        executables, and the shared directory gains no other entry of this
        App Name."""
        self.assertEqual(os.listdir(self.path("cwd")), [], repr(run))
        self.assertEqual(os.listdir(self.path("home")), [], repr(run))
        self.assertEqual(sorted(os.listdir(self.path("bin"))), sorted(self.exes), repr(run))
        if os.path.isdir(SHARED_DIR):
            mine = [e for e in os.listdir(SHARED_DIR) if self.app in e]
            self.assertLessEqual(set(mine), {"Skelvane-" + self.app}, repr(run))
        for folder in (os.path.dirname(SHARED_DIR), "/tmp"):
            self.assertEqual([e for e in os.listdir(folder) if self.app in e], [], folder)
        self.assert_guarded_unchanged(run)

    def assert_guarded_unchanged(self, run):
        """Nothing in the machine's JDK or the fixtures' JREs changed."""
        self.assertEqual(guarded_changes(self.guarded), [], repr(run))

    # ---- reading results ---------------------------------------------------------

    def props_of(self, record):
        return [tuple(p) for p in record["props"]]

    def prop(self, record, key):
        return [v for k, v in self.props_of(record) if k == key]

    def props_files(self, folder):
        return sorted(n for n in os.listdir(folder) if n.startswith("SKLaunchProperties-"))

    def log_text(self):
        logs = self.mpath("logs")
        names = sorted(os.listdir(logs)) if os.path.isdir(logs) else []
        text = ""
        for n in names:
            with open(os.path.join(logs, n), "rb") as f:
                text += f.read().decode("latin-1")
        return text

    def assert_in_order(self, text, lines):
        pos = 0
        for line in lines:
            i = text.find(line, pos)
            self.assertGreaterEqual(i, 0, "missing (in order) %r in:\n%s" % (line, text[-6000:]))
            pos = i + len(line)

    def assert_jre_installed(self, folder):
        """The fixture JRE, file for file (plus what the install adds: the
        CDS archive of -Xshare:dump and the java copy named after the App)."""
        want = fixture_jre_files()
        got = tree(folder)
        added = set(got) - set(want)
        self.assertLessEqual(added, {"lib/server/classes.jsa", "bin/" + self.app}, sorted(added))
        for rel, data in want.items():
            self.assertIn(rel, got)
            self.assertEqual(got[rel] == data, True, "differs: " + rel)


# ---- the download way ------------------------------------------------------------

_SMALL_JRE = {}


def small_jre_archive(key=KEY, packed=True):
    """A signed (unless key is None) archive of the small system JRE: a
    bin/java script that runs the fixture JRE's java, and bin/unpack200."""
    k = (id(key), packed)
    if k not in _SMALL_JRE:
        data = wrapperkit.jre_archive(FIX["sysjre"], key)
        _SMALL_JRE[k] = wrapperkit.lzma_pack(data) if packed else data
    return _SMALL_JRE[k]


def version_url(version_name=JRE_NAME):
    return "/Skelvane-%s-version.txt" % version_name


def archive_url(version, name=JRE_NAME):
    return "/Skelvane-%s-%s-archive.p2.l2" % (name, version)
