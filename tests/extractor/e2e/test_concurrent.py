"""Two wrappers of the same application started at the same moment on an
empty master folder: both succeed and every installed file is whole."""
import os
import unittest

from e2ekit import (JRE_NAME, LZMA_NAME, LZMA_TOOL, SPLASH, UPDATER_JAR, WrapperCase, archive_url,
                    small_jre_archive, tree, version_url)
from httpfixture import FileServer


class TwoAtOnce(WrapperCase):

    def test_two_carried_installs_at_once(self):
        # The carried way asks for the version file only (for proxy detection).
        server = FileServer({version_url(): b"17\n"})
        self.addCleanup(server.close)
        app_files = {"app.txt": b"x" * 100000}
        first = self.build("first", jre_version="17", app_version="2", app_files=app_files,
                           tail={"Update URL": server.base})
        second = self.build("second", jre_version="17", app_version="2", app_files=app_files,
                            tail={"Update URL": server.base})
        a = self.start(first, ["one"])
        b = self.start(second, ["two"])
        run_a, run_b = self.finish(a), self.finish(b)
        self.assert_exit(run_a, 0)
        self.assert_exit(run_b, 0)
        for run, word in ((run_a, "one"), (run_b, "two")):
            rec = self.updater_output(run)
            self.assertEqual(rec["args"][1:], [word])

        fh = "Skelvane-Skelvane-10-complete"
        self.assertEqual(self.app_folders("Skelvane"), [fh])
        got = tree(self.mpath(fh))
        self.assertEqual(got["E2EUpdater.jar"], UPDATER_JAR)
        self.assertEqual(got[LZMA_NAME], LZMA_TOOL)
        self.assertEqual(got["nativesplash.png"], SPLASH)
        self.assertEqual(got["SkelvaneLaunch"], self.launch())
        self.assertEqual(got["Skelvane-%s-version.txt" % JRE_NAME], b"17\n")
        self.assertEqual(server.requests, [version_url()] * 2)
        jre = "Skelvane-%s-17-complete" % JRE_NAME
        self.assertEqual(self.app_folders(JRE_NAME), [jre])
        self.assert_jre_installed(self.mpath(jre))
        app = tree(self.mpath("Skelvane-%s-2-complete" % self.app))
        self.assertEqual(app["app.txt"], app_files["app.txt"])
        self.assertEqual(app["AppVersion"], b"2")



class SixteenAtOnce(WrapperCase):

    def test_sixteen_first_installs_at_once_each_sweeping(self):
        # Each run sweeps the master folder for what ended runs left while
        # the others hold their temp folders: none may lose one it holds.
        server = FileServer({version_url(): b"17", archive_url("17"): small_jre_archive()})
        self.addCleanup(server.close)
        app_files = {"app.txt": b"y" * 50000}
        exes = [self.build("w%d" % i, app_version="2", app_files=app_files,
                           tail={"Update URL": server.base}) for i in range(16)]
        started = [self.start(exe, ["r%d" % i], to_files=True) for i, exe in enumerate(exes)]
        runs = [self.finish(s, timeout=300) for s in started]
        for i, run in enumerate(runs):
            self.assert_exit(run, 0)
            self.assertNotIn("left by a run that has ended", run.stdout)
            self.assertEqual(self.updater_output(run)["args"][1:], ["r%d" % i])
        self.assertEqual(self.temp_folders(), [])
        fh = "Skelvane-Skelvane-10-complete"
        self.assertEqual(self.app_folders("Skelvane"), [fh])
        got = tree(self.mpath(fh))
        self.assertEqual(got["E2EUpdater.jar"], UPDATER_JAR)
        self.assertEqual(got[LZMA_NAME], LZMA_TOOL)
        self.assertEqual(got["Skelvane-%s-version.txt" % JRE_NAME], b"17")
        jre = "Skelvane-%s-17-complete" % JRE_NAME
        self.assertEqual(self.app_folders(JRE_NAME), [jre])
        self.assertTrue(os.path.isfile(self.mpath(jre, "bin", "java")))
        self.assertEqual([n for n in os.listdir(self.mpath(jre, "bin")) if ".skcopy-" in n], [])
        app = tree(self.mpath("Skelvane-%s-2-complete" % self.app))
        self.assertEqual(app["app.txt"], app_files["app.txt"])


if __name__ == "__main__":
    unittest.main()
