"""wrapper-mac's download way: no JRE carried, no java with unpack200 on the
PATH and no system applet plug-in, so the JRE archive in the plug-in
layout comes from an HTTP server on 127.0.0.1; it is shaped into the JRE
bundle and the updater runs in process."""
import os
import unittest

from mackit import MFIX, CarriedPluginJre
from e2ekit import JRE_NAME, archive_url, version_url  # noqa: E402  (path set by mackit)
from httpfixture import FileServer  # noqa: E402


@unittest.skipUnless(MFIX, "the mac fixtures are not built")
class Download(CarriedPluginJre):

    def test_plugin_jre_downloaded_shaped_and_run_in_process(self):
        with open(MFIX["plugin_jre_archive"], "rb") as f:
            archive = f.read()
        server = FileServer({version_url(): b"21\n", archive_url("21"): archive})
        self.addCleanup(server.close)
        exe = self.build(tail={"Update URL": server.base})
        run = self.run_wrapper(exe)
        self.assert_exit(run, 0)
        self.assert_in_order(run.stdout, [
            "[JRESearch] A JRE does not seem to exist here.\n",
            "[JRESearch] Looking at JRE /Library/Internet Plug-Ins/JavaAppletPlugin.plugin"
            "/Contents/Home/bin/java\n",
            "[JRESearch] JRE does not exist or does not have unpack200\n",
            "[JREDownload] Downloading JRE\n",
            "[JREDownload] Downloaded JRE is now ready.\n",
        ])
        self.assertEqual(server.requests, [version_url(), archive_url("21")])
        alias, bundle = self.assert_shaped_bundle("21")
        self.assertTrue(os.path.isfile(os.path.join(alias, "lib", "server", "classes.jsa")))
        self.assertEqual(self.temp_folders(), [])
        record = self.updater_output(run)
        self.assert_in_process(run, record)
        self.assertEqual(self.app_folders(JRE_NAME), ["Skelvane-%s-21-complete" % JRE_NAME])


if __name__ == "__main__":
    unittest.main()
