#!/usr/bin/env python3
"""Writes the seed corpus of flv_fuzzer into fuzz/corpus/.

Every seed is a control prefix (see flv_fuzzer.cpp) followed by an FLV file: a few small real
files made with ffmpeg (Sorenson H.263 and MP3) and hand-built ones for the corners of the tag
walk. Run it again only to change the seeds; the files are committed.
"""
import os
import pathlib
import struct
import subprocess
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE / "corpus"


def header(flags=5, version=1, offset=9):
    data = b"FLV" + bytes([version, flags]) + struct.pack(">I", offset)
    return data + b"\xee" * max(0, offset - 9) + b"\0\0\0\0"


def tag(kind, timestamp, body):
    t = timestamp & 0xFFFFFFFF
    head = bytes([kind]) + struct.pack(">I", len(body))[1:] + struct.pack(">I", t & 0xFFFFFF)[1:]
    head += bytes([t >> 24]) + b"\0\0\0"
    return head + body + struct.pack(">I", 11 + len(body))


def counting(n, first=0):
    return bytes((first + i) & 0xFF for i in range(n))


# control prefixes: plain; every output exists and every question is answered Yes; every
# output exists and every answer is No; a device that refuses audio, video or timestamps bytes.
PLAIN = b"\x00"
ALL_YES = b"\x3f"
ALL_NO = b"\x07"


def limited(section, limit, input_at=0, kind=0, small_index=False, all_codecs=False):
    second = section | input_at << 2 | kind << 4 | small_index << 6 | all_codecs << 7
    return b"\x80" + bytes([second]) + struct.pack(">H", limit)


# With --all-codecs: AAC to audio.aac, H.264 to video.mp4.
ALL_CODECS = limited(0, 0, all_codecs=True)


