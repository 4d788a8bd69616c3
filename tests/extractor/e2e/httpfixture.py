"""A small HTTP server on 127.0.0.1 that serves a table of files, and the
URL of a port where nothing listens."""
import http.server
import socket
import threading

DROP = object()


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
