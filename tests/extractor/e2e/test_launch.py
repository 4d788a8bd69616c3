"""The launch: the launch vector built from the launch file, the LSO file
and the wrapper's arguments, the launch properties file, the JRE name
override, and the exit codes of the launch. The master folder is seeded
and the wrapper carries no updater (row g), so every run is a launch of
what is installed."""
import os
import re
import shutil
import time
import unittest

from e2ekit import BITS, JRE_NAME, WrapperCase, parse_props, wrapperkit

FH = "Skelvane-Skelvane-7-complete"
JRE = "Skelvane-%s-5-complete" % JRE_NAME


class LaunchVector(WrapperCase):

    def setUp(self):
        super().setUp()
        self.seed_jre(5)

    def launch_with(self, launch, args=(), **build):
        self.seed_fh(7, launch)
        exe = self.build(fh_version="", **build)
        return exe, self.run_wrapper(exe, args)

    def test_vectors(self):
        F = self.mpath(FH)
        copy = self.mpath(JRE, "bin", self.app)
        cases = [
            ("memory options, class path, extra and user arguments",
             dict(jvm_mem=512, jvm_stack=64, classpath=["E2EUpdater.jar", "lib/a.jar", "b.jar"],
                  extra_args=["e1", "e 2"]), ["u1", ""],
             ["-Xmx512m", "-Xms64m", "-cp", "%s/E2EUpdater.jar:%s/lib/a.jar:%s/b.jar" % (F, F, F),
              "E2EUpdater", None, "e1", "e 2", "u1", ""]),
            ("no memory options at 0 and below",
             dict(jvm_mem=0, jvm_stack=-3), [],
             ["-cp", F + "/E2EUpdater.jar", "E2EUpdater", None]),
            ("launch file of version 1", dict(version=1, extra_args=["x"]), ["y"],
             ["-cp", F + "/E2EUpdater.jar", "E2EUpdater", None, "x", "y"]),
            ("cut short: a second extra argument missing at the end",
             dict(version=2, extra_args=["only"], extra_args_count=2), ["z"],
             ["-cp", F + "/E2EUpdater.jar", "E2EUpdater", None, "only", "", "z"]),
        ]
        for i, (label, fields, args, tail_of_vector) in enumerate(cases):
            with self.subTest(label):
                if os.path.isdir(self.mpath(FH)):
                    shutil.rmtree(self.mpath(FH))
                launch = self.launch(**fields)
                if label.startswith("cut short"):
                    # the file ends right after the one extra argument
                    launch = launch[:launch.index(b"only\0") + 5]
                self.seed_fh(7, launch)
                exe = self.build(name="v%d" % i, fh_version="")
                run = self.run_wrapper(exe, args)
                self.assert_exit(run, 0)
                rec = self.updater_output(run)
                want = [copy] + [rec["args"][0] if t is None else t for t in tail_of_vector]
                self.assertEqual(rec["argv"], want)
                for pos, text in enumerate(want):
                    self.assertIn("[Extractor] Argument %d: %s\n" % (pos, text), run.stdout)

    def test_launch_file_beyond_the_vector_and_class_path(self):
        # More arguments than the 500 slots hold, and a class path longer
        # than its 50,000 bytes: the launch goes on with what fits.
        F = self.mpath(FH)
        long_entries = ["d" * 900 + "%d.jar" % i for i in range(80)]
        cases = [("600 extra arguments", dict(extra_args=["a%d" % i for i in range(600)])),
                 ("class path too long", dict(classpath=["E2EUpdater.jar"] + long_entries))]
        for i, (label, fields) in enumerate(cases):
            with self.subTest(label):
                if os.path.isdir(F):
                    shutil.rmtree(F)
                self.seed_fh(7, self.launch(**fields))
                exe = self.build(name="b%d" % i, fh_version="")
                run = self.run_wrapper(exe, ["user"])
                self.assert_exit(run, 0)
                rec = self.updater_output(run)
                if "extra_args" in fields:
                    self.assertEqual(len(rec["argv"]), 499)
                    self.assertEqual(rec["argv"][5:], ["a%d" % n for n in range(494)])
                else:
                    cp = rec["argv"][2]
                    self.assertLess(len(cp), 50000)
                    parts = cp.split(":")
                    self.assertEqual(parts, [F + "/E2EUpdater.jar"] + [F + "/" + e for e in
                                                                       long_entries[:len(parts) - 1]])
                    self.assertEqual(rec["argv"][3:], ["E2EUpdater", rec["args"][0], "user"])

    def test_empty_class_path(self):
        exe, run = self.launch_with(self.launch(classpath=[]))
        self.assert_exit(run, 0)
        self.assertIn("[Extractor] Argument 1: -cp\n[Extractor] Argument 2: \n[Extractor] Argument 3: "
                      "E2EUpdater\n", re.sub(r"\+\d+ *", "", run.stdout))

    def test_lso_options(self):
        long_option = "-De2e.long=" + "a" * 89   # 100 characters
        cases = [
            ("two options", wrapperkit.lso_file(["-Dx=y", long_option]),
             ["-Dx=y", long_option], [("skstat_jvm_options_count", "2"), ("skstat_jvm_options_0", "-Dx=y"),
                                      ("skstat_jvm_options_1", long_option)]),
            ("count 0", wrapperkit.lso_file([]), [], [("skstat_jvm_options_count", "0")]),
            ("no file", None, [], []),
        ]
        self.seed_fh(7)
        for i, (label, lso, options, props) in enumerate(cases):
            with self.subTest(label):
                path = self.mpath("SKApps", "JRE-LastSuccessfulOptions-" + JRE)
                if os.path.exists(path):
                    os.remove(path)
                if lso is not None:
                    self.write_master_file("SKApps/JRE-LastSuccessfulOptions-" + JRE, lso)
                exe = self.build(name="l%d" % i, fh_version="")
                run = self.run_wrapper(exe, ["arg"])
                self.assert_exit(run, 0)
                rec = self.updater_output(run)
                self.assertEqual(rec["argv"][3:3 + len(options) + 1], options + ["E2EUpdater"])
                got = [p for p in self.props_of(rec) if p[0].startswith("skstat_jvm_options")]
                self.assertEqual(got, props)
                if lso is None:
                    self.assertIn("JRE LSO file does not exist\n", run.stdout)
                if long_option in options:
                    self.assertIn("[Extractor] Launch Prop: jvm_options_1 = %s...\n" % long_option[:99],
                                  run.stdout)

    def test_lso_file_with_fewer_options_than_its_count(self):
        # The missing option reads as empty: an empty argument for java (which
        # then fails) and an empty property in the launch properties file.
        self.seed_fh(7)
        self.write_master_file("SKApps/JRE-LastSuccessfulOptions-" + JRE,
                               wrapperkit.lso_file(["-Dx=y"], count=2))
        exe = self.build(fh_version="")
        run = self.run_wrapper(exe)
        self.assert_exit(run, 0)
        self.assertIn("[Extractor] Argument 3: -Dx=y\n", re.sub(r"\+\d+ *", "", run.stdout))
        self.assertIn("[Extractor] Argument 4: \n[Extractor] Argument 5: E2EUpdater\n",
                      re.sub(r"\+\d+ *", "", run.stdout))
        files = self.props_files(self.mpath(FH))
        self.assertEqual(len(files), 1)
        with open(self.mpath(FH, files[0]), "rb") as f:
            pairs, odd = parse_props(f.read())
        self.assertEqual([p for p in pairs if p[0].startswith("skstat_jvm_options")],
                         [("skstat_jvm_options_count", "2"), ("skstat_jvm_options_0", "-Dx=y"),
                          ("skstat_jvm_options_1", "")])

    def test_existing_java_copy_is_used_as_it_is(self):
        copy = self.mpath(JRE, "bin", self.app)
        # A file that differs from the JRE's java: it starts bin/java, so the
        # JVM's argv[0] shows that it was this file that ran.
        script = b'#!/bin/bash\nexec "$(dirname "$0")/java" "$@"\n'
        with open(copy, "wb") as f:
            f.write(script)
        os.chmod(copy, 0o755)
        exe, run = self.launch_with(self.launch())
        self.assert_exit(run, 0)
        rec = self.updater_output(run)
        self.assertEqual(rec["argv"][0], self.mpath(JRE, "bin", "java"))
        with open(copy, "rb") as f:
            self.assertEqual(f.read(), script)


