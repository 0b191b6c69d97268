#!/usr/bin/env python3
"""A scripted DNS server for the SRV look-up's tests.

Answers UDP queries on 127.0.0.1 at a port chosen at start, which it writes
to the ready file. The zone is a JSON object: a name (any case) maps to a
list of SRV records [priority, weight, port, target] ("." for the root), or
to one of "nxdomain", "nodata", "servfail", "silent" (no reply at all).
A name the zone lacks is NXDOMAIN. Usage:
dns_peer.py --ready-file FILE --zone JSON
"""
import argparse
import json
import socket
import struct

TYPE_SRV = 33
CLASS_IN = 1


def encode_name(name: str) -> bytes:
    if name in ('', '.'):
        return b'\0'
    out = b''
    for label in name.rstrip('.').split('.'):
        data = label.encode('ascii')
        out += bytes([len(data)]) + data
    return out + b'\0'


def read_question(message: bytes):
    at = 12
    labels = []
    while message[at] != 0:
        length = message[at]
        labels.append(message[at + 1:at + 1 + length].decode('ascii', 'replace'))
        at += 1 + length
    at += 1
    qtype, qclass = struct.unpack('!HH', message[at:at + 4])
    return '.'.join(labels).lower(), qtype, qclass, message[12:at + 4]


def reply(query: bytes, zone: dict):
    ident, flags = struct.unpack('!HH', query[:4])
    name, qtype, _, question = read_question(query)
    entry = zone.get(name, 'nxdomain')
    if entry == 'silent':
        return None
    rcode = {'nxdomain': 3, 'servfail': 2}.get(entry, 0) if isinstance(entry, str) else 0
    answers = []
    if isinstance(entry, list) and qtype == TYPE_SRV:
        for priority, weight, port, target in entry:
            rdata = struct.pack('!HHH', priority, weight, port) + encode_name(target)
            # The owner name points back at the question's.
            answers.append(struct.pack('!HHHIH', 0xC00C, TYPE_SRV, CLASS_IN, 60, len(rdata)) + rdata)
    response_flags = 0x8000 | (flags & 0x7900) | 0x0400 | 0x0080 | rcode
    header = struct.pack('!HHHHHH', ident, response_flags, 1, len(answers), 0, 0)
    return header + question + b''.join(answers)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument('--ready-file', required=True)
    parser.add_argument('--zone', required=True)
    args = parser.parse_args()
    zone = {name.lower().rstrip('.'): value for name, value in json.loads(args.zone).items()}
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(('127.0.0.1', 0))
    with open(args.ready_file + '.tmp', 'w') as f:
        f.write(str(server.getsockname()[1]))
    import os
    os.replace(args.ready_file + '.tmp', args.ready_file)
    while True:
        query, peer = server.recvfrom(4096)
        try:
            answer = reply(query, zone)
        except (IndexError, struct.error, UnicodeError):
            continue
        if answer is not None:
            server.sendto(answer, peer)


if __name__ == '__main__':
    main()
