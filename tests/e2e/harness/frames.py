# SPDX-License-Identifier: MIT
"""Frames: RGB pictures (screenshots, headless renderings, saved files),
read from PPM and PNG, compared, and written as PNG."""
import struct
import zlib

WIDTH, HEIGHT = 640, 480


class Frame:
    """An RGB picture: a screenshot or a headless rendering."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, bytes(rgb)

    @classmethod
    def from_ppm(cls, data):
        fields, i = [], 0
        while len(fields) < 4:
            while data[i:i + 1].isspace():
                i += 1
            if data[i:i + 1] == b"#":
                i = data.index(b"\n", i) + 1
                continue
            j = i
            while not data[j:j + 1].isspace():
                j += 1
            fields.append(data[i:j])
            i = j
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError(f"not a binary 8-bit PPM: {fields}")
        width, height = int(fields[1]), int(fields[2])
        rgb = data[i + 1:i + 1 + width * height * 3]
        if len(rgb) != width * height * 3:
            raise ValueError("PPM cut short")
        return cls(width, height, rgb)

    @classmethod
    def from_xwd(cls, data):
        """A window dump of xwd (X11's XWD, version 7): a true-colour Z pixmap."""
        header = struct.unpack(">25I", data[:100])
        (size, version, layout, _, width, height, _, byte_order, _, _, _, bits, line, _, red, green, blue,
         _, _, colours) = header[:20]
        if version != 7 or layout != 2 or bits not in (24, 32):
            raise ValueError(f"not a true-colour XWD dump: version {version}, format {layout}, {bits} bits")
        pixels = size + colours * 12
        if len(data) < pixels + line * height:
            raise ValueError("XWD cut short")
        step, order = bits // 8, "little" if byte_order == 0 else "big"
        shifts = [(mask, (mask & -mask).bit_length() - 1) for mask in (red, green, blue)]
        rgb = bytearray()
        for y in range(height):
            row = data[pixels + y * line:pixels + y * line + width * step]
            for x in range(0, width * step, step):
                value = int.from_bytes(row[x:x + step], order)
                rgb += bytes((value & mask) >> shift for mask, shift in shifts)
        return cls(width, height, rgb)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def is_uniform(self, colour):
        return self.rgb == bytes(colour) * (self.width * self.height)

    def differences(self, other, limit=5):
        """Up to `limit` (x, y, ours, theirs) where the frames differ."""
        if (self.width, self.height) != (other.width, other.height):
            return [("size", (self.width, self.height), (other.width, other.height))]
        found = []
        if self.rgb == other.rgb:
            return found
        for y in range(self.height):
            row = slice(y * self.width * 3, (y + 1) * self.width * 3)
            if self.rgb[row] == other.rgb[row]:
                continue
            for x in range(self.width):
                if self.pixel(x, y) != other.pixel(x, y):
                    found.append((x, y, self.pixel(x, y), other.pixel(x, y)))
                    if len(found) >= limit:
                        return found
        return found

    def scaled_down(self, factor):
        """Every factor x factor block as one pixel, or None when a block is not uniform."""
        width, height = self.width // factor, self.height // factor
        out = bytearray()
        for y in range(height):
            for x in range(width):
                block = {self.pixel(x * factor + dx, y * factor + dy) for dx in range(factor) for dy in range(factor)}
                if len(block) != 1:
                    return None
                out += bytes(block.pop())
        return Frame(width, height, out)

    def save_png(self, path):
        raw = b"".join(b"\0" + self.rgb[y * self.width * 3:(y + 1) * self.width * 3] for y in range(self.height))

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


BLACK = (0, 0, 0)


# PNG files as the program saves them, read with zlib alone: 8-bit greyscale,
# RGB, grey with alpha or RGBA, not interlaced, every filter type. Alpha is
# dropped; the program saves opaque pictures.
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


def glyph_shapes(frame, top, bottom, background):
    """The shapes of ink in rows top..bottom-1, one for each run of columns
    with ink, as the set of its pixels relative to the run's first column:
    a line's glyphs, where they stand apart. A face missing for a script
    draws each of its characters as one and the same box."""
    inked = [any(frame.pixel(x, y) != background for y in range(top, bottom)) for x in range(frame.width)]
    shapes, x = [], 0
    while x < frame.width:
        if not inked[x]:
            x += 1
            continue
        start = x
        while x < frame.width and inked[x]:
            x += 1
        shapes.append(frozenset((i - start, y) for i in range(start, x) for y in range(top, bottom)
                                if frame.pixel(i, y) != background))
    return shapes
