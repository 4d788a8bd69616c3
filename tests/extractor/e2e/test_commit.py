"""A component takes its name or the run does not commit: a rename that
fails (EXDEV from a preloaded shim, as across file systems or on a full
folder entry) or a file planted under the JRE's name keeps the updater out
and leaves no temp folder. What a run ended by a signal or a kill leaves is
removed, at once or by the next run."""
import os
import shutil
import signal
import unittest

from e2ekit import JRE_NAME, LZMA_NAME, WrapperCase, archive_url, small_jre_archive, version_url
from httpfixture import FileServer, Stall

KILL_SHIM = os.environ.get("E2E_KILL_SHIM", "")


def fh(v):
    return "Skelvane-Skelvane-%s-complete" % v


def jre(v):
    return "Skelvane-%s-%s-complete" % (JRE_NAME, v)


class FailedCommit(WrapperCase):

    def folders(self, name):
        return [e for e in self.app_folders(name) if os.path.isdir(self.mpath(e))]

    def test_a_component_that_does_not_take_its_name_keeps_the_updater_out(self):
        self.assertTrue(os.path.exists(KILL_SHIM), KILL_SHIM)
        app = lambda v: "Skelvane-%s-%s-complete" % (self.app, v)
        rows = [
            # label, seeded (updater 10, JRE 16), what fails, exit, line
            ("update, JRE rename fails", True, "fail jre", 0,
             "[Extractor] The JRE in %s could not take its name %s, so it is not installed\n"),
            ("update, file at the JRE's name", True, "file at jre", 0,
             "[Extractor] The JRE in %s could not take its name %s, so it is not installed\n"),
            ("update, application rename fails", True, "fail app", 0,
             "[Extractor] The application in %s could not take its name %s, so it is not installed\n"),
            ("first install, JRE rename fails", False, "fail jre", 1,
             "[Extractor] No JRE %s is installed to go on with\n" % JRE_NAME),
        ]
        for i, (label, seeded, failing, code, line) in enumerate(rows):
            with self.subTest(label):
                for e in self.entries():
                    p = self.mpath(e)
                    if os.path.isdir(p) and not os.path.islink(p):
                        shutil.rmtree(p)
                    else:
                        os.remove(p)
                if seeded:
                    self.seed_fh(10)
                    self.seed_jre(16)
                env = {"LD_PRELOAD": KILL_SHIM}
                if failing == "fail jre":
                    env["E2E_FAIL_RENAME"] = "/" + jre(17)
                elif failing == "fail app":
                    env["E2E_FAIL_RENAME"] = "/" + app(2)
                else:
                    self.write_master_file(jre(17), b"not a JRE")
                exe = self.build(name="w%d" % i, fh_version="11", jre_version="17", app_version="2")
                run = self.run_wrapper(exe, env=env)
                self.assert_exit(run, code)
                if "%s" in line:
                    self.assertIn(line.split("%s")[0], run.stdout)
                    temp = run.stdout.split(line.split("%s")[0], 1)[1].split(" ", 1)[0]
                    final = self.mpath(app(2) if failing == "fail app" else jre(17))
                    self.assertIn(line % (temp, final), run.stdout)
                else:
                    self.assertIn(line, run.stdout)
                if failing != "fail app":
                    self.assertNotIn("[Extractor] Renamed JRE folder to %s\n" % self.mpath(jre(17)),
                                     run.stdout)
                self.assertEqual(self.temp_folders(), [])
                # The updater does not take its name over what is not there.
                self.assertEqual(self.folders("Skelvane"), [fh(10)] if seeded else [])
                # A JRE that took its name whole stays, and so does the
                # application that took its name beside a JRE that did not.
                jres = [jre(16)] if seeded else []
                if failing == "fail app":
                    jres.append(jre(17))
                self.assertEqual(self.folders(JRE_NAME), jres)
                self.assertEqual(self.folders(self.app), [app(2)] if seeded and failing != "fail app" else [])
                if failing == "file at jre":
                    with open(self.mpath(jre(17)), "rb") as f:
                        self.assertEqual(f.read(), b"not a JRE")
                if code == 0:
                    # The run goes on with what is installed.
                    rec = self.updater_output(run)
                    self.assertEqual(self.prop(rec, "skstat_app_dir"), [self.mpath(fh(10))])
                    self.assertEqual(rec["argv"][0], self.mpath(jres[-1], "bin", self.app))
                else:
                    self.assert_no_java(run, wait=0.3)


