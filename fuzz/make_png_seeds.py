#!/usr/bin/env python3
"""Writes the PNG reader's fuzz seeds into fuzz/png_seeds/: a tiny image of
every colour type and depth, plain and interlaced, with a transparent colour,
in stored (uncompressed) and compressed data, in one or several chunks; then
files whose zlib header declares a window smaller than their distances,
files with odd bytes after complete image data, and deflate streams built
bit by bit whose codes libdeflate takes but zlib does not. Those libpng
refuses are named refused-*.

    fuzz/make_png_seeds.py [folder]
"""
import heapq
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


class Bits:
    """Deflate's bits, lowest first; Huffman codes go first bit first."""
    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0

    def put(self, v, n):
        self.acc |= (v & ((1 << n) - 1)) << self.n
        self.n += n
        while self.n >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.n -= 8

    def code(self, c, n):
        for i in range(n - 1, -1, -1):
            self.put(c >> i & 1, 1)

    def bytes(self):
        if self.n:
            self.put(0, 8 - self.n)
        return bytes(self.out)


def canonical(lens):
    count = [0] * 16
    for n in lens:
        count[n] += 1
    count[0], code, first = 0, 0, [0] * 16
    for n in range(1, 16):
        code = (code + count[n - 1]) << 1
        first[n] = code
    codes = {}
    for s, n in enumerate(lens):
        if n:
            codes[s] = (first[n], n)
            first[n] += 1
    return codes


def complete_lengths(symbols, total):
    """Huffman code lengths of equally frequent symbols: a complete code."""
    lens = [0] * total
    heap = [(1, i, [s]) for i, s in enumerate(symbols)]
    heapq.heapify(heap)
    while len(heap) > 1:
        a, b = heapq.heappop(heap), heapq.heappop(heap)
        for s in a[2] + b[2]:
            lens[s] += 1
        heapq.heappush(heap, (a[0] + b[0], a[1], a[2] + b[2]))
    return lens


LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227]
LENGTH_EXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4
FIXED_LENGTHS = [8] * 144 + [9] * 112 + [7] * 24 + [8] * 8
PRECODE_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]


def symbols(bits, items, lit, dist):
    """items: ('lit', byte), ('end',), ('run', n): n more of the last byte
    (distance 1), ('sym', code, symbol, extra bits, value), ('bits', value, n)."""
    for item in items:
        if item[0] == 'lit':
            bits.code(*lit[item[1]])
        elif item[0] == 'end':
            bits.code(*lit[256])
        elif item[0] == 'run':
            n = item[1]
            while n:
                m = min(n, 258) if n - min(n, 258) not in (1, 2) else n - 3
                if m == 258:
                    bits.code(*lit[285])
                else:
                    i = max(k for k in range(28) if LENGTH_BASE[k] <= m)
                    bits.code(*lit[257 + i])
                    bits.put(m - LENGTH_BASE[i], LENGTH_EXTRA[i])
                bits.code(*dist[0])
                n -= m
        elif item[0] == 'sym':
            bits.code(*(lit if item[1] == 'lit' else dist)[item[2]])
            bits.put(item[4], item[3])
        else:
            bits.put(item[1], item[2])


def fixed_block(bits, last, items):
    bits.put(last, 1)
    bits.put(1, 2)
    symbols(bits, items, canonical(FIXED_LENGTHS), canonical([5] * 32))


def stored_block(bits, last, data):
    bits.put(last, 1)
    bits.put(0, 2)
    bits.bytes()
    bits.put(len(data), 16)
    bits.put(~len(data) & 0xFFFF, 16)
    for b in data:
        bits.put(b, 8)


def dynamic_block(bits, last, lit_lens, dist_lens, items, lengths=None):
    """lengths: the code-length symbols sent, (symbol,) or (symbol, repeat)."""
    lengths = lengths or [(n,) for n in lit_lens + dist_lens]
    pre_lens = complete_lengths(sorted({item[0] for item in lengths}), 19)
    bits.put(last, 1)
    bits.put(2, 2)
    bits.put(len(lit_lens) - 257, 5)
    bits.put(len(dist_lens) - 1, 5)
    bits.put(19 - 4, 4)
    for s in PRECODE_ORDER:
        bits.put(pre_lens[s], 3)
    pre = canonical(pre_lens)
    for item in lengths:
        bits.code(*pre[item[0]])
        if item[0] > 15:
            bits.put(item[1] - {16: 3, 17: 3, 18: 11}[item[0]], {16: 2, 17: 3, 18: 7}[item[0]])
    symbols(bits, items, canonical(lit_lens), canonical(dist_lens + [0] * (32 - len(dist_lens))))


