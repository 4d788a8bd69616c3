"""A private Xvfb server and a watcher of the windows made on it.

The watcher speaks the X11 protocol itself (standard library only): it
asks for SubstructureNotify events on the root window, so it learns of
every top-level window that is created, resized or mapped, however short
the life of the program that made it.
"""
import os
import socket
import struct
import subprocess
import threading
import time

CREATE_NOTIFY = 16
UNMAP_NOTIFY = 18
MAP_NOTIFY = 19
CONFIGURE_NOTIFY = 22
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
CW_EVENT_MASK = 1 << 11


class Xvfb:
    """Starts Xvfb on a display number it picks itself (-displayfd)."""

    def __init__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-nolisten", "tcp", "-screen", "0", "800x600x24"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        data = b""
        deadline = time.time() + 20
        with os.fdopen(r, "rb") as f:
            while not data.endswith(b"\n") and time.time() < deadline:
                chunk = f.read(1)
                if not chunk:
                    break
                data += chunk
        if not data.strip():
            self.stop()
            raise RuntimeError("Xvfb did not report its display")
        self.number = int(data.strip())
        self.display = ":%d" % self.number

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class WindowWatcher:
    """Records the root window's children as a list of events:
    ("create", id, (w, h)), ("configure", id, (w, h)), ("map", id, None)
    and ("unmap", id, None).
    The server hands the ids of a closed connection to the next one, so a
    run is told apart by the position in that list, not by its ids."""

    def __init__(self, display_number):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect("/tmp/.X11-unix/X%d" % display_number)
        self.lock = threading.Lock()
        self.events = []
        self._setup()
        self.thread = threading.Thread(target=self._loop, daemon=True)
        self.thread.start()

    def _recv(self, n):
        buf = b""
        while len(buf) < n:
            chunk = self.sock.recv(n - len(buf))
            if not chunk:
                raise EOFError
            buf += chunk
        return buf

    def _setup(self):
        self.sock.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
        head = self._recv(8)
        status, _, _, _, extra = struct.unpack("<BBHHH", head)
        body = self._recv(extra * 4)
        if status != 1:
            raise RuntimeError("X connection refused")
        vendor_len = struct.unpack_from("<H", body, 16)[0]
        formats = body[21]
        off = 32 + ((vendor_len + 3) & ~3) + 8 * formats
        self.root = struct.unpack_from("<I", body, off)[0]
        req = struct.pack("<BxHIII", 2, 4, self.root, CW_EVENT_MASK, SUBSTRUCTURE_NOTIFY_MASK)
        self.sock.sendall(req)

    def _loop(self):
        try:
            while True:
                ev = self._recv(32)
                kind = ev[0] & 0x7F
                if kind == 1:  # a reply (none expected); skip its extra data
                    extra = struct.unpack_from("<I", ev, 4)[0]
                    self._recv(extra * 4)
                    continue
                item = None
                if kind == CREATE_NOTIFY:
                    item = ("create", struct.unpack_from("<I", ev, 8)[0],
                            struct.unpack_from("<HH", ev, 16))
                elif kind == CONFIGURE_NOTIFY:
                    item = ("configure", struct.unpack_from("<I", ev, 8)[0],
                            struct.unpack_from("<HH", ev, 20))
                elif kind == MAP_NOTIFY:
                    item = ("map", struct.unpack_from("<I", ev, 8)[0], None)
                elif kind == UNMAP_NOTIFY:
                    item = ("unmap", struct.unpack_from("<I", ev, 8)[0], None)
                if item:
                    with self.lock:
                        self.events.append(item)
        except (EOFError, OSError):
            pass

    def mark(self):
        with self.lock:
            return len(self.events)

    def since(self, mark):
        """(windows, maps) from the events after mark, after a short settle:
        windows {id: {"size": last size, "sizes": [...], "unmaps": n}},
        maps [(id, size then)]."""
        time.sleep(0.3)
        with self.lock:
            events = self.events[mark:]
        windows, maps = {}, []
        for kind, wid, size in events:
            rec = windows.setdefault(wid, {"size": None, "sizes": [], "unmaps": 0})
            if kind in ("create", "configure"):
                rec["size"] = size
                rec["sizes"].append(size)
            elif kind == "unmap":
                rec["unmaps"] += 1
            else:
                maps.append((wid, rec["size"]))
        return windows, maps

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
