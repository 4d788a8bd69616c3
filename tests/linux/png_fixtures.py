#!/usr/bin/env python3
"""Writes the PNG fixtures of the splash and PNG loader tests.

Usage: png_fixtures.py OUTDIR

For every NAME.png it also writes NAME.rgba: the picture as the loader must
deliver it, 8-bit R, G, B, A per pixel, worked out from the fixture's own
definition here (PNG rules: low bit depths scaled to 8 bits, 16-bit samples
cut to their high byte, tRNS matched on the full-depth sample values).
Layout of NAME.rgba: width and height as little-endian uint32, then the
rows top to bottom.
"""
import os
import struct
import sys
import zlib

GRAY, RGB, PALETTE, GRAY_ALPHA, RGBA = 0, 2, 3, 4, 6
CHANNELS = {GRAY: 1, RGB: 3, PALETTE: 1, GRAY_ALPHA: 2, RGBA: 4}
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def pack_row(samples, bit_depth):
    """One scanline of samples (already flattened per channel) as bytes."""
    if bit_depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if bit_depth == 8:
        return bytes(samples)
    out = bytearray()
    per_byte = 8 // bit_depth
    for i in range(0, len(samples), per_byte):
        byte = 0
        group = samples[i:i + per_byte]
        for j, s in enumerate(group):
            byte |= s << (8 - bit_depth * (j + 1))
        out.append(byte)
    return bytes(out)


def raw_image_data(pixels, width, height, bit_depth, interlace):
    """Filter type 0 scanlines of the picture, in Adam7 passes when asked."""
    def scanlines(coords_rows):
        data = bytearray()
        for row in coords_rows:
            if not row:
                continue
            flat = [s for (x, y) in row for s in pixels[y][x]]
            data += b"\x00" + pack_row(flat, bit_depth)
        return data

    if not interlace:
        return scanlines([[(x, y) for x in range(width)] for y in range(height)])
    data = bytearray()
    for x0, y0, dx, dy in ADAM7:
        rows = [[(x, y) for x in range(x0, width, dx)] for y in range(y0, height, dy)]
        data += scanlines(rows)
    return data


def png_bytes(width, height, color_type, bit_depth, pixels, palette=None, trns=None, interlace=False,
              idat=None, end=True):
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, color_type, 0, 0, 1 if interlace else 0))
    if palette is not None:
        out += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    if idat is None:
        idat = zlib.compress(raw_image_data(pixels, width, height, bit_depth, interlace))
    out += chunk(b"IDAT", idat)
    if end:
        out += chunk(b"IEND", b"")
    return out


def scale(sample, bit_depth):
    if bit_depth == 16:
        return sample >> 8
    return sample * 255 // ((1 << bit_depth) - 1)


def expected_rgba(color_type, bit_depth, pixels, palette=None, trns_value=None, palette_alpha=None):
    rows = []
    for row in pixels:
        out = []
        for p in row:
            if color_type == PALETTE:
                r, g, b = palette[p[0]]
                a = palette_alpha[p[0]] if palette_alpha is not None and p[0] < len(palette_alpha) else 255
            elif color_type == GRAY:
                v = scale(p[0], bit_depth)
                r = g = b = v
                a = 0 if trns_value is not None and p == trns_value else 255
            elif color_type == GRAY_ALPHA:
                r = g = b = scale(p[0], bit_depth)
                a = scale(p[1], bit_depth)
            elif color_type == RGB:
                r, g, b = (scale(s, bit_depth) for s in p)
                a = 0 if trns_value is not None and p == trns_value else 255
            else:
                r, g, b, a = (scale(s, bit_depth) for s in p)
            out.append((r, g, b, a))
        rows.append(out)
    return rows


def write(outdir, name, data, expected=None):
    with open(os.path.join(outdir, name + ".png"), "wb") as f:
        f.write(data)
    if expected is not None:
        height = len(expected)
        width = len(expected[0])
        with open(os.path.join(outdir, name + ".rgba"), "wb") as f:
            f.write(struct.pack("<II", width, height))
            for row in expected:
                for px in row:
                    f.write(bytes(px))


