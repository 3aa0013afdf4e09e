#!/usr/bin/env python3
"""Writes the seed corpus of codecs_fuzzer into fuzz/codecs_corpus/.

The target hands every input to each parser of FLV as it is written today, and, cut into
[size][bytes] pieces, to the audio writers. The seeds: enhanced tag bodies of every packet type,
ModEx, command frames and the three multitrack kinds, built by hand; the configuration records
and first frames of small streams that ffmpeg encodes (hvcC, av1C, vpcC, VP8 and VP9 key frames,
the Opus ID header, FLAC's STREAMINFO, AC-3 and E-AC-3 sync frames); and pieces for the writers:
an Opus ID header and packets, a FLAC sequence start and frames, AC-3 frames. Run it again only
to change the seeds; the files are committed.
"""
import hashlib
import pathlib
import struct
import subprocess
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE / "codecs_corpus"


def modex(data, kind, next_type):
    size = len(data) - 1
    head = bytes([size]) if size < 255 else b"\xff" + struct.pack(">H", size)
    return head + data + bytes([kind << 4 | next_type])


def video(frame_type, packet_type, fourcc, payload, prefixes=()):
    first = 0x80 | frame_type << 4 | (7 if prefixes else packet_type)
    body = bytes([first])
    for i, (data, kind) in enumerate(prefixes):
        body += modex(data, kind, 7 if i + 1 < len(prefixes) else packet_type)
    return body + fourcc + payload


def audio(packet_type, fourcc, payload, prefixes=()):
    body = bytes([0x90 | (7 if prefixes else packet_type)])
    for i, (data, kind) in enumerate(prefixes):
        body += modex(data, kind, 7 if i + 1 < len(prefixes) else packet_type)
    return body + fourcc + payload


def multitrack(first, kind, packet_type, fourcc, tracks):
    body = bytes([first, kind << 4 | packet_type])
    if kind != 2:
        body += fourcc
    for track_fourcc, track_id, payload in tracks:
        if kind == 2:
            body += track_fourcc
        body += bytes([track_id])
        if kind != 0:
            body += struct.pack(">I", len(payload))[1:]
        body += payload
    return body


def hand_bodies():
    frame = b"\x00\x00\x00\x02\x26\x01"
    nano = (struct.pack(">I", 500000)[1:], 0)
    return [
        video(1, 0, b"hvc1", b"\x01\x01\x60"),
        video(2, 1, b"hvc1", b"\xff\xff\xd8" + frame),
        video(1, 3, b"avc1", frame, [nano]),
        video(1, 1, b"av01", b"\x12\x00\x0a\x05\x00\x00\x00\x01\x00", [(bytes(300), 3), nano]),
        video(1, 2, b"vp09", b""),
        video(5, 4, b"hvc1", b"\x02\x00\x09colorInfo\x03\x00\x00\x09"),
        bytes([0xD0, 0x01]),
        multitrack(0x96, 0, 1, b"hvc1", [(b"", 3, b"\x00\x00\x00" + frame)]),
        multitrack(0x96, 1, 1, b"hvc1", [(b"", 0, b"\x00\x00\x28" + frame), (b"", 1, frame)]),
        multitrack(0x96, 2, 0, b"", [(b"hvc1", 0, b"\x01"), (b"av01", 1, b"\x81")]),
        audio(0, b"Opus", b"OpusHead\x01\x02\x38\x01\x80\xbb\x00\x00\x00\x00\x00"),
        audio(4, b"Opus", b"\x01\x06\x00\x00\x00\x3f"),
        audio(1, b"fLaC", b"\xff\xf8", [nano]),
        multitrack(0x95, 2, 1, b"", [(b"Opus", 0, b"\xfc\xff\xfe"), (b"ac-3", 1, b"\x0b\x77")]),
        bytes([0x1C, 0x01, 0x00, 0x00, 0x28]) + frame,
    ]


