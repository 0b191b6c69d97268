#!/usr/bin/python3
"""vusk.exe's first run, as a user meets it: under wine on a virtual screen
with a window manager, with real key presses (xdotool, through XTEST),
against the relay (STARTTLS). The program is started with --config naming a
file that does not exist yet and --providers giving the tests' own provider
row (the relay's host and port for the mailbox's domain); the relay's test
authority is in the wine prefix's trusted roots, where a deployer puts a
company's own.

- A wrong secret: the log-in is tried at the relay and refused, nothing is
  written; Esc then ends the program with the settings fault's code.
- The right secret: the log-in is tried, the settings file is written with
  no password in it, the main window follows and logs in (with the secret
  from the Credential Manager, since the file has none).
- The system menu's account set-up over the running window (the menu
  opened from the icon of the title bar the system draws): the dialog
  opens with the account filled in; the secret typed again, the program
  starts its session anew with what was written and logs in once more.
- With --oauth-provider: the file the deployer ships holds the program's
  OAuth 2.0 client alone, and the provider row takes OAuth 2.0 alone. The
  first run opens the dialog all the same; the address typed and Enter
  pressed with no secret, the provider's page goes to the browser (a
  script of the prefix that records it), the stand-in grants the
  authorization, the relay takes the access token, the file keeps the
  client and holds no secret, and the main window logs in with a fresh
  token."""
import argparse
import hashlib
import os
import struct
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from end_to_end_test import Screen, wait_for  # noqa: E402

SETUP_TITLE = "^设置发信邮箱$"
MAIN_TITLE = "^VUSK_"
WRONG_SECRET = "not-the-secret"
SETTINGS_FAULT = 2
# The system menu's icon at the left of the title bar the system draws (the
# window manager's own keeps Alt+Space for its menu).
SYSTEM_MENU_ICON = (12, 14)


def trust_in_prefix(screen_script: Path, prefix: Path, ca_pem: Path) -> None:
    """The test authority among the user's trusted roots, as the Credential
    Manager's neighbour, the certificate store, keeps it: a serialised
    certificate (property 32) under its SHA-1 hash."""
    der = subprocess.run(["openssl", "x509", "-in", str(ca_pem), "-outform", "DER"], capture_output=True,
                         check=True).stdout
    blob = struct.pack("<III", 32, 1, len(der)) + der
    key = ("HKCU\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\"
           + hashlib.sha1(der).hexdigest().upper())
    subprocess.run(["/bin/bash", str(screen_script), str(prefix), "reg", "add", key, "/v", "Blob", "/t", "REG_BINARY",
                    "/d", blob.hex(), "/f"], capture_output=True, timeout=300, check=True)


class Run:
    """vusk.exe on its own virtual screen, with the settings file `config`."""

    def __init__(self, args, work: Path, config: str, providers: str):
        self.prefix = args.prefix
        display_file = work / "display"
        display_file.unlink(missing_ok=True)
        self.process = subprocess.Popen(
            ["/bin/bash", str(args.screen), str(args.prefix), str(args.program), "--config", config,
             "--providers", providers],
            cwd=work, env=dict(os.environ, VUSK_DISPLAY_FILE=str(display_file), VUSK_SYSTEM_FRAMES="1"),
            stdout=open(work / "program.out", "ab"), stderr=subprocess.STDOUT)
        wait_for(lambda: display_file.exists() and display_file.read_text().strip(), "the virtual screen")
        self.screen = Screen(display_file.read_text().strip())

    def type_account(self, dialog: str, address: str, secret: str) -> None:
        self.screen.run("xdotool", "windowactivate", "--sync", dialog)
        time.sleep(1)  # the focus settles in the address field
        self.screen.run("xdotool", "type", "--delay", "30", address)
        # Leaving the address fills the servers from the provider row; the
        # fields take no input while it is looked up.
        self.screen.press(dialog, "Tab")
        time.sleep(3)
        self.screen.run("xdotool", "type", "--delay", "30", secret)
        self.screen.press(dialog, "Return")

    def wait(self, timeout=60) -> int:
        return self.process.wait(timeout=timeout)

    def stop(self) -> None:
        if self.process.poll() is None:
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=str(self.prefix)))
            self.process.wait(timeout=60)


