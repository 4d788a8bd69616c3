"""Names: the App Name and the JRE name reach the cp and chmod programs
only as arguments of their own, so quotes, "$(...)", backquotes and ';' in
them run nothing and the install works; an empty JRE name still works; a
name that would lead out of the master folder is refused."""
import os
import shutil
import unittest

from e2ekit import FIX, WrapperCase

SYSPATH = os.path.join(FIX["sysjre"], "bin") + ":/usr/bin:/bin"
ODD = ' $(touch pwned1) `touch pwned2` ";touch pwned3;" \'x\''


class Names(WrapperCase):

    def test_app_and_jre_names_with_shell_words(self):
        self.app += ODD      # the master folder, the java copy and the app folder carry it
        self.master = self.master + ODD
        jre_name = "J" + ODD
        exe = self.build(app_version="2", params=[("jre_name", jre_name)])
        run = self.run_wrapper(exe, path=SYSPATH)
        self.assert_exit(run, 0)
        jre = "Skelvane-%s-00000000000-complete" % jre_name
        self.assertEqual(self.app_folders(jre_name), [jre])
        self.assertEqual(self.app_folders(self.app), ["Skelvane-%s-2-complete" % self.app])
        rec = self.updater_output(run)
        self.assertEqual(rec["argv"][0], self.mpath(jre, "bin", self.app))
        for home in (self.path("cwd"), self.path("home"), self.master, self.mpath(jre)):
            for n in ("pwned1", "pwned2", "pwned3"):
                self.assertFalse(os.path.exists(os.path.join(home, n)), os.path.join(home, n))

    def test_no_jre_name(self):
        # Without a jre_name pair or an override file the JRE name is empty:
        # the JRE folder is named with an empty name field and still found.
        exe = self.build(params=[])
        run = self.run_wrapper(exe, path=SYSPATH)
        self.assert_exit(run, 0)
        self.assertIn("the JRE name is empty", run.stdout)
        self.assertIn("Skelvane--00000000000-complete", self.entries())
        rec = self.updater_output(run)
        self.assertEqual(rec["argv"][0], self.mpath("Skelvane--00000000000-complete", "bin", self.app))

    def test_names_that_leave_the_master_folder_are_refused(self):
        # An App Name or a JRE name with '/' or '..' would name folders
        # outside the master folder (here: beside it in the shared
        # directory, through folders that exist); nothing is installed.
        shared = os.path.dirname(self.master)
        escaped = self.app + "X"
        for p in (os.path.join(shared, escaped), os.path.join(shared, escaped + "-00000000000-complete")):
            self.addCleanup(shutil.rmtree, p, True)
        cases = [("App Name", dict(tail={"App Name": self.app + "/../" + escaped}),
                  "[Extractor] App Name invalid (contains '/' or '..')\n"),
                 ("JRE name", dict(params=[("jre_name", "Skelvane-10-complete/../../" + escaped)]),
                  "[Extractor] JRE name invalid (contains '/' or '..')\n"),
                 ("JRE name ..", dict(params=[("jre_name", "..")]),
                  "[Extractor] JRE name invalid (contains '/' or '..')\n")]
        for label, kw, line in cases:
            with self.subTest(label):
                shutil.rmtree(self.master, ignore_errors=True)
                self.seed_fh(10)   # folders the names pass through
                exe = self.build(name=label.replace(" ", "_"), app_version="2", **kw)
                run = self.run_wrapper(exe, path=SYSPATH)
                self.assert_exit(run, 1)
                self.assertIn(line, run.stdout)
                self.assertLessEqual(set(self.entries()), {"Skelvane-Skelvane-10-complete", "logs"})
                self.assertEqual([e for e in os.listdir(shared) if escaped in e], [])
                self.assert_no_java(run, wait=0.5)


if __name__ == "__main__":
    unittest.main()
