#!/usr/bin/python3
"""Packing a 19,000,000-byte file into a ZIP encrypted with the archive
password: vusk-pack-once (the program's packer: libarchive, deflate,
ZipCrypto) beside 7-Zip making the same kind of ZIP (7z a -p -mem=ZipCrypto)
from the same file, alternating, each run into an empty place. Writes its
section of docs/performance.md (between its two marker lines, replaced on
each run) and prints it.

Usage: packing.py [--build build-bench] [--output docs/performance.md]
                  [--rounds 11] [--quick]
"""
import argparse
import os
import platform
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(Path(__file__).resolve().parent))
from compare import Program, alternate  # noqa: E402  the same timing as every other comparison

PASSWORD = "qelmo"
FILE_BYTES = 19_000_000
BEGIN = "<!-- packing: written by bench/packing.py -->"
END = "<!-- end of packing -->"


def seven_zip() -> str:
    for name in ("7z", "7zz"):
        if shutil.which(name):
            return shutil.which(name)
    raise SystemExit("7-Zip (7z or 7zz) is missing: scripts/install-deps installs it")


def fresh(command: list, out: Path) -> list:
    """The command run after removing what it made last time: 7z a would
    add to an archive already there, and the packer replaces its own."""
    return ["/bin/sh", "-c", 'rm -f "$0"; exec "$@"', str(out), *command]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", type=Path, default=SOURCE / "build-bench")
    parser.add_argument("--output", type=Path, default=SOURCE / "docs" / "performance.md")
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--quick", action="store_true")
    # bench/run hands every script the same arguments; compare.py's own are not ours.
    args, _ = parser.parse_known_args()
    if args.quick:
        args.rounds = 2
    packer = (args.build / "bin" / "vusk-pack-once").resolve()
    if not packer.exists():
        raise SystemExit(f"{packer} is missing; bench/run builds it")
    tool = seven_zip()
    version = subprocess.run([tool], capture_output=True, text=True).stdout.strip().splitlines()[0]
    with tempfile.TemporaryDirectory(prefix="vusk-pack-bench-") as folder:
        work = Path(folder)
        sample = work / "sample.bin"
        sample.write_bytes(random.Random(19).randbytes(FILE_BYTES))
        ours_out = work / "ours"
        ours_out.mkdir()
        ours_zip = ours_out / "sample.bin.zip"
        theirs_zip = work / "7z.zip"
        programs = [
            Program("vusk-pack-once", fresh([str(packer), str(sample), str(ours_out)], ours_zip)),
            Program("7z a -mem=ZipCrypto", fresh([tool, "a", "-bd", "-bso0", "-p" + PASSWORD, "-mem=ZipCrypto",
                                                  str(theirs_zip), str(sample)], theirs_zip)),
        ]
        load_before = os.getloadavg()[0]
        times = alternate(programs, args.rounds, budget=600)
        sizes = {"vusk-pack-once": ours_zip.stat().st_size, "7z a -mem=ZipCrypto": theirs_zip.stat().st_size}
        for made in (ours_zip, theirs_zip):
            tested = subprocess.run([tool, "t", "-p" + PASSWORD, str(made)], capture_output=True)
            if tested.returncode != 0:
                raise SystemExit(f"{made.name} does not open with the password")
        load_after = os.getloadavg()[0]
        commands = [program.shown().replace(str(work), "WORK") for program in programs]

    medians = {name: statistics.median(sample.wall for sample in runs) for name, runs in times.items()}
    processor = {name: statistics.median(sample.processor for sample in runs) for name, runs in times.items()}
    ratio = medians["vusk-pack-once"] / medians["7z a -mem=ZipCrypto"]
    lines = [BEGIN, "## Packing a 19,000,000-byte file into an encrypted ZIP", "",
             f"Written by `bench/packing.py` (run by `bench/run`): random bytes (nothing to compress), packed "
             f"with the password into a ZIP by ZipCrypto and deflate, each run into an empty place; "
             f"{len(next(iter(times.values())))} timed rounds, alternating, after one warm-up; "
             f"{version}; the packer built in `{args.build.name}/`; {platform.machine()}, {os.cpu_count()} cores; "
             f"{time.strftime('%Y-%m-%d %H:%M %z')}; load average (1 min) {load_before:.2f} at the start, "
             f"{load_after:.2f} at the end.", "",
             "| program | median wall s | median processor s | ZIP bytes |", "|---|---:|---:|---:|"]
    for name in medians:
        lines.append(f"| {name} | {medians[name]:.3f} | {processor[name]:.3f} | {sizes[name]:,} |")
    lines += ["", f"Target: no slower than 7-Zip: ratio {ratio:.2f} — {'met' if ratio <= 1.0 else '**missed**'}.",
              "", "Commands:", "", "```",
              *commands, "```", END]
    section = "\n".join(lines) + "\n"
    print(section)
    text = args.output.read_text() if args.output.exists() else ""
    pattern = re.compile(re.escape(BEGIN) + r".*?" + re.escape(END) + r"\n", re.S)
    text = pattern.sub(lambda _: section, text) if pattern.search(text) else text.rstrip("\n") + "\n\n" + section
    args.output.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
