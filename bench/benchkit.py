"""Shared by the wrapper benchmarks: the fixtures that bench/fixtures.sh
made, a benchmark's own App Name and master folder, and the sample wrapper
(the updater stand-in and the jlink JRE, signed with the fixture key)."""
import json
import os
import pwd
import sys


def setup(root, build, wrapper, name):
    """(wrapperkit, fixtures, bits, App Name, master folder) for a run."""
    sys.path.insert(0, os.path.join(root, "tools"))
    import wrapperkit
    fix = json.load(open(os.path.join(build, "e2e", "fixtures", "manifest.json")))
    wrapperkit.use_fast_keccak(fix["keccak_helper"])
    bits = 32 if wrapper.endswith("32") else 64
    app = "%s%dP%d" % (name, bits, os.getpid())
    master = os.path.join(pwd.getpwuid(os.getuid()).pw_dir, ".Skelvane", "Skelvane-" + app)
    return wrapperkit, fix, bits, app, master


def write_sample_wrapper(wrapperkit, fix, template, exe, app, bits):
    """A wrapper carrying the updater (version 1) and the JRE (version 17,
    named BenchJRE)."""
    key = wrapperkit.load_key(fix["key"])
    files = {"E2EUpdater.jar": open(fix["updater_jar"], "rb").read(),
             "SkelvaneLaunch": wrapperkit.launch_file(main_class="E2EUpdater", app_name=app,
                                                      classpath=["E2EUpdater.jar"])}
    entries = wrapperkit.updater_entries(open(wrapperkit.LZMA_ALONE, "rb").read(), b"", files, "1",
                                         key, bits)
    entries.append(wrapperkit.jre_entry(open(fix["jre_archive"], "rb").read()))
    wrapperkit.wrapper(template, exe, wrapperkit.tail_fields(app, jre_version="17", fh_version="1",
                       public_key_hex=wrapperkit.public_key_hex(key),
                       update_url="http://placeholder/"), entries, [("jre_name", "BenchJRE")])
