#!/usr/bin/env python3
"""The version resource (VS_VERSIONINFO) of a Windows PE image.

  pe_version.py show <image>             prints "<a.b.c.d> <language>": the
                                         fixed file version and the first
                                         translation's language id (decimal);
                                         exits 3 when the image has none
  pe_version.py set <image> <a.b.c.d>    sets the file and product version,
                                         fixed and text forms, in place

`set` makes copies of a build that differ from it only in their version (the
package's upgrade test), without a second build. It rewrites the version
block within the room the image already gives it and refuses otherwise, and
it refuses signed images: a signature is made after the version is final.
Importable: read_version(path) answers (version, language) or None.
"""
import array
import struct
import sys

RT_VERSION = 16
FIXED_SIGNATURE = 0xFEEF04BD
DIR_RESOURCE = 2
DIR_SECURITY = 4


class PeError(Exception):
    pass


def _u16(data, offset):
    return struct.unpack_from("<H", data, offset)[0]


def _u32(data, offset):
    return struct.unpack_from("<I", data, offset)[0]


class _Image:
    """Headers of a PE image: where its resource tree and checksum lie."""

    def __init__(self, data):
        if data[:2] != b"MZ":
            raise PeError("not a PE image (no MZ header)")
        pe = _u32(data, 0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise PeError("not a PE image (no PE signature)")
        sections = _u16(data, pe + 6)
        optional_size = _u16(data, pe + 20)
        optional = pe + 24
        magic = _u16(data, optional)
        if magic == 0x20B:
            directories = optional + 112
            directory_count = _u32(data, optional + 108)
        elif magic == 0x10B:
            directories = optional + 96
            directory_count = _u32(data, optional + 92)
        else:
            raise PeError("unknown optional header 0x%x" % magic)
        self.checksum_offset = optional + 64

        def directory(index):
            if index >= directory_count:
                return 0, 0
            return struct.unpack_from("<II", data, directories + 8 * index)

        self.resource_rva, _ = directory(DIR_RESOURCE)
        self.signed = directory(DIR_SECURITY)[1] != 0
        table = optional + optional_size
        self.sections = []
        for i in range(sections):
            virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from(
                "<IIII", data, table + 40 * i + 8)
            self.sections.append((virtual_address, max(virtual_size, raw_size), raw_pointer, raw_size))

    def offset_of(self, rva):
        for virtual_address, size, raw_pointer, raw_size in self.sections:
            if virtual_address <= rva < virtual_address + size and rva - virtual_address < raw_size:
                return raw_pointer + rva - virtual_address
        raise PeError("address 0x%x lies in no section's file data" % rva)


def _version_data_entry(data, image):
    """File offset of the version resource's IMAGE_RESOURCE_DATA_ENTRY, or None."""
    if image.resource_rva == 0:
        return None
    root = image.offset_of(image.resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", data, directory + 12)
        for i in range(named + numbered):
            yield struct.unpack_from("<II", data, directory + 16 + 8 * i)

    # Type RT_VERSION, then its first name, then its first language.
    node = None
    for name, target in entries(root):
        if name == RT_VERSION and target & 0x80000000:
            node = root + (target & 0x7FFFFFFF)
            break
    if node is None:
        return None
    for _ in range(2):
        first = next(entries(node), None)
        if first is None:
            return None
        target = first[1]
        if not target & 0x80000000:
            return root + target
        node = root + (target & 0x7FFFFFFF)
    raise PeError("version resource nested deeper than type, name, language")


def _align4(n):
    return (n + 3) & ~3


class _Block:
    """One node of VS_VERSIONINFO: key, value (bytes), text flag, children."""

    def __init__(self, key, value, is_text, children):
        self.key, self.value, self.is_text, self.children = key, value, is_text, children

    @staticmethod
    def parse(blob, start):
        length, value_length, value_type = struct.unpack_from("<HHH", blob, start)
        end = start + length
        key_end = start + 6
        while blob[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = blob[start + 6:key_end].decode("utf-16-le")
        position = _align4(key_end + 2)
        value_bytes = value_length * 2 if value_type == 1 else value_length
        value = blob[position:position + value_bytes]
        position = _align4(position + value_bytes)
        children = []
        while position < end:
            child = _Block.parse(blob, position)
            children.append(child)
            position = _align4(position + struct.unpack_from("<H", blob, position)[0])
        return _Block(key, value, value_type == 1, children)

    def serialize(self):
        out = bytearray(6) + (self.key + "\0").encode("utf-16-le")
        out += b"\0" * (_align4(len(out)) - len(out))
        out += self.value
        for child in self.children:
            out += b"\0" * (_align4(len(out)) - len(out))
            out += child.serialize()
        value_length = len(self.value) // 2 if self.is_text else len(self.value)
        struct.pack_into("<HHH", out, 0, len(out), value_length, 1 if self.is_text else 0)
        return bytes(out)

    def walk(self):
        yield self
        for child in self.children:
            yield from child.walk()


def _parse_version_info(blob):
    info = _Block.parse(blob, 0)
    if info.key != "VS_VERSION_INFO" or len(info.value) < 52 or _u32(info.value, 0) != FIXED_SIGNATURE:
        raise PeError("the version resource holds no VS_FIXEDFILEINFO")
    return info


def _read(data):
    image = _Image(data)
    entry = _version_data_entry(data, image)
    if entry is None:
        return image, None, None, None
    rva, size = struct.unpack_from("<II", data, entry)
    offset = image.offset_of(rva)
    return image, entry, offset, _parse_version_info(bytes(data[offset:offset + size]))


def _dotted(most, least):
    return "%d.%d.%d.%d" % (most >> 16, most & 0xFFFF, least >> 16, least & 0xFFFF)


def _language(info):
    for block in info.walk():
        if block.key == "Translation" and len(block.value) >= 4:
            return _u16(block.value, 0)
    for block in info.walk():  # a string table named "040904b0" without a translation
        if len(block.key) == 8 and block.children and all(c in "0123456789abcdefABCDEF" for c in block.key):
            return int(block.key[:4], 16)
    return 0


def read_version(path):
    """(file version "a.b.c.d", language id) of the image, or None without a version resource."""
    with open(path, "rb") as f:
        data = f.read()
    _, _, _, info = _read(data)
    if info is None:
        return None
    return _dotted(_u32(info.value, 8), _u32(info.value, 12)), _language(info)


def _pe_checksum(data, checksum_offset):
    padded = bytes(data) + (b"\0" if len(data) % 2 else b"")
    words = array.array("H", padded)
    if sys.byteorder != "little":
        words.byteswap()
    total = sum(words) - words[checksum_offset // 2] - words[checksum_offset // 2 + 1]
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def set_version(path, version):
    fields = [int(part) for part in version.split(".")]
    if len(fields) != 4 or any(not 0 <= field <= 0xFFFF for field in fields):
        raise PeError("a version is four numbers 0-65535: %s" % version)
    with open(path, "rb") as f:
        data = bytearray(f.read())
    image, entry, offset, info = _read(data)
    if info is None:
        raise PeError("%s has no version resource" % path)
    if image.signed:
        raise PeError("%s is signed: set the version before signing" % path)
    room = _u32(data, entry + 4)
    current = info.serialize()
    if len(current) > room or current != bytes(data[offset:offset + len(current)]):
        raise PeError("%s: the version resource is laid out in a way this tool does not rewrite" % path)
    most, least = (fields[0] << 16) | fields[1], (fields[2] << 16) | fields[3]
    fixed = bytearray(info.value)
    struct.pack_into("<IIII", fixed, 8, most, least, most, least)
    info.value = bytes(fixed)
    text = (version + "\0").encode("utf-16-le")
    for block in info.walk():
        if block.is_text and block.key in ("FileVersion", "ProductVersion"):
            block.value = text
    blob = info.serialize()
    if len(blob) > room:
        raise PeError("%s: the new version text does not fit the room the image gives it" % path)
    data[offset:offset + room] = blob + b"\0" * (room - len(blob))
    struct.pack_into("<I", data, entry + 4, len(blob))
    if _u32(data, image.checksum_offset) != 0:
        struct.pack_into("<I", data, image.checksum_offset, _pe_checksum(data, image.checksum_offset))
    with open(path, "wb") as f:
        f.write(data)


def main(argv):
    try:
        if len(argv) == 3 and argv[1] == "show":
            found = read_version(argv[2])
            if found is None:
                print("%s: no version resource" % argv[2], file=sys.stderr)
                return 3
            print("%s %d" % found)
            return 0
        if len(argv) == 4 and argv[1] == "set":
            set_version(argv[2], argv[3])
            return 0
    except (PeError, OSError, struct.error) as error:
        print("pe_version: %s" % error, file=sys.stderr)
        return 1
    print("usage: pe_version.py show <image> | set <image> <a.b.c.d>", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
