#!/usr/bin/env python3
"""Writes the seed corpus of amf0_fuzzer into fuzz/amf0_corpus/.

Every seed is the body of a script data tag: the onMetaData that ffmpeg writes for a few small
files (with and without a keyframe index), and hand-built bodies with every type of value,
nesting, repeated names and the corners of lengths and counts. Run it again only to change the
seeds; the files are committed.
"""
import hashlib
import pathlib
import struct
import subprocess
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE / "amf0_corpus"


def name(text):
    data = text.encode() if isinstance(text, str) else text
    return struct.pack(">H", len(data)) + data


def number(value):
    return b"\x00" + struct.pack(">d", value)


def boolean(value):
    return b"\x01" + bytes([1 if value else 0])


def string(text):
    return b"\x02" + name(text)


def long_string(text, marker=0x0C):
    data = text.encode()
    return bytes([marker]) + struct.pack(">I", len(data)) + data


def date(milliseconds, zone):
    return b"\x0b" + struct.pack(">dh", milliseconds, zone)


END = b"\x00\x00\x09"


def properties(pairs):
    return b"".join(name(key) + value for key, value in pairs) + END


def obj(pairs):
    return b"\x03" + properties(pairs)


def ecma(pairs, hint=None):
    return b"\x08" + struct.pack(">I", len(pairs) if hint is None else hint) + properties(pairs)


def strict(items):
    return b"\x0a" + struct.pack(">I", len(items)) + b"".join(items)


def typed(cls, pairs):
    return b"\x10" + name(cls) + properties(pairs)


def script_bodies(flv):
    """The bodies of the script data tags of an FLV file."""
    at = struct.unpack(">I", flv[5:9])[0] + 4
    while at + 11 <= len(flv):
        size = struct.unpack(">I", b"\0" + flv[at + 1:at + 4])[0]
        if flv[at] == 18:
            yield flv[at + 11:at + 11 + size]
        at += 11 + size + 4


def ffmpeg_bodies():
    clips = [
        ["-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i", "sine",
         "-t", "1", "-c:v", "flv1", "-c:a", "libmp3lame"],
        ["-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-t", "2", "-g", "5", "-c:v",
         "flv1", "-flvflags", "add_keyframe_index"],
        ["-f", "lavfi", "-i", "testsrc=size=160x120:rate=30", "-f", "lavfi", "-i", "sine",
         "-t", "1", "-c:v", "libx264", "-c:a", "aac"],
    ]
    with tempfile.TemporaryDirectory() as folder:
        for i, arguments in enumerate(clips):
            path = pathlib.Path(folder) / f"{i}.flv"
            subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", *arguments, str(path)],
                           check=True)
            yield from script_bodies(path.read_bytes())


def hand_bodies():
    metadata = ecma([
        ("duration", number(12.5)), ("width", number(640)), ("framerate", number(29.97)),
        ("stereo", boolean(True)), ("encoder", string("Lavf59.27.100")),
        ("creationdate", date(1234567890123, 0)), ("title", string("")),
        ("keyframes", obj([("times", strict([number(0.5 * i) for i in range(12)])),
                           ("filepositions", strict([number(13), number(4096)]))])),
    ])
    yield string("onMetaData") + metadata
    yield string("onMetaData") + metadata[:-3]  # no end marker
    yield string("onCuePoint") + obj([("t", number(1)), ("t", number(2)), ("", b"\x05")])
    yield (typed("Clip", [("parts", strict([obj([("n", number(1))]),
                                            obj([("ref", b"\x07\x00\x01")])])),
                          ("notes", long_string("long text")),
                          ("xml", long_string("<a/>", 0x0F)),
                          ("when", date(-1, -60)), ("none", b"\x05"), ("unset", b"\x06"),
                          ("odd", b"\x0d")])
           + boolean(False))
    yield string("onMetaData") + ecma([("name\xff\x1b[2J".encode("latin-1"), string("caf\xe9")),
                                       ("nan", number(float("nan")))], hint=0xFFFFFFFF)
    yield b"\x0a\x00\x00\x00\x01" * 40 + number(7)  # deeper than the limit
    yield strict([b"\x05"] * 30)  # more than the small limit
    yield string("onMetaData") + b"\x11\x0a\x01"  # an AMF3 switch
    yield b"\x0c\xff\xff\xff\xffabc"  # a length past the end


def main():
    CORPUS.mkdir(exist_ok=True)
    for old in CORPUS.iterdir():
        old.unlink()
    for body in [*ffmpeg_bodies(), *hand_bodies()]:
        (CORPUS / hashlib.sha1(body).hexdigest()).write_bytes(body)


if __name__ == "__main__":
    main()
