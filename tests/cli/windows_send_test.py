#!/usr/bin/python3
"""vusk-send.exe under wine against the relay, both started from here.

A Windows process under wine cannot start Debian's Python, so this test runs
natively: it makes the certificates, starts scripts/relay.py, and runs the
Windows program with wine, giving it Z: paths. Each case checks the exit
status, and a sent mail with check_eml.py (the attachment's name as a reader
sees it, and its bytes).

Usage: windows_send_test.py --program VUSK-SEND.EXE --relay RELAY.PY
           --check-eml CHECK_EML.PY --work FOLDER -- WINE-COMMAND...
"""

import argparse
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

PASSWORD = "kodr-postcard7"
MAILBOX = "submit@vusk.test"
CHINESE_NAME = "样本 文件.zip"


def windows_path(path: Path) -> str:
    return "Z:" + str(path.resolve()).replace("/", "\\")


def openssl(folder: Path, *arguments: str) -> None:
    subprocess.run(["openssl", *arguments], cwd=folder, check=True, capture_output=True)


def make_certificates(folder: Path) -> None:
    """A test authority; a server certificate for 127.0.0.1 and one for
    another name, which a client that checks names must refuse."""
    folder.mkdir(parents=True)
    openssl(folder, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
            "-days", "2", "-subj", "/CN=VUSK test CA")
    for stem, names in (("right", "DNS:localhost,IP:127.0.0.1"), ("wrong", "DNS:wrong-name.invalid")):
        (folder / f"{stem}.ext").write_text(f"subjectAltName={names}\n")
        openssl(folder, "req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{stem}.key", "-out", f"{stem}.csr",
                "-subj", f"/CN={stem}")
        openssl(folder, "x509", "-req", "-in", f"{stem}.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-out", f"{stem}.pem", "-days", "2", "-extfile", f"{stem}.ext")


class ServerProcess:
    """A Python server of the tests on a free port (its --ready-file says
    which), its output in NAME.out, stopped when the case ends."""

    def __init__(self, command: list, folder: Path, name: str):
        ready = folder / f"{name}.ready"
        self.log = open(folder / f"{name}.out", "wb")
        self.process = subprocess.Popen([*command, "--ready-file", str(ready)], stdout=self.log,
                                        stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        while not ready.exists():
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"{name} did not start: {(folder / f'{name}.out').read_text()}")
            time.sleep(0.05)
        self.port = int(ready.read_text())

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)
        self.log.close()


class Relay(ServerProcess):
    """scripts/relay.py on a free port, taking MAILBOX with `secret`."""

    def __init__(self, script: Path, folder: Path, tls: str, certificate: str, certificates: Path,
                 mechanisms: str = "LOGIN,PLAIN", secret: str = PASSWORD):
        self.maildir = folder / "maildir"
        (folder / "password").write_text(secret)
        super().__init__([sys.executable, str(script), "--host", "127.0.0.1", "--port", "0",
                          "--maildir", str(self.maildir), "--user", MAILBOX, "--password-file", str(folder / "password"),
                          "--starttls" if tls == "starttls" else "--implicit-tls",
                          "--cert", str(certificates / f"{certificate}.pem"),
                          "--key", str(certificates / f"{certificate}.key"), "--auth-mechanisms", mechanisms],
                         folder, "relay")

    def messages(self):
        return sorted(self.maildir.glob("*.eml"))


def prepared_work(parser: argparse.ArgumentParser):
    """The arguments every test of vusk-send.exe here takes, besides the
    parser's own, parsed; the work folder emptied and the test
    certificates made in it. Gives the arguments and the certificates."""
    parser.add_argument("--program", type=Path, required=True)
    parser.add_argument("--relay", type=Path, required=True)
    parser.add_argument("--work", type=Path, required=True)
    parser.add_argument("wine", nargs="+")
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    certificates = args.work / "certificates"
    make_certificates(certificates)
    return args, certificates


def run_cases(cases) -> int:
    """Runs each (name, case) in turn, a case giving its faults, and prints
    each one's verdict and time; the exit status: 1 when any failed."""
    failed = 0
    for name, case in cases:
        start = time.monotonic()
        faults = case()
        print(f"{name}: {'FAILED' if faults else 'ok'} ({time.monotonic() - start:.1f} s)")
        for fault in faults:
            print(f"  {fault}")
        failed += bool(faults)
    return 1 if failed else 0


