#!/usr/bin/python3
"""vusk.exe from end to end, as a user drives it: under wine on a virtual
screen with a window manager, against the relay (STARTTLS), with real key
presses and mouse clicks (xdotool, through XTEST), a file with a Chinese
name chosen in the open-file dialog (its path pasted from the clipboard:
typing CJK text with xdotool drops characters). The program is started
from another folder than its own, with its settings named relative to that
folder; the dialog then opens in the program's own folder, where the file is
chosen by its name alone. It sends a sample to one
vendor, first cancelling the question about the empty reply address (and
nothing is sent), then confirming it; then a false positive with a reply
address; and closes with Esc. The stored mails are read with Python's
email package."""
import argparse
import email
import email.policy
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

# Centres of the controls in the window's client area (96 DPI).
SAMPLE_VENDOR_BOX = (62, 99)      # 选择框2, vendor row 1
BROWSE = (339, 16)                # 按钮1
SEND = (317, 279)                 # 按钮2
FALSE_POSITIVE = (55, 71)         # 单选框2
REPLY_ADDRESS = (176, 268)        # 编辑框1
REPLY = "analyst@example.net"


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


def wait_for(condition, what: str, timeout=60.0) -> None:
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.2)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", type=Path, required=True)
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
    sample.write_bytes(b"PK\x05\x06 a sample from the end-to-end run")
    settings = [f"host = 127.0.0.1", f"port = {relay.port}", "tls = starttls",
                f"ca_file = {windows_path(certificates / 'ca.pem')}", f"mailbox = {MAILBOX}", f"password = {PASSWORD}",
                "reply_timeout_ms = 20000"]
    settings += [f"vendor.{row} = vendor{row}@av.test" for row in range(1, 17)]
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

        screen.click(window, SAMPLE_VENDOR_BOX)
        screen.click(window, BROWSE)
        dialog = screen.wait_for_window(".", apart_from=[window])
        screen.copy_to_clipboard(sample.name)  # the dialog opens in the program's folder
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

        screen.click(window, FALSE_POSITIVE)
        screen.click(window, REPLY_ADDRESS)
        screen.run("xdotool", "type", "--delay", "30", REPLY)
        screen.click(window, SEND)
        wait_for(lambda: len(stored()) == 2, "the second mail")
        screen.answer_box("Return")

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
    expected = [("\"病毒样本文件\"-Sample file", None), ("\"可疑误报文件\"-Error alarm", REPLY)]
    for path, (subject, reply) in zip(stored(), expected):
        mail = email.message_from_bytes(path.read_bytes(), policy=email.policy.default)
        if subject not in mail["Subject"]:
            faults.append(f"{path.name}: subject {mail['Subject']!r}, {subject!r} expected")
        if mail["Reply-To"] != reply:
            faults.append(f"{path.name}: Reply-To {mail['Reply-To']!r}, {reply!r} expected")
        if mail["To"] != "vendor1@av.test":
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
