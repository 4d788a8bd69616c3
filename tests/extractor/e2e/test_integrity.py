"""Installs stay whole: a component whose archive fails its check never
takes its name, nothing a running java has open is rewritten, the java copy
named after the application is never left half written, a java that cannot
start is a failure, the system's programs are never looked up on PATH, and
an install in the user's home is writable by that user alone."""
import base64
import ctypes
import os
import shutil
import signal
import stat
import time
import unittest

from e2ekit import (BITS, FIX, JRE_NAME, KEY, LZMA_NAME, LZMA_TOOL, SHARED_DIR, SPLASH,
                    WrapperCase, archive_url, other_key, small_jre_archive, tree, version_url,
                    wrapperkit)
from httpfixture import FileServer

SYSPATH = os.path.join(FIX["sysjre"], "bin") + ":/usr/bin:/bin"
REJECTED = "failed its signature check"


def fh(v):
    return "Skelvane-Skelvane-%s-complete" % v


def jre(v):
    return "Skelvane-%s-%s-complete" % (JRE_NAME, v)


class RejectedArchives(WrapperCase):

    def updater(self, version, key=KEY):
        return wrapperkit.updater_entries(LZMA_TOOL, SPLASH, self.updater_files(), version, key, BITS)

    def test_component_that_fails_its_check_is_not_installed(self):
        # A working older install: updater 5, JRE 5, application 1. Each
        # wrapper carries one newer component whose nested archive is
        # unsigned while the tail has a key. The older install goes on
        # running, and the next good wrapper installs the new version.
        app = lambda v, key: wrapperkit.app_entries({"app.txt": b"app " + v.encode()}, v, key)
        rows = [
            # label, bad wrapper (fh, jre, app, entries), folder not made, launched,
            # java used, marker of the rejected temp folder, good wrapper
            ("updater", dict(fh_version="6", entries=self.updater("6", None)), fh(6), fh(5),
             jre(5), "FernhollowVersion",
             dict(fh_version="6")),
            ("JRE", dict(fh_version="6", jre_version="7",
                         entries=self.updater("6") + [wrapperkit.jre_entry(small_jre_archive(None))]),
             jre(7), fh(6), jre(5), None,
             dict(fh_version="7", jre_version="7",
                  entries=self.updater("7") + [wrapperkit.jre_entry(small_jre_archive(KEY))])),
            ("application", dict(fh_version="5", app_version="2",
                                 entries=self.updater("5") + app("2", None)),
             "Skelvane-%s-2-complete" % self.app, fh(5), jre(5), "AppVersion",
             dict(fh_version="5", app_version="2")),
        ]
        for label, bad, absent, launched, java_folder, marker, good in rows:
            with self.subTest(label):
                shutil.rmtree(self.master, ignore_errors=True)
                self.seed_fh(5)
                self.seed_jre(5)
                self.seed_app(1)
                exe = self.build(name="bad" + label, **bad)
                run = self.run_wrapper(exe, path=SYSPATH)
                self.assert_exit(run, 0)
                self.assertIn(REJECTED, run.stdout)
                self.assertNotIn(absent, self.entries())
                rec = self.updater_output(run)
                self.assertEqual(self.prop(rec, "skstat_app_dir"), [self.mpath(launched)])
                self.assertEqual(rec["argv"][0], self.mpath(java_folder, "bin", self.app))
                if marker:
                    for temp in self.temp_folders():
                        self.assertNotIn(marker, os.listdir(self.mpath(temp)), temp)
                else:
                    self.assertEqual(self.temp_folders(), [])

                exe = self.build(name="good" + label, **good)
                run = self.run_wrapper(exe, path=SYSPATH)
                self.assert_exit(run, 0)
                self.assertNotIn(REJECTED, run.stdout)
                self.assertIn(absent, self.entries())
                self.updater_output(run)


    def test_rejected_updater_leaves_the_lzma_tool_for_the_jre(self):
        # Updater 5, JRE 5 and application 1 installed; the wrapper carries
        # updater 6 signed with another key and a JRE, carried or
        # downloaded: the JRE is still decompressed with the LZMA tool of
        # this run, and the run goes on with the updater that is installed.
        server = FileServer({version_url(): b"6", archive_url("6"): small_jre_archive()})
        self.addCleanup(server.close)
        rows = [
            # label, carried JRE version, PATH, JRE folder used
            ("carried JRE", "5", SYSPATH, jre(5)),
            ("downloaded JRE", "", "/usr/bin:/bin", jre(6)),
        ]
        for i, (label, carried, path, java_folder) in enumerate(rows):
            with self.subTest(label):
                shutil.rmtree(self.master, ignore_errors=True)
                self.seed_fh(5)
                self.seed_jre(5)
                self.seed_app(1)
                entries = self.updater("6", other_key())
                if carried:
                    entries.append(wrapperkit.jre_entry(small_jre_archive()))
                exe = self.build(name="w%d" % i, fh_version="6", jre_version=carried,
                                 entries=entries, tail={"Update URL": server.base})
                run = self.run_wrapper(exe, path=path)
                self.assert_exit(run, 0)
                self.assertIn(REJECTED, run.stdout)
                self.assertNotIn("Failed to extract archive", run.stdout)
                self.assertNotIn("Failed to decompress", run.stdout)
                self.assertNotIn(fh(6), self.entries())
                rec = self.updater_output(run)
                self.assertEqual(self.prop(rec, "skstat_app_dir"), [self.mpath(fh(5))])
                self.assertEqual(rec["argv"][0], self.mpath(java_folder, "bin", self.app))
                for temp in self.temp_folders():
                    self.assertNotIn(LZMA_NAME, os.listdir(self.mpath(temp)), temp)


