"""wrapper-mac's system-JRE way: a compatible java on the PATH whose JRE is
a plain home (bin, lib, ... at its top), and the system applet plug-in
(a fixture standing in for it, through MAC_E2E_PLUGIN_WRAPPER) whose
programs are symbolic links. Either is copied with every link followed,
set up as the JRE folder and its bundle, and the updater runs in process."""
import os
import shutil
import unittest

from mackit import MFIX, PLUGIN, PLUGIN_WRAPPER, CarriedPluginJre
from e2ekit import FIX, JRE_NAME, tree  # noqa: E402  (path set by mackit)

SYS_VERSION = "00000000000"


def assert_installed_in_process(case, run, source_home):
    """The copy of source_home is the JRE folder, its bundle links into it,
    and the updater ran in the wrapper's process with the bundle's
    executable loaded."""
    alias, bundle = case.assert_shaped_bundle(SYS_VERSION)
    case.assertEqual(case.app_folders(JRE_NAME), ["Skelvane-%s-%s-complete" % (JRE_NAME, SYS_VERSION)])
    case.assertEqual(case.temp_folders(), [])
    # File for file, every link followed: regular files and folders only.
    got, want = tree(alias), tree(source_home)
    case.assertEqual(set(got) - set(want), {"bin/" + case.app})
    for rel, data in want.items():
        case.assertEqual(got[rel], data, rel)
    record = case.updater_output(run)
    case.assert_in_process(run, record)
    case.assertEqual(record["java_home"], alias)
    case.assertIn("[BundleLoader] Bundle Loaded OK\n", run.stdout)
    case.assertEqual(case.plugin_pid(), record["pid"])
    return alias, bundle


@unittest.skipUnless(MFIX and PLUGIN, "the mac fixtures are not built")
class PlainHomeOnPath(CarriedPluginJre):

    def test_a_compatible_plain_jre_on_the_path_installs_and_launches_in_process(self):
        home = self.path("data", "jre home")
        shutil.copytree(FIX["jre_dir"], home, symlinks=True)
        shutil.copyfile(PLUGIN, os.path.join(home, "lib", "libnpjp2.dylib"))
        exe = self.build()
        path = os.path.join(home, "bin") + ":/usr/bin:/bin"
        run = self.run_wrapper(exe, path=path)
        self.assert_exit(run, 0)
        self.assert_in_order(run.stdout, [
            "[JRESearch] Final possibleJavaExe is %s\n" % home,
            "[JRESearch] JRE unpack200 exists %s/bin/java\n" % home,
            "[JRESearch] JRE is valid, copying...\n",
            '[JRESearch] Running cp -LRf "%s" "' % home,
            "[Extractor] Renamed JRE folder to %s\n" % self.jre_paths(SYS_VERSION)[1],
        ])
        self.assertNotIn("A JRE does not seem to exist here", run.stdout)
        self.assertNotIn("[JREDownload] Failed to pick up", run.stdout)
        compat = self.wait_json(run.compat_out, run=run)
        self.assertEqual(compat["argv"][0], os.path.join(home, "bin", "java"))
        assert_installed_in_process(self, run, home)

        # Run-existing: the same in-process launch.
        os.remove(self.plugin_out)
        run = self.run_wrapper(exe, path=path)
        self.assert_exit(run, 0)
        self.assertIn("[Extractor] Running without extraction now\n", run.stdout)
        record = self.updater_output(run)
        self.assert_in_process(run, record)
        self.assertEqual(self.plugin_pid(), record["pid"])


@unittest.skipUnless(MFIX and PLUGIN_WRAPPER, "the mac fixtures or the plug-in test wrapper are missing")
class SystemPlugin(CarriedPluginJre):

    def plugin_of_links(self):
        """The plug-in layout JRE of the mac fixtures as a plug-in whose
        home holds only links: bin a folder of links to the programs, every
        other entry of the home a link."""
        source = MFIX["plugin_jre_dir"]
        plugin = self.path("data", "Internet Plug-Ins", "JavaAppletPlugin.plugin")
        os.makedirs(os.path.join(plugin, "Contents", "Home", "bin"))
        shutil.copytree(os.path.join(source, "Contents", "MacOS"), os.path.join(plugin, "Contents", "MacOS"))
        shutil.copyfile(os.path.join(source, "Contents", "Info.plist"),
                        os.path.join(plugin, "Contents", "Info.plist"))
        source_home = os.path.join(source, "Contents", "Home")
        for name in os.listdir(source_home):
            if name != "bin":
                os.symlink(os.path.join(source_home, name), os.path.join(plugin, "Contents", "Home", name))
        for name in os.listdir(os.path.join(source_home, "bin")):
            os.symlink(os.path.join(source_home, "bin", name),
                       os.path.join(plugin, "Contents", "Home", "bin", name))
        return plugin, source_home

    def test_a_plugin_whose_java_is_a_link_installs_as_a_regular_file(self):
        plugin, source_home = self.plugin_of_links()
        java = os.path.join(plugin, "Contents", "Home", "bin", "java")
        self.assertTrue(os.path.islink(java))
        exe = self.build(template=PLUGIN_WRAPPER)
        # "/usr/bin:/bin": the machine's java, whose JDK has no unpack200.
        run = self.run_wrapper(exe, env={"MAC_E2E_SYSTEM_PLUGIN": plugin})
        self.assert_exit(run, 0)
        self.assert_in_order(run.stdout, [
            "[JRESearch] A JRE does not seem to exist here.\n",
            "[JRESearch] Looking at JRE %s\n" % java,
            "[JRESearch] JRE unpack200 exists %s\n" % java,
            "[JRESearch] JRE is valid, copying...\n",
            '[JRESearch] Running cp -LRf "%s" "' % plugin,
            "+++ Start: OSX JRE initialisation\n",
            "[Extractor] Renamed JRE folder to %s\n" % self.jre_paths(SYS_VERSION)[1],
        ])
        compat = self.wait_json(run.compat_out, run=run)
        self.assertEqual(compat["argv"][0], java)
        alias, _ = assert_installed_in_process(self, run, source_home)
        for rel in ("bin/java", "bin/unpack200", "lib/server/libjvm.so", "lib/libnpjp2.dylib"):
            self.assertFalse(os.path.islink(os.path.join(alias, rel)), rel)
        self.assertFalse(os.path.islink(os.path.join(alias, "lib")))
        # The plug-in itself is left as it was.
        self.assertTrue(os.path.islink(java))


if __name__ == "__main__":
    unittest.main()
