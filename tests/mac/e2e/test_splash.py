"""wrapper-mac's splash window on the GNUstep environment's Xvfb: shown on
the extract path, never on the run-existing path or in a silent install."""
import os
import sys
import unittest

from mackit import HERE, PLUGIN, MacCase, small_plugin_jre

sys.path.insert(0, os.path.join(HERE, "..", "..", "extractor", "e2e"))
from xwatch import WindowWatcher  # noqa: E402


@unittest.skipUnless(PLUGIN, "MAC_E2E_PLUGIN is not set")
class Splash(MacCase):

    def setUp(self):
        super().setUp()
        self.watch = WindowWatcher(self.gnustep.xvfb.number)
        self.addCleanup(self.watch.close)

    def bundle(self, **kw):
        tree = small_plugin_jre(self.path("data", "jre"))
        return self.build_with_jre(self.plugin_jre_entry(tree), jre_version="3", **kw)

    def maps_of(self, exe, args=()):
        mark = self.watch.mark()
        run = self.run_wrapper(exe, args)
        self.assert_exit(run, 0)
        self.updater_output(run)
        windows, maps = self.watch.since(mark)
        return run, windows, maps

    def test_shown_on_the_extract_path_only(self):
        exe = self.bundle()
        run, windows, maps = self.maps_of(exe)
        self.assertIn("[Extractor] Showing splash\n", run.stdout)
        # The splash image (120 x 80) with its margins, mapped once; the
        # moving bar adds its height.
        self.assertEqual(len(maps), 1, (windows, maps))
        wid, size_at_map = maps[0]
        self.assertIn(size_at_map, [(160, 120), (160, 138)])
        self.assertEqual(windows[wid]["size"], (160, 138))

        run, windows, maps = self.maps_of(exe)
        self.assertIn("[Extractor] Running without extraction now\n", run.stdout)
        self.assertEqual(maps, [], windows)

    def test_never_shown_in_a_silent_install(self):
        exe = self.bundle(tail={"Silent Parameter": "-quiet"})
        run, windows, maps = self.maps_of(exe, ["-quiet"])
        self.assertIn("[Extractor] Is silent install is 1\n", run.stdout)
        self.assertIn("[Extractor] Configuring splash\n", run.stdout)
        self.assertEqual(maps, [], windows)


if __name__ == "__main__":
    unittest.main()
