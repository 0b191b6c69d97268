#!/usr/bin/python3
"""The inbox watch against a real provider's Dovecot: the account's messages
that arrived since the send are handed over, those already there and one
delivered through Postfix during the watch (woken by IDLE); the mailbox is
left as it was, flags included; a wrong password is refused with Dovecot's
words. Over implicit TLS and over STARTTLS.

Runs as
    /usr/bin/python3 imap_watch_test.py --program VUSK-SEND --probe IMAP_WATCH_PROBE [unittest arguments]
where the probe (tests/provider/imap_watch_probe.cpp) runs one watch and
prints a JSON line per message handed over and one with the outcome.
"""

import imaplib
import json
import os
import queue
import re
import smtplib
import ssl
import subprocess
import sys
import threading
import time
from email.message import EmailMessage

import provider_case
from provider_case import ProviderTestCase

PROBE = None  # from --probe

# Bytes the watch reads of a message at most (kMessagePrefixBytes).
PREFIX_BYTES = 256 * 1024


class WatchCase(ProviderTestCase):
    # -- the account's mail ---------------------------------------------------

    def deliver(self, subject: str, body: str = "The vendor's answer.\n") -> None:
        """A mail from the account to itself through Postfix's submission
        service, waited for until it is in the Maildir."""
        before = len(self.provider.delivered(self.provider.account))
        message = EmailMessage()
        message["From"] = message["To"] = self.provider.account
        message["Subject"] = subject
        message.set_content(body)
        context = ssl.create_default_context(cafile=str(self.provider.ca_file))
        with smtplib.SMTP("127.0.0.1", self.provider.ports["submission"], timeout=30) as client:
            client.starttls(context=context)
            client.login(self.provider.account, self.provider.password)
            client.send_message(message)
        found = self.provider.wait_for_delivery([self.provider.account], count=before + 1)
        self.assertEqual(len(found[self.provider.account]), before + 1, self.provider.log_text()[-2000:])

    def place_old_message(self, subject: str, age_seconds: float, seen: bool) -> None:
        """A message put into the Maildir by hand, received `age_seconds`
        ago as Dovecot reads it."""
        raw = f"From: {self.provider.account}\nSubject: {subject}\n\nOld news.\n".encode()
        self.provider.place_message(self.provider.account, raw, time.time() - age_seconds, "S" if seen else "")

    def imap(self):
        context = ssl.create_default_context(cafile=str(self.provider.ca_file))
        client = imaplib.IMAP4_SSL("127.0.0.1", self.provider.ports["imaps"], ssl_context=context, timeout=30)
        client.login(self.provider.account, self.provider.password)
        return client

    def flags_and_sizes(self) -> dict:
        """Every message's flags and size by UID, read without changing any."""
        client = self.imap()
        try:
            status, _ = client.select("INBOX", readonly=True)
            self.assertEqual(status, "OK")
            status, data = client.uid("FETCH", "1:*", "(FLAGS RFC822.SIZE)")
            self.assertEqual(status, "OK")
        finally:
            client.logout()
        found = {}
        for line in data:
            uid = re.search(rb"UID (\d+)", line)
            flags = re.search(rb"FLAGS \(([^)]*)\)", line)
            size = re.search(rb"RFC822\.SIZE (\d+)", line)
            if uid and flags and size:
                found[int(uid.group(1))] = (set(flags.group(1).decode().split()), int(size.group(1)))
        return found

    def mark_seen(self, subject: str) -> None:
        client = self.imap()
        try:
            client.select("INBOX")
            status, data = client.uid("SEARCH", None, "SUBJECT", f'"{subject}"')
            self.assertEqual(status, "OK")
            for uid in data[0].split():
                client.uid("STORE", uid, "+FLAGS", r"(\Seen)")
        finally:
            client.logout()

    # -- the probe --------------------------------------------------------------

    def start_watch(self, *, tls: str, since: float, seconds: int, messages: int = None, password: str = None):
        """The probe, running; its lines come into the queue it returns
        with the moment each came."""
        port = self.provider.ports["imaps" if tls == "implicit" else "imap"]
        arguments = [PROBE, "--host", "127.0.0.1", "--port", str(port), "--tls", tls,
                     "--ca-file", str(self.provider.ca_file), "--login", self.provider.account,
                     "--since", str(int(since)), "--seconds", str(seconds)]
        if messages is not None:
            arguments += ["--messages", str(messages)]
        environment = dict(os.environ, VUSK_IMAP_PASSWORD=self.provider.password if password is None else password)
        probe = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment, text=True,
                                 errors="replace")
        self.addCleanup(lambda: probe.poll() is None and probe.kill())
        lines = queue.Queue()

        def read():
            for line in probe.stdout:
                lines.put((time.monotonic(), json.loads(line)))
            lines.put((time.monotonic(), None))

        threading.Thread(target=read, daemon=True).start()
        return probe, lines

    def next_line(self, lines: queue.Queue, timeout: float):
        try:
            return lines.get(timeout=timeout)
        except queue.Empty:
            self.fail(f"the probe printed nothing within {timeout} s")

    def rest_of(self, probe, lines: queue.Queue, timeout: float = 60) -> list:
        """The probe's lines up to its end."""
        found = []
        while True:
            _, line = self.next_line(lines, timeout)
            if line is None:
                break
            found.append(line)
        self.assertEqual(probe.wait(timeout=10), 0, probe.stderr.read())
        return found


