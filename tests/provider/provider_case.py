"""What the tests against the private provider share: the service per test
class, vusk-send run with a settings file of its own, the servers' logs, and
the texts a reader of a submission sees.

Each test file runs as
    /usr/bin/python3 FILE.py --program VUSK-SEND [unittest arguments]
and exits 77 (skipped) where the service cannot run: not root, or Postfix
or Dovecot not installed.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "support"))
sys.path.insert(0, str(HERE.parent / "integration"))

import check_eml  # noqa: E402
import provider_service  # noqa: E402

SKIPPED = 77
PROGRAM = None  # vusk-send, from --program

# The two kinds' subjects and body prefixes, as a reader of the mail sees them.
SAMPLE_SUBJECT = 'VUSK病毒样本收集体系提交"病毒样本文件"-Sample file'
SAMPLE_BODY_PREFIX = ('该文件是用户提交的"病毒样本文件"\r\n如果加密 请尝试密码"qelmo"\r\n'
                      "Submitters think this file is virus or Malware!\r\n"
                      "If the file encryption ,Please try password: qelmo\r\n\r\n用户要说的话：\r\nUsers want to say：\r\n")
FALSE_POSITIVE_SUBJECT = 'VUSK病毒样本收集体系提交"可疑误报文件"-Error alarm'
FALSE_POSITIVE_BODY_PREFIX = ('该文件是用户提交的"可疑误报文件"\r\n如果加密 请尝试密码"qelmo"\r\n'
                              "Submitters think this file is Error alarm!\r\n"
                              "If the file encryption ,Please try password: qelmo\r\n\r\n用户要说的话：\r\n"
                              "Users want to say：\r\n")
# What vusk-send prints before the server's words when the log-in is refused.
LOGIN_REFUSED_PREFIX = "vusk-send: 连接服务器失败！ 登录指定SMTP邮件服务器“127.0.0.1”失败! "
REPLY_TIMED_OUT = "接收数据超时!"

# Services of this process and their folders, stopped and removed on the
# way out whatever happens (their watchdogs stop them too should this
# process be killed).
_on_exit = []


def patterned(size: int, seed: int = 0) -> bytes:
    """Bytes of every value, different for each seed."""
    return bytes((index * 7 + index // 251 + seed * 13) & 0xFF for index in range(size))


class ProviderTestCase(unittest.TestCase):
    """One provider service for all the cases of a class."""

    fqdn_helo_only = False
    password = None  # the account's; None: a random one
    mechanisms = "plain login"
    bounce_unknown_recipients = False
    offer_dsn = True

    @classmethod
    def setUpClass(cls):
        cls.scratch = Path(tempfile.mkdtemp(prefix="vusk-provider-"))
        os.chmod(cls.scratch, 0o755)  # the servers' own users pass through it
        # Short: the service's folder holds UNIX sockets.
        cls.provider = provider_service.ProviderService(cls.scratch / "p", fqdn_helo_only=cls.fqdn_helo_only,
                                                        password=cls.password, mechanisms=cls.mechanisms,
                                                        bounce_unknown_recipients=cls.bounce_unknown_recipients,
                                                        offer_dsn=cls.offer_dsn)
        for cleanup in (lambda: shutil.rmtree(cls.scratch, ignore_errors=True), cls.provider.stop):
            cls.addClassCleanup(cleanup)
            _on_exit.append(cleanup)
        cls.provider.start()

    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="case-", dir=self.scratch))

    # -- vusk-send ------------------------------------------------------------

    def write_settings(self, *, tls: str = "starttls", password: str = None, reply_timeout_ms: int = None,
                       vendors: dict = None, more: list = ()) -> Path:
        """A settings file (mode 600) for the provider's account over
        `tls` (starttls on the submission port, implicit on the other);
        `vendors` maps rows to other mailboxes than the provider's vendors;
        `more` lines are added as they are."""
        port = self.provider.ports["submission" if tls == "starttls" else "smtps"]
        lines = ["host = 127.0.0.1", f"port = {port}", f"tls = {tls}", f"ca_file = {self.provider.ca_file}",
                 f"mailbox = {self.provider.account}",
                 f"password = {self.provider.password if password is None else password}"]
        if reply_timeout_ms is not None:
            lines.append(f"reply_timeout_ms = {reply_timeout_ms}")
        mailboxes = dict(enumerate(provider_service.VENDOR_MAILBOXES, start=1))
        mailboxes.update(vendors or {})
        lines += [f"vendor.{row} = {address}" for row, address in sorted(mailboxes.items())]
        lines += list(more)
        settings = self.work / f"vusk-{len(list(self.work.glob('vusk-*.conf')))}.conf"
        settings.write_text("\n".join(lines) + "\n")
        os.chmod(settings, 0o600)
        return settings

    def send(self, settings: Path, *arguments: str) -> subprocess.CompletedProcess:
        # The samples are random bytes, no archive: sent as they are.
        return subprocess.run([PROGRAM, "--config", str(settings), "--as-is", *arguments], capture_output=True, text=True,
                              errors="replace", cwd=self.work, timeout=240)

    def sample_file(self, name: str, size: int, seed: int = 0) -> Path:
        path = self.work / name
        path.write_bytes(patterned(size, seed))
        return path

    # -- the servers' logs ----------------------------------------------------

    def postfix_log_mark(self) -> int:
        """Where the Postfix log ends now, once every session so far has
        ended; what follows belongs to what comes next."""
        self.wait_for_sessions_closed(0)
        return len(self.provider.log_text())

    def wait_for_sessions_closed(self, mark: int, timeout: float = 30) -> str:
        """The Postfix log from `mark`, once every session it opened has
        been logged as ended (Postfix ends a session a moment after the
        client has gone, or after Dovecot's delays)."""
        deadline = time.monotonic() + timeout
        while True:
            text = self.provider.log_text()[mark:]
            opened = len(re.findall(r"\]: connect from ", text))
            closed = len(re.findall(r"\]: disconnect from ", text))
            if closed >= opened or time.monotonic() > deadline:
                return text
            time.sleep(0.2)

    def dovecot_penalty(self) -> int:
        """Dovecot's count of failed log-ins from 127.0.0.1 (0 when none)."""
        listing = subprocess.run([provider_service.tool_path("doveadm"), "-c", str(self.provider.folder / "dovecot.conf"),
                                  "penalty"], capture_output=True, text=True, check=True).stdout
        for line in listing.splitlines():
            fields = line.split()
            if fields and fields[0] == "127.0.0.1":
                return int(fields[1])
        return 0

    def delivered_problems(self, raw: bytes, arguments: list) -> list:
        return check_eml.problems_in(raw, arguments)


def main():
    """Runs the calling test file's cases with --program taken out of the
    arguments; a skip when the service cannot run here."""
    global PROGRAM
    arguments = sys.argv[1:]
    if "--program" not in arguments:
        sys.exit("usage: FILE.py --program VUSK-SEND [unittest arguments]")
    at = arguments.index("--program")
    PROGRAM = arguments[at + 1]
    del arguments[at:at + 2]
    if os.geteuid() != 0:
        print("skipped: the provider service runs Postfix, which needs root")
        sys.exit(SKIPPED)
    missing = [tool for tool in ("postfix", "dovecot", "doveadm") if shutil.which(provider_service.tool_path(tool)) is None]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed (scripts/install-deps installs them)")
        sys.exit(SKIPPED)
    # A test run ended by a signal (CTest's time-out, Ctrl-C) unwinds, so
    # that the services are stopped here and not only by their watchdogs.
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    try:
        program = unittest.main(module="__main__", argv=[sys.argv[0], *arguments], exit=False, verbosity=2)
    finally:
        for cleanup in reversed(_on_exit):
            cleanup()
    sys.exit(0 if program.result.wasSuccessful() else 1)
