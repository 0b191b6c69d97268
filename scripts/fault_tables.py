#!/usr/bin/env python3
"""Turns the fault matrix's report into the tables of docs/reliability.md.

Usage: VUSK_FAULT_REPORT=cells.tsv ctest --test-dir build -R faults.matrix
       scripts/fault_tables.py cells.tsv
Each report line: transport, step, fault, outcome in words, longest call in
ms, held or FAILED. Prints one Markdown table per transport.
"""
import sys

CODES = [
    ("time-out", "TIMEOUT"),
    ("no reply can be read", "UNREAD"),
    ("the server's text", "TEXT"),
    ("TLS reason", "TLS"),
    ("log-in reason", "LOGIN"),
    ("attachment write reason", "ATTACH"),
    ("HELO", "HELO"),
    ("QUIT fails", "QUIT"),
    ("answer unknown", "UNKNOWN"),
]
FAULTS = ["Close", "Stall", "Garbage", "Reply4xx", "Reply5xx", "Nul", "Trickle"]


def code(outcome: str) -> str:
    found = next((short for words, short in CODES if words in outcome), "?")
    if "new session" in outcome:
        found += ", new"
    elif "same session" in outcome:
        found += ", same"
    return found


def main() -> None:
    cells = {}
    steps = {}
    for line in open(sys.argv[1], encoding="utf-8"):
        transport, step, fault, outcome, took, held = line.rstrip("\n").split("\t")
        steps.setdefault(transport, [])
        if step not in steps[transport]:
            steps[transport].append(step)
        mark = "" if held == "held" else " FAILED"
        cells[(transport, step, fault)] = f"{code(outcome)} · {took} ms{mark}"
    for transport in ["Plain", "Starttls", "Implicit"]:
        if transport not in steps:
            continue
        print(f"### {transport}\n")
        print("| Step | " + " | ".join(FAULTS) + " |")
        print("|---" * (len(FAULTS) + 1) + "|")
        for step in steps[transport]:
            row = [cells.get((transport, step, fault), "–") for fault in FAULTS]
            print(f"| {step} | " + " | ".join(row) + " |")
        print()


if __name__ == "__main__":
    main()
