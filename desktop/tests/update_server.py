#!/usr/bin/env python3
"""The update server of the updater's Wine tests: HTTPS on 127.0.0.1.

GET <path>?<query> serves the file <root>/<path> (query ignored); a file
<root>/<path>.how changes the answer, one directive a line:
  status N      answer with status N (and an empty body)
  length N      send Content-Length N whatever the body's size
  nolength      send no Content-Length; the body ends when the connection does
  redirect URL  answer 302 to URL
  slow MS       pause MS milliseconds after each 16 KiB
Every request is appended to <root>/requests.log as
"<path> TAB <User-Agent> TAB <Cache-Control>". The port chosen goes to the
file named by --port-file once the server listens.
"""
import argparse
import http.server
import os
import ssl
import time
import urllib.parse


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port-file", required=True)
    options = parser.parse_args()
    root = os.path.realpath(options.root)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *args):
            pass

        def do_GET(self):
            path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
            with open(os.path.join(root, "requests.log"), "a", encoding="utf-8") as log:
                log.write("%s\t%s\t%s\n" % (self.path, self.headers.get("User-Agent", ""),
                                            self.headers.get("Cache-Control", "")))
            file = os.path.realpath(os.path.join(root, path.lstrip("/")))
            if not file.startswith(root + os.sep) or not os.path.isfile(file):
                return self.answer(404, b"")
            how = {}
            if os.path.isfile(file + ".how"):
                for line in open(file + ".how", encoding="utf-8").read().splitlines():
                    word, _, value = line.partition(" ")
                    how[word] = value
            if "redirect" in how:
                self.send_response(302)
                self.send_header("Location", how["redirect"])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if "status" in how:
                return self.answer(int(how["status"]), b"")
            body = open(file, "rb").read()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if "nolength" not in how:
                self.send_header("Content-Length", how.get("length", str(len(body))))
            self.end_headers()
            pause = int(how.get("slow", "0")) / 1000
            try:
                for at in range(0, len(body), 16384):
                    self.wfile.write(body[at:at + 16384])
                    self.wfile.flush()
                    if pause:
                        time.sleep(pause)
            except OSError:
                pass  # the client went away (a cancel, a refused length)

        def answer(self, status, body):
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.cert, options.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(options.port_file + ".tmp", "w") as port:
        port.write(str(server.server_address[1]))
    os.replace(options.port_file + ".tmp", options.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
