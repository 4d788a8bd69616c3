#!/usr/bin/env python3
"""Whole wrapper executables for the tests, on top of p2writer.

A wrapper is the built template executable followed by a Params section
and a Tail section. This module puts together the pieces that the tests
and the sample need around p2writer's fields, markers and archives:

    wrapper(template, out, tail, params=(), ...)   writes a runnable wrapper
                                                    (params_file=: the Params section
                                                    in a file of its own, for macOS)
    tail_fields(...)                                the ten static fields
    updater_entries(...), jre_entry(...), app_entries(...)
                                                    the archive entries 1 to 7
    launch_file(...)                                "SkelvaneLaunch", versions 1 to 6
    lso_file(options)                               "JRE-LastSuccessfulOptions-..." content
    jre_name_override(name)                         "JreNameOverride" content
    lzma_pack(data) / lzma_unpack(data)             through lzma_alone
    use_fast_keccak(helper)                         signs large archives quickly

Entry order in the tail: 1 the LZMA tool ("lzma64", "lzma32" for the i386
wrapper), 2 "nativesplash.png", 3 the updater, 4 the updater's version,
5 the JRE archive, 6 and 7 the application. Entries 1 to 4 are present when
"FH Version" is set, 5 when "JRE Version" is set, 6 and 7 when "App
Version" is set. The updater and the application travel as nested p2
archives (signed when a key is given), so that one entry carries several
files.

Command line (used by the sample and the benchmarks):

    wrapperkit.py wrapper --template EXE --out FILE --app-name NAME
        [--fh-version V --updater-dir DIR --main-class C [--compat-class C]]
        [--jre-version V --jre-entry FILE] [--jre-name NAME] [--key PEM]
        [--bits 32|64] [--install-type T] [--update-url URL] [--param NAME=VALUE ...]
    wrapperkit.py jre-archive --dir JREDIR --out FILE.p2.l2 [--key PEM]
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import p2writer  # noqa: E402
import p2sign  # noqa: E402

LAUNCH_FILE_NAME = "SkelvaneLaunch"
SPLASH_NAME = "nativesplash.png"
UPDATER_ARCHIVE_NAME = "Fernhollow.p2.l2"
UPDATER_VERSION_NAME = "FernhollowVersion"
APP_ARCHIVE_NAME = "App.p2"
APP_VERSION_NAME = "AppVersion"
JRE_ENTRY_NAME = "JRE.p2.l2"
LZMA_ALONE = "/usr/bin/lzma_alone"
# Fast settings: the payloads are test fixtures, not downloads.
LZMA_OPTIONS = ["-a0", "-d16", "-fb8", "-mfhc4"]


def lzma_tool_name(bits):
    return "lzma32" if int(bits) == 32 else "lzma64"


# ---- LZMA ---------------------------------------------------------------------

def _lzma(mode, data, options=()):
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in"), os.path.join(tmp, "out")
        with open(src, "wb") as f:
            f.write(data)
        subprocess.run([LZMA_ALONE, mode, src, dst] + list(options), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(dst, "rb") as f:
            return f.read()


def lzma_pack(data):
    return _lzma("e", data, LZMA_OPTIONS)


def lzma_unpack(data):
    return _lzma("d", data)


# ---- signing large archives -------------------------------------------------------

_FAST_LIMIT = 1 << 16


def use_fast_keccak(helper):
    """Lets p2sign hash large inputs with a compiled Keccak-256 helper
    (prints the digest of the file given as its argument); small inputs,
    such as the PSS encoding's own hashes, stay in Python."""
    slow = getattr(p2sign, "_slow_keccak256", p2sign.keccak256)

    def keccak256(data):
        data = bytes(data)
        if len(data) < _FAST_LIMIT:
            return slow(data)
        with tempfile.NamedTemporaryFile() as f:
            f.write(data)
            f.flush()
            out = subprocess.run([helper, f.name], check=True, stdout=subprocess.PIPE).stdout
        return bytes.fromhex(out.decode().strip())

    p2sign._slow_keccak256 = slow
    p2sign.keccak256 = keccak256


def load_key(path):
    return p2sign.load_key(path)


def public_key_hex(key):
    return p2sign.public_der_hex(key) if key is not None else ""


