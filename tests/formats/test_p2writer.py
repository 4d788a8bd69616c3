#!/usr/bin/env python3
"""The writer's own guarantees, which the tail and archive tests rely on."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import p2writer as w  # noqa: E402


class Placement(unittest.TestCase):
    def test_marker_prefix_in_front_gets_a_separator(self):
        params, tail = w.params_marker(), w.tail_marker()
        for image, section, marker in [
            (b"img" + params[:1], w.params_section([("a", "b")]), params),
            (b"img" + params[:63], w.params_section([]), params),
            (b"img" + tail[:1], w.tail_section({}), tail),
            (b"img" + tail[:48], w.tail_section({}), tail),  # ends with the 0x00 at offset 47
        ]:
            out = w.wrapper_file(image, [section])
            self.assertEqual(w.scan(out, marker), out.index(section) + len(marker))
            self.assertFalse(w.ends_with_marker_prefix(out[:out.index(section)], marker))
            with self.assertRaises(ValueError):
                w.wrapper_file(image, [section], pad=False)

    def test_sections_in_either_order(self):
        params = w.params_section([("k", "v")])
        tail = w.tail_section({"App Name": "X"}, [w.folder_entry("a"), w.end_of_entries()])
        for order in ([params, tail], [tail, params]):
            out = w.wrapper_file(b"\x7fELF", order)
            for section in order:
                marker = section[:64] if section.startswith(w.params_marker()) else section[:128]
                self.assertEqual(w.scan(out, marker), out.index(section) + len(marker))

    def test_whole_marker_in_front_is_refused(self):
        with self.assertRaises(ValueError):
            w.wrapper_file(b"x" + w.tail_marker() + b"y", [w.tail_section({})])
        # A Tail section in front that carries the Params marker in an entry.
        with self.assertRaises(ValueError):
            w.tail_section({}, [w.file_entry("f", w.params_marker())])
        with self.assertRaises(ValueError):
            w.params_section([("k", b"v" + w.tail_marker())])
        broken = w.tail_section({}, [w.file_entry("f", w.params_marker())], check=False)
        with self.assertRaises(ValueError):
            w.wrapper_file(b"", [broken, w.params_section([])])

    def test_scan_passes_over_an_occurrence_behind_a_prefix(self):
        m = w.params_marker()
        self.assertIsNone(w.scan(b"\x59" + m, m))
        self.assertEqual(w.scan(b"\x59" + m + b"z" + m, m), 1 + 64 + 1 + 64)
        self.assertEqual(w.scan(m, m), 64)


class Fields(unittest.TestCase):
    def test_limits(self):
        self.assertEqual(w.field("a" * 1022), b"a" * 1022 + b"\0")
        for value, size in (("a" * 1023, 1024), ("1" * 39, 40), ("ab\0c", 1024)):
            with self.assertRaises(ValueError):
                w.field(value, size)
        self.assertEqual(w.field("a" * 1023, check=False), b"a" * 1023 + b"\0")
        with self.assertRaises(ValueError):
            w.tail_section({"No Such Field": "x"})

    def test_tail_fields_in_order_with_their_sizes(self):
        self.assertEqual([n for n, _ in w.TAIL_FIELDS][:4], ["App Name", "App Version", "JRE Version", "FH Version"])
        self.assertEqual(dict(w.TAIL_FIELDS)["Signature Public Key"], 8192)
        self.assertEqual(dict(w.TAIL_FIELDS)["Update URL"], 5000)
        section = w.tail_section({"App Name": "A", "Update URL": "D"})
        fields = section[128:].split(b"\0")
        self.assertEqual(fields[0], b"A")
        self.assertEqual(fields[9], b"D")
        self.assertEqual(len(fields), 11)

    def test_entries_read_back(self):
        data = w.archive([w.folder_entry("a"), w.file_entry("a/b", b"\0\xff"), w.pack200_entry("p.jar", b"P")])
        items = w.read_entries(data)
        self.assertEqual([(i["type"], i["path"]) for i in items], [("1", "a"), ("3", "a/b"), ("2", "p.jar")])
        self.assertEqual(items[1]["data"], b"\0\xff")
        block = w.read_entries(w.signature_block(17, "abcd"))[0]
        self.assertEqual((block["signed_length"], block["signature_hex"]), (17, "abcd"))
        with self.assertRaises(ValueError):
            w.signature_block(1, "a" * 4095)

    def test_numbers_read_back_like_atol(self):
        # To the wrapper "1x" is a folder and a length field " 2z" two data bytes.
        data = w.entry("1x", "d") + w.entry(3, "f", b"ab", length=" 2z") + w.file_entry("g", b"c")
        items = w.read_entries(data + w.end_of_entries())
        self.assertEqual([i["path"] for i in items], ["d", "f", "g"])
        self.assertNotIn("data", items[0])
        self.assertEqual(items[1]["data"], b"ab")
        self.assertEqual(items[2]["data"], b"c")


if __name__ == "__main__":
    unittest.main()
