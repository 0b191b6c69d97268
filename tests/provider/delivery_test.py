#!/usr/bin/python3
"""vusk-send submits through a real provider (Postfix with Dovecot's log-in)
and every ticked vendor's mailbox gets the mail intact: read back from the
Maildirs, and over IMAP, by Python's email package."""

import imaplib
import re
import ssl
import time

import provider_case
from provider_case import ProviderTestCase

REPLY_ADDRESS = "analyst@example.org"

# name, TLS mode, kind, vendor rows in the order given, file name, size,
# the user's message
SUBMISSIONS = [
    ("starttls_sample_chinese_file_name", "starttls", "sample", [3, 1, 9], "样本 文件.zip", 70_001,
     "请尽快分析, please look at it soon"),
    # 80 * 57 bytes: the attachment's base64 ends on a full line.
    ("implicit_tls_false_positive", "implicit", "false-positive", [5], "flagged.7z", 4_560,
     "误报：这是我们自己的安装程序 (our own installer)"),
]

SUBJECTS = {"sample": provider_case.SAMPLE_SUBJECT, "false-positive": provider_case.FALSE_POSITIVE_SUBJECT}
BODY_PREFIXES = {"sample": provider_case.SAMPLE_BODY_PREFIX,
                 "false-positive": provider_case.FALSE_POSITIVE_BODY_PREFIX}


def submissions(messages: list) -> list:
    """The submissions among delivered messages: a mailbox that is the
    account's own also gets the provider's delivery notices, which come
    from the mail system (an empty return path)."""
    return [message for message in messages if not message.startswith(b"Return-Path: <>")]


def queue_id(stdout: str) -> str:
    """The provider's queue entry that vusk-send reports from the answer
    to the final dot."""
    found = re.search(r"queued as ([0-9A-Za-z]+)", stdout)
    return found.group(1) if found else ""


class SubmissionCase(ProviderTestCase):
    def submit_and_check(self, tls, kind, rows, file_name, size, message, vendors=None):
        """Submits, then checks the exit status and every ticked mailbox's
        new copy; returns the new copies by address."""
        settings = self.write_settings(tls=tls, vendors=vendors)
        mailboxes = dict(enumerate(self.provider_vendors(vendors), start=1))
        chosen = [mailboxes[row] for row in rows]
        before = {address: len(submissions(self.provider.delivered(address))) for address in mailboxes.values()}
        sample = self.sample_file(file_name, size, seed=size % 251)

        result = self.send(settings, "--kind", kind, "--vendors", ",".join(map(str, rows)),
                           "--reply-to", REPLY_ADDRESS, "--message", message, str(sample))

        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        entry = queue_id(result.stdout)
        self.assertTrue(entry, f"no queue entry in vusk-send's output: {result.stdout!r}")
        self.provider.wait_for_delivery(chosen, count=1 + max(before[address] for address in chosen))
        found = {address: submissions(self.provider.delivered(address)) for address in chosen}
        expected = ["--from", self.provider.account, "--reply-to", REPLY_ADDRESS, "--subject", SUBJECTS[kind],
                    "--body", BODY_PREFIXES[kind] + message, "--attachment", file_name, str(sample)]
        for address in chosen:
            expected += ["--to", address]
        copies = {}
        for address in chosen:
            with self.subTest(mailbox=address):
                self.assertEqual(len(found[address]), before[address] + 1, self.provider.log_text()[-3000:])
                copies[address] = found[address][-1]
                self.assertEqual(self.delivered_problems(copies[address], expected), [])
        for address, count in before.items():
            if address not in chosen:
                self.assertEqual(len(submissions(self.provider.delivered(address))), count, f"{address} got a copy")
        # The provider took it from the logged-in account and delivered each
        # copy. The delivery agent logs a copy a moment after its file
        # appears (longer on a busy machine): the log is waited for.
        delivered = [re.compile(rf"{entry}: to=<{re.escape(address)}>.*status=sent \(delivered to maildir\)")
                     for address in chosen]
        deadline = time.monotonic() + 20
        while True:
            log = self.provider.log_text()
            if all(pattern.search(log) for pattern in delivered) or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        self.assertRegex(log, rf"{entry}: client=localhost\[127\.0\.0\.1\], sasl_method=(LOGIN|PLAIN), "
                              rf"sasl_username={re.escape(self.provider.account)}\n")
        for pattern in delivered:
            self.assertRegex(log, pattern)
        return copies

    def provider_vendors(self, vendors):
        mailboxes = dict(enumerate(provider_case.provider_service.VENDOR_MAILBOXES, start=1))
        mailboxes.update(vendors or {})
        return [mailboxes[row] for row in sorted(mailboxes)]


class Delivery(SubmissionCase):
    def test_each_ticked_vendor_gets_the_submission_intact(self):
        for name, tls, kind, rows, file_name, size, message in SUBMISSIONS:
            with self.subTest(name):
                self.submit_and_check(tls, kind, rows, file_name, size, message)

    def test_a_copy_to_the_account_reads_back_over_imap(self):
        """A vendor row pointed at the account itself: the copy is the
        account's mail, which Dovecot serves over IMAP with implicit TLS
        and with STARTTLS."""
        account = self.provider.account
        copies = self.submit_and_check("starttls", "sample", [16], "imap.zip", 3_000, "over IMAP",
                                       vendors={16: account})
        context = ssl.create_default_context(cafile=str(self.provider.ca_file))
        for port_name in ("imaps", "imap"):
            with self.subTest(port=port_name):
                port = self.provider.ports[port_name]
                if port_name == "imaps":
                    client = imaplib.IMAP4_SSL("127.0.0.1", port, ssl_context=context, timeout=30)
                else:
                    client = imaplib.IMAP4("127.0.0.1", port, timeout=30)
                    client.starttls(ssl_context=context)
                try:
                    client.login(account, self.provider.password)
                    status, _ = client.select("INBOX", readonly=True)
                    self.assertEqual(status, "OK")
                    status, data = client.fetch("1", "(BODY.PEEK[])")
                    self.assertEqual(status, "OK")
                    # The Maildir holds lines ended by LF, IMAP sends CR LF.
                    self.assertEqual(data[0][1].replace(b"\r\n", b"\n"), copies[account])
                finally:
                    client.logout()


class FqdnHeloOnly(SubmissionCase):
    """A provider that refuses a HELO/EHLO name that is not a fully
    qualified domain name (Postfix says so at RCPT TO)."""

    fqdn_helo_only = True

    def test_log_in_and_submission_pass_the_helo_check(self):
        self.submit_and_check("starttls", "sample", [2], "helo.zip", 1_000, "helo check")
        self.assertNotIn("Helo command rejected", self.provider.log_text())


if __name__ == "__main__":
    provider_case.main()
