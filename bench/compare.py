#!/usr/bin/python3
"""Measures vusk-send and the base64 encoder and writes docs/performance.md.

Run by bench/run after the Release build; by hand:

    /usr/bin/python3 bench/compare.py --build build-bench --output docs/performance.md

What it measures:
  * base64: vusk-base64-bench (the transport's line-mode encoder, OpenSSL's
    EVP_EncodeBlock, memcpy) on 20 MB, as Google Benchmark's JSON reports;
  * one submission of a 1 KB file and one of a 19,999,999-byte file to two
    recipients, with QUIT: vusk-send beside curl and msmtp (both handed the
    very message vusk-send writes, so they encode nothing) and Python's
    smtplib with the email package (which encodes), all against Postfix's
    smtp-sink on loopback, in alternating order, as medians;
  * the 1 KB submission with log-in against the aiosmtpd relay: vusk-send
    beside curl --user; and the window's time from Send to the result box
    (vusk-window-send-bench, offscreen);
  * over TLS: both files with implicit TLS through stunnel4 in front of
    smtp-sink, vusk-send (tls = implicit) beside curl smtps://, both
    trusting the bench's own authority through a private copy of the
    system store, then through a CA file; the 1 KB submission with
    STARTTLS and log-in against the relay beside curl --ssl-reqd; the TLS
    version and cipher each negotiated, from stunnel4's log;
  * peak resident memory from /usr/bin/time -v;
  * the archive check at Browse (vusk-archive-check-bench) on a
    19,999,999-byte ZIP that 7-Zip makes of random data stored with
    ZipCrypto: its time and the bytes of the file it read;
  * the processor time of watching the account's mailbox after a send:
    vusk-send --track for a minute (a quarter of one with --quick) against
    the tests' private Postfix and Dovecot (IDLE), less the same send
    without the watch.

Every loop is bounded in rounds and in time; every server listens on
127.0.0.1 only and is stopped at the end.
"""

import argparse
import json
import os
import random
import resource
import re
import shlex
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from performance_report import LARGE_BYTES, write_report

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "support"))
import provider_service  # noqa: E402

SOURCE = Path(__file__).resolve().parent.parent
RELAY_SCRIPT = SOURCE / "scripts" / "relay.py"
PYTHON_SUBMIT = SOURCE / "bench" / "python_submit.py"
NOTES = SOURCE / "bench" / "performance-notes.md"
PYTHON = "/usr/bin/python3"  # Debian's: it sees python3-aiosmtpd
SMTP_SINK = "/usr/sbin/smtp-sink"
TIME = "/usr/bin/time"

SMALL_BYTES = 1024
SENDER = "submitter@vusk.test"
PASSWORD = "bench-relay-password"  # a throwaway account of a loopback relay
RECIPIENTS = ["vendor1@av.test", "vendor2@av.test"]
RUN_TIMEOUT = 60  # seconds for one program run; far above any normal one
PRIORITY_BOOST = -10



class BenchError(Exception):
    pass


# ---------------------------------------------------------------- servers

def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_listening(port: int, process: subprocess.Popen, what: str, seconds: float = 10) -> None:
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise BenchError(f"{what} ended at start (exit {process.returncode})")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    raise BenchError(f"{what} did not listen on port {port} within {seconds} s")


class Server:
    """A server process for the length of a with block."""

    def __init__(self, argv, what, port=None, ready_file=None, log=None):
        self.argv, self.what, self.port, self.ready_file, self.log = argv, what, port, ready_file, log
        self.process = None

    def __enter__(self):
        out = open(self.log, "ab") if self.log else subprocess.DEVNULL
        self.process = subprocess.Popen(self.argv, stdin=subprocess.DEVNULL, stdout=out, stderr=out)
        if self.ready_file:
            deadline = time.monotonic() + 10
            while not self.ready_file.exists():
                if self.process.poll() is not None or time.monotonic() > deadline:
                    raise BenchError(f"{self.what} did not start: see {self.log}")
                time.sleep(0.05)
            self.port = int(self.ready_file.read_text())
        wait_listening(self.port, self.process, self.what)
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def smtp_sink(port: int) -> Server:
    argv = [SMTP_SINK, "-a"]
    if os.geteuid() == 0:
        argv += ["-u", "nobody"]  # it refuses to run as root
    argv += [f"127.0.0.1:{port}", "100"]
    return Server(argv, "smtp-sink", port=port)


