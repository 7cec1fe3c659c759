#!/usr/bin/env python3
# Writes the demo's pictures (run from this folder after changing it; the results are checked in).
# Assets/ holds what the game ships with; ServerAssets/ the newer copies only the resource server has.
import math, struct, zlib
from pathlib import Path

ROOT = Path(__file__).parent
ASSETS = ROOT / "Assets/Quarzel/Assets"
SERVER = ROOT / "ServerAssets"


def png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a) with y = 0 the top row."""
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def framed(size, edge, frame, body, top=None):
    """A square with an edge-pixel frame; the upper half of the body may be lighter."""
    def pixel(x, y):
        if x < edge or y < edge or x >= size - edge or y >= size - edge:
            return frame
        return top if top and y < size // 2 else body
    return pixel


# Nine-sliced pieces: a 12-pixel border each (see the .png.json beside them).
png(ASSETS / "UI/Common/button.png", 48, 48,
    framed(48, 4, (24, 32, 64, 255), (60, 120, 215, 255), (84, 146, 235, 255)))
png(ASSETS / "UI/Common/panel.png", 48, 48, framed(48, 4, (190, 200, 235, 255), (28, 34, 60, 245)))
png(ASSETS / "UI/Common/white.png", 8, 8, lambda x, y: (255, 255, 255, 255))


def knob(x, y):
    d = math.hypot(x - 15.5, y - 15.5)
    a = max(0, min(255, int((15.5 - d) * 255)))
    return (250, 250, 250, a)


png(ASSETS / "UI/Common/knob.png", 32, 32, knob)

# The menu's background: dark blue at the top fading to plum at the bottom.
png(ASSETS / "UI/Menu/bg.png", 4, 128,
    lambda x, y: (18 + y * 42 // 127, 24 + y * 6 // 127, 48 + y * 32 // 127, 255))


def star(x, y):
    dx, dy = x - 31.5, 31.5 - y
    r, t = math.hypot(dx, dy), math.atan2(dy, dx) - math.pi / 2
    # A five-pointed outline: the radius swings between 13 and 30 around the turn.
    edge = 13 + 17 * abs(math.cos(2.5 * t)) ** 3
    return (255, 206, 64, 255) if r <= edge else (0, 0, 0, 0)


png(ASSETS / "UI/Menu/star.png", 64, 64, star)


def banner(body, stripe):
    return lambda x, y: stripe if (x + y) // 16 % 2 == 0 and 8 <= y < 56 else body


# The banner the game ships with (grey) and the newer one on the resource server (gold).
png(ASSETS / "UI/Menu/banner.png", 256, 64, banner((110, 112, 124, 255), (96, 98, 110, 255)))
png(SERVER / "UI/Menu/banner.png", 256, 64, banner((236, 176, 40, 255), (214, 150, 24, 255)))

# Four 32x32 gems side by side: red, green, blue, purple (cut by the .sprite files).
GEMS = [(220, 50, 60), (50, 190, 90), (60, 110, 230), (160, 70, 210)]


def gems(x, y):
    cx = x % 32 - 15.5
    d = abs(cx) + abs(y - 15.5)
    if d > 14:
        return (0, 0, 0, 0)
    r, g, b = GEMS[x // 32]
    lift = 50 if cx < 0 and y < 16 else 0
    return (min(255, r + lift), min(255, g + lift), min(255, b + lift), 255)


png(ASSETS / "Atlas/Items/gems.png", 128, 32, gems)
