#include "formats/Png.h"

#include <png.h>
#include <pthread.h>
#include <zlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef VANTOREL_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <vector>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/LargePages.h"
#include "core/ThreadPool.h"
#include "formats/DeflateScan.h"

namespace vhost {

namespace {
// Bytes written one after another through the output's descriptor, small
// pieces (chunk heads, libpng's rows) gathered first.
struct Sink {
    static constexpr size_t kGathered = size_t{64} << 10;
    explicit Sink(int descriptor) : out(descriptor) {}
    OutputBytes out;
    uint64_t at = 0;
    std::vector<uint8_t> pending;

    bool put(const void* bytes, size_t n) {
        if (out.failure) return false;
        const auto* p = static_cast<const uint8_t*>(bytes);
        if (pending.size() + n <= kGathered) {
            pending.insert(pending.end(), p, p + n);
            return true;
        }
        return flush() && write(p, n);
    }
    // False once a write failed.
    bool flush() {
        if (out.failure) return false;
        const bool ok = write(pending.data(), pending.size());
        pending.clear();
        return ok;
    }

private:
    bool write(const uint8_t* p, size_t n) {
        if (n == 0) return true;
        if (!out.put(at, p, n)) return false;
        at += n;
        return true;
    }
};

// A path opened for writing as it is asked (created, or emptied), for the
// writers that take one.
bool writeAtPath(const std::string& path, std::string* error, const std::function<bool(const OpenOutput&)>& write) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (error) *error = "cannot open " + path + " for writing: " + std::strerror(errno);
        return false;
    }
    bool ok = write(OpenOutput{fd, path});
    if (::close(fd) != 0 && ok) {
        if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
        ok = false;
    }
    return ok;
}

// libpng's messages become the reason of the refusal instead of lines on
// stderr; its warnings leave the read going and are not shown.
void onPngError(png_structp png, png_const_charp text) {
    if (auto* reason = static_cast<std::string*>(png_get_error_ptr(png))) *reason = text ? text : "";
    png_longjmp(png, 1);
}
void onPngWarning(png_structp, png_const_charp) {}

// One strip of rows, filtered and deflated into a raw deflate stream that
// ends on a byte boundary (sync flush), so strips can be joined.
struct Strip {
    std::unique_ptr<uint8_t[]> z;  // the compressed bytes, copied from the deflater's buffer
    size_t capacity = 0;           // of z, kept for the strips of later batches
    size_t bytes = 0;
    uLong adler = 1;
    size_t rawBytes = 0;
    bool ok = false;
};

// Checksums with the SIMD routines of libdeflate where it is there: the
// same values as zlib's, the CRC about twice and Adler-32 several times as fast.
inline uLong crcOf(uLong crc, const uint8_t* p, size_t n) {
#ifdef VANTOREL_HAVE_LIBDEFLATE
    return libdeflate_crc32(static_cast<uint32_t>(crc), p, n);
#else
    for (; n > 0; p += 1u << 30, n -= std::min<size_t>(n, 1u << 30))
        crc = crc32(crc, p, static_cast<uInt>(std::min<size_t>(n, 1u << 30)));
    return crc;
#endif
}
inline uLong adlerOf(uLong adler, const uint8_t* p, size_t n) {
#ifdef VANTOREL_HAVE_LIBDEFLATE
    return libdeflate_adler32(static_cast<uint32_t>(adler), p, n);
#else
    return adler32(adler, p, static_cast<uInt>(n));
#endif
}

inline uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

void filterRow(int filter, int bpp, const uint8_t* cur, const uint8_t* prev, size_t n, uint8_t* out,
               uint8_t* spare = nullptr) {
    if (filter == 5) {
        // each row with the filter whose bytes are smallest as signed values
        // (the usual heuristic): a third smaller files than one fixed filter
        long best = -1;
        for (int f : {0, 1, 2, 4}) {
            filterRow(f, bpp, cur, prev, n, spare);
            long sum = 0;
            for (size_t i = 1; i <= n; ++i) sum += spare[i] < 128 ? spare[i] : 256 - spare[i];
            if (best < 0 || sum < best) {
                best = sum;
                std::copy(spare, spare + n + 1, out);
            }
        }
        return;
    }
    out[0] = static_cast<uint8_t>(filter);
    uint8_t* o = out + 1;
    switch (filter) {
    case 1:
        for (size_t i = 0; i < n; ++i) o[i] = static_cast<uint8_t>(cur[i] - (i >= size_t(bpp) ? cur[i - bpp] : 0));
        break;
    case 2:
        for (size_t i = 0; i < n; ++i) o[i] = static_cast<uint8_t>(cur[i] - prev[i]);
        break;
    case 4:
        for (size_t i = 0; i < n; ++i) {
            const int a = i >= size_t(bpp) ? cur[i - bpp] : 0, c = i >= size_t(bpp) ? prev[i - bpp] : 0;
            o[i] = static_cast<uint8_t>(cur[i] - paeth(a, prev[i], c));
        }
        break;
    default: std::copy(cur, cur + n, o); break;
    }
}

