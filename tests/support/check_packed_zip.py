#!/usr/bin/python3
"""Checks an encrypted ZIP the program packed: that 7-Zip and Python's zipfile
open it with the archive password and find exactly the original file in it.

Usage: check_packed_zip.py (--zip ZIP | --eml EML) --password PASSWORD
                           --original FILE --name NAME

With --eml the ZIP is the stored message's one attachment, which must be
named NAME + ".zip". The ZIP must hold one entry, named NAME (with the UTF-8
flag when the name is not ASCII), encrypted (ZipCrypto: the traditional
encryption, no AES extra field), deflated, whose bytes are FILE's and whose
time is FILE's modification time (an empty FILE's entry is stored, not
encrypted: there is nothing to encrypt); `7z t` with the password must pass and
with another password fail. Prints every mismatch and exits 1, or prints
"ok" and exits 0.
"""

import argparse
import email
import email.policy
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile


def seven_zip():
    for name in ("7z", "7zz", "7za"):
        found = shutil.which(name)
        if found:
            return found
    return None


def attachment_of(eml, problems):
    with open(eml, "rb") as stored:
        message = email.message_from_bytes(stored.read(), policy=email.policy.default)
    attachments = list(message.iter_attachments()) if message.is_multipart() else []
    if len(attachments) != 1:
        problems.append(f"{len(attachments)} attachments, want 1")
        return None, None
    part = attachments[0]
    return part.get_filename(), part.get_payload(decode=True)


def check(zip_path, password, original, name, problems):
    with open(original, "rb") as f:
        content = f.read()
    # An empty file's entry is stored without encryption: there is nothing
    # to encrypt, and an encrypted entry of no data has no header to check.
    encrypted = len(content) > 0
    tool = seven_zip()
    if tool is None:
        problems.append("no 7z found")
    else:
        good = subprocess.run([tool, "t", "-p" + password, zip_path], capture_output=True)
        if good.returncode != 0:
            problems.append(f"7z t with the password failed: {good.stdout.decode(errors='replace')[-400:]}")
        bad = subprocess.run([tool, "t", "-pnot" + password, zip_path], capture_output=True)
        if encrypted and bad.returncode == 0:
            problems.append("7z t with another password passed: the ZIP is not encrypted")
    with zipfile.ZipFile(zip_path) as archive:
        entries = archive.infolist()
        if len(entries) != 1:
            problems.append(f"{len(entries)} entries, want 1")
            return
        entry = entries[0]
        if entry.filename != name:
            problems.append(f"entry named {entry.filename!r}, want {name!r}")
        if encrypted and not entry.flag_bits & 0x1:
            problems.append("entry not encrypted")
        if any(True for _ in iter_extra(entry.extra) if _ == 0x9901):
            problems.append("AES extra field: not ZipCrypto")
        if encrypted and entry.compress_type != zipfile.ZIP_DEFLATED:
            problems.append(f"compression {entry.compress_type}, want deflate")
        if not name.isascii() and not entry.flag_bits & 0x800:
            problems.append("non-ASCII name without the UTF-8 flag")
        want_time = time.localtime(os.stat(original).st_mtime)[:6]
        # DOS time: two-second steps.
        if abs(time.mktime(entry.date_time + (0, 0, -1)) - time.mktime(want_time + (0, 0, -1))) > 2:
            problems.append(f"time {entry.date_time}, want {want_time}")
        try:
            archive.read(entry, pwd=b"not" + password.encode())
            if encrypted:
                problems.append("zipfile read it with another password")
        except (RuntimeError, zipfile.BadZipFile):
            pass
        data = archive.read(entry, pwd=password.encode())
        if data != content:
            problems.append(f"content differs: {len(data)} bytes, want {len(content)}")


def iter_extra(extra):
    at = 0
    while at + 4 <= len(extra):
        kind = int.from_bytes(extra[at:at + 2], "little")
        size = int.from_bytes(extra[at + 2:at + 4], "little")
        yield kind
        at += 4 + size


def main():
    parser = argparse.ArgumentParser()
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--zip")
    source.add_argument("--eml")
    parser.add_argument("--password", required=True)
    parser.add_argument("--original", required=True)
    parser.add_argument("--name", required=True)
    args = parser.parse_args()
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        zip_path = args.zip
        if args.eml:
            filename, data = attachment_of(args.eml, problems)
            if data is None:
                print("\n".join(problems))
                return 1
            if filename != args.name + ".zip":
                problems.append(f"attachment named {filename!r}, want {args.name + '.zip'!r}")
            zip_path = os.path.join(scratch, "attachment.zip")
            with open(zip_path, "wb") as f:
                f.write(data)
        check(zip_path, args.password, args.original, args.name, problems)
    print("\n".join(problems) if problems else "ok")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
