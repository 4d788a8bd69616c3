"""Bad input in the wrapper tail: each case ends with its message and its
exit code, and nothing outside the master folder is touched."""
import os
import re
import shutil
import unittest

from e2ekit import (BITS, FIX, JRE_NAME, KEY, LZMA_TOOL, SPLASH, WRAPPER, WrapperCase, other_key,
                    p2writer, wrapperkit)

SYSPATH = os.path.join(FIX["sysjre"], "bin") + ":/usr/bin:/bin"


def image():
    with open(WRAPPER, "rb") as f:
        return f.read()


class BadTail(WrapperCase):

    def tail(self, **kw):
        fields = wrapperkit.tail_fields(self.app, fh_version="10",
                                        public_key_hex=wrapperkit.public_key_hex(KEY))
        fields.update(kw)
        return fields

    def updater(self, files=None, extra_entries=(), version_path=None):
        entries = wrapperkit.updater_entries(LZMA_TOOL, SPLASH,
                                             self.updater_files() if files is None else files,
                                             "10", KEY, BITS, extra_entries=extra_entries)
        if version_path:
            entries[3] = p2writer.file_entry(version_path, "10")
        return entries

    def params(self):
        return p2writer.params_section([("jre_name", JRE_NAME)])

    def test_sections_and_fields(self):
        full = wrapperkit.wrapper_bytes(image(), self.tail(), self.updater(),
                                        [("jre_name", JRE_NAME)])
        tail_only = p2writer.tail_section(self.tail(), b"".join(self.updater()))
        cut_fields = p2writer.tail_section(self.tail())[:len(p2writer.tail_marker()) + len(self.app) + 3]
        long_name = self.app + "x" * (1100 - len(self.app))
        cases = [
            ("no marker", image(), 1, ["Could not find marker: Params\n"]),
            ("no Tail marker", p2writer.wrapper_file(image(), [self.params()]), 1,
             ["[Extractor] Found Params marker. Extracting now...\n", "Could not find marker: Tail\n"]),
            # the byte in front of the marker begins it, so the scan passes it over
            ("Params marker behind its first byte",
             image() + b"\x59" + self.params() + tail_only, 1, ["Could not find marker: Params\n"]),
            ("tail cut inside the last entry", full[:-1], 1,
             ["[ExtractArchiveFile] *************************** Unable to read til end of archive file "
              "FernhollowVersion (1 of 2)\n"]),
            ("tail cut inside the fields",
             p2writer.wrapper_file(image(), [self.params(), cut_fields]), 1,
             ["[Extractor] No Fernhollow embedded, we are just a launcher\n",
              "[Extractor] Unable to run (we are just a launcher)\n"]),
            ("App Name longer than its read size",
             wrapperkit.wrapper_bytes(image(), self.tail(**{"App Name": long_name}), self.updater(),
                                      [("jre_name", JRE_NAME)], check=False), 1,
             # the rest of the name is read as "App Version", and every later
             # field one place late: "FH Version" gets the empty "JRE Version"
             ["***WARNING - STRING TOO LONG FOR ALLOC 1023>1024! (READSTRING) [%s]\n" % long_name[:1023],
              "[Extractor] No Fernhollow embedded, we are just a launcher\n",
              "[Extractor] OFFLINE wrapper: App version is %s\n" % long_name[1023:],
              "[Extractor] Unable to run (we are just a launcher)\n"]),
        ]
        for i, (label, data, code, messages) in enumerate(cases):
            with self.subTest(label):
                exe = self.write_exe("b%d" % i, data)
                run = self.run_wrapper(exe)
                self.assert_exit(run, code)
                self.assert_in_order(run.stdout, messages)
                self.assertEqual(self.app_folders("Skelvane"), [])
                self.assert_no_java(run, wait=0.2)

    def test_entry_paths(self):
        escape = "escape-%s.txt" % self.app
        fh = self.mpath("Skelvane-Skelvane-10-complete")
        outside = [os.path.join(p, escape) for p in
                   (self.master, os.path.dirname(self.master), "/root", "/tmp", "/")]
        cases = [
            # label, updater files' extra raw entries, version entry path, file expected inside
            ("'..' in a nested archive",
             [p2writer.file_entry("../" + escape, b"x"), p2writer.file_entry("a/../../" + escape, b"x")],
             None, None),
            ("'..' in a tail entry", [], "../../../" + escape, None),
            ("absolute path stays inside", [p2writer.file_entry("/tmp/" + escape, b"inside")], None,
             os.path.join(fh, "tmp", escape)),
        ]
        for i, (label, extra, version_path, inside) in enumerate(cases):
            with self.subTest(label):
                shutil.rmtree(self.master, ignore_errors=True)
                files = self.updater_files()
                entries = self.updater(files, extra_entries=extra, version_path=version_path)
                data = wrapperkit.wrapper_bytes(image(), self.tail(), entries, [("jre_name", JRE_NAME)])
                exe = self.write_exe("p%d" % i, data)
                run = self.run_wrapper(exe, path=SYSPATH)
                self.assert_exit(run, 0)
                for p in outside:
                    self.assertFalse(os.path.exists(p), p)
                if inside:
                    with open(inside, "rb") as f:
                        self.assertEqual(f.read(), b"inside")
                # the entries behind a refused one are read in step
                self.assertTrue(os.path.exists(os.path.join(fh, "E2EUpdater.jar")))
                self.updater_output(run)

    def test_archive_entry_past_the_end_of_a_nested_archive(self):
        extra = [p2writer.entry(3, "short.bin", data=b"ab", length=100)]
        inner = p2writer.archive([p2writer.file_entry(n, d) for n, d in self.updater_files().items()]
                                 + extra)   # unsigned: no key in this tail
        entries = self.updater()
        entries[2] = p2writer.file_entry("Fernhollow.p2", inner)
        data = wrapperkit.wrapper_bytes(image(), self.tail(**{"Signature Public Key": ""}), entries,
                                        [("jre_name", JRE_NAME)])
        exe = self.write_exe("w", data)
        run = self.run_wrapper(exe)
        self.assert_exit(run, 1)
        self.assertIn("Unable to read til end of archive file short.bin", run.stdout)
        self.assertEqual(self.app_folders("Skelvane"), [])

    def test_missing_launch_file_from_the_tail(self):
        files = self.updater_files()
        del files[wrapperkit.LAUNCH_FILE_NAME]
        data = wrapperkit.wrapper_bytes(image(), self.tail(), self.updater(files),
                                        [("jre_name", JRE_NAME)])
        exe = self.write_exe("w", data)
        run = self.run_wrapper(exe, path=SYSPATH)
        self.assert_exit(run, 1)
        # The JRE test reads the updater's launch file while the updater is
        # still in its temp folder; the failed run leaves neither behind.
        self.assertRegex(run.stdout, "Unable to open launch file " + re.escape(self.mpath(
            "SkelvaneTemp-")) + "[0-9x-]+-app/" + re.escape(wrapperkit.LAUNCH_FILE_NAME) + "\n")
        self.assertEqual(self.app_folders("Skelvane"), [])
        self.assertEqual(self.temp_folders(), [])

    def test_started_by_a_bare_name_found_on_path(self):
        # Installed as "myapp" in a PATH folder and started by that name
        # from another working folder: the sections come from the program's
        # own file. A "myapp" in the working folder carrying a tail of its
        # own (another key, updater 99) is never read.
        exe = self.build(name="myapp")
        other = other_key()
        planted = wrapperkit.wrapper_bytes(
            image(), wrapperkit.tail_fields(self.app, fh_version="99",
                                            public_key_hex=wrapperkit.public_key_hex(other)),
            wrapperkit.updater_entries(LZMA_TOOL, SPLASH, self.updater_files(), "99", other, BITS),
            [("jre_name", JRE_NAME)])
        planted_path = self.path("cwd", "myapp")
        with open(planted_path, "wb") as f:
            f.write(planted)
        for start in ("by name", "again", "through a link"):
            with self.subTest(start):
                # What a shell does: exec the file found along PATH, with
                # the bare name as argv[0].
                found, path = exe, os.path.dirname(exe) + ":" + SYSPATH
                if start == "through a link":
                    os.makedirs(self.path("links"))
                    found = self.path("links", "myapp")
                    os.symlink(exe, found)
                    path = self.path("links") + ":" + SYSPATH
                run = self.run_wrapper(found, argv0="myapp", path=path, check_outside=False)
                self.assert_exit(run, 0)
                self.assertIn("[Extractor] The absolute wrapper path is %s\n" % exe, run.stdout)
                self.assertIn("[Extractor] The executable name is myapp\n", run.stdout)
                self.assertIn("[Extractor] Fernhollow version is 10\n", run.stdout)
                rec = self.updater_output(run)
                self.assertEqual(self.prop(rec, "skstat_launched_from_dynprops"), [exe])
                self.assertEqual(self.prop(rec, "skstat_wrapper_fh_version"), ["10"])
                self.assertEqual(self.app_folders("Skelvane"), ["Skelvane-Skelvane-10-complete"])
                self.assertEqual(os.listdir(self.path("cwd")), ["myapp"])

    def test_lzma_tool_under_the_other_builds_name(self):
        # The i386 wrapper looks for "lzma32", the x86-64 one for "lzma64":
        # under the other name the packed updater is never decompressed.
        other = 64 if BITS == 32 else 32
        entries = wrapperkit.updater_entries(LZMA_TOOL, SPLASH, self.updater_files(), "10", KEY,
                                             other)
        data = wrapperkit.wrapper_bytes(image(), self.tail(), entries, [("jre_name", JRE_NAME)])
        exe = self.write_exe("w", data)
        run = self.run_wrapper(exe, path=SYSPATH)
        self.assert_exit(run, 1)
        self.assertRegex(run.stdout, r"\t\[ExtractArchiveFile\] \*{27} The LZMA tool failed on "
                         r"\S+/Fernhollow\.p2\.l2 \(result -1\)\n")
        self.assertEqual(self.entries(), ["SKAppsSharedConfig", "logs"])

    def test_unsigned_updater_archive_with_a_key(self):
        # The check fails: the FH temp folder is emptied (the LZMA tool and
        # the splash with it) and never takes the updater's name; with no
        # updater installed the run goes on to find none and ends with 1.
        inner = p2writer.archive([p2writer.file_entry(n, d) for n, d in self.updater_files().items()])
        entries = self.updater()
        entries[2] = p2writer.file_entry("Fernhollow.p2", inner)
        data = wrapperkit.wrapper_bytes(image(), self.tail(), entries, [("jre_name", JRE_NAME)])
        exe = self.write_exe("w", data)
        run = self.run_wrapper(exe, path=SYSPATH)
        self.assert_exit(run, 1)
        self.assertIn("[ExtractArchive] ERROR - unable to verify signature of hash of archive.\n",
                      run.stdout)
        self.assertIn("[Extractor] The updater archive failed its signature check; %s is not installed\n"
                      % self.mpath("Skelvane-Skelvane-10-complete"), run.stdout)
        self.assertEqual(self.app_folders("Skelvane"), [])
        self.assertIn("No latest App version even after download!", run.stdout)


