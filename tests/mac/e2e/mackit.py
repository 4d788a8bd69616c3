"""Harness of wrapper-mac's end-to-end tests, on top of the Linux wrapper's
(tests/extractor/e2e/e2ekit.py).

A wrapper here is an application bundle in the sandbox's bin folder:
X.app/Contents/MacOS/wrapper-mac (the template with the Tail section),
X.app/Contents/Resources/AppParams.excludefromsigning (the Params section)
and X.app/Contents/Info.plist. GNUstep reads its own Info-gnustep.plist
instead, in X.app/Contents/MacOS/Resources for a program in Contents/MacOS,
so the bundle carries that copy as well.

Every test gets a GnustepEnv of its own (a private Xvfb, GNUstep's user
files in a throwaway folder), and the shared directory is the home folder
of the password database + "/Library/Application Support": what is missing
of it is made on import and removed again at exit when it is empty (under
CTest the mac_e2e_shared_dir fixture makes and removes it around all tests).

Environment: WRAPPER_EXE (wrapper-mac), MAC_E2E_PLUGIN (the plug-in library
for lib/libnpjp2.dylib), MAC_E2E_PLUGIN_WRAPPER (wrapper-mac whose system
applet plug-in is the folder that MAC_E2E_SYSTEM_PLUGIN names when that is
set), and those of e2ekit.
"""
import atexit
import json
import os
import pwd
import re
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "extractor", "e2e"))
sys.path.insert(0, os.path.join(HERE, ".."))

import e2ekit  # noqa: E402
from e2ekit import BUILD_DIR, FIX, KEY, TMP_ROOT, WrapperCase, wrapperkit  # noqa: E402,F401
from gnustep_env import GnustepEnv  # noqa: E402
import make_mac_fixtures  # noqa: E402

HOME = pwd.getpwuid(os.getuid()).pw_dir
SHARED_DIR = os.path.join(HOME, "Library", "Application Support")
PLUGIN = os.environ.get("MAC_E2E_PLUGIN", "")
PLUGIN_WRAPPER = os.environ.get("MAC_E2E_PLUGIN_WRAPPER", "")
EXE_NAME = "wrapper-mac"
PARAMS_NAME = "AppParams.excludefromsigning"

_mfix = os.path.join(BUILD_DIR, "e2e", "mac-fixtures", "manifest.json")
MFIX = {}
if os.path.exists(_mfix):
    with open(_mfix) as _f:
        MFIX = json.load(_f)


def ensure_shared_dir(remove_at_exit=True):
    """Makes the levels of SHARED_DIR that are missing; returns them, the
    deepest first. With remove_at_exit they are removed at exit (each only
    when empty)."""
    made = []
    path = HOME
    for part in ("Library", "Application Support"):
        path = os.path.join(path, part)
        if not os.path.isdir(path):
            os.mkdir(path)
            made.insert(0, path)
    if remove_at_exit and made:
        atexit.register(remove_made, made)
    return made


def remove_made(made):
    for path in made:
        try:
            os.rmdir(path)
        except OSError:
            pass


ensure_shared_dir()


def info_plist(name):
    return ("""<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleExecutable</key>
  <string>%s</string>
  <key>CFBundleName</key>
  <string>%s</string>
</dict>
</plist>
""" % (EXE_NAME, name)).encode()


def small_plugin_jre(folder, plugin=None, extra_home=None):
    """A small JRE in the applet plug-in layout at folder: its bin/java runs
    the fixture JRE's java and it has no libjvm (so the in-process launch cannot
    start); lib/libnpjp2.dylib is the plug-in library, or the given bytes.
    extra_home: {relative path: bytes, or None for a folder} in the home."""
    make_mac_fixtures.plugin_layout(folder, FIX["sysjre"], PLUGIN, extra_home)
    if plugin is not None:
        with open(os.path.join(folder, "Contents", "Home", "lib", "libnpjp2.dylib"), "wb") as f:
            f.write(plugin)
    return folder


