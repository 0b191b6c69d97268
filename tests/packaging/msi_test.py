#!/usr/bin/python3
"""The Windows installer, built as scripts/package-windows builds it and
installed with wine's msiexec in a wine prefix of its own.

Two packages are made from the build's programs: one with the build's
version and a newer one (the patch number one higher, its README marked so
that its files can be told apart). Their tables are read with msiinfo;
then, with msiexec /qn as an administrator's deployment runs it:
  - the older one installs for the user: the files in the user's programs
    folder, byte for byte the staged ones; the Start-menu shortcut pointing
    at the installed vusk.exe with its icon; both programs' version
    resources and vusk-send.exe --version saying the version; one entry for
    uninstalling, with version, publisher and icon;
  - the newer one upgrades it in place (one entry, the newer files), and
    the older one is then refused (no downgrade);
  - uninstalling removes every file, the shortcut, the folders and the
    installer's registry values, and keeps the user's settings file;
  - with ALLUSERS=1 the programs go to Program Files, and uninstall
    removes them.

Usage: msi_test.py --scripts DIR --bin DIR --icon VUSK.ICO --version-file FILE
           --work DIR --wine-prefix DIR
"""

import argparse
import getpass
import os
import shutil
import struct
import subprocess
import sys
from pathlib import Path

