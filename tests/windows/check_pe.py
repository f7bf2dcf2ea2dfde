#!/usr/bin/python3
"""Reads the Windows screen savers back from Linux and checks what the
Windows shell and the screen-saver settings will see:

    check_pe.py BUILD_DIR

For each of Mirovel-Quendra.scr, Mirovel-Solmeth.scr and Mirovel-Varrow.scr:
a 64-bit GUI program that imports only Windows system DLLs; string 1; the
version block; one icon group of six images whose sizes and colour depths
match the images they point to; one manifest with the expected identity,
dependency, execution level, DPI awareness and supported systems.
Prints one line per failed check and exits 1 if there was any.
"""
import os
import struct
import sys
import xml.etree.ElementTree as ET

import pefile

PROGRAMS = {"Mirovel-Quendra": "Quendra", "Mirovel-Solmeth": "Solmeth", "Mirovel-Varrow": "Varrow"}
WEB_ADDRESS = "https://www.mirovel.org"
SYSTEM_DLLS = {"advapi32.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll",
               "oleaut32.dll", "setupapi.dll", "shell32.dll", "user32.dll", "version.dll",
               "winmm.dll", "cfgmgr32.dll", "hid.dll", "dinput8.dll", "uuid.dll"}
# (size, bits per pixel) of the six images, in any order.
ICON_IMAGES = {(256, 32), (64, 32), (48, 32), (32, 32), (24, 8), (16, 8)}
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # Windows 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # Windows 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # Windows 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # Windows 10
}
RT_ICON, RT_STRING, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 6, 14, 16, 24

failures = []


def check(ok, program, what):
    if not ok:
        failures.append("%s: %s" % (program, what))
    return ok


def resources(pe, kind):
    """{id: bytes} of every resource of one type (first language of each)."""
    found = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return found
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != kind:
            continue
        for name in entry.directory.entries:
            data = name.directory.entries[0].data.struct
            found[name.id] = pe.get_data(data.OffsetToData, data.Size)
    return found


