#!/usr/bin/python3
"""A private mail provider for the tests: Postfix for submission, Dovecot for
SASL and IMAP, both run from one folder of their own.

Postfix (`postfix -c DIR/postfix`) offers a submission service that requires
STARTTLS before AUTH (like port 587) and one with implicit TLS (like 465);
Dovecot (`dovecot -c DIR/dovecot.conf`) checks the log-ins for it over a
UNIX socket and serves the account's own mailbox over IMAP, with implicit
TLS (like 993) and with STARTTLS (like 143). All four listen on 127.0.0.1 on
free high ports chosen at start, so two test runs at once do not collide.
The vendors' mailboxes are virtual domains delivered into Maildirs under
DIR/mail. A CA and a server certificate for localhost and 127.0.0.1 are
made per start with the openssl command. Nothing outside DIR is written:
the machine's own Postfix and Dovecot settings and services stay as they
are. Both servers run as root (they drop to their own users).

Postfix logs every command of a local client (`debug_peer_list`), the
log-in's base64 lines too: the account's password is made anew at each
start, for the tests alone.

Every start also starts a watchdog in a session of its own that stops the
service once the process that owns it is gone, so that a test killed on a
time-out or interrupted leaves no server running.

As a module: `with ProviderService(folder) as provider: ...`.
As a command, for scripts and C++ tests:
    provider_service.py start DIR --owner-pid PID [--fqdn-helo-only]
                        [--bounce-unknown-recipients] [--no-dsn]
prints NAME=VALUE lines (the ports, the CA file, the account, the password
file, the logs, the vendors' mailboxes) and leaves the service running until
    provider_service.py stop DIR
or until the process PID (a script's own, $$) ends. DIR must be short (it
holds UNIX sockets) and its parents searchable by all (the servers' own
users reach their files through them).
"""

import argparse
import grp
import json
import os
import pwd
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path

ACCOUNT_DOMAIN = "provider.test"
ACCOUNT = f"submit@{ACCOUNT_DOMAIN}"
# The sixteen vendors' mailboxes, each in a domain of its own as in life.
VENDOR_MAILBOXES = [f"samples@vendor{row:02d}.test" for row in range(1, 17)]
PORT_NAMES = ("submission", "smtps", "imap", "imaps")
START_ATTEMPTS = 5
# A master that has not ended this long after SIGTERM is killed with its
# session: nothing of a test server's is worth waiting for (Dovecot's master
# may take seconds).
STOP_GRACE_SECONDS = 1

# The Postfix services this instance needs, none chrooted (the folder is
# not laid out as a chroot); the two submission services are added with
# their ports.
MASTER_SERVICES = """\
pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
tlsmgr    unix  -       -       n       1000?   1       tlsmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
proxywrite unix -       -       n       -       1       proxymap
smtp      unix  -       -       n       -       -       smtp
relay     unix  -       -       n       -       -       smtp
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
local     unix  -       n       n       -       -       local
virtual   unix  -       n       n       -       -       virtual
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
"""

# What both submission services share: log-in through Dovecot, only over
# TLS, and nothing accepted from a client that has not logged in.
SUBMISSION_OPTIONS = [
    "smtpd_sasl_auth_enable=yes",
    "smtpd_tls_auth_only=yes",
    "smtpd_client_restrictions=permit_sasl_authenticated,reject",
    "smtpd_relay_restrictions=permit_sasl_authenticated,reject",
    "smtpd_recipient_restrictions=permit_sasl_authenticated,reject",
]


def _openssl(folder: Path, *arguments: str) -> None:
    subprocess.run(["openssl", *arguments], cwd=folder, check=True, capture_output=True)


def make_certificates(folder: Path) -> None:
    """A CA (ca.pem) and a server certificate it signed (server.pem,
    server.key) for localhost and 127.0.0.1."""
    folder.mkdir(parents=True, exist_ok=True)
    _openssl(folder, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
             "-days", "2", "-subj", "/CN=VUSK test provider CA")
    (folder / "server.ext").write_text("subjectAltName=DNS:localhost,IP:127.0.0.1\n")
    _openssl(folder, "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
             "-subj", "/CN=localhost")
    _openssl(folder, "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
             "-out", "server.pem", "-days", "2", "-extfile", "server.ext")
    for key in ("ca.key", "server.key"):
        os.chmod(folder / key, 0o600)


