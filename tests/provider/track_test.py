#!/usr/bin/python3
"""vusk-send --track against a real provider: Postfix asked for delivery
status notices delivers two vendors' copies and bounces the third (an
unknown user it took at RCPT), sends its notices to the account, and
vusk-send reads them back over Dovecot's IMAP into a verdict per vendor;
a vendor's answer in the account's mailbox shows as answered. The mailbox
is left as it was: nothing read, moved or deleted."""

import imaplib
import json
import os
import ssl
import subprocess
import time

import provider_case
from provider_case import ProviderTestCase

ELSEWHERE = "analyst@example.org"


class ProviderMailbox:
    """The account's inbox as another client sees it, read-only."""

    def __init__(self, provider):
        self.provider = provider

    def flags(self) -> dict:
        context = ssl.create_default_context(cafile=str(self.provider.ca_file))
        client = imaplib.IMAP4_SSL("127.0.0.1", self.provider.ports["imaps"], ssl_context=context, timeout=30)
        try:
            client.login(self.provider.account, self.provider.password)
            status, _ = client.select("INBOX", readonly=True)
            assert status == "OK"
            status, data = client.uid("FETCH", "1:*", "(FLAGS)")
            flags = {}
            for item in data:
                if isinstance(item, bytes) and b"UID" in item:
                    words = item.decode().replace("(", " ").replace(")", " ").split()
                    uid = words[words.index("UID") + 1]
                    flags[uid] = sorted(word for word in words if word.startswith("\\") and word != "\\Recent")
            return flags
        finally:
            client.logout()