def relay(work: Path, certificates=None) -> Server:
    """The project's relay; with `certificates`, offering STARTTLS."""
    password_file = work / "relay-password"
    password_file.write_text(PASSWORD)
    password_file.chmod(0o600)
    name = "relay-starttls" if certificates else "relay"
    maildir = work / f"{name}-mail"
    ready = work / f"{name}-ready"
    argv = [PYTHON, str(RELAY_SCRIPT), "--port", "0", "--maildir", str(maildir), "--ready-file", str(ready),
            "--user", SENDER, "--password-file", str(password_file)]
    if certificates:
        argv += ["--starttls", "--cert", str(certificates.server), "--key", str(certificates.key)]
    server = Server(argv, name, ready_file=ready, log=work / f"{name}.log")
    server.maildir = maildir
    return server


def stored_messages(maildir: Path):
    return sorted(maildir.glob("*.eml"))


# ---------------------------------------------------------------- programs

def write_settings(path: Path, port: int, tls: str = "none", ca_file: Path = None) -> Path:
    lines = ["host = 127.0.0.1", f"port = {port}", f"tls = {tls}", f"mailbox = {SENDER}",
             f"password = {PASSWORD}", "reply_timeout_ms = 10000"]
    if ca_file:
        lines.append(f"ca_file = {ca_file}")
    lines += [f"vendor.{row} = vendor{row}@av.test" for row in range(1, 17)]
    path.write_text("\n".join(lines) + "\n")
    path.chmod(0o600)
    return path


class Sample:
    def __init__(self, wall, processor):
        self.wall, self.processor = wall, processor


class Program:
    """One way to submit: its command line and what it reads on stdin."""

    def __init__(self, name, argv, stdin=None, env=None):
        self.name, self.argv, self.stdin, self.env = name, argv, stdin, env or {}

    def run(self, prefix=()):
        """Wall time and processor time (user and system) of one run, and
        what it wrote on standard error."""
        with open(self.stdin or os.devnull, "rb") as stdin, tempfile.TemporaryFile() as errors:
            started = time.perf_counter()
            process = subprocess.Popen([*prefix, *self.argv], stdin=stdin, stdout=subprocess.DEVNULL, stderr=errors,
                                       env={**os.environ, **self.env} if self.env else None)
            # A blocking wait4 notices the end at once; subprocess's own wait
            # with a time-out polls with growing sleeps, which would round
            # every time up to its schedule (7.5 ms for a 5 ms run).
            watchdog = threading.Timer(RUN_TIMEOUT, process.kill)
            watchdog.start()
            try:
                _, status, usage = os.wait4(process.pid, 0)
            finally:
                watchdog.cancel()
            elapsed = time.perf_counter() - started
            process.returncode = os.waitstatus_to_exitcode(status)
            errors.seek(0)
            said = errors.read().decode(errors="replace")
        if process.returncode != 0:
            raise BenchError(f"{self.name} failed (exit {process.returncode}): {self.shown()}\n{said}")
        return Sample(elapsed, usage.ru_utime + usage.ru_stime), said

    def shown(self) -> str:
        text = shlex.join([f"{name}={value}" for name, value in self.env.items()] + self.argv)
        return text + (f" < {Path(self.stdin).name}" if self.stdin else "")


def vusk_send(binary: Path, settings: Path, file: Path, env=None) -> Program:
    # The bench's files are random bytes, no archive: sent as they are.
    return Program("vusk-send", [str(binary), "--config", str(settings), "--vendors", "1,2", "--as-is", str(file)],
                   env=env)


