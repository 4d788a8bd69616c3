"""The system-JRE way: "which java" finds a JRE folder on PATH whose
bin/java runs the fixture JRE's java and whose bin/unpack200 is the stand-in;
the compatibility class decides whether it is copied or a JRE is
downloaded."""
import os
import re
import resource
import shutil
import signal
import unittest

from e2ekit import (BITS, FIX, JRE_NAME, KEY, LZMA_TOOL, SPLASH, WrapperCase, archive_url,
                    p2writer, small_jre_archive, tree, version_url, wrapperkit)
from httpfixture import FileServer

SYSJRE = FIX["sysjre"]
SYS_VERSION = "00000000000"
STANDIN_FAIL = b"UNPACK200-STANDIN-FAIL"


class SystemJre(WrapperCase):

    def path_with(self, bindir):
        return bindir + ":/usr/bin:/bin"

    def serve_small_jre(self, version="31"):
        server = FileServer({version_url(): version.encode() + b"\n",
                             archive_url(version): small_jre_archive()})
        self.addCleanup(server.close)
        return server

    def test_compatible_jre_is_copied_and_used(self):
        # Found directly on PATH, through a chain of two links, and through a
        # relative link.
        links = self.path("data", "links")
        os.makedirs(os.path.join(links, "a"))
        os.makedirs(os.path.join(links, "b"))
        os.symlink(os.path.join(links, "b", "java"), os.path.join(links, "a", "java"))
        os.symlink(os.path.join(SYSJRE, "bin", "java"), os.path.join(links, "b", "java"))
        rel = self.path("data", "rel")
        os.makedirs(rel)
        os.symlink(SYSJRE, os.path.join(rel, "jre"))
        os.symlink("jre/bin/java", os.path.join(rel, "java"))
        cases = [("direct", os.path.join(SYSJRE, "bin"), 0, SYSJRE),
                 ("two links", os.path.join(links, "a"), 2, SYSJRE),
                 ("relative link", rel, 1, os.path.join(rel, "jre"))]
        for label, bindir, followed, candidate_folder in cases:
            with self.subTest(label):
                shutil.rmtree(self.master, ignore_errors=True)
                exe = self.build(name="w" + str(followed))
                run = self.run_wrapper(exe, ["x"], path=self.path_with(bindir),
                                       env={"E2E_COMPAT_EXIT": "72"})
                self.assert_exit(run, 0)
                self.assertEqual(run.stdout.count("[JRESearch] Followed link "), followed)
                self.assertIn("[JRESearch] Final possibleJavaExe is %s\n" % candidate_folder, run.stdout)
                jre = "Skelvane-%s-%s-complete" % (JRE_NAME, SYS_VERSION)
                self.assertEqual(self.app_folders(JRE_NAME), [jre])
                got = tree(self.mpath(jre))
                want = tree(SYSJRE)
                for rel in want:
                    self.assertEqual(got.get(rel), want[rel], rel)
                self.assertEqual(set(got) - set(want), {"bin/" + self.app})

                # The compatibility test: the candidate java with the
                # compatibility class; jre_name is the candidate's path.
                compat = self.wait_json(run.compat_out, run=run)
                candidate = os.path.join(candidate_folder, "bin", "java")
                # the updater of this run, still in its temp folder: it takes
                # its name once the JRE is in place
                fh = re.search(r"\[Extractor\] FH temp is (\S+)\n", run.stdout).group(1)
                self.assertEqual(compat["argv"], [candidate, "-cp", os.path.join(fh, "E2EUpdater.jar"),
                                                  "E2ECompat", compat["args"][0], "x"])
                self.assertEqual(self.prop(compat, "skstat_jre_name")[-1], candidate)
                self.assertEqual(self.prop(compat, "skstat_jvm_options_count"), [])
                self.assertIn("Not a private JRE (no need to check for LSO file)", run.stdout)
                # the log file closes before the test's java starts
                log = self.log_text()
                self.assertIn("[Extractor] Checking for existing system JRE %s\n" % candidate, log)
                self.assertNotIn("[JRESearch] JRE is valid, copying...", log)
                self.assertIn("[JRESearch] JRE is valid, copying...\n", run.stdout)

                # The launch: the copy named after the application.
                rec = self.updater_output(run)
                self.assertEqual(rec["argv"][0], self.mpath(jre, "bin", self.app))
                self.assertEqual(rec["argv"][-1], "x")
                # the test's and the launch's properties files, in the folder
                # the updater's temp folder became
                self.assertEqual(len(self.props_files(self.mpath("Skelvane-Skelvane-10-complete"))), 2)
                self.assertEqual(self.temp_folders(), [])

    def test_a_copy_that_is_not_whole_is_removed_and_the_jre_downloaded(self):
        # cp of a JRE whose libjvm is larger than the file-size limit of the
        # run: cp is ended by SIGXFSZ with the library cut short. The copy is
        # removed with its reason and the run goes on the download way.
        server = self.serve_small_jre("35")
        exe = self.build(tail={"Update URL": server.base})
        jre_bin = os.path.join(FIX["jre_dir"], "bin")
        limit = 4 << 20
        run = self.run_wrapper(exe, path=self.path_with(jre_bin), env={"E2E_COMPAT_EXIT": "72"},
                               preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE,
                                                                     (limit, limit)))
        self.assert_exit(run, 0)
        self.assertIn("[JRESearch] JRE is valid, copying...\n", run.stdout)
        self.assertIn("was ended by SIGXFSZ (signal %d)\n" % signal.SIGXFSZ, run.stdout)
        self.assertIn("[JRESearch] cp returned -1\n", run.stdout)
        self.assertIn("[JRESearch] The copy of %s in " % FIX["jre_dir"], run.stdout)
        self.assertIn("[JREDownload] Failed to pick up any existing system JRE, will download\n",
                      run.stdout)
        self.assertEqual(server.requests, [version_url(), archive_url("35")])
        self.assertEqual(self.app_folders(JRE_NAME), ["Skelvane-%s-35-complete" % JRE_NAME])
        self.assertEqual(self.temp_folders(), [])
        rec = self.updater_output(run)
        self.assertEqual(rec["argv"][0], self.mpath("Skelvane-%s-35-complete" % JRE_NAME, "bin", self.app))

    def test_a_link_that_leads_nowhere_in_the_home_does_not_refuse_a_whole_copy(self):
        # A JDK package without its documentation leaves links in the home
        # that lead nowhere: cp reports them and fails, yet every file
        # arrived, so the copy is the JRE.
        home = self.path("data", "home-with-dangling-link")
        shutil.copytree(SYSJRE, home)
        os.makedirs(os.path.join(home, "legal"))
        os.symlink("/nonexistent/docs/LICENSE", os.path.join(home, "legal", "LICENSE"))
        exe = self.build()
        run = self.run_wrapper(exe, ["x"], path=self.path_with(os.path.join(home, "bin")),
                               env={"E2E_COMPAT_EXIT": "72"})
        self.assert_exit(run, 0)
        self.assertRegex(run.stdout, r"\[JRESearch\] cp returned [1-9]\d*\n")
        self.assertIn("[JRESearch] %s is a link that leads nowhere; nothing to copy\n"
                      % os.path.join(home, "legal", "LICENSE"), run.stdout)
        self.assertNotIn("is not whole", run.stdout)
        jre = "Skelvane-%s-%s-complete" % (JRE_NAME, SYS_VERSION)
        self.assertEqual(self.app_folders(JRE_NAME), [jre])
        got, want = tree(self.mpath(jre)), tree(SYSJRE)
        self.assertEqual(set(got) - set(want), {"bin/" + self.app, "legal/"})
        for rel in want:
            self.assertEqual(got.get(rel), want[rel], rel)
        rec = self.updater_output(run)
        self.assertEqual(rec["argv"][0], self.mpath(jre, "bin", self.app))

    def test_incompatible_jre_leads_to_download(self):
        server = self.serve_small_jre("31")
        exe = self.build(tail={"Update URL": server.base})
        run = self.run_wrapper(exe, path=self.path_with(os.path.join(SYSJRE, "bin")),
                               env={"E2E_COMPAT_EXIT": "3"})
        self.assert_exit(run, 0)
        self.assertIn("[JRESearch] JRE failed compatibility test\n", run.stdout)
        self.assertEqual(server.requests, [version_url(), archive_url("31")])
        self.assertEqual(self.app_folders(JRE_NAME), ["Skelvane-%s-31-complete" % JRE_NAME])
        self.wait_json(run.compat_out, run=run)
        rec = self.updater_output(run)
        self.assertEqual(rec["argv"][0], self.mpath("Skelvane-%s-31-complete" % JRE_NAME, "bin", self.app))

    def test_no_java_on_path_never_runs_a_java_of_the_working_folder(self):
        # "which java" finds nothing; a JRE folder lying in the working folder
        # (bin/java that would pass the test, bin/unpack200) is not run: the
        # JRE is downloaded.
        tools = self.path("data", "tools")
        os.makedirs(tools)
        for program in ("/bin/sh", "/usr/bin/which"):
            os.symlink(program, os.path.join(tools, os.path.basename(program)))
        workdir = self.path("data", "workdir")
        shutil.copytree(SYSJRE, workdir)
        before = tree(workdir)
        server = self.serve_small_jre("34")
        exe = self.build(tail={"Update URL": server.base})
        run = self.run_wrapper(exe, path=tools, cwd=workdir, env={"E2E_COMPAT_EXIT": "72"})
        self.assert_exit(run, 0)
        self.assertIn("[JRESearch] 'which java' returned ''\n", run.stdout)
        self.assertNotIn("[JRESearch] Looking at JRE", run.stdout)
        self.assertFalse(os.path.exists(run.compat_out), "the working folder's java ran:\n%r" % run)
        self.assertEqual(server.requests, [version_url(), archive_url("34")])
        self.assertEqual(self.app_folders(JRE_NAME), ["Skelvane-%s-34-complete" % JRE_NAME])
        self.assertEqual(tree(workdir), before)
        self.updater_output(run)

    def test_autotest_fakes_the_candidate(self):
        # wrapper_autotest: the candidate is /opt/JRE_SKAutoTest, which does
        # not exist here, so the JRE on PATH is not used and one is downloaded.
        server = self.serve_small_jre("33")
        exe = self.build(extra_params=[("wrapper_autotest", "")], tail={"Update URL": server.base})
        run = self.run_wrapper(exe, path=self.path_with(os.path.join(SYSJRE, "bin")))
        self.assert_exit(run, 0)
        self.assertIn("AutoTesting - will fake possible jave exe to '/opt/JRE_SKAutoTest/bin/java'\n",
                      run.stdout)
        self.assertIn("[JRESearch] Final possibleJavaExe is /opt/JRE_SKAutoTest\n", run.stdout)
        self.assertEqual(self.app_folders(JRE_NAME), ["Skelvane-%s-33-complete" % JRE_NAME])
        self.assertFalse(os.path.exists(run.compat_out))
        self.updater_output(run)

    def test_launch_file_versions_in_the_compatibility_test(self):
        # Below version 3 the launch file has no compatibility class: java
        # gets no main class, fails, and the JRE is downloaded instead.
        server = self.serve_small_jre("32")
        for version in range(1, 7):
            with self.subTest(version=version):
                shutil.rmtree(self.master, ignore_errors=True)
                launch = self.launch(version=version, post_install="Post", pre_uninstall="Pre",
                                     app_jvm_options=["-Dunused=1"], must_fork=True,
                                     extra_args=["extra"])
                exe = self.build(name="v%d" % version, launch=launch,
                                 tail={"Update URL": server.base})
                run = self.run_wrapper(exe, ["u"], path=self.path_with(os.path.join(SYSJRE, "bin")))
                self.assert_exit(run, 0)
                rec = self.updater_output(run)
                self.assertEqual(rec["args"][1:], ["extra", "u"])
                expected = SYS_VERSION if version >= 3 else "32"
                self.assertEqual(self.app_folders(JRE_NAME),
                                 ["Skelvane-%s-%s-complete" % (JRE_NAME, expected)])
                if version >= 3:
                    self.assertIn("[Extractor] Read JRE compatibility class E2ECompat\n", run.stdout)
                    compat = self.wait_json(run.compat_out, run=run)
                    self.assertEqual(compat["args"][1:], ["extra", "u"])
                else:
                    self.assertFalse(os.path.exists(run.compat_out))

    def test_pack200_entry_of_the_application(self):
        cases = [("unpacked", b"packed jar", 0), ("no output", STANDIN_FAIL + b" jar", 101)]
        for label, data, code in cases:
            with self.subTest(label):
                shutil.rmtree(self.master, ignore_errors=True)
                # Entry 6 a pack200 entry of its own, entry 7 a plain file.
                entries = wrapperkit.updater_entries(LZMA_TOOL, SPLASH, self.updater_files(), "10",
                                                     KEY, BITS)
                entries += [p2writer.pack200_entry("lib/x.jar", data),
                            p2writer.file_entry("AppVersion", "4")]
                exe = self.build(name="p%d" % code, app_version="4", entries=entries)
                run = self.run_wrapper(exe, path=self.path_with(os.path.join(SYSJRE, "bin")))
                self.assert_exit(run, code)
                folder = self.mpath("Skelvane-%s-4-complete" % self.app)
                if code == 0:
                    self.assertEqual(tree(folder), {"lib/": None, "lib/x.jar": data,
                                                    "AppVersion": b"4"})
                    self.updater_output(run)
                else:
                    self.assertIn("[ExtractArchiveFile] ERROR: unpack200 (", run.stdout)
                    self.assertFalse(os.path.exists(folder))
                    self.assert_no_java(run)


if __name__ == "__main__":
    unittest.main()