class TrackedSubmission(ProviderTestCase):
    bounce_unknown_recipients = True

    def tracked_settings(self, **more):
        imap = [f"imap_port = {self.provider.ports['imaps']}"]
        return self.write_settings(vendors={9: "nobody@vendor09.test"}, more=imap, **more)

    def test_two_delivered_one_bounced(self):
        settings = self.tracked_settings()
        sample = self.sample_file("sample.zip", 5000)
        # The answers go elsewhere: delivered is final, and the watch ends
        # once the three verdicts are in.
        started = time.monotonic()
        result = self.send(settings, "--vendors", "4,6,9", "--reply-to", ELSEWHERE, "--track=3m", "--json",
                           str(sample))
        elapsed = time.monotonic() - started
        self.assertEqual(result.returncode, 3, result.stdout + result.stderr)
        document = json.loads(result.stdout)
        self.assertTrue(document["sent"])
        self.assertEqual(document["watch"]["end"], "ended")
        verdicts = {vendor["row"]: vendor for vendor in document["vendors"]}
        self.assertEqual(sorted(verdicts), [4, 6, 9])
        self.assertEqual(verdicts[4]["verdict"], "delivered", verdicts[4])
        self.assertEqual(verdicts[6]["verdict"], "delivered", verdicts[6])
        bounced = verdicts[9]
        self.assertEqual(bounced["verdict"], "bounced", bounced)
        self.assertEqual(bounced["address"], "nobody@vendor09.test")
        self.assertEqual(bounced["status"], "5.1.1")
        self.assertIn("unknown user", bounced["detail"])
        self.assertRegex(bounced["time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertLess(elapsed, 120, "the watch ends once every verdict is final")
        # The notices are still in the mailbox, unread and undeleted.
        flags = ProviderMailbox(self.provider).flags()
        self.assertGreaterEqual(len(flags), 2)
        self.assertTrue(all(not value for value in flags.values()), flags)

    def test_answer_shows_with_its_subject(self):
        settings = self.tracked_settings()
        sample = self.sample_file("answered.zip", 3000, seed=3)
        before = ProviderMailbox(self.provider).flags()
        process = subprocess.Popen([provider_case.PROGRAM, "--config", str(settings), "--as-is", "--vendors", "4",
                                    "--track=2m", str(sample)],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace",
                                   cwd=self.work)
        try:
            message_id = None
            lines = []
            deadline = time.monotonic() + 60
            while message_id is None and time.monotonic() < deadline:
                line = process.stdout.readline()
                if not line:
                    break
                lines.append(line)
                if line.startswith("Message-ID: <"):
                    message_id = line.strip()[len("Message-ID: <"):-1]
            self.assertIsNotNone(message_id, "".join(lines))
            # The vendor's robot answers with a ticket number in the subject.
            answer = (f"From: Virus Lab <samples@vendor04.test>\r\nTo: {self.provider.account}\r\n"
                      f"Subject: Re: [Ticket#4711] sample received\r\nIn-Reply-To: <{message_id}>\r\n"
                      f"Message-ID: <answer-{time.time_ns()}@vendor04.test>\r\n\r\nThanks.\r\n")
            self.place_in_account_mailbox(answer.encode())
            out, err = process.communicate(timeout=150)
        finally:
            if process.poll() is None:
                process.kill()
                process.communicate()
        output = "".join(lines) + out
        self.assertEqual(process.returncode, 0, output + err)
        self.assertRegex(output, r"4 ESET <samples@vendor04\.test>: 厂商已回复: Re: \[Ticket#4711\] sample received")
        after = ProviderMailbox(self.provider).flags()
        for uid, flags in before.items():
            self.assertEqual(after.get(uid), flags, "a message's flags changed")

    def test_unreadable_mailbox_leaves_the_send_as_sent(self):
        """The watch pointed at a server that speaks no IMAP over TLS: the
        send stands, the document says the watch failed, nothing else."""
        settings = self.write_settings(more=[f"imap_port = {self.provider.ports['submission']}"])
        sample = self.sample_file("unwatched.zip", 1000, seed=5)
        result = self.send(settings, "--vendors", "4", "--track=1m", "--json", str(sample))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        document = json.loads(result.stdout)
        self.assertTrue(document["sent"])
        self.assertEqual(document["watch"]["end"], "tls_failed")
        self.assertNotIn(self.provider.password, result.stdout + result.stderr)
        self.assertEqual([vendor["verdict"] for vendor in document["vendors"]], ["waiting"])

    def place_in_account_mailbox(self, message: bytes):
        """Delivers `message` into the account's Maildir as the delivery
        agent does: written in tmp/, then moved into new/."""
        maildir = self.provider.maildir(self.provider.account)
        name = f"{time.time_ns()}.vusk-test.localhost"
        temporary = maildir / "tmp" / name
        temporary.write_bytes(message)
        owner = os.stat(maildir)
        os.chown(temporary, owner.st_uid, owner.st_gid)
        os.rename(temporary, maildir / "new" / name)


class TrackedWithoutDsn(ProviderTestCase):
    """A provider that offers no DSN: the envelope asks for nothing, no
    success notice comes, and the bounce (which Postfix writes as a standard
    report all the same) is found by the Message-ID of the headers it
    returns."""
    bounce_unknown_recipients = True
    offer_dsn = False

    def test_bounce_found_and_the_others_have_no_news(self):
        settings = self.write_settings(vendors={9: "nobody@vendor09.test"},
                                       more=[f"imap_port = {self.provider.ports['imaps']}"])
        sample = self.sample_file("no-dsn.zip", 2000, seed=7)
        mark = self.postfix_log_mark()
        result = self.send(settings, "--vendors", "4,9", "--reply-to", ELSEWHERE, "--track=20s", "--json",
                           str(sample))
        self.assertEqual(result.returncode, 3, result.stdout + result.stderr)
        document = json.loads(result.stdout)
        self.assertEqual(document["watch"]["end"], "ended")
        verdicts = {vendor["row"]: vendor for vendor in document["vendors"]}
        self.assertEqual(verdicts[4]["verdict"], "no_news", verdicts[4])
        self.assertEqual(verdicts[9]["verdict"], "bounced", verdicts[9])
        self.assertEqual(verdicts[9]["status"], "5.1.1")
        log = self.wait_for_sessions_closed(mark)
        self.assertRegex(log, r"MAIL FROM:<[^>]+> SIZE=\d+\n")
        for parameter in ("RET=", "ENVID=", "NOTIFY=", "ORCPT="):
            self.assertNotIn(parameter, log)


if __name__ == "__main__":
    provider_case.main()
