#!/usr/bin/env python3
"""A local update server for the download tests: serves a folder over HTTP on
127.0.0.1, logs every request exactly as it arrived, and answers chosen paths
badly on purpose. Standard library only; one thread per connection, so a path
that hangs never holds up another request.

    update_server.py --root DIR [--port N] [--port-file FILE] [--log FILE]
                     [--faults FILE] [--lifeline FILE] [--max-seconds S]

--root        the folder served. A request path maps to the file below it with
              runs of slashes collapsed, so /a///b.zip is DIR/a/b.zip; "." and
              ".." segments are refused. A missing file gets 404 "Not Found".
--port        the port to listen on; 0 (the default) picks a free one.
--port-file   where the port is written (as decimal text and a line end) once
              the server listens; the file appears whole or not at all. The
              port is also the first line printed on standard output.
--log         every request is appended here, as soon as its head has been
              read: the request line, then each header line, then an empty
              line. Lines are the raw bytes without their CR LF; a byte
              outside printable ASCII is written as \\xNN, a backslash as \\\\.
--faults      a text file read again on every request. One rule a line,
              "<path> <mode> [argument]"; "#" starts a comment. <path> is the
              request path without its query, matched exactly as sent
              (slashes are not collapsed), or as a prefix when it ends in "*".
              The first rule that matches decides. Modes:
                never-answers        reads the request and never answers
                stall-after-headers  sends the head (with Content-Length), no body
                trickle              sends the body one byte a second
                short                closes after half of the Content-Length
                no-length            no Content-Length; closes at the end
                chunked              Transfer-Encoding: chunked, 4096-byte chunks
                endless              no Content-Length; a body that never ends
                                     (4096 bytes every 10 ms)
                not-found            404 with the body "Not Found"
                redirect <target>    302 to <target> (a path on this server)
              The modes that send a body send the file the path maps to (404
              when it is missing); endless makes up its own bytes.
--lifeline    the server ends once this file no longer exists. A test under
              Wine creates it with FILE_FLAG_DELETE_ON_CLOSE, so the server
              ends with the test however the test ends.
--max-seconds the server ends after this long whatever happens (default 900).

GET /__quit also ends it. Every answer says "Connection: close" and closes.
"""
import argparse
import os
import select
import signal
import socketserver
import sys
import threading
import time
import urllib.parse

QUIT_PATH = "/__quit"
HEAD_LIMIT = 64 * 1024
CHUNK = 4096
# A client that stops sending its request head is given up after this long.
HEAD_TIMEOUT = 30

stopping = threading.Event()
log_lock = threading.Lock()


def escape(raw):
    out = []
    for byte in raw:
        if byte == 0x5C:
            out.append("\\\\")
        elif 0x20 <= byte < 0x7F:
            out.append(chr(byte))
        else:
            out.append("\\x%02x" % byte)
    return "".join(out)


def strip_line_end(line):
    return line[:-2] if line.endswith(b"\r\n") else line


def read_head(stream):
    """The request line and header lines, raw; None when the client sent no
    complete head."""
    lines = []
    size = 0
    while True:
        line = stream.readline(HEAD_LIMIT + 1)
        if not line.endswith(b"\n"):
            return None
        size += len(line)
        if size > HEAD_LIMIT:
            return None
        if line in (b"\r\n", b"\n"):
            return lines
        lines.append(line)


def read_rules(path):
    rules = []
    if not path:
        return rules
    try:
        with open(path, encoding="utf-8") as source:
            text = source.read()
    except OSError:
        return rules
    for line in text.splitlines():
        words = line.split("#", 1)[0].split()
        if len(words) >= 2:
            rules.append((words[0], words[1], words[2] if len(words) > 2 else None))
    return rules


def find_rule(rules, path):
    for pattern, mode, argument in rules:
        if pattern.endswith("*") and path.startswith(pattern[:-1]) or pattern == path:
            return mode, argument
    return None, None