def hand_built():
    h263_key = bytes([0x12, 0x00, 0x00, 0x84, 0x00, 0x81, 0x00, 0x00, 0x00]) + counting(40)
    mp3 = bytes([0x2F]) + counting(30, 1)
    seeds = {
        "hand-audio-video-script": header()
        + tag(18, 0, b"\x02\x00\x0aonMetaData")
        + tag(8, 0, mp3)
        + tag(9, 0, h263_key)
        + tag(9, 40, bytes([0x22]) + counting(17))
        + tag(8, 26, mp3),
        "hand-vp6": header()
        + tag(9, 0, bytes([0x14, 0x00]) + counting(12))
        + tag(9, 33, bytes([0x24, 0x00]) + counting(9)),
        "hand-vp6-alpha": header(flags=1)
        + tag(9, 0, bytes([0x15, 0x00, 0, 0, 4]) + counting(11))
        + tag(9, 33, bytes([0x35])),
        "hand-screen-video": header() + tag(9, 0, bytes([0x13]) + counting(8)) + tag(8, 0, mp3),
        "hand-not-mp3": header(flags=4) + tag(8, 0, bytes([0xAF, 1]) + counting(6)),
        "hand-unknown-types": header(flags=0x0D)
        + tag(0x28, 0, counting(5))
        + tag(8, 0, mp3)
        + tag(7, 0, b""),
        "hand-extension-byte": header()
        + tag(9, 0x00FFFFF0, h263_key)
        + tag(9, 0x01000010, bytes([0x22]) + counting(3))
        + tag(9, -5, bytes([0x32]) + counting(2)),
        "hand-empty-bodies": header() + tag(8, 0, b"") + tag(9, 0, b"") + tag(8, 1, b"\x2f"),
        "hand-cut-body": header() + tag(8, 0, mp3) + tag(8, 26, mp3)[:20],
        "hand-trailing-bytes": header() + tag(8, 0, mp3) + b"\x08\x00\x00",
        "hand-data-offset": header(offset=32) + tag(8, 0, mp3),
        "hand-header-only": header(),
        "hand-version-2": header(version=2) + tag(8, 0, mp3),
        "hand-short": b"FLV",
        # Damage in files that keep back pointers, and the controls that are no damage.
        "hand-damaged-stream-id": header()
        + tag(8, 0, mp3)
        + tag(9, 0, h263_key)[:8]
        + b"\x01"
        + tag(9, 0, h263_key)[9:]
        + tag(8, 26, mp3)
        + tag(9, 40, bytes([0x22]) + counting(7)),
        "hand-damaged-junk": header()
        + tag(18, 0, b"\x02\x00\x0aonMetaData")
        + tag(8, 0, mp3)
        + counting(37, 0x40)
        + tag(8, 26, mp3)
        + tag(8, 52, mp3)
        + bytes([9, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0])
        + tag(8, 78, mp3),
        "hand-damaged-size-field": header()
        + tag(8, 0, mp3)
        + tag(8, 26, mp3)[:-1]
        + b"\x00"
        + tag(8, 52, mp3)
        + tag(8, 78, mp3),
        "hand-padding": header() + tag(8, 0, mp3) + tag(8, 26, mp3) + bytes(300),
        "hand-no-back-pointers": header()
        + tag(8, 0, mp3)[:-4]
        + bytes(4)
        + tag(9, 0, h263_key)[:-4]
        + bytes(4)
        + tag(8, 26, mp3)[:-4]
        + bytes(4),
        "hand-plausible-headers": header()
        + tag(8, 0, mp3)
        + tag(8, 26, mp3)
        + bytes([9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]) * 40
        + tag(8, 52, mp3)
        + tag(8, 78, mp3),
        "hand-codec-switch": header()
        + tag(8, 0, mp3)
        + tag(9, 0, h263_key)
        + tag(8, 26, bytes([0xAF, 0x01]) + counting(5))
        + tag(9, 40, bytes([0x27, 0x01, 0, 0, 0]) + counting(6))
        + tag(9, 80, bytes([0x24, 0x00]) + counting(9))
        + tag(8, 52, b"\x52\x01")
        + tag(8, 78, mp3),
        # PCM, 16-bit stereo, whose rate bits change in the middle (a codec change) and with a
        # tag that completes no sample; Speex frames of 9 bits, one and three to a tag, then a
        # frame cut short.
        "hand-pcm": header(flags=4)
        + tag(8, 0, bytes([0x3F]) + counting(8))
        + tag(8, 10, bytes([0x3F]) + counting(7, 8))
        + tag(8, 20, bytes([0x3B]) + counting(4))
        + tag(8, 30, b"")
        + tag(8, 40, bytes([0x3F]) + counting(4, 20)),
        "hand-speex": header(flags=4)
        + tag(8, 0, bytes([0xB2, 0x04, 0x3F]))
        + tag(8, 20, bytes([0xB2, 0x04, 0x02, 0x01, 0x0F]))
        + tag(8, 80, bytes([0xB2, 0x04, 0x12, 0x7F])),
        # Damage in the first tags: the script tag's size field and the header after it
        # zeroed; a header cut short at the end; a script tag's type byte with a high bit set.
        "hand-damaged-first-tag": header()
        + tag(18, 0, b"\x02\x00\x0aonMetaData")[:-4]
        + bytes(30)
        + tag(8, 0, mp3)
        + tag(9, 0, h263_key)
        + tag(8, 26, mp3),
        "hand-cut-header-at-end": header() + tag(8, 0, mp3) + tag(8, 26, mp3) + tag(8, 52, mp3)[:7],
        "hand-reserved-type-bits": header()
        + tag(0x52, 0, b"\x02\x00\x0aonMetaData")
        + tag(8, 0, mp3)
        + tag(9, 0, h263_key),
        # Video info and command frames: before the first frame (with the codec id of H.264),
        # among the frames, of another codec id, the frame byte alone.
        "hand-command-frames": header()
        + tag(9, 0, bytes([0x57, 0x00]))
        + tag(8, 0, mp3)
        + tag(9, 0, h263_key)
        + tag(9, 20, bytes([0x52, 0x01]))
        + tag(9, 40, bytes([0x22]) + counting(17))
        + tag(9, 41, bytes([0x54]))
        + tag(9, 80, bytes([0x32]) + counting(5)),
        "hand-aac": header(flags=4)
        + tag(8, 0, bytes([0xAF, 0x01]) + counting(5))
        + tag(8, 0, bytes([0xAF, 0x00, 0x12, 0x10]))
        + tag(8, 23, bytes([0xAF, 0x01]) + counting(9))
        + tag(8, 46, bytes([0xAF, 0x00, 0x13, 0x88]))
        + tag(8, 69, bytes([0xAF, 0x01]) + counting(4)),
    }
    return seeds


def ffmpeg_made(work):
    common = ["ffmpeg", "-v", "error", "-nostdin", "-y"]
    video = ["-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10"]
    audio = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050"]
    h263 = ["-c:v", "flv", "-b:v", "40k", "-g", "5"]
    mp3 = ["-c:a", "libmp3lame", "-b:a", "24k", "-ac", "1"]
    jobs = {
        "ffmpeg-h263-mp3": video + audio + ["-t", "0.4"] + h263 + mp3,
        "ffmpeg-mp3": audio + ["-t", "0.3"] + mp3,
        "ffmpeg-h263-qcif": ["-f", "lavfi", "-i", "testsrc2=size=176x144:rate=5", "-t", "0.4"]
        + h263,
        "ffmpeg-h264-aac": video
        + audio
        + ["-t", "0.5", "-c:v", "libx264", "-bf", "2", "-g", "3", "-c:a", "aac", "-b:a", "16k"],
        # The audio codecs of --all-codecs beyond AAC.
        "ffmpeg-h263-nellymoser": video + audio + ["-t", "0.3"] + h263 + ["-c:a", "nellymoser"],
        "ffmpeg-adpcm": audio + ["-t", "0.2", "-c:a", "adpcm_swf"],
        "ffmpeg-pcm": audio + ["-t", "0.1", "-c:a", "pcm_s16le", "-ac", "2"],
        "ffmpeg-alaw": ["-f", "lavfi", "-i", "sine=sample_rate=8000", "-t", "0.2", "-c:a", "pcm_alaw"],
        "ffmpeg-speex": ["-f", "lavfi", "-i", "sine=sample_rate=16000", "-t", "0.3"]
        + ["-c:a", "libspeex", "-frames_per_packet", "3"],
        # Screen Video, to its own video.avi with --all-codecs, and Screen Video 2, refused.
        "ffmpeg-screen-video": video + ["-t", "0.3", "-c:v", "flashsv", "-g", "2"],
        "ffmpeg-screen-video-2": video + ["-t", "0.3", "-c:v", "flashsv2"],
    }
    seeds = {}
    for name, args in jobs.items():
        out = os.path.join(work, name + ".flv")
        subprocess.run(common + args + ["-f", "flv", out], check=True)
        seeds[name] = pathlib.Path(out).read_bytes()
    return seeds


