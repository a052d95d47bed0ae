#!/usr/bin/env python3
"""The update tools on their own, on the Linux side: make-update-tree.py's folder and
its refusals, and what update_server.py promises its users (the download client's
tests exercise its fault modes through the real client).

    test_update_tools.py [MakeUpdateTreeTest | UpdateServerTest]
"""
import hashlib
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_TREE = os.path.join(HERE, "..", "..", "scripts", "make-update-tree.py")
SERVER = os.path.join(HERE, "update_server.py")


def read(path):
    with open(path, "rb") as source:
        return source.read()


def write(path, content):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as sink:
        sink.write(content)


class MakeUpdateTreeTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.installer = os.path.join(self.work.name, "setup.exe")
        self.tool = os.path.join(self.work.name, "tool.exe")
        write(self.installer, b"MZ installer " + bytes(range(256)) * 40)
        write(self.tool, b"MZ firmware tool")

    def tearDown(self):
        self.work.cleanup()

    def make(self, out, *arguments):
        return subprocess.run([sys.executable, MAKE_TREE, "--out", out] + list(arguments),
                              capture_output=True, text=True, timeout=60)

    def test_writes_the_version_files_archives_and_checksums(self):
        outs = [os.path.join(self.work.name, name) for name in ("tree", "again")]
        for out in outs:
            done = self.make(out, "--software-version", "1.0.0.4", "--installer", self.installer,
                             "--firmware-version", "106", "--firmware-tool", self.tool)
            self.assertEqual(done.returncode, 0, done.stderr)

        kinds = [("software", "1.0.0.4", "Software-1.0.0.4", self.installer),
                 ("firmware", "106", "FirmwareUpdateTool-106", self.tool)]
        written = sorted(os.path.relpath(os.path.join(folder, name), outs[0])
                         for folder, _, names in os.walk(outs[0]) for name in names)
        self.assertEqual(written, sorted(
            os.path.join("panel-q7", "Q7X", kind, name) for kind, _, stem, _ in kinds
            for name in ("version", stem + ".zip", stem + ".zip.sha256")))
        for kind, version, stem, program in kinds:
            with self.subTest(kind=kind):
                folder = os.path.join(outs[0], "panel-q7", "Q7X", kind)
                self.assertEqual(read(os.path.join(folder, "version")), version.encode())
                archive = os.path.join(folder, stem + ".zip")
                with zipfile.ZipFile(archive) as bundle:
                    self.assertEqual(bundle.namelist(), [stem + ".exe"])
                    self.assertEqual(bundle.read(stem + ".exe"), read(program))
                self.assertEqual(read(archive + ".sha256").decode(), "%s  %s.zip\n" % (
                    hashlib.sha256(read(archive)).hexdigest(), stem))
                self.assertEqual(read(archive), read(archive.replace(outs[0], outs[1])))

    def test_refuses_bad_versions_and_writes_nothing(self):
        software = ["--installer", self.installer]
        firmware = ["--firmware-tool", self.tool]
        cases = [
            ["--software-version", ""] + software,
            ["--software-version", "1..0"] + software,
            ["--software-version", ".1"] + software,
            ["--software-version", "1.0."] + software,
            ["--software-version", "v1.0"] + software,
            ["--software-version", "1.0\n"] + software,
            ["--software-version", "1.0;rm -rf ."] + software,
            ["--software-version", "1.0/../.."] + software,
            ["--software-version", "\u0661.\u0660"] + software,
            ["--software-version", "1.0.0.40000"] + software,
            ["--software-version", "1.0"] + software + ["--firmware-version", "0x106"] + firmware,
            ["--software-version", "1.0"] + software + ["--firmware-version", "1.6"] + firmware,
            ["--software-version", "1.0"] + software + ["--firmware-version", ""] + firmware,
            ["--software-version", "1.0"] + software + ["--firmware-version", "12345678901"]
            + firmware,
            ["--software-version", "1.0"] + software + ["--firmware-version", "106"],
            ["--software-version", "1.0"] + software + firmware,
            ["--software-version", "1.0", "--installer", self.installer + ".missing"],
        ]
        for arguments in cases:
            with self.subTest(arguments=arguments):
                out = os.path.join(self.work.name, "refused")
                done = self.make(out, *arguments)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn("error:", done.stderr)
                self.assertFalse(os.path.exists(out))


class UpdateServerTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.work.name, "root")
        self.faults = os.path.join(self.work.name, "faults.txt")
        self.log = os.path.join(self.work.name, "requests.log")
        self.lifeline = os.path.join(self.work.name, "lifeline")
        write(os.path.join(self.root, "a", "b.bin"), b"archive bytes")
        write(os.path.join(self.root, "ab.bin"), b"beside the folder")
        write(os.path.join(self.work.name, "secret"), b"outside the root")
        write(self.faults, b"")
        self.server = None
        self.start()

    def start(self):
        self.stop()
        write(self.lifeline, b"")
        port_file = os.path.join(self.work.name, "port")
        self.server = subprocess.Popen(
            [sys.executable, SERVER, "--root", self.root, "--port-file", port_file,
             "--log", self.log, "--faults", self.faults, "--lifeline", self.lifeline,
             "--max-seconds", "60"], stdout=subprocess.PIPE, text=True)
        self.port = int(self.server.stdout.readline())
        self.assertEqual(read(port_file), b"%d\n" % self.port)

    def stop(self):
        if self.server:
            self.server.kill()
            self.server.wait()
            self.server.stdout.close()

    def tearDown(self):
        self.stop()
        self.work.cleanup()

    def exchange(self, request):
        """The whole answer to raw request bytes."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as connection:
            connection.sendall(request)
            answer = b""
            while chunk := connection.recv(65536):
                answer += chunk
        return answer

    def get(self, path):
        head, _, body = self.exchange(b"GET %s HTTP/1.1\r\nHost: x\r\n\r\n" % path).partition(
            b"\r\n\r\n")
        return int(head.split(b" ")[1]), body

    def test_maps_paths_below_the_root_only(self):
        cases = [
            (b"/a/b.bin", 200, b"archive bytes"),
            (b"/a///b.bin", 200, b"archive bytes"),
            (b"//a//b.bin", 200, b"archive bytes"),
            (b"/a/b.bin?x=1", 200, b"archive bytes"),
            (b"/a%2Fb.bin", 200, b"archive bytes"),
            (b"/../secret", 404, b"Not Found"),
            (b"/a/%2E%2E/../secret", 404, b"Not Found"),
            (b"/a", 404, b"Not Found"),
        ]
        for path, status, body in cases:
            with self.subTest(path=path):
                self.assertEqual(self.get(path), (status, body))

    def test_logs_each_request_line_and_header_as_it_came(self):
        self.exchange(b"GET /a///b.bin HTTP/1.1\r\nAccept: */*\r\nX-Raw: \t\xff\\\r\n\r\n")
        self.get(b"/second")
        self.assertEqual(read(self.log).decode("ascii"),
                         "GET /a///b.bin HTTP/1.1\nAccept: */*\nX-Raw: \\x09\\xff\\\\\n\n"
                         "GET /second HTTP/1.1\nHost: x\n\n")

    def test_reads_the_fault_rules_on_every_request(self):
        cases = [
            ("/a/b.bin not-found\n", b"/a/b.bin", 404),
            ("# only a comment\n", b"/a/b.bin", 200),
            ("/a/b.bin not-found\n", b"/a///b.bin", 200),  # rules see the path as sent
            ("/a/* not-found\n", b"/a///b.bin", 404),
            ("/a/* not-found\n", b"/ab.bin", 200),
            ("/a/b.bin no-length\n/a/* not-found\n", b"/a/b.bin", 200),
            ("/a/b.bin redirect /c\n", b"/a/b.bin", 302),
        ]
        for rules, path, status in cases:
            with self.subTest(rules=rules, path=path):
                write(self.faults, rules.encode())
                self.assertEqual(self.get(path)[0], status)

    def test_ends_once_the_lifeline_is_gone_or_on_quit(self):
        for end in ("lifeline", "quit"):
            with self.subTest(end=end):
                self.start()
                if end == "lifeline":
                    os.remove(self.lifeline)
                else:
                    self.assertEqual(self.get(b"/__quit"), (200, b"Bye"))
                started = time.monotonic()
                self.assertEqual(self.server.wait(timeout=10), 0)
                self.assertLess(time.monotonic() - started, 2)


if __name__ == "__main__":
    unittest.main()
