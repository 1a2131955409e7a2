"""Reads the PNG files the program saves, with zlib alone: 8-bit greyscale,
RGB, grey with alpha or RGBA, not interlaced, every filter type. Alpha is
dropped; the program saves opaque pictures."""
import struct
import zlib

from harness import Frame

SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 4: 2, 6: 4}  # colour type -> samples per pixel


def _chunks(data):
    i = len(SIGNATURE)
    while i + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[i:i + 8])
        body = data[i + 8:i + 8 + length]
        crc, = struct.unpack(">I", data[i + 8 + length:i + 12 + length])
        if len(body) != length or zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise ValueError(f"damaged PNG chunk {kind!r}")
        yield kind, body
        if kind == b"IEND":
            return
        i += 12 + length
    raise ValueError("PNG without an end")


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def _unfilter(raw, height, stride, bpp):
    rows, previous, i = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        if len(line) != stride:
            raise ValueError("PNG pixel data cut short")
        for x in range(stride):
            left = line[x - bpp] if x >= bpp else 0
            up = previous[x]
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                line[x] = (line[x] + _paeth(left, up, previous[x - bpp] if x >= bpp else 0)) & 255
            elif kind != 0:
                raise ValueError(f"unknown PNG filter {kind}")
        rows.append(line)
        previous = line
    return rows


def read_png(path):
    """The picture in the PNG file at `path`, as an RGB Frame."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(SIGNATURE):
        raise ValueError(f"{path} is not a PNG file")
    header, idat = None, b""
    for kind, body in _chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in CHANNELS or interlace:
        raise ValueError(f"unsupported PNG: depth {depth}, colour type {colour}, interlace {interlace}")
    bpp = CHANNELS[colour]
    rows = _unfilter(zlib.decompress(idat), height, width * bpp, bpp)
    rgb = bytearray()
    for line in rows:
        for x in range(width):
            pixel = line[x * bpp:(x + 1) * bpp]
            rgb += pixel[:3] if bpp >= 3 else bytes((pixel[0],) * 3)
    return Frame(width, height, rgb)
