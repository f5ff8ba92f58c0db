#!/usr/bin/env python3
"""Serves a folder (the web build) on 127.0.0.1 until Ctrl+C.

Usage: scripts/serve.py PORT FOLDER. A port that cannot be had (taken,
reserved) is said in one line, with the way to choose another, and exits 1.
"""
import functools
import http.server
import sys


def main():
    if len(sys.argv) != 3 or not sys.argv[1].isdigit() or not 1 <= int(sys.argv[1]) <= 65535:
        sys.exit("usage: scripts/serve.py PORT FOLDER (a port from 1 to 65535)")
    port, folder = int(sys.argv[1]), sys.argv[2]
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    except OSError as error:
        sys.exit(f"cannot serve on 127.0.0.1:{port}: {error.strerror}; "
                 "choose another port with ./run.sh --web --port=N")
    print(f"Serving the show on http://127.0.0.1:{port}/amour.html (Ctrl+C stops)", flush=True)
    with server:
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


main()