def png(width, height, rgb=(30, 90, 200)):
    """A PNG image of one colour (8-bit RGB), for splash images."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    rows = (b"\x00" + bytes(rgb) * width) * height
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# ---- small files of the Java side -------------------------------------------------

def launch_file(version=6, main_class="", class_on_update="", app_name="", os_icns="",
                url_required=False, jvm_mem=0, jvm_stack=0, classpath=(), extra_args=(),
                compat_class="", post_install="", pre_uninstall="", app_jvm_options=(),
                must_fork=False, classpath_count=None, extra_args_count=None,
                app_jvm_option_count=None):
    """The launch file "SkelvaneLaunch": fields 1 to 12 always, then the
    compatibility class from version 3, the post-install and pre-uninstall
    classes from 4, the app JVM options from 5 and "Must Fork" from 6.
    The *_count arguments write a count that differs from the entries."""
    f = p2writer.field
    i = p2writer.int_field
    out = i(version) + f(main_class) + f(class_on_update) + f(app_name) + f(os_icns)
    out += i(1 if url_required else 0) + i(jvm_mem) + i(jvm_stack)
    out += i(len(classpath) if classpath_count is None else classpath_count)
    out += b"".join(f(e) for e in classpath)
    out += i(len(extra_args) if extra_args_count is None else extra_args_count)
    out += b"".join(f(e) for e in extra_args)
    if version >= 3:
        out += f(compat_class)
    if version >= 4:
        out += f(post_install) + f(pre_uninstall)
    if version >= 5:
        out += i(len(app_jvm_options) if app_jvm_option_count is None else app_jvm_option_count)
        out += b"".join(f(e) for e in app_jvm_options)
    if version >= 6:
        out += i(1 if must_fork else 0)
    return out


def lso_file(options, count=None):
    """An LSO file: "LSO Count", then one "LSO Entry" per option."""
    out = p2writer.int_field(len(options) if count is None else count)
    return out + b"".join(p2writer.field(o) for o in options)


def jre_name_override(name):
    """The "JreNameOverride" file: one field of read size 500."""
    return p2writer.field(name, 500)


# ---- archive entries of the tail --------------------------------------------------

def nested_archive(files, key=None, folders=(), extra_entries=()):
    """A p2 archive of files ({path: bytes}, in order), after the given
    folder entries and before extra raw entries; signed when a key is given."""
    entries = [p2writer.folder_entry(d) for d in folders]
    entries += [p2writer.file_entry(path, data) for path, data in files.items()]
    entries += list(extra_entries)
    return p2writer.archive(entries, key=key)


def updater_entries(lzma_tool, splash_png, updater_files, fh_version, key=None, bits=64,
                    packed=True, extra_entries=()):
    """Entries 1 to 4: the LZMA tool, the splash image, the updater (a nested
    archive of updater_files, LZMA-packed unless packed is false) and the
    updater's version."""
    inner = nested_archive(updater_files, key, extra_entries=extra_entries)
    if packed:
        third = p2writer.file_entry(UPDATER_ARCHIVE_NAME, lzma_pack(inner))
    else:
        third = p2writer.file_entry(UPDATER_ARCHIVE_NAME[:-3], inner)
    return [
        p2writer.file_entry(lzma_tool_name(bits), lzma_tool),
        p2writer.file_entry(SPLASH_NAME, splash_png),
        third,
        p2writer.file_entry(UPDATER_VERSION_NAME, str(fh_version)),
    ]


def jre_archive(jre_dir, key=None):
    """A p2 archive of a JRE folder tree (its files at the archive's top)."""
    return p2writer.archive(p2writer.tree_entries(jre_dir), key=key)


def jre_entry(packed_archive, name=JRE_ENTRY_NAME):
    """Entry 5: an LZMA-packed nested archive of the JRE's files."""
    return p2writer.file_entry(name, packed_archive)


def app_entries(app_files, app_version, key=None, extra_entries=()):
    """Entries 6 and 7: the application (a nested archive of app_files and
    any extra raw entries) and its version."""
    return [
        p2writer.file_entry(APP_ARCHIVE_NAME, nested_archive(app_files, key,
                                                             extra_entries=extra_entries)),
        p2writer.file_entry(APP_VERSION_NAME, str(app_version)),
    ]


# ---- the wrapper ---------------------------------------------------------------

def tail_fields(app_name, app_version="", jre_version="", fh_version="", min_splash_ms="0",
                public_key_hex="", can_override_splash="0", install_type="perm_user",
                silent_parameter="", update_url=""):
    return {
        "App Name": app_name,
        "App Version": app_version,
        "JRE Version": jre_version,
        "FH Version": fh_version,
        "Min Splash MS": min_splash_ms,
        "Signature Public Key": public_key_hex,
        "Can Override Splash": can_override_splash,
        "Install Type": install_type,
        "Silent Parameter": silent_parameter,
        "Update URL": update_url,
    }


