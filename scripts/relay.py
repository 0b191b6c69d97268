#!/usr/bin/python3
"""A small SMTP relay for the tests and the local demo.

It accepts mail from one configured account and stores every message in a
folder instead of passing it on. It listens on loopback addresses only.

Run it with Debian's Python, which sees the python3-aiosmtpd package:

    printf '%s' 'demo-password' > /tmp/relay-password && chmod 600 /tmp/relay-password
    /usr/bin/python3 scripts/relay.py --maildir /tmp/relay-mail --port 2525 \\
        --user submitter@vusk.test --password-file /tmp/relay-password

and stop it with Ctrl+C (SIGINT) or SIGTERM.

Protection of the connection (choose one; the default is plain):
    (none)                        plain TCP; AUTH is offered without TLS, which
                                  is acceptable only because the relay is
                                  reachable from this machine alone
    --starttls --cert F --key F   STARTTLS offered; AUTH only after it
    --implicit-tls --cert F --key F
                                  TLS from the first byte (like port 465)

Options:
    --host ADDR                 loopback address to listen on (127.0.0.1);
                                other addresses are refused
    --port N                    port; 0 picks a free one (default 2525)
    --user NAME                 the one account allowed to send; without it
                                no AUTH is offered and anyone may send
    --password-file F           the account's password: the file's content,
                                one trailing line break removed
    --password-env VAR          ... or the value of that environment variable
                                (never on the command line: any local user
                                can read process arguments)
    --maildir DIR               where messages are stored (created if missing)
    --ready-file F              written once listening, holding the port
    --refuse-recipient ADDR     answer 550 to RCPT TO of ADDR (repeatable)
    --auth-mechanisms LIST      the AUTH mechanisms offered, of LOGIN, PLAIN,
                                XOAUTH2 and OAUTHBEARER, with commas between
                                (default LOGIN,PLAIN); with the OAuth ones the
                                secret is the access token the client must
                                present (a refused one gets the error
                                challenge, as Gmail and Outlook send it)
    --max-size BYTES            largest message accepted, as SIZE in the EHLO
                                reply (default 40 MiB; 0: no limit, no SIZE)

What the relay writes in the maildir:
    NNNNNN.eml      one accepted message: exactly the bytes that followed
                    DATA, with the transparency dots removed and without the
                    final ".\\r\\n" line
    NNNNNN.json     its envelope, written before the .eml appears:
                    {"mail_from": ..., "rcpt_tos": [...], "session": N,
                     "tls": true|false, "login": NAME or null, "size": N}
    sessions.log    one line per event: "SESSION TLS EVENT", where SESSION
                    counts connections from 1, TLS is "tls" or "plain", and
                    EVENT is "connect", "disconnect", an SMTP verb as the
                    client sent it (EHLO, STARTTLS, AUTH, MAIL, RCPT, DATA,
                    RSET, QUIT, ...; never its arguments) or "auth-accepted" /
                    "auth-refused". A verb is logged before it is answered.

Both files of a message appear under their final names only when they are
complete (written to a temporary name, then renamed), so a reader never sees
half a message. Credentials are never written or printed.
"""

import argparse
import asyncio
import base64
import binascii
import functools
import hmac
import ipaddress
import json
import logging
import os
import signal
import ssl
import sys
import warnings
from pathlib import Path

from aiosmtpd.smtp import MISSING, SMTP, AuthResult, LoginPassword

DEFAULT_MAX_SIZE = 40 * 1024 * 1024
MECHANISMS = ("LOGIN", "PLAIN", "XOAUTH2", "OAUTHBEARER")
# The error challenge of a refused OAuth token (RFC 7628, 3.2.2).
OAUTH_ERROR = b'{"status":"invalid_token","schemes":"bearer","scope":"https://mail.vusk.test/"}'

SERVER_NAME = "localhost"


def write_atomically(path: Path, data: bytes) -> None:
    """Writes `data` under a temporary name and renames it into place.

    Readers on this machine never see a partial file; durability across a
    crash does not matter for a test relay, so there is no fsync to slow the
    reply to the final dot."""
    temporary = path.with_name("." + path.name + ".part")
    with open(temporary, "wb") as out:
        out.write(data)
    os.replace(temporary, path)