class LaunchProperties(WrapperCase):

    def setUp(self):
        super().setUp()
        self.seed_jre(5)
        self.seed_fh(7)

    def test_update_urls(self):
        cases = [
            ("static", "http://h/p", [], ["http://h/p", "http://h/p/"], []),
            ("static with slash", "http://h/p/", [], ["http://h/p/", "http://h/p/"], []),
            ("empty", "", [], ["", ""], []),
            ("dynamic", "D", [("update_url", "http://d/q")], ["D", "D"], ["http://d/q", "http://d/q/"]),
            ("D without a pair", "D", [], ["D", "D"], []),
        ]
        for i, (label, url, params, static, dynamic) in enumerate(cases):
            with self.subTest(label):
                exe = self.build(name="u%d" % i, fh_version="", extra_params=params,
                                 tail={"Update URL": url})
                run = self.run_wrapper(exe)
                self.assert_exit(run, 0)
                rec = self.updater_output(run)
                self.assertEqual(self.prop(rec, "skstat_update_url"), static)
                self.assertEqual(self.prop(rec, "skdyna_update_url"), dynamic)

    def test_install_types_share_the_master_folder(self):
        # Any install type but perm_all puts the master folder in the home
        # folder's .Skelvane (perm_all, /opt, is left alone here).
        for i, kind in enumerate(["perm_user", "temporary", ""]):
            with self.subTest(kind):
                exe = self.build(name="t%d" % i, fh_version="", tail={"Install Type": kind})
                run = self.run_wrapper(exe)
                self.assert_exit(run, 0)
                self.assertIn("[Extractor] Master folder is %s\n" % self.master, run.stdout)
                rec = self.updater_output(run)
                self.assertEqual(self.prop(rec, "skstat_install_type"), [kind])

    def test_file_name_location_and_relative_start(self):
        exe = self.build(fh_version="")
        names = []
        for n in (1, 2):
            t0 = int(time.time() * 1000)
            # started by a relative path from its own folder
            run = self.run_wrapper(exe, cwd=self.path("bin"), argv0="./wrapper")
            t1 = int(time.time() * 1000)
            self.assert_exit(run, 0)
            rec = self.updater_output(run)
            # the program's own file, whatever path it was started by
            self.assertEqual(self.prop(rec, "skstat_launched_from_dynprops"),
                             [self.path("bin", "wrapper")])
            self.assertEqual(self.prop(rec, "skstat_app_dir"), [self.mpath(FH)])
            self.assertEqual(self.prop(rec, "skstat_jre_name"), [JRE_NAME])
            m = re.fullmatch(r"SKLaunchProperties-(\d+)-(\d+)", os.path.basename(rec["args"][0]))
            self.assertTrue(m, rec["args"][0])
            lo, hi = (t0, t1) if BITS == 64 else (t0 & 0xFFFFFFFF, t1 & 0xFFFFFFFF)
            self.assertTrue(lo - 5 <= int(m.group(1)) <= hi + 5, (m.group(1), lo, hi))
            # ".", "..", the jar, the launch file and the earlier properties files
            self.assertEqual(int(m.group(2)), 3 + n)
            names.append(os.path.basename(rec["args"][0]))
        self.assertEqual(self.props_files(self.mpath(FH)), sorted(names))

    def test_jre_name_override(self):
        self.seed_jre(6, name="OtherJRE")
        cases = [("other name", "OtherJRE", "OtherJRE", "Skelvane-OtherJRE-6-complete"),
                 ("dash keeps the name", "-", JRE_NAME, JRE)]
        for i, (label, text, name, folder) in enumerate(cases):
            with self.subTest(label):
                self.write_master_file("SKApps/JreNameOverride", wrapperkit.jre_name_override(text))
                exe = self.build(name="o%d" % i, fh_version="")
                run = self.run_wrapper(exe)
                self.assert_exit(run, 0)
                rec = self.updater_output(run)
                self.assertEqual(self.prop(rec, "skstat_jre_name"), [name])
                self.assertEqual(rec["argv"][0], self.mpath(folder, "bin", self.app))


