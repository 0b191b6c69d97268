#!/usr/bin/python3
"""The native window's results list against the private provider
(tests/support/provider_service.py: Postfix for submission, Dovecot for
log-ins and IMAP), under wine on a virtual screen. The provider runs here,
outside wine; the window test program (its ResultsListProviderTest) runs
under wine with VUSK_PROVIDER_SETTINGS naming a settings file for the
provider's account, its inbox read over implicit TLS, and vendor 9's copy
sent to a user its domain does not have. The program sends to three
vendors and its list must show two delivered and one bounced (5.1.1).
Afterwards the account's inbox must hold the notices as they came: unread
and undeleted.

    provider_test.py --tests WIN32_WINDOW_TESTS.exe --screen run_on_virtual_screen.sh
                     --prefix WINE_PREFIX --work FOLDER

Exits 77 (skipped) where the provider cannot run: not root, or Postfix or
Dovecot not installed."""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import provider_service  # noqa: E402

SKIPPED = 77
BOUNCED_ROW = 9
UNKNOWN_USER = "nobody@vendor09.test"


def windows_path(path: Path) -> str:
    return "Z:" + str(path.resolve()).replace("/", "\\")


def settings_for(provider, ca_file: Path) -> str:
    lines = ["host = 127.0.0.1", f"port = {provider.ports['submission']}", "tls = starttls",
             f"ca_file = {windows_path(ca_file)}", f"mailbox = {provider.account}",
             f"password = {provider.password}", f"imap_port = {provider.ports['imaps']}"]
    for row, mailbox in enumerate(provider_service.VENDOR_MAILBOXES, start=1):
        lines.append(f"vendor.{row} = {UNKNOWN_USER if row == BOUNCED_ROW else mailbox}")
    return "\n".join(lines) + "\n"


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--tests", type=Path, required=True, help="win32_window_tests.exe")
    parser.add_argument("--screen", type=Path, required=True, help="run_on_virtual_screen.sh")
    parser.add_argument("--prefix", type=Path, required=True, help="the window tests' wine prefix")
    parser.add_argument("--work", type=Path, required=True)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("skipped: the provider service runs Postfix, which needs root")
        return SKIPPED
    missing = [tool for tool in ("postfix", "dovecot", "doveadm")
               if shutil.which(provider_service.tool_path(tool)) is None]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed (scripts/install-deps installs them)")
        return SKIPPED
    # CTest's time-out unwinds, so that the provider is stopped here and
    # not only by its watchdog.
    signal.signal(signal.SIGTERM, signal.default_int_handler)

    shutil.rmtree(args.work, ignore_errors=True)
    args.work.mkdir(parents=True)
    # Short: the service's folder holds UNIX sockets; the servers' own
    # users pass through it.
    scratch = Path(tempfile.mkdtemp(prefix="vwp-"))
    os.chmod(scratch, 0o755)
    try:
        with provider_service.ProviderService(scratch / "p", bounce_unknown_recipients=True) as provider:
            # wine reads it from drive Z:, where the build is.
            ca_file = args.work / "ca.pem"
            shutil.copy(provider.ca_file, ca_file)
            settings = args.work / "vusk.conf"
            settings.write_text(settings_for(provider, ca_file))
            run = subprocess.run(["/bin/bash", str(args.screen), str(args.prefix), str(args.tests),
                                  "--gtest_filter=ResultsListProviderTest.*"],
                                 env=dict(os.environ, VUSK_PROVIDER_SETTINGS=windows_path(settings)),
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace",
                                 timeout=480)
            print(run.stdout)
            faults = []
            if run.returncode != 0:
                faults.append(f"the window test ended with {run.returncode}")
            elif "[  PASSED  ] 1 test." not in run.stdout or "SKIPPED" in run.stdout:
                faults.append("the window test was skipped")
            # What Postfix delivered to the account (a success notice per
            # vendor that took its copy, a bounce for the other) is still
            # in its inbox, unread and undeleted.
            # (Postfix logs a delivery a moment after its file appears.)
            deadline = time.monotonic() + 10
            while provider.deliveries_to_account() < 2 and time.monotonic() < deadline:
                time.sleep(0.1)
            delivered = provider.deliveries_to_account()
            inbox = provider.inbox_flags()
            if delivered < 2:
                faults.append(f"{delivered} notices delivered to the account, 2 at least expected")
            if len(inbox) < delivered:
                faults.append(f"{delivered} messages delivered to the account, {len(inbox)} in its inbox")
            for uid, flags in inbox.items():
                if flags & {"\\Seen", "\\Deleted"}:
                    faults.append(f"message {uid} of the inbox has become {sorted(flags)}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