class BadParams(WrapperCase):

    def setUp(self):
        super().setUp()
        self.seed_fh(7)
        self.seed_jre(5)

    def test_params_count_beyond_32_bits(self):
        # 2**32 + 2: the 64-bit build takes the low 32 bits of its long as
        # the int count (2); on i386 the long saturates at 2147483647, and
        # the section, written last, ends after the two pairs.
        exe = self.build(fh_version="", params=[("jre_name", JRE_NAME), ("color", "red")],
                         params_count=2**32 + 2, tail_first=True)
        run = self.run_wrapper(exe, timeout=120)
        self.assert_exit(run, 0)
        rec = self.updater_output(run)
        dyn = [p for p in self.props_of(rec) if p[0].startswith("skdyna_")]
        self.assertEqual(dyn[:2], [("skdyna_jre_name", JRE_NAME), ("skdyna_color", "red")])
        if BITS == 64:
            self.assertEqual(len(dyn), 2)
            self.assertIn("+++ Processing 2 dynamic properties\n", run.stdout)
        else:
            self.assertIn("+++ Processing 2147483647 dynamic properties\n", run.stdout)

    def test_param_value_longer_than_its_read_size(self):
        # 199,999 bytes are read (with the warning); the property no longer
        # fits the 200,000-byte buffer beside the others, so it is left out
        # with a message and the run goes on without an overrun.
        value = "v" * 200100
        exe = self.build(fh_version="", extra_params=[("big", value), ("after", "1")], check=False)
        run = self.run_wrapper(exe, timeout=120)
        self.assert_exit(run, 0)
        self.assertIn("***WARNING - STRING TOO LONG FOR ALLOC 199999>200000!", run.stdout)
        self.assertIn("[Props] No room for the dynamic property big", run.stdout)
        rec = self.updater_output(run)
        keys = [k for k, _ in self.props_of(rec)]
        self.assertNotIn("skdyna_big", keys)
        # the rest of the long value is read as the next pair's name
        self.assertEqual(keys[:2], ["skdyna_jre_name", "skdyna_" + "v" * 101])
        self.assertIn("skstat_app_name", keys)

if __name__ == "__main__":
    unittest.main()
