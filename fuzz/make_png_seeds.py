#!/usr/bin/env python3
"""Writes the PNG reader's fuzz seeds into fuzz/png_seeds/: a tiny image of
every colour type and depth, plain and interlaced, with a transparent colour,
in stored (uncompressed) and compressed data, in one or several chunks.

    fuzz/make_png_seeds.py [folder]
"""
import os
import struct
import sys
import zlib

SIGNATURE = b'\x89PNG\r\n\x1a\n'
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
NAMES = {0: 'grey', 2: 'rgb', 3: 'palette', 4: 'greyalpha', 6: 'rgba'}
DEPTHS = {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}
# Adam7: first column, first row, column step, row step of each pass
PASSES = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))


def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)


def pack_row(samples, depth):
    if depth == 16:
        return b''.join(struct.pack('>H', s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out, bits, acc = bytearray(), 0, 0
    for s in samples:
        acc = acc << depth | s
        bits += depth
        if bits == 8:
            out.append(acc)
            bits, acc = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def filtered(rows, bpp, first_filter):
    """Each row with its filter (the filters taken in turn)."""
    out, prev = bytearray(), None
    for y, row in enumerate(rows):
        f = (first_filter + y) % 5
        prev = prev if prev is not None else bytes(len(row))
        line = bytearray()
        for i, x in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                x -= a
            elif f == 2:
                x -= b
            elif f == 3:
                x -= (a + b) // 2
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                x -= a if pa <= pb and pa <= pc else b if pb <= pc else c
            line.append(x & 0xFF)
        out += bytes([f]) + line
        prev = row
    return bytes(out)


def image(kind, depth, interlaced, transparent, level, pieces, width=5, height=4):
    channels = CHANNELS[kind]
    most = (1 << depth) - 1
    samples = [[[(x * 7 + y * 5 + k * 3) * (most // 15 or 1) % (most + 1) for k in range(channels)]
                for x in range(width)] for y in range(height)]
    bpp = max(1, channels * depth // 8)
    if interlaced:
        raw = b''
        for x0, y0, dx, dy in PASSES:
            xs, ys = range(x0, width, dx), range(y0, height, dy)
            if not xs or not ys:
                continue
            rows = [pack_row([s for x in xs for s in samples[y][x]], depth) for y in ys]
            raw += filtered(rows, bpp, x0 + y0)
    else:
        rows = [pack_row([s for x in range(width) for s in samples[y][x]], depth) for y in range(height)]
        raw = filtered(rows, bpp, 0)
    data = zlib.compress(raw, level)
    out = SIGNATURE + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, depth, kind, 0, 0, int(interlaced)))
    if kind == 3:
        out += chunk(b'PLTE', bytes((i * 37 + k * 91) & 0xFF for i in range(most + 1) for k in range(3)))
    if transparent:
        if kind == 3:
            out += chunk(b'tRNS', bytes([0, 128, 7])[:most + 1])
        elif kind == 0:
            out += chunk(b'tRNS', struct.pack('>H', min(most, 3)))
        else:
            out += chunk(b'tRNS', struct.pack('>HHH', min(most, 3), 0, 0))
    out += chunk(b'tEXt', b'Comment\0seed')
    step = -(-len(data) // pieces)
    for i in range(0, len(data), step):
        out += chunk(b'IDAT', data[i:i + step])
    return out + chunk(b'IEND', b'')


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), 'png_seeds')
    os.makedirs(folder, exist_ok=True)
    for kind, depths in DEPTHS.items():
        for depth in depths:
            # stored data too: a mutation then changes the rows themselves
            for interlaced, level in ((False, 9), (False, 0), (True, 0 if depth < 8 else 9)):
                transparent = kind in (0, 2, 3) and interlaced
                name = '%s%d%s%s%s.png' % (NAMES[kind], depth, '-interlaced' if interlaced else '',
                                           '-transparent' if transparent else '', '-stored' if level == 0 else '')
                with open(os.path.join(folder, name), 'wb') as f:
                    f.write(image(kind, depth, interlaced, transparent, level, 3 if depth == 8 else 1))


if __name__ == '__main__':
    main()
