#!/usr/bin/python3
"""Checks a stored message with Python's own strict mail parser.

Usage: check_eml.py MESSAGE.eml [--from ADDR] [--to ADDR ...] [--reply-to ADDR]
           [--reply-to-name NAME] [--no-reply-to] [--subject TEXT] [--body TEXT] [--charset NAME]
           [--attachment NAME FILE ...] [--no-attachments]

Texts are given as Unicode (UTF-8 arguments); the message's own encodings
(RFC 2047 words, RFC 2231 parameters, the body's charset, base64) are
decoded by the email package, independently of the code that wrote them.
Attachments are compared in order: their file name as a reader sees it and
their decoded bytes against FILE. Prints every mismatch and exits 1, or
prints "ok" and exits 0.
"""

import argparse
import email
import email.errors
import email.header
import email.policy
import email.utils
import hashlib
import sys


# The name parameter of a non-ASCII file name is an RFC 2047 word in quotes
# (beside an RFC 2231 filename), which RFC 2047 forbids but mail readers
# have long read; it stays for readers that ignore RFC 2231. The parser's
# complaints about exactly that are accepted; the name is still checked.
ACCEPTED_DEFECTS = {
    ("content-type", "encoded word inside quoted string"),
    ("content-type", "missing trailing whitespace after encoded-word"),
}


def control_characters_in_names(args):
    """Control characters that the expected attachment names hold. Once it
    has decoded such a name the parser flags them as non-printable, though
    the name is exactly right; any other one is still a defect."""
    return {c for name, _ in (args.attachment or []) for c in name if ord(c) < 0x20 or ord(c) == 0x7F}


def shortened(value):
    text = repr(value)
    return text if len(text) <= 300 else text[:300] + f"... ({len(text)} characters)"


def addresses(message, header):
    value = message[header]
    if value is None:
        return []
    return [address.addr_spec for address in value.addresses]


def reply_to_name(raw: bytes):
    """The display name of the Reply-To field as RFC 2047 reads it. The
    default policy's address parser keeps the blanks between adjacent
    encoded words of a name, which RFC 2047 says to drop (so does every mail
    reader); the older decoder drops them."""
    value = email.message_from_bytes(raw, policy=email.policy.compat32)["Reply-To"]
    if value is None:
        return None
    unfolded = str(value).replace("\r\n", "").replace("\n", "")
    decoded = str(email.header.make_header(email.header.decode_header(unfolded)))
    return email.utils.parseaddr(decoded)[0]


def digest(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def text_part(message):
    return next(message.iter_parts()) if message.is_multipart() else message


def check(message, raw, args):
    problems = []

    def expect(what, actual, wanted):
        if actual != wanted:
            problems.append(f"{what}: got {shortened(actual)}, want {shortened(wanted)}")

    expected_controls = control_characters_in_names(args)
    for part in message.walk():
        for defect in part.defects:
            problems.append(f"parser defect in {part.get_content_type()}: {defect!r}")
        for name, value in part.items():
            for defect in getattr(value, "defects", ()):
                if (name.lower(), str(defect)) in ACCEPTED_DEFECTS:
                    continue
                if (isinstance(defect, email.errors.NonPrintableDefect) and name.lower() == "content-type"
                        and set(defect.non_printables) <= expected_controls):
                    continue
                problems.append(f"parser defect in header {name}: {defect!r}")

    if args.sender is not None:
        expect("From", addresses(message, "From"), [args.sender])
    if args.to:
        expect("To", addresses(message, "To"), args.to)
    if args.reply_to is not None:
        expect("Reply-To", addresses(message, "Reply-To"), [args.reply_to])
    if args.reply_to_name is not None:
        expect("Reply-To display name", reply_to_name(raw), args.reply_to_name)
    if args.no_reply_to:
        expect("Reply-To", message["Reply-To"], None)
    if args.subject is not None:
        expect("Subject", str(message["Subject"]), args.subject)

    body = text_part(message)
    if args.charset is not None:
        expect("body charset", body.get_content_charset(), args.charset)
    if args.body is not None:
        try:
            expect("body", body.get_content(), args.body)
        except (LookupError, UnicodeDecodeError) as error:
            problems.append(f"body: cannot decode: {error}")

    attachments = list(message.iter_attachments()) if message.is_multipart() else []
    wanted = args.attachment or []
    if args.no_attachments or wanted:
        expect("attachment count", len(attachments), len(wanted))
    for index, (part, (name, path)) in enumerate(zip(attachments, wanted), start=1):
        expect(f"attachment {index} type", part.get_content_type(), "application/octet-stream")
        expect(f"attachment {index} filename", part.get_filename(), name)
        expect(f"attachment {index} name", part.get_param("name"), name)
        with open(path, "rb") as original:
            expected = original.read()
        content = part.get_content()
        if not isinstance(content, bytes):
            content = content.encode("utf-8", "surrogateescape")
        expect(f"attachment {index} ({name}) length", len(content), len(expected))
        expect(f"attachment {index} ({name}) sha256", digest(content), digest(expected))
    return problems


def argument_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("eml")
    parser.add_argument("--from", dest="sender")
    parser.add_argument("--to", action="append")
    parser.add_argument("--reply-to")
    parser.add_argument("--reply-to-name")
    parser.add_argument("--no-reply-to", action="store_true")
    parser.add_argument("--subject")
    parser.add_argument("--body")
    parser.add_argument("--charset")
    parser.add_argument("--attachment", nargs=2, action="append", metavar=("NAME", "FILE"))
    parser.add_argument("--no-attachments", action="store_true")
    return parser


def problems_in(raw: bytes, arguments: list) -> list:
    """For Python tests that hold the message already: every mismatch
    between `raw` and what `arguments` (this command's options, without the
    file) expect."""
    args = argument_parser().parse_args(["-", *arguments])
    return check(email.message_from_bytes(raw, policy=email.policy.default), raw, args)


def main() -> int:
    args = argument_parser().parse_args()
    with open(args.eml, "rb") as stored:
        raw = stored.read()
    message = email.message_from_bytes(raw, policy=email.policy.default)
    problems = check(message, raw, args)
    for problem in problems:
        print(problem)
    if not problems:
        print("ok")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