class SessionLog:
    """The maildir's sessions.log: which verbs each session used."""

    def __init__(self, path: Path):
        self._file = open(path, "a", encoding="ascii", buffering=1)

    def write(self, session: int, tls: bool, event: str) -> None:
        self._file.write(f"{session} {'tls' if tls else 'plain'} {event}\n")

    def close(self) -> None:
        self._file.close()


class MessageStore:
    """Numbered .eml files with their envelopes beside them."""

    def __init__(self, folder: Path):
        self._folder = folder
        numbers = [int(p.stem) for p in folder.glob("*.eml") if p.stem.isdigit()]
        self._next = max(numbers, default=0) + 1

    def store(self, content: bytes, envelope: dict) -> Path:
        name = f"{self._next:06d}"
        self._next += 1
        # The envelope first: whoever sees the .eml can read its envelope.
        write_atomically(self._folder / (name + ".json"),
                         json.dumps(envelope, indent=1).encode("utf-8"))
        eml = self._folder / (name + ".eml")
        write_atomically(eml, content)
        return eml


class Account:
    """The one login the relay accepts."""

    def __init__(self, user: str, password: bytes):
        self._user = user.encode("utf-8")
        self._password = password

    def check(self, login: bytes, password: bytes) -> bool:
        # Both compared in full, in constant time, so neither can be guessed
        # piecewise from the answer's timing.
        user_ok = hmac.compare_digest(login, self._user)
        password_ok = hmac.compare_digest(password, self._password)
        return user_ok and password_ok


class RelaySession(SMTP):
    """One client connection, which records the verbs it receives."""

    def __init__(self, handler, session_id: int, log: SessionLog, open_sessions: set, **kwargs):
        # RFC 4954 (4) lets an AUTH response reach 12,288 octets, where any
        # other line stops at 1,000: the stream is read with the larger
        # limit, and the message's lines are still checked against the
        # smaller one.
        self.line_length_limit = 12288
        super().__init__(handler, **kwargs)
        self.line_length_limit = SMTP.line_length_limit
        self.session_id = session_id
        self._log = log
        self._open_sessions = open_sessions
        self._tls = False
        # Every command goes through this table; wrap each entry so the verb
        # is logged before the command runs. Arguments are never logged: the
        # AUTH PLAIN one may hold the password.
        for verb, method in list(self._smtp_methods.items()):
            self._smtp_methods[verb] = self._logged(verb, method)

    # OAuth 2.0 (RFC 7628; XOAUTH2 as Google and Microsoft speak it): the
    # account and its access token, in the AUTH line or after an empty
    # challenge. The token is checked as the account's secret.
    async def auth_XOAUTH2(self, _, args):
        return await self._oauth("XOAUTH2", args, self._xoauth2_fields)

    async def auth_OAUTHBEARER(self, _, args):
        return await self._oauth("OAUTHBEARER", args, self._oauthbearer_fields)

    @staticmethod
    def _xoauth2_fields(response: bytes):
        # user=NAME ^A auth=Bearer TOKEN ^A ^A
        if not response.endswith(b"\x01\x01"):
            return None
        fields = dict(part.split(b"=", 1) for part in response[:-2].split(b"\x01") if b"=" in part)
        return fields.get(b"user"), fields.get(b"auth")

    @staticmethod
    def _oauthbearer_fields(response: bytes):
        # n,a=NAME, ^A host=H ^A port=P ^A auth=Bearer TOKEN ^A ^A
        header, _, rest = response.partition(b"\x01")
        if not header.startswith(b"n,a=") or not header.endswith(b",") or not rest.endswith(b"\x01\x01"):
            return None
        name = header[4:-1].replace(b"=2C", b",").replace(b"=3D", b"=")
        fields = dict(part.split(b"=", 1) for part in rest[:-2].split(b"\x01") if b"=" in part)
        return name, fields.get(b"auth")

    async def _oauth(self, mechanism, args, fields_of):
        if len(args) == 1:
            response = await self.challenge_auth("")
            if response is MISSING:
                return AuthResult(success=False, handled=True)
        else:
            try:
                response = base64.b64decode(args[1], validate=True)
            except binascii.Error:
                await self.push("501 5.5.2 Can't decode base64")
                return AuthResult(success=False, handled=True)
        fields = fields_of(response)
        if not fields or not fields[0] or not fields[1] or not fields[1].startswith(b"Bearer "):
            await self.push("501 5.5.2 malformed " + mechanism + " response")
            return AuthResult(success=False, handled=True)
        result = self._authenticate(mechanism, LoginPassword(fields[0], fields[1][len(b"Bearer "):]))
        if not result.success:
            # The client must end the exchange (an empty line, or ^A)
            # before the final refusal.
            if await self.challenge_auth(OAUTH_ERROR) is MISSING:
                return AuthResult(success=False, handled=True)  # "*": refused already
            return AuthResult(success=False, handled=False)
        return result

    def _logged(self, verb, method):
        @functools.wraps(method)
        async def run(arg):
            self.log_event(verb)
            await method(arg)
        return run

    def is_tls(self) -> bool:
        return self._tls

    def log_event(self, event: str) -> None:
        self._log.write(self.session_id, self.is_tls(), event)

    def connection_made(self, transport):
        # Called once more, with the TLS transport, when STARTTLS is done.
        first = self.transport is None
        self._tls = not first or transport.get_extra_info("ssl_object") is not None
        super().connection_made(transport)
        if first:
            self._open_sessions.add(self)
            self.log_event("connect")

    def connection_lost(self, error):
        super().connection_lost(error)
        # A failed STARTTLS handshake reports the loss twice.
        if self in self._open_sessions:
            self._open_sessions.discard(self)
            self.log_event("disconnect")


