"""The application shell of wrapper-mac on GNUstep's event loop: its log
lines, open-URL events handed to the run thread, and the application menu.
The program is mac/main.mm with a probe run (shell_probe.mm)."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import argwords
from gnustep_env import GnustepEnv

PROBE = os.environ.get("MAC_SHELL_PROBE", "")
# A library that makes the creation of a thread with an 8 MiB stack fail.
THREAD_FAILURE = os.environ.get("MAC_THREAD_FAILURE", "")
NSLOG = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d+ [^\[]+\[\d+:\d+\] (.*)$")


class Run:
    def __init__(self, proc):
        self.status = proc.returncode
        self.stdout = proc.stdout.decode("utf-8", "replace")
        self.stderr = proc.stderr.decode("utf-8", "replace")
        self.raw_stderr = proc.stderr
        self.log = [m.group(1) for m in map(NSLOG.match, self.stderr.splitlines()) if m]

    def value(self, key):
        for line in self.stdout.splitlines():
            if line.startswith(key + "="):
                return line[len(key) + 1:]
        return None


def run_probe(mode, args=(), feed=None, program=PROBE, shell_prefix=None, extra_env=None):
    with GnustepEnv() as env:
        environ = dict(env.env, MAC_PROBE=mode)
        environ.update(extra_env or {})
        environ.pop("WRAPPER_URL_EVENT_FEED", None)
        if feed is not None:
            path = os.path.join(env.folder, "feed")
            with open(path, "wb") as f:
                f.write(feed.encode("utf-8"))
            environ["WRAPPER_URL_EVENT_FEED"] = path
        command = [program] + list(args)
        if shell_prefix:
            command = ["sh", "-c", shell_prefix + ' && exec "$0" "$@"'] + command
        proc = subprocess.run(command, env=environ, capture_output=True, timeout=60)
    changed = env.changed_outside()
    run = Run(proc)
    if changed:
        raise AssertionError("GNUstep files outside the test folder changed: %s" % changed)
    return run


def items(run):
    return [l[len("ITEM="):] for l in run.stdout.splitlines() if l.startswith("ITEM=")]


def application_menu(name):
    """The application menu made where the system's nib is missing: title,
    action, key equivalent, modifiers and target of each item."""
    return [
        "About %s|orderFrontStandardAboutPanel:||cmd|NSApp" % name,
        "<separator>",
        "Hide %s|hide:|h|cmd|NSApp" % name,
        "Hide Others|hideOtherApplications:|h|cmd+alt|NSApp",
        "Show All|unhideAllApplications:||cmd|NSApp",
        "<separator>",
        "Quit %s|terminate:|q|cmd|NSApp" % name,
    ]


def url_of(run):
    value = run.value("URL")
    if value in (None, "NULL"):
        return value
    return bytes.fromhex(value).decode("utf-8")


@unittest.skipUnless(PROBE, "MAC_SHELL_PROBE is not set")
class Shell(unittest.TestCase):
    def test_start_lines_with_two_arguments_and_no_event(self):
        run = run_probe("url", ["first", "s\u00e9cond word"])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.log[:9], [
            "------------OSX Wrapper Start-------------",
            "main(0)=%s" % PROBE,
            "main(1)=first",
            "main(2)=s\u00e9cond word",
            "Starting up runner",
            "Created application",
            "[Wrapper] Registering shared apple event manager handler",
            "Registered OS X Event Listener",
            "String is (null)",
        ])
        self.assertIn("[Skelvane] [URL] Latest request is NULL", run.log)
        self.assertEqual(url_of(run), "NULL")
        self.assertFalse([l for l in run.log if "Request received" in l])
        # GNUstep's own icon and menu windows are suppressed.
        self.assertNotIn("Failed to determine offsets", run.stderr)

    def test_two_events_before_the_launch_pass_on_the_second(self):
        run = run_probe("url", feed="myapp://one?a=1\nmyapp://two/path\n")
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(url_of(run), "myapp://two/path")
        url_lines = [l for l in run.log if l.startswith("[Skelvane] [URL]")]
        self.assertEqual(url_lines, [
            "[Skelvane] [URL] Request received to open URL myapp://one?a=1",
            "[Skelvane] [URL] Converted URL to 'myapp://one?a=1'",
            "[Skelvane] [URL] Request received to open URL myapp://two/path",
            "[Skelvane] [URL] Converted URL to 'myapp://two/path'",
            "[Skelvane] [URL] Latest request is 'myapp://two/path'",
        ])
        # The events are handled once the event loop runs, after main's steps.
        self.assertLess(run.log.index("String is (null)"), run.log.index(url_lines[0]))

    def test_non_ascii_url_is_kept_as_utf8(self):
        url = "myapp://caf\u00e9/\u20ac?q=\u65e5\u672c&x=%20y"
        run = run_probe("url", feed=url + "\n")
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.value("URL"), url.encode("utf-8").hex())
        self.assertIn("[Skelvane] [URL] Converted URL to '%s'" % url, run.log)

    def test_arguments_and_urls_reach_the_log_as_their_characters(self):
        # With Latin-1 as GNUstep's C string encoding, a "%s" reads UTF-8
        # bytes as Latin-1 characters, as a Mac reads it in its legacy
        # encoding. GNUstep writes a log line in that encoding when every
        # character of it fits, else in UTF-8.
        def written(text):
            try:
                return text.encode("latin-1")
            except UnicodeEncodeError:
                return text.encode("utf-8")
        url = "myapp://caf\u00e9/?q=\u00e0"
        words = ["s\u00e9cond".encode(), b"x\xffy", "\u65e5\u672c".encode()]
        run = run_probe("url", words, feed=url + "\n", extra_env=argwords.GNUSTEP_LATIN1)
        self.assertEqual(run.status, 0, run.stderr)
        for text in ["main(1)=s\u00e9cond",
                     "main(2)=x\u00ffy",   # not UTF-8: each byte as its Latin-1 character
                     "main(3)=\u65e5\u672c",
                     "[Skelvane] [URL] Converted URL to '%s'" % url,
                     "[Skelvane] [URL] Latest request is '%s'" % url]:
            with self.subTest(text):
                self.assertIn(b"] " + written(text) + b"\n", run.raw_stderr)

    def test_event_without_a_url_keeps_the_earlier_one(self):
        run = run_probe("url", feed="myapp://kept\n\n")
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(url_of(run), "myapp://kept")
        self.assertIn("[Skelvane] [URL] Request received to open URL (null)", run.log)
        run = run_probe("url", feed="\n")
        self.assertEqual(url_of(run), "NULL")
        self.assertIn("[Skelvane] [URL] Latest request is NULL", run.log)

    @unittest.skipIf(os.environ.get("MAC_SANITIZED") in ("ON", "1"),
                     "the sanitizer's own library must come first")
    @unittest.skipUnless(THREAD_FAILURE, "MAC_THREAD_FAILURE is not set")
    def test_a_run_thread_that_cannot_start_ends_main_with_1(self):
        # The run thread, asked for with its 8 MiB stack, cannot be made
        # (threads with the default stack, here 4 MiB, still can); the
        # process itself runs.
        run = run_probe("url", shell_prefix="ulimit -s 4096", extra_env={"LD_PRELOAD": THREAD_FAILURE})
        self.assertEqual(run.status, 1, run.stderr)
        self.assertEqual(run.log[-1], "[Wrapper] Unable to start the run thread: Resource temporarily unavailable")
        self.assertIsNone(run.value("URL"))

    def test_without_the_nib_the_application_menu_is_made(self):
        # No "CFBundleName" here: the wrapper formats the titles without a name.
        run = run_probe("menu-state")
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.value("MENU"), "1")
        self.assertEqual(items(run), application_menu("(null)"))

    def test_the_quit_item_ends_the_process(self):
        run = run_probe("menu-quit")
        self.assertEqual(run.value("CHOSEN"), "Quit (null)")
        self.assertEqual(run.status, 0, run.stderr)
        self.assertNotIn("STILL RUNNING", run.stdout)

    def test_children_keep_their_exit_status_beside_gnustep_tasks(self):
        # The main thread sets GNUstep's workspace up and runs a task of its
        # own; a child of the run thread that has ended is still there to be
        # waited for after the main thread's event loop has run.
        run = run_probe("child-status")
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.value("TASK"), "5", run.stdout)
        self.assertEqual(run.value("CHILD"), "exit 7", run.stdout)


@unittest.skipUnless(PROBE, "MAC_SHELL_PROBE is not set")
class MenuTitles(unittest.TestCase):
    """A menu of our own making (the system's nib does not exist here) run
    through the wrapper's and the launcher's menu steps, from a bundle with
    and without "CFBundleName"."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="mac-menu-")
        self.bundle = os.path.join(self.folder, "Demo.app")
        os.makedirs(os.path.join(self.bundle, "Resources"))
        self.program = os.path.join(self.bundle, "demo-probe")
        shutil.copy(PROBE, self.program)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def titles(self, mode, name):
        plist = os.path.join(self.bundle, "Resources", "Info-gnustep.plist")
        with open(plist, "w", encoding="utf-8") as f:
            f.write("{\n  CFBundleName = \"%s\";\n}\n" % name if name else "{\n}\n")
        run = run_probe(mode, program=self.program)
        self.assertEqual(run.status, 0, run.stderr)
        return run, [l[len("TITLE="):] for l in run.stdout.splitlines() if l.startswith("TITLE=")]

    def expected(self, name):
        return ["About %s" % name, "<separator>", "Hide %s now, 100%% sure" % name, "Preferences",
                "Odd %d %s title"]

    def test_wrapper_titles(self):
        run, titles = self.titles("menu-wrapper", "D\u00e9mo")
        self.assertEqual(titles, self.expected("D\u00e9mo"))
        self.assertIn("String is D\u00e9mo", run.log)
        run, titles = self.titles("menu-wrapper", None)
        self.assertEqual(titles, self.expected("(null)"))
        self.assertIn("String is (null)", run.log)

    def test_made_menus_take_the_name(self):
        run, _ = self.titles("menu-state", "D\u00e9mo")
        self.assertEqual(items(run), application_menu("D\u00e9mo"))
        run, _ = self.titles("menu-launcher-made", "D\u00e9mo")
        self.assertEqual(items(run), application_menu("D\u00e9mo"))
        run, _ = self.titles("menu-launcher-made", None)
        self.assertEqual(items(run), application_menu("demo-probe"))

    def test_launcher_titles(self):
        run, titles = self.titles("menu-launcher", "D\u00e9mo")
        self.assertEqual(titles, self.expected("D\u00e9mo"))
        run, titles = self.titles("menu-launcher", None)
        self.assertEqual(titles, self.expected("demo-probe"))


if __name__ == "__main__":
    unittest.main()
