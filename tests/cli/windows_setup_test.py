#!/usr/bin/python3
"""vusk-send.exe --setup under wine against the relay, both started from here.

As windows_send_test.py: the test runs natively, starts scripts/relay.py
with STARTTLS and a certificate of its own authority, and runs the Windows
program with wine, its answers on standard input. The settings file is set
up again over one that names the authority (ca_file), which the trial
log-in trusts and the file keeps, and whose account the answers change. A wrong secret: exit status 1 and the
file as it was; the right one: the secret in wine's Credential Manager,
the file naming none, and the next vusk-send.exe sending with it.

Usage: windows_setup_test.py --program VUSK-SEND.EXE --relay RELAY.PY
           --work FOLDER -- WINE-COMMAND...
"""

import argparse
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from windows_send_test import MAILBOX, PASSWORD, Relay, prepared_work, run_cases, windows_path  # noqa: E402


def run(args, *arguments, answers: str = "") -> subprocess.CompletedProcess:
    return subprocess.run([*args.wine, str(args.program), *arguments], input=answers.encode(), capture_output=True,
                          timeout=300)


def setup_over_a_file(args, certificates: Path) -> list:
    folder = args.work / "setup"
    folder.mkdir(parents=True)
    relay = Relay(args.relay, folder, "starttls", "right", certificates)
    faults = []
    try:
        providers = folder / "providers.tsv"
        providers.write_text(f"vusk.test\t127.0.0.1\t{relay.port}\tstarttls\t127.0.0.1\t993\timplicit\tauto\tnone\n")
        config = folder / "vusk.conf"
        before = (f"host = old.vusk.test\nmailbox = old@vusk.test\nca_file = {windows_path(certificates / 'ca.pem')}\n"
                  "track_minutes = 4\nvendor.1 = vendor1@av.test\n")
        config.write_text(before)
        setup = ["--config", windows_path(config), "--setup", "--providers", windows_path(providers)]
        # The file's own account is what Enter keeps: its servers are typed
        # anew, the TLS modes (STARTTLS and implicit, the defaults) kept.
        keep = f"127.0.0.1\n{relay.port}\n\n127.0.0.1\n\n\n"

        wrong = run(args, *setup, answers=f"{MAILBOX}\n{keep}wrong-secret\n")
        output = (wrong.stdout + wrong.stderr).decode("utf-8", "replace")
        if wrong.returncode != 1 or "535" not in output:
            faults.append(f"a wrong secret: exit status {wrong.returncode}, 1 and the relay's 535 expected: {output}")
        if config.read_text() != before:
            faults.append("a wrong secret changed the settings file")

        right = run(args, *setup, answers=f"{MAILBOX}\n{keep}{PASSWORD}\n")
        output = (right.stdout + right.stderr).decode("utf-8", "replace")
        if right.returncode != 0:
            faults.append(f"the right secret: exit status {right.returncode}: {output}")
        text = config.read_text()
        for line in (f"port = {relay.port}\n", "tls = starttls\n", f"mailbox = {MAILBOX}\n", "track_minutes = 4\n",
                     "ca_file = ", "vendor.1 = "):
            if line not in text:
                faults.append(f"the settings file lacks {line!r}: {text}")
        if "password" in text or "old.vusk.test" in text or PASSWORD in output:
            faults.append(f"the settings file or the output holds what it should not: {text}{output}")

        sample = folder / "sample.zip"
        sample.write_bytes(b"PK\x05\x06" + bytes(18))
        sent = run(args, "--config", windows_path(config), "--vendors", "1", "--as-is", windows_path(sample))
        if sent.returncode != 0 or len(relay.messages()) != 1:
            faults.append(f"the send with the keyring's secret: exit status {sent.returncode}, "
                          f"{len(relay.messages())} message(s): {(sent.stdout + sent.stderr).decode('utf-8', 'replace')}")
    finally:
        relay.stop()
    return faults


def main() -> int:
    args, certificates = prepared_work(argparse.ArgumentParser())
    return run_cases([("SetupOverAFile", lambda: setup_over_a_file(args, certificates))])


if __name__ == "__main__":
    sys.exit(main())
