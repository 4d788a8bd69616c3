"""Updates that do not finish: killed between the updater and the JRE, or
stopped by a full disk. The next run completes the update, a failed run
leaves no temp folder and no less free space, and the installation that
was there goes on starting."""
import ctypes
import os
import shutil
import signal
import unittest

from e2ekit import (FIX, JRE_NAME, JRE_PACKED, SYSTEM_PATH, WrapperCase, archive_url, small_jre_archive,
                    version_url)
from httpfixture import FileServer

KILL_SHIM = os.environ.get("E2E_KILL_SHIM", "")
NO_SPACE = "No space left on device"


def fh(v):
    return "Skelvane-Skelvane-%s-complete" % v


def jre(v):
    return "Skelvane-%s-%s-complete" % (JRE_NAME, v)


class InterruptedUpdate(WrapperCase):
    """Updater 11 and JRE 17 over updater 10 and JRE 16, carried or
    downloaded: the first run ends at the JRE's rename, the second one must
    install JRE 17 and start updater 11 on it."""

    def serve(self, routes):
        server = FileServer(routes)
        self.addCleanup(server.close)
        return server

    def test_rerun_completes_an_update_stopped_at_the_jre(self):
        self.assertTrue(os.path.exists(KILL_SHIM), KILL_SHIM)
        rows = [
            # label, carried JRE version, what the server gives, how the first run ends
            ("carried, killed", "17", None, "kill"),
            ("downloaded, killed", "", "serve", "kill"),
            ("downloaded, archive missing", "", "no archive", "exit"),
        ]
        for i, (label, carried, server_kind, ending) in enumerate(rows):
            with self.subTest(label):
                shutil.rmtree(self.master, ignore_errors=True)
                self.seed_fh(10)
                self.seed_jre(16)
                routes = {version_url(): b"17", archive_url("17"): small_jre_archive()}
                if server_kind == "no archive":
                    del routes[archive_url("17")]
                server = self.serve(routes)
                exe = self.build(name="w%d" % i, fh_version="11", jre_version=carried,
                                 tail={"Update URL": server.base})
                env = {"LD_PRELOAD": KILL_SHIM, "E2E_KILL_AT_RENAME": "/" + jre(17)}
                run = self.run_wrapper(exe, env=env)
                if ending == "kill":
                    self.assertEqual(run.returncode, -signal.SIGKILL, repr(run))
                else:
                    self.assert_exit(run, 1)
                    self.assertEqual(self.temp_folders(), [])
                self.assertEqual(self.app_folders("Skelvane"), [fh(10)])
                self.assertEqual(self.app_folders(JRE_NAME), [jre(16)])
                self.assert_no_java(run, wait=0.3)

                server.routes[archive_url("17")] = small_jre_archive()
                run = self.run_wrapper(exe)
                self.assert_exit(run, 0)
                self.assertIn("[Extractor] Our FH version is newer than existing latest version "
                              "so will extract and run\n", run.stdout)
                # What the killed run left is removed by this one.
                self.assertEqual(self.temp_folders(), [])
                self.assertEqual(self.app_folders("Skelvane"), [fh(10), fh(11)])
                self.assertEqual(self.app_folders(JRE_NAME), [jre(16), jre(17)])
                if carried:
                    self.assert_jre_installed(self.mpath(jre(17)))
                rec = self.updater_output(run)
                self.assertEqual(self.prop(rec, "skstat_app_dir"), [self.mpath(fh(11))])
                self.assertEqual(rec["argv"][0], self.mpath(jre(17), "bin", self.app))


# ---- a small file system of its own -------------------------------------------------

CLONE_NEWNS = 0x00020000
MS_REC = 16384
MS_PRIVATE = 1 << 18
MNT_DETACH = 2