// What one writing thread reuses from strip to strip: its deflate stream and
// row buffers (new ones per strip cost more than the smaller strips' work).
struct Deflater {
    z_stream zs{};
    bool open = false;
    std::vector<uint8_t> prev, cur, filtered, spare;
    // room for the largest compressed strip, not cleared: deflate touches only
    // what it writes (a bound-sized buffer per strip would take fresh pages)
    std::unique_ptr<uint8_t[]> out;
    size_t outCapacity = 0;
    Deflater(size_t rowBytes, const PngCompression& c)
        : prev(rowBytes), cur(rowBytes), filtered(rowBytes + 1), spare(rowBytes + 1) {
        open = deflateInit2(&zs, c.level, Z_DEFLATED, -15, 8, c.rle ? Z_RLE : Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater() {
        if (open) deflateEnd(&zs);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
};

void compressStrip(int y0, int y1, bool last, size_t rowBytes, int bpp, const PngRow& row,
                   const PngCompression& c, Deflater& d, Strip* s) {
    try {
        if (!d.open || deflateReset(&d.zs) != Z_OK) return;
        std::fill(d.prev.begin(), d.prev.end(), uint8_t{0});
        if (y0 > 0 && c.filter != 0 && c.filter != 1) row(y0 - 1, d.prev.data());
        // without a stream deflateBound gives its largest bound, for any level
        const size_t bound = deflateBound(nullptr, static_cast<uLong>((rowBytes + 1) * (y1 - y0))) + 64;
        if (d.outCapacity < bound) {
            d.out.reset();
            d.out.reset(new uint8_t[bound]);
            d.outCapacity = bound;
        }
        z_stream& zs = d.zs;
        zs.next_out = d.out.get();
        zs.avail_out = static_cast<uInt>(bound);
        int rc = Z_OK;
        for (int y = y0; y < y1 && rc == Z_OK; ++y) {
            row(y, d.cur.data());
            filterRow(c.filter, bpp, d.cur.data(), d.prev.data(), rowBytes, d.filtered.data(), d.spare.data());
            s->adler = adlerOf(s->adler, d.filtered.data(), d.filtered.size());
            s->rawBytes += d.filtered.size();
            zs.next_in = d.filtered.data();
            zs.avail_in = static_cast<uInt>(d.filtered.size());
            const bool end = y + 1 == y1;
            rc = deflate(&zs, end ? (last ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH);
            if (rc == Z_STREAM_END || (rc == Z_OK && zs.avail_in == 0)) rc = Z_OK;
            else rc = Z_BUF_ERROR;  // the bound was too small: never expected
            d.cur.swap(d.prev);
        }
        s->bytes = bound - zs.avail_out;
        if (s->capacity < s->bytes) {
            s->z.reset();
            s->z.reset(new uint8_t[s->bytes]);
            s->capacity = s->bytes;
        }
        std::copy(d.out.get(), d.out.get() + s->bytes, s->z.get());
        s->ok = rc == Z_OK;
    } catch (const std::bad_alloc&) {
        s->ok = false;
    }
}

void put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

bool chunk(Sink& f, const char* type, const uint8_t* data, size_t n) {
    uint8_t head[8];
    put32(head, static_cast<uint32_t>(n));
    std::copy(type, type + 4, head + 4);
    uLong crc = crcOf(0, head + 4, 4);
    if (n) crc = crcOf(crc, data, n);
    uint8_t tail[4];
    put32(tail, static_cast<uint32_t>(crc));
    return f.put(head, 8) && (n == 0 || f.put(data, n)) && f.put(tail, 4);
}

bool validRows(int width, int height, int bitDepth, const PngRow& row) {
    return width > 0 && height > 0 && (bitDepth == 8 || bitDepth == 16) && row;
}

}  // namespace

bool writePngRows(const std::string& path, int width, int height, int bitDepth, const PngRow& row, std::string* error,
                  const PngCompression& compression) {
    if (!validRows(width, height, bitDepth, row)) {
        if (error) *error = "invalid image";
        return false;
    }
    return writeAtPath(path, error, [&](const OpenOutput& file) {
        return writePngRows(file, width, height, bitDepth, row, error, compression);
    });
}

bool writePngRows(const OpenOutput& out, int width, int height, int bitDepth, const PngRow& row, std::string* error,
                  const PngCompression& compression) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!validRows(width, height, bitDepth, row)) return fail("invalid image");
    const int bpp = 4 * bitDepth / 8;
    const size_t rowBytes = static_cast<size_t>(width) * bpp;
    const int threads = iterateThreads();
    // strips of about 256 KB (at least 16 rows, at most 8 MB): enough to share
    // out, and the same for any number of threads, so the file is too
    const size_t wanted = ((size_t{256} << 10) + rowBytes - 1) / rowBytes;
    const size_t cap = std::max<size_t>(1, (size_t{8} << 20) / rowBytes);
    const int stripRows = static_cast<int>(std::max<size_t>(1, std::min({std::max<size_t>(wanted, 16), cap,
                                                                            static_cast<size_t>(height)})));
    const int strips = (height + stripRows - 1) / stripRows;

    Sink file(out.descriptor);
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t ihdr[13];
    put32(ihdr, static_cast<uint32_t>(width));
    put32(ihdr + 4, static_cast<uint32_t>(height));
    ihdr[8] = static_cast<uint8_t>(bitDepth);
    ihdr[9] = 6;  // RGBA
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    const uint8_t zhead[2] = {0x78, 0x01};  // deflate, 32K window; (0x7801 % 31 == 0)
    bool ok = file.put(signature, 8) && chunk(file, "IHDR", ihdr, 13) && chunk(file, "IDAT", zhead, 2);
    uLong adler = 1;
    // batches of strips: all of a frame-sized image at once, a bounded part of a huge one
    const int batch = std::min(strips, std::max(threads * 2, static_cast<int>((size_t{64} << 20) / (rowBytes * stripRows))));
    std::vector<Strip> done(static_cast<size_t>(batch));
    int batchFirst = 0;
    auto compressOne = [&](Deflater& d, int i) {
        const int s = batchFirst + i, y0 = s * stripRows, y1 = std::min(height, y0 + stripRows);
        compressStrip(y0, y1, s + 1 == strips, rowBytes, bpp, row, compression, d, &done[i]);
    };
    // on the host's threads: a deflate stream per worker, made where first needed
    std::vector<std::unique_ptr<Deflater>> deflaters(static_cast<size_t>(threads));
    auto compress = [&](int worker, A_long i) {
        if (worker < 0 || worker >= threads) return;  // left not ok: the write fails
        std::unique_ptr<Deflater>& d = deflaters[static_cast<size_t>(worker)];
        try {
            if (!d) d.reset(new Deflater(rowBytes, compression));
        } catch (const std::bad_alloc&) {
            return;
        }
        compressOne(*d, static_cast<int>(i));
    };
    for (int first = 0; ok && first < strips; first += batch) {
        const int n = std::min(batch, strips - first);
        for (int i = 0; i < n; ++i) {
            Strip& s = done[i];
            s.bytes = s.rawBytes = 0;
            s.adler = 1;
            s.ok = false;
        }
        batchFirst = first;
        parallelForWorkers(
            n, [](void* r, int worker, A_long i) { (*static_cast<decltype(compress)*>(r))(worker, i); }, &compress);
        for (int i = 0; ok && i < n; ++i) {
            ok = done[i].ok && chunk(file, "IDAT", done[i].z.get(), done[i].bytes);
            adler = adler32_combine(adler, done[i].adler, static_cast<z_off_t>(done[i].rawBytes));
        }
    }
    uint8_t tail[4];
    put32(tail, static_cast<uint32_t>(adler));
    ok = ok && chunk(file, "IDAT", tail, 4) && chunk(file, "IEND", nullptr, 0) && file.flush();
    return ok ? true : fail(cannotWrite(out, file.out, "not enough memory to compress it"));
}

namespace {
bool validImage(const Image& image) {
    return image.width > 0 && image.height > 0 && (image.bitDepth == 8 || image.bitDepth == 16) &&
           image.rgba.size() == static_cast<size_t>(image.width) * image.height * 4;
}

// libpng's output through the sink; a failure ends the write with the system's reason
void writeToSink(png_structp png, png_bytep bytes, size_t n) {
    if (!static_cast<Sink*>(png_get_io_ptr(png))->put(bytes, n)) png_error(png, "");
}
void flushNothing(png_structp) {}
}  // namespace

bool writePng(const std::string& path, const Image& image, std::string* error) {
    if (!validImage(image)) {
        if (error) *error = "invalid image";
        return false;
    }
    return writeAtPath(path, error, [&](const OpenOutput& file) { return writePng(file, image, error); });
}

bool writePng(const OpenOutput& out, const Image& image, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!validImage(image)) return fail("invalid image");
    Sink file(out.descriptor);
    std::string reason;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &reason, onPngError, onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return fail("out of memory");
    }
    const int bytes = image.bitDepth / 8;
    std::vector<png_byte> row(static_cast<size_t>(image.width) * 4 * bytes);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return fail(cannotWrite(out, file.out, reason));
    }
    png_set_write_fn(png, &file, writeToSink, flushNothing);
    png_set_IHDR(png, info, image.width, image.height, image.bitDepth, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        const uint16_t* src = &image.rgba[static_cast<size_t>(y) * image.width * 4];
        for (int i = 0; i < image.width * 4; ++i) {
            if (bytes == 1) {
                row[i] = static_cast<png_byte>(src[i]);
            } else {  // PNG stores 16-bit samples big-endian
                row[2 * i] = static_cast<png_byte>(src[i] >> 8);
                row[2 * i + 1] = static_cast<png_byte>(src[i] & 0xFF);
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file.flush() ? true : fail(cannotWrite(out, file.out, ""));
}

namespace {
uint32_t get32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The largest image side read.
constexpr uint32_t kMostSide = 16384;

std::string outOfRange(const std::string& path, uint32_t w, uint32_t h) {
    return path + " is " + std::to_string(w) + "x" + std::to_string(h) + " pixels: image files are read from 1 to " +
           std::to_string(kMostSide) + " pixels a side";
}
// The most a zlib stream inflates to per byte of it: a 258-byte match coded
// in two bits.
constexpr uint64_t kMostInflation = 1032;

// The most a file, and its rows inflated, take on the fast path.
constexpr size_t kMostPlain = size_t{256} << 20;

// Whether a header (IHDR's 13 bytes) is one of the common files: not
// interlaced; grey or RGB, with or without alpha, in 8 or 16 bits; rows that
// inflate to kMostPlain at most.
[[maybe_unused]] bool plainHeader(const uint8_t* ihdr) {
    const uint32_t w = get32(ihdr), h = get32(ihdr + 4);
    const int depth = ihdr[8], type = ihdr[9];
    if (ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] != 0) return false;  // methods, interlace
    if ((depth != 8 && depth != 16) || (type != 0 && type != 2 && type != 4 && type != 6)) return false;
    if (w == 0 || h == 0 || w > kMostSide || h > kMostSide) return false;
    const int channels = type == 0 ? 1 : type == 2 ? 3 : type == 4 ? 2 : 4;
    return (uint64_t{w} * channels * depth / 8 + 1) * h <= kMostPlain;
}

// A signature and a header chunk.
[[maybe_unused]] constexpr uint64_t kLeastPng = 8 + 25;

// How a file of that header (IHDR's 13 bytes) and size is read: the one
// decision of the readers, and of what a read is counted to take.
PngRead readOf(const uint8_t* ihdr, uint64_t fileBytes) {
#ifdef VANTOREL_HAVE_LIBDEFLATE
    if (fileBytes >= kLeastPng && fileBytes <= kMostPlain && plainHeader(ihdr)) return PngRead::Whole;
#else
    (void)ihdr, (void)fileBytes;
#endif
    return PngRead::Stream;
}

// A file's bytes read by position, through a buffer: the chunks' heads of a
// file of many small chunks cost no call each. The descriptor's own position
// is left alone: another thread may read the same file.
class Positioned {
public:
    explicit Positioned(int fd) : fd_(fd) {}
    // false when the file has fewer than n bytes there, or cannot be read (failed())
    bool get(uint64_t at, size_t n, uint8_t* out) {
        if (n > sizeof buffer_) return direct(at, n, out);
        if (at < start_ || at + n > start_ + filled_) {
            const ssize_t got = ::pread(fd_, buffer_, sizeof buffer_, static_cast<off_t>(at));
            if (got < 0) return !(failed_ = true);
            start_ = at;
            filled_ = static_cast<size_t>(got);
            if (n > filled_) return false;
        }
        std::memcpy(out, buffer_ + (at - start_), n);
        return true;
    }
    bool failed() const { return failed_; }

private:
    bool direct(uint64_t at, size_t n, uint8_t* out) {
        for (size_t got = 0; got < n;) {
            const ssize_t k = ::pread(fd_, out + got, n - got, static_cast<off_t>(at + got));
            if (k < 0) return !(failed_ = true);
            if (k == 0) return false;
            got += static_cast<size_t>(k);
        }
        return true;
    }

    int fd_;
    bool failed_ = false;
    uint64_t start_ = 0;
    size_t filled_ = 0;
    uint8_t buffer_[size_t{64} << 10];
};

// The file as far as its image data, from the chunks' heads: the size and
// layout, and the image data's length. Refuses a file whose chunks run past
// its end before the image data is whole, or whose image data cannot hold its
// pixels, before any memory is taken for them.
bool readLayout(int fd, const std::string& path, PngSize* size, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    auto damaged = [&](const std::string& why) { return fail(path + " is damaged: " + why); };
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail("cannot read " + path);
    const uint64_t fileBytes = static_cast<uint64_t>(st.st_size);
    std::unique_ptr<Positioned> file(new Positioned(fd));
    uint8_t head[8 + 13];
    if (!file->get(8, sizeof head, head) || get32(head) != 13 || std::memcmp(head + 4, "IHDR", 4) != 0)
        return damaged("it does not start with its header");
    const uint8_t* ihdr = head + 8;
    const uint32_t w = get32(ihdr), h = get32(ihdr + 4);
    const int depth = ihdr[8], type = ihdr[9];
    if (w == 0 || h == 0 || w > kMostSide || h > kMostSide) return fail(outOfRange(path, w, h));
    // the samples of a pixel for each colour type, and the depths it allows
    int channels = 0;
    const bool low = depth == 1 || depth == 2 || depth == 4, wide = depth == 8 || depth == 16;
    switch (type) {
    case 0: channels = low || wide ? 1 : 0; break;
    case 2: channels = wide ? 3 : 0; break;
    case 3: channels = low || depth == 8 ? 1 : 0; break;
    case 4: channels = wide ? 2 : 0; break;
    case 6: channels = wide ? 4 : 0; break;
    default: break;
    }
    if (channels == 0 || ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] > 1) return damaged("invalid header");
    // the chunks up to the end of the image data, whole within the file; a
    // later data chunk cut off ends it, for the decoder to judge
    uint64_t at = 8 + 12 + 13, dataBytes = 0;
    bool inData = false, cut = false;
    for (;;) {
        uint8_t chunk[8];
        if (!file->get(at, 8, chunk)) {
            if (inData) break;  // its data is whole: what follows is the decoder's
            return damaged("it ends before its image data");
        }
        const uint32_t n = get32(chunk);
        const bool isData = std::memcmp(chunk + 4, "IDAT", 4) == 0;
        const bool whole = n <= 0x7FFFFFFFu && at + 12 + n <= fileBytes;
        // after the image data, a chunk is read only when the stream needs
        // more: even one not wholly in the file is the decoder's to judge
        cut = inData && isData && !whole;
        if (inData && (!isData || !whole)) break;
        if (!whole) return damaged("it ends before its image data");
        if (!isData && std::memcmp(chunk + 4, "IEND", 4) == 0) return damaged("it has no image data");
        dataBytes += isData ? n : 0;
        inData = isData;
        at += 12 + uint64_t{n};
    }
    // every pixel's samples, at least: rows (and passes) add their filter bytes
    const uint64_t samples = uint64_t{w} * h * channels * depth / 8;
    if (samples > kMostInflation * dataBytes)
        return damaged(cut ? "it ends before its image data"
                           : std::to_string(dataBytes) + " bytes of image data cannot hold " + std::to_string(w) +
                                 "x" + std::to_string(h) + " pixels");
    size->width = static_cast<int>(w);
    size->height = static_cast<int>(h);
    size->bitDepth = depth == 16 ? 16 : 8;
    size->channels = channels;
    size->interlaced = ihdr[12] != 0;
    size->fileBytes = fileBytes;
    size->read = readOf(ihdr, fileBytes);
    return true;
}

// The file's signature read.
bool pngSignature(const InputFile& file, std::string* error) {
    png_byte sig[8];
    if (file.readAt(0, sig, 8) != 8 || png_sig_cmp(sig, 0, 8)) {
        if (error) *error = file.path() + " is not a PNG file";
        return false;
    }
    return true;
}

// The same, and its layout read.
bool pngHead(const InputFile& file, PngSize* size, std::string* error) {
    return pngSignature(file, error) && readLayout(file.descriptor(), file.path(), size, error);
}

// A path opened for the readers that take one.
bool openInput(const std::string& path, InputFile* file, std::string* error) {
    std::string why;
    if (file->open(path, &why)) return true;
    if (error) *error = path + ": " + why;
    return false;
}
}  // namespace

