"""wrapper-mac's JRE bundle with small JREs in the applet plug-in layout
(bin/java runs the fixture JRE's java, no libjvm, so every launch ends in the
spawn of java): a plug-in library that does not load, a home holding
entries whose names begin with "."; and the params file missing, or its
path too long."""
import os
import unittest

from mackit import PLUGIN, MacCase, e2ekit, small_plugin_jre, wrapperkit

JRE_VERSION = "3"


class SmallJre(MacCase):

    def bundle_with(self, plugin=None, extra_home=None, **kw):
        tree = small_plugin_jre(self.path("data", "jre"), plugin, extra_home)
        return self.build_with_jre(self.plugin_jre_entry(tree), jre_version=JRE_VERSION, **kw)


@unittest.skipUnless(PLUGIN, "MAC_E2E_PLUGIN is not set")
class BundleLoading(SmallJre):

    def test_a_plugin_library_that_does_not_load(self):
        exe = self.bundle_with(plugin=b"not a library\n")
        run = self.run_wrapper(exe)
        self.assert_exit(run, 0)
        record = self.updater_output(run)
        alias, bundle = self.assert_shaped_bundle(JRE_VERSION)
        self.assert_in_order(run.stdout, [
            "[BundleLoader] Created Bundle\n",
            "[BundleLoader] Could not load JRE bundle!+",
            "[Extractor] Force spawn is 0 so attempting to launch via JNI\n",
            "[JNILaunch] [ERROR] Could not load dynamic library!\n",
            "[JNILaunch] [ERROR] Unable to load JRE library!\n",
            "[Extractor] JNI launch failed. Attempting legacy spawn instead\n",
            "[Extractor] Attempting spawn launch\n",
        ])
        # The java copy named after the application (its argv[0]: the small
        # JRE's java is a script that runs the fixture JRE's java).
        self.assertEqual(record["argv"][0], os.path.join(alias, "bin", self.app))
        self.assertFalse(os.path.exists(self.plugin_out))

    def test_home_entries_whose_names_begin_with_a_dot(self):
        cases = [
            # a file: removed, not moved; the home still becomes the link
            ("file", {".hidden": b"view settings\n"}, True),
            # a folder: neither moved nor removed, so the home stays a folder
            ("folder", {".dotdir": None, ".dotdir/inner": b"x\n", ".hidden": b"y\n"}, False),
        ]
        for label, extra, linked in cases:
            with self.subTest(label):
                name = "wrapper-" + label
                exe = self.bundle_with(extra_home=extra, name=name,
                                       tail={"App Name": self.app + label})
                master = self.master + label
                self.addCleanup(lambda m=master: __import__("shutil").rmtree(m, ignore_errors=True))
                run = self.run_wrapper(exe, check_outside=False)
                self.assert_exit(run, 0)
                self.updater_output(run)
                alias = os.path.join(master, "Skelvane-E2EJRE-%s-complete" % JRE_VERSION)
                bundle = alias + ".plugin"
                home = os.path.join(bundle, "Contents", "Home")
                self.assertTrue(os.path.isfile(os.path.join(alias, "bin", "java")))
                self.assertFalse(os.path.lexists(os.path.join(alias, ".hidden")))
                self.assertFalse(os.path.lexists(os.path.join(alias, ".dotdir")))
                self.assertEqual(os.readlink(os.path.join(bundle, "Contents", "MacOS", "JavaAppletPlugin")),
                                 os.path.join(alias, "lib", "libnpjp2.dylib"))
                if linked:
                    self.assertEqual(os.readlink(home), alias)
                else:
                    self.assertFalse(os.path.islink(home))
                    # ln, given a folder, makes its link inside it.
                    self.assertEqual(sorted(os.listdir(home)), [".dotdir", os.path.basename(alias)])
                    self.assertEqual(os.readlink(os.path.join(home, os.path.basename(alias))), alias)
                    self.assertEqual(os.listdir(os.path.join(home, ".dotdir")), ["inner"])
                # The bundle's executable still links to the plug-in library.
                self.assertIn("[BundleLoader] Bundle Loaded OK\n", run.stdout)
                os.remove(self.plugin_out)


