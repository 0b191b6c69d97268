#!/usr/bin/python3
"""vusk.exe from end to end, as a user drives it: under wine on a virtual
screen with a window manager, against the relay (STARTTLS), with real key
presses and mouse clicks (xdotool, through XTEST), a file with a Chinese
name chosen in the open-file dialog (its path pasted from the clipboard:
typing CJK text with xdotool drops characters). The program is started
from another folder than its own, with its settings named relative to that
folder; the dialog then opens in the program's own folder, where the file is
chosen by its name alone. The settings name no vendor mailbox: the mails go
to the vendor directory's, as vusk-send --list-vendors prints them. It sends
a sample to two vendors, first cancelling the question about the empty
reply address (and nothing is sent), then confirming it; then, with the
false-positive kind chosen, opens the web form of a vendor whose box that
kind greys (its context menu; the browser the wine prefix names records the
address), presses Select all and sends a false positive with a reply
address; and closes with Esc. After each send a results list of its own
opens beside the window (its mailbox cannot be watched: nothing serves IMAP
at the relay's host). The stored mails and their envelopes are read with
Python's email and json packages."""
import argparse
import email
import email.policy
import email.utils
import json
import re
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

# tests/support/encrypted_sample.h: a ZIP made by 7-Zip (7zz a -pqelmo
# -mem=ZipCrypto) holding "sample.exe".
ENCRYPTED_SAMPLE_ZIP = (
    b"\x50\x4b\x03\x04\x14\x00\x01\x00\x00\x00\x00\x00\x21\x5c\xcd\x8e\x75\x34\x1e\x00\x00\x00\x12\x00"
    b"\x00\x00\x0a\x00\x00\x00\x73\x61\x6d\x70\x6c\x65\x2e\x65\x78\x65\xf6\xb2\xa3\xa0\x6d\xd0\xe6\x8f"
    b"\x55\xeb\x8f\xd0\x12\xc4\x7b\x8b\xb3\xcb\x16\x78\xb7\x98\x6b\xbd\xe1\x22\xfd\x05\x21\xf6\x50\x4b"
    b"\x01\x02\x3f\x03\x14\x00\x01\x00\x00\x00\x00\x00\x21\x5c\xcd\x8e\x75\x34\x1e\x00\x00\x00\x12\x00"
    b"\x00\x00\x0a\x00\x24\x00\x00\x00\x00\x00\x00\x00\x20\x80\xa4\x81\x00\x00\x00\x00\x73\x61\x6d\x70"
    b"\x6c\x65\x2e\x65\x78\x65\x0a\x00\x20\x00\x00\x00\x00\x00\x01\x00\x18\x00\x00\x00\x81\x92\xb1\x7a"
    b"\xdc\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x50\x4b\x05\x06\x00\x00"
    b"\x00\x00\x01\x00\x01\x00\x5c\x00\x00\x00\x46\x00\x00\x00\x00\x00"
)

# Centres of the controls in the window's client area (96 DPI).
ESET_BOX = (62, 230)              # 选择框5, vendor row 4: takes both kinds by mail
KASPERSKY_BOX = (315, 124)        # 选择框15, vendor row 14: takes false positives only by web form
ESET_ROW, KASPERSKY_ROW = 4, 14
SELECT_ALL = (318, 227)           # 按钮4
BROWSE = (339, 16)                # 按钮1
SEND = (317, 279)                 # 按钮2
FALSE_POSITIVE = (55, 71)         # 单选框2
REPLY_ADDRESS = (176, 268)        # 编辑框1
REPLY = "analyst@example.net"
RESULTS_TITLE = "提交结果"  # a results list's title


