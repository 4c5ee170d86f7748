"""Small bitmaps of a lit LED, as the component keeps beside itself for its LED prompts."""

import struct


def led_bitmap(color, size=(48, 36)):
    """A 24-bit BMP: a dark panel with one round LED of `color` (r, g, b) in the middle."""
    width, height = size
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            dx, dy = x - width / 2 + 0.5, y - height / 2 + 0.5
            distance = (dx * dx + dy * dy) ** 0.5
            if distance < height / 4:
                r, g, b = color
            elif distance < height / 4 + 3:
                r, g, b = (c // 3 for c in color)
            else:
                r, g, b = 52, 58, 66
            row += bytes((b, g, r))
        rows.append(bytes(row) + b"\0" * (stride - width * 3))
    pixels = b"".join(reversed(rows))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


GREEN = (40, 220, 90)
AMBER = (250, 170, 20)