class Numbers:
    """Small deterministic generator, so the fixtures never change."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self, limit):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 8) % limit


def make_pixels(width, height, channels, bit_depth, seed, chosen=None, every=3):
    """Random samples; with `chosen`, every `every`-th pixel takes it."""
    numbers = Numbers(seed)
    top = 1 << bit_depth
    pixels = []
    for y in range(height):
        row = []
        for x in range(width):
            if chosen is not None and (x + y * width) % every == 0:
                row.append(tuple(chosen))
            else:
                row.append(tuple(numbers.next(top) for _ in range(channels)))
        pixels.append(row)
    return pixels


def format_fixtures(outdir):
    seed = 1
    for interlace in (False, True):
        width, height = (13, 11) if interlace else (7, 5)
        prefix = "i_" if interlace else ""
        for color_type, depths in ((GRAY, (1, 2, 4, 8, 16)), (RGB, (8, 16)), (PALETTE, (1, 2, 4, 8)),
                                   (GRAY_ALPHA, (8, 16)), (RGBA, (8, 16))):
            kind = {GRAY: "gray", RGB: "rgb", PALETTE: "pal", GRAY_ALPHA: "graya", RGBA: "rgba"}[color_type]
            for bit_depth in depths:
                trns_options = (False, True) if color_type in (GRAY, RGB, PALETTE) else (False,)
                # With and without tRNS the picture is the same.
                seed += 1
                for with_trns in trns_options:
                    name = "%s%s%d%s" % (prefix, kind, bit_depth, "_trns" if with_trns else "")
                    channels = CHANNELS[color_type]
                    palette = palette_alpha = trns = trns_value = None
                    if color_type == PALETTE:
                        entries = min(1 << bit_depth, 20)
                        numbers = Numbers(seed * 7)
                        palette = [(numbers.next(256), numbers.next(256), numbers.next(256)) for _ in range(entries)]
                        pixels = make_pixels(width, height, 1, bit_depth, seed)
                        pixels = [[(p[0] % entries,) for p in row] for row in pixels]
                        if with_trns:
                            # Fewer alpha values than entries: the rest are opaque.
                            palette_alpha = [0, 128, 51][:max(1, entries - 1)]
                            trns = bytes(palette_alpha)
                    else:
                        chosen = None
                        if with_trns:
                            numbers = Numbers(seed * 11)
                            trns_value = tuple(numbers.next(1 << bit_depth) for _ in range(channels))
                            chosen = trns_value
                            trns = b"".join(struct.pack(">H", s) for s in trns_value)
                        pixels = make_pixels(width, height, channels, bit_depth, seed, chosen)
                        if with_trns and bit_depth == 16:
                            # Same high byte as the tRNS colour, other low byte:
                            # does not match, so stays opaque.
                            near = tuple((s & 0xFF00) | ((s + 1) & 0xFF) for s in trns_value)
                            pixels[height - 1][width - 1] = near
                    data = png_bytes(width, height, color_type, bit_depth, pixels, palette, trns, interlace)
                    write(outdir, name, data,
                          expected_rgba(color_type, bit_depth, pixels, palette, trns_value, palette_alpha))


def splash_fixtures(outdir):
    # Opaque pictures for the window tests, none of whose pixels is white
    # or the frame's grey.
    for name, (width, height) in (("splash100", (100, 100)), ("splash300x200", (300, 200))):
        pixels = [[(x % 200, y % 200, 0x40 + (x + y) % 64) for x in range(width)] for y in range(height)]
        write(outdir, name, png_bytes(width, height, RGB, 8, pixels), expected_rgba(RGB, 8, pixels))

    # Alpha blending cases, one row.
    blend = [[(255, 255, 255, 0), (0, 0, 0, 0), (255, 255, 255, 128), (0, 0, 0, 128), (0, 0, 0, 51),
              (255, 255, 255, 51), (10, 200, 30, 255), (10, 200, 30, 0)]]
    write(outdir, "blend", png_bytes(8, 1, RGBA, 8, blend), expected_rgba(RGBA, 8, blend))

    # No IEND chunk: the loader never reads that far, so it still loads.
    pixels = make_pixels(5, 4, 3, 8, 99)
    write(outdir, "noend", png_bytes(5, 4, RGB, 8, pixels, end=False), expected_rgba(RGB, 8, pixels))


def broken_fixtures(outdir):
    pixels = [[(1, 2, 3)] * 300 for _ in range(200)]
    good = png_bytes(300, 200, RGB, 8, pixels)
    # A header of 300 x 200, then image data that is no zlib stream.
    write(outdir, "damaged300x200", png_bytes(300, 200, RGB, 8, pixels, idat=b"\x00\x01 not a zlib stream"))
    # Cut short in the middle of the image data.
    write(outdir, "truncated300x200", good[:len(good) // 2])
    # The header chunk's checksum is wrong: fails before the size is known.
    bad_crc = bytearray(good)
    bad_crc[29] ^= 0xFF
    write(outdir, "badheader", bytes(bad_crc))
    # Headers of huge images, each followed by a few bytes of image data.
    for width, height in ((32728, 10), (40000, 40000), (70000, 10), (4097, 1), (1, 4097), (4096, 1)):
        header = chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, RGB, 0, 0, 0))
        data = b"\x89PNG\r\n\x1a\n" + header + chunk(b"IDAT", zlib.compress(b"\x00" * 300)[:40])
        write(outdir, "huge%dx%d" % (width, height), data)
    # Only the signature.
    write(outdir, "signatureonly", good[:8])
    write(outdir, "empty", b"")
    os.makedirs(os.path.join(outdir, "text"), exist_ok=True)
    with open(os.path.join(outdir, "text", "nativesplash.png"), "w") as f:
        f.write("This is a text file, not a picture.\n")


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    format_fixtures(outdir)
    splash_fixtures(outdir)
    broken_fixtures(outdir)
    with open(os.path.join(outdir, "stamp"), "w") as f:
        f.write("done\n")


if __name__ == "__main__":
    main()