class Screen:
    def __init__(self, display: str):
        self.environment = dict(os.environ, DISPLAY=display)

    def run(self, *arguments: str) -> str:
        result = subprocess.run(arguments, env=self.environment, capture_output=True, text=True, timeout=30)
        return result.stdout.strip()

    def copy_to_clipboard(self, text: str) -> None:
        # xclip stays behind to serve the selection (until the screen goes):
        # no pipe of ours may be left open to it.
        subprocess.run(["xclip", "-selection", "clipboard"], env=self.environment, input=text.encode(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30, check=True)

    def windows(self, name: str) -> list[str]:
        return self.run("xdotool", "search", "--onlyvisible", "--name", name).split()

    def wait_for_window(self, name: str, apart_from=(), timeout=30.0) -> str:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = [window for window in self.windows(name) if window not in apart_from]
            if found:
                return found[0]
            time.sleep(0.2)
        raise AssertionError(f"no window named {name!r} appeared")

    def wait_until_gone(self, window: str, timeout=30.0) -> None:
        deadline = time.monotonic() + timeout
        while window in self.windows("."):
            if time.monotonic() > deadline:
                raise AssertionError(f"window {window} stayed")
            time.sleep(0.2)

    def click(self, window: str, place) -> None:
        self.run("xdotool", "windowactivate", "--sync", window)
        self.run("xdotool", "mousemove", "--window", window, str(place[0]), str(place[1]), "click", "1")
        time.sleep(0.3)

    def press(self, window: str, *keys: str) -> None:
        self.run("xdotool", "windowactivate", "--sync", window)
        self.run("xdotool", "key", *keys)
        time.sleep(0.3)

    def answer_box(self, key: str) -> None:
        box = self.wait_for_window("^信息：$")
        self.press(box, key)
        self.wait_until_gone(box)


def vendor_places(listing: str) -> dict:
    """Where each row takes each kind, from vusk-send --list-vendors:
    {"sample"|"false-positive": {row: ("mail", address) or ("web", address)}}."""
    places = {}
    kind = None
    for line in listing.splitlines():
        if line.startswith("Samples:"):
            kind = places.setdefault("sample", {})
        elif line.startswith("False positives:"):
            kind = places.setdefault("false-positive", {})
        elif not line.strip():
            kind = None
        elif kind is not None and (match := re.match(r"\s*(\d+) [^:]+: (.*)$", line)):
            place = match.group(2)
            web = re.search(r"web form (\S+)", place)
            if "@" in place and not place.startswith("not by mail"):
                kind[int(match.group(1))] = ("mail", place)
            elif web:
                kind[int(match.group(1))] = ("web", web.group(1))
    if len(places.get("sample", {})) + len(places.get("false-positive", {})) < 2 * 10:
        raise AssertionError(f"cannot read the vendor listing:\n{listing}")
    return places


def mailboxes(places: dict, rows) -> set:
    return {address for row, (how, address) in places.items() if row in rows and how == "mail"}


def wait_for(condition, what: str, timeout=60.0) -> None:
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.2)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", type=Path, required=True)
    parser.add_argument("--send-program", type=Path, required=True, help="vusk-send.exe, for its vendor listing")
    parser.add_argument("--screen", type=Path, required=True, help="run_on_virtual_screen.sh")
    parser.add_argument("--prefix", type=Path, required=True, help="the window tests' wine prefix")
    parser.add_argument("--relay", type=Path, required=True)
    parser.add_argument("--cli-tests", type=Path, required=True, help="where windows_send_test.py is")
    parser.add_argument("--work", type=Path, required=True)
    args = parser.parse_args()
    sys.path.insert(0, str(args.cli_tests))
    from windows_send_test import CHINESE_NAME, MAILBOX, PASSWORD, Relay, make_certificates, windows_path

    if args.work.exists():
        subprocess.run(["rm", "-rf", str(args.work)], check=True)
    args.work.mkdir(parents=True)
    # Where the vendors take mail, as the directory says; and a browser for
    # the prefix that only records the address it is given.
    listing = subprocess.run(["/bin/bash", str(args.screen), str(args.prefix), str(args.send_program),
                              "--list-vendors"], capture_output=True, text=True, timeout=300, check=True).stdout
    places = vendor_places(listing)
    opened = args.work / "browser.log"
    browser = args.work / "browser.sh"
    browser.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{opened}'\n")
    browser.chmod(0o755)
    subprocess.run(["/bin/bash", str(args.screen), str(args.prefix), "reg", "add", "HKCU\\Software\\Wine\\WineBrowser",
                    "/v", "Browsers", "/d", str(browser), "/f"], capture_output=True, timeout=300, check=True)

    certificates = args.work / "certificates"
    make_certificates(certificates)
    relay = Relay(args.relay, args.work, "starttls", "right", certificates)
    # The program in a folder of its own, beside the sample; the settings in
    # the folder it is started from.
    program_folder = args.work / "program"
    program_folder.mkdir()
    program_file = program_folder / args.program.name
    shutil.copy2(args.program, program_file)
    sample = program_folder / CHINESE_NAME
    # A ZIP encrypted with the archive password (7zz a -pqelmo -mem=ZipCrypto),
    # which Browse takes without a question.
    sample.write_bytes(ENCRYPTED_SAMPLE_ZIP)
    settings = [f"host = 127.0.0.1", f"port = {relay.port}", "tls = starttls",
                f"ca_file = {windows_path(certificates / 'ca.pem')}", f"mailbox = {MAILBOX}", f"password = {PASSWORD}",
                "reply_timeout_ms = 20000"]
    (args.work / "vusk.conf").write_text("\n".join(settings) + "\n")
    os.chmod(args.work / "vusk.conf", 0o600)

    display_file = args.work / "display"
    program = subprocess.Popen(
        ["/bin/bash", str(args.screen), str(args.prefix), str(program_file), "--config", "vusk.conf"],
        cwd=args.work, env=dict(os.environ, VUSK_DISPLAY_FILE=str(display_file)),
        stdout=open(args.work / "program.out", "wb"), stderr=subprocess.STDOUT)
    try:
        wait_for(lambda: display_file.exists() and display_file.read_text().strip(), "the virtual screen")
        screen = Screen(display_file.read_text().strip())
        window = screen.wait_for_window("^VUSK_", timeout=120)
        sessions = relay.maildir / "sessions.log"
        wait_for(lambda: sessions.exists() and "auth-accepted" in sessions.read_text(), "the log-in")
        stored = relay.messages

        screen.click(window, ESET_BOX)
        screen.click(window, KASPERSKY_BOX)
        screen.click(window, BROWSE)
        dialog = screen.wait_for_window(".", apart_from=[window])
        # The whole path: the dialog opens in the folder the prefix last
        # chose a file in, which another test may have set.
        screen.copy_to_clipboard(windows_path(sample))
        screen.press(dialog, "ctrl+v")
        screen.press(dialog, "Return")
        screen.wait_until_gone(dialog)

        screen.click(window, SEND)
        screen.answer_box("Escape")  # no reply address: cancel
        time.sleep(1)
        if stored():
            raise AssertionError("a mail was sent although the question was cancelled")
        screen.click(window, SEND)
        screen.answer_box("Return")  # no reply address: send all the same
        wait_for(lambda: len(stored()) == 1, "the first mail")
        screen.answer_box("Return")  # the result
        first_list = screen.wait_for_window(f"^{RESULTS_TITLE}$")

        screen.click(window, FALSE_POSITIVE)
        # The greyed box's context menu: its one item opens the web form.
        screen.run("xdotool", "mousemove", "--window", window, str(KASPERSKY_BOX[0]), str(KASPERSKY_BOX[1]),
                   "click", "3")
        time.sleep(1)
        screen.run("xdotool", "key", "Down", "Return")
        wait_for(lambda: opened.exists() and opened.read_text().strip(), "the browser to be handed the web form")
        screen.click(window, SELECT_ALL)
        screen.click(window, REPLY_ADDRESS)
        screen.run("xdotool", "type", "--delay", "30", REPLY)
        screen.click(window, SEND)
        wait_for(lambda: len(stored()) == 2, "the second mail")
        screen.answer_box("Return")
        screen.wait_for_window(f"^{RESULTS_TITLE}$", apart_from=[first_list])

        screen.press(window, "Escape")
        status = program.wait(timeout=30)
        if status != 0:
            raise AssertionError(f"vusk.exe ended with {status}")
    finally:
        if program.poll() is None:
            # Ends the program; the screen runner then stops its screen.
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=str(args.prefix)))
            program.wait(timeout=60)
        relay.stop()

    faults = []
    portal = places["false-positive"][KASPERSKY_ROW]
    # wine's browser launcher hands on the address in its normal form: a
    # bare host gains a "/".
    if portal[0] != "web" or [url.rstrip("/") for url in opened.read_text().split()] != [portal[1].rstrip("/")]:
        faults.append(f"the browser was handed {opened.read_text().split()}, {portal} expected")
    # The sample to the two vendors ticked; the false positive, after Select
    # all, to every vendor that takes false positives by mail, and not to
    # the greyed one that stays ticked from the sample.
    sample_rcpts = mailboxes(places["sample"], {ESET_ROW, KASPERSKY_ROW})
    false_positive_rcpts = mailboxes(places["false-positive"], range(1, 17))
    expected = [("\"病毒样本文件\"-Sample file", None, sample_rcpts),
                ("\"可疑误报文件\"-Error alarm", REPLY, false_positive_rcpts)]
    if len(sample_rcpts) != 2 or not false_positive_rcpts:
        faults.append(f"the listing gives no mailboxes to expect: {sample_rcpts}, {false_positive_rcpts}")
    for path, (subject, reply, rcpts) in zip(stored(), expected):
        mail = email.message_from_bytes(path.read_bytes(), policy=email.policy.default)
        envelope = json.loads(path.with_suffix(".json").read_text())
        if subject not in mail["Subject"]:
            faults.append(f"{path.name}: subject {mail['Subject']!r}, {subject!r} expected")
        if mail["Reply-To"] != reply:
            faults.append(f"{path.name}: Reply-To {mail['Reply-To']!r}, {reply!r} expected")
        if set(envelope["rcpt_tos"]) != rcpts:
            faults.append(f"{path.name}: RCPT TO {sorted(envelope['rcpt_tos'])}, {sorted(rcpts)} expected")
        to = {address for _, address in email.utils.getaddresses([mail["To"]])}
        if to != rcpts:
            faults.append(f"{path.name}: To {mail['To']!r}")
        attachments = list(mail.iter_attachments())
        if len(attachments) != 1 or attachments[0].get_filename() != CHINESE_NAME \
                or attachments[0].get_content() != sample.read_bytes():
            faults.append(f"{path.name}: the attachment is not the chosen file")
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