class RunningJava(WrapperCase):
    """The harness is a child subreaper, so every java that a wrapper starts
    and leaves becomes its child, and its end can be waited for."""

    STAY = {"E2E_STAY_MS": "25000"}

    @classmethod
    def setUpClass(cls):
        libc = ctypes.CDLL(None, use_errno=True)
        PR_SET_CHILD_SUBREAPER = 36
        if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
            raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")

    def wait_java(self, rec, timeout=90):
        pid = rec["pid"]
        deadline = time.time() + timeout
        while time.time() < deadline:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done == pid:
                return status
            time.sleep(0.05)
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        self.fail("java %d did not end in %d s" % (pid, timeout))

    def assert_ended_by_itself(self, rec):
        status = self.wait_java(rec)
        self.assertFalse(os.WIFSIGNALED(status),
                         "java ended by signal %d" % (os.WTERMSIG(status) if os.WIFSIGNALED(status) else 0))
        self.assertEqual(os.WEXITSTATUS(status), 0)

    def test_newer_updater_same_jre_while_the_application_runs(self):
        first = self.build("first", fh_version="10", jre_version="17")
        running = self.updater_output(self.run_wrapper(first, env=self.STAY, to_files=True))
        second = self.build("second", fh_version="11", jre_version="17")
        run = self.run_wrapper(second, to_files=True)
        self.assert_exit(run, 0)
        self.assertIn("[Extractor] Our FH version is newer than existing latest version", run.stdout)
        later = self.updater_output(run)
        done, status = os.waitpid(running["pid"], os.WNOHANG)
        self.assertEqual(done, 0, "the first java ended during the update: %s" % (
            "signal %d" % os.WTERMSIG(status) if os.WIFSIGNALED(status) else "exit %d" % os.WEXITSTATUS(status)))
        self.assertEqual(self.prop(later, "skstat_app_dir"), [self.mpath(fh(11))])
        self.assert_ended_by_itself(running)
        self.assert_ended_by_itself(later)
        self.assertEqual(self.app_folders(JRE_NAME), [jre(17)])
        self.assert_jre_installed(self.mpath(jre(17)))

    def test_two_wrappers_at_once(self):
        first = self.build("first", fh_version="10", jre_version="17")
        second = self.build("second", fh_version="10", jre_version="17")
        a = self.start(first, ["one"], env=self.STAY, to_files=True)
        b = self.start(second, ["two"], env=self.STAY, to_files=True)
        runs = [self.finish(a), self.finish(b)]
        recs = []
        for run in runs:
            self.assert_exit(run, 0)
            recs.append(self.updater_output(run))
        for rec in recs:
            self.assert_ended_by_itself(rec)
        self.assert_jre_installed(self.mpath(jre(17)))
        got = tree(self.mpath(fh(10)))
        self.assertEqual(got[wrapperkit.LAUNCH_FILE_NAME], self.launch())