def log_ins(relay, outcome: str) -> int:
    sessions = relay.maildir / "sessions.log"
    return sessions.read_text().count(outcome) if sessions.exists() else 0


def authorized_in_the_browser(args, certificates: Path) -> list:
    from windows_send_test import MAILBOX, Relay, ServerProcess, windows_path
    access_token = "ya29.access-token-of-the-first-run"
    folder = args.work / "oauth"
    folder.mkdir()
    opened = folder / "browser.log"
    browser = folder / "browser.sh"
    browser.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{opened}'\n")
    browser.chmod(0o755)
    subprocess.run(["/bin/bash", str(args.screen), str(args.prefix), "reg", "add", "HKCU\\Software\\Wine\\WineBrowser",
                    "/v", "Browsers", "/d", str(browser), "/f"], capture_output=True, timeout=300, check=True)
    relay = Relay(args.relay, folder, "starttls", "right", certificates, "XOAUTH2", secret=access_token)
    (folder / "access-token").write_text(access_token)
    provider = ServerProcess([sys.executable, str(args.oauth_provider), "--cert", str(certificates / "right.pem"),
                              "--key", str(certificates / "right.key"),
                              "--access-token-file", str(folder / "access-token"),
                              "--log-file", str(folder / "provider.log")], folder, "provider")
    base = f"https://127.0.0.1:{provider.port}"
    providers = folder / "providers.tsv"
    providers.write_text(f"{MAILBOX.split('@')[1]}\t127.0.0.1\t{relay.port}\tstarttls\t127.0.0.1\t993\timplicit"
                         "\txoauth2\toauth-only\n")
    config = folder / "vusk.conf"
    config.write_text(f"# the deployer's\nca_file = {windows_path(certificates / 'ca.pem')}\noauth_provider = custom\n"
                      f"oauth_client_id = quick-client\noauth_device_endpoint = {base}/device\n"
                      f"oauth_token_endpoint = {base}/token\noauth_scope = https://mail.vusk.test/ offline_access\n")
    faults = []
    run = Run(args, folder, windows_path(config), windows_path(providers))
    try:
        dialog = run.screen.wait_for_window(SETUP_TITLE, timeout=120)
        run.screen.run("xdotool", "windowactivate", "--sync", dialog)
        time.sleep(1)
        run.screen.run("xdotool", "type", "--delay", "30", MAILBOX)
        run.screen.press(dialog, "Tab")
        time.sleep(3)
        # The secret field left empty: Enter is "try and save".
        run.screen.press(dialog, "Return")
        wait_for(lambda: opened.exists() and "user_code=WDJB-MJHT" in opened.read_text(), "the page in the browser")
        window = run.screen.wait_for_window(MAIN_TITLE, timeout=60)
        # The trial log-in, then the main window's own.
        wait_for(lambda: log_ins(relay, "auth-accepted") >= 2, "the main window's log-in")
        text = config.read_text()
        for line in (f"mailbox = {MAILBOX}", "auth = xoauth2", "oauth_client_id = quick-client", "# the deployer's"):
            if line not in text:
                faults.append(f"the settings file lacks {line!r}:\n{text}")
        for secret in ("password", "refresh-", access_token):
            if secret in text:
                faults.append(f"the settings file holds {secret!r}:\n{text}")
        if opened.read_text().split() != [f"{base}/activate?user_code=WDJB-MJHT"]:
            faults.append(f"the browser was handed {opened.read_text().split()}")
        run.screen.press(window, "Escape")
        status = run.wait()
        if status != 0:
            faults.append(f"vusk.exe ended with {status}")
    finally:
        run.stop()
        provider.stop()
        relay.stop()
    return faults


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", type=Path, required=True)
    parser.add_argument("--screen", type=Path, required=True, help="run_on_virtual_screen.sh")
    parser.add_argument("--prefix", type=Path, required=True, help="the window tests' wine prefix")
    parser.add_argument("--relay", type=Path, required=True)
    parser.add_argument("--cli-tests", type=Path, required=True, help="where windows_send_test.py is")
    parser.add_argument("--work", type=Path, required=True)
    parser.add_argument("--oauth-provider", type=Path, help="oauth_provider.py: the authorization case too")
    args = parser.parse_args()
    sys.path.insert(0, str(args.cli_tests))
    from windows_send_test import MAILBOX, PASSWORD, Relay, make_certificates, windows_path

    if args.work.exists():
        subprocess.run(["rm", "-rf", str(args.work)], check=True)
    args.work.mkdir(parents=True)
    certificates = args.work / "certificates"
    make_certificates(certificates)
    trust_in_prefix(args.screen, args.prefix, certificates / "ca.pem")
    relay = Relay(args.relay, args.work, "starttls", "right", certificates)
    domain = MAILBOX.split("@")[1]
    providers = args.work / "providers.tsv"
    providers.write_text(f"# the tests' relay\n{domain}\t127.0.0.1\t{relay.port}\tstarttls\t127.0.0.1\t993\timplicit"
                         "\tauto\tnone\n")
    config = args.work / "not-yet" / "vusk.conf"  # its folder is made too
    names = (windows_path(config), windows_path(providers))

    faults = []
    try:
        # A wrong secret: refused at the relay, nothing written.
        run = Run(args, args.work, *names)
        try:
            dialog = run.screen.wait_for_window(SETUP_TITLE, timeout=120)
            run.type_account(dialog, MAILBOX, WRONG_SECRET)
            wait_for(lambda: log_ins(relay, "auth-refused") >= 1, "the refused trial log-in")
            time.sleep(1)
            if config.exists():
                faults.append("a refused log-in wrote the settings file")
            if not run.screen.windows(SETUP_TITLE):
                faults.append("the dialog went after a refused log-in")
            run.screen.press(dialog, "Escape")
            status = run.wait()
            if status != SETTINGS_FAULT:
                faults.append(f"cancelled at the first run, vusk.exe ended with {status}")
            if config.exists():
                faults.append("a cancelled set-up wrote the settings file")
        finally:
            run.stop()

        # The right secret: tried, written, and the main window logs in.
        run = Run(args, args.work, *names)
        try:
            dialog = run.screen.wait_for_window(SETUP_TITLE, timeout=120)
            accepted = log_ins(relay, "auth-accepted")
            run.type_account(dialog, MAILBOX, PASSWORD)
            window = run.screen.wait_for_window(MAIN_TITLE, timeout=60)
            # The trial log-in, then the main window's own.
            wait_for(lambda: log_ins(relay, "auth-accepted") >= accepted + 2, "the main window's log-in")
            text = config.read_text() if config.exists() else ""
            if f"mailbox = {MAILBOX}" not in text or f"port = {relay.port}" not in text:
                faults.append(f"the settings file does not hold the account:\n{text}")
            if "password" in text or PASSWORD in text:
                faults.append(f"the settings file holds the secret:\n{text}")
            if run.screen.windows(SETUP_TITLE):
                faults.append("the dialog stayed after it saved")

            # On demand: the system menu's last item, the secret typed again;
            # the session starts anew with the settings written.
            accepted = log_ins(relay, "auth-accepted")
            run.screen.click(window, SYSTEM_MENU_ICON)
            time.sleep(1)
            run.screen.run("xdotool", "key", "Up", "Return")  # the last item
            dialog = run.screen.wait_for_window(SETUP_TITLE, timeout=30)
            run.screen.press(dialog, "Tab")  # from the address, filled in, to the secret
            time.sleep(1.5)
            run.screen.run("xdotool", "type", "--delay", "30", PASSWORD)
            run.screen.press(dialog, "Return")
            run.screen.wait_until_gone(dialog)
            wait_for(lambda: log_ins(relay, "auth-accepted") >= accepted + 2, "the new session's log-in")
            window = run.screen.wait_for_window(MAIN_TITLE, timeout=60)
            run.screen.press(window, "Escape")
            status = run.wait()
            if status != 0:
                faults.append(f"vusk.exe ended with {status}")
        finally:
            run.stop()
    finally:
        relay.stop()

    if args.oauth_provider:
        faults += authorized_in_the_browser(args, certificates)
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
