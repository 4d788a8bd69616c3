"""The carried-JRE way, started for real: an offline wrapper with the
updater, the jlink JRE and the application installs all three and starts
the updater stand-in with the installed JRE; a second run of the same
wrapper runs what is installed."""
import os
import re
import time
import unittest

from e2ekit import (BITS, JRE_NAME, KEY_HEX, LZMA_NAME, LZMA_TOOL, UPDATER_JAR, WrapperCase, p2writer,
                    small_jre_archive, wrapperkit,
                    parse_props, tree)


class CarriedJre(WrapperCase):

    def test_offline_install_then_run_existing(self):
        app_files = {"lib/app.jar": b"app jar bytes", "readme.txt": b"hello"}
        packed = [p2writer.pack200_entry("lib/packed.jar", b"unpacked by the JRE's unpack200")]
        exe = self.build(fh_version="10", jre_version="17", app_version="3", app_files=app_files,
                         app_extra_entries=packed,
                         extra_params=[("color", "blue"), ("empty", ""), ("color", "red")],
                         tail={"Update URL": "http://placeholder/none", "Min Splash MS": "250",
                               "Silent Parameter": "--quiet"})
        t0 = int(time.time() * 1000)
        run = self.run_wrapper(exe, ["alpha", "", "two words"])
        t1 = int(time.time() * 1000)
        self.assert_exit(run, 0)
        self.assertTrue(run.stdout.startswith("Extracting wrapper tail...\n"), run.stdout[:200])
        rec = self.updater_output(run)

        fh = "Skelvane-Skelvane-10-complete"
        jre = "Skelvane-%s-17-complete" % JRE_NAME
        app = "Skelvane-%s-3-complete" % self.app
        self.assertEqual(self.app_folders("Skelvane"), [fh])
        self.assertEqual(self.app_folders(JRE_NAME), [jre])
        self.assertEqual(self.app_folders(self.app), [app])
        self.assertEqual(self.temp_folders(), [])
        for d in ("logs", "SKAppsSharedConfig"):
            self.assertTrue(os.path.isdir(self.mpath(d)), d)

        # The updater's folder: the LZMA tool, the splash, the nested
        # archive's files and the version entry; the packed archive is gone.
        got = tree(self.mpath(fh))
        self.assertEqual(got["E2EUpdater.jar"], UPDATER_JAR)
        self.assertEqual(got["FernhollowVersion"], b"10")
        self.assertEqual(got[LZMA_NAME], LZMA_TOOL)
        self.assertNotIn("Fernhollow.p2.l2", got)
        self.assertNotIn("Fernhollow.p2", got)
        self.assertTrue(os.access(self.mpath(fh, LZMA_NAME), os.X_OK))
        self.assert_jre_installed(self.mpath(jre))
        self.assertEqual(tree(self.mpath(app)),
                         {"lib/": None, "lib/app.jar": b"app jar bytes", "readme.txt": b"hello",
                          "lib/packed.jar": b"unpacked by the JRE's unpack200", "AppVersion": b"3"})

        # Modes of an install in the home ("perm_user"): folders 755 (made
        # with 0755, then chmod 755), files from archive entries 755, the
        # LZMA tool and the java copy 0755: no write for group and others.
        def mode(*parts):
            return os.stat(self.mpath(*parts)).st_mode & 0o7777
        for folder in (fh, jre, (jre, "bin"), app, (app, "lib"), "logs"):
            parts = folder if isinstance(folder, tuple) else (folder,)
            self.assertEqual(mode(*parts), 0o755, folder)
        for f in ((fh, "E2EUpdater.jar"), (fh, "nativesplash.png"), (fh, "FernhollowVersion"),
                  (app, "readme.txt"), (jre, "lib", "modules")):
            self.assertEqual(mode(*f), 0o755, f)
        self.assertEqual(mode(fh, LZMA_NAME), 0o755)
        self.assertEqual(mode(jre, "bin", self.app), 0o755)

        # The launch vector: the java copy named after the application in
        # the private JRE, -cp, the class path, the main class, the launch
        # properties file, then the wrapper's own arguments.
        java_copy = self.mpath(jre, "bin", self.app)
        props_file = rec["args"][0]
        self.assertEqual(rec["argv"], [java_copy, "-cp", self.mpath(fh, "E2EUpdater.jar"),
                                       "E2EUpdater", props_file, "alpha", "", "two words"])
        self.assertEqual(os.path.realpath(rec["exe"]), os.path.realpath(java_copy))
        self.assertEqual(os.path.realpath(rec["java_home"]), os.path.realpath(self.mpath(jre)))
        with open(java_copy, "rb") as f, open(self.mpath(jre, "bin", "java"), "rb") as g:
            self.assertEqual(f.read(), g.read())

        # The launch properties file: in the launched folder, named for the
        # clock and the folder's entry count, no 0x00 after the last value.
        self.assertEqual(os.path.dirname(props_file), self.mpath(fh))
        m = re.fullmatch(r"SKLaunchProperties-(\d+)-(\d+)", os.path.basename(props_file))
        self.assertTrue(m, props_file)
        millis = t0 if BITS == 64 else t0 & 0xFFFFFFFF
        self.assertTrue(millis - 5 <= int(m.group(1)) <= (t1 if BITS == 64 else t1 & 0xFFFFFFFF) + 5,
                        (m.group(1), t0, t1))
        # ".", "..", lzma tool, splash, jar, launch file, version entry
        self.assertEqual(int(m.group(2)), 7)
        with open(props_file, "rb") as f:
            raw = f.read()
        self.assertFalse(raw.endswith(b"\0"))
        self.assertIn("[Extractor] Launch properties length is %d\n" % len(raw), run.stdout)
        pairs, odd = parse_props(raw)
        self.assertEqual(odd, 0)
        self.assertEqual(pairs, self.props_of(rec))
        self.assertEqual(pairs, [
            ("skdyna_jre_name", JRE_NAME), ("skdyna_color", "blue"), ("skdyna_empty", ""),
            ("skdyna_color", "red"),
            ("skstat_update_url", "http://placeholder/none"), ("skstat_install_type", "perm_user"),
            ("skstat_min_splash_ms", "250"), ("skstat_sksig_public_key", KEY_HEX),
            ("skstat_can_override_splash", "0"), ("skstat_app_name", self.app),
            ("skstat_wrapper_app_version", "3"), ("skstat_wrapper_fh_version", "10"),
            ("skstat_silent_parameter", "--quiet"),
            ("skstat_update_url", "http://placeholder/none/"), ("skstat_app_dir", self.mpath(fh)),
            ("skstat_jre_name", JRE_NAME), ("skstat_launched_from_dynprops", exe)])

        self.assertIn("[Extractor] Invalid Update URL. Skipping...\n", run.stdout)
        log = self.log_text()
        self.assertIn("[Extractor] Master folder is", run.stdout)
        self.assertNotIn("Extracting wrapper tail...", log)
        # lines before the master folder is known reach standard output only
        self.assertIn("[Extractor] Found tail marker\n", run.stdout)
        self.assertNotIn("[Extractor] Found tail marker", log)
        self.assertIn("[Extractor] Using private JRE %s\n" % jre, log)
        self.assertIn("[ExtractArchive] Archive signature verified.\n", log)
        self.assertNotIn("unable to verify", run.stdout)

        # Second run: the same versions are installed, so nothing is extracted.
        before = tree(self.mpath(jre))
        run2 = self.run_wrapper(exe)
        self.assert_exit(run2, 0)
        self.assertIn("[Extractor] Latest App version is newer or same as our version so will just run\n",
                      run2.stdout)
        self.assertIn("[Extractor] Running without extraction now\n", run2.stdout)
        rec2 = self.updater_output(run2)
        self.assertEqual(rec2["argv"][:4], rec["argv"][:4])
        self.assertEqual(len(rec2["argv"]), 5)
        self.assertEqual(tree(self.mpath(jre)), before)
        self.assertEqual(len(self.props_files(self.mpath(fh))), 2)
        self.assertEqual(self.app_folders(self.app), [app])

    def test_jre_failing_its_check_is_not_installed(self):
        # An unsigned JRE archive in a tail with a key: the check empties the
        # JRE's temp folder, which must not become an installed JRE.
        exe = self.build(extra_entries=[wrapperkit.jre_entry(small_jre_archive(key=None))],
                         tail={"JRE Version": "17"})
        run = self.run_wrapper(exe)
        self.assert_exit(run, 1)
        self.assertIn("[ExtractArchive] ERROR - unable to verify signature of hash of archive.\n",
                      run.stdout)
        self.assertIn("has no java program, so it is not installed\n", run.stdout)
        self.assertEqual(self.app_folders(JRE_NAME), [])
        self.assert_no_java(run, wait=0.5)


if __name__ == "__main__":
    unittest.main()