class ImapWatchImplicitTls(WatchCase):
    def test_messages_since_the_send_are_handed_over_once_and_the_mailbox_is_left_as_it_was(self):
        since = time.time() - 1
        self.place_old_message("from yesterday", age_seconds=26 * 3600, seen=True)
        self.place_old_message("from before the send", age_seconds=20 * 60, seen=False)
        self.deliver("first answer")
        self.deliver("large answer", body=("y" * 76 + "\n") * 4000)
        self.mark_seen("first answer")
        before = self.flags_and_sizes()
        self.assertEqual(len(before), 4)

        probe, lines = self.start_watch(tls="implicit", since=since, seconds=60, messages=3)
        handed = [self.next_line(lines, 30)[1] for _ in range(2)]
        # The watch idles now; a new message wakes it.
        time.sleep(1)
        delivered_at = time.monotonic()
        self.deliver("during the watch")
        arrived_at, during = self.next_line(lines, 30)
        rest = self.rest_of(probe, lines)

        # Neither the old message nor the one from before the send, each
        # once, in the order they came.
        handed.append(during)
        self.assertEqual([line.get("subject") for line in handed],
                         ["first answer", "large answer", "during the watch"], handed)
        self.assertLess(arrived_at - delivered_at, 5, "IDLE should have told of the message at once")
        self.assertEqual(rest, [{"outcome": "ended", "text": ""}])
        after = self.flags_and_sizes()
        for line in handed:
            size = after[line["uid"]][1]
            self.assertEqual(line["size"], min(size, PREFIX_BYTES), line)
            self.assertEqual(line["truncated"], size > PREFIX_BYTES, line)
        self.assertTrue(handed[1]["truncated"])
        # The same messages with the same flags: \Seen neither set nor
        # taken away; only the new one added.
        self.assertEqual({uid: after[uid] for uid in before}, before)
        self.assertEqual(set(after) - set(before), {during["uid"]})


class ImapWatchStarttls(WatchCase):
    """STARTTLS on the plain port, a password that holds a quote and a
    backslash, and a watch that runs to its deadline."""

    password = 'wa"tch\\pass-' + str(os.getpid())

    def test_the_watch_logs_in_after_starttls_and_ends_at_its_deadline(self):
        since = time.time() - 1
        self.deliver("over starttls")
        before = self.flags_and_sizes()

        started = time.monotonic()
        probe, lines = self.start_watch(tls="starttls", since=since, seconds=4)
        found = self.rest_of(probe, lines)
        took = time.monotonic() - started

        self.assertEqual([line.get("subject") for line in found[:-1]], ["over starttls"], found)
        self.assertEqual(found[-1], {"outcome": "ended", "text": ""})
        self.assertGreaterEqual(took, 4)
        self.assertLess(took, 15)
        self.assertEqual(self.flags_and_sizes(), before)


class ImapWatchWrongPassword(WatchCase):
    def test_a_wrong_password_is_refused_with_the_servers_words(self):
        wrong = "not-" + self.provider.password
        probe, lines = self.start_watch(tls="implicit", since=time.time(), seconds=30, password=wrong)
        found = self.rest_of(probe, lines)

        self.assertEqual(len(found), 1, found)
        self.assertEqual(found[0]["outcome"], "loginRefused", found)
        self.assertIn("Authentication failed", found[0]["text"])
        self.assertNotIn(wrong, found[0]["text"])


if __name__ == "__main__":
    if "--probe" not in sys.argv:
        sys.exit("usage: imap_watch_test.py --program VUSK-SEND --probe IMAP_WATCH_PROBE [unittest arguments]")
    at = sys.argv.index("--probe")
    PROBE = sys.argv[at + 1]
    del sys.argv[at:at + 2]
    provider_case.main()
