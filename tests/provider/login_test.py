#!/usr/bin/python3
"""vusk-send's log-in against a real provider that slows down after a failed
log-in: Dovecot answers a wrong password about 2 s late and holds the next
log-in from the same address about 4 s (for about 15 s after the failure).
Each class has a provider of its own, so that one's failures do not slow
the other's log-ins."""

import re
import time

import provider_case
from provider_case import LOGIN_REFUSED_PREFIX, REPLY_TIMED_OUT, ProviderTestCase

VENDOR_ROW = 4


def sessions(log: str) -> list:
    """The Postfix log's SMTP sessions in the order they began, each its
    lines from "connect from" to "disconnect from" (one smtpd process
    serves one session at a time)."""
    open_sessions, done = {}, []
    for line in log.splitlines():
        found = re.search(r"postfix/\w+/smtpd\[(\d+)\]: (.*)", line)
        if not found:
            continue
        process, text = found.groups()
        if text.startswith("connect from "):
            open_sessions[process] = [text]
            done.append(open_sessions[process])
        elif process in open_sessions:
            open_sessions[process].append(text)
            if text.startswith("disconnect from "):
                del open_sessions[process]
    return done


def sasl_failures(log: str) -> list:
    """The user name of every log-in Postfix saw fail ("" where none was
    given)."""
    return [name or "" for name in
            re.findall(r"SASL \w+ authentication failed: [^\n]*?(?:, sasl_username=([^\n]*))?$", log, re.M)]


def dovecot_failure_names(log: str) -> list:
    """The user name of every failed log-in Dovecot logged ("?" where the
    name was unreadable). A request that its client left unfinished is
    logged only once it times out, a minute later, and is no failure."""
    return re.findall(r"auth: Info: [\w-]+\(([^,]*),127\.0\.0\.1\)(?:<[^>]*>)?: (?!Request timed out)", log)


class WrongThenRightPassword(ProviderTestCase):
    def test_refusal_shows_the_servers_words_and_the_right_password_gets_through_the_hold(self):
        sample = self.sample_file("sample.zip", 2_000)
        vendor = provider_case.provider_service.VENDOR_MAILBOXES[VENDOR_ROW - 1]
        mark = self.postfix_log_mark()

        wrong = self.send(self.write_settings(password="not-" + self.provider.password),
                          "--vendors", str(VENDOR_ROW), str(sample))
        wrong_ended = time.monotonic()
        log = self.wait_for_sessions_closed(mark)
        refusals = re.findall(r"> localhost\[127\.0\.0\.1\]: (535 [^\n]*)", log)
        with self.subTest("the refused log-in"):
            self.assertEqual(wrong.returncode, 1, wrong.stdout + wrong.stderr)
            self.assertEqual(len(refusals), 1, log)
            self.assertIn("535 5.7.8 Error: authentication failed", refusals[0])
            self.assertIn(LOGIN_REFUSED_PREFIX + refusals[0], wrong.stderr)
        # Dovecot counted the failure: the next log-in is held.
        self.assertEqual(self.dovecot_penalty(), 1)

        time.sleep(max(0.0, wrong_ended + 10 - time.monotonic()))
        # The default reply wait: Dovecot's hold must not end the log-in.
        right = self.send(self.write_settings(), "--vendors", str(VENDOR_ROW), str(sample))
        with self.subTest("the right password 10 s later"):
            self.assertEqual(right.returncode, 0, right.stdout + right.stderr)
            self.assertEqual(len(self.provider.wait_for_delivery([vendor])[vendor]), 1)
        self.assertEqual(self.provider.delivered(vendor)[1:], [], "only the second run may deliver")


class GivingUpInsideAuth(ProviderTestCase):
    def test_a_reply_wait_ending_inside_auth_adds_no_failed_log_in(self):
        """Right after a failed log-in Dovecot holds the next one longer
        than a 1 s reply wait: vusk-send gives up in the middle of AUTH,
        and nothing it sends then may count as another log-in."""
        sample = self.sample_file("sample.zip", 2_000)
        vendor = provider_case.provider_service.VENDOR_MAILBOXES[VENDOR_ROW - 1]
        mark = self.postfix_log_mark()
        dovecot_mark = len(self.provider.log_text("dovecot"))

        wrong = self.send(self.write_settings(password="not-" + self.provider.password),
                          "--vendors", str(VENDOR_ROW), str(sample))
        self.assertEqual(wrong.returncode, 1, wrong.stdout + wrong.stderr)
        self.assertEqual(self.dovecot_penalty(), 1)
        given_up = self.send(self.write_settings(reply_timeout_ms=1000), "--vendors", str(VENDOR_ROW), str(sample))

        # Postfix passes on what came inside AUTH only once Dovecot's hold
        # ends; the session's end is logged after that.
        log = self.wait_for_sessions_closed(mark)
        dovecot_log = self.provider.log_text("dovecot")[dovecot_mark:]
        with self.subTest("the outcome"):
            self.assertEqual(given_up.returncode, 1, given_up.stdout + given_up.stderr)
            self.assertIn(REPLY_TIMED_OUT, given_up.stderr)
            self.assertEqual(self.provider.delivered(vendor), [])
        with self.subTest("Postfix saw one failed log-in, the wrong password's"):
            self.assertEqual(len(sessions(log)), 2, log)
            self.assertEqual(sasl_failures(log), [self.provider.account], "\n".join(sessions(log)[-1]))
        with self.subTest("Dovecot counted one failure"):
            self.assertEqual(dovecot_failure_names(dovecot_log), [self.provider.account], dovecot_log)
            self.assertEqual(self.dovecot_penalty(), 1)


# Passwords as long as API keys and longer log in with each mechanism: every
# response is one base64 line, whatever its length. Postfix logs each
# response line of the client it debugs: the log shows them whole.
LONG_PASSWORD = "".join("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"[i * 7 % 62] for i in range(1000))


class LongPasswordByLogin(ProviderTestCase):
    password = LONG_PASSWORD
    mechanisms = "login"

    def test_a_password_of_a_thousand_bytes_logs_in_and_the_mail_is_delivered(self):
        self.check_long_password_delivers()

    def check_long_password_delivers(self):
        sample = self.sample_file("sample.zip", 2_000)
        vendor = provider_case.provider_service.VENDOR_MAILBOXES[VENDOR_ROW - 1]
        result = self.send(self.write_settings(), "--vendors", str(VENDOR_ROW), str(sample))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(len(self.provider.wait_for_delivery([vendor])[vendor]), 1)
        self.assertNotIn(LONG_PASSWORD, result.stdout + result.stderr)


class LongPasswordByPlain(LongPasswordByLogin):
    mechanisms = "plain"


if __name__ == "__main__":
    provider_case.main()
