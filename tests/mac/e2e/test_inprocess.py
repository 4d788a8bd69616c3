"""wrapper-mac with the jlink JRE carried in the applet plug-in layout: the
JRE is shaped into the JRE bundle, the bundle's executable is loaded and
the updater runs inside the wrapper's own process on the run thread;
"force_spawn" and a missing main class spawn java instead; an open-URL
event before the launch becomes url_req; paths with blanks, quotes and
dollar signs change nothing. main gets the same arguments either way, a
main that throws ends the run with 1, and main has the run thread's
stack."""
import os
import re
import resource
import subprocess
import unittest

from mackit import FIX, JRE_VERSION, MFIX, CarriedPluginJre, wrapperkit

import argwords  # noqa: E402  (tests/mac, which mackit puts on the path)


@unittest.skipUnless(MFIX, "the mac fixtures are not built")
class InProcess(CarriedPluginJre):

    def test_shaped_bundle_loaded_and_run_in_process_on_the_run_thread(self):
        exe = self.carried()
        run = self.run_wrapper(exe)
        self.assert_exit(run, 0)
        record = self.updater_output(run)
        alias, bundle = self.assert_shaped_bundle(JRE_VERSION)
        self.assert_in_process(run, record)
        self.assertEqual(record["java_home"], alias)
        self.assertEqual(self.temp_folders(), [])
        # The bundle is shaped while it and the JRE folder are temp folders;
        # then the JRE folder and the bundle take their names.
        m = re.search(r'\[LNS\] Running mv "([^"]*)/Contents/Home"/\* "([^"]*)"\n', run.stdout)
        self.assertIsNotNone(m, run.stdout)
        temp, home_temp = m.group(1), m.group(2)
        for t in (temp, home_temp):
            self.assertTrue(os.path.basename(t).startswith("SkelvaneTemp-"), t)
            self.assertEqual(os.path.dirname(t), self.master)
        home = temp + "/Contents/Home"
        self.assert_in_order(run.stdout, [
            "+++ Start: OSX JRE initialisation\n",
            "[OSX JRE] Alias JRE path is %s\n" % alias,
            '[LNS] Running mv "%s"/* "%s"\n' % (home, home_temp),
            '[LNS] Running rm "%s"/.* \n' % home,
            '[LNS] Running rmdir "%s"\n' % home,
            '[LNS] Running ln -s "%s" "%s"\n' % (alias, home),
            '[LNS] Running rm "%s/Contents/MacOS/JavaAppletPlugin"\n' % temp,
            '[LNS] Running ln -s "%s/lib/libnpjp2.dylib" "%s/Contents/MacOS/JavaAppletPlugin"\n'
            % (alias, temp),
            "--- End: OSX JRE initialisation\n",
            "[Rename] File '%s' renamed to '%s'\n" % (home_temp, alias),
            "[Rename] File '%s' renamed to '%s'\n" % (temp, bundle),
            "[Extractor] Renamed JRE folder to %s\n" % bundle,
            "[Extractor] JRE folder is %s\n" % alias,
            "[BundleLoader] Creating jre path URL for path %s\n" % bundle,
            "[BundleLoader] Created Bundle\n",
            "[BundleLoader] Bundle Loaded OK\n",
            "[Extractor] Force spawn is 0 so attempting to launch via JNI\n",
            "[JNILaunch] Identified JRE path as %s/lib/server/libjvm.so\n" % alias,
            "[JNILauncher] About to execute static void method.\n",
            "[Utils] Closing logging file.\n",
            "E2EUpdater started\n",
            "[JNILauncher] Done!\n",
        ])
        # The JRE folder and its bundle tie in the lookup; whichever the
        # listing gives first, the launch goes on with the JRE folder.
        if "[PickFolder] Set latest to 17 %s\n" % os.path.basename(bundle) in run.stdout:
            self.assertIn("[Extractor] The newest JRE entry is a JRE bundle; launching with its "
                          "JRE folder %s\n" % os.path.basename(alias), run.stdout)
        # The bundle's executable (the JRE's plug-in library) was loaded
        # into the wrapper's own process.
        self.assertEqual(self.plugin_pid(), record["pid"])
        # No open-URL event: no url_req.
        self.assertEqual(self.prop(record, "skdyna_url_req"), [])
        # The system log has the messages without their prefix; the log file
        # ends where the main class starts.
        self.assertRegex(run.stderr, r"\] \[Extractor\] Found tail marker\n")
        self.assertRegex(run.stderr, r"\] \[Skelvane\] \[URL\] Latest request is NULL\n")
        # The menu's name is the bundle's CFBundleName (GNUstep's copy of
        # the description file).
        self.assertIn("] String is %s\n" % self.app, run.stderr)
        log = self.log_text()
        self.assertIn("[JNILauncher] About to execute static void method.\n", log)
        self.assertNotIn("Run complete", log)

        # Run-existing: the same in-process launch from the installed JRE.
        os.remove(self.plugin_out)
        run = self.run_wrapper(exe)
        self.assert_exit(run, 0)
        self.assertIn("[Extractor] Running without extraction now\n", run.stdout)
        record = self.updater_output(run)
        self.assert_in_process(run, record)
        self.assertEqual(self.plugin_pid(), record["pid"])

    def test_in_process_lists_hold_the_entries_of_the_launch_vector(self):
        # Memory options, two class path entries, LSO options, extra and user
        # arguments: the in-process launch gets the vector's JVM options (in
        # vector order), class path entries and arguments after the main class.
        launch = self.launch(jvm_mem=256, jvm_stack=32, classpath=["E2EUpdater.jar", "lib/a.jar"],
                             extra_args=["e1", "e 2"])
        alias, _ = self.jre_paths(JRE_VERSION)
        self.write_master_file("SKApps/JRE-LastSuccessfulOptions-" + os.path.basename(alias),
                               wrapperkit.lso_file(["-De2e.lso=1", "-Xss2m"]))
        exe = self.carried(launch=launch)
        run = self.run_wrapper(exe, ["u1", ""])
        self.assert_exit(run, 0)
        record = self.updater_output(run)
        self.assert_in_process(run, record)
        F = self.mpath("Skelvane-Skelvane-10-complete")
        props = record["args"][0]
        self.assertTrue(os.path.basename(props).startswith("SKLaunchProperties-"), props)
        self.assertEqual(record["args"], [props, "e1", "e 2", "u1", ""])
        self.assertEqual(record["class_path"], F + "/E2EUpdater.jar:" + F + "/lib/a.jar")
        options = ["-Xmx256m", "-Xms32m", "-De2e.lso=1", "-Xss2m"]
        entries = [F + "/E2EUpdater.jar", F + "/lib/a.jar"]
        vector = [os.path.join(alias, "bin", self.app)] + options[:2] + ["-cp", ":".join(entries)] + \
            options[2:] + ["E2EUpdater"] + record["args"]
        out = re.sub(r"\+\d+ *", "", run.stdout)
        self.assertIn("".join("[Extractor] Argument %d: %s\n" % (i, t) for i, t in enumerate(vector)) +
                      "[Extractor] This is a newer extractor", out)
        self.assertIn("".join("[JNILaunch] JVM Argument %d = %s\n" % (i, t)
                              for i, t in enumerate(options)) +
                      "".join("[JNILaunch] CP Argument %d = %s\n" % (i, t)
                              for i, t in enumerate(entries)) +
                      "".join("[JNILaunch] App Argument %d = %s\n" % (i, t)
                              for i, t in enumerate(record["args"])), out)
        jni = ["-Djava.class.path=" + ":".join(entries)] + options
        self.assertIn("".join("[JNILaunch] JNI Option %d=%s\n" % (i, t) for i, t in enumerate(jni)), out)

    def test_open_url_events_before_the_launch_give_url_req(self):
        exe = self.carried()
        feed = self.path("data", "feed")
        with open(feed, "w") as f:
            f.write("myapp://first\nmyapp://second/p?q=1&r=\u00e9\n")
        run = self.run_wrapper(exe, env={"WRAPPER_URL_EVENT_FEED": feed})
        self.assert_exit(run, 0)
        record = self.updater_output(run)
        self.assert_in_process(run, record)
        url = "myapp://second/p?q=1&r=\u00e9".encode().decode("latin-1")
        self.assertEqual(self.prop(record, "skdyna_url_req"), [url])
        self.assertIn("[Extractor] Setting URL request dynamic property to '%s'\n" % url, run.stdout)