bool readPngSize(const InputFile& file, PngSize* size, std::string* error) { return pngHead(file, size, error); }

bool readPngSize(const std::string& path, PngSize* size, std::string* error) {
    InputFile file;
    return openInput(path, &file, error) && readPngSize(file, size, error);
}

#ifdef VANTOREL_HAVE_LIBDEFLATE
namespace {

// Undoes the row's filter in place (prev: the row above, unfiltered, or zeros).
bool unfilter(int filter, int bpp, uint8_t* cur, const uint8_t* prev, size_t n) {
    switch (filter) {
    case 0: return true;
    case 1:
        for (size_t i = bpp; i < n; ++i) cur[i] = static_cast<uint8_t>(cur[i] + cur[i - bpp]);
        return true;
    case 2:
        for (size_t i = 0; i < n; ++i) cur[i] = static_cast<uint8_t>(cur[i] + prev[i]);
        return true;
    case 3:
        for (size_t i = 0; i < n; ++i)
            cur[i] = static_cast<uint8_t>(cur[i] + ((i >= size_t(bpp) ? cur[i - bpp] : 0) + prev[i]) / 2);
        return true;
    case 4:
        for (size_t i = 0; i < n; ++i) {
            const int a = i >= size_t(bpp) ? cur[i - bpp] : 0, c = i >= size_t(bpp) ? prev[i - bpp] : 0;
            cur[i] = static_cast<uint8_t>(cur[i] + paeth(a, prev[i], c));
        }
        return true;
    default: return false;
    }
}

// The stack of the thread that checks a large stream.
constexpr size_t kCheckStack = size_t{64} << 10;
static_assert(kCheckStack <= kPngCheckThreadBytes, "the read's budget counts the check thread's stack");

// The deflate check of a stream, run beside its inflate.
struct BesideCheck {
    const uint8_t* p;
    size_t n;
    bool takes = false;
    static void* run(void* self) {
        auto* c = static_cast<BesideCheck*>(self);
        c->takes = zlibTakesDeflate(c->p, c->n);
        return nullptr;
    }
};

// What the fast path made of a file.
enum class Plain {
    Read,      // the rows are given
    Other,     // not a common file, or odd: libpng's to read (nothing given yet)
    Failed,    // the file could not be read whole: the reason is given
};

// Memory of the reader's own for a whole file: large pages for a file of a
// large page or more, the heap for a smaller one (a mapping of its own, and
// the calls that trim and give it back, cost more than reading it).
class Anonymous {
public:
    explicit Anonymous(size_t n)
        : p_(n < kLargePage ? new (std::nothrow) uint8_t[n] : mapLargePages(n)), n_(n) {}
    ~Anonymous() { reset(); }
    Anonymous(const Anonymous&) = delete;
    Anonymous& operator=(const Anonymous&) = delete;
    explicit operator bool() const { return p_ != nullptr; }
    uint8_t* get() const { return p_; }
    void reset() {
        if (n_ < kLargePage) delete[] p_;
        else unmapPages(p_, n_);
        p_ = nullptr;
    }

private:
    uint8_t* p_;
    size_t n_;
};

// The whole file in memory of the reader's own: a file that ends early, or
// whose size or modification time is not the same once read, is refused,
// where a mapping of it would fault.
bool readWhole(int fd, const struct stat& st, const std::string& path, uint8_t* out, std::string* error) {
    const size_t size = static_cast<size_t>(st.st_size);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, out + got, size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (error) *error = "cannot read " + path;
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    struct stat now {};
    if (got < size || ::fstat(fd, &now) != 0 || now.st_size != st.st_size ||
        now.st_mtim.tv_sec != st.st_mtim.tv_sec || now.st_mtim.tv_nsec != st.st_mtim.tv_nsec) {
        if (error) *error = path + " changed while it was read";
        return false;
    }
    return true;
}

// The common files (plainHeader's; no palette or transparent colour)
// inflated whole by libdeflate and unfiltered here: up to twice as fast as
// libpng's stream, and the same rows. Anything else, and anything the least
// odd in the file (a bad checksum, a stray chunk), is Other before `begin`,
// for libpng to read (and refuse) as ever; what the header tells, before the
// file is read.
Plain readPlainPng(int fd, const std::string& path, const std::function<void(int width, int height, int bitDepth)>& begin,
                   const PngRowIn& row, const PngRoom& room, std::string* error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_size) < kLeastPng)
        return Plain::Other;
    uint8_t head[8 + 13];
    if (::pread(fd, head, sizeof head, 8) != static_cast<ssize_t>(sizeof head) ||
        std::memcmp(head + 4, "IHDR", 4) != 0 || readOf(head + 8, static_cast<uint64_t>(st.st_size)) != PngRead::Whole)
        return Plain::Other;
    Anonymous whole(static_cast<size_t>(st.st_size));
    if (!whole) return Plain::Other;
    if (!readWhole(fd, st, path, whole.get(), error)) return Plain::Failed;
    struct View {
        uint8_t* p;
        size_t n;
        size_t size() const { return n; }
        uint8_t& operator[](size_t i) const { return p[i]; }
    } const file{whole.get() + 8, static_cast<size_t>(st.st_size) - 8};
    // chunks up to the end of the image data, every checksum right
    size_t at = 0;
    int chunks = 0;
    bool inData = false, dataDone = false;
    uint32_t w = 0, h = 0;
    int depth = 0, type = 0;
    uint8_t* zp = nullptr;  // the image data, its chunks joined where the first one is
    size_t zn = 0;
    while (!dataDone) {
        if (file.size() - at < 12) return Plain::Other;
        const uint32_t n = get32(&file[at]);
        if (n > 0x7FFFFFFFu || file.size() - at - 12 < n) return Plain::Other;
        const uint8_t* t = &file[at + 4];
        uint8_t* data = &file[at + 8];
        if (static_cast<uint32_t>(crcOf(0, t, size_t{n} + 4)) != get32(data + n)) return Plain::Other;
        // a type of four letters, as libpng insists
        for (int k = 0; k < 4; ++k)
            if (!((t[k] >= 'A' && t[k] <= 'Z') || (t[k] >= 'a' && t[k] <= 'z'))) return Plain::Other;
        at += 12 + size_t{n};
        const bool isData = std::memcmp(t, "IDAT", 4) == 0;
        if (chunks++ == 0) {
            // again on the bytes read: the file may have changed since
            if (std::memcmp(t, "IHDR", 4) != 0 || n != 13 || !plainHeader(data)) return Plain::Other;
            w = get32(data), h = get32(data + 4);
            depth = data[8], type = data[9];
        } else if (isData) {
            if (!inData) zp = data;
            else std::memmove(zp + zn, data, n);  // over the heads already read
            zn += n;
            inData = true;
        } else if (inData) {
            dataDone = true;  // libpng reads no further either
        } else if (!(t[0] & 0x20)) {
            return Plain::Other;  // a critical chunk: a palette, the end, or one unknown
        } else if (std::memcmp(t, "tRNS", 4) == 0) {
            return Plain::Other;
        }
    }
    const int channels = type == 0 ? 1 : type == 2 ? 3 : type == 4 ? 2 : 4;
    const int bpp = channels * depth / 8;
    const size_t rowBytes = static_cast<size_t>(w) * bpp;
    const size_t rawBytes = (rowBytes + 1) * h;
    // zlib, and so libpng, refuses a distance that reaches before the window
    // its header declares (CINFO), where libdeflate takes any: a stream whose
    // rows outgrow a window under 32 KB is libpng's to judge
    if (zn < 2 || ((zp[0] >> 4) < 7 && rawBytes > size_t{1} << ((zp[0] >> 4) + 8))) return Plain::Other;
    // RGBA rows go to the caller as they are: they may be inflated in its memory
    uint8_t* raw = type == 6 && room ? room(static_cast<int>(w), static_cast<int>(h), depth, rawBytes) : nullptr;
    std::unique_ptr<uint8_t[]> own;
    if (!raw) raw = (own = std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[rawBytes])).get();
    libdeflate_decompressor* d = raw ? libdeflate_alloc_decompressor() : nullptr;
    if (!d) return Plain::Other;
    // libdeflate takes a few codes zlib refuses: such a stream is libpng's.
    // The check decodes every symbol, as slow as the inflate itself (both
    // wait on their table look-ups): a large stream's runs beside it, on a
    // thread the user's count leaves idle, else after it.
    BesideCheck check{zp + 2, zn - 6};
    pthread_t checker{};
    bool beside = false;
    if (zn >= kPngCheckBeside && takeSpareThread()) {
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) == 0) {
            // a small stack of its own: a default one can be backed by a large page
            beside = pthread_attr_setstacksize(&attr, kCheckStack) == 0 &&
                     pthread_create(&checker, &attr, BesideCheck::run, &check) == 0;
            pthread_attr_destroy(&attr);
        }
        if (!beside) giveBackSpareThread();
    }
    const libdeflate_result rc = libdeflate_zlib_decompress(d, zp, zn, raw, rawBytes, nullptr);  // all written
    libdeflate_free_decompressor(d);
    if (beside) {
        pthread_join(checker, nullptr);
        giveBackSpareThread();
    } else {
        check.takes = rc == LIBDEFLATE_SUCCESS && zn >= 6 && zlibTakesDeflate(check.p, check.n);
    }
    const bool zlibTakes = check.takes;
    if (rc != LIBDEFLATE_SUCCESS || !zlibTakes) return Plain::Other;
    whole.reset();
    for (size_t y = 0; y < h; ++y)
        if (raw[y * (rowBytes + 1)] > 4) return Plain::Other;
    begin(static_cast<int>(w), static_cast<int>(h), depth);
    // as libpng gives them: grey spread to RGB, full alpha where there is none
    const int bytes = depth / 8;
    // the row above, unfiltered, kept here: the caller may write over it
    std::vector<uint8_t> prev(rowBytes), rgba(type == 6 ? 0 : static_cast<size_t>(w) * 4 * bytes);
    for (size_t y = 0; y < h; ++y) {
        uint8_t* cur = &raw[y * (rowBytes + 1) + 1];
        unfilter(cur[-1], bpp, cur, prev.data(), rowBytes);
        std::memcpy(prev.data(), cur, rowBytes);
        if (type == 6) {
            row(static_cast<int>(y), cur);
            continue;
        }
        uint8_t* o = rgba.data();
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = cur + static_cast<size_t>(x) * bpp;
            for (int k = 0; k < 3; ++k) {
                const uint8_t* c = type == 2 ? p + k * bytes : p;
                for (int b = 0; b < bytes; ++b) *o++ = c[b];
            }
            const uint8_t* a = type == 4 ? p + bytes : type == 6 ? p + 3 * bytes : nullptr;
            for (int b = 0; b < bytes; ++b) *o++ = a ? a[b] : 0xFF;
        }
        row(static_cast<int>(y), rgba.data());
    }
    return Plain::Read;
}
}  // namespace
#endif

