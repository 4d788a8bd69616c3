"""The download way: no JRE carried and no usable system JRE (the
machine's java has no unpack200), so the version file and the LZMA-packed
signed JRE archive come from an HTTP server on 127.0.0.1."""
import os
import shutil
import unittest

from e2ekit import (FIX, JRE_NAME, JRE_PACKED, KEY, WrapperCase, archive_url, p2writer,
                    small_jre_archive, version_url, wrapperkit)
from httpfixture import FileServer, closed_port_url

NO_SYSTEM_JRE = "[JRESearch] JRE does not exist or does not have unpack200\n"
NOT_INSTALLED = "has no java program, so it is not installed\n"


def badly_signed_small_jre():
    body = b"".join(p2writer.tree_entries(FIX["sysjre"]))
    sig = wrapperkit.p2sign.broken_signature(KEY, body, "changed").hex()
    return wrapperkit.lzma_pack(p2writer.signed(body, KEY, signature_hex_text=sig))


class Download(WrapperCase):

    def serve(self, routes):
        server = FileServer(routes)
        self.addCleanup(server.close)
        return server

    def test_real_jre_is_downloaded_and_started(self):
        server = self.serve({version_url(): b"1700\nignored 99\n", archive_url("1700"): JRE_PACKED})
        exe = self.build(tail={"Update URL": server.base.rstrip("/")})
        run = self.run_wrapper(exe)
        self.assert_exit(run, 0)
        self.assertIn(NO_SYSTEM_JRE, run.stdout)
        self.assertEqual(server.requests, [version_url(), archive_url("1700")])
        jre = "Skelvane-%s-1700-complete" % JRE_NAME
        self.assertEqual(self.app_folders(JRE_NAME), [jre])
        self.assert_jre_installed(self.mpath(jre))
        self.assertTrue(os.path.exists(self.mpath(jre, "lib", "server", "classes.jsa")))
        fh = self.mpath("Skelvane-Skelvane-10-complete")
        with open(os.path.join(fh, "Skelvane-%s-version.txt" % JRE_NAME), "rb") as f:
            self.assertEqual(f.read(), b"1700\nignored 99\n")
        self.assertEqual(self.temp_folders(), [])
        rec = self.updater_output(run)
        self.assertEqual(os.path.realpath(rec["java_home"]), os.path.realpath(self.mpath(jre)))
        self.assertEqual(self.prop(rec, "skstat_update_url"), [server.base.rstrip("/"), server.base])

    def test_dynamic_update_url(self):
        # "Update URL" D: the update_url pair is the server, with '/' appended.
        server = self.serve({version_url(): b"8", archive_url("8"): small_jre_archive()})
        exe = self.build(extra_params=[("update_url", server.base.rstrip("/"))],
                         tail={"Update URL": "D"})
        run = self.run_wrapper(exe)
        self.assert_exit(run, 0)
        self.assertIn("[Extractor] Will use Dynamic Update URL: %s\n" % server.base.rstrip("/"),
                      run.stdout)
        self.assertEqual(server.requests, [version_url(), archive_url("8")])
        rec = self.updater_output(run)
        self.assertEqual(self.prop(rec, "skdyna_update_url"), [server.base.rstrip("/"), server.base])

    def test_versions_and_failures(self):
        small = small_jre_archive()
        fifty = "5" * 50
        down = closed_port_url()
        # label, version file (None: not served), archives {version: bytes},
        # exit code, installed JRE version or None, message, java started
        cases = [
            ("50 characters", fifty.encode(), {fifty: small}, 0, fifty, None, True),
            ("blank ends the version", b"12 34", {"12": small}, 0, "12", None, True),
            ("51 characters", b"6" * 51, {}, 1, None,
             "\n[JREDownload] Version invalid (too long)\n", False),
            ("no version file", None, {}, 1, None,
             "[JREDownload] Failed to decompress JRE archive\n", False),
            ("empty version", b"\n", {"": small}, 1, None,
             "[JREDownload] Failed to detect or download a JRE (no jre version)\n", False),
            ("server down", "down", {}, 1, None,
             "[JREDownload] Failed to download JRE version file\n", False),
            # the version names a folder of the master folder: no '/' in it
            ("version with a slash", b"1/../../../x", {"1/../../../x": small}, 1, None,
             "[JREDownload] Version invalid (contains '/')\n", False),
            ("not LZMA", b"40", {"40": b"plain bytes, not LZMA"}, 1, None,
             "[JREDownload] Failed to decompress JRE archive\n", False),
            # A failed check empties the JRE's temp folder, which then must
            # not be installed as a JRE without java.
            ("signature fails", b"41", {"41": badly_signed_small_jre()}, 1, None,
             "[ExtractArchive] ERROR - unable to verify signature of hash of archive.\n", False),
            ("unsigned archive", b"42", {"42": small_jre_archive(key=None)}, 1, None,
             "[ExtractArchive] ERROR - unable to verify signature of hash of archive.\n", False),
        ]
        for i, (label, version_file, archives, code, installed, message, java) in enumerate(cases):
            with self.subTest(label):
                shutil.rmtree(self.master, ignore_errors=True)
                routes = {archive_url(v): data for v, data in archives.items()}
                if isinstance(version_file, bytes):
                    routes[version_url()] = version_file
                server = self.serve(routes)
                url = down if version_file == "down" else server.base
                exe = self.build(name="w%d" % i, tail={"Update URL": url})
                run = self.run_wrapper(exe)
                self.assert_exit(run, code)
                if message:
                    self.assertIn(message, run.stdout)
                folders = self.app_folders(JRE_NAME)
                if installed is None:
                    self.assertEqual(folders, [])
                else:
                    self.assertEqual(folders, ["Skelvane-%s-%s-complete" % (JRE_NAME, installed)])
                if label in ("51 characters", "version with a slash"):
                    self.assertEqual(server.requests, [version_url()])
                if label in ("no version file", "empty version"):
                    self.assertEqual(server.requests, [version_url(), archive_url("")])
                if label.startswith(("signature", "unsigned")):
                    self.assertIn(NOT_INSTALLED, run.stdout)
                if code != 0:
                    # A failed first install leaves nothing a later run would
                    # trust, and no temp folder: the updater takes its name
                    # only with a JRE to run it on.
                    self.assertEqual(self.app_folders("Skelvane"), [])
                    self.assertEqual(self.temp_folders(), [])
                if java:
                    rec = self.updater_output(run)
                    self.assertEqual(rec["argv"][0], self.mpath(folders[0], "bin", self.app))
                else:
                    self.assert_no_java(run, wait=0.5)

    def test_no_key_downloads_no_jre(self):
        # Nothing could vouch for an archive fetched over plain HTTP.
        server = self.serve({version_url(): b"43", archive_url("43"): small_jre_archive(key=None)})
        exe = self.build(key=None, tail={"Update URL": server.base})
        run = self.run_wrapper(exe)
        self.assert_exit(run, 1)
        self.assertIn("[JREDownload] No public key to check a downloaded JRE with; not downloading it\n",
                      run.stdout)
        self.assertEqual(server.requests, [version_url()])
        self.assertEqual(self.app_folders(JRE_NAME), [])
        self.assert_no_java(run, wait=0.5)


if __name__ == "__main__":
    unittest.main()