@unittest.skipUnless(MFIX, "the mac fixtures are not built")
class SpawnInstead(CarriedPluginJre):

    def test_force_spawn_true_spawns_java_after_loading_the_bundle(self):
        exe = self.carried(extra_params=[("force_spawn", "true")])
        run = self.run_wrapper(exe)
        self.assert_exit(run, 0)
        record = self.updater_output(run)
        alias, bundle = self.assert_shaped_bundle(JRE_VERSION)
        self.assertNotIn("[JNILaunch]", run.stdout)
        self.assertNotIn("attempting to launch via JNI", run.stdout)
        self.assert_in_order(run.stdout, ["[BundleLoader] Bundle Loaded OK\n",
                                          "[Extractor] Attempting spawn launch\n"])
        # java named after the application, in the JRE folder, in a process
        # of its own; the plug-in library was loaded by the wrapper.
        self.assertEqual(record["exe"], os.path.join(alias, "bin", self.app))
        self.assertNotEqual(self.plugin_pid(), record["pid"])

    def test_a_main_class_that_is_not_found_falls_back_to_spawning(self):
        launch = self.launch(main_class="NoSuchMain")
        exe = self.carried(launch=launch)
        run = self.run_wrapper(exe)
        self.assert_exit(run, 0)
        self.assert_in_order(run.stdout, [
            "[JNILauncher] Searching for clazz NoSuchMain\n",
            "[JNILauncher] Searching for clazz failed!\n",
            "[Extractor] Return code for JNI launch was 1\n",
            "[Extractor] JNI launch failed. Attempting legacy spawn instead\n",
            "[Extractor] Attempting spawn launch\n",
        ])
        # The spawned java looked for the class as well.
        self.assertIn("Could not find or load main class NoSuchMain", run.stderr)
        # The log file stayed open for the fall-back.
        self.assertIn("[Extractor] JNI launch failed. Attempting legacy spawn instead\n",
                      self.log_text())


