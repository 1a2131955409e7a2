#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The memory a whole-picture save takes (WebP and AVIF through gdk-pixbuf),
beside what the program expects it to take before it begins one
(WholePictureSaveBytes in src/kit/memory_budget.cpp).

Each run is a real `textfx render picture` job saved as WebP or AVIF: the
resident size when the save's file is opened (the picture and what the job
holds then; the peak is reset there, since the load's may be higher) and the
process's peak resident size from then on (wait4's ru_maxrss); their
difference is the save's need above the picture. The program's expectation
is read from its own refusal with memory for the picture alone. Pictures: a photo-like
plasma (ImageMagick) and noise, which the encoders find hardest, at 6 and
24 MP, with the text "Hello" and a dense wrapped text (more edges to code).

    python3 bench/kit/picture/whole_picture_save.py [BUILD]   (BUILD: build/)

SIZES=6,24 (MP), FORMATS=webp,avif choose the runs.

Measured on this machine (gdk-pixbuf 2.42, libwebp 1.2.4, libavif 0.11 with
libaom; 15 shared cores), above the picture, in bytes a pixel, one run each:

    format  picture  text     6 MP   12 MP   24 MP
    webp    photo    Hello    10.4   10.6    10.5
    webp    photo    dense    14.6   14.2    14.6
    webp    noise    Hello    12.5   13.5    13.4
    webp    noise    dense    18.1   17.7    18.1
    avif    photo    Hello    24.1   22.0    21.0
    avif    photo    dense    25.3   23.1    22.0
    avif    noise    Hello    25.1   22.2    21.9
    avif    noise    dense    26.3   23.7    22.9

The need grows with the pixels, more with more edges to code (a dense text,
noise); the rest is the encoders' tables. The expectation taken from the
most of them: WebP 3 + 18 bytes a pixel and 16 MiB (0.83 of it measured at
most, for noise under a dense text at 24 MP; before: 3 + 4 and 8 MiB, which
that job outgrew 2.5 times, so that a 24 MP job let in under a memory limit
was killed there), AVIF 3 + 24 and 32 MiB (0.81 at most).
"""
import os
import subprocess
import sys
import tempfile
import time
import zlib
import struct

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
TEXTFX = os.path.realpath(os.path.join(BUILD, "textfx"))
DENSE = "鬱" * 300
MiB = 1 << 20


def write_noise(path, width, height):
    raw = b"".join(b"\0" + os.urandom(width * 3) for _ in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


def picture(kind, megapixels, folder):
    width, height = {6: (3000, 2000), 12: (4000, 3000), 24: (6000, 4000), 96: (12000, 8000)}[megapixels]
    path = os.path.join(folder, f"{kind}-{width}x{height}.png")
    if not os.path.exists(path):
        if kind == "noise":
            write_noise(path, width, height)
        else:
            subprocess.run(["convert-im6.q16", "-size", f"{width}x{height}", "-seed", "7", "plasma:", path], check=True)
    return path


def expected(source, pixels, output):
    """The program's expectation, from its refusal with memory enough for the picture alone, in bytes."""
    done = subprocess.run([TEXTFX, "render", "picture", "--picture", source, "--text", "a", "--output", output],
                          capture_output=True, text=True, env=dict(os.environ, TEXTFX_AVAILABLE_MEMORY=str(6 * pixels)))
    need = done.stderr.split("about ")[1].split(" MB")[0]
    return int(need) * MiB


def measured(source, text, output):
    """The save's need above what the job held when the save's file was opened, in bytes."""
    folder = os.path.dirname(output)
    args = [TEXTFX, "render", "picture", "--picture", source, "--text", text, "--wrap", "--output", output]
    job = subprocess.Popen(args, stdout=subprocess.DEVNULL)
    before = None
    ended = (0, 0, None)
    while before is None:
        ended = os.wait4(job.pid, os.WNOHANG)
        if ended[0]:
            break
        try:
            for fd in os.listdir(f"/proc/{job.pid}/fd"):
                target = os.readlink(f"/proc/{job.pid}/fd/{fd}")
                if target.startswith(folder + "/") and target != source:
                    # The peak from here on: the load's own may have been higher.
                    with open(f"/proc/{job.pid}/clear_refs", "w") as f:
                        f.write("5")
                    with open(f"/proc/{job.pid}/status") as f:
                        before = next(int(l.split()[1]) for l in f if l.startswith("VmRSS:")) * 1024
                    break
        except (FileNotFoundError, ProcessLookupError):
            pass  # a descriptor closed, or the process ended, while it was looked at
        time.sleep(0.001)
    _, status, usage = ended if ended[0] else os.wait4(job.pid, 0)
    job.returncode = status
    if status != 0 or before is None:
        raise RuntimeError(f"{args}: status {status}")
    return usage.ru_maxrss * 1024 - before


def main():
    sizes = [int(s) for s in os.environ.get("SIZES", "6,24").split(",")]
    formats = os.environ.get("FORMATS", "webp,avif").split(",")
    data = os.path.join(BUILD, "bench-data")
    os.makedirs(data, exist_ok=True)
    print(f"{'format':6}  {'picture':7}  {'text':5}  {'MP':>3}  {'measured':>12}  {'expected':>12}  {'ratio':>5}")
    with tempfile.TemporaryDirectory() as work:
        for megapixels in sizes:
            for kind in ("photo", "noise"):
                source = os.path.realpath(picture(kind, megapixels, data))
                for format in formats:
                    output = os.path.join(work, "out." + format)
                    pixels = int(megapixels * 1e6)
                    want = expected(source, pixels, output)
                    for name, text in (("Hello", "Hello"), ("dense", DENSE)):
                        got = measured(source, text, output)
                        print(f"{format:6}  {kind:7}  {name:5}  {megapixels:>3}  {got / MiB:6.0f} MiB {got / pixels:4.1f}"
                              f"  {want / MiB:6.0f} MiB {want / pixels:4.1f}  {got / want:5.2f}", flush=True)


if __name__ == "__main__":
    main()
