"""Harness of launcher-mac's end-to-end tests.

Each test gets its own App Name, a sandbox folder, an application bundle
X.app/Contents/MacOS/launcher-mac (a copy of the built program with its Tail
section appended) and a master folder in the macOS shared directory of
"perm_user" (the password database's home folder + "/Library/Application
Support"), removed afterwards. JREs are laid out in the master folder as
wrapper-mac leaves them: the JRE folder "Skelvane-<name>-<version>-complete"
holding the jlink image, and beside it the JRE bundle, the same name +
".plugin", whose Contents/Home links to the folder and whose
Contents/MacOS/JavaAppletPlugin links to the folder's lib/libnpjp2.dylib.
Every run happens in a GnustepEnv (private Xvfb and gdnc, GNUstep's user
files in a throwaway folder).

Environment (set by CTest): LAUNCHER_MAC (the built program), LAUNCHER_PLUGIN
(the plug-in library of the test JREs), LAUNCHER_FIXTURES (jre/ and
classes/a, classes/b), WRAPPER_SOURCE_DIR.

Run as a program: "make-shared-dir STATE" makes what is missing of the
shared directory and writes what it made to STATE; "remove-shared-dir
STATE" removes those folders again, each only when empty.
"""
import errno
import itertools
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HOME = pwd.getpwuid(os.getuid()).pw_dir
SHARED_DIR = os.path.join(HOME, "Library", "Application Support")

