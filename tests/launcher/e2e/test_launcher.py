"""launcher-mac run for real: the java-style command line, its exit codes,
the order of the start, the JRE name and the JRE bundle."""
import os
import re
import resource
import shutil
import subprocess
import unittest

from launcherkit import (CLASSES_A, CLASSES_B, DEFAULT_JRE_NAME, JAVA, LAUNCHER, NO_CLASS_LINE,
                         LauncherCase, read_report)

import argwords  # noqa: E402  (tests/mac, which launcherkit puts on the path)

A, B = CLASSES_A, CLASSES_B


class CommandLine(LauncherCase):
    """What pkg.Report receives for each command line: the JVM options
    (a -D property), the class path, the arguments, and that it runs in the
    launcher's own process on a thread that is not the main thread."""

    # (name, words with {report}, {A} and {B}, class path the JVM sees,
    #  folder the class came from, the launcher.prop property, arguments)
    CASES = [
        ("options before the class",
         ["-Dlauncher.report={report}", "-Dlauncher.prop=p r\u00e9p", "-Xmx64m", "-Xnonsense-option",
          "-cp", "{A}", "pkg.Report", "x", "-y"],
         "{A}", "{A}", "p r\u00e9p", ["x", "-y"]),
        ("class path split last entry first",
         ["-Xmx512m", "-cp", "{A}:{B}", "-Dlauncher.report={report}", "pkg.Report", "x", "-y"],
         "{B}:{A}", "{B}", None, ["x", "-y"]),
        ("-classpath before the class",
         ["-classpath", "{A}", "-Dlauncher.report={report}", "pkg.Report"],
         "{A}", "{A}", None, []),
        ("-cp after the class sets the class path",
         ["-Dlauncher.report={report}", "pkg.Report", "one", "-cp", "{B}", "two"],
         "{B}", "{B}", None, ["one", "two"]),
        ("the last class path wins",
         ["-cp", "{B}", "-Dlauncher.report={report}", "-classpath", "{A}", "pkg.Report", "-cp", "{B}:{A}"],
         "{A}:{B}", "{A}", None, []),
        ("empty class path pieces are dropped",
         ["-cp", "::{B}::", "-Dlauncher.report={report}", "pkg.Report"],
         "{B}", "{B}", None, []),
        ("arguments after the class are passed unchanged",
         ["-Dlauncher.report={report}", "-cp", "{A}", "pkg.Report", "", "with space", "-Dlauncher.prop=late",
          "--", "-jar", "caf\u00e9 \u65e5\u672c", "-cpx", "pkg.Other", "$HOME", "*"],
         "{A}", "{A}", None,
         ["", "with space", "-Dlauncher.prop=late", "--", "-jar", "caf\u00e9 \u65e5\u672c", "-cpx", "pkg.Other",
          "$HOME", "*"]),
    ]

    def test_table(self):
        self.install_jre(listed_first="folder")
        for n, (name, words, classpath, origin, prop, args) in enumerate(self.CASES):
            with self.subTest(name):
                report = self.report_path(n)
                fill = lambda t: t.replace("{report}", report).replace("{A}", A).replace("{B}", B)
                words = [fill(w) for w in words]
                run = self.run_launcher(words)
                self.assertEqual(run.returncode, 0, run)
                got = read_report(report)
                self.assertEqual(got["arg"], args)
                self.assertEqual(got["classpath"], fill(classpath))
                self.assertEqual(got["origin"], fill(origin))
                self.assertEqual(got["prop"], prop)
                self.assertEqual(got["pid"], run.pid)
                self.assertNotEqual(got["tid"], run.pid, "main ran on the process's main thread")
                self.assertIn("[JNILaunch] [pid=%d] [mainThread=0]\n" % run.pid, run.stdout)
                # Every word is logged with its index, the program path first.
                self.assertInOrder(run.stdout, ["[Launcher]\t Arg[%d]=%s\n" % (i, w)
                                                for i, w in enumerate([self.program] + words)])