def patterned(size: int) -> bytes:
    block = bytes((index * 7 + index // 251) & 0xFF for index in range(65536))
    return (block * (size // len(block) + 1))[:size]


SENT, FAILED = 0, 1  # vusk-send's exit statuses

# The account's log-in as the settings give it: the password, or the
# password command (run without a shell: cmd.exe is named) whose output is
# an OAuth 2.0 access token, with the relay offering OAuth alone.
PASSWORD_LOGIN = {"lines": [f"password = {PASSWORD}"], "mechanisms": "LOGIN,PLAIN"}
TOKEN_FROM_COMMAND = {"lines": [f"password_command = cmd.exe /c echo {PASSWORD}", "auth = xoauth2"],
                      "mechanisms": "XOAUTH2,OAUTHBEARER"}

# name, TLS mode, the relay's certificate, the file's name and size, exit status, log-in
CASES = [
    ("StartTlsChineseName", "starttls", "right", CHINESE_NAME, 3000, SENT, PASSWORD_LOGIN),
    ("ImplicitTlsLargestFile", "implicit", "right", "largest.bin", 19_999_999, SENT, PASSWORD_LOGIN),
    ("WrongCertificateNameRefused", "starttls", "wrong", "refused.zip", 100, FAILED, PASSWORD_LOGIN),
    ("TokenFromThePasswordCommand", "starttls", "right", "token.zip", 100, SENT, TOKEN_FROM_COMMAND),
]


def run_case(args, certificates: Path, case) -> list:
    name, tls, certificate, file_name, size, status, log_in = case
    folder = args.work / name
    folder.mkdir(parents=True)
    relay = Relay(args.relay, folder, tls, certificate, certificates, log_in["mechanisms"])
    faults = []
    try:
        sample = folder / file_name
        sample.write_bytes(patterned(size))
        settings = [f"host = 127.0.0.1", f"port = {relay.port}", f"tls = {tls}",
                    f"ca_file = {windows_path(certificates / 'ca.pem')}", f"mailbox = {MAILBOX}",
                    *log_in["lines"], "reply_timeout_ms = 20000"]
        settings += [f"vendor.{row} = vendor{row}@av.test" for row in range(1, 17)]
        (folder / "vusk.conf").write_text("\n".join(settings) + "\n")
        os.chmod(folder / "vusk.conf", 0o600)
        command = [*args.wine, str(args.program), "--config", windows_path(folder / "vusk.conf"), "--vendors", "1",
                   "--as-is", windows_path(sample)]
        result = subprocess.run(command, capture_output=True, timeout=300)
        output = (result.stdout + result.stderr).decode("utf-8", "replace")
        if result.returncode != status:
            faults.append(f"exit status {result.returncode}, {status} expected: {output}")
        messages = relay.messages()
        if status != SENT:
            if messages:
                faults.append(f"{len(messages)} message(s) stored, none expected")
            # The handshake is refused before the log-in: the password never
            # reaches a server that is not the one named.
            sessions = relay.maildir / "sessions.log"
            if sessions.exists() and "AUTH" in sessions.read_text():
                faults.append("the log-in was tried over the refused connection")
            return faults
        if len(messages) != 1:
            return faults + [f"{len(messages)} message(s) stored, 1 expected: {output}"]
        check = subprocess.run([sys.executable, str(args.check_eml), str(messages[0]), "--from", MAILBOX,
                                "--to", "vendor1@av.test", "--attachment", file_name, str(sample)],
                               capture_output=True, text=True)
        if check.returncode != 0:
            faults.append(f"the stored message: {check.stdout}{check.stderr}")
        if PASSWORD in output:
            faults.append("the secret appears in the program's output")
    finally:
        relay.stop()
    return faults


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--check-eml", type=Path, required=True)
    args, certificates = prepared_work(parser)
    return run_cases([(case[0], lambda case=case: run_case(args, certificates, case)) for case in CASES])


if __name__ == "__main__":
    sys.exit(main())