class EndedRun(WrapperCase):

    def serve(self, routes):
        server = FileServer(routes)
        self.addCleanup(server.close)
        return server

    def test_a_signal_during_the_download_leaves_nothing(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal.Signals(sig).name):
                shutil.rmtree(self.master, ignore_errors=True)
                self.seed_fh(10)
                self.seed_jre(16)
                stall = Stall(small_jre_archive())
                server = self.serve({version_url(): b"17", archive_url("17"): stall})
                self.addCleanup(stall.release.set)
                exe = self.build(name="s%d" % sig, fh_version="11",
                                 tail={"Update URL": server.base})
                started = self.start(exe, to_files=True)
                self.assertTrue(stall.reached.wait(120), "the download never began")
                temps = self.temp_folders()
                self.assertEqual(len(temps), 2, temps)  # the updater's and the JRE's
                started[0].send_signal(sig)
                run = self.finish(started, timeout=60)
                stall.release.set()
                self.assert_exit(run, 128 + sig)
                self.assertIn("[Extractor] Ended by signal %d; cleaning up\n" % sig, run.stdout)
                self.assertEqual(self.temp_folders(), [])
                self.assertEqual(self.app_folders("Skelvane"), [fh(10)])
                self.assertEqual(self.app_folders(JRE_NAME), [jre(16)])
                self.assert_no_java(run, wait=0.3)

    def test_what_a_killed_run_left_goes_with_the_next_install(self):
        self.assertTrue(os.path.exists(KILL_SHIM), KILL_SHIM)
        self.seed_fh(10)
        self.seed_jre(16)
        # A launch killed during the java copy leaves its copy temp in the bin.
        old = self.build(name="old", fh_version="10")
        run = self.run_wrapper(old, env={"LD_PRELOAD": KILL_SHIM,
                                          "E2E_KILL_AT_RENAME": "/bin/" + self.app})
        self.assertEqual(run.returncode, -signal.SIGKILL, repr(run))
        bin_folder = self.mpath(jre(16), "bin")
        left = [n for n in os.listdir(bin_folder) if ".skcopy-" in n]
        self.assertEqual(len(left), 1, left)
        # An update removes it first, and is killed at its JRE's rename: it
        # leaves its own temp folders.
        new = self.build(name="new", fh_version="11", jre_version="17")
        run = self.run_wrapper(new, env={"LD_PRELOAD": KILL_SHIM,
                                          "E2E_KILL_AT_RENAME": "/" + jre(17)})
        self.assertEqual(run.returncode, -signal.SIGKILL, repr(run))
        self.assertIn("[Extractor] Removing %s, left by a run that has ended\n"
                      % os.path.join(bin_folder, left[0]), run.stdout)
        self.assertEqual([n for n in os.listdir(bin_folder) if ".skcopy-" in n], [])
        killed = self.temp_folders()
        self.assertEqual(len(killed), 2, killed)
        # The next install removes both, and only those.
        run = self.run_wrapper(new)
        self.assert_exit(run, 0)
        for name in killed:
            self.assertIn("[Extractor] Removing %s, left by a run that has ended\n" % self.mpath(name),
                          run.stdout)
        self.assertEqual(self.temp_folders(), [])
        # From the updater's rename on, its location is its app folder.
        self.assert_in_order(run.stdout, [
            "[Extractor] Renaming FH folder to %s\n" % self.mpath(fh(11)),
            "[Extractor] Recreating FH location\n",
            "[Extractor] LZMA path is %s\n" % self.mpath(fh(11), LZMA_NAME),
        ])
        self.assertEqual(self.app_folders("Skelvane"), [fh(10), fh(11)])
        self.assertEqual(self.app_folders(JRE_NAME), [jre(16), jre(17)])
        rec = self.updater_output(run)
        self.assertEqual(rec["argv"][0], self.mpath(jre(17), "bin", self.app))


if __name__ == "__main__":
    unittest.main()