class LaunchExits(WrapperCase):

    def test_java_that_cannot_start_exits_1(self):
        # A failure is reported as one to whoever started the wrapper.
        self.seed_fh(7)
        self.seed_jre(5, java=False)
        exe = self.build(fh_version="")
        run = self.run_wrapper(exe)
        self.assert_exit(run, 1)
        self.assertIn("Error setting app binary executable!", run.stdout)
        self.assertIn("Launch Error", run.stdout)
        self.assert_no_java(run, wait=0.5)

    def test_missing_launch_file_exits_1(self):
        d = self.seed_fh(7)
        os.remove(os.path.join(d, wrapperkit.LAUNCH_FILE_NAME))
        self.seed_jre(5)
        exe = self.build(fh_version="")
        run = self.run_wrapper(exe)
        self.assert_exit(run, 1)
        self.assertIn("Unable to open launch file %s\n" % os.path.join(d, wrapperkit.LAUNCH_FILE_NAME),
                      run.stdout)
        self.assert_no_java(run, wait=0.3)

    def test_launch_file_app_name_is_held_to_the_tails_rule(self):
        # It names the java copy in the JRE's bin folder: one that leads out
        # of it is refused before anything is copied.
        outside = os.path.join(os.path.dirname(self.master), self.app + "-outside")
        self.addCleanup(lambda: os.path.exists(outside) and os.remove(outside))
        cases = [("leads out of the master folder", "../../../%s-outside" % self.app, 1),
                 ("holds a folder", "a/b", 1),
                 ("is the parent", "..", 1),
                 ("a plain name", self.app, 0)]
        for i, (label, name, code) in enumerate(cases):
            with self.subTest(label):
                shutil.rmtree(self.master, ignore_errors=True)
                if os.path.exists(outside):   # left by a case before that failed
                    os.remove(outside)
                self.seed_fh(7, self.launch(app_name=name))
                jre = self.seed_jre(5)
                exe = self.build(name="n%d" % i, fh_version="")
                run = self.run_wrapper(exe)
                self.assert_exit(run, code)
                refused = "[Extractor] App Name of the launch file invalid (contains '/' or '..')\n"
                self.assertEqual(refused in run.stdout, code == 1, run.stdout[-2000:])
                self.assertFalse(os.path.exists(outside))
                self.assertEqual(sorted(os.listdir(os.path.join(jre, "bin"))),
                                 ["java"] if code else sorted(["java", self.app]))
                if code:
                    self.assert_no_java(run, wait=0.3)
                else:
                    self.updater_output(run)

    def test_unwritable_launch_properties_exits_99(self):
        # Every name the wrapper can choose in the next 20 seconds is taken
        # by a folder, so each open for writing fails (as root, modes do not).
        d = self.seed_fh(7)
        self.seed_jre(5)
        exe = self.build(fh_version="")
        span = 20000
        count = 2 + len(os.listdir(d)) + span
        now = int(time.time() * 1000)
        for t in range(now, now + span):
            name = t & 0xFFFFFFFF if BITS == 32 else t
            os.mkdir(os.path.join(d, "SKLaunchProperties-%d-%d" % (name, count)))
        run = self.run_wrapper(exe)
        self.assert_exit(run, 99)
        self.assertEqual(run.stdout.count("[Retry] Writing launch properties to "), 5)
        self.assertIn("Unable to write Launch Properties file! Cannot run!: File exists\n", run.stdout)
        self.assert_no_java(run, wait=0.3)


if __name__ == "__main__":
    unittest.main()
