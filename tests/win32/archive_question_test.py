#!/usr/bin/python3
"""Browse's question in vusk.exe, as a user answers it: under wine on a
virtual screen, with real key presses and mouse clicks (xdotool, through
XTEST), against the relay (STARTTLS). A plain ZIP (no encryption) is chosen
three times: packed (Return: the first button, the default), taken as it
is (Tab to the second button, Return), and declined with Esc, after which
the dialog opens again and an encrypted ZIP is taken without a question.
Each is sent to one vendor. The stored mails must carry: a ZIP encrypted
with the archive password holding the plain ZIP under its name (checked by
check_packed_zip.py, 7-Zip and Python's zipfile), the plain ZIP unchanged,
and the encrypted ZIP unchanged. No private folder of the program's may be
left in the prefix's temporary folders after it has closed."""
import argparse
import email
import email.policy
import os
import subprocess
import sys
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from end_to_end_test import BROWSE, ENCRYPTED_SAMPLE_ZIP, ESET_BOX, SEND, Screen, wait_for  # noqa: E402


def choose(screen: Screen, window: str, name: str) -> None:
    """Browse, and the file `name` (its whole path: the folder the dialog
    opens in is the one the prefix last chose a file in) in the dialog."""
    screen.click(window, BROWSE)
    dialog = screen.wait_for_window(".", apart_from=[window])
    pick(screen, dialog, name)


def pick(screen: Screen, dialog: str, name: str) -> None:
    screen.copy_to_clipboard(name)
    # The name field may hold the last choice: selected from its end to its
    # start and replaced (an edit control need not take Ctrl+A).
    screen.press(dialog, "End", "shift+Home", "ctrl+v")
    screen.press(dialog, "Return")
    screen.wait_until_gone(dialog)


def send(screen: Screen, window: str, stored, count: int) -> None:
    screen.click(window, SEND)
    screen.answer_box("Return")  # no reply address: send all the same
    wait_for(lambda: len(stored()) == count, f"mail {count}")
    screen.answer_box("Return")  # the result


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", type=Path, required=True)
    parser.add_argument("--screen", type=Path, required=True, help="run_on_virtual_screen.sh")
    parser.add_argument("--prefix", type=Path, required=True, help="the window tests' wine prefix")
    parser.add_argument("--relay", type=Path, required=True)
    parser.add_argument("--cli-tests", type=Path, required=True, help="where windows_send_test.py is")
    parser.add_argument("--check-packed-zip", type=Path, required=True)
    parser.add_argument("--work", type=Path, required=True)
    args = parser.parse_args()
    for name in ("program", "screen", "prefix", "relay", "cli_tests", "check_packed_zip", "work"):
        setattr(args, name, getattr(args, name).resolve())
    sys.path.insert(0, str(args.cli_tests))
    from windows_send_test import MAILBOX, PASSWORD, Relay, make_certificates, windows_path

    if args.work.exists():
        subprocess.run(["rm", "-rf", str(args.work)], check=True)
    args.work.mkdir(parents=True)
    # The prefix is made on its first use, which may take minutes: before
    # the program's run, so that waiting for its screen does not count it.
    subprocess.run(["/bin/bash", str(args.screen), str(args.prefix), "reg", "query", "HKCU\\Software\\Wine"],
                   capture_output=True, timeout=300)
    certificates = args.work / "certificates"
    make_certificates(certificates)
    relay = Relay(args.relay, args.work, "starttls", "right", certificates)
    program_folder = args.work / "program"
    program_folder.mkdir()
    program_file = program_folder / args.program.name
    subprocess.run(["cp", str(args.program), str(program_file)], check=True)
    plain = program_folder / "plain.zip"
    with zipfile.ZipFile(plain, "w") as archive:
        archive.writestr("sample.exe", b"MZ" + bytes(5000))
    encrypted = program_folder / "encrypted.zip"
    encrypted.write_bytes(ENCRYPTED_SAMPLE_ZIP)
    settings = ["host = 127.0.0.1", f"port = {relay.port}", "tls = starttls",
                f"ca_file = {windows_path(certificates / 'ca.pem')}", f"mailbox = {MAILBOX}", f"password = {PASSWORD}",
                "reply_timeout_ms = 20000", "track_minutes = 0"]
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

        # Pack: the first button, the default one.
        choose(screen, window, windows_path(plain))
        screen.answer_box("Return")
        send(screen, window, stored, 1)

        # As it is: the second button.
        choose(screen, window, windows_path(plain))
        question = screen.wait_for_window("^信息：$")
        screen.press(question, "Tab")
        screen.press(question, "Return")
        screen.wait_until_gone(question)
        send(screen, window, stored, 2)

        # Esc: choose again; the dialog opens again, and the encrypted ZIP
        # is taken without a question.
        choose(screen, window, windows_path(plain))
        question = screen.wait_for_window("^信息：$")
        screen.press(question, "Escape")
        wait_for(lambda: not screen.windows("^信息：$"), "the question to go", timeout=30)
        dialog = screen.wait_for_window(".", apart_from=[window])
        pick(screen, dialog, windows_path(encrypted))
        send(screen, window, stored, 3)

        screen.press(window, "Escape")
        status = program.wait(timeout=30)
        if status != 0:
            raise AssertionError(f"vusk.exe ended with {status}")
    finally:
        if program.poll() is None:
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=str(args.prefix)))
            program.wait(timeout=60)
        relay.stop()

    faults = []
    mails = stored()
    if len(mails) != 3:
        faults.append(f"{len(mails)} mails, 3 expected")
    else:
        packed = subprocess.run([sys.executable, str(args.check_packed_zip), "--eml", str(mails[0]), "--password",
                                 "qelmo", "--original", str(plain), "--name", plain.name],
                                capture_output=True, text=True)
        if packed.stdout != "ok\n":
            faults.append(f"{mails[0].name}: the packed ZIP: {packed.stdout}{packed.stderr}")
        for path, original in ((mails[1], plain), (mails[2], encrypted)):
            mail = email.message_from_bytes(path.read_bytes(), policy=email.policy.default)
            attachments = list(mail.iter_attachments())
            if len(attachments) != 1 or attachments[0].get_filename() != original.name \
                    or attachments[0].get_content() != original.read_bytes():
                faults.append(f"{path.name}: the attachment is not {original.name} unchanged")
    left = sorted(str(path) for path in (args.prefix / "drive_c").rglob("vusk-private-*"))
    if left:
        faults.append(f"private folders left: {left}")
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
