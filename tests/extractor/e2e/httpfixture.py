"""A small HTTP server on 127.0.0.1 that serves a table of files, and the
URL of a port where nothing listens."""
import http.server
import socket
import threading

DROP = object()


class Stall:
    """A route that sends its headers and the first half of its body, sets
    `reached` and then waits (for `release`, at most a minute) before it
    sends the rest: a download caught in the middle."""

    def __init__(self, body):
        self.body = body
        self.reached = threading.Event()
        self.release = threading.Event()


class FileServer:
    """Serves routes {path: bytes, (status, bytes) or DROP}; records every
    request. DROP closes the connection without an answer, a failed transfer."""

    def __init__(self, routes=None):
        self.routes = dict(routes or {})
        self.requests = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                owner.requests.append(self.path)
                route = owner.routes.get(self.path)
                if route is DROP:
                    self.close_connection = True
                    return
                if isinstance(route, Stall):
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(route.body)))
                    self.end_headers()
                    half = len(route.body) // 2
                    self.wfile.write(route.body[:half])
                    self.wfile.flush()
                    route.reached.set()
                    route.release.wait(60)
                    try:
                        self.wfile.write(route.body[half:])
                    except OSError:
                        pass
                    return
                if route is None:
                    status, body = 404, b""
                elif isinstance(route, tuple):
                    status, body = route
                else:
                    status, body = 200, route
                self.send_response(status)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.base = "http://127.0.0.1:%d/" % self.port
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def closed_port_url():
    """An http URL of a port on 127.0.0.1 that nothing listens on."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return "http://127.0.0.1:%d/" % port