class RelayHandler:
    """What the relay does with the commands: refusals and storage."""

    def __init__(self, store: MessageStore, refused: set, offer_auth: bool):
        self._store = store
        self._refused = refused
        self._offer_auth = offer_auth

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if self._offer_auth:
            return responses
        return [line for line in responses if not line[4:].upper().startswith("AUTH")]

    async def handle_exception(self, error):
        # One line instead of a traceback: a client that rejects the test
        # certificate is an expected event in the tests.
        cause = error.__cause__ or error
        print(f"relay: session error: {type(cause).__name__}: {cause}", file=sys.stderr, flush=True)
        return f"500 Error: {type(error).__name__}"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self._refused:
            return f"550 5.1.1 <{address}>: Recipient address rejected"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        login = session.auth_data.login.decode("utf-8", "replace") if session.authenticated else None
        eml = self._store.store(envelope.original_content, {
            "mail_from": envelope.mail_from,
            "rcpt_tos": list(envelope.rcpt_tos),
            "session": server.session_id,
            "tls": server.is_tls(),
            "login": login,
            "size": len(envelope.original_content),
            "mail_options": list(envelope.mail_options),
        })
        return f"250 OK stored as {eml.name}"


def make_authenticator(account: Account):
    def authenticate(server, session, envelope, mechanism, auth_data):
        accepted = account.check(auth_data.login, auth_data.password)
        server.log_event("auth-accepted" if accepted else "auth-refused")
        return AuthResult(success=accepted, handled=False, auth_data=auth_data)
    return authenticate


def loopback_address(text: str) -> str:
    if text == "localhost":
        return "127.0.0.1"
    try:
        address = ipaddress.ip_address(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text} is not an IP address")
    if not address.is_loopback:
        raise argparse.ArgumentTypeError(
            f"{text} is not a loopback address; the relay serves this machine only")
    return text


def offered_mechanisms(args) -> set:
    return {m.strip().upper() for m in args.auth_mechanisms.split(",") if m.strip()}


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        description="SMTP relay that stores mail for tests and the demo (loopback only).")
    parser.add_argument("--host", type=loopback_address, default="127.0.0.1")
    parser.add_argument("--port", type=int, default=2525)
    parser.add_argument("--user")
    secret = parser.add_mutually_exclusive_group()
    secret.add_argument("--password-file", type=Path)
    secret.add_argument("--password-env")
    parser.add_argument("--maildir", type=Path, required=True)
    parser.add_argument("--ready-file", type=Path)
    parser.add_argument("--refuse-recipient", action="append", default=[])
    parser.add_argument("--max-size", type=int, default=DEFAULT_MAX_SIZE)
    parser.add_argument("--auth-mechanisms", default="LOGIN,PLAIN")
    tls = parser.add_mutually_exclusive_group()
    tls.add_argument("--starttls", action="store_true")
    tls.add_argument("--implicit-tls", action="store_true")
    parser.add_argument("--cert", type=Path)
    parser.add_argument("--key", type=Path)
    args = parser.parse_args(argv)

    if (args.starttls or args.implicit_tls) and not (args.cert and args.key):
        parser.error("--starttls and --implicit-tls need --cert and --key")
    if (args.cert or args.key) and not (args.starttls or args.implicit_tls):
        parser.error("--cert and --key need --starttls or --implicit-tls")
    if args.user and not (args.password_file or args.password_env):
        parser.error("--user needs --password-file or --password-env")
    if (args.password_file or args.password_env) and not args.user:
        parser.error("a password needs --user")
    if not offered_mechanisms(args) <= set(MECHANISMS):
        parser.error(f"--auth-mechanisms takes {', '.join(MECHANISMS)}")
    if not 0 <= args.port <= 65535:
        parser.error("--port must be from 0 to 65535")
    if args.max_size < 0:
        parser.error("--max-size must not be negative")
    return parser, args