@unittest.skipUnless(PLUGIN, "MAC_E2E_PLUGIN is not set")
class RejectedJre(SmallJre):

    def test_a_jre_that_fails_its_check_takes_neither_name(self):
        run = self.run_wrapper(self.bundle_with(name="good"))
        self.assert_exit(run, 0)
        self.updater_output(run)
        # A newer updater with an unsigned JRE 4 while the tail has a key.
        tree = small_plugin_jre(self.path("data", "jre4"))
        unsigned = wrapperkit.jre_entry(wrapperkit.lzma_pack(wrapperkit.jre_archive(tree, None)))
        exe = self.build_with_jre(unsigned, jre_version="4", fh_version="11", name="bad")
        run = self.run_wrapper(exe)
        self.assert_exit(run, 0)
        record = self.updater_output(run)
        self.assertIn("failed its signature check", run.stdout)
        self.assertNotIn("[OSX JRE]", run.stdout)
        for entry in self.entries():
            self.assertNotIn("-4-complete", entry)
        self.assertEqual(self.temp_folders(), [])
        # The installed JRE 3 goes on with the new updater.
        alias, _ = self.assert_shaped_bundle(JRE_VERSION)
        self.assertEqual(record["argv"][0], os.path.join(alias, "bin", self.app))
        self.assertEqual(self.prop(record, "skstat_app_dir"), [self.mpath("Skelvane-Skelvane-11-complete")])


class ParamsFile(MacCase):

    def test_started_by_a_bare_name_from_another_folder(self):
        # The shell found the program along PATH and passed its bare name:
        # the params file is still the one of the program's own bundle.
        exe = self.build(fh_version="")
        run = self.run_wrapper(exe, argv0=os.path.basename(exe),
                               path=os.path.dirname(exe) + ":" + e2ekit.SYSTEM_PATH)
        self.assert_exit(run, 1)
        self.assertIn("[Extractor] The absolute wrapper path is %s\n" % exe, run.stdout)
        self.assertIn("[Extractor] The executable dir is %s\n" % os.path.dirname(exe), run.stdout)
        self.assertIn("[Extractor] Found Params marker. Extracting now...\n", run.stdout)
        self.assertIn("[Extractor] Found tail marker\n", run.stdout)
        self.assertIn("[Extractor] Unable to run (we are just a launcher)\n", run.stdout)

    def test_a_missing_params_file_ends_the_run_with_its_message(self):
        exe = self.build(params_file=False)
        run = self.run_wrapper(exe)
        self.assert_exit(run, 1)
        contents = os.path.dirname(os.path.dirname(exe))
        self.assertIn("[Extractor] The executable dir is %s\n" % os.path.dirname(exe), run.stdout)
        self.assertIn("[Extractor] *********************** Failed to extract wrapper params - "
                      "couldn't open params file\n", run.stdout)
        self.assertNotIn(contents + "/Resources", run.stdout)
        self.assertFalse(os.path.exists(self.master))


@unittest.skipUnless(PLUGIN, "MAC_E2E_PLUGIN is not set")
class ParamsPathRoom(SmallJre):
    """The params file's path, the executable's folder and
    "/../Resources/AppParams.excludefromsigning" (42 characters), fits the
    1024-byte buffer with its NUL up to a folder of 981 characters."""

    def bundle_name(self, folder_length):
        """A bundle name (folders in it) that puts the executable in a folder
        of folder_length characters."""
        rest = folder_length - len(self.path("bin")) - len("/") - len(".app/Contents/MacOS")
        parts = []
        while rest > 200:
            parts.append("d" * 199)
            rest -= 200
        parts.append("w" * rest)
        return "/".join(parts)

    def test_the_longest_executable_folder(self):
        for length, code in ((982, 1), (981, 0)):
            with self.subTest(length):
                exe = self.bundle_with(name=self.bundle_name(length))
                folder = os.path.dirname(exe)
                self.assertEqual(len(folder), length)
                run = self.run_wrapper(exe)
                self.assert_exit(run, code)
                if code == 1:
                    self.assertTrue(run.stdout.endswith(
                        "[Extractor] *********************** Failed to extract wrapper params - "
                        "couldn't open params file\n"), run.stdout[-2000:])
                    self.assertNotIn("[Extractor] The executable dir is", run.stdout)
                    self.assertFalse(os.path.exists(self.master))
                else:
                    self.assertIn("[Extractor] The executable dir is %s\n" % folder, run.stdout)
                    record = self.updater_output(run)
                    self.assertEqual(self.prop(record, "skstat_app_dir"),
                                     [self.mpath("Skelvane-Skelvane-10-complete")])


if __name__ == "__main__":
    unittest.main()
