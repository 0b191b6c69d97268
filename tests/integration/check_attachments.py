#!/usr/bin/python3
"""Checks many stored messages at once, each against the one file it must carry.

Usage: check_attachments.py LIST

LIST holds one line per message, tab-separated: the stored .eml file, the
file the message must carry, and the name it must carry it under. Each
message is read with Python's strict mail parser and must have exactly one
attachment, under that name, whose decoded bytes equal the file's. Prints
every mismatch and exits 1, or prints "ok N" (N messages) and exits 0.
"""

import email
import email.policy
import hashlib
import sys


def digest(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def check(eml, path, name):
    with open(eml, "rb") as stored:
        message = email.message_from_bytes(stored.read(), policy=email.policy.default)
    attachments = list(message.iter_attachments()) if message.is_multipart() else []
    if len(attachments) != 1:
        return [f"{eml}: {len(attachments)} attachments, want 1"]
    part = attachments[0]
    problems = []
    if part.get_filename() != name:
        problems.append(f"{eml}: attachment named {part.get_filename()!r}, want {name!r}")
    content = part.get_content()
    if not isinstance(content, bytes):
        content = content.encode("utf-8", "surrogateescape")
    with open(path, "rb") as original:
        expected = original.read()
    if digest(content) != digest(expected):
        problems.append(f"{eml}: attachment of {len(content)} bytes does not match {path} ({len(expected)} bytes)")
    return problems


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    problems = []
    count = 0
    with open(sys.argv[1], encoding="utf-8", newline="\n") as listing:
        for line in listing:
            eml, path, name = line.rstrip("\n").split("\t")
            problems += check(eml, path, name)
            count += 1
    for problem in problems:
        print(problem)
    if not problems:
        print(f"ok {count}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