class ExitCodes(LauncherCase):
    def test_exit_codes(self):
        self.install_jre(listed_first="folder")
        cases = [
            # (name, words, exit code, text on standard output, on standard error)
            ("main returned", ["-cp", A, "-Dlauncher.report=" + self.report_path(), "pkg.Report"], 0,
             "[JNILauncher] Done!\n", None),
            # 1, as java ends, once the runtime has described the exception.
            ("main threw", ["-cp", A, "pkg.Thrower"], 1, "[JNILauncher] Done!\n",
             "java.lang.IllegalStateException: thrown by the launcher fixture"),
            ("the runtime's own exit", ["-cp", A, "pkg.Exit", "7"], 7, None, None),
            ("missing class", ["-cp", A, "pkg.Missing"], 1, "[JNILauncher] Searching for clazz failed!\n",
             None),
            ("no class", ["-cp", A, "-Xmx64m"], 1, NO_CLASS_LINE, None),
            ("no words at all", [], 1, NO_CLASS_LINE, None),
            ("-cp without a value", ["-Xmx64m", "-cp"], 1,
             "[Launcher] -cp needs a class path after it. Exiting...\n", None),
            ("more options than the JVM launch takes", ["-Dk"] * 100 + ["-cp", A, "pkg.Report"], 1,
             "[Launcher] 101 JVM options with the class path, more than the 100 the JVM launch takes."
             " Exiting...\n", None),
            # Refused like every other overflow: the JVM launch would leave
            # out the entry that overflows its text, the first one named.
            ("class path longer than the JVM launch takes", ["-cp", A + ":" + "x" * 49982, "pkg.Report"], 1,
             "[Launcher] The class path option would be %d characters, more than the 49999 the JVM launch "
             "takes. Exiting...\n" % (len("-Djava.class.path=") + 49982 + 1 + len(A)), None),
        ]
        for name, words, code, out, err in cases:
            with self.subTest(name):
                run = self.run_launcher(words)
                self.assertEqual(run.returncode, code, run)
                if out:
                    self.assertIn(out, run.stdout)
                if err:
                    self.assertIn(err, run.stderr)
        self.assertTrue(os.path.exists(self.report_path()))

    def test_a_class_whose_initialiser_throws_is_described_and_ends_with_one(self):
        # Found, and its static initialiser (the application's first code)
        # threw: described on standard error as java describes it.
        self.install_jre(listed_first="folder")
        markers = self.path("markers")
        os.makedirs(markers)
        run = self.run_launcher(["-cp", A, "-Dlauncher.markers=" + markers, "pkg.InitThrower"])
        self.assertEqual(run.returncode, 1, run)
        self.assertIn('Exception in thread "main" java.lang.ExceptionInInitializerError\n', run.stderr)
        self.assertIn("Caused by: java.lang.IllegalStateException: thrown by the launcher fixture's initialiser\n",
                      run.stderr)
        self.assertIn("at pkg.InitThrower.<clinit>(", run.stderr)
        self.assertInOrder(run.stdout, ["[JNILauncher] Searching for clazz pkg/InitThrower\n",
                                        "[JNILauncher] Initialising clazz pkg/InitThrower failed!\n",
                                        "[JNILauncher] Done!\n"])
        self.assertNotIn("Searching for clazz failed!", run.stdout)
        self.assertNotIn("InitThrower main ran", run.stdout)
        # It ran once, in the launcher's own process.
        self.assertEqual(os.listdir(markers), [str(run.pid)])

    def test_program_without_its_tail(self):
        # The bundle's program replaced by the built one alone: its own bytes
        # hold no Tail marker.
        shutil.copy2(LAUNCHER, self.program)
        run = self.run_launcher(["-cp", A, "pkg.Report"])
        self.assertEqual(run.returncode, 1, run)
        self.assertIn("Could not find marker: Tail\n", run.stdout)
        self.assertNotIn("Found Tail", run.stdout)

    def test_no_jre_installed(self):
        # A JRE of another name does not count.
        self.install_jre("OtherJRE", 4)
        run = self.run_launcher(["-cp", A, "pkg.Report"])
        self.assertEqual(run.returncode, 1, run)
        self.assertIn("[Launcher] No JRE named %s is installed in %s. Exiting...\n"
                      % (DEFAULT_JRE_NAME, self.master), run.stdout)
        self.assertNotIn("[BundleLoader]", run.stdout)
        self.assertNotIn("[JNILaunch]", run.stdout)


