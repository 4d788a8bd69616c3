"""The install decision, rows a to g, on a seeded master folder, with the
run-existing path, prepare-only runs and silent installs. Extractions here
take the system-JRE way (a small JRE folder on PATH), which is quick."""
import os
import shutil
import unittest

from e2ekit import BITS, FIX, JRE_NAME, WrapperCase

SYSPATH = os.path.join(FIX["sysjre"], "bin") + ":/usr/bin:/bin"
JUST_RUN = "[Extractor] Latest FHversion is newer or same as our version so will just run\n"
PREPARE = "SKPREPARE_FOR_LAUNCH_ONLY"


def fh(v):
    return "Skelvane-Skelvane-%s-complete" % v


class Decision(WrapperCase):

    def check_row(self, seed, carried, expect, messages, launched, args=()):
        """seed: versions to install first (fh, jre, app; None for none);
        carried: (fh, app) versions of the wrapper ("" for none)."""
        seed_fh, seed_jre, seed_app = seed
        if seed_fh is not None:
            self.seed_fh(seed_fh)
        if seed_jre is not None:
            self.seed_jre(seed_jre)
        if seed_app is not None:
            self.seed_app(seed_app)
        before = set(self.entries())
        carried_fh, carried_app = carried
        exe = self.build(fh_version=carried_fh, app_version=carried_app)
        run = self.run_wrapper(exe, args, path=SYSPATH)
        self.assert_exit(run, 0)
        self.assert_in_order(run.stdout, messages)
        added = set(self.entries()) - before - {"logs", "SKAppsSharedConfig"}
        if expect == "extract":
            want = {fh(carried_fh), "Skelvane-%s-00000000000-complete" % JRE_NAME}
            if carried_app:
                want.add("Skelvane-%s-%s-complete" % (self.app, carried_app))
            self.assertEqual(added, want - before)
            self.assertNotIn("[Extractor] Running without extraction now\n", run.stdout)
        else:
            self.assertEqual(added, set())
            self.assertIn("[Extractor] Running without extraction now\n", run.stdout)
        rec = self.updater_output(run)
        self.assertEqual(self.prop(rec, "skstat_app_dir"), [self.mpath(launched)])
        return run

    def test_rows(self):
        rows = [
            # row, seed (fh, jre, app), carried (fh, app), result, messages, launched
            ("a no FH", (None, "5", None), ("10", ""), "extract",
             ["[Extractor] No latest FH or JRE version exists, will check tail for online/offline info\n",
              "[Extractor] Note: Latest JRE version does exist\n",
              "[Extractor] Note: No latest FH version exists\n"], fh(10)),
            ("a no JRE", ("20", None, None), ("10", ""), "extract",
             ["[Extractor] No latest FH or JRE version exists, will check tail for online/offline info\n",
              "[Extractor] Note: No latest JRE version exists\n",
              "[Extractor] Note: Latest FH version does exist\n"], fh(20)),
            ("b", ("5", "5", None), ("10", ""), "extract",
             ["[Extractor] Latest FH version exists: %s\n" % fh(5),
              "[Extractor] Existing JRE exists: Skelvane-%s-5-complete\n" % JRE_NAME,
              "[Extractor] Our FH version is newer than existing latest version so will extract and run\n"],
             fh(10)),
            ("c", ("20", "5", None), ("10", "3"), "extract",
             [JUST_RUN, "[Extractor] No app version found and we are offline so will extract\n"], fh(20)),
            ("d", ("20", "5", "2"), ("10", "3"), "extract",
             [JUST_RUN,
              "[Extractor] Our App version is newer than existing latest version so will extract and run\n"],
             fh(20)),
            ("e", ("20", "5", "3"), ("10", "3"), "run",
             [JUST_RUN, "[Extractor] Latest App version is newer or same as our version so will just run\n"],
             fh(20)),
            ("f older", ("20", "5", None), ("10", ""), "run", [JUST_RUN], fh(20)),
            ("f same", ("10", "5", None), ("10", ""), "run", [JUST_RUN], fh(10)),
            ("g", ("7", "5", None), ("", ""), "run",
             ["[Extractor] No Fernhollow embedded, we are just a launcher\n", JUST_RUN], fh(7)),
        ]
        for label, seed, carried, expect, messages, launched in rows:
            with self.subTest(label):
                shutil.rmtree(self.master, ignore_errors=True)
                self.check_row(seed, carried, expect, messages, launched)

    def test_same_updater_installed_without_a_jre(self):
        # Row a: the rename of the updater's temp folder meets the installed
        # folder of the same version, which stays as it is; the temp folder
        # is removed at once, without retries or a copy.
        d = self.seed_fh(10)
        with open(os.path.join(d, "old.txt"), "wb") as f:
            f.write(b"kept")
        before = sorted(os.listdir(d))
        exe = self.build()
        run = self.run_wrapper(exe, path=SYSPATH)
        self.assert_exit(run, 0)
        self.assertEqual(self.app_folders("Skelvane"), [fh(10)])
        self.assertIn("[Rename] '%s' is already in place; removing '" % d, run.stdout)
        self.assertNotIn("Could not rename", run.stdout)
        got = [n for n in sorted(os.listdir(d)) if not n.startswith("SKLaunchProperties-")]
        self.assertEqual(got, before)
        self.assertEqual(self.temp_folders(), [], self.entries())
        self.updater_output(run)

    def test_versions_beyond_32_bits(self):
        # On the i386 build versions saturate at 2147483647, so the carried
        # version is not newer there: no extraction where x86-64 extracts.
        big, bigger = "3000000000", "3000000001"
        newer_fh = "[Extractor] Our FH version is newer than existing latest version so will extract and run\n"
        newer_app = "[Extractor] Our App version is newer than existing latest version so will extract and run\n"
        same_app = "[Extractor] Latest App version is newer or same as our version so will just run\n"
        cases = [
            ("updater", (big, "5", None), (bigger, ""),
             ("run", [JUST_RUN], fh(big)) if BITS == 32 else ("extract", [newer_fh], fh(bigger))),
            ("application", ("20", "5", big), ("10", bigger),
             ("run", [JUST_RUN, same_app], fh(20)) if BITS == 32 else
             ("extract", [JUST_RUN, newer_app], fh(20))),
        ]
        for label, seed, carried, (expect, messages, launched) in cases:
            with self.subTest(label):
                shutil.rmtree(self.master, ignore_errors=True)
                self.check_row(seed, carried, expect, messages, launched)

    def test_launcher_only_without_installed_parts(self):
        # No updater carried: without an updater or a JRE installed the run ends with 1.
        for label, seed_fh, seed_jre in [("nothing", None, None), ("no JRE", "7", None),
                                         ("no FH", None, "5")]:
            with self.subTest(label):
                shutil.rmtree(self.master, ignore_errors=True)
                if seed_fh:
                    self.seed_fh(seed_fh)
                if seed_jre:
                    self.seed_jre(seed_jre)
                before = set(self.entries())
                exe = self.build(name="l" + label.replace(" ", ""), fh_version="", app_version="3")
                run = self.run_wrapper(exe, path=SYSPATH)
                self.assert_exit(run, 1)
                self.assertIn("[Extractor] Unable to run (we are just a launcher)\n", run.stdout)
                self.assertEqual(set(self.entries()) - before - {"logs", "SKAppsSharedConfig"}, set())
                self.assert_no_java(run, wait=0.3)