@unittest.skipUnless(MFIX, "the mac fixtures are not built")
class Arguments(CarriedPluginJre):
    """main gets the wrapper's arguments as the same characters in process
    and from the spawned java (force_spawn "true"), those outside the Basic
    Multilingual Plane included; bytes that are not UTF-8 become U+FFFD as
    java makes them."""

    ARGUMENTS = argwords.WORDS
    # java on macOS takes its command line as UTF-8 whatever the locale.
    UTF8 = {"LC_ALL": "C.UTF-8"}
    LATIN1 = dict(UTF8, **argwords.GNUSTEP_LATIN1)

    def test_in_process_equals_spawn(self):
        in_process = self.carried(name="inprocess")
        spawning = self.carried(name="spawning", extra_params=[("force_spawn", "true")])
        for utf8 in (True, False):
            rows = [row for row in self.ARGUMENTS if row[3] == utf8]
            args = [a for _, a, _, _ in rows]
            env = self.UTF8 if utf8 else self.LATIN1
            run = self.run_wrapper(in_process, args, env=env)
            self.assert_exit(run, 0)
            record = self.updater_output(run)
            self.assert_in_process(run, record)
            got = record["args"][1:]
            run = self.run_wrapper(spawning, args, env=env)
            self.assert_exit(run, 0)
            record = self.updater_output(run)
            self.assertIn("[Extractor] Attempting spawn launch\n", run.stdout)
            want = record["args"][1:]
            self.assertEqual(len(got), len(rows))
            self.assertEqual(len(want), len(rows))
            for (name, _, text, _), g, w in zip(rows, got, want):
                with self.subTest(name):
                    self.assertEqual(w, text)
                    self.assertEqual(g, w)


@unittest.skipUnless(MFIX, "the mac fixtures are not built")
class ThrowingMain(CarriedPluginJre):

    def test_a_main_that_throws_ends_the_run_with_one_and_spawns_no_java(self):
        exe = self.carried(launch=self.launch(main_class="E2EThrower"))
        run = self.run_wrapper(exe)
        self.assert_exit(run, 1)
        self.assert_in_order(run.stdout, [
            "[JNILauncher] About to execute static void method.\n",
            "E2EThrower started\n",
            "[JNILauncher] Run complete.\n",
            "[JNILauncher] Done!\n",
            "[Extractor] Return code for JNI launch was 0\n",
        ])
        # The runtime described the exception; main ran once, in process.
        self.assertIn("java.lang.IllegalStateException: thrown by the updater fixture\n", run.stderr)
        self.assertIn("at E2EThrower.main(", run.stderr)
        self.assertEqual(run.stderr.count("IllegalStateException"), 1, run.stderr)
        self.assertEqual(run.stdout.count("E2EThrower started"), 1, run.stdout)
        self.assertNotIn("JNI launch failed", run.stdout)
        self.assertNotIn("Attempting spawn launch", run.stdout)


