#!/usr/bin/env python3
# Writes an RGBA PNG of smooth colour noise with fine grain (a photo-like
# texture: PNG output of frames that show it compresses like real footage).
import math, random, struct, sys, zlib

def png(path, w, h, rows):
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
    raw = b"".join(b"\0" + r for r in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))

w, h = (int(a) for a in sys.argv[2:4]) if len(sys.argv) > 3 else (1024, 512)
rnd = random.Random(15)
rows = []
for y in range(h):
    r = bytearray()
    for x in range(w):
        u, v = x / w * 2 * math.pi, y / h * math.pi
        base = (0.5 + 0.25 * math.sin(3 * u + 2 * math.sin(v * 2)), 0.5 + 0.25 * math.sin(5 * v + u),
                0.5 + 0.25 * math.cos(2 * u - 3 * v))
        r += bytes(max(0, min(255, int(c * 255 + rnd.randint(-12, 12)))) for c in base) + b"\xff"
    rows.append(bytes(r))
png(sys.argv[1], w, h, rows)