def main():
    CORPUS.mkdir(exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        seeds = {**hand_built(), **ffmpeg_made(work)}
    for name, flv in seeds.items():
        (CORPUS / f"{name}").write_bytes(PLAIN + flv)
    # The answers and the device faults on the richest seeds.
    for name in ("hand-audio-video-script", "ffmpeg-h263-mp3"):
        flv = seeds[name]
        (CORPUS / f"{name}-all-yes").write_bytes(ALL_YES + flv)
        (CORPUS / f"{name}-all-no").write_bytes(ALL_NO + flv)
        for section, limit in ((1, 40), (2, 300), (3, 30)):
            (CORPUS / f"{name}-limit-{section}").write_bytes(limited(section, limit) + flv)
        (CORPUS / f"{name}-input-is-output").write_bytes(b"\xb8" + limited(0, 0, 3)[1:] + flv)
    # A pipe, reads that fail, a file that shrank, an interruption, the index in a file.
    flv = seeds["ffmpeg-h263-mp3"]
    (CORPUS / "ffmpeg-h263-mp3-pipe").write_bytes(limited(0, 0, kind=1) + flv)
    (CORPUS / "ffmpeg-h263-mp3-read-fails").write_bytes(limited(0, 900, kind=2) + flv)
    (CORPUS / "ffmpeg-h263-mp3-shrank").write_bytes(limited(0, 1500, kind=3) + flv)
    (CORPUS / "ffmpeg-h263-mp3-interrupted").write_bytes(b"\xc0" + limited(0, 5)[1:] + flv)
    (CORPUS / "ffmpeg-h263-mp3-index-file").write_bytes(limited(0, 0, small_index=True) + flv)
    # Damage in a real file: a zeroed stretch, bytes inserted, a cut last tag; from a pipe, and
    # with reads that fail past the damage.
    middle = len(flv) // 2
    zeroed = flv[:middle] + bytes(700) + flv[middle + 700 :]
    inserted = flv[:middle] + counting(333, 0x40) + flv[middle:]
    (CORPUS / "ffmpeg-h263-mp3-zeroed").write_bytes(PLAIN + zeroed)
    (CORPUS / "ffmpeg-h263-mp3-inserted").write_bytes(PLAIN + inserted)
    (CORPUS / "ffmpeg-h263-mp3-cut").write_bytes(PLAIN + flv[: len(flv) - 60])
    (CORPUS / "ffmpeg-h263-mp3-zeroed-pipe").write_bytes(limited(0, 0, kind=1) + zeroed)
    (CORPUS / "ffmpeg-h263-mp3-zeroed-read-fails").write_bytes(
        limited(0, middle + 400, kind=2) + zeroed
    )
    # The other codecs, and a full device under the audio file of some.
    others = ("ffmpeg-h264-aac", "hand-aac", "hand-pcm", "hand-speex", "ffmpeg-h263-nellymoser")
    others += ("hand-command-frames",)
    others += ("ffmpeg-screen-video", "ffmpeg-screen-video-2")
    for name in others + ("ffmpeg-adpcm", "ffmpeg-pcm", "ffmpeg-alaw", "ffmpeg-speex"):
        (CORPUS / f"{name}-all-codecs").write_bytes(ALL_CODECS + seeds[name])
    for name in ("hand-pcm", "ffmpeg-speex", "ffmpeg-h263-nellymoser"):
        (CORPUS / f"{name}-all-codecs-limit").write_bytes(
            limited(1, 70, all_codecs=True) + seeds[name]
        )
    (CORPUS / "ffmpeg-screen-video-all-codecs-limit").write_bytes(
        limited(2, 300, all_codecs=True) + seeds["ffmpeg-screen-video"]
    )


if __name__ == "__main__":
    main()
