#!/usr/bin/env python3
"""Lays out an update server's folder: the version files and update archives that
the program asks for, ready to be served as they are.

    make-update-tree.py --out DIR --software-version V --installer FILE
                        [--firmware-version F --firmware-tool FILE]

Writes, below DIR/panel-q7/Q7X/:
  software/version                       V, without a line end
  software/Software-V.zip                holding the installer as Software-V.exe
  software/Software-V.zip.sha256         "<hex>  Software-V.zip" and a line end
  firmware/version                       F, without a line end
  firmware/FirmwareUpdateTool-F.zip      holding the tool as FirmwareUpdateTool-F.exe
  firmware/FirmwareUpdateTool-F.zip.sha256
V is dot-separated decimal numbers (1.0.0.4), F decimal digits (106 for firmware
0x0106); both are 1 to 10 characters, the most the program reads from a version
file. Archives are the same bytes for the same input. Standard library only.
"""
import argparse
import hashlib
import os
import re
import sys
import zipfile

SOFTWARE_VERSION = re.compile(r"[0-9]+(\.[0-9]+)*")
FIRMWARE_VERSION = re.compile(r"[0-9]+")
LONGEST_VERSION = 10
# A fixed time stamp, so that the same installer always gives the same archive.
ARCHIVE_TIME = (2024, 1, 1, 0, 0, 0)


def check_version(text, pattern, option, form):
    if not pattern.fullmatch(text) or len(text) > LONGEST_VERSION:
        raise ValueError("%s %r: expected %s, at most %d characters" % (
            option, text, form, LONGEST_VERSION))


def write_kind(folder, version, program, archive_stem):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "version"), "w", encoding="ascii", newline="") as sink:
        sink.write(version)
    name = "%s-%s" % (archive_stem, version)
    archive = os.path.join(folder, name + ".zip")
    entry = zipfile.ZipInfo(name + ".exe", date_time=ARCHIVE_TIME)
    entry.compress_type = zipfile.ZIP_DEFLATED
    entry.external_attr = 0o644 << 16
    with open(program, "rb") as source:
        content = source.read()
    with zipfile.ZipFile(archive, "w") as bundle:
        bundle.writestr(entry, content)
    with open(archive, "rb") as source:
        digest = hashlib.sha256(source.read()).hexdigest()
    with open(archive + ".sha256", "w", encoding="ascii", newline="") as sink:
        sink.write("%s  %s.zip\n" % (digest, name))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", required=True, help="the folder served as the server's root")
    parser.add_argument("--software-version", required=True)
    parser.add_argument("--installer", required=True, help="the program's installer")
    parser.add_argument("--firmware-version")
    parser.add_argument("--firmware-tool", help="the display's firmware update tool")
    args = parser.parse_args()

    if (args.firmware_version is None) != (args.firmware_tool is None):
        parser.error("--firmware-version and --firmware-tool go together")
    try:
        check_version(args.software_version, SOFTWARE_VERSION, "--software-version",
                      "decimal numbers separated by dots")
        if args.firmware_version is not None:
            check_version(args.firmware_version, FIRMWARE_VERSION, "--firmware-version",
                          "decimal digits")
    except ValueError as error:
        parser.error(str(error))
    for program in filter(None, (args.installer, args.firmware_tool)):
        if not os.path.isfile(program):
            parser.error("%s is not a file" % program)

    base = os.path.join(args.out, "panel-q7", "Q7X")
    write_kind(os.path.join(base, "software"), args.software_version, args.installer, "Software")
    if args.firmware_version is not None:
        write_kind(os.path.join(base, "firmware"), args.firmware_version, args.firmware_tool,
                   "FirmwareUpdateTool")
    return 0


if __name__ == "__main__":
    sys.exit(main())