def curl(port: int, message: Path, login: bool = False) -> Program:
    argv = ["curl", "-sS", f"smtp://127.0.0.1:{port}", "--mail-from", SENDER]
    for recipient in RECIPIENTS:
        argv += ["--mail-rcpt", recipient]
    if login:
        argv += ["--user", f"{SENDER}:{PASSWORD}"]
    return Program("curl", argv + ["--upload-file", str(message)])


# msmtp adds a Message-ID header unless told not to; the message must
# stay the one vusk-send wrote.
MSMTP_AS_IS = ["--set-msgid-header=off", "--set-date-header=off", "--set-from-header=off"]


def msmtp(port: int, message: Path) -> Program:
    # No configuration file: everything on the command line.
    argv = ["msmtp", "--file=/dev/null", "--host=127.0.0.1", f"--port={port}", "--auth=off", "--tls=off",
            *MSMTP_AS_IS, "-f", SENDER, *RECIPIENTS]
    return Program("msmtp", argv, stdin=message)


def python_smtplib(port: int, file: Path) -> Program:
    argv = [PYTHON, str(PYTHON_SUBMIT), "--port", str(port), "--from", SENDER]
    for recipient in RECIPIENTS:
        argv += ["--to", recipient]
    return Program("python smtplib", argv + [str(file)])


# ---------------------------------------------------------------- TLS

class BenchCertificates:
    """A certificate authority made for this run, and the server
    certificate it signs for 127.0.0.1 and localhost."""

    def __init__(self, work: Path):
        folder = work / "certificates"
        folder.mkdir()
        self.authority, self.server, self.key = folder / "bench-ca.pem", folder / "server.pem", folder / "server.key"
        (folder / "server.ext").write_text("subjectAltName=DNS:localhost,IP:127.0.0.1\n")
        for step in (["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "bench-ca.key", "-out",
                      "bench-ca.pem", "-days", "2", "-subj", "/CN=VUSK bench CA"],
                     ["req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
                      "-subj", "/CN=localhost"],
                     ["x509", "-req", "-in", "server.csr", "-CA", "bench-ca.pem", "-CAkey", "bench-ca.key",
                      "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"]):
            done = subprocess.run(["openssl", *step], cwd=folder, capture_output=True, text=True, timeout=60)
            if done.returncode != 0:
                raise BenchError(f"openssl {step[0]} failed:\n{done.stderr}")


class PrivateStore:
    """A copy of the machine's trust store with the bench's authority added:
    its hashed folder (each certificate copied, then `openssl rehash`) and
    its bundle file. Both programs are pointed at it; the machine's own
    store is never changed."""

    SYSTEM_FOLDER = Path("/etc/ssl/certs")
    SYSTEM_BUNDLE = SYSTEM_FOLDER / "ca-certificates.crt"

    def __init__(self, work: Path, authority: Path):
        self.folder = work / "store" / "certs"
        self.bundle = work / "store" / "ca-certificates.crt"
        self.folder.mkdir(parents=True)
        copied = 0
        for entry in sorted(self.SYSTEM_FOLDER.glob("*.pem")):
            (self.folder / entry.name).write_bytes(entry.read_bytes())
            copied += 1
        (self.folder / "vusk-bench-ca.pem").write_bytes(authority.read_bytes())
        done = subprocess.run(["openssl", "rehash", str(self.folder)], capture_output=True, text=True, timeout=60)
        if done.returncode != 0:
            raise BenchError(f"openssl rehash failed:\n{done.stderr}")
        self.bundle.write_bytes(self.SYSTEM_BUNDLE.read_bytes() + authority.read_bytes())
        self.certificates = copied + 1

    def environment(self):
        """How OpenSSL's default places are moved: vusk-send's system store."""
        return {"SSL_CERT_DIR": str(self.folder), "SSL_CERT_FILE": str(self.bundle)}


