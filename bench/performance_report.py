"""docs/performance.md from the figures that compare.py measured: the
targets with their verdicts, the tables, the commands and the notes kept by
hand in bench/performance-notes.md."""

import datetime
import os
import platform
import re
import shlex
import statistics
import subprocess
from pathlib import Path

LARGE_BYTES = 19_999_999  # one byte below the size limit of the file check

# Targets, as ratios.
SMALL_TARGET = 1.0          # vusk-send / curl and / msmtp, 1 KB file
LARGE_TARGET = 1.05         # vusk-send / curl, 19,999,999-byte file
MEMORY_TARGET = 1.45        # (peak for the large file - peak for 1 KB) / file size
WATCH_TARGET = 0.1          # processor seconds per minute of watching the mailbox
SMALL_TLS_TARGET = 0.6      # vusk-send / curl, 1 KB file over TLS, both with the system store
ARCHIVE_CHECK_TARGET_MS = 50  # the archive check at Browse, 19,999,999-byte encrypted ZIP
# What the check may read of that ZIP: its last 16 KiB (end record and
# directory), the entry's local header and cipher header, one 16 KiB block.
ARCHIVE_CHECK_MOST_BYTES = 64 * 1024


# ---------------------------------------------------------------- machine

def machine_line() -> str:
    model = "unknown CPU"
    with open("/proc/cpuinfo", encoding="utf-8") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    memory_kib = 0
    with open("/proc/meminfo", encoding="utf-8") as meminfo:
        for line in meminfo:
            if line.startswith("MemTotal:"):
                memory_kib = int(line.split()[1])
    return (f"{model}, {os.cpu_count()} cores, {memory_kib / 1024 / 1024:.1f} GiB memory, "
            f"Linux {platform.release()}")


def tool_version(argv) -> str:
    try:
        out = subprocess.run(argv, capture_output=True, text=True, timeout=10).stdout
    except OSError:
        return "?"
    return out.splitlines()[0].strip() if out else "?"


def package_version(name: str) -> str:
    out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], capture_output=True, text=True)
    return out.stdout.strip() or "?"


# ---------------------------------------------------------------- report

def milliseconds(seconds: float) -> str:
    return f"{seconds * 1000:.1f}"


def verdict(met: bool) -> str:
    return "met" if met else "**missed**"


def walls(samples):
    return [sample.wall for sample in samples]


def timing_table(times, reference="curl"):
    rows = [f"| program | runs | median ms | fastest ms | slowest ms | median / {reference} | "
            f"paired median / {reference} | processor ms (median) |",
            "|---|---:|---:|---:|---:|---:|---:|---:|"]
    base = statistics.median(walls(times[reference]))
    for name, samples in times.items():
        wall = walls(samples)
        median = statistics.median(wall)
        processor = statistics.median(sample.processor for sample in samples)
        rows.append(f"| {name} | {len(samples)} | {milliseconds(median)} | {milliseconds(min(wall))} | "
                    f"{milliseconds(max(wall))} | {median / base:.2f} | {paired_ratio(times, name, reference):.2f} | "
                    f"{milliseconds(processor)} |")
    return rows


def ratio(times, name, reference):
    return statistics.median(walls(times[name])) / statistics.median(walls(times[reference]))


def paired_ratio(times, name, reference):
    """The median of the per-round ratios: each round's two runs follow
    each other closely, so a slow spell of the machine hits both."""
    return statistics.median(a.wall / b.wall for a, b in zip(times[name], times[reference]))


def archive_check_section(check) -> list:
    out = ["## The archive check at Browse, 19,999,999-byte encrypted ZIP", ""]
    out.append(f"A ZIP that 7-Zip made of {check['data_bytes']:,} random bytes stored with ZipCrypto, {LARGE_BYTES:,} bytes in "
               f"all, checked {check['rounds']} times in a row (the file in the page cache): median "
               f"{check['median_ms']:.2f} ms, fastest {check['fastest_ms']:.2f}, slowest {check['slowest_ms']:.2f}. "
               f"Each check read {check['bytes_read']:,} bytes of the file, counted by its reader: the last 16 KiB "
               "(the end record and the central directory), the entry's local header and 12-byte cipher header, "
               "and the one 16 KiB block of its data that libarchive's trial read takes.")
    out.append("")
    out.append(f"Commands: `{check['maker']}`, then `{check['command']}`.")
    out.append("")
    return out