def file_for(root, path):
    segments = [s for s in urllib.parse.unquote(path).split("/") if s]
    if any(s in (".", "..") or "\\" in s for s in segments):
        return None
    candidate = os.path.join(root, *segments)
    return candidate if os.path.isfile(candidate) else None


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        self.connection.settimeout(HEAD_TIMEOUT)
        try:
            lines = read_head(self.rfile)
        except OSError:
            return
        if not lines:
            return
        self.server.log_request(lines)
        self.connection.settimeout(None)
        words = strip_line_end(lines[0]).decode("latin-1").split(" ")
        if len(words) != 3:
            self.answer(400, b"Bad Request")
            return
        method, target, _ = words
        path = target.split("?", 1)[0]
        try:
            self.respond(method, path)
        except OSError:
            pass  # the client went away; nothing to tell it

    def respond(self, method, path):
        if method != "GET":
            self.answer(405, b"Method Not Allowed")
            return
        if path == QUIT_PATH:
            self.answer(200, b"Bye")
            self.server.stop()
            return
        mode, argument = find_rule(read_rules(self.server.faults), path)
        if mode == "never-answers":
            self.hold()
            return
        if mode == "not-found":
            self.answer(404, b"Not Found")
            return
        if mode == "redirect":
            self.answer(302, b"Found", [("Location", argument or "/")])
            return
        if mode == "endless":
            self.send_head(200, [])
            block = bytes(i % 251 for i in range(CHUNK))
            # Paced, so that a client writing it to disk fills no disk.
            while not stopping.wait(0.01):
                self.wfile.write(block)
            return
        name = file_for(self.server.root, path)
        if name is None:
            self.answer(404, b"Not Found")
            return
        with open(name, "rb") as source:
            body = source.read()
        length = [("Content-Length", str(len(body)))]
        if mode is None:
            self.answer(200, body)
        elif mode == "stall-after-headers":
            self.send_head(200, length)
            self.hold()
        elif mode == "trickle":
            self.send_head(200, length)
            for i in range(len(body)):
                self.wfile.write(body[i:i + 1])
                if stopping.wait(1.0):
                    return
        elif mode == "short":
            self.send_head(200, length)
            self.wfile.write(body[:len(body) // 2])
        elif mode == "no-length":
            self.send_head(200, [])
            self.wfile.write(body)
        elif mode == "chunked":
            self.send_head(200, [("Transfer-Encoding", "chunked")])
            for start in range(0, len(body), CHUNK):
                piece = body[start:start + CHUNK]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.answer(500, ("Unknown fault mode " + mode).encode())

    def send_head(self, status, headers):
        reasons = {200: "OK", 302: "Found", 400: "Bad Request", 404: "Not Found",
                   405: "Method Not Allowed", 500: "Internal Server Error"}
        head = ["HTTP/1.1 %d %s" % (status, reasons[status])]
        head += ["%s: %s" % pair for pair in headers]
        head += ["Content-Type: application/octet-stream", "Connection: close", "", ""]
        self.wfile.write("\r\n".join(head).encode("latin-1"))
        self.wfile.flush()

    def answer(self, status, body, headers=()):
        self.send_head(status, list(headers) + [("Content-Length", str(len(body)))])
        self.wfile.write(body)

    def hold(self):
        """Keeps the connection open, saying nothing, until the client closes
        it or the server ends."""
        self.wfile.flush()
        while not stopping.is_set():
            readable, _, _ = select.select([self.connection], [], [], 0.2)
            if readable and not self.connection.recv(CHUNK):
                return


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, root, faults, log):
        super().__init__(("127.0.0.1", port), Handler)
        self.root = root
        self.faults = faults
        self.log = log

    def log_request(self, lines):
        if not self.log:
            return
        text = "".join(escape(strip_line_end(line)) + "\n" for line in lines) + "\n"
        with log_lock, open(self.log, "a", encoding="ascii") as sink:
            sink.write(text)

    def stop(self):
        """Ends serve_forever from any thread but its own."""
        if not stopping.is_set():
            stopping.set()
            threading.Thread(target=self.shutdown, daemon=True).start()


def watch(server, lifeline, max_seconds):
    end = time.monotonic() + max_seconds
    while not stopping.wait(0.2):
        if time.monotonic() >= end or lifeline and not os.path.exists(lifeline):
            server.stop()


def write_port(path, port):
    temporary = path + ".partial"
    with open(temporary, "w", encoding="ascii") as sink:
        sink.write("%d\n" % port)
    os.replace(temporary, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--log")
    parser.add_argument("--faults")
    parser.add_argument("--lifeline")
    parser.add_argument("--max-seconds", type=float, default=900)
    args = parser.parse_args()
    if not os.path.isdir(args.root):
        parser.error("--root %s is not a folder" % args.root)

    server = Server(args.port, os.path.abspath(args.root), args.faults, args.log)
    port = server.server_address[1]
    if args.port_file:
        write_port(args.port_file, port)
    print(port, flush=True)
    for number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(number, lambda *_: server.stop())
    threading.Thread(target=watch, args=(server, args.lifeline, args.max_seconds),
                     daemon=True).start()
    server.serve_forever(poll_interval=0.2)
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