def stunnel(work: Path, port: int, sink_port: int, certificates: BenchCertificates) -> Server:
    """stunnel4 taking TLS on `port` and passing the plain stream on to
    smtp-sink; its log names the TLS version and cipher of each session."""
    config = work / "stunnel.conf"
    log = work / "stunnel.log"
    config.write_text("\n".join([
        "foreground = yes", "pid =", "debug = info", f"output = {log}",
        "[smtps]", f"accept = 127.0.0.1:{port}", f"connect = 127.0.0.1:{sink_port}",
        f"cert = {certificates.server}", f"key = {certificates.key}"]) + "\n")
    server = Server(["stunnel4", str(config)], "stunnel4", port=port)
    server.log_file = log
    return server


def negotiated(program: Program, log: Path) -> str:
    """The TLS version and cipher of one run of `program`, as stunnel4
    logged them for its session."""
    before = log.read_text(errors="replace") if log.exists() else ""
    program.run()
    time.sleep(0.2)  # stunnel writes its log lines asynchronously
    after = log.read_text(errors="replace")[len(before):]
    found = re.findall(r"(TLSv[\d.]+) ciphersuite: (\S+)", after)
    return f"{found[-1][0]} {found[-1][1]}" if found else "not logged"


def curl_tls(port: int, message: Path, trust, implicit: bool, login: bool = False) -> Program:
    """curl over TLS. `trust`: the private store (its bundle and folder, as
    curl reads a system store) or a CA file (with the private store's
    folder as curl's CA path, so that curl's built-in path, the machine's
    own store, is not used)."""
    scheme = "smtps" if implicit else "smtp"
    argv = ["curl", "-sS", f"{scheme}://127.0.0.1:{port}"]
    if not implicit:
        argv.append("--ssl-reqd")
    if isinstance(trust, PrivateStore):
        argv += ["--cacert", str(trust.bundle), "--capath", str(trust.folder)]
    else:
        authority, store = trust
        argv += ["--cacert", str(authority), "--capath", str(store.folder)]
    argv += ["--mail-from", SENDER]
    for recipient in RECIPIENTS:
        argv += ["--mail-rcpt", recipient]
    if login:
        argv += ["--user", f"{SENDER}:{PASSWORD}"]
    return Program("curl", argv + ["--upload-file", str(message)])


def window_send(binary: Path, settings: Path, file: Path, rounds: int):
    """The window's time from Send to the result box, offscreen, one
    process: the log-in at its start-up is not timed. Returns the command
    and the milliseconds of each round."""
    argv = [str(binary), "--config", str(settings), "--file", str(file), "--rounds", str(rounds)]
    done = subprocess.run(argv, capture_output=True, text=True, timeout=RUN_TIMEOUT * 5,
                          env={**os.environ, "QT_QPA_PLATFORM": "offscreen"})
    if done.returncode != 0:
        raise BenchError(f"the window's benchmark failed:\n{done.stderr}")
    return {"command": "QT_QPA_PLATFORM=offscreen " + shlex.join(argv), "milliseconds":
            json.loads(done.stdout.strip().splitlines()[-1])["milliseconds"]}


# ---------------------------------------------------------------- timing

def alternate(programs, rounds: int, budget: float):
    """Runs the programs round after round, each round in an order of its
    own, so that no program always follows the same other: a run pays for
    what the one before it left behind (on a virtual machine, memory that
    a large process has just given back is slow to touch again), and only
    a shuffled order spreads that over all of them. Turning a fixed order
    round by round would not: it keeps every program's neighbours. The
    orders come from a fixed seed, so every run of the bench uses the same.
    One warm-up round is not counted. Stops early when the time budget is
    spent."""
    times = {program.name: [] for program in programs}
    for program in programs:
        program.run()
    orders = random.Random(len(programs))
    deadline = time.monotonic() + budget
    for _ in range(rounds):
        for program in orders.sample(programs, len(programs)):
            times[program.name].append(program.run()[0])
        if time.monotonic() > deadline:
            break
    return times