def free_ports(count: int) -> list:
    """`count` distinct ports that were free a moment ago; a start that
    loses one to another program is tried again with new ones."""
    sockets = []
    try:
        for _ in range(count):
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.bind(("127.0.0.1", 0))
            sockets.append(listener)
        return [listener.getsockname()[1] for listener in sockets]
    finally:
        for listener in sockets:
            listener.close()


def _process_start_time(pid: int):
    """The kernel's start time of `pid` (to tell it from a later process
    given the same number), or None when there is no such process or it has
    ended and waits to be reaped."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return None if fields[0] in ("Z", "X") else int(fields[19])
    except (OSError, IndexError, ValueError):
        return None


def _session_members(session_id: int) -> list:
    members = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[3]) == session_id:
            members.append(int(entry.name))
    return members


class ProviderService:
    """The service in `folder` (made when missing; use a short path: it
    holds UNIX sockets, whose paths are limited to about 100 bytes)."""

    def __init__(self, folder, *, fqdn_helo_only: bool = False, owner_pid: int = None, password: str = None,
                 mechanisms: str = "plain login", bounce_unknown_recipients: bool = False,
                 offer_dsn: bool = True):
        self.folder = Path(folder).resolve()
        self.fqdn_helo_only = fqdn_helo_only
        # An unknown user at a vendor's domain is taken at RCPT and bounced
        # by the delivery to the sender, as a provider that relays to the
        # vendor's own server learns of it; else refused at RCPT.
        self.bounce_unknown_recipients = bounce_unknown_recipients
        # DSN offered in the EHLO reply, as Postfix does unless told not to.
        self.offer_dsn = offer_dsn
        self.owner_pid = owner_pid if owner_pid is not None else os.getpid()
        self.account = ACCOUNT
        # The account's password (a new random one unless given) and the
        # SASL mechanisms offered, of "plain" and "login".
        self.password = password if password is not None else "pw-" + secrets.token_hex(8)
        self.mechanisms = mechanisms
        self.ports = {}
        self._watchdog = None

    # -- where things are ---------------------------------------------------

    @property
    def ca_file(self) -> Path:
        return self.folder / "tls" / "ca.pem"

    @property
    def postfix_log(self) -> Path:
        return self.folder / "maillog"

    @property
    def dovecot_log(self) -> Path:
        return self.folder / "dovecot.log"

    @property
    def mail_base(self) -> Path:
        return self.folder / "mail"

    def maildir(self, address: str) -> Path:
        """The Maildir that mail for `address` is delivered into."""
        if address == self.account:
            return self.mail_base / "users" / address.split("@")[0] / "Maildir"
        return self.mail_base / "vendors" / address.split("@")[1].split(".")[0]

    def delivered(self, address: str) -> list:
        """The raw messages delivered to `address`, oldest first."""
        maildir = self.maildir(address)
        files = [path for sub in ("new", "cur") for path in (maildir / sub).glob("*") if path.is_file()]
        return [path.read_bytes() for path in sorted(files, key=lambda path: path.stat().st_mtime_ns)]

    def place_message(self, address: str, raw: bytes, received: float, flags: str = "") -> Path:
        """Puts a message into `address`'s Maildir as if it had been there
        since `received` (seconds since the epoch; Dovecot takes the file's
        time for the message's arrival), with Maildir flag letters (`flags`,
        "S" for \\Seen). The Maildir is made as delivery would make it,
        owned by nobody, when it is not there yet."""
        nobody = pwd.getpwnam("nobody")
        maildir = self.maildir(address)
        between = [parent for parent in reversed(maildir.parents) if self.mail_base in parent.parents]
        for folder in (*between, maildir, maildir / "tmp", maildir / "new", maildir / "cur"):
            if not folder.exists():
                folder.mkdir(mode=0o700)
                os.chown(folder, nobody.pw_uid, nobody.pw_gid)
        path = maildir / "cur" / f"{int(received)}.M{secrets.randbelow(10**6)}P{os.getpid()}.placed:2,{flags}"
        path.write_bytes(raw)
        os.chown(path, nobody.pw_uid, nobody.pw_gid)
        os.utime(path, (received, received))
        return path

    def wait_for_delivery(self, addresses, count: int = 1, timeout: float = 20) -> dict:
        """Waits until each of `addresses` holds at least `count` messages
        (delivery follows the server's answer by a moment) and returns them."""
        deadline = time.monotonic() + timeout
        while True:
            found = {address: self.delivered(address) for address in addresses}
            if all(len(messages) >= count for messages in found.values()) or time.monotonic() > deadline:
                return found
            time.sleep(0.1)

    def inbox_flags(self) -> dict:
        """Each message in the account's inbox by UID, with its flags as
        Dovecot keeps them (a set such as {"\\Seen"}), read with doveadm,
        which changes none of them."""
        listed = subprocess.run([tool_path("doveadm"), "-c", str(self.folder / "dovecot.conf"), "-f", "tab", "fetch",
                                 "-u", self.account, "uid flags", "mailbox", "INBOX", "all"],
                                capture_output=True, text=True, timeout=60, check=True).stdout
        flags = {}
        for line in listed.splitlines()[1:]:  # after the header line "uid<TAB>flags"
            uid, _, words = line.partition("\t")
            if uid.isdigit():
                flags[int(uid)] = set(words.split())
        return flags

    def deliveries_to_account(self) -> int:
        """How many messages Postfix has logged as delivered into the
        account's mailbox."""
        recipient = f"to=<{self.account}>,"
        return sum(1 for line in self.log_text().splitlines() if recipient in line and " status=sent " in line)

    def log_text(self, which: str = "postfix") -> str:
        path = self.postfix_log if which == "postfix" else self.dovecot_log
        return path.read_text(errors="replace") if path.exists() else ""

    def describe(self) -> dict:
        return {**{f"{name}_port": port for name, port in self.ports.items()}, "host": "127.0.0.1",
                "ca_file": str(self.ca_file), "account": self.account,
                "password_file": str(self.folder / "password"), "folder": str(self.folder),
                "postfix_log": str(self.postfix_log), "dovecot_log": str(self.dovecot_log),
                "vendors": VENDOR_MAILBOXES}

    # -- start and stop -----------------------------------------------------

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        if os.geteuid() != 0:
            raise PermissionError("the provider service runs Postfix, which needs root")
        for tool in ("postfix", "dovecot", "doveadm", "openssl"):
            if shutil.which(tool_path(tool)) is None:
                raise FileNotFoundError(f"{tool} is not installed (scripts/install-deps installs it)")
        for parent in self.folder.parents:
            if not parent.stat().st_mode & 0o001:
                raise PermissionError(f"{parent} must be searchable by others: the servers' own users reach "
                                      "their files and sockets through it")
        stop(self.folder)  # whatever an earlier run left in this folder
        self.folder.mkdir(parents=True, exist_ok=True)
        for old in ("maillog", "dovecot.log", "start.out", "service.json"):
            (self.folder / old).unlink(missing_ok=True)
        os.chmod(self.folder, 0o755)  # Postfix and Dovecot's users reach their sockets
        make_certificates(self.folder / "tls")
        (self.folder / "password").write_text(self.password)
        os.chmod(self.folder / "password", 0o600)
        (self.folder / "postfix").mkdir(exist_ok=True)
        self._write_users()
        self._make_mail_folders()
        self._start_watchdog()
        last_error = None
        for _ in range(START_ATTEMPTS):
            self.ports = dict(zip(PORT_NAMES, free_ports(len(PORT_NAMES))))
            self._write_dovecot_config()
            self._write_postfix_config()
            try:
                self._start_servers()
                break
            except RuntimeError as error:  # most likely a port taken meanwhile
                last_error = error
                _stop_servers(self.folder)
        else:
            stop(self.folder)
            raise RuntimeError(f"the provider service did not start: {last_error}")
        (self.folder / "service.json").write_text(json.dumps(self.describe(), indent=1) + "\n")
        return self

    def stop(self):
        stop(self.folder)
        if self._watchdog is not None:
            self._watchdog.wait(timeout=10)  # ended by stop()
            self._watchdog = None

    def _write_users(self):
        # Salted SHA-512 rather than SHA512-CRYPT, whose hash of a long
        # password (800 bytes and more) Dovecot itself cannot verify.
        hashed = subprocess.run([tool_path("doveadm"), "-O", "pw", "-s", "SSHA512", "-p", self.password],
                                check=True, capture_output=True, text=True).stdout.strip()
        nobody = pwd.getpwnam("nobody")
        home = self.mail_base / "users" / self.account.split("@")[0]
        (self.folder / "users").write_text(
            f"{self.account}:{hashed}:{nobody.pw_uid}:{nobody.pw_gid}::{home}::\n")
        # Dovecot's auth process reads it as the dovecot user.
        os.chown(self.folder / "users", 0, grp.getgrnam("dovecot").gr_gid)
        os.chmod(self.folder / "users", 0o640)

    def _make_mail_folders(self):
        """Delivery (Postfix's virtual agent) and reading (Dovecot's imap)
        both run as nobody, who owns the mail."""
        nobody = pwd.getpwnam("nobody")
        shutil.rmtree(self.mail_base, ignore_errors=True)
        for folder in (self.mail_base, self.mail_base / "users", self.mail_base / "vendors"):
            folder.mkdir(parents=True, exist_ok=True)
            os.chown(folder, nobody.pw_uid, nobody.pw_gid)
        lines = [f"{address} vendors/{address.split('@')[1].split('.')[0]}/" for address in VENDOR_MAILBOXES]
        lines.append(f"{self.account} users/{self.account.split('@')[0]}/Maildir/")
        (self.folder / "postfix" / "virtual_mailboxes").write_text("\n".join(lines) + "\n")

    def _write_postfix_config(self):
        folder = self.folder
        nobody = pwd.getpwnam("nobody")
        domains = ", ".join([ACCOUNT_DOMAIN] + [address.split("@")[1] for address in VENDOR_MAILBOXES])
        helo = "reject_non_fqdn_helo_hostname" if self.fqdn_helo_only else ""
        unlisted = "no" if self.bounce_unknown_recipients else "yes"
        discarded = "" if self.offer_dsn else "dsn"
        (folder / "postfix" / "main.cf").write_text(f"""\
compatibility_level = 3.6
queue_directory = {folder}/postfix-queue
data_directory = {folder}/postfix-data
maillog_file = {folder}/maillog
maillog_file_prefixes = {folder}
myhostname = mail.{ACCOUNT_DOMAIN}
mydomain = {ACCOUNT_DOMAIN}
myorigin = $mydomain
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.1/32
alias_maps =
alias_database =
# Nothing leaves the machine: every domain served here is virtual, any
# other goes to the error agent.
default_transport = error:no mail leaves this test service
relay_transport = error:no mail leaves this test service
virtual_mailbox_domains = {domains}
virtual_mailbox_maps = texthash:{folder}/postfix/virtual_mailboxes
virtual_mailbox_base = {folder}/mail
virtual_uid_maps = static:{nobody.pw_uid}
virtual_gid_maps = static:{nobody.pw_gid}
message_size_limit = 41943040
virtual_mailbox_limit = 0
smtpd_banner = $myhostname ESMTP
smtpd_sasl_type = dovecot
smtpd_sasl_path = {folder}/dovecot/auth-postfix
smtpd_tls_cert_file = {folder}/tls/server.pem
smtpd_tls_key_file = {folder}/tls/server.key
smtpd_tls_loglevel = 1
smtpd_helo_required = yes
smtpd_helo_restrictions = {helo}
smtpd_reject_unlisted_recipient = {unlisted}
smtpd_discard_ehlo_keywords = {discarded}
# Every command of a local client in the log.
debug_peer_list = 127.0.0.1
biff = no
""")
        submission = ["-o syslog_name=postfix/submission", "-o smtpd_tls_security_level=encrypt",
                      *(f"-o {option}" for option in SUBMISSION_OPTIONS)]
        smtps = ["-o syslog_name=postfix/smtps", "-o smtpd_tls_wrappermode=yes",
                 *(f"-o {option}" for option in SUBMISSION_OPTIONS)]
        services = [f"127.0.0.1:{self.ports['submission']} inet n - n - - smtpd\n  " + "\n  ".join(submission),
                    f"127.0.0.1:{self.ports['smtps']} inet n - n - - smtpd\n  " + "\n  ".join(smtps)]
        (folder / "postfix" / "master.cf").write_text("\n".join(services) + "\n" + MASTER_SERVICES)

    def _write_dovecot_config(self):
        folder = self.folder
        dh = "ssl_dh = </usr/share/dovecot/dh.pem\n" if Path("/usr/share/dovecot/dh.pem").exists() else ""
        (folder / "dovecot.conf").write_text(f"""\
base_dir = {folder}/dovecot
state_dir = {folder}/dovecot-state
instance_name = vusk-provider-{self.ports['imap']}
log_path = {folder}/dovecot.log
protocols = imap
listen = 127.0.0.1
# Failed log-ins in the log (never passwords).
auth_verbose = yes
auth_mechanisms = {self.mechanisms}
disable_plaintext_auth = yes
ssl = required
ssl_cert = <{folder}/tls/server.pem
ssl_key = <{folder}/tls/server.key
{dh}mail_location = maildir:~/Maildir
passdb {{
  driver = passwd-file
  args = scheme=SSHA512 username_format=%u {folder}/users
}}
userdb {{
  driver = passwd-file
  args = username_format=%u {folder}/users
}}
service imap-login {{
  inet_listener imap {{
    address = 127.0.0.1
    port = {self.ports['imap']}
  }}
  inet_listener imaps {{
    address = 127.0.0.1
    port = {self.ports['imaps']}
    ssl = yes
  }}
}}
service auth {{
  unix_listener auth-postfix {{
    mode = 0660
    user = postfix
    group = postfix
  }}
}}
""")

    def _start_servers(self):
        folder = self.folder
        for sub in ("dovecot", "dovecot-state", "postfix-queue"):
            (folder / sub).mkdir(exist_ok=True)
        postfix_user = pwd.getpwnam("postfix")
        (folder / "postfix-data").mkdir(exist_ok=True)
        os.chown(folder / "postfix-data", postfix_user.pw_uid, postfix_user.pw_gid)
        # Both masters detach and keep no pipe of ours: their words go to a
        # file. Each fails its start when it cannot have its ports.
        with open(folder / "start.out", "w") as out:
            dovecot = subprocess.run([tool_path("dovecot"), "-c", str(folder / "dovecot.conf")],
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=out)
            if dovecot.returncode != 0:
                raise RuntimeError(f"dovecot: {(folder / 'start.out').read_text()} {self.log_text('dovecot')[-2000:]}")
            postfix = subprocess.run([tool_path("postfix"), "-c", str(folder / "postfix"), "start"],
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=out)
            if postfix.returncode != 0:
                raise RuntimeError(f"postfix: {(folder / 'start.out').read_text()} {self.log_text()[-2000:]}")
        # Postfix listens with SO_REUSEPORT, so a port another program
        # listens on does not fail its start: the port would be shared.
        for name in ("submission", "smtps"):
            if _listeners(self.ports[name]) != 1:
                raise RuntimeError(f"the {name} port {self.ports[name]} is in use elsewhere too")

    def _start_watchdog(self):
        self._watchdog = watchdog = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "watch", str(self.folder), "--owner-pid", str(self.owner_pid),
             "--owner-start", str(_process_start_time(self.owner_pid))],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        (self.folder / "watchdog").write_text(f"{watchdog.pid} {_process_start_time(watchdog.pid)}\n")


