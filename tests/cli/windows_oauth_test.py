#!/usr/bin/python3
"""vusk-send.exe under wine with the program's own OAuth 2.0 tokens: the
device authorization (--authorize) and the refresh before a send, over
HTTPS through the Windows build's libcurl, against the identity provider's
stand-in (tests/support/oauth_provider.py) and the relay, both started
here, natively. The refresh token lives in wine's Credential Manager.

Usage: windows_oauth_test.py --program VUSK-SEND.EXE --relay RELAY.PY
           --provider OAUTH_PROVIDER.PY --work FOLDER -- WINE-COMMAND...
"""

import argparse
import os
import subprocess
import sys
from pathlib import Path

from windows_send_test import MAILBOX, Relay, ServerProcess, prepared_work, run_cases, windows_path

ACCESS_TOKEN = "ya29.refreshed-access-token-of-the-wine-test"
SENT, FAILED = 0, 1


def start_relay(args, folder: Path, certificates: Path) -> Relay:
    return Relay(args.relay, folder, "starttls", "right", certificates, "XOAUTH2", secret=ACCESS_TOKEN)


def start_provider(args, folder: Path, certificates: Path, certificate: str) -> ServerProcess:
    (folder / "access-token").write_text(ACCESS_TOKEN)
    return ServerProcess([sys.executable, str(args.provider), "--cert", str(certificates / f"{certificate}.pem"),
                          "--key", str(certificates / f"{certificate}.key"),
                          "--access-token-file", str(folder / "access-token"),
                          "--log-file", str(folder / "provider.log")], folder, "provider")


def write_settings(folder: Path, certificates: Path, relay: Relay, provider: ServerProcess, client: str) -> Path:
    base = f"https://127.0.0.1:{provider.port}"
    lines = ["host = 127.0.0.1", f"port = {relay.port}", "tls = starttls",
             f"ca_file = {windows_path(certificates / 'ca.pem')}", f"mailbox = {MAILBOX}",
             "oauth_provider = custom", f"oauth_client_id = {client}",
             f"oauth_device_endpoint = {base}/device", f"oauth_token_endpoint = {base}/token",
             "oauth_scope = https://mail.vusk.test/ offline_access", "reply_timeout_ms = 20000",
             "vendor.1 = vendor1@av.test"]
    settings = folder / f"{client}.conf"
    settings.write_text("\n".join(lines) + "\n")
    os.chmod(settings, 0o600)
    return settings


def run(args, settings: Path, *arguments: str):
    command = [*args.wine, str(args.program), "--config", windows_path(settings), *arguments]
    result = subprocess.run(command, capture_output=True, timeout=300)
    return result.returncode, (result.stdout + result.stderr).decode("utf-8", "replace")


def authorized_then_sent(args, folder: Path, certificates: Path) -> list:
    """--authorize, then a send with the refreshed token; then, with a
    client the provider no longer honours, a send that fails naming
    invalid_grant before the relay is asked to log in."""
    relay = start_relay(args, folder, certificates)
    provider = start_provider(args, folder, certificates, "right")
    faults = []
    try:
        settings = write_settings(folder, certificates, relay, provider, "quick-client")
        status, output = run(args, settings, "--authorize")
        if status != SENT or "WDJB-MJHT" not in output or "授权成功" not in output:
            faults.append(f"--authorize: exit status {status}: {output}")
        sample = folder / "sample.zip"
        sample.write_bytes(b"PK\x05\x06" + bytes(18))
        status, output = run(args, settings, "--vendors", "1", "--as-is", windows_path(sample))
        if status != SENT or len(list((folder / "maildir").glob("*.eml"))) != 1:
            faults.append(f"the send: exit status {status}: {output}")
        if ACCESS_TOKEN in output or "refresh-" in output:
            faults.append("a token appears in the program's output")
        # The same refresh token entry (the same token endpoint), but the
        # provider refuses this client's refresh: as a revoked token.
        revoked = write_settings(folder, certificates, relay, provider, "revoked-client")
        status, output = run(args, revoked, "--vendors", "1", "--as-is", windows_path(sample))
        if status != FAILED or "invalid_grant" not in output:
            faults.append(f"the refused refresh: exit status {status}: {output}")
        if (folder / "maildir" / "sessions.log").read_text().count("AUTH") != 1:
            faults.append("the log-in was tried without a token")
        requests = (folder / "provider.log").read_text().split("\n")
        if requests[:3] != ["device quick-client", "poll quick-client authorization_pending",
                            "poll quick-client tokens"] or "refresh ok" not in requests:
            faults.append(f"the provider's requests: {requests}")
    finally:
        provider.stop()
        relay.stop()
    return faults


def untrusted_provider(args, folder: Path, certificates: Path) -> list:
    """A provider whose certificate names another host: refused, told nothing."""
    relay = start_relay(args, folder, certificates)
    provider = start_provider(args, folder, certificates, "wrong")
    faults = []
    try:
        settings = write_settings(folder, certificates, relay, provider, "quick-client")
        status, output = run(args, settings, "--authorize")
        if status != FAILED or "身份提供方的证书不受信任" not in output:
            faults.append(f"--authorize: exit status {status}: {output}")
        if (folder / "provider.log").read_text():
            faults.append("the provider was asked something")
    finally:
        provider.stop()
        relay.stop()
    return faults


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--provider", type=Path, required=True)
    args, certificates = prepared_work(parser)

    def in_its_own_folder(case) -> list:
        folder = args.work / case.__name__
        folder.mkdir(parents=True)
        return case(args, folder, certificates)

    return run_cases([(case.__name__, lambda case=case: in_its_own_folder(case))
                      for case in (authorized_then_sent, untrusted_provider)])


if __name__ == "__main__":
    sys.exit(main())