class JavaCopy(WrapperCase):

    def test_first_launch_killed_during_the_copy(self):
        # bin/java is a script padded far beyond its exec line, so that
        # its copy takes a while; the first launch is killed while it runs.
        self.seed_fh(7)
        folder = self.seed_jre(5)
        java = os.path.join(folder, "bin", "java")
        with open(java, "r+b") as f:
            f.seek(0, os.SEEK_END)
            f.write(b"\n#")
            f.truncate(400 << 20)
        size = os.path.getsize(java)
        copy = os.path.join(folder, "bin", self.app)
        exe = self.build(fh_version="")
        started = self.start(exe)
        proc = started[0]
        deadline = time.time() + 60
        while time.time() < deadline and proc.poll() is None and os.listdir(os.path.dirname(java)) == ["java"]:
            time.sleep(0.001)
        time.sleep(0.02)
        self.assertIsNone(proc.poll(), "the first launch ended before it could be killed")
        proc.kill()
        self.finish(started, check_outside=False)
        self.assertTrue(not os.path.exists(copy) or os.path.getsize(copy) == size,
                        "a partial copy of java took its name")

        run = self.run_wrapper(exe)
        self.assert_exit(run, 0)
        self.assertNotIn("Launch Error", run.stdout)
        rec = self.updater_output(run)
        self.assertEqual(rec["argv"][0], copy)
        self.assertEqual(os.path.getsize(copy), size)
        self.assertEqual(stat.S_IMODE(os.stat(copy).st_mode) & 0o111, 0o111)


class PathPrograms(WrapperCase):

    def test_chmod_and_cp_on_the_path_never_run(self):
        # The working folder holds a chmod and a cp, and PATH names it as
        # "." or as an empty entry: the system's own programs still run.
        marker = self.path("out", "planted")
        script = "#!/bin/sh\necho \"$0 $*\" >> '%s'\nexit 0\n" % marker
        for name in ("chmod", "cp"):
            p = self.path("cwd", name)
            with open(p, "w") as f:
                f.write(script)
            os.chmod(p, 0o755)
        for i, path in enumerate([".:" + SYSPATH, ":" + SYSPATH, SYSPATH + ":."]):
            with self.subTest(path):
                shutil.rmtree(self.master, ignore_errors=True)
                exe = self.build(name="w%d" % i, app_version="3")
                run = self.run_wrapper(exe, path=path, check_outside=False)
                self.assert_exit(run, 0)
                self.assertFalse(os.path.exists(marker), open(marker).read() if os.path.exists(marker) else "")
                self.assertEqual(sorted(os.listdir(self.path("cwd"))), ["chmod", "cp"])
                self.assertIn("[ChMod] Executing chmod", run.stdout)
                self.assert_jre_copied(jre("00000000000"))
                self.updater_output(run)

    def test_sh_and_which_on_the_path_never_run(self):
        # The working folder holds an sh and a which, and PATH names it
        # first: java is still found along PATH, by the wrapper itself.
        marker = self.path("out", "planted")
        script = "#!/bin/sh\necho \"$0 $*\" >> '%s'\necho /nowhere/bin/java\n" % marker
        for name in ("sh", "which"):
            p = self.path("cwd", name)
            with open(p, "w") as f:
                f.write(script)
            os.chmod(p, 0o755)
        exe = self.build(app_version="3")
        run = self.run_wrapper(exe, path=".:" + SYSPATH, check_outside=False)
        self.assert_exit(run, 0)
        self.assertFalse(os.path.exists(marker), open(marker).read() if os.path.exists(marker) else "")
        self.assertEqual(sorted(os.listdir(self.path("cwd"))), ["sh", "which"])
        self.assertIn("[JRESearch] 'which java' returned '%s'\n" % os.path.join(FIX["sysjre"], "bin", "java"),
                      run.stdout)
        self.assert_jre_copied(jre("00000000000"))
        self.updater_output(run)

    def assert_jre_copied(self, folder):
        self.assertTrue(os.path.isfile(self.mpath(folder, "bin", "unpack200")))