def write_report(args, base64_argv, speeds, timings, auth_times, auth_programs, peaks, message_sizes, servers,
                 notes: Path, source: Path, tls, watch, archive_check=None):
    """Writes the whole of docs/performance.md from the measurements."""
    small_programs, small = timings["1 KB"]
    large_programs, large = timings["19,999,999 bytes"]
    line_mode = speeds.get("lineModeEncoder", 0)
    openssl = speeds.get("opensslEncodeBlock", 0)
    copy = speeds.get("memcpyCeiling", 0)
    small_vs_curl = ratio(small, "vusk-send", "curl")
    small_vs_msmtp = ratio(small, "vusk-send", "msmtp")
    large_vs_curl = ratio(large, "vusk-send", "curl")
    growth = (peaks["vusk-send"] - peaks["vusk-send, 1 KB file"]) * 1024 / LARGE_BYTES
    tls_timings = tls["timings"]
    tls_ratio = {key: ratio(times, "vusk-send", "curl") for key, (_, times) in tls_timings.items()}

    out = []
    out.append("# Performance")
    out.append("")
    out.append("Written by `bench/run` (which installs what it needs, builds Release into `build-bench/` and runs "
               "`bench/compare.py`); every figure below comes from that run. Run it again to measure this "
               "machine: `bench/run` (about four minutes after the build; `bench/run --quick` checks the machinery in a quarter of that).")
    out.append("")
    out.append(f"- Machine: {machine_line()}")
    out.append(f"- Date: {datetime.datetime.now().astimezone().strftime('%Y-%m-%d %H:%M %z')}; "
               f"{'quick run' if args.quick else f'{args.rounds} timed rounds per comparison'}, "
               f"servers and programs {args.priority}; "
               f"load average (1 min) {args.load[0]:.2f} at the start, {args.load[1]:.2f} at the end "
               "(anything above 0 is other work sharing the cores)")
    curl_version = " ".join(tool_version(["curl", "--version"]).split()[:2])
    out.append(f"- Tools: {curl_version}; {tool_version(['openssl', 'version'])}; "
               f"stunnel4 {package_version('stunnel4')}; msmtp {package_version('msmtp')}; "
               f"Postfix smtp-sink {package_version('postfix')}; Python {platform.python_version()}; "
               f"aiosmtpd {package_version('python3-aiosmtpd')}")
    out.append("")
    out.append("## Targets")
    out.append("")
    out.append("| target | measured | |")
    out.append("|---|---|---|")
    out.append(f"| 1 KB submission no slower than curl (ratio ≤ {SMALL_TARGET:.2f}) | {small_vs_curl:.2f} | "
               f"{verdict(small_vs_curl <= SMALL_TARGET)} |")
    out.append(f"| 1 KB submission no slower than msmtp (ratio ≤ {SMALL_TARGET:.2f}) | {small_vs_msmtp:.2f} | "
               f"{verdict(small_vs_msmtp <= SMALL_TARGET)} |")
    out.append(f"| 19,999,999-byte submission at most {LARGE_TARGET:.2f} × curl | {large_vs_curl:.2f} | "
               f"{verdict(large_vs_curl <= LARGE_TARGET)} |")
    small_tls = tls_ratio["1 KB, implicit TLS, system store"]
    out.append(f"| 1 KB over implicit TLS, both with the system store, at most {SMALL_TLS_TARGET:.2f} × curl | "
               f"{small_tls:.2f} | {verdict(small_tls <= SMALL_TLS_TARGET)} |")
    for trust in ("system store", "CA file"):
        large_tls = tls_ratio[f"19,999,999 bytes, implicit TLS, {trust}"]
        out.append(f"| 19,999,999-byte submission over implicit TLS ({trust}) at most {LARGE_TARGET:.2f} × curl | "
                   f"{large_tls:.2f} | {verdict(large_tls <= LARGE_TARGET)} |")
    out.append(f"| base64 line mode at least as fast as EVP_EncodeBlock | {line_mode / openssl:.2f} × | "
               f"{verdict(line_mode >= openssl)} |")
    out.append(f"| peak memory for the 19,999,999-byte file at most {MEMORY_TARGET:.2f} × the file above the "
               f"1 KB peak | {growth:.2f} × | {verdict(growth <= MEMORY_TARGET)} |")
    out.append(f"| watching the mailbox after a send under {WATCH_TARGET:.1f} s of processor time per minute | "
               f"{watch['per minute']:.3f} s | {verdict(watch['per minute'] < WATCH_TARGET)} |")
    if archive_check:
        out.append(f"| the archive check of a 19,999,999-byte encrypted ZIP under {ARCHIVE_CHECK_TARGET_MS} ms | "
                   f"{archive_check['median_ms']:.2f} ms | "
                   f"{verdict(archive_check['median_ms'] < ARCHIVE_CHECK_TARGET_MS)} |")
        out.append(f"| the archive check reads only the headers and one entry's first block "
                   f"(at most {ARCHIVE_CHECK_MOST_BYTES:,} bytes) | {archive_check['bytes_read']:,} bytes | "
                   f"{verdict(archive_check['bytes_read'] <= ARCHIVE_CHECK_MOST_BYTES)} |")
    out.append("")
    out.append("## Base64 on 20 MB")
    out.append("")
    out.append("| encoder | MB/s | ratio to EVP_EncodeBlock |")
    out.append("|---|---:|---:|")
    for name, label in (("lineModeEncoder", "line mode (76-character lines, CR LF)"),
                        ("opensslEncodeBlock", "OpenSSL EVP_EncodeBlock (no line breaks)"),
                        ("memcpyCeiling", "memcpy (the ceiling of touching the bytes)")):
        if name in speeds:
            out.append(f"| {label} | {speeds[name] / 1e6:,.0f} | {speeds[name] / openssl:.2f} |")
    out.append("")
    out.append(f"Line mode reaches {line_mode / copy:.0%} of memcpy. "
               f"Command: `{shlex.join([Path(base64_argv[0]).name] + base64_argv[1:])}` "
               "(medians of the repetitions; input: 20,000,000 pseudo-random bytes).")
    out.append("")
    for label, (programs, times) in timings.items():
        out.append(f"## Submission of a {label} file to two recipients, against smtp-sink")
        out.append("")
        out.append(f"The data phase is {message_sizes[label]:,} bytes for vusk-send, curl and msmtp (the same "
                   "message); Python's email package writes its own. Wall time of the whole process, "
                   "start to exit, QUIT included.")
        out.append("")
        out.extend(timing_table(times))
        out.append("")
    out.append("## Submission of the 1 KB file with log-in (AUTH), against the aiosmtpd relay")
    out.append("")
    out.extend(timing_table(auth_times))
    out.append("")
    window = tls["window"]
    out.append("## From Send to the result box in the window, 1 KB, against the relay")
    out.append("")
    window_ms = window["milliseconds"]
    cli_ms = statistics.median(walls(auth_times["vusk-send"])) * 1000
    out.append(f"The real window, workflow and transport in one process, offscreen: {len(window_ms)} Sends in a row "
               f"on the connection the program logged in with at start-up. Median {statistics.median(window_ms):.1f} ms "
               f"(fastest {min(window_ms):.1f}, slowest {max(window_ms):.1f}), from the click on Send to the result "
               f"box's show event. Beside it, the whole `vusk-send` run above (start, connect, log-in, send, QUIT, "
               f"exit): median {cli_ms:.1f} ms.")
    out.append("")
    out.append(f"Command: `{shortened(window['command'], source)}`")
    out.append("")
    out.append("## Over TLS")
    out.append("")
    parameters = tls["parameters"]
    out.append("Implicit TLS (`tls = implicit`, curl `smtps://`) through stunnel4 in front of smtp-sink, and STARTTLS "
               "with log-in against the relay (curl `--ssl-reqd`). The bench makes its own certificate authority "
               "and a server certificate for 127.0.0.1; both programs trust it either through a private copy of the "
               f"machine's store ({tls['store certificates']} certificates: each of /etc/ssl/certs copied, the "
               "bench's authority added, `openssl rehash`, and the bundle with the authority appended; vusk-send "
               "finds it through `SSL_CERT_DIR` and `SSL_CERT_FILE`, curl through `--cacert` and `--capath`) "
               "or through a CA file (vusk-send's `ca_file`, curl's `--cacert`; curl's `--capath` names the "
               "private folder so that its built-in path, the machine's store, is not read). Negotiated, as "
               f"stunnel4 logged it: vusk-send {parameters['vusk-send']}, curl {parameters['curl']}.")
    out.append("")
    context_argv, context = tls["context"]
    out.append(f"Making a client TLS context before any handshake: {context['transportContext']:.2f} ms for "
               f"vusk-send's (the hashed folder named), {context['opensslDefaultPaths']:.2f} ms with OpenSSL's "
               "default places (the bundle parsed whole, as curl reads it). Command: "
               f"`{shortened(shlex.join([Path(context_argv[2]).name] + context_argv[3:]), source)}` with "
               f"`{shortened(' '.join(context_argv[:2]), source)}` (medians of the repetitions).")
    out.append("")
    for key, (programs, times) in tls_timings.items():
        out.append(f"### {key}")
        out.append("")
        out.extend(timing_table(times))
        out.append("")
    out.append("## Peak resident memory, 19,999,999-byte submission")
    out.append("")
    out.append("| program | peak MB | above vusk-send's 1 KB peak, × file size |")
    out.append("|---|---:|---:|")
    for name, kib in peaks.items():
        above = (kib - peaks["vusk-send, 1 KB file"]) * 1024 / LARGE_BYTES
        shown = f"{above:.2f}" if name.startswith("vusk-send") and name != "vusk-send, 1 KB file" else ""
        out.append(f"| {name} | {kib * 1024 / 1e6:.1f} | {shown} |")
    out.append("")
    out.append("From `/usr/bin/time -v` (Maximum resident set size), median of "
               f"{args.memory_runs} run(s) each.")
    out.append("")
    if archive_check:
        out.extend(archive_check_section(archive_check))
    out.append("## Watching the mailbox after a send")
    out.append("")
    out.append(f"`{watch['command']}` against the tests' private Postfix and Dovecot (`tests/support/"
               "provider_service.py`), whose IMAP offers IDLE; the answers come to the account, so the watch lasts "
               f"its whole {watch['seconds']} s (it ran {watch['watched']:.1f} s, and its JSON says it ran its "
               "course). Processor time (user and system, from `getrusage`): "
               f"{watch['tracked']:.3f} s with the watch, {watch['plain']:.3f} s for the same send without it "
               f"(median of 3), so {watch['per minute']:.3f} s per minute of watching.")
    out.append("")
    out.append("## Commands")
    out.append("")
    out.append("Servers, on 127.0.0.1 with a free port each (PORT):")
    out.append("")
    out.append("```")
    out.extend(servers)
    out.append("```")
    out.append("")
    out.append("The message for curl and msmtp is the one vusk-send wrote, captured once at the relay "
               "(`small.eml`, `large.eml`; checked to arrive unchanged through curl and msmtp). The settings file "
               "names 127.0.0.1, PORT, `tls = none` and the account. Each program as run (temporary paths "
               "shortened):")
    out.append("")
    out.append("```")
    for program in small_programs + large_programs + auth_programs:
        out.append(shortened(program.shown(), source))
    out.append("```")
    out.append("")
    out.append("Over TLS (TLSPORT: stunnel4's port; the settings files name `tls = implicit` or `tls = starttls`, "
               "the CA file's settings also `ca_file = bench-ca.pem`):")
    out.append("")
    out.append("```")
    for key, (programs, _) in tls_timings.items():
        for program in programs:
            out.append(shortened(program.shown(), source))
    out.append("```")
    out.append("")
    out.append("Peak memory: the same commands after `/usr/bin/time -v`.")
    out.append("")
    if notes.exists():
        out.append(notes.read_text(encoding="utf-8").rstrip())
        out.append("")
    args.output.parent.mkdir(parents=True, exist_ok=True)
    args.output.write_text("\n".join(out), encoding="utf-8")


def shortened(command: str, source: Path) -> str:
    """The command with temporary folders, the source folder and ports left out."""
    command = re.sub(r"/tmp/vusk-bench-[^/ ]+/", "", command)
    command = command.replace(str(source) + "/", "")
    command = re.sub(r"127\.0\.0\.1:\d+", "127.0.0.1:PORT", command)
    command = re.sub(r"--port(=| )\d+", r"--port\1PORT", command)
    return command
