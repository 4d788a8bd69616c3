"""The splash window under Xvfb: shown (mapped, at the size of the splash
image plus its margins) on the extract path, never on the run-existing
path, in a silent install or in a prepare-only run; an X server that goes
away during an install ends the window, not the install."""
import base64
import os
import shutil
import time
import unittest

from e2ekit import FIX, JRE_NAME, SPLASH, WrapperCase, archive_url, png, small_jre_archive, version_url
from httpfixture import DROP, FileServer
from xwatch import WindowWatcher, Xvfb

SYSPATH = os.path.join(FIX["sysjre"], "bin") + ":/usr/bin:/bin"
MARGIN = 40   # 20 pixels on each side
BAR = 18


class SplashWindow(WrapperCase):

    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb()
        cls.watch = WindowWatcher(cls.xvfb.number)

    @classmethod
    def tearDownClass(cls):
        cls.watch.close()
        cls.xvfb.stop()

    def windows_of(self, exe, args=(), code=0, path=SYSPATH, **kw):
        """Runs the wrapper on the display; returns its new windows and maps."""
        mark = self.watch.mark()
        run = self.run_wrapper(exe, args, path=path, display=self.xvfb.display, **kw)
        self.assert_exit(run, code)
        if "SKPREPARE_FOR_LAUNCH_ONLY" not in args and code == 0:
            self.updater_output(run)
        new, maps = self.watch.since(mark)
        # init makes the hidden window on every path
        self.assertEqual([r["sizes"][0] for r in new.values()], [(100, 100)], new)
        return run, new, maps

    def assert_shown(self, new, maps, image_size):
        w, h = image_size[0] + MARGIN, image_size[1] + MARGIN
        self.assertEqual(len(maps), 1, maps)
        wid, size_at_map = maps[0]
        self.assertIn(size_at_map, [(w, h), (w, h + BAR)])
        # setProgress(-1) grows the window by the bar
        self.assertEqual(new[wid]["size"], (w, h + BAR))

    def test_shown_on_the_extract_path(self):
        exe = self.build()
        run, new, maps = self.windows_of(exe)
        self.assert_shown(new, maps, (120, 80))
        self.assertIn("[Splash] Got image of size: 120 x 80\n", run.stdout)

        # Run-existing path: the hidden window of init, never mapped.
        run, new, maps = self.windows_of(exe)
        self.assertIn("[Extractor] Running without extraction now\n", run.stdout)
        self.assertEqual(maps, [])

    def test_never_shown_when_silent_or_prepare_only(self):
        cases = [("show_no_ui", [("show_no_ui", "true")], {}, []),
                 ("silent parameter", [], {"Silent Parameter": "-q"}, ["-q"]),
                 ("prepare-only", [], {}, ["SKPREPARE_FOR_LAUNCH_ONLY"])]
        for i, (label, params, tail, args) in enumerate(cases):
            with self.subTest(label):
                shutil.rmtree(self.master, ignore_errors=True)
                exe = self.build(name="s%d" % i, extra_params=params, tail=tail)
                run, new, maps = self.windows_of(exe, args)
                self.assertIn("[Extractor] Configuring splash\n", run.stdout)
                # configured to the image's size, but never mapped
                self.assertIn((160, 120), list(new.values())[0]["sizes"])
                self.assertEqual(maps, [])

    def test_download_way(self):
        # The splash is shown again before each of the two downloads; a
        # failed one hides it before the exit. A silent install never shows it.
        server = FileServer({version_url(): b"21", archive_url("21"): small_jre_archive(),
                             "/dropped" + version_url(): b"22", "/dropped" + archive_url("22"): DROP})
        self.addCleanup(server.close)
        cases = [("downloaded", server.base, [], 0, 1),
                 ("download fails", server.base + "dropped/", [], 1, 1),
                 ("silent", server.base, [("show_no_ui", "true")], 0, 0)]
        for i, (label, url, params, code, shown) in enumerate(cases):
            with self.subTest(label):
                shutil.rmtree(self.master, ignore_errors=True)
                exe = self.build(name="d%d" % i, extra_params=params, tail={"Update URL": url})
                run, new, maps = self.windows_of(exe, code=code, path="/usr/bin:/bin")
                self.assertEqual(len(maps), shown, maps)
                self.assertEqual(run.stdout.count("[Splash] showSplash()"), 3 * shown)
                self.assertEqual(run.stdout.count("[Splash] hideSplash()"), 1 if code else 0)
                if code:
                    self.assertIn("[JREDownload] Failed to download JRE\n", run.stdout)

    def test_splash_override(self):
        override = png(64, 48, (10, 200, 10))
        image = base64.b64encode(override).decode()
        cases = [("allowed", "1", image, override, (64, 48)),
                 ("not exactly 1", "true", image, SPLASH, (120, 80)),
                 # a base64 text whose length is no multiple of 4 decodes to nothing
                 ("undecodable image", "1", image[:-1], SPLASH, (120, 80))]
        for i, (label, allow, text, expected, size) in enumerate(cases):
            with self.subTest(label):
                shutil.rmtree(self.master, ignore_errors=True)
                exe = self.build(name="o%d" % i, extra_params=[("splash_image", text)],
                                 tail={"Can Override Splash": allow})
                run, new, maps = self.windows_of(exe)
                self.assert_shown(new, maps, size)
                with open(self.mpath("Skelvane-Skelvane-10-complete", "nativesplash.png"), "rb") as f:
                    self.assertEqual(f.read(), expected)