@unittest.skipUnless(MFIX, "the mac fixtures are not built")
class ThrowingInitialiser(CarriedPluginJre):

    def test_a_class_whose_initialiser_throws_ends_the_run_with_one_and_spawns_no_java(self):
        # The class is found and its static initialiser, the application's
        # first code, runs and throws: that is no class that is not there.
        markers = self.path("markers")
        os.makedirs(markers)
        exe = self.carried(launch=self.launch(main_class="E2EInitThrower"))
        run = self.run_wrapper(exe, env={"E2E_MARKERS": markers})
        self.assert_exit(run, 1)
        self.assert_in_order(run.stdout, [
            "[JNILauncher] Searching for clazz E2EInitThrower\n",
            "[JNILauncher] Initialising clazz E2EInitThrower failed!\n",
            "[JNILauncher] Destroying runtime.\n",
            "[JNILauncher] Done!\n",
            "[Extractor] Return code for JNI launch was 0\n",
        ])
        # Described on standard error as java describes it.
        self.assertIn('Exception in thread "main" java.lang.ExceptionInInitializerError\n', run.stderr)
        self.assertIn("Caused by: java.lang.IllegalStateException: thrown by the initialiser of the updater "
                      "fixture\n", run.stderr)
        self.assertIn("at E2EInitThrower.<clinit>(", run.stderr)
        self.assertEqual(run.stderr.count("ExceptionInInitializerError"), 1, run.stderr)
        # The initialiser ran once, in the wrapper's own process.
        self.assertEqual(os.listdir(markers), [str(self.jni_pid(run)[0])])
        self.assertNotIn("Searching for clazz failed!", run.stdout)
        self.assertNotIn("JNI launch failed", run.stdout)
        self.assertNotIn("Attempting spawn launch", run.stdout)
        self.assertNotIn("E2EInitThrower main ran", run.stdout)


@unittest.skipUnless(MFIX, "the mac fixtures are not built")
class RunThreadStack(CarriedPluginJre):
    """main runs on the run thread, which has the 8 MiB of the main thread
    on macOS: with a 512 KiB stack limit (the size of a secondary thread's
    stack on macOS) the recursion depth is that of java under -Xss8m,
    within a factor of two. The interpreter alone runs the probe, so that
    the depth depends on the stack alone."""

    def test_recursion_depth_on_the_run_thread(self):
        options = ["-Xint", "-Xss8m"]
        self.write_master_file("SKApps/JRE-LastSuccessfulOptions-Skelvane-%s-%s-complete"
                               % ("E2EJRE", JRE_VERSION), wrapperkit.lso_file(options))
        exe = self.carried(launch=self.launch(main_class="E2EDepth"))
        hard = resource.getrlimit(resource.RLIMIT_STACK)[1]
        limit = lambda: resource.setrlimit(resource.RLIMIT_STACK, (512 * 1024, hard))
        run = self.run_wrapper(exe, preexec_fn=limit)
        self.assert_exit(run, 0)
        self.assertIn("[JNILaunch] JVM Argument 1 = -Xss8m\n", run.stdout)
        self.assertIn("[Extractor] Return code for JNI launch was 0\n", run.stdout)
        got = self.updater_output(run)["depth"]
        javas = self.path("out", "java-depth.json")
        java = subprocess.run([FIX["java"]] + options + ["-cp", FIX["updater_jar"], "E2EDepth", javas],
                              env={"PATH": "/usr/bin:/bin"}, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                              preexec_fn=limit)
        self.assertEqual(java.returncode, 0, java)
        want = self.wait_json(javas)["depth"]
        self.assertGreater(want, 0)
        self.assertTrue(want / 2 <= got <= want * 2, "depth %d, java's %d" % (got, want))