def run_java(args, timeout=120, preexec_fn=None):
    """The JRE's own java with the words, in a UTF-8 locale (java on macOS
    always takes its command line as UTF-8)."""
    return subprocess.run([JAVA] + list(args), env={"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8"},
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=timeout, preexec_fn=preexec_fn)


class Arguments(LauncherCase):
    """The words after the main class reach main as the same characters as
    under java itself, those outside the Basic Multilingual Plane included;
    bytes that are not UTF-8 become U+FFFD as java makes them."""

    WORDS = argwords.WORDS
    LATIN1 = argwords.GNUSTEP_LATIN1

    def test_table(self):
        self.install_jre(listed_first="folder")
        for utf8 in (True, False):
            rows = [row for row in self.WORDS if row[3] == utf8]
            words = [w for _, w, _, _ in rows]
            mine, javas = self.report_path(0), self.report_path(1)
            run = self.run_launcher(["-cp", A, "-Dlauncher.report=" + mine, "pkg.Report"] + words,
                                    env=None if utf8 else self.LATIN1)
            self.assertEqual(run.returncode, 0, run)
            java = run_java(["-cp", A, "-Dlauncher.report=" + javas, "pkg.Report"] + words)
            self.assertEqual(java.returncode, 0, java)
            got, want = read_report(mine)["arg"], read_report(javas)["arg"]
            self.assertEqual(len(got), len(rows))
            self.assertEqual(len(want), len(rows))
            for (name, _, text, _), g, w in zip(rows, got, want):
                with self.subTest(name):
                    self.assertEqual(w, text)
                    self.assertEqual(g, w)


class StackSize(LauncherCase):
    """main runs on a thread with the stack that java gives it: with a
    512 KiB stack limit (the size of a secondary thread's stack on macOS)
    the recursion depth under -Xss16m is java's, within a factor of two.
    The interpreter alone runs the probe, so that the depth depends on the
    stack alone."""

    def test_recursion_depth_with_xss_is_javas(self):
        self.install_jre(listed_first="folder")
        hard = resource.getrlimit(resource.RLIMIT_STACK)[1]
        limit = lambda: resource.setrlimit(resource.RLIMIT_STACK, (512 * 1024, hard))
        mine, javas = self.report_path(0), self.report_path(1)
        words = ["-Xint", "-Xss16m", "-cp", A, "pkg.Depth"]
        run = self.run_launcher(words + [mine], preexec_fn=limit)
        self.assertEqual(run.returncode, 0, run)
        java = run_java(words + [javas], preexec_fn=limit)
        self.assertEqual(java.returncode, 0, java)
        with open(mine) as f:
            got = int(f.read())
        with open(javas) as f:
            want = int(f.read())
        self.assertGreater(want, 0)
        self.assertTrue(want / 2 <= got <= want * 2, "depth %d, java's %d" % (got, want))


