"""libX11 and libcurl are loaded only when a window or a download needs
them: the dynamic loader's own record (LD_DEBUG=libs) of the wrapper
process shows which libraries it mapped on the paths that need neither.
The wrapper does not link them at all, and links the libraries every path
uses from their archives."""
import os
import re
import subprocess
import unittest

from e2ekit import WRAPPER, WrapperCase
from xwatch import Xvfb

PREPARE = "SKPREPARE_FOR_LAUNCH_ONLY"


class DesktopLibraries(WrapperCase):

    def libraries_of(self, exe, args=(), display=None):
        """(run, the loader's lines of the wrapper process itself)."""
        record = self.path("out", "ld")
        started = self.start(exe, args, display=display,
                             env={"LD_DEBUG": "libs", "LD_DEBUG_OUTPUT": record})
        pid = started[0].pid
        run = self.finish(started)
        self.assert_exit(run, 0)
        with open("%s.%d" % (record, pid), "rb") as f:
            text = f.read().decode("latin-1")
        lines = [l for l in text.splitlines() if re.match(r"\s*%d:" % pid, l)]
        # The record is that of a real run: the linked C library is in it.
        self.assertTrue(any("libc.so" in l for l in lines), text[-3000:])
        return run, "\n".join(lines)

    def test_not_linked(self):
        needed = subprocess.run(["readelf", "-d", WRAPPER], capture_output=True, text=True,
                                check=True).stdout
        self.assertIn("libc.so", needed)
        self.assertNotIn("libX11", needed)
        self.assertNotIn("libcurl", needed)
        # The libraries of every path come from their archives: the loader
        # resolves only the C and maths libraries at start.
        for name in ("libtomcrypt", "libtommath", "libgmp", "libpng", "libz.", "libgcc_s"):
            self.assertNotIn(name, needed)

    def test_run_existing_and_prepare_only_load_neither(self):
        self.seed_fh(7)
        self.seed_jre(5)
        exe = self.build(fh_version="")
        for args in ((), (PREPARE,)):
            with self.subTest(args=args):
                run, lines = self.libraries_of(exe, args)
                self.assertIn("[Extractor] Running without extraction now\n", run.stdout)
                self.assertNotIn("libX11", lines)
                self.assertNotIn("libcurl", lines)
                if not args:
                    self.updater_output(run)   # java was started

    def test_with_a_display_only_the_window_library_is_loaded(self):
        # init makes the hidden window on every path, so the run-existing
        # path opens the display; it still downloads nothing.
        xvfb = Xvfb()
        self.addCleanup(xvfb.stop)
        self.seed_fh(7)
        self.seed_jre(5)
        exe = self.build(fh_version="")
        run, lines = self.libraries_of(exe, display=xvfb.display)
        self.assertIn("[Splash] Initialising X connection...", run.stdout)
        self.assertIn("libX11", lines)
        self.assertNotIn("libcurl", lines)
        self.updater_output(run)


if __name__ == "__main__":
    unittest.main()