SOURCE_DIR = os.path.abspath(os.environ.get("WRAPPER_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "..")))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "mac"))

LAUNCHER = os.environ.get("LAUNCHER_MAC", "")
PLUGIN = os.environ.get("LAUNCHER_PLUGIN", "")
FIXTURES = os.environ.get("LAUNCHER_FIXTURES", "")
JRE_IMAGE = os.path.join(FIXTURES, "jre")
# The JRE's own java: what the launcher is compared with.
JAVA = os.path.join(JRE_IMAGE, "bin", "java")
CLASSES_A = os.path.join(FIXTURES, "classes", "a")
CLASSES_B = os.path.join(FIXTURES, "classes", "b")

DEFAULT_JRE_NAME = "Mac64JRE"
NO_CLASS_LINE = "[ERROR] No class specified. Exiting...\n"
# logMessage's delay prefix, "+" and the milliseconds padded to eight.
PREFIX = re.compile(r"\+\d+ +")

_counter = itertools.count()


# ---- the shared directory ------------------------------------------------------

def make_missing_folders(path):
    """Creates the missing levels of path; returns those it made, outermost first."""
    missing = []
    p = path
    while not os.path.isdir(p):
        missing.append(p)
        p = os.path.dirname(p)
    made = []
    for p in reversed(missing):
        try:
            os.mkdir(p)
            made.append(p)
        except FileExistsError:
            pass
    return made


def remove_if_empty(folders):
    """Removes the folders, innermost first, each only when it is empty."""
    for p in reversed(folders):
        try:
            os.rmdir(p)
        except OSError as e:
            if e.errno not in (errno.ENOENT, errno.ENOTEMPTY, errno.EEXIST):
                raise


# ---- runs -----------------------------------------------------------------------

class Run:
    def __init__(self, pid, returncode, stdout, stderr):
        self.pid = pid
        self.returncode = returncode
        self.stdout = stdout.decode("utf-8", "replace")
        self.stderr = stderr.decode("utf-8", "replace")

    def messages(self):
        """The launcher's messages without their delay prefixes, in order; a
        message without a line end runs on into the next one's prefix."""
        return [m for m in PREFIX.split(self.stdout) if m]

    def __repr__(self):
        return "<exit %s>\n--- stdout:\n%s\n--- stderr:\n%s" % (
            self.returncode, self.stdout[-6000:], self.stderr[-3000:])


def read_report(path):
    """The report of pkg.Report: {"arg": [texts], key: text or None}."""
    report = {"arg": []}
    with open(path, encoding="ascii") as f:
        for line in f.read().splitlines():
            key, _, value = line.partition("=")
            if key in ("pid", "tid"):
                report[key] = int(value)
                continue
            text = None if value == "-" else bytes.fromhex(value).decode("utf-8")
            if key == "arg":
                report["arg"].append(text)
            else:
                report[key] = text
    return report


def _link_or_copy(src, dst):
    # Hard links are quick and enough: nothing writes into a JRE here.
    try:
        os.link(src, dst)
    except OSError:
        shutil.copy2(src, dst)


class LauncherCase(unittest.TestCase):
    """Base class: one App Name, sandbox, bundle and master folder per test."""

    maxDiff = 4000

    def setUp(self):
        if not (LAUNCHER and PLUGIN and FIXTURES):
            self.fail("LAUNCHER_MAC, LAUNCHER_PLUGIN and LAUNCHER_FIXTURES must be set")
        from gnustep_env import GnustepEnv
        tag = re.sub(r"[^A-Za-z0-9]", "", self.id().split(".")[-1].replace("test_", ""))[:24]
        self.app = "LauncherE2e%sP%dN%d" % (tag, os.getpid(), next(_counter))
        self.box = tempfile.mkdtemp(prefix="launcher-e2e-")
        self.addCleanup(shutil.rmtree, self.box, True)
        made = make_missing_folders(SHARED_DIR)
        self.addCleanup(remove_if_empty, made)
        self.master = os.path.join(SHARED_DIR, "Skelvane-" + self.app)
        self.assertFalse(os.path.lexists(self.master), self.master)
        os.mkdir(self.master)
        self.addCleanup(shutil.rmtree, self.master, True)
        self.gnustep = GnustepEnv()
        self.addCleanup(self._close_gnustep)
        self.program = self.make_bundle()

    def _close_gnustep(self):
        from gnustep_env import snapshot, watched_paths
        after = snapshot(watched_paths())
        self.gnustep.close()
        changed = {p: (self.gnustep.before.get(p), after[p]) for p in after
                   if after[p] != self.gnustep.before.get(p)}
        self.assertEqual(changed, {}, "GNUstep files outside the test's folder changed (before, after)")

    def path(self, *parts):
        return os.path.join(self.box, *parts)

    def mpath(self, *parts):
        return os.path.join(self.master, *parts)

    # ---- the application bundle -------------------------------------------------

    def make_bundle(self, tail=None):
        """X.app with the program and its Tail; GNUstep reads the bundle's
        description from Contents/MacOS/Resources/Info-gnustep.plist, macOS
        from Contents/Info.plist."""
        import wrapperkit
        bundle = self.path(self.app + ".app")
        macos = os.path.join(bundle, "Contents", "MacOS")
        os.makedirs(os.path.join(macos, "Resources"), exist_ok=True)
        with open(os.path.join(bundle, "Contents", "Info.plist"), "w") as f:
            f.write(PLIST % {"name": self.app, "executable": "launcher-mac"})
        with open(os.path.join(macos, "Resources", "Info-gnustep.plist"), "w") as f:
            f.write('{\n  CFBundleName = "%s";\n  CFBundleExecutable = "launcher-mac";\n'
                    '  NSPrincipalClass = "NSApplication";\n}\n' % self.app)
        fields = wrapperkit.tail_fields(self.app, install_type="perm_user")
        fields.update(tail or {})
        return wrapperkit.wrapper(LAUNCHER, os.path.join(macos, "launcher-mac"), fields)

    # ---- JREs in the master folder ------------------------------------------------

    def install_jre(self, name=DEFAULT_JRE_NAME, version=None, listed_first=None):
        """Lays out a JRE folder and its bundle; returns the folder's path.
        Whichever of the two the directory listing gives first is what the
        launcher's lookup takes: with listed_first ("folder" or "bundle") and
        no version, the version is chosen so that the listing gives that one
        first."""
        versions = [version] if version is not None else range(1, 200)
        for v in versions:
            folder = self.mpath("Skelvane-%s-%s-complete" % (name, v))
            bundle = folder + ".plugin"
            order = [bundle, folder] if listed_first == "bundle" else [folder, bundle]
            for p in order:
                os.mkdir(p)
            if listed_first is None or self.listed_first(folder, bundle) == listed_first:
                break
            for p in order:
                os.rmdir(p)
        else:
            self.fail("no version of %s is listed %s first" % (name, listed_first))
        shutil.copytree(JRE_IMAGE, folder, symlinks=True, copy_function=_link_or_copy,
                        dirs_exist_ok=True)
        shutil.copy2(PLUGIN, os.path.join(folder, "lib", "libnpjp2.dylib"))
        os.makedirs(os.path.join(bundle, "Contents", "MacOS"))
        with open(os.path.join(bundle, "Contents", "Info.plist"), "w") as f:
            f.write(PLIST % {"name": "Java Applet Plug-in", "executable": "JavaAppletPlugin"})
        os.symlink(folder, os.path.join(bundle, "Contents", "Home"))
        os.symlink(os.path.join(folder, "lib", "libnpjp2.dylib"),
                   os.path.join(bundle, "Contents", "MacOS", "JavaAppletPlugin"))
        return folder

    def listed_first(self, folder, bundle):
        names = [e for e in os.listdir(self.master)
                 if e in (os.path.basename(folder), os.path.basename(bundle))]
        return "folder" if names[0] == os.path.basename(folder) else "bundle"

    def override_jre_name(self, data):
        os.makedirs(self.mpath("SKApps"), exist_ok=True)
        with open(self.mpath("SKApps", "JreNameOverride"), "wb") as f:
            f.write(data)

    # ---- running ------------------------------------------------------------------

    def run_launcher(self, args, timeout=120, env=None, preexec_fn=None):
        """Runs the bundle's program with the words (texts or bytes); env adds
        to the GNUstep environment, preexec_fn runs in the child before it."""
        environment = dict(self.gnustep.env)
        environment.update(env or {})
        proc = subprocess.Popen([self.program] + list(args), env=environment, cwd=self.box,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=preexec_fn)
        try:
            out, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            self.fail("launcher-mac did not end within %d s:\n%r" % (
                timeout, Run(proc.pid, proc.returncode, out, err)))
        return Run(proc.pid, proc.returncode, out, err)

    def report_path(self, n=0):
        return self.path("report-%d.txt" % n)

    def assertInOrder(self, text, parts):
        """Each of parts occurs in text, each after the one before."""
        at = 0
        for part in parts:
            found = text.find(part, at)
            self.assertGreaterEqual(found, 0, "%r not found after position %d in:\n%s" % (part, at, text))
            at = found + len(part)


PLIST = """<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>CFBundleName</key>
  <string>%(name)s</string>
  <key>CFBundleExecutable</key>
  <string>%(executable)s</string>
  <key>CFBundlePackageType</key>
  <string>APPL</string>
</dict>
</plist>
"""


def _main(argv):
    if len(argv) == 3 and argv[1] == "make-shared-dir":
        made = make_missing_folders(SHARED_DIR)
        with open(argv[2], "w") as f:
            f.write("".join(p + "\n" for p in made))
        return 0
    if len(argv) == 3 and argv[1] == "remove-shared-dir":
        if os.path.exists(argv[2]):
            with open(argv[2]) as f:
                remove_if_empty(f.read().splitlines())
            os.remove(argv[2])
        return 0
    print("usage: launcherkit.py make-shared-dir|remove-shared-dir STATE", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(_main(sys.argv))