def peak_memory_kib(program: Program, runs: int) -> int:
    peaks = []
    for _ in range(runs):
        _, report = program.run(prefix=[TIME, "-v"])
        found = re.search(r"Maximum resident set size \(kbytes\): (\d+)", report)
        if not found:
            raise BenchError(f"no peak memory in the report of {program.name}:\n{report}")
        peaks.append(int(found.group(1)))
    return int(statistics.median(peaks))


# ---------------------------------------------------------------- archive check

def archive_check_results(binary: Path, work: Path, rounds: int) -> dict:
    """The check on a ZipCrypto ZIP of just under the size limit: random
    data stored (not compressed) by 7-Zip, sized so that the archive is
    LARGE_BYTES long."""
    seven_zip = shutil.which("7z") or shutil.which("7zz")
    if not seven_zip:
        raise BenchError("7-Zip (7z or 7zz) is missing; scripts/install-deps installs it")
    folder = work / "archive-check"
    folder.mkdir()
    sample = folder / "sample.bin"

    def make(data_bytes: int, archive: Path) -> list:
        sample.write_bytes(random.Random(30).randbytes(data_bytes))
        argv = [seven_zip, "a", "-bd", "-tzip", "-mx=0", "-mem=ZipCrypto", "-pqelmo", str(archive), str(sample)]
        subprocess.run(argv, check=True, capture_output=True, cwd=folder)
        return argv

    probe = folder / "probe.zip"
    make(1, probe)
    overhead = probe.stat().st_size - 1
    archive = folder / "encrypted.zip"
    maker = make(LARGE_BYTES - overhead, archive)
    if archive.stat().st_size != LARGE_BYTES:
        raise BenchError(f"the bench's ZIP is {archive.stat().st_size} bytes, not {LARGE_BYTES}")
    argv = [str(binary), str(archive), str(rounds)]
    done = subprocess.run(argv, capture_output=True, text=True, timeout=RUN_TIMEOUT)
    if done.returncode != 0:
        raise BenchError(f"the archive check did not open the bench's ZIP:\n{done.stdout}{done.stderr}")
    results = json.loads(done.stdout)
    results["data_bytes"] = LARGE_BYTES - overhead
    results["command"] = shlex.join([binary.name, "encrypted.zip", str(rounds)])
    results["maker"] = shlex.join([Path(maker[0]).name] + maker[1:-2] + ["encrypted.zip", "sample.bin"])
    return results


# ---------------------------------------------------------------- base64

