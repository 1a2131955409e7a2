# SPDX-License-Identifier: MIT
"""Big pictures for the render's tests, made quickly without an image library."""
import struct


def picture_rgb(width, height):
    """Pixels of varied colour, enough for the job to share out over many
    strips of the reader's and of the PNG writer's. The rows are windows
    into one long varied row: quick to make, no two rows alike."""
    long_row = bytes(40 + (i * 7 + (i // 3) * 13 + (i * i) % 97) % 200 for i in range(width * 3 * 4))
    rgb = bytearray()
    for y in range(height):
        offset = (y * 37 * 3) % (len(long_row) - width * 3)
        rgb += long_row[offset:offset + width * 3]
    return rgb


def write_bmp(path, width, height, rgb):
    """A 24-bit BMP: rows bottom up, BGR, each padded to 4 bytes."""
    pad = (4 - width * 3 % 4) % 4
    rows = bytearray()
    for y in reversed(range(height)):
        row = rgb[y * width * 3:(y + 1) * width * 3]
        row[0::3], row[2::3] = row[2::3], row[0::3]
        rows += row + b"\0" * pad
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + rows)
