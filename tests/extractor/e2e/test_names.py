"""Names: the App Name and the JRE name reach the cp and chmod programs
only as arguments of their own, so quotes, "$(...)", backquotes and ';' in
them run nothing and the install works; an empty JRE name still works."""
import os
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


if __name__ == "__main__":
    unittest.main()
