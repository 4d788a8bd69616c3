"""A component already installed under its name, by an earlier run or by
another run at the same moment, stays as it is: the run's own copy of it is
removed at once, without retries or a copy, and no temp folder is left. A
download that fails leaves the file it would have replaced as it was."""
import os
import unittest

from e2ekit import JRE_NAME, UPDATER_JAR, WrapperCase, tree, version_url
from httpfixture import FileServer, closed_port_url

FH10 = "Skelvane-Skelvane-10-complete"
JRE17 = "Skelvane-%s-17-complete" % JRE_NAME
VERSION_FILE = "Skelvane-%s-version.txt" % JRE_NAME


class ComponentInPlace(WrapperCase):

    def assert_kept_in_place(self, run):
        self.assert_exit(run, 0)
        self.assertNotIn("Could not rename", run.stdout)
        self.assertNotIn("Can do no better than a copy", run.stdout)
        self.assertIn("is already in place; removing", run.stdout)
        self.assertEqual(self.temp_folders(), [])

    def test_update_carrying_the_same_jre(self):
        first = self.build("first", fh_version="10", jre_version="17")
        self.updater_output(self.run_wrapper(first))
        jre_inode = os.stat(self.mpath(JRE17, "lib", "modules")).st_ino
        second = self.build("second", fh_version="11", jre_version="17")
        run = self.run_wrapper(second)
        self.assert_kept_in_place(run)
        self.assertIn("[Rename] '%s' is already in place; removing '" % self.mpath(JRE17), run.stdout)
        self.assertEqual(self.app_folders(JRE_NAME), [JRE17])
        self.assertEqual(os.stat(self.mpath(JRE17, "lib", "modules")).st_ino, jre_inode)
        self.assert_jre_installed(self.mpath(JRE17))
        rec = self.updater_output(run)
        self.assertEqual(self.prop(rec, "skstat_app_dir"), [self.mpath("Skelvane-Skelvane-11-complete")])

    def test_unreachable_server_keeps_the_version_file(self):
        # A newer application with the same updater: the updater folder is
        # in place, and the version file there survives a server that
        # cannot be reached.
        server = FileServer({version_url(): b"17"})
        self.addCleanup(server.close)
        first = self.build("first", jre_version="17", app_version="1", tail={"Update URL": server.base})
        self.updater_output(self.run_wrapper(first))
        with open(self.mpath(FH10, VERSION_FILE), "rb") as f:
            self.assertEqual(f.read(), b"17")
        second = self.build("second", jre_version="17", app_version="2",
                            tail={"Update URL": closed_port_url()})
        run = self.run_wrapper(second)
        self.assert_kept_in_place(run)
        self.assertIn("[HttpDownloader] curl_easy_perform() failed", run.stderr)
        with open(self.mpath(FH10, VERSION_FILE), "rb") as f:
            self.assertEqual(f.read(), b"17")
        self.assertEqual([n for n in os.listdir(self.mpath(FH10)) if ".skdl-" in n], [])
        self.assertEqual(self.app_folders(self.app), ["Skelvane-%s-1-complete" % self.app,
                                                      "Skelvane-%s-2-complete" % self.app])
        self.updater_output(run)

    def test_several_first_runs_at_once(self):
        server = FileServer({version_url(): b"17\n"})
        self.addCleanup(server.close)
        exes = [self.build("w%d" % i, jre_version="17", app_version="2",
                           tail={"Update URL": server.base}) for i in range(4)]
        started = [self.start(exe, [str(i)]) for i, exe in enumerate(exes)]
        runs = [self.finish(s) for s in started]
        for i, run in enumerate(runs):
            self.assert_exit(run, 0)
            self.assertNotIn("Could not rename", run.stdout)
            self.assertEqual(self.updater_output(run)["args"][1:], [str(i)])
        self.assertEqual(self.temp_folders(), [])
        self.assertEqual(self.app_folders("Skelvane"), [FH10])
        self.assertEqual(self.app_folders(JRE_NAME), [JRE17])
        self.assertEqual(self.app_folders(self.app), ["Skelvane-%s-2-complete" % self.app])
        self.assert_jre_installed(self.mpath(JRE17))
        self.assertEqual(tree(self.mpath(FH10))["E2EUpdater.jar"], UPDATER_JAR)


if __name__ == "__main__":
    unittest.main()