def read_password(parser, args) -> bytes:
    if args.password_file:
        try:
            data = args.password_file.read_bytes()
        except OSError as error:
            parser.error(f"cannot read the password file: {error.strerror}")
        if data.endswith(b"\r\n"):
            data = data[:-2]
        elif data.endswith(b"\n"):
            data = data[:-1]
    else:
        value = os.environ.get(args.password_env)
        if value is None:
            parser.error(f"the environment variable {args.password_env} is not set")
        data = value.encode("utf-8")
    if not data:
        parser.error("the password is empty")
    return data


def server_tls_context(cert: Path, key: Path) -> ssl.SSLContext:
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(cert, key)
    return context


async def serve(args, password) -> None:
    loop = asyncio.get_running_loop()
    args.maildir.mkdir(parents=True, exist_ok=True)
    log = SessionLog(args.maildir / "sessions.log")
    store = MessageStore(args.maildir)
    handler = RelayHandler(store, {a.lower() for a in args.refuse_recipient}, offer_auth=bool(args.user))
    tls_context = server_tls_context(args.cert, args.key) if (args.starttls or args.implicit_tls) else None

    options = dict(
        hostname=SERVER_NAME,
        # 0: no limit, and no SIZE in the EHLO reply.
        data_size_limit=args.max_size or None,
        loop=loop,
    )
    if args.user:
        options.update(authenticator=make_authenticator(Account(args.user, password)),
                       auth_required=True,
                       # STARTTLS mode: no AUTH before the upgrade. Implicit
                       # TLS: aiosmtpd does not mark such a session as TLS, so
                       # requiring TLS would hide AUTH although the channel is
                       # encrypted. Plain mode: loopback only, by choice.
                       auth_require_tls=args.starttls,
                       auth_exclude_mechanism=sorted(set(MECHANISMS) - offered_mechanisms(args)))
    if args.starttls:
        options["tls_context"] = tls_context

    sessions = set()  # connected ones; a failed TLS handshake never gets here
    counter = 0

    def new_session():
        nonlocal counter
        counter += 1
        return RelaySession(handler, counter, log, sessions, **options)

    server = await loop.create_server(new_session, args.host, args.port,
                                      ssl=tls_context if args.implicit_tls else None)
    port = server.sockets[0].getsockname()[1]
    mode = "STARTTLS" if args.starttls else "implicit TLS" if args.implicit_tls else "plain"
    print(f"relay: listening on {args.host}:{port} ({mode}), storing in {args.maildir}", flush=True)
    if args.ready_file:
        write_atomically(args.ready_file, f"{port}\n".encode("ascii"))

    stop = asyncio.Event()
    for number in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(number, stop.set)
    await stop.wait()

    server.close()
    for session in list(sessions):
        if session.transport is not None:
            session.transport.close()
    # Each closed session logs its end from a later callback; the log stays
    # open until they have (or a bound has passed).
    for _ in range(200):
        if not sessions:
            break
        await asyncio.sleep(0.01)
    log.close()
    print("relay: stopped", flush=True)


def main(argv=None) -> int:
    parser, args = parse_arguments(argv)
    password = read_password(parser, args) if args.user else b""
    # aiosmtpd logs every command line at INFO level and warns about AUTH
    # without TLS, which plain and implicit-TLS modes allow on purpose.
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    warnings.filterwarnings("ignore", message="Requiring AUTH while not requiring TLS")
    try:
        asyncio.run(serve(args, password))
    except OSError as error:
        print(f"relay: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