class LostDisplay(WrapperCase):
    """The X server is killed at a point of a first install (updater, JRE
    and application carried): the install goes on without a window, ends
    with status 0, installs all three whole and starts the updater."""

    def wait_for(self, watch, started, kind, timeout=60):
        deadline = time.time() + timeout
        while time.time() < deadline and started[0].poll() is None:
            with watch.lock:
                if any(e[0] == kind for e in watch.events):
                    return True
            time.sleep(0.005)
        return False

    def test_install_goes_on_when_the_server_dies(self):
        # When the window is made (the run thread's own requests), when it
        # is mapped (the event and refresh threads start) and while the
        # install draws its progress.
        cases = [("at the window's creation", "create", 0),
                 ("at the window's mapping", "map", 0),
                 ("during the install", "map", 0.4)]
        for i, (label, kind, delay) in enumerate(cases):
            with self.subTest(label):
                shutil.rmtree(self.master, ignore_errors=True)
                xvfb = Xvfb()
                self.addCleanup(xvfb.stop)
                watch = WindowWatcher(xvfb.number)
                self.addCleanup(watch.close)
                exe = self.build(name="l%d" % i, jre_version="17", app_version="3")
                started = self.start(exe, path=SYSPATH, display=xvfb.display)
                self.assertTrue(self.wait_for(watch, started, kind), label)
                time.sleep(delay)
                self.assertIsNone(started[0].poll(), "the install ended before the server was killed")
                xvfb.proc.kill()
                xvfb.proc.wait()
                run = self.finish(started)
                self.assert_exit(run, 0)
                self.assertIn("[Splash] Lost the connection to display %s: going on without a window\n"
                              % xvfb.display, run.stderr)
                self.assertNotIn("XIO:", run.stderr)
                self.updater_output(run)
                self.assertEqual(self.app_folders("Skelvane"), ["Skelvane-Skelvane-10-complete"])
                jre = "Skelvane-%s-17-complete" % JRE_NAME
                self.assertEqual(self.app_folders(JRE_NAME), [jre])
                self.assert_jre_installed(self.mpath(jre))
                app = "Skelvane-%s-3-complete" % self.app
                self.assertEqual(self.app_folders(self.app), [app])
                with open(self.mpath(app, "app.txt"), "rb") as f:
                    self.assertEqual(f.read(), b"application 3")
                self.assertEqual(self.temp_folders(), [])


if __name__ == "__main__":
    unittest.main()