class MacCase(WrapperCase):
    """One App Name, sandbox, master folder and GNUstep environment per test."""

    def setUp(self):
        super().setUp()
        self.master = os.path.join(SHARED_DIR, "Skelvane-" + self.app)
        self.assertFalse(os.path.exists(self.master), self.master)
        self.gnustep = GnustepEnv()
        self.addCleanup(self._close_gnustep)
        self.plugin_out = self.path("out", "plugin.pid")

    def _close_gnustep(self):
        changed = self.gnustep.changed_outside()
        self.gnustep.close()
        self.assertEqual(changed, [], "GNUstep files outside the test folder changed")

    # ---- building -------------------------------------------------------------

    def bundle_exe(self, name):
        return self.path("bin", name + ".app", "Contents", "MacOS", EXE_NAME)

    def build(self, name="wrapper", params_file=True, template=None, **kw):
        """An application bundle bin/<name>.app; returns its executable.
        template: the program to carry the sections instead of wrapper-mac
        (such as PLUGIN_WRAPPER)."""
        contents = self.path("bin", name + ".app", "Contents")
        for d in ("MacOS", "Resources", os.path.join("MacOS", "Resources")):
            os.makedirs(os.path.join(contents, d), exist_ok=True)
        plist = info_plist(self.app)
        for p in (os.path.join(contents, "Info.plist"),
                  os.path.join(contents, "MacOS", "Resources", "Info-gnustep.plist")):
            with open(p, "wb") as f:
                f.write(plist)
        params = os.path.join(contents, "Resources", PARAMS_NAME) if params_file else None
        saved = e2ekit.WRAPPER
        e2ekit.WRAPPER = template or saved   # what e2ekit's build copies
        try:
            exe = super().build(name=os.path.join(name + ".app", "Contents", "MacOS", EXE_NAME),
                                params_file=params, **kw)
        finally:
            e2ekit.WRAPPER = saved
        self.exes = {n.split(os.sep)[0] for n in self.exes}
        return exe

    def build_with_jre(self, jre_entry, jre_version="17", fh_version="10", launch=None,
                       splash=e2ekit.SPLASH, **kw):
        """A bundle carrying the updater and the given JRE entry."""
        entries = wrapperkit.updater_entries(e2ekit.LZMA_TOOL, splash, self.updater_files(launch),
                                             fh_version, KEY, e2ekit.BITS)
        return self.build(entries=entries + [jre_entry], jre_version=jre_version,
                          fh_version=fh_version, **kw)

    def plugin_jre_entry(self, folder):
        """Entry 5 for a JRE tree in the plug-in layout."""
        return wrapperkit.jre_entry(wrapperkit.lzma_pack(wrapperkit.jre_archive(folder, KEY)))

    # ---- running --------------------------------------------------------------

    def env(self, path=e2ekit.SYSTEM_PATH, display=None, extra=None):
        env = super().env(path, display or self.gnustep.env["DISPLAY"], extra)
        for name in ("GNUSTEP_CONFIG_FILE", "TMP", "TMPDIR"):
            env[name] = self.gnustep.env[name]
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
        env["E2E_PLUGIN_OUT"] = self.plugin_out
        return env

    def assert_nothing_outside(self, run):
        self.assertEqual(os.listdir(self.path("cwd")), [], repr(run))
        self.assertEqual(os.listdir(self.path("home")), [], repr(run))
        self.assertEqual(sorted(os.listdir(self.path("bin"))), sorted(self.exes), repr(run))
        mine = [e for e in os.listdir(SHARED_DIR) if self.app in e]
        self.assertLessEqual(set(mine), {"Skelvane-" + self.app}, repr(run))
        self.assertEqual([e for e in os.listdir("/tmp") if self.app in e], [], "/tmp")
        self.assert_guarded_unchanged(run)

    # ---- reading results -----------------------------------------------------

    def jre_paths(self, version, name=e2ekit.JRE_NAME):
        folder = self.mpath("Skelvane-%s-%s-complete" % (name, version))
        return folder, folder + ".plugin"

    def assert_shaped_bundle(self, version, name=e2ekit.JRE_NAME):
        """The JRE folder holds the home; the bundle's home and executable
        link into it."""
        alias, bundle = self.jre_paths(version, name)
        self.assertTrue(os.path.isfile(os.path.join(alias, "bin", "java")), self.entries())
        home = os.path.join(bundle, "Contents", "Home")
        self.assertEqual(os.readlink(home), alias)
        plugin = os.path.join(bundle, "Contents", "MacOS", "JavaAppletPlugin")
        self.assertEqual(os.readlink(plugin), os.path.join(alias, "lib", "libnpjp2.dylib"))
        self.assertTrue(os.path.isfile(os.path.join(home, "bin", "java")))
        self.assertTrue(os.path.isfile(os.path.join(bundle, "Contents", "Info.plist")))
        return alias, bundle


JRE_VERSION = "17"   # of the plug-in layout JRE of the mac fixtures


class CarriedPluginJre(MacCase):
    """Base: bundles carrying the plug-in layout JRE of the mac fixtures."""

    def carried(self, **kw):
        with open(MFIX["plugin_jre_archive"], "rb") as f:
            entry = wrapperkit.jre_entry(f.read())
        return self.build_with_jre(entry, jre_version=JRE_VERSION, **kw)

    def jni_pid(self, run):
        m = re.search(r"\[JNILaunch\] \[pid=(\d+)\] \[mainThread=(\d)\]\n", run.stdout)
        self.assertIsNotNone(m, repr(run))
        return int(m.group(1)), int(m.group(2))

    def plugin_pid(self):
        with open(self.plugin_out) as f:
            return int(f.read())

    def assert_in_process(self, run, record):
        """The updater ran in the wrapper's process, not on its main thread."""
        pid, on_main = self.jni_pid(run)
        self.assertEqual(on_main, 0)
        self.assertEqual(record["pid"], pid)
        self.assertNotEqual(record["tid"], pid)    # the main thread's id is the pid
        self.assertEqual(os.path.basename(record["exe"]), "wrapper-mac")
        self.assertIn("[Extractor] Return code for JNI launch was 0\n", run.stdout)
        self.assertNotIn("Attempting spawn launch", run.stdout)
