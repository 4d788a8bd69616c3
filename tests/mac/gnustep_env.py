"""A private place for GNUstep programs under test.

GnustepEnv makes a throwaway folder with a copy of GNUstep.conf whose user
folders lie inside it (named by GNUSTEP_CONFIG_FILE), points TMP and TMPDIR
there, starts a private Xvfb and a gdnc of its own with that environment
(so the programs' event loops do not start one of their own), and stops
both by their pids at the end. It records GNUstep's files outside the
folder (the user's GNUstep folders and the secure folder under /tmp)
before and after, and check_untouched() fails when any of them changed.

Run as a program, it runs the command after "--" in such a place and
exits with its status (1 also when anything outside was touched).
"""
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "extractor", "e2e"))
from xwatch import Xvfb  # noqa: E402

SYSTEM_CONF = "/etc/GNUstep/GNUstep.conf"


def watched_paths():
    """GNUstep's per-user files outside a test's folder."""
    home = pwd.getpwuid(os.getuid()).pw_dir
    paths = [os.path.join(home, "GNUstep"), os.path.join(home, ".GNUstep.conf"),
             "/tmp/GNUstepSecure%d" % os.getuid()]
    if os.environ.get("HOME") and os.environ["HOME"] != home:
        paths += [os.path.join(os.environ["HOME"], "GNUstep"),
                  os.path.join(os.environ["HOME"], ".GNUstep.conf")]
    return paths


def snapshot(paths):
    state = {}
    for p in paths:
        if not os.path.lexists(p):
            state[p] = None
            continue
        entries = []
        if os.path.isdir(p) and not os.path.islink(p):
            for root, dirs, files in os.walk(p):
                for name in sorted(dirs + files):
                    full = os.path.join(root, name)
                    st = os.lstat(full)
                    entries.append((os.path.relpath(full, p), st.st_mtime_ns, st.st_size))
        st = os.lstat(p)
        state[p] = (st.st_mtime_ns, tuple(sorted(entries)))
    return state


class GnustepEnv:
    def __init__(self):
        self.before = snapshot(watched_paths())
        self.folder = tempfile.mkdtemp(prefix="gnustep-test-")
        conf = os.path.join(self.folder, "GNUstep.conf")
        lines = []
        if os.path.exists(SYSTEM_CONF):
            with open(SYSTEM_CONF) as f:
                lines = [l for l in f.read().splitlines()
                         if not l.startswith("GNUSTEP_USER_")]
        lines += [
            "GNUSTEP_USER_CONFIG_FILE=%s" % os.path.join(self.folder, "user.conf"),
            "GNUSTEP_USER_DEFAULTS_DIR=%s" % os.path.join(self.folder, "Defaults"),
            "GNUSTEP_USER_DIR_LIBRARY=%s" % os.path.join(self.folder, "Library"),
            "GNUSTEP_USER_DIR_APPS=%s" % os.path.join(self.folder, "Applications"),
            "GNUSTEP_USER_DIR_TOOLS=%s" % os.path.join(self.folder, "Tools"),
        ]
        with open(conf, "w") as f:
            f.write("\n".join(lines) + "\n")
        self.tmp = os.path.join(self.folder, "tmp")
        os.mkdir(self.tmp)
        self.xvfb = Xvfb()
        self.env = dict(os.environ)
        # The authorities GNUstep trusts for TLS come from the system or the
        # tests' own defaults, never from the caller's environment.
        self.env.pop("GS_TLS_CA_FILE", None)
        self.env.update({
            "GNUSTEP_CONFIG_FILE": conf,
            "TMP": self.tmp,
            "TMPDIR": self.tmp,
            "DISPLAY": self.xvfb.display,
            # GNUstep's own leaks are not ours (sanitizer builds).
            "ASAN_OPTIONS": "detect_leaks=0",
        })
        self.gdnc = subprocess.Popen(["gdnc", "--no-fork"], env=self.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # gdnc is ready once it has made its secure folder.
        deadline = time.time() + 10
        while time.time() < deadline and not os.path.isdir(
                os.path.join(self.tmp, "GNUstepSecure%d" % os.getuid())):
            time.sleep(0.05)

    def close(self):
        if self.gdnc.poll() is None:
            self.gdnc.send_signal(signal.SIGTERM)
            try:
                self.gdnc.wait(10)
            except subprocess.TimeoutExpired:
                self.gdnc.kill()
                self.gdnc.wait()
        self.xvfb.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def changed_outside(self):
        """Paths outside the folder whose state differs from the start
        (best asked after close)."""
        after = snapshot(watched_paths())
        return [p for p in after if after[p] != self.before.get(p)]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def main():
    if "--" not in sys.argv:
        sys.exit("usage: gnustep_env.py -- command...")
    command = sys.argv[sys.argv.index("--") + 1:]
    with GnustepEnv() as env:
        status = subprocess.call(command, env=env.env)
    # After gdnc and Xvfb have ended.
    changed = env.changed_outside()
    if changed:
        print("GNUstep files outside the test folder changed: %s" % ", ".join(changed), file=sys.stderr)
        status = status or 1
    sys.exit(status)


if __name__ == "__main__":
    main()
