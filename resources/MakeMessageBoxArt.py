#!/usr/bin/env python3
# Writes the message box's artwork into art/ (run from this folder after changing it; the PNGs are checked in).
import math, struct, zlib
from pathlib import Path

ART = Path(__file__).parent / "art"


def png(name, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a) with y = 0 the top row."""
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
    (ART / name).write_bytes(data)


def sliced(name, frame, body, top):
    """A 48-pixel square with rounded corners and a 4-pixel frame, sliced with 12-pixel borders."""
    size, edge, r = 48, 4, 10
    def pixel(x, y):
        cx = min(max(x, r), size - 1 - r)
        cy = min(max(y, r), size - 1 - r)
        d = math.hypot(x - cx, y - cy)
        if d > r:
            return (0, 0, 0, 0)
        if d > r - edge or x < edge or y < edge or x >= size - edge or y >= size - edge:
            return frame
        return top if y < size // 2 else body
    png(name + ".png", size, size, pixel)
    (ART / (name + ".png.json")).write_text('{ "border": [12, 12, 12, 12], "pivot": [0.5, 0.5], "pixelsPerUnit": 100 }\n')


sliced("msgbox_panel", (214, 178, 96, 255), (34, 40, 70, 250), (44, 52, 88, 250))
sliced("msgbox_yes", (20, 70, 34, 255), (52, 158, 84, 255), (78, 186, 108, 255))
sliced("msgbox_no", (80, 24, 28, 255), (176, 64, 64, 255), (204, 90, 88, 255))


def close(x, y):
    """A round button with a light cross."""
    c, r = 27.5, 27
    d = math.hypot(x - c, y - c)
    if d > r:
        return (0, 0, 0, 0)
    if d > r - 3:
        return (214, 178, 96, 255)
    u, v = x - c, y - c
    if abs(u - v) < 3.2 and abs(u) < 12 or abs(u + v) < 3.2 and abs(u) < 12:
        return (240, 236, 226, 255)
    return (60, 44, 52, 255)


png("msgbox_close.png", 56, 56, close)