def deflate_seeds():
    """Deflate streams built bit by bit around what libdeflate takes and zlib
    refuses: more than 286 length or 30 distance codes declared; the fixed
    code's lengths 286, 287 and distances 30, 31 (to libdeflate length 258 and
    distance 24577); the second code of a one-symbol code; a match where there
    are no distance codes; code lengths repeated past their count. Each beside
    its like that both take."""
    rows = b''.join(b'\0' + bytes((x * 7 + y * 13) & 0xFF for x in range(16)) for y in range(4))
    out = {}

    def add(name, refused, bits, raw=rows, width=16):
        z = b'\x78\x01' + bits.bytes() + struct.pack('>I', zlib.adler32(raw))
        png = SIGNATURE + chunk(b'IHDR', struct.pack('>IIBBBBB', width, len(raw) // (width + 1), 8, 0, 0, 0, 0))
        out['%sdeflate-%s.png' % ('refused-' if refused else '', name)] = png + chunk(b'IDAT', z) + chunk(b'IEND', b'')

    def dynamic(lit_lens, dist_lens, items, lengths=None, last=1):
        bits = Bits()
        dynamic_block(bits, last, lit_lens, dist_lens, items, lengths)
        return bits

    literals = [('lit', b) for b in rows] + [('end',)]
    lit = complete_lengths(list(range(257)), 257)
    for extra in (0, 29, 30, 31):
        add('%d-length-codes' % (257 + extra), extra > 29, dynamic(lit + [0] * extra, [1, 1], literals))
    for extra in (28, 29, 30):
        add('%d-distance-codes' % (2 + extra), extra > 28, dynamic(lit, [1, 1] + [0] * extra, literals))
    # a run of 258 at distance 1 by the fixed code's length 285, 286 or 287
    run = b'\0' + b'\5' * 259
    for length in (285, 286, 287):
        bits = Bits()
        fixed_block(bits, 1, [('lit', 0), ('lit', 5), ('sym', 'lit', length, 0, 0), ('sym', 'dist', 0, 0, 0), ('end',)])
        add('fixed-length-code-%d' % length, length > 285, bits, run, 259)
    # 3 zeros from 24577 back by the fixed code's distance 29, 30 or 31
    zeros = bytes(128 * 200)
    for distance in (29, 30, 31):
        bits = Bits()
        fixed_block(bits, 1, [('lit', 0), ('run', len(zeros) - 4), ('sym', 'lit', 257, 0, 0),
                              ('sym', 'dist', distance, 13, 0), ('end',)])
        add('fixed-distance-code-%d' % distance, distance > 29, bits, zeros, 127)
    # an empty block whose only code, the end, is sent as 0 or as 1
    for bit in (0, 1):
        bits = Bits()
        dynamic_block(bits, 0, [0] * 256 + [1], [0], [('bits', bit, 1)])
        stored_block(bits, 1, rows)
        add('one-code-sent-as-%d' % bit, bit == 1, bits)
    # a match whose one distance code (distance 1) is sent as 0 or as 1
    runs = b'\0' + b'\5' * 16 + rows[17:]
    with_run = complete_lengths(list(range(257)) + [267], 268)
    for bit in (0, 1):
        items = [('lit', 0), ('lit', 5), ('sym', 'lit', 267, 1, 0), ('bits', bit, 1)] + [('lit', b) for b in rows[17:]] + [('end',)]
        add('one-distance-code-sent-as-%d' % bit, bit == 1, dynamic(with_run, [1], items), runs)
    items = [('lit', 0), ('lit', 5), ('sym', 'lit', 267, 1, 0), ('bits', 0, 1)] + [('lit', b) for b in rows[17:]] + [('end',)]
    add('a-match-without-distance-codes', True, dynamic(with_run, [0] * 30, items), runs)
    add('no-distance-codes', False, dynamic(lit, [0], literals))
    # code lengths repeated to their count, or past it
    sent = [(n,) for n in lit]
    add('lengths-repeated-to-their-end', False, dynamic(lit, [2] * 4, literals, sent + [(2,), (16, 3)]))
    add('lengths-repeated-past-their-end', True, dynamic(lit, [1, 1], literals, sent + [(1,), (16, 3)]))
    add('zeros-past-the-lengths-end', True, dynamic(lit, [1, 1, 0], literals, sent + [(1,), (1,), (17, 3)]))
    add('many-zeros-past-the-lengths-end', True, dynamic(lit, [1, 1, 0], literals, sent + [(1,), (1,), (18, 138)]))
    return out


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
    for name, seed in {**window_seeds(), **tail_seeds(), **deflate_seeds()}.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(seed)


if __name__ == '__main__':
    main()