def base64_results(binary: Path, quick: bool):
    argv = [str(binary), "--benchmark_format=json"]
    if not quick:
        argv += ["--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"]
    done = subprocess.run(argv, capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        raise BenchError(f"the base64 benchmark failed:\n{done.stderr}")
    report = json.loads(done.stdout)
    speeds = {}
    for entry in report["benchmarks"]:
        if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") != "median":
            continue
        speeds[entry["run_name"].split("/")[0]] = entry["bytes_per_second"]
    return argv, speeds


def trust_store_costs(binary: Path, store: "PrivateStore", quick: bool):
    """Milliseconds to make one client TLS context: the transport's, and
    OpenSSL's default places, both reading the private store."""
    argv = [str(binary), "--benchmark_format=json"]
    if not quick:
        argv += ["--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"]
    done = subprocess.run(argv, capture_output=True, text=True, timeout=600, env={**os.environ, **store.environment()})
    if done.returncode != 0:
        raise BenchError(f"the trust store benchmark failed:\n{done.stderr}")
    costs = {}
    for entry in json.loads(done.stdout)["benchmarks"]:
        if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") != "median":
            continue
        if "error_message" in entry:
            raise BenchError(f"the trust store benchmark failed: {entry['error_message']}")
        costs[entry["run_name"].split("/")[0]] = entry["real_time"]  # in its unit, milliseconds
    shown = [f"{name}={value}" for name, value in store.environment().items()] + argv
    return shown, costs


def processor_seconds(argv, output: list = None) -> float:
    """The user and system time of one run of `argv` and its children;
    its standard output goes to `output` when given."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    run = subprocess.run(argv, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=600)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if output is not None:
        output.append(run.stdout)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def watch_cost(binary: Path, work: Path, quick: bool) -> dict:
    """What watching the mailbox costs: vusk-send with --track for
    `seconds` beside the same send without it, against the private
    provider, whose Dovecot offers IDLE. The answers come to the account,
    so delivered is not final and the watch lasts its whole time."""
    seconds = 15 if quick else 60
    os.chmod(work, 0o755)  # the servers' own users pass through it
    with provider_service.ProviderService(work / "p") as provider:
        settings = work / "watch.conf"
        settings.write_text("\n".join([
            "host = 127.0.0.1", f"port = {provider.ports['submission']}", "tls = starttls",
            f"ca_file = {provider.ca_file}", f"mailbox = {provider.account}", f"password = {provider.password}",
            f"imap_port = {provider.ports['imaps']}", f"vendor.4 = {provider_service.VENDOR_MAILBOXES[3]}"]) + "\n")
        os.chmod(settings, 0o600)
        sample = work / "watched.zip"
        sample.write_bytes(b"PK" + bytes(998))
        send = [str(binary), "--config", str(settings), "--vendors", "4", str(sample)]
        plain = statistics.median(processor_seconds(send) for _ in range(3))
        output = []
        started = time.monotonic()
        tracked = processor_seconds(send + [f"--track={seconds}s", "--json"], output)
        watched = time.monotonic() - started
        # A watch that failed early would cost nothing and prove nothing.
        document = json.loads(output[0])
        if document.get("watch", {}).get("end") != "ended" or watched < seconds:
            raise BenchError(f"the watch did not run its course: {document.get('watch')}, {watched:.1f} s")
    per_minute = max(0.0, tracked - plain) * 60 / seconds
    return {"seconds": seconds, "plain": plain, "tracked": tracked, "per minute": per_minute, "watched": watched,
            "command": shortened_argv(send + [f"--track={seconds}s"])}


def shortened_argv(argv) -> str:
    return shlex.join([Path(argv[0]).name] + [Path(a).name if a.startswith("/") else a for a in argv[1:]])


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", type=Path, default=SOURCE / "build-bench")
    parser.add_argument("--output", type=Path, default=SOURCE / "docs" / "performance.md")
    parser.add_argument("--rounds", type=int, default=31, help="timed rounds of each comparison")
    parser.add_argument("--memory-runs", type=int, default=3)
    parser.add_argument("--budget", type=float, default=240, help="seconds at most per comparison")
    parser.add_argument("--quick", action="store_true", help="a few rounds only: checks the machinery")
    args = parser.parse_args()
    if args.quick:
        args.rounds, args.memory_runs, args.budget = 3, 1, 30
    binary = (args.build / "bin" / "vusk-send").resolve()
    base64_bench = (args.build / "bin" / "vusk-base64-bench").resolve()
    window_bench = (args.build / "bin" / "vusk-window-send-bench").resolve()
    trust_bench = (args.build / "bin" / "vusk-trust-store-bench").resolve()
    archive_bench = (args.build / "bin" / "vusk-archive-check-bench").resolve()
    for needed in (binary, base64_bench, window_bench, trust_bench, archive_bench, Path(SMTP_SINK), Path(TIME)):
        if not needed.exists():
            raise BenchError(f"{needed} is missing; bench/run installs and builds everything")

    # Other work on the machine (builds on a shared one) scatters the runs;
    # a higher priority for this process, its servers and the programs it
    # measures keeps most of that out and favours none of them.
    try:
        os.nice(PRIORITY_BOOST)
        args.priority = f"all at nice {os.nice(0)}"
    except PermissionError:
        args.priority = "at normal priority (raising it needs root)"
    load_before = os.getloadavg()[0]
    print("== base64", flush=True)
    base64_argv, speeds = base64_results(base64_bench, args.quick)

    with tempfile.TemporaryDirectory(prefix="vusk-bench-") as folder:
        work = Path(folder)
        generator = random.Random(20)
        files = {"1 KB": work / "small.zip", "19,999,999 bytes": work / "large.zip"}
        files["1 KB"].write_bytes(generator.randbytes(SMALL_BYTES))
        files["19,999,999 bytes"].write_bytes(generator.randbytes(LARGE_BYTES))

        print("== the archive check on a 19,999,999-byte encrypted ZIP", flush=True)
        archive_check = archive_check_results(archive_bench, work, args.rounds)

        print("== the messages vusk-send writes, captured at the relay", flush=True)
        messages = {}
        auth_times = None
        with relay(work) as mail_relay:
            relay_settings = write_settings(work / "relay.conf", mail_relay.port)
            for label, file in files.items():
                vusk_send(binary, relay_settings, file).run()
                stored = stored_messages(mail_relay.maildir)[-1]
                messages[label] = work / f"{file.stem}.eml"
                messages[label].write_bytes(stored.read_bytes())
            # curl and msmtp must deliver the captured message unchanged,
            # or the comparison would not be like for like.
            for program in (curl(mail_relay.port, messages["1 KB"], login=True),
                            msmtp_with_login(mail_relay.port, messages["1 KB"], work)):
                program.run()
                if stored_messages(mail_relay.maildir)[-1].read_bytes() != messages["1 KB"].read_bytes():
                    raise BenchError(f"{program.name} changed the message on the way")

            print("== 1 KB with log-in, against the relay", flush=True)
            auth_programs = [vusk_send(binary, relay_settings, files["1 KB"]),
                             curl(mail_relay.port, messages["1 KB"], login=True)]
            auth_times = alternate(auth_programs, args.rounds, args.budget)

            print("== the window: Send to the result box, 1 KB, against the relay", flush=True)
            window = window_send(window_bench, relay_settings, files["1 KB"], args.rounds)

        sink_port = free_port()
        sink_settings = write_settings(work / "sink.conf", sink_port)
        timings = {}
        peaks = {}
        with smtp_sink(sink_port):
            for label, file in files.items():
                print(f"== {label}, against smtp-sink", flush=True)
                programs = [vusk_send(binary, sink_settings, file), curl(sink_port, messages[label]),
                            msmtp(sink_port, messages[label]), python_smtplib(sink_port, file)]
                timings[label] = (programs, alternate(programs, args.rounds, args.budget))
            print("== peak memory", flush=True)
            large = files["19,999,999 bytes"]
            memory_programs = [vusk_send(binary, sink_settings, large), curl(sink_port, messages["19,999,999 bytes"]),
                               msmtp(sink_port, messages["19,999,999 bytes"]), python_smtplib(sink_port, large)]
            for program in memory_programs:
                peaks[program.name] = peak_memory_kib(program, args.memory_runs)
            peaks["vusk-send, 1 KB file"] = peak_memory_kib(vusk_send(binary, sink_settings, files["1 KB"]),
                                                            args.memory_runs)
        message_sizes = {label: path.stat().st_size + 3 for label, path in messages.items()}

        # Over TLS: both programs trust the bench's authority through the
        # same private copy of the system store, or through a CA file.
        certificates = BenchCertificates(work)
        store = PrivateStore(work, certificates.authority)
        print("== a client TLS context, with the private store", flush=True)
        context_argv, context_costs = trust_store_costs(trust_bench, store, args.quick)
        tls_timings = {}
        tls_port, tls_sink_port = free_port(), free_port()
        with smtp_sink(tls_sink_port), stunnel(work, tls_port, tls_sink_port, certificates) as tunnel:
            trusts = {
                "system store": (write_settings(work / "tls-store.conf", tls_port, "implicit"), store),
                "CA file": (write_settings(work / "tls-ca-file.conf", tls_port, "implicit", certificates.authority),
                            (certificates.authority, store)),
            }
            for label, file in files.items():
                for trust_label, (settings, trust) in trusts.items():
                    key = f"{label}, implicit TLS, {trust_label}"
                    print(f"== {key}, through stunnel4 to smtp-sink", flush=True)
                    programs = [vusk_send(binary, settings, file, env=store.environment()),
                                curl_tls(tls_port, messages[label], trust, implicit=True)]
                    tls_timings[key] = (programs, alternate(programs, args.rounds, args.budget))
            settings, trust = trusts["system store"]
            tls_parameters = {
                "vusk-send": negotiated(vusk_send(binary, settings, files["1 KB"], env=store.environment()),
                                        tunnel.log_file),
                "curl": negotiated(curl_tls(tls_port, messages["1 KB"], trust, implicit=True), tunnel.log_file),
            }
        with relay(work, certificates) as starttls_relay:
            settings = write_settings(work / "starttls.conf", starttls_relay.port, "starttls")
            programs = [vusk_send(binary, settings, files["1 KB"], env=store.environment()),
                        curl_tls(starttls_relay.port, messages["1 KB"], store, implicit=False, login=True)]
            # vusk-send writes a new Date and Message-ID each time; curl must
            # pass the captured message on unchanged.
            programs[1].run()
            if stored_messages(starttls_relay.maildir)[-1].read_bytes() != messages["1 KB"].read_bytes():
                raise BenchError("curl over STARTTLS changed the message on the way")
            print("== 1 KB with STARTTLS and log-in, against the relay", flush=True)
            tls_timings["1 KB, STARTTLS with log-in, system store"] = (programs,
                                                                       alternate(programs, args.rounds, args.budget))
        tls = {"timings": tls_timings, "parameters": tls_parameters, "store certificates": store.certificates}
        tls["window"] = window
        tls["context"] = (context_argv, context_costs)

        print("== watching the mailbox after a send, against the private provider", flush=True)
        watch = watch_cost(binary, work, args.quick)

    args.load = (load_before, os.getloadavg()[0])
    servers = [shlex.join([SMTP_SINK, "-a"] + (["-u", "nobody"] if os.geteuid() == 0 else []) +
                          ["127.0.0.1:PORT", "100"]),
               f"{PYTHON} scripts/relay.py --port 0 --maildir DIR --ready-file FILE --user {SENDER} "
               "--password-file FILE",
               "stunnel4 stunnel.conf   # foreground = yes, debug = info, [smtps] accept = 127.0.0.1:TLSPORT, "
               "connect = 127.0.0.1:PORT (smtp-sink), cert = server.pem, key = server.key",
               f"{PYTHON} scripts/relay.py --port 0 --maildir DIR --ready-file FILE --user {SENDER} "
               "--password-file FILE --starttls --cert server.pem --key server.key"]
    write_report(args, base64_argv, speeds, timings, auth_times, auth_programs, peaks, message_sizes, servers,
                 NOTES, SOURCE, tls, watch, archive_check=archive_check)
    print(f"wrote {args.output}")
    return 0


def msmtp_with_login(port: int, message: Path, work: Path) -> Program:
    """msmtp against the relay, which asks for a log-in; only to check that
    msmtp passes the message on unchanged. The password is read from a
    file, as msmtp's passwordeval allows."""
    password_file = work / "relay-password"
    argv = ["msmtp", "--file=/dev/null", "--host=127.0.0.1", f"--port={port}", "--auth=plain", "--tls=off",
            f"--user={SENDER}", f"--passwordeval=cat {password_file}", *MSMTP_AS_IS, "-f", SENDER, *RECIPIENTS]
    return Program("msmtp", argv, stdin=message)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (BenchError, subprocess.TimeoutExpired) as error:
        print(f"compare.py: {error}", file=sys.stderr)
        sys.exit(1)