class FullDisk(WrapperCase):
    """The master folder is a small tmpfs in a mount namespace of this test
    process alone (its children, the wrappers, share it)."""

    @classmethod
    def setUpClass(cls):
        if os.getuid() != 0:
            raise unittest.SkipTest("mounting a tmpfs needs root (uid %d)" % os.getuid())
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.unshare(CLONE_NEWNS) != 0:
            raise unittest.SkipTest("no private mount namespace: %s" % os.strerror(ctypes.get_errno()))
        if libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0:
            raise unittest.SkipTest("mounts cannot be made private: %s" % os.strerror(ctypes.get_errno()))
        cls.libc = libc

    def mount_master(self, megabytes, inodes=None):
        os.makedirs(self.master)
        options = ("size=%dm,mode=755" % megabytes + (",nr_inodes=%d" % inodes if inodes else "")).encode()
        if self.libc.mount(b"tmpfs", self.master.encode(), b"tmpfs", 0, options) != 0:
            self.fail("tmpfs not mounted: %s" % os.strerror(ctypes.get_errno()))
        self.addCleanup(self.unmount_master)

    def unmount_master(self):
        if os.path.ismount(self.master):
            self.libc.umount2(self.master.encode(), MNT_DETACH)
            os.rmdir(self.master)

    def free_bytes(self):
        st = os.statvfs(self.master)
        return st.f_bavail * st.f_frsize

    def log_bytes(self):
        """Space the log files take: every run adds one."""
        logs = self.mpath("logs")
        return sum(-(-os.path.getsize(os.path.join(logs, n)) // 4096) * 4096
                   for n in os.listdir(logs))

    def test_failed_update_leaves_the_space_and_the_old_install(self):
        rows = [
            # label, tmpfs MB, JRE way, what fails, message
            ("carried archive does not fit", 10, "carried",
             "\t[ExtractArchiveFile] *************************** Unable to write to target file\n"),
            ("carried archive cannot be decompressed", 30, "carried",
             "\t[ExtractArchiveFile] *************************** The LZMA tool failed on "),
            ("carried JRE files do not fit", 60, "carried",
             "\t[ExtractArchiveFile] *************************** Unable to write to target file\n"),
            ("downloaded archive cannot be decompressed", 30, "download",
             "[JREDownload] Failed to decompress JRE archive\n"),
            ("downloaded archive does not fit", 10, "download",
             "[JREDownload] Failed to download JRE\n"),
            # The JRE on PATH does not fit: its copy is removed, and the
            # download way's archive does not fit either once unpacked.
            ("JRE found on PATH does not fit", 20, "path",
             "[JRESearch] The copy of %s in " % FIX["jre_dir"]),
        ]
        for i, (label, megabytes, way, message) in enumerate(rows):
            with self.subTest(label):
                self.unmount_master()
                shutil.rmtree(self.master, ignore_errors=True)
                self.mount_master(megabytes)
                self.seed_fh(10)
                self.seed_jre(16)
                old = self.build(name="old%d" % i, fh_version="10")
                run = self.run_wrapper(old)
                self.assert_exit(run, 0)
                self.updater_output(run)
                free, logs = self.free_bytes(), self.log_bytes()

                server = FileServer({version_url(): b"17", archive_url("17"): JRE_PACKED})
                self.addCleanup(server.close)
                new = self.build(name="new%d" % i, fh_version="11",
                                 jre_version="17" if way == "carried" else "",
                                 tail={"Update URL": server.base})
                if way == "path":
                    run = self.run_wrapper(new, path=os.path.join(FIX["jre_dir"], "bin") + ":" + SYSTEM_PATH,
                                           env={"E2E_COMPAT_EXIT": "72"})
                    # cp fails on the full disk; the walk finds what is short.
                    self.assertRegex(run.stdout, r"\[JRESearch\] cp returned [1-9]\d*\n")
                    self.assertRegex(run.stdout, r"\[JRESearch\] The (file \S+ holds \d+ of \d+ bytes|"
                                                 r"(file|folder) \S+ is missing from the copy)\n")
                    self.assertIn("[JREDownload] Failed to pick up any existing system JRE, will download\n",
                                  run.stdout)
                else:
                    run = self.run_wrapper(new)
                self.assert_exit(run, 1)
                self.assertIn(message, run.stdout)
                # The wrapper's lines or the downloader's (on standard error).
                self.assertIn(NO_SPACE, run.stdout + run.stderr)
                self.assertEqual(self.temp_folders(), [])
                self.assertEqual(self.app_folders("Skelvane"), [fh(10)])
                self.assertEqual(self.app_folders(JRE_NAME), [jre(16)])
                self.assertEqual(free - (self.log_bytes() - logs), self.free_bytes())
                self.assert_no_java(run, wait=0.3)

                run = self.run_wrapper(old)
                self.assert_exit(run, 0)
                rec = self.updater_output(run)
                self.assertEqual(self.prop(rec, "skstat_app_dir"), [self.mpath(fh(10))])
                self.assertEqual(rec["argv"][0], self.mpath(jre(16), "bin", self.app))

    def test_a_folder_or_file_that_cannot_be_made_gives_the_reason(self):
        # Inodes run out at every step of a first install of the updater, a
        # downloaded JRE and the application: each line that reports a folder or file it could
        # not make gives the system's reason, and a run that fails says why.
        cannot_make = ("Unable to create", "unable to open file for writing", "Unable to open destination file",
                       "Unable to write Launch Properties file", "for writing")
        reasons = tuple(": " + os.strerror(e) for e in range(1, 134))
        # Lines of the JVM that the install runs (its class data dump), not the wrapper's.
        jvm_own = ("Unable to create shared archive file",)
        server = FileServer({version_url(): b"16", archive_url("16"): small_jre_archive()})
        self.addCleanup(server.close)
        exe = self.build(name="inodes", app_version="3", tail={"Update URL": server.base})

        def install(inodes):
            self.unmount_master()
            shutil.rmtree(self.master, ignore_errors=True)
            self.mount_master(10, inodes)
            return self.run_wrapper(exe)

        run = install(None)
        self.assert_exit(run, 0)
        self.updater_output(run)
        st = os.statvfs(self.master)
        used = st.f_files - st.f_ffree
        failed, seen = 0, set()
        for inodes in range(2, used + 1):
            with self.subTest(inodes=inodes):
                run = install(inodes)
                text = run.stdout + run.stderr
                lines = [l for l in text.splitlines()
                         if (any(m in l for m in cannot_make) or ("] Writing " in l and " failed: " in l))
                         and not any(m in l for m in jvm_own)]
                for line in lines:
                    self.assertTrue(line.endswith(reasons), line)
                    seen.add(line.split(None, 1)[-1])
                if run.returncode != 0:
                    # What ran out is named, whatever a step that met it later says.
                    failed += 1
                    self.assertTrue([l for l in lines if l.endswith(": " + NO_SPACE)], text[-3000:])
        self.assertGreater(failed, 3)
        self.assertIn("[Extractor] Unable to create FH Temp folder - assuming elevation required: " + NO_SPACE, seen)


if __name__ == "__main__":
    unittest.main()