def box(data, name):
    at = data.find(name)
    if at < 4:
        return b""
    size = struct.unpack(">I", data[at - 4:at])[0]
    return data[at + 4:at - 4 + size]


def ivf_frames(data):
    frames, at = [], struct.unpack("<H", data[6:8])[0]
    while at + 12 <= len(data):
        size = struct.unpack("<I", data[at:at + 4])[0]
        frames.append(data[at + 12:at + 12 + size])
        at += 12 + size
    return frames


def pieces(first, packets):
    out = bytes([len(first)]) + first
    for packet in packets:
        if len(packet) <= 255:
            out += bytes([len(packet)]) + packet
    return out


def ffmpeg_seeds(folder):
    def encode(name, *arguments):
        path = folder / name
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", *arguments, str(path)],
                       check=True)
        return path.read_bytes()

    picture = ["-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=0.2"]
    tone = ["-f", "lavfi", "-i", "sine=duration=0.2:sample_rate=8000"]
    seeds = []
    hevc = encode("hevc.mp4", *picture, "-c:v", "libx265", "-x265-params", "log-level=error")
    seeds.append(box(hevc, b"hvcC"))
    seeds.append(box(encode("av1.mp4", *picture, "-c:v", "libaom-av1", "-cpu-used", "8"), b"av1C"))
    seeds.append(box(encode("vp9.mp4", *picture, "-c:v", "libvpx-vp9"), b"vpcC"))
    seeds.append(ivf_frames(encode("vp9.ivf", *picture, "-c:v", "libvpx-vp9"))[0])
    seeds.append(ivf_frames(encode("vp8.ivf", *picture, "-c:v", "libvpx"))[0])
    seeds.append(ivf_frames(encode("av1.ivf", *picture, "-c:v", "libaom-av1", "-cpu-used", "8"))[0])

    ogg = encode("tone.opus", *tone, "-c:a", "libopus", "-b:a", "16k")
    head = ogg[ogg.find(b"OpusHead"):ogg.find(b"OpusHead") + 19]
    seeds.append(head)
    # The packets of the third page on: lacing values, then the data.
    packets, at, page = [], 0, 0
    while at + 27 <= len(ogg):
        segments = ogg[at + 26]
        lacing = ogg[at + 27:at + 27 + segments]
        data, pending = at + 27 + segments, b""
        for value in lacing:
            pending += ogg[data:data + value]
            data += value
            if value < 255:
                if page >= 2:
                    packets.append(pending)
                pending = b""
        at, page = data, page + 1
    seeds.append(packets[0])
    seeds.append(pieces(head, packets[:6]))
    seeds.append(pieces(b"", packets[:4]))

    flac = encode("tone.flac", *tone, "-c:a", "flac", "-frame_size", "64")
    start = b"fLaC\x80\x00\x00\x22" + flac[8:42]
    seeds.append(start)
    frames = flac[flac.find(b"\xff\xf8"):]
    seeds.append(frames[:200])
    seeds.append(pieces(start, [frames[:120]]))

    ac3 = encode("tone.ac3", *tone, "-ar", "32000", "-c:a", "ac3", "-b:a", "32k")
    eac3 = encode("tone.eac3", *tone, "-ar", "32000", "-c:a", "eac3", "-b:a", "32k")
    seeds.append(ac3[:2 * 192])
    seeds.append(eac3[:256])
    seeds.append(pieces(b"", [ac3[:192], ac3[192:384]]))
    return seeds


def main():
    CORPUS.mkdir(exist_ok=True)
    for old in CORPUS.iterdir():
        old.unlink()
    with tempfile.TemporaryDirectory() as folder:
        seeds = [*hand_bodies(), *ffmpeg_seeds(pathlib.Path(folder))]
    for seed in seeds:
        (CORPUS / hashlib.sha1(seed).hexdigest()).write_bytes(seed)


if __name__ == "__main__":
    main()
