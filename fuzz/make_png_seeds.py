#!/usr/bin/env python3
"""Writes the PNG reader's fuzz seeds into fuzz/png_seeds/: a tiny image of
every colour type and depth, plain and interlaced, with a transparent colour,
in stored (uncompressed) and compressed data, in one or several chunks; then
files whose zlib header declares a window smaller than their distances, and
files with odd bytes after complete image data. Those libpng refuses are
named refused-*.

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


def with_window(data, cinfo):
    """The zlib stream with another window size in its header."""
    cmf = cinfo << 4 | 8
    flg = data[1] & 0xE0
    flg |= 31 - (cmf << 8 | flg) % 31 if (cmf << 8 | flg) % 31 else 0
    return bytes([cmf, flg]) + data[2:]


def window_seeds():
    """Rows that repeat every 16 rows of 65 bytes: matches reach 1040 bytes
    back from a row's start. libpng refuses them under a window of 1 KB or
    less (CINFO 0-2), which libdeflate alone would not see."""
    out = {}
    for kind, name in ((0, 'grey8'), (6, 'rgba8')):
        channels = CHANNELS[kind]
        width = 64 // channels
        rows = [bytes((x * 37 + (y % 16) * 101 + (x * x * (y % 16 + 3)) // 7) & 0xFF for x in range(64))
                for y in range(48)]
        raw = b''.join(b'\0' + r for r in rows)
        data = zlib.compress(raw, 9)
        head = SIGNATURE + chunk(b'IHDR', struct.pack('>IIBBBBB', width, 48, 8, kind, 0, 0, 0))
        for cinfo in (0, 1, 2, 3):
            seed = head + chunk(b'IDAT', with_window(data, cinfo)) + chunk(b'IEND', b'')
            out['%swindow%d-%s.png' % ('refused-' if cinfo < 3 else '', cinfo, name)] = seed
        # a real stream of a 512-byte window: its distances fit
        small = zlib.compressobj(9, zlib.DEFLATED, 9)
        data = small.compress(raw) + small.flush()
        out['window1-fitting-%s.png' % name] = head + chunk(b'IDAT', data) + chunk(b'IEND', b'')
    return out


def tail_seeds():
    """What follows complete image data: libpng reads no chunk after the one
    its stream ends in, but reads that one whole and checks its CRC."""
    raw = b''.join(b'\0' + bytes((x * 5 + y * 11) & 0xFF for x in range(15)) for y in range(6))
    data = zlib.compress(raw, 9)
    head = SIGNATURE + chunk(b'IHDR', struct.pack('>IIBBBBB', 5, 6, 8, 2, 0, 0, 0))
    end = chunk(b'IEND', b'')

    def bad(c):
        return c[:-1] + bytes([c[-1] ^ 1])

    whole = head + chunk(b'IDAT', data)
    return {
        'after-data-an-idat-head-past-the-end.png': whole + struct.pack('>I', 1000) + b'IDAT',
        'after-data-an-idat-cut-off.png': whole + struct.pack('>I', 1000) + b'IDAT' + b'\1' * 20,
        'after-data-an-idat-of-a-huge-length.png': whole + struct.pack('>I', 0x90000000) + b'IDAT',
        'after-data-an-idat-with-a-bad-crc.png': whole + bad(chunk(b'IDAT', b'xyz')) + end,
        'after-data-a-cut-off-head.png': whole + b'\0\0',
        'after-data-the-end-with-a-bad-crc.png': whole + bad(end),
        'after-data-the-end-cut-off.png': whole + end[:7],
        'after-data-text-with-a-bad-crc.png': whole + bad(chunk(b'tEXt', b'a\0b')) + end,
        'after-data-text-past-the-end.png': whole + struct.pack('>I', 1000) + b'tEXt',
        'after-data-no-end.png': whole,
        'after-the-stream-more-bytes.png': head + chunk(b'IDAT', data + b'more') + end,
        'its-checksum-in-the-next-idat.png': head + chunk(b'IDAT', data[:-4]) + chunk(b'IDAT', data[-4:]) + end,
        'refused-its-checksum-in-an-idat-cut-off.png':
            head + chunk(b'IDAT', data[:-4]) + struct.pack('>I', 1000) + b'IDAT' + data[-4:],
        'refused-its-last-idat-with-a-bad-crc.png': head + bad(chunk(b'IDAT', data)) + end,
        'refused-its-only-idat-past-the-end.png': head + struct.pack('>I', len(data) + 100) + b'IDAT' + data,
    }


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
    for name, seed in {**window_seeds(), **tail_seeds()}.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(seed)


if __name__ == '__main__':
    main()
