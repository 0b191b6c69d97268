#!/usr/bin/python3
"""The native set-up dialog's OAuth 2.0 authorization under wine: the
identity provider's stand-in (tests/support/oauth_provider.py) runs here,
natively, over HTTPS with a test authority; the window test program's
SetupAuthorizationTest runs under wine on a virtual screen, told the
stand-in's address, the authority's file and the access token the
stand-in's refresh hands out (VUSK_OAUTH_*). The refresh token goes to
wine's Credential Manager.

    setup_oauth_test.py --tests WIN32_WINDOW_TESTS.exe --screen run_on_virtual_screen.sh
                        --prefix WINE_PREFIX --provider OAUTH_PROVIDER.PY --work FOLDER
"""
import argparse
import os
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "cli"))
from windows_send_test import ServerProcess, make_certificates, windows_path  # noqa: E402

ACCESS_TOKEN = "ya29.access-token-of-the-window-test"
CASES = 2


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--tests", type=Path, required=True, help="win32_window_tests.exe")
    parser.add_argument("--screen", type=Path, required=True, help="run_on_virtual_screen.sh")
    parser.add_argument("--prefix", type=Path, required=True, help="the window tests' wine prefix")
    parser.add_argument("--provider", type=Path, required=True, help="oauth_provider.py")
    parser.add_argument("--work", type=Path, required=True)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    certificates = args.work / "certificates"
    make_certificates(certificates)
    (args.work / "access-token").write_text(ACCESS_TOKEN)
    provider = ServerProcess([sys.executable, str(args.provider), "--cert", str(certificates / "right.pem"),
                              "--key", str(certificates / "right.key"),
                              "--access-token-file", str(args.work / "access-token"),
                              "--log-file", str(args.work / "provider.log")], args.work, "provider")
    faults = []
    try:
        environment = dict(os.environ, VUSK_OAUTH_STAND_IN=f"https://127.0.0.1:{provider.port}",
                           VUSK_OAUTH_AUTHORITY=windows_path(certificates / "ca.pem"),
                           VUSK_OAUTH_ACCESS_TOKEN=ACCESS_TOKEN)
        run = subprocess.run(["/bin/bash", str(args.screen), str(args.prefix), str(args.tests),
                              "--gtest_filter=SetupAuthorizationTest.*"],
                             env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             errors="replace", timeout=480)
        print(run.stdout)
        if run.returncode != 0:
            faults.append(f"the window test ended with {run.returncode}")
        elif f"[  PASSED  ] {CASES} tests." not in run.stdout or "SKIPPED" in run.stdout:
            faults.append("the window tests were skipped")
        # The granted case polled, then refreshed once for its log-in; the
        # declined one polled until the refusal.
        requests = (args.work / "provider.log").read_text().splitlines()
        for expected in ("poll quick-client tokens", "refresh ok", "poll denying-client access_denied"):
            if expected not in requests:
                faults.append(f"the provider was never asked for {expected!r}: {requests}")
    finally:
        provider.stop()
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