def string_resource(pe, number):
    # Strings come in blocks of 16, each a UTF-16 text behind its length.
    block = resources(pe, RT_STRING).get(number // 16 + 1)
    if block is None:
        return None
    offset = 0
    for _ in range(number % 16):
        offset += 2 + 2 * struct.unpack_from("<H", block, offset)[0]
    length = struct.unpack_from("<H", block, offset)[0]
    return block[offset + 2:offset + 2 + 2 * length].decode("utf-16-le")


def version_strings(pe):
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                for key, value in table.entries.items():
                    strings[key.decode("utf-8")] = value.decode("utf-8")
    return strings


def image_kind(data):
    """(size, bits) from the image itself: a PNG or a DIB of colour + mask rows."""
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        width, height, depth, colour_type = struct.unpack(">IIBB", data[16:26])
        bits = depth * {6: 4, 2: 3, 3: 1, 0: 1, 4: 2}[colour_type]
        return (width if width == height else None, bits)
    header, width, height, _, bits = struct.unpack_from("<IiiHH", data)
    return (width if header == 40 and height == 2 * width else None, bits)


def check_program(path, program, title):
    pe = pefile.PE(path)
    check(pe.FILE_HEADER.Machine == 0x8664, program, "not an x86-64 program")
    check(pe.OPTIONAL_HEADER.Subsystem == 2, program, "not a GUI-subsystem program")
    for dll in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        name = dll.dll.decode().lower()
        check(name in SYSTEM_DLLS, program, "imports %s, which Windows does not ship" % name)

    expected = "Mirovel: " + title
    got = string_resource(pe, 1)
    check(got == expected, program, "string 1 is %r, not %r" % (got, expected))

    fixed = pe.VS_FIXEDFILEINFO[0]
    for field in ("FileVersion", "ProductVersion"):
        ms, ls = getattr(fixed, field + "MS"), getattr(fixed, field + "LS")
        check((ms, ls) == (0x00010000, 0), program, "fixed %s is not 1.0.0.0" % field)
    strings = version_strings(pe)
    for key, value in (("FileVersion", "1.0.0.0"), ("ProductVersion", "1.0.0.0"),
                       ("ProductName", "Mirovel"), ("InternalName", "Mirovel"),
                       ("FileDescription", expected), ("OriginalFilename", program + ".scr"),
                       ("CompanyName", WEB_ADDRESS)):
        check(strings.get(key) == value, program,
              "version %s is %r, not %r" % (key, strings.get(key), value))
    copyright_text = strings.get("LegalCopyright", "")
    check(WEB_ADDRESS in copyright_text and "\ufffd" not in copyright_text
          and "Â" not in copyright_text, program,
          "LegalCopyright %r lacks the address or is mis-encoded" % copyright_text)

    groups = resources(pe, RT_GROUP_ICON)
    icons = resources(pe, RT_ICON)
    if check(len(groups) == 1, program, "%d icon groups, not 1" % len(groups)):
        group = next(iter(groups.values()))
        count = struct.unpack_from("<H", group, 4)[0]
        seen = set()
        for i in range(count):
            w, h, _, _, _, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            w, h = w or 256, h or 256
            data = icons.get(icon_id)
            if not check(data is not None and len(data) == size, program,
                         "icon %d is missing or of the wrong length" % icon_id):
                continue
            check(w == h and image_kind(data) == (w, bits), program,
                  "icon %d: directory says %dx%d %d-bit, image is %r" %
                  (icon_id, w, h, bits, image_kind(data)))
            seen.add((w, bits))
        check(seen == ICON_IMAGES, program, "icon images %s, not %s" %
              (sorted(seen), sorted(ICON_IMAGES)))

    manifests = resources(pe, RT_MANIFEST)
    if check(list(manifests) == [1], program, "manifest ids %s, not [1]" % list(manifests)):
        check_manifest(manifests[1], program)


def check_manifest(data, program):
    root = ET.fromstring(data)
    ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
          "compat": "urn:schemas-microsoft-com:compatibility.v1",
          "ws2005": "http://schemas.microsoft.com/SMI/2005/WindowsSettings",
          "ws2016": "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}

    def text(path):
        node = root.find(path, ns)
        return None if node is None else (node.text or "").strip()

    identity = root.find("v1:assemblyIdentity", ns)
    check(identity is not None and identity.get("name") == "Mirovel"
          and identity.get("version") == "1.0.0.0"
          and identity.get("processorArchitecture") == "amd64", program,
          "manifest identity is not Mirovel 1.0.0.0 amd64")
    check(text("v1:description") == "Mirovel screen saver", program, "manifest description")
    controls = [d for d in root.iterfind(".//v1:dependentAssembly/v1:assemblyIdentity", ns)
                if d.get("name") == "Microsoft.Windows.Common-Controls"]
    check(len(controls) == 1 and controls[0].get("version", "").startswith("6."), program,
          "manifest lacks common controls 6")
    level = root.find(".//v3:requestedExecutionLevel", ns)
    check(level is not None and level.get("level") == "asInvoker", program,
          "manifest execution level is not asInvoker")
    check(text(".//ws2005:dpiAware") == "true/pm", program, "manifest dpiAware is not true/pm")
    check(text(".//ws2016:dpiAwareness") == "PerMonitorV2, PerMonitor", program,
          "manifest dpiAwareness is not \"PerMonitorV2, PerMonitor\"")
    systems = {node.get("Id") for node in root.iterfind(".//compat:supportedOS", ns)}
    check(systems == SUPPORTED_OS, program, "manifest supported systems %s" % sorted(systems))


def main():
    if len(sys.argv) != 2:
        print("usage: check_pe.py BUILD_DIR", file=sys.stderr)
        return 2
    for program, title in PROGRAMS.items():
        path = os.path.join(sys.argv[1], program + ".scr")
        if check(os.path.isfile(path), program, "%s is missing" % path):
            check_program(path, program, title)
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