@unittest.skipUnless(MFIX, "the mac fixtures are not built")
class ShellCharacters(CarriedPluginJre):

    def setUp(self):
        super().setUp()
        # Blanks, double quotes and dollar signs in every path the bundle
        # commands see: the master folder (App Name), the JRE folder and the
        # bundle (JRE name), and the application bundle's own folder.
        self.app += ' "q" $HOME'
        self.master = self.master + ' "q" $HOME'
        self.assertFalse(os.path.exists(self.master))

    def test_paths_with_shell_characters(self):
        jre = 'J "x" $PATH `id`'
        exe = self.carried(name='My "App" $1', params=[("jre_name", jre)])
        run = self.run_wrapper(exe)
        self.assert_exit(run, 0)
        record = self.updater_output(run)
        alias, bundle = self.assert_shaped_bundle(JRE_VERSION, name=jre)
        self.assert_in_process(run, record)
        self.assertEqual(self.plugin_pid(), record["pid"])
        # Nothing was made at a path the shell would have expanded.
        self.assertLessEqual(set(self.entries()), {
            "SKApps", "SKAppsSharedConfig", "Skelvane-Skelvane-10-complete", "logs",
            os.path.basename(alias), os.path.basename(bundle)})

@unittest.skipUnless(MFIX, "the mac fixtures are not built")
class SameJreAgain(CarriedPluginJre):

    def test_a_newer_updater_with_the_same_jre_keeps_a_working_bundle(self):
        run = self.run_wrapper(self.carried(name="first"))
        self.assert_exit(run, 0)
        self.updater_output(run)
        # The newer updater sets the same JRE version up again, over the
        # installed JRE folder and bundle.
        run = self.run_wrapper(self.carried(name="second", fh_version="11"))
        self.assert_exit(run, 0)
        record = self.updater_output(run)
        self.assert_shaped_bundle(JRE_VERSION)
        self.assert_in_process(run, record)
        self.assertIn("[BundleLoader] Bundle Loaded OK\n", run.stdout)
        self.assertEqual(self.app_folders("E2EJRE"), ["Skelvane-E2EJRE-17-complete"])


@unittest.skipUnless(MFIX, "the mac fixtures are not built")
class BundleMadeAgain(CarriedPluginJre):

    def test_a_jre_folder_without_its_bundle_gets_it_again(self):
        exe = self.carried()
        run = self.run_wrapper(exe)
        self.assert_exit(run, 0)
        self.updater_output(run)
        alias, bundle = self.jre_paths(JRE_VERSION)
        # As a run ended between the JRE folder's rename and the bundle's
        # leaves them: the bundle still under a temp name, never trusted.
        left = self.mpath("SkelvaneTemp-1-2-3x4-app")
        os.rename(bundle, left)
        os.remove(self.plugin_out)
        run = self.run_wrapper(exe)
        self.assert_exit(run, 0)
        self.assertIn("[Extractor] Running without extraction now\n", run.stdout)
        self.assert_in_order(run.stdout, [
            "[Extractor] JRE folder is %s\n" % alias,
            "[Extractor] The JRE bundle %s is missing; making it again\n" % bundle,
            "[Extractor] Made the JRE bundle %s again\n" % bundle,
            "[BundleLoader] Creating jre path URL for path %s\n" % bundle,
            "[BundleLoader] Created Bundle\n",
            "[BundleLoader] Bundle Loaded OK\n",
        ])
        self.assertNotIn("Bundle is null?", run.stdout)
        record = self.updater_output(run)
        self.assert_in_process(run, record)
        self.assertEqual(self.plugin_pid(), record["pid"])
        self.assert_shaped_bundle(JRE_VERSION)
        # Only links and the description file: nothing of the JRE is copied.
        self.assertEqual(sorted(os.listdir(os.path.join(bundle, "Contents"))),
                         ["Home", "Info.plist", "MacOS"])
        self.assertEqual(os.listdir(os.path.join(bundle, "Contents", "MacOS")), ["JavaAppletPlugin"])
        self.assertEqual(self.temp_folders(), [os.path.basename(left)])

        # The next run finds it in place.
        os.remove(self.plugin_out)
        run = self.run_wrapper(exe)
        self.assert_exit(run, 0)
        self.assertNotIn("is missing; making it again", run.stdout)
        self.assertIn("[BundleLoader] Bundle Loaded OK\n", run.stdout)
        self.assert_in_process(run, self.updater_output(run))


if __name__ == "__main__":
    unittest.main()