namespace {
// libpng's reads, in turn from after the signature, by position.
struct PngStream {
    Positioned file;
    uint64_t at = 8;
    explicit PngStream(int fd) : file(fd) {}
};

// libpng reads no further than the image needs: a file that ends before
// that is refused as the layout check refuses one.
void readFile(png_structp png, png_bytep out, size_t n) {
    auto* s = static_cast<PngStream*>(png_get_io_ptr(png));
    if (!s->file.get(s->at, n, out)) png_error(png, s->file.failed() ? "Read Error" : "it ends before its image data");
    s->at += n;
}

bool libpngRows(int fd, const std::string& path, const std::function<void(int width, int height, int bitDepth)>& begin,
                const PngRowIn& row, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    struct Reader {
        png_structp png = nullptr;
        png_infop info = nullptr;
        ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
    } r;
    std::string reason;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reason, onPngError, onPngWarning);
    r.info = r.png ? png_create_info_struct(r.png) : nullptr;
    if (!r.png || !r.info) return fail("out of memory");
    std::unique_ptr<PngStream> stream(new (std::nothrow) PngStream(fd));
    if (!stream) return fail("out of memory");
    std::vector<png_byte> pixels;  // one row, or the whole image when interlaced
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(r.png))) return fail(path + " is damaged" + (reason.empty() ? "" : ": " + reason));
    png_structp png = r.png;
    png_infop info = r.info;
    png_set_read_fn(png, stream.get(), readFile);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    int depth = png_get_bit_depth(png, info);
    int type = png_get_color_type(png, info);
    if (w == 0 || h == 0 || w > kMostSide || h > kMostSide) return fail(outOfRange(path, w, h));
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (!(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_filler(png, depth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    if (interlaced) png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int outDepth = depth == 16 ? 16 : 8;
    const size_t rowBytes = png_get_rowbytes(png, info);
    // decoded rows go straight to the caller: no image-sized buffer in between
    begin(static_cast<int>(w), static_cast<int>(h), outDepth);
    if (interlaced) {
        pixels.resize(rowBytes * h);
        rows.resize(h);
        for (png_uint_32 y = 0; y < h; ++y) rows[y] = &pixels[y * rowBytes];
        png_read_image(png, rows.data());
        for (png_uint_32 y = 0; y < h; ++y) row(static_cast<int>(y), rows[y]);
    } else {
        pixels.resize(rowBytes);
        for (png_uint_32 y = 0; y < h; ++y) {
            png_read_row(png, pixels.data(), nullptr);
            row(static_cast<int>(y), pixels.data());
        }
    }
    return true;
}
}  // namespace

namespace {
// Besides the rows, a read through libpng takes its state and zlib's (the
// window included) and the stream's buffer of the file; one read whole takes
// libdeflate's decompressor.
constexpr uint64_t kStreamState = sizeof(PngStream) + (uint64_t{64} << 10);
constexpr uint64_t kWholeState = uint64_t{64} << 10;
// libpng's rows (the current one and the one above, in RGBA) are a little
// wider than the image's.
constexpr uint64_t kRowSlack = 256;
}  // namespace

PngReadBytes pngReadBytes(const PngSize& size) {
    const uint64_t w = static_cast<uint64_t>(std::max(size.width, 0)), h = static_cast<uint64_t>(std::max(size.height, 0));
    const uint64_t sample = size.bitDepth == 16 ? 2 : 1, rgbaRow = w * 4 * sample;
    // through libpng: a row handed on, or an interlaced image whole before its first row
    PngReadBytes b;
    b.before = kStreamState;
    b.beside = kStreamState + 2 * (rgbaRow + kRowSlack) +
               (size.interlaced ? (rgbaRow + sizeof(png_bytep)) * h : rgbaRow);
    if (size.read == PngRead::Stream) return b;
    // read whole: the file and its rows inflated, checked beside on a thread
    // of its own when large; then the rows unfiltered one at a time, the file
    // given back. Anything odd found in it is read again through libpng, as above.
    const uint64_t fileRow = w * static_cast<uint64_t>(size.channels) * sample, inflated = (fileRow + 1) * h;
    const uint64_t whole = size.fileBytes + kWholeState + (size.fileBytes >= kPngCheckBeside ? kPngCheckThreadBytes : 0);
    if (size.channels == 4) {
        // inflated in the caller's room, where its rows end up
        b.room = inflated;
        b.before = std::max(b.before, whole);
        b.beside = std::max(b.beside, fileRow);
    } else {
        b.before = std::max(b.before, whole + inflated);
        b.beside = std::max(b.beside, inflated + fileRow + rgbaRow);
    }
    return b;
}

bool readPngRowsLibpng(const InputFile& file, const std::function<void(int width, int height, int bitDepth)>& begin,
                       const PngRowIn& row, std::string* error, PngLayoutCheck layout) {
    PngSize size;
    const bool head = layout == PngLayoutCheck::First ? pngHead(file, &size, error) : pngSignature(file, error);
    return head && libpngRows(file.descriptor(), file.path(), begin, row, error);
}

bool readPngRowsLibpng(const std::string& path, const std::function<void(int width, int height, int bitDepth)>& begin,
                       const PngRowIn& row, std::string* error, PngLayoutCheck layout) {
    InputFile file;
    return openInput(path, &file, error) && readPngRowsLibpng(file, begin, row, error, layout);
}

bool readPngRows(const InputFile& file, const std::function<void(int width, int height, int bitDepth)>& begin,
                 const PngRowIn& row, std::string* error, const PngRoom& room) {
    PngSize size;
    if (!pngHead(file, &size, error)) return false;
    // libpng, where the fast path declines, reads the same descriptor
#ifdef VANTOREL_HAVE_LIBDEFLATE
    switch (readPlainPng(file.descriptor(), file.path(), begin, row, room, error)) {
    case Plain::Read: return true;
    case Plain::Failed: return false;
    case Plain::Other: break;
    }
#else
    (void)room;
#endif
    return libpngRows(file.descriptor(), file.path(), begin, row, error);
}

bool readPngRows(const std::string& path, const std::function<void(int width, int height, int bitDepth)>& begin,
                 const PngRowIn& row, std::string* error, const PngRoom& room) {
    InputFile file;
    return openInput(path, &file, error) && readPngRows(file, begin, row, error, room);
}

bool readPng(const std::string& path, Image* image, std::string* error) {
    Image img;
    const bool ok = readPngRows(
        path,
        [&](int w, int h, int depth) {
            img.width = w;
            img.height = h;
            img.bitDepth = depth;
            img.rgba.resize(static_cast<size_t>(w) * h * 4);
        },
        [&](int y, const uint8_t* p) {
            uint16_t* o = &img.rgba[static_cast<size_t>(y) * img.width * 4];
            for (int i = 0; i < img.width * 4; ++i)
                o[i] = img.bitDepth == 16 ? static_cast<uint16_t>(p[2 * i] << 8 | p[2 * i + 1]) : p[i];
        },
        error);
    if (ok) *image = std::move(img);
    return ok;
}

}  // namespace vhost
