#!/usr/bin/python3
"""Writes the hand-made RAR 4 and RAR 5 headers the archive check's tests
read (Debian has no program that makes RAR archives). Its key derivations
are written from RAR's technical notes with Python's hashlib and the
openssl command line, apart from the C++ under test. Run it in this folder:
    /usr/bin/python3 make_rar_fixtures.py
The data after each file header is filler: the check never reads it."""

import hashlib
import struct
import subprocess
import zlib

PASSWORD = "qelmo"
OTHER = "infected"
SALT16 = bytes(range(16))
SALT8 = bytes(range(0x40, 0x48))
LG2_COUNT = 15
FILLER = b"\xa5" * 48


def aes_cbc_encrypt(key, iv, plain):
    plain += b"\0" * (-len(plain) % 16)
    return subprocess.run(
        ["openssl", "enc", "-aes-%d-cbc" % (len(key) * 8), "-K", key.hex(), "-iv", iv.hex(), "-nopad"],
        input=plain, capture_output=True, check=True).stdout


# RAR 5 ---------------------------------------------------------------

def vint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        out.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(out)


def rar5_header(kind, flags, fields, extra=b"", data_size=None):
    body = vint(kind) + vint(flags | (1 if extra else 0) | (2 if data_size is not None else 0))
    if extra:
        body += vint(len(extra))
    if data_size is not None:
        body += vint(data_size)
    body += fields + extra
    sized = vint(len(body)) + body
    return struct.pack("<I", zlib.crc32(sized)) + sized


def rar5_check_value(password, salt, lg2_count):
    # The check value comes from PBKDF2's running sum 32 rounds past the
    # key's: PBKDF2 with that many rounds, folded to 8 bytes.
    derived = hashlib.pbkdf2_hmac("sha256", password.encode(), salt, (1 << lg2_count) + 32)
    check = bytearray(8)
    for i, byte in enumerate(derived):
        check[i % 8] ^= byte
    return bytes(check) + hashlib.sha256(bytes(check)).digest()[:4]


def rar5_password_fields(password, with_iv, lg2_count=LG2_COUNT):
    # An absurd round count gets a check value of the usual count: the
    # check must stop before it gets to compare.
    return (vint(0) + vint(1) + bytes([lg2_count]) + SALT16 + (bytes(16) if with_iv else b"")
            + rar5_check_value(password, SALT16, min(lg2_count, LG2_COUNT)))


RAR5_SIGNATURE = b"Rar!\x1a\x07\x01\x00"
RAR5_MAIN = rar5_header(1, 0, vint(0))
RAR5_END = rar5_header(5, 0, vint(0))


def rar5_file(name, password=None, directory=False):
    fields = vint(1 if directory else 0) + vint(0 if directory else len(FILLER)) + vint(0x20) + vint(0) + vint(0)
    fields += vint(len(name)) + name
    extra = b""
    if password is not None:
        record = vint(1) + rar5_password_fields(password, True)
        extra = vint(len(record)) + record
    if directory:
        return rar5_header(2, 0, fields, extra, 0)
    return rar5_header(2, 0, fields, extra, len(FILLER)) + FILLER


def rar5_headers_encrypted(password, lg2_count=LG2_COUNT):
    encryption = rar5_header(4, 0, rar5_password_fields(password, False, lg2_count))
    # What follows is ciphered; the check stops at the check value.
    return RAR5_SIGNATURE + encryption + bytes(16) + FILLER


# RAR 4 ---------------------------------------------------------------

RAR4_MARKER = b"Rar!\x1a\x07\x00"


def rar4_block(kind, flags, rest):
    size = 7 + len(rest)
    without_crc = bytes([kind]) + struct.pack("<HH", flags, size) + rest
    return struct.pack("<H", zlib.crc32(without_crc) & 0xFFFF) + without_crc


def rar4_main(headers_encrypted):
    return rar4_block(0x73, 0x0080 if headers_encrypted else 0, bytes(6))


def rar4_file_header(name, encrypted):
    rest = struct.pack("<IIBIIBBHI", len(FILLER), len(FILLER), 2, zlib.crc32(FILLER), 0, 29, 0x30, len(name), 0x20)
    return rar4_block(0x74, 0x8000 | (0x0004 if encrypted else 0), rest + name)


RAR4_END = rar4_block(0x7B, 0x4000, b"")


def rar3_key(password, salt):
    raw = password.encode("utf-16-le") + salt
    rounds = 0x40000
    sha = hashlib.sha1()
    iv = bytearray(16)
    for i in range(rounds):
        sha.update(raw + bytes([i & 0xFF, (i >> 8) & 0xFF, (i >> 16) & 0xFF]))
        if i % (rounds // 16) == 0:
            iv[i // (rounds // 16)] = sha.copy().digest()[19]
    digest = sha.digest()
    key = b"".join(digest[w * 4:w * 4 + 4][::-1] for w in range(4))
    return key, bytes(iv)


def rar4_headers_encrypted(password):
    key, iv = rar3_key(password, SALT8)
    header = rar4_file_header(b"sample.bin", True)
    return RAR4_MARKER + rar4_main(True) + SALT8 + aes_cbc_encrypt(key, iv, header) + FILLER


FIXTURES = {
    "rar5_plain.rar": RAR5_SIGNATURE + RAR5_MAIN + rar5_file(b"sample.bin") + RAR5_END,
    "rar5_files_encrypted.rar": RAR5_SIGNATURE + RAR5_MAIN + rar5_file(b"folder", directory=True)
    + rar5_file(b"folder/sample.bin", PASSWORD) + RAR5_END,
    "rar5_files_other_password.rar": RAR5_SIGNATURE + RAR5_MAIN + rar5_file(b"sample.bin", OTHER) + RAR5_END,
    "rar5_one_file_plain.rar": RAR5_SIGNATURE + RAR5_MAIN + rar5_file(b"a.bin", PASSWORD)
    + rar5_file(b"b.bin") + RAR5_END,
    "rar5_headers_encrypted.rar": rar5_headers_encrypted(PASSWORD),
    "rar5_headers_other_password.rar": rar5_headers_encrypted(OTHER),
    "rar5_absurd_kdf_count.rar": rar5_headers_encrypted(PASSWORD, 60),
    "rar4_plain.rar": RAR4_MARKER + rar4_main(False) + rar4_file_header(b"sample.bin", False) + FILLER + RAR4_END,
    "rar4_files_encrypted.rar": RAR4_MARKER + rar4_main(False) + rar4_file_header(b"sample.bin", True) + FILLER
    + RAR4_END,
    "rar4_headers_encrypted.rar": rar4_headers_encrypted(PASSWORD),
    "rar4_headers_other_password.rar": rar4_headers_encrypted(OTHER),
}

if __name__ == "__main__":
    for name, content in FIXTURES.items():
        with open(name, "wb") as out:
            out.write(content)