def wrapper_bytes(template_image, tail, entries=(), params=(), params_count=None,
                  tail_first=False, check=True, trailer=b"", with_params=True):
    """The template image followed by the Params and Tail sections (Params
    first unless tail_first) and any trailing bytes; without the Params
    section when with_params is false."""
    tail_section = p2writer.tail_section(tail, b"".join(entries), check=check)
    if not with_params:
        return p2writer.wrapper_file(template_image, [tail_section], check=check) + trailer
    params_section = p2writer.params_section(list(params), count=params_count, check=check)
    sections = [tail_section, params_section] if tail_first else [params_section, tail_section]
    return p2writer.wrapper_file(template_image, sections, check=check) + trailer


def write_executable(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.chmod(tmp, 0o755)
    os.replace(tmp, path)
    return path


def wrapper(template, out, tail, entries=(), params=(), params_file=None, **kw):
    """Writes a wrapper executable at out: a copy of the template with the
    sections appended. With params_file (the macOS wrapper's
    "AppParams.excludefromsigning") the Params section goes into that file
    instead of the executable, which then carries the Tail section alone."""
    with open(template, "rb") as f:
        image = f.read()
    if params_file is not None:
        section = p2writer.params_section(list(params), count=kw.pop("params_count", None),
                                          check=kw.get("check", True))
        tmp = params_file + ".tmp"
        with open(tmp, "wb") as f:
            f.write(section)
        os.replace(tmp, params_file)
        kw.pop("tail_first", None)
        return write_executable(out, wrapper_bytes(image, tail, entries, with_params=False, **kw))
    return write_executable(out, wrapper_bytes(image, tail, entries, params, **kw))


# ---- command line ----------------------------------------------------------------

def _read(path):
    with open(path, "rb") as f:
        return f.read()


def _main(argv):
    parser = argparse.ArgumentParser(description="Builds test wrappers.")
    sub = parser.add_subparsers(dest="command", required=True)
    w = sub.add_parser("wrapper")
    w.add_argument("--template", required=True)
    w.add_argument("--out", required=True)
    w.add_argument("--app-name", required=True)
    w.add_argument("--fh-version", default="")
    w.add_argument("--updater-dir", help="files of the updater (flat folder)")
    w.add_argument("--main-class", default="")
    w.add_argument("--compat-class", default="")
    w.add_argument("--splash", help="PNG file for nativesplash.png (default: a plain image)")
    w.add_argument("--jre-version", default="")
    w.add_argument("--jre-entry", help="LZMA-packed JRE archive for entry 5")
    w.add_argument("--jre-name", default="")
    w.add_argument("--key", help="PEM private key: signs nested archives, public key in the tail")
    w.add_argument("--bits", default="64")
    w.add_argument("--install-type", default="perm_user")
    w.add_argument("--update-url", default="")
    w.add_argument("--keccak-helper")
    w.add_argument("--param", action="append", default=[], help="NAME=VALUE")
    j = sub.add_parser("jre-archive")
    j.add_argument("--dir", required=True)
    j.add_argument("--out", required=True)
    j.add_argument("--key")
    j.add_argument("--keccak-helper")
    args = parser.parse_args(argv)
    if args.keccak_helper:
        use_fast_keccak(args.keccak_helper)
    key = load_key(args.key) if args.key else None
    if args.command == "jre-archive":
        with open(args.out, "wb") as f:
            f.write(lzma_pack(jre_archive(args.dir, key)))
        return 0
    entries = []
    if args.fh_version:
        files = {}
        for name in sorted(os.listdir(args.updater_dir)):
            files[name] = _read(os.path.join(args.updater_dir, name))
        files[LAUNCH_FILE_NAME] = launch_file(
            main_class=args.main_class, app_name=args.app_name, compat_class=args.compat_class,
            classpath=[n for n in sorted(files) if n.endswith(".jar")])
        splash = _read(args.splash) if args.splash else png(240, 120)
        entries += updater_entries(_read(LZMA_ALONE), splash, files, args.fh_version, key,
                                   args.bits)
    if args.jre_version:
        entries.append(jre_entry(_read(args.jre_entry)))
    params = [tuple(p.split("=", 1)) for p in args.param]
    if args.jre_name:
        params.append(("jre_name", args.jre_name))
    tail = tail_fields(args.app_name, jre_version=args.jre_version, fh_version=args.fh_version,
                       public_key_hex=public_key_hex(key), install_type=args.install_type,
                       update_url=args.update_url)
    wrapper(args.template, args.out, tail, entries, params)
    return 0


if __name__ == "__main__":
    sys.exit(_main(sys.argv[1:]))