class HomeInstallModes(WrapperCase):

    def test_perm_user_install_is_not_writable_by_others(self):
        # An earlier install left the shared directory and the master folder open.
        os.makedirs(SHARED_DIR, exist_ok=True)
        shared_mode = stat.S_IMODE(os.stat(SHARED_DIR).st_mode)
        self.addCleanup(os.chmod, SHARED_DIR, shared_mode)
        os.chmod(SHARED_DIR, 0o777)
        os.makedirs(self.master)
        os.chmod(self.master, 0o777)
        override = wrapperkit.png(20, 10)
        exe = self.build(app_version="3", extra_params=[("splash_image", base64.b64encode(override).decode())],
                         tail={"Install Type": "perm_user", "Can Override Splash": "1"})
        run = self.run_wrapper(exe, path=SYSPATH)
        self.assert_exit(run, 0)
        rec = self.updater_output(run)

        # (Other tests' wrappers may restrict the shared directory first, so
        # only its mode is looked at; the unit tests see the chmod line.)
        self.assertEqual(stat.S_IMODE(os.stat(SHARED_DIR).st_mode), 0o755)
        self.assertIn("[ChMod] Executing chmod 755 \"%s\"\n" % self.master, run.stdout)
        self.assertNotIn("chmod 777", run.stdout)
        for root, dirs, files in os.walk(self.master):
            for d in [root] + [os.path.join(root, n) for n in dirs]:
                self.assertEqual(stat.S_IMODE(os.stat(d).st_mode), 0o755, d)
        programs = [self.mpath(fh(10), wrapperkit.lzma_tool_name(BITS)),
                    self.mpath(fh(10), "nativesplash.png"),
                    self.mpath(jre("00000000000"), "bin", "java"),
                    self.mpath(jre("00000000000"), "bin", "unpack200"),
                    self.mpath(jre("00000000000"), "bin", self.app)]
        for p in programs:
            self.assertEqual(stat.S_IMODE(os.stat(p).st_mode), 0o755, p)
        with open(self.mpath(fh(10), "nativesplash.png"), "rb") as f:
            self.assertEqual(f.read(), override)
        self.assertEqual(rec["argv"][0], programs[-1])

    def test_nothing_is_writable_by_others_whatever_the_umask(self):
        # Started with the umask 000: the log file, the launch properties
        # file, the version file, every extracted file, what the LZMA tool,
        # unpack200 and java wrote, and the java copy give group and others
        # no write.
        from httpfixture import FileServer
        server = FileServer({"/Skelvane-%s-version.txt" % JRE_NAME: b"17\n"})
        self.addCleanup(server.close)
        exe = self.build(jre_version="17", app_version="3", tail={"Update URL": server.base})
        old = os.umask(0)
        try:
            run = self.run_wrapper(exe)
        finally:
            os.umask(old)
        self.assert_exit(run, 0)
        rec = self.updater_output(run)
        seen = set()
        for root, dirs, files in os.walk(self.master):
            for n in dirs + files:
                p = os.path.join(root, n)
                if os.path.islink(p):
                    continue
                seen.add(os.path.relpath(p, self.master).split("/")[0] if n.endswith(".log") else n)
                self.assertEqual(stat.S_IMODE(os.lstat(p).st_mode) & 0o022, 0,
                                 "%s is %o" % (p, stat.S_IMODE(os.lstat(p).st_mode)))
        props = self.props_files(self.mpath(fh(10)))
        self.assertEqual(len(props), 1)
        for name in ("logs", props[0], "Skelvane-%s-version.txt" % JRE_NAME, "modules", "classes.jsa",
                     self.app, "app.txt", wrapperkit.lzma_tool_name(BITS)):
            self.assertIn(name, seen)
        self.assertEqual(rec["argv"][0], self.mpath(jre(17), "bin", self.app))
        # The application itself is the user's program: it keeps the umask.
        self.assertEqual(rec["umask"], "0000")


if __name__ == "__main__":
    unittest.main()