def tool_path(name: str) -> str:
    return shutil.which(name, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin") or name


def _listeners(port: int) -> int:
    """How many sockets listen on 127.0.0.1:`port` (or on every address)."""
    count = 0
    for line in Path("/proc/net/tcp").read_text().splitlines()[1:]:
        local, state = line.split()[1], line.split()[3]
        address, local_port = local.split(":")
        if state == "0A" and int(local_port, 16) == port and address in ("0100007F", "00000000"):
            count += 1
    return count


def _masters(folder: Path) -> list:
    """The Postfix and Dovecot masters of `folder`'s service: session
    leaders (both detach into a session of their own) started with its
    configuration, as (pid, start time)."""
    dovecot_config = str(folder / "dovecot.conf").encode()
    postfix_config = b"MAIL_CONFIG=" + str(folder / "postfix").encode()
    masters = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        pid = int(entry.name)
        try:
            if int((entry / "stat").read_text().rsplit(")", 1)[1].split()[3]) != pid:
                continue
            arguments = (entry / "cmdline").read_bytes().split(b"\0")
            environment = (entry / "environ").read_bytes().split(b"\0")
        except (OSError, IndexError, ValueError):
            continue
        if dovecot_config in arguments or postfix_config in environment:
            masters.append((pid, _process_start_time(pid)))
    return masters


def _wait_gone(pid: int, start, seconds: float) -> bool:
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if _process_start_time(pid) != start:
            return True
        time.sleep(0.05)
    return False


def _stop_servers(folder: Path) -> None:
    """Stops both servers, then ends whatever is left in their masters'
    sessions."""
    if (folder / "postfix" / "main.cf").exists() and (folder / "postfix-queue" / "pid" / "master.pid").exists():
        subprocess.run([tool_path("postfix"), "-c", str(folder / "postfix"), "stop"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    masters = _masters(folder)
    for pid, start in masters:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    for pid, start in masters:
        _wait_gone(pid, start, STOP_GRACE_SECONDS)
        for member in _session_members(pid):
            try:
                os.kill(member, signal.SIGKILL)
            except ProcessLookupError:
                pass
    # A master ended may stay a zombie a while, which a PID file naming it
    # would show as still running to the next start.
    for pid_file in (folder / "dovecot" / "master.pid", folder / "postfix-queue" / "pid" / "master.pid"):
        pid_file.unlink(missing_ok=True)


def stop(folder) -> None:
    """Stops the service in `folder`, if any, and its watchdog; safe to
    call again."""
    folder = Path(folder).resolve()
    _stop_servers(folder)
    try:
        pid, start = (folder / "watchdog").read_text().split()
        if int(pid) != os.getpid() and _process_start_time(int(pid)) == int(start):
            os.kill(int(pid), signal.SIGTERM)
        (folder / "watchdog").unlink()
    except (OSError, ValueError):
        pass


def _watch(folder: Path, owner_pid: int, owner_start) -> None:
    """Runs in a session of its own until the service is stopped (which
    ends it) or its owner ends, when it stops the service itself."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGHUP, signal.SIG_IGN)
    while _process_start_time(owner_pid) == owner_start:
        time.sleep(0.5)
    stop(folder)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    # "watch" is the watchdog's own, started by "start".
    commands = parser.add_subparsers(dest="command", required=True, metavar="{start,stop}")
    start_command = commands.add_parser("start", help="start the service in DIR and print its ports")
    start_command.add_argument("folder")
    start_command.add_argument("--bounce-unknown-recipients", action="store_true",
                               help="take an unknown user at a vendor's domain at RCPT and bounce it to the sender")
    start_command.add_argument("--no-dsn", action="store_true", help="offer no DSN in the EHLO reply")
    start_command.add_argument("--fqdn-helo-only", action="store_true",
                               help="refuse a HELO/EHLO name that is not a fully qualified domain name")
    start_command.add_argument("--owner-pid", type=int, required=True,
                               help="stop the service when this process ends (a script gives $$)")
    stop_command = commands.add_parser("stop", help="stop the service in DIR")
    stop_command.add_argument("folder")
    watch_command = commands.add_parser("watch")
    watch_command.add_argument("folder")
    watch_command.add_argument("--owner-pid", type=int, required=True)
    watch_command.add_argument("--owner-start", type=lambda text: None if text == "None" else int(text))
    args = parser.parse_args()

    if args.command == "start":
        service = ProviderService(args.folder, fqdn_helo_only=args.fqdn_helo_only, owner_pid=args.owner_pid,
                                  bounce_unknown_recipients=args.bounce_unknown_recipients,
                                  offer_dsn=not args.no_dsn)
        service.start()
        for name, value in service.describe().items():
            if name != "vendors":
                print(f"{name}={value}")
        for row, address in enumerate(VENDOR_MAILBOXES, start=1):
            print(f"vendor.{row}={address}")
    elif args.command == "stop":
        stop(args.folder)
    else:
        _watch(Path(args.folder).resolve(), args.owner_pid, args.owner_start)
    return 0


if __name__ == "__main__":
    sys.exit(main())
