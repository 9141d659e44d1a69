#!/usr/bin/env python3
"""pe-resources.py FILE.exe: prints the Windows resources of a 64-bit PE file that a user meets,
one fact a line, for scripts to grep:
    manifest <element> <value>      requestedExecutionLevel, supportedOS, longPathAware,
                                    dpiAware, dpiAwareness, activeCodePage
    icon <W>x<H> <png|bmp>          each image of the first icon group (the one Explorer shows)
    fixed FileVersion|ProductVersion <a.b.c.d>
    version <name> <value>          each string of the version information
Exits 1 when the file is no PE file or has no resources."""
import struct
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


def resources(data):
    """{(type, name, language): bytes} of the resource tree (names as ids or strings)."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", data, directories + 2 * 8)
    if not rsrc_rva:
        raise ValueError("no resource section")
    table = []
    for i in range(sections):
        entry = optional + optional_size + 40 * i
        vsize, vaddr, rawsize, rawptr = struct.unpack_from("<IIII", data, entry + 8)
        table.append((vaddr, max(vsize, rawsize), rawptr))

    def offset(rva):
        for vaddr, size, rawptr in table:
            if vaddr <= rva < vaddr + size:
                return rawptr + rva - vaddr
        raise ValueError("RVA 0x%x outside every section" % rva)

    base = offset(rsrc_rva)

    def name_of(field):
        if field & 0x80000000:
            at = base + (field & 0x7FFFFFFF)
            length = struct.unpack_from("<H", data, at)[0]
            return data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
        return field

    found = {}

    def walk(at, path):
        named, ids = struct.unpack_from("<HH", data, at + 12)
        for i in range(named + ids):
            field, target = struct.unpack_from("<II", data, at + 16 + 8 * i)
            key = path + (name_of(field),)
            if target & 0x80000000:
                walk(base + (target & 0x7FFFFFFF), key)
            else:
                rva, size = struct.unpack_from("<II", data, base + target)
                start = offset(rva)
                found[key] = data[start:start + size]

    walk(base, ())
    return found


def first(found, kind):
    keys = sorted((k for k in found if k[0] == kind), key=str)
    return found[keys[0]] if keys else None


def version_blocks(data, at=0, end=None):
    """Yields (key, value, children-range) of a VS_VERSIONINFO block and its siblings."""
    end = len(data) if end is None else end
    while at + 6 <= end:
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        if length == 0:
            break
        key_end = at + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[at + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_bytes = value_length * 2 if kind == 1 else value_length
        value = data[value_at:value_at + value_bytes]
        children = (value_at + value_bytes + 3) & ~3
        yield key, kind, value, children, at + length
        at = (at + length + 3) & ~3


def main():
    data = open(sys.argv[1], "rb").read()
    try:
        found = resources(data)
    except (ValueError, struct.error) as error:
        print("no resources: %s" % error, file=sys.stderr)
        return 1

    manifest = first(found, RT_MANIFEST)
    if manifest:
        for element in ET.fromstring(manifest.decode("utf-8")).iter():
            tag = element.tag.split("}")[-1]
            if tag == "requestedExecutionLevel":
                print("manifest requestedExecutionLevel", element.get("level"))
            elif tag == "supportedOS":
                print("manifest supportedOS", element.get("Id"))
            elif tag in ("longPathAware", "dpiAware", "dpiAwareness", "activeCodePage"):
                print("manifest", tag, (element.text or "").strip())

    group = first(found, RT_GROUP_ICON)
    if group:
        count = struct.unpack_from("<H", group, 4)[0]
        for i in range(count):
            width, height, _, _, _, _, _, image = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            body = found.get(next((k for k in found if k[:2] == (RT_ICON, image)), None), b"")
            print("icon %dx%d %s" % (width or 256, height or 256,
                                     "png" if body[:8] == b"\x89PNG\r\n\x1a\n" else "bmp"))

    info = first(found, RT_VERSION)
    if info:
        for key, _, value, children, end in version_blocks(info):
            if len(value) >= 52 and struct.unpack_from("<I", value)[0] == 0xFEEF04BD:
                fms, fls, pms, pls = struct.unpack_from("<IIII", value, 8)
                for name, ms, ls in (("FileVersion", fms, fls), ("ProductVersion", pms, pls)):
                    print("fixed %s %d.%d.%d.%d" % (name, ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF))
            for block, _, _, tables_at, block_end in version_blocks(info, children, end):
                if block != "StringFileInfo":
                    continue
                for _, _, _, strings_at, table_end in version_blocks(info, tables_at, block_end):
                    for name, _, text, _, _ in version_blocks(info, strings_at, table_end):
                        print("version", name, text.decode("utf-16-le").rstrip("\0"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