UPGRADE_CODE = "{40D0F283-8FDA-48BB-B78C-87F1C291AA18}"
INSTALLED_FILES = ("vusk.exe", "vusk-send.exe", "vusk.conf.example", "README.txt")
UNINSTALL_KEYS = (r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall",
                  r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall")
failures = []


def check(condition: bool, what: str) -> bool:
    if not condition:
        failures.append(what)
        print("FAILED:", what, flush=True)
    return condition


def windows_path(path: Path) -> str:
    return "Z:" + str(path.resolve()).replace("/", "\\")


# --- the package's tables ---------------------------------------------------

def msi_table(msi: Path, table: str) -> list:
    """The rows of one table, each a list of its columns."""
    # A table with streams (Icon) has them written beside: in the package's
    # folder, not wherever the test was started.
    text = subprocess.run(["msiinfo", "export", str(msi.resolve()), table], check=True, capture_output=True,
                          text=True, cwd=msi.parent).stdout
    # Three header lines: the column names, their types, the table's keys.
    return [line.split("\t") for line in text.replace("\r\n", "\n").split("\n")[3:] if line]


def msi_properties(msi: Path) -> dict:
    return {row[0]: row[1] for row in msi_table(msi, "Property")}


def check_tables(older: Path, newer: Path, version: str, newer_version: str) -> None:
    properties = msi_properties(older)
    check(properties.get("ProductName") == "VUSK", f"ProductName: {properties.get('ProductName')}")
    check(properties.get("ProductVersion") == version, f"ProductVersion: {properties.get('ProductVersion')}")
    check(properties.get("Manufacturer") == "VUSK", f"Manufacturer: {properties.get('Manufacturer')}")
    check(properties.get("UpgradeCode") == UPGRADE_CODE, f"UpgradeCode: {properties.get('UpgradeCode')}")
    check(properties.get("ARPPRODUCTICON") == "vusk.ico", "the entry for uninstalling has the icon")
    check("ALLUSERS" not in properties, "per user by default: no ALLUSERS in the package")
    newer_properties = msi_properties(newer)
    check(newer_properties.get("UpgradeCode") == UPGRADE_CODE, "the newer package keeps the UpgradeCode")
    check(newer_properties.get("ProductVersion") == newer_version, "the newer package has the newer version")
    check(newer_properties.get("ProductCode") != properties.get("ProductCode"),
          "each version has its own ProductCode")

    summary = subprocess.run(["msiinfo", "suminfo", str(older)], check=True, capture_output=True, text=True).stdout
    word_count = next((int(line.split()[1]) for line in summary.splitlines() if line.startswith("Source:")), 0)
    # Bit 3 of the word count: no elevation asked for.
    check(word_count & 8 != 0, f"the package asks for no administrator rights (word count {word_count})")

    files = sorted(row[2] for row in msi_table(older, "File"))
    check(files == sorted(INSTALLED_FILES), f"File table: {files}")
    shortcuts = msi_table(older, "Shortcut")
    check(len(shortcuts) == 1 and shortcuts[0][1] == "ProgramMenuFolder" and shortcuts[0][2] == "VUSK"
          and shortcuts[0][4] == "[#vusk.exe]" and shortcuts[0][8] == "vusk.ico",
          f"Shortcut table: one, in the Start menu, to vusk.exe with its icon: {shortcuts}")
    check([row[0] for row in msi_table(older, "Icon")] == ["vusk.ico"], "Icon table: vusk.ico")
    upgrades = msi_table(older, "Upgrade")
    check(len(upgrades) == 2 and all(row[0] == UPGRADE_CODE for row in upgrades),
          f"Upgrade table: the older versions and the newer ones of the same UpgradeCode: {upgrades}")
    # HKMU: HKCU for a per-user install, HKLM for a per-machine one.
    check(all(row[1] == "-1" for row in msi_table(older, "Registry")), "registry key paths under HKMU")


# --- a shortcut file ----------------------------------------------------------

def shortcut_target(lnk: bytes) -> tuple:
    """(target path, icon location) of a shell link file: the LinkInfo's
    local base path, and the icon location of its string data."""
    flags = struct.unpack_from("<I", lnk, 0x14)[0]
    at = 0x4C
    if flags & 0x1:  # HasLinkTargetIDList
        at += 2 + struct.unpack_from("<H", lnk, at)[0]
    target = None
    if flags & 0x2:  # HasLinkInfo
        info_size, header_size, info_flags, _, base_offset = struct.unpack_from("<5I", lnk, at)
        if info_flags & 0x1:  # VolumeIDAndLocalBasePath
            if header_size >= 0x24:
                unicode_offset = struct.unpack_from("<I", lnk, at + 0x1C)[0]
                end = lnk.index(b"\0\0", at + unicode_offset)
                end += (end - at - unicode_offset) % 2
                target = lnk[at + unicode_offset:end].decode("utf-16-le")
            else:
                target = lnk[at + base_offset:lnk.index(b"\0", at + base_offset)].decode("latin-1")
        at += info_size
    strings = {}
    unicode = bool(flags & 0x80)
    for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "working"), (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", lnk, at)[0]
            size = count * 2 if unicode else count
            # Wine counts the terminating NUL in.
            strings[name] = lnk[at + 2:at + 2 + size].decode("utf-16-le" if unicode else "latin-1").rstrip("\0")
            at += 2 + size
    return target, strings.get("icon")


# --- a program's version resource -------------------------------------------

def resource_versions(program: bytes) -> tuple:
    """(file version, product version, the ProductVersion string) of a
    Windows program's version resource."""
    at = program.index(struct.pack("<I", 0xFEEF04BD))  # VS_FIXEDFILEINFO's signature
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", program, at + 8)
    dotted = lambda ms, ls: f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
    key = "ProductVersion\0".encode("utf-16-le")
    start = program.index(key, at) + len(key)
    start += (4 - start % 4) % 4  # the value is aligned to 32 bits
    end = start
    while program[end:end + 2] != b"\0\0":
        end += 2
    return dotted(file_ms, file_ls), dotted(product_ms, product_ls), program[start:end].decode("utf-16-le")


# --- wine ---------------------------------------------------------------------

class Wine:
    """A prefix of the test's own (made on first use), with one wine server
    kept up while the test runs."""

    def __init__(self, prefix: Path):
        self.prefix = prefix
        self.env = dict(os.environ, WINEPREFIX=str(prefix), WINEARCH="win64", WINEDEBUG="-all",
                        # No .NET or HTML engine to offer; and no menu entries
                        # made on the Linux desktop for the shortcut.
                        WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d")
        self.env.pop("DISPLAY", None)
        # The processes a new wine server starts (services, the device
        # host) live on and hold whatever output they inherit: they get
        # none, or the test would wait for them.
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not (prefix / "system.reg").exists():
            prefix.parent.mkdir(parents=True, exist_ok=True)
            subprocess.run(["wineboot", "-i"], env=self.env, check=True, **quiet)
            subprocess.run(["wineserver", "-w"], env=self.env, check=True)
        # Fails harmlessly when a server of this prefix is up already.
        subprocess.run(["wineserver", "-p"], env=self.env)
        subprocess.run(["wine", "cmd", "/c", "exit"], env=self.env, **quiet)
        self.user = prefix / "drive_c" / "users" / getpass.getuser()

    def stop(self) -> None:
        subprocess.run(["wineserver", "-k"], env=self.env)

    def run(self, *arguments: str) -> subprocess.CompletedProcess:
        return subprocess.run(["wine", *arguments], env=self.env, capture_output=True, timeout=120)

    def msiexec(self, *arguments: str) -> int:
        return self.run("msiexec", *arguments, "/qn").returncode

    def registry(self, key: str) -> dict:
        """{subkey: {value name: value}} under key, from reg query /s; empty
        when the key is not there."""
        result = self.run("reg", "query", key, "/s")
        keys = {}
        current = None
        for line in result.stdout.decode("utf-8", "replace").replace("\r", "").splitlines():
            if line.startswith("HKEY_"):
                current = keys.setdefault(line, {})
            elif current is not None and line.startswith("    "):
                parts = line.strip().split("    ", 2)
                current[parts[0]] = parts[2].strip() if len(parts) == 3 else ""
        return keys if result.returncode == 0 else {}

    def products(self) -> dict:
        """The uninstall entries named VUSK: {key: values}."""
        entries = {}
        for key in UNINSTALL_KEYS:
            entries.update({name: values for name, values in self.registry(key).items()
                            if values.get("DisplayName") == "VUSK"})
        return entries

    def drive_c(self, windows: str) -> Path:
        """The prefix's file for a C: path."""
        assert windows[:3].upper() == "C:\\", windows
        return self.prefix / "drive_c" / windows[3:].replace("\\", "/")


# --- the test -------------------------------------------------------------------

def check_installed(wine: Wine, folder: Path, stage: Path, what: str) -> None:
    for name in INSTALLED_FILES:
        installed = folder / name
        check(installed.is_file() and installed.read_bytes() == (stage / name).read_bytes(),
              f"{what}: {name} installed as staged")


def check_one_product(wine: Wine, version: str, what: str) -> None:
    entries = wine.products()
    if not check(len(entries) == 1, f"{what}: one entry for uninstalling, not {sorted(entries)}"):
        return
    values = next(iter(entries.values()))
    check(values.get("DisplayVersion") == version, f"{what}: the entry's version {values.get('DisplayVersion')}")
    check(values.get("Publisher") == "VUSK", f"{what}: the entry's publisher {values.get('Publisher')}")
    check("/X" in values.get("UninstallString", "").upper(), f"{what}: the entry uninstalls with msiexec /x")


def run(arguments) -> None:
    scripts = Path(arguments.scripts)
    work = Path(arguments.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    version = Path(arguments.version_file).read_text().strip()
    major, minor, patch = version.split(".")
    newer_version = f"{major}.{minor}.{int(patch) + 1}"

    older_stage, newer_stage = work / "older", work / "newer"
    subprocess.run([str(scripts / "stage-windows"), arguments.bin, str(older_stage)], check=True)
    shutil.copytree(older_stage, newer_stage)
    with open(newer_stage / "README.txt", "ab") as readme:
        readme.write(f"\r\n(the test's newer build, {newer_version})\r\n".encode())
    older, newer = work / f"vusk-{version}-x64.msi", work / f"vusk-{newer_version}-x64.msi"
    for stage, package_version, package in ((older_stage, version, older), (newer_stage, newer_version, newer)):
        subprocess.run([str(scripts / "make-msi"), str(stage), package_version, arguments.icon, str(package)],
                       check=True)
    check_tables(older, newer, version, newer_version)

    wine = Wine(Path(arguments.wine_prefix).resolve())
    try:
        # What an earlier run that failed half-way may have left.
        for name in wine.products():
            wine.msiexec("/x", name.rsplit("\\", 1)[-1])
        settings = wine.user / "AppData" / "Roaming" / "vusk" / "vusk.conf"
        shutil.rmtree(settings.parent, ignore_errors=True)
        user_programs = wine.user / "AppData" / "Local" / "Programs"
        shutil.rmtree(user_programs, ignore_errors=True)
        folder = user_programs / "vusk"
        shortcut = wine.user / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "VUSK.lnk"

        # Per user, as msiexec /i x.msi /qn does by default.
        check(wine.msiexec("/i", windows_path(older)) == 0, "the older package installs")
        check_installed(wine, folder, older_stage, "installed")
        if check(shortcut.is_file(), "the Start-menu shortcut is there"):
            target, icon = shortcut_target(shortcut.read_bytes())
            check(target is not None and wine.drive_c(target) == folder / "vusk.exe",
                  f"the shortcut points at the installed vusk.exe: {target}")
            icon_file = icon and wine.drive_c(icon.split(",")[0])
            check(bool(icon_file) and icon_file.is_file() and icon_file.read_bytes() == Path(arguments.icon).read_bytes(),
                  f"the shortcut has the program's icon: {icon}")
        for program in ("vusk.exe", "vusk-send.exe"):
            versions = resource_versions((folder / program).read_bytes())
            check(versions == (f"{version}.0", f"{version}.0", version), f"{program}'s version resource: {versions}")
        said = wine.run(windows_path(folder / "vusk-send.exe"), "--version")
        check(said.returncode == 0 and said.stdout.decode().replace("\r\n", "\n") == f"vusk-send {version}\n",
              f"the installed vusk-send.exe --version: {said.returncode} {said.stdout!r}")
        check_one_product(wine, version, "installed")
        icons = [values.get("ProductIcon", "") for values in
                 wine.registry(r"HKCU\Software\Microsoft\Installer\Products").values() if "ProductIcon" in values]
        check(len(icons) == 1 and wine.drive_c(icons[0]).is_file(), f"the product's icon is registered: {icons}")

        # The user's own settings, which no uninstall may take.
        settings.parent.mkdir(parents=True)
        settings.write_bytes(b"host = mail.example.org\r\nmailbox = submit@example.org\r\n")

        check(wine.msiexec("/i", windows_path(newer)) == 0, "the newer package installs over the older")
        check_installed(wine, folder, newer_stage, "upgraded")
        check_one_product(wine, newer_version, "upgraded")
        # ERROR_INSTALL_FAILURE (1603), the launch condition's; wine's exit
        # status keeps its low byte.
        refused = wine.msiexec("/i", windows_path(older))
        check(refused == 1603 % 256, f"the older package is refused over the newer: {refused}")
        check_one_product(wine, newer_version, "after the refused downgrade")
        check_installed(wine, folder, newer_stage, "after the refused downgrade")

        check(wine.msiexec("/x", windows_path(newer)) == 0, "the package uninstalls")
        check(not folder.exists(), "uninstalled: the programs' folder is gone")
        check(not user_programs.exists(), "uninstalled: the user programs folder made for it is gone")
        check(not shortcut.exists(), "uninstalled: the shortcut is gone")
        check(wine.products() == {}, "uninstalled: no entry left")
        check(wine.registry(r"HKCU\Software\VUSK") == {}, "uninstalled: the installer's registry values are gone")
        check(settings.read_bytes() == b"host = mail.example.org\r\nmailbox = submit@example.org\r\n",
              "uninstalled: the user's settings file is kept")

        # Per machine, as an administrator deploys it.
        machine_folder = wine.prefix / "drive_c" / "Program Files" / "vusk"
        check(wine.msiexec("/i", windows_path(older), "ALLUSERS=1") == 0, "the package installs per machine")
        check_installed(wine, machine_folder, older_stage, "installed per machine")
        check(not folder.exists(), "per machine: nothing in the user's programs folder")
        check_one_product(wine, version, "installed per machine")
        check(wine.registry(r"HKLM\Software\VUSK") != {}, "per machine: the key paths under HKLM")
        check(wine.msiexec("/x", windows_path(older), "ALLUSERS=1") == 0, "the per-machine install uninstalls")
        check(not machine_folder.exists(), "uninstalled per machine: the programs' folder is gone")
        check(wine.products() == {}, "uninstalled per machine: no entry left")
        check(wine.registry(r"HKLM\Software\VUSK") == {}, "uninstalled per machine: the registry values are gone")
    finally:
        wine.stop()


def main() -> int:
    parser = argparse.ArgumentParser()
    for option in ("--scripts", "--bin", "--icon", "--version-file", "--work", "--wine-prefix"):
        parser.add_argument(option, required=True)
    run(parser.parse_args())
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    print("the installer installs, upgrades and uninstalls as described")
    return 0


if __name__ == "__main__":
    sys.exit(main())