class StartOrder(LauncherCase):
    def test_no_class_ends_only_after_the_tail_and_the_bundle(self):
        folder = self.install_jre(listed_first="folder")
        run = self.run_launcher(["-Xmx64m", "-cp", A])
        self.assertEqual(run.returncode, 1, run)
        self.assertInOrder(run.stdout, [
            "----- Starting Launcher -----\n",
            "Found Tail\n",
            "[Launcher] App Name = %s\n" % self.app,
            "[Launcher] Master folder is %s\n" % self.master,
            "[Launcher] JRE path is %s\n" % folder,
            "[BundleLoader] Creating jre path URL for path %s.plugin\n" % folder,
            "[FixturePlugin] JRE bundle executable loaded\n",
            "[BundleLoader] Bundle Loaded OK\n",
            "[Launcher] About to create NSApplication",
            "[Launcher] Created NSApplication",
            NO_CLASS_LINE,
        ])
        # The line goes straight to standard output: no delay prefix right
        # before it, nothing of it in the system log, and the JVM never starts.
        at = run.stdout.index(NO_CLASS_LINE)
        self.assertIsNone(re.search(r"\+\d+ +$", run.stdout[:at]))
        self.assertNotIn("No class specified", run.stderr)
        # The launcher's own messages reach the system log as well.
        self.assertIn("[Launcher] Master folder is %s\n" % self.master, run.stderr)
        self.assertNotIn("[JNILaunch]", run.stdout)

    def test_found_bundle_is_tried_as_a_bundle_and_its_home_runs(self):
        # When the listing gives the bundle first, the lookup takes it as the
        # JRE folder: the bundle tried is its name + ".plugin" once more,
        # which fails, and the JVM library is found through Contents/Home.
        folder = self.install_jre(listed_first="bundle")
        report = self.report_path()
        run = self.run_launcher(["-cp", A, "-Dlauncher.report=" + report, "pkg.Report"])
        self.assertEqual(run.returncode, 0, run)
        self.assertInOrder(run.stdout, [
            "[Launcher] JRE path is %s.plugin\n" % folder,
            "[BundleLoader] Creating jre path URL for path %s.plugin.plugin\n" % folder,
            "[BundleLoader] Bundle is null?",
            "[JNILaunch] Identified JRE path as %s.plugin/Contents/Home/lib/server/libjvm.so\n" % folder,
        ])
        self.assertNotIn("[FixturePlugin]", run.stdout)
        self.assertEqual(os.path.realpath(read_report(report)["home"]), folder)


class JreName(LauncherCase):
    """The JRE name from SKApps/JreNameOverride or "Mac64JRE", and the
    newest JRE folder of that name."""

    def test_table(self):
        for name, version in ((DEFAULT_JRE_NAME, 3), (DEFAULT_JRE_NAME, 12), (DEFAULT_JRE_NAME, 9),
                              ("OtherJRE", 40), ("Mac64JRE8", 50), ("", 7)):
            self.install_jre(name, version)
        cases = [
            # (name, override file's bytes or None, folder run, log line)
            ("no override file", None, "Skelvane-Mac64JRE-12-complete", "No JRE name override!\n"),
            ("override", b"OtherJRE\0", "Skelvane-OtherJRE-40-complete", "JRE name overridden to OtherJRE\n"),
            ("a dash keeps the default", b"-\0", "Skelvane-Mac64JRE-12-complete",
             "Ignoring JRE name -, using Mac64JRE\n"),
            ("an empty name", b"\0", "Skelvane--7-complete", "JRE name overridden to \n"),
        ]
        for n, (name, override, expected, line) in enumerate(cases):
            with self.subTest(name):
                if override is not None:
                    self.override_jre_name(override)
                report = self.report_path(n)
                run = self.run_launcher(["-cp", A, "-Dlauncher.report=" + report, "pkg.Report"])
                self.assertEqual(run.returncode, 0, run)
                self.assertIn(line, run.stdout)
                self.assertEqual(os.path.realpath(read_report(report)["home"]), self.mpath(expected))

    def test_unusable_names_end_with_one(self):
        self.install_jre(DEFAULT_JRE_NAME, 3)
        cases = [
            ("no JRE of the name", b"NoSuchJRE\0", "[Launcher] No JRE named NoSuchJRE is installed in "),
            ("a name over 99 characters", b"J" * 100 + b"\0", "has 100 characters, more than 99. Exiting...\n"),
        ]
        for name, override, line in cases:
            with self.subTest(name):
                self.override_jre_name(override)
                run = self.run_launcher(["-cp", A, "pkg.Report"])
                self.assertEqual(run.returncode, 1, run)
                self.assertIn(line, run.stdout)
                self.assertNotIn("[JNILaunch]", run.stdout)


if __name__ == "__main__":
    unittest.main()