class PrepareAndSilent(WrapperCase):

    def test_prepare_only_on_both_paths(self):
        exe = self.build()
        # Extract path: installs everything, starts nothing, exits 0.
        run = self.run_wrapper(exe, ["a", PREPARE], path=SYSPATH)
        self.assert_exit(run, 0)
        self.assertIn("[Extractor] This is an elevated run purely to prepare an installation. "
                      "Will not show UI or launch an app\n", run.stdout)
        self.assertIn("[Extractor] Will now run latest FH %s\n" % fh(10), run.stdout)
        self.assertEqual(self.app_folders("Skelvane"), [fh(10)])
        self.assertEqual(self.app_folders(JRE_NAME), ["Skelvane-%s-00000000000-complete" % JRE_NAME])
        self.assertNotIn("[Extractor] Attempting spawn launch", run.stdout)
        self.assertNotIn("[Splash] showSplash()", run.stdout)
        # The compatibility test still runs java (it is part of the set-up).
        self.wait_json(run.compat_out, run=run)
        self.assert_no_java(run, wait=1.0)
        props_before = self.props_files(self.mpath(fh(10)))

        # Run-existing path: nothing new, nothing started.
        run = self.run_wrapper(exe, [PREPARE], path=SYSPATH)
        self.assert_exit(run, 0)
        self.assertIn("[Extractor] Running without extraction now\n", run.stdout)
        self.assertEqual(self.props_files(self.mpath(fh(10))), props_before)
        self.assert_no_java(run, wait=1.0)

        # The word as the first of two arguments is no prepare-only run.
        run = self.run_wrapper(exe, [PREPARE, "b"], path=SYSPATH)
        self.assert_exit(run, 0)
        rec = self.updater_output(run)
        self.assertEqual(rec["args"][1:], [PREPARE, "b"])

    def test_silent_installs(self):
        cases = [
            # label, silent parameter, args, params, silent expected
            ("parameter given", "--silent", ["x", "--silent"], [], True),
            ("parameter absent", "--silent", ["x"], [], False),
            ("empty parameter, empty argument", "", [""], [], False),
            ("show_no_ui true", "", [], [("show_no_ui", "true")], True),
            ("show_no_ui TRUE", "", [], [("show_no_ui", "TRUE")], False),
            ("true then false", "", [], [("show_no_ui", "true"), ("show_no_ui", "false")], True),
        ]
        for i, (label, parameter, args, params, silent) in enumerate(cases):
            with self.subTest(label):
                shutil.rmtree(self.master, ignore_errors=True)
                exe = self.build(name="s%d" % i, extra_params=params,
                                 tail={"Silent Parameter": parameter})
                run = self.run_wrapper(exe, args, path=SYSPATH)
                self.assert_exit(run, 0)
                self.assertIn("[Extractor] Is silent install is %d\n" % int(silent), run.stdout)
                self.assertEqual(run.stdout.count("[Splash] showSplash()"), 0 if silent else 1)
                rec = self.updater_output(run)
                self.assertEqual(self.prop(rec, "skstat_show_no_ui"), ["true"] if silent else [])
                self.assertEqual(rec["args"][1:], args)


if __name__ == "__main__":
    unittest.main()
