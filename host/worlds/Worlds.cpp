// The live-world table of the headless host: every world it hands out, keyed
// by its pixel address, with its format; and pixel access for tests and
// programs.
#include "worlds/Worlds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <sstream>
#include <vector>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "core/ThreadPool.h"

namespace vhost {

namespace {
constexpr unsigned char kPattern = 0xCD;  // uncleared pixels and row padding
constexpr A_long kRowAlign = 64;
constexpr A_long kRowPad = 64;  // on top of the alignment: rowbytes never equals width * pixel size
}  // namespace

size_t bytesPerPixel(PF_PixelFormat f) {
    switch (f) {
    case PF_PixelFormat_ARGB32: return 4;
    case PF_PixelFormat_ARGB64: return 8;
    case PF_PixelFormat_ARGB128: return 16;
    default: return 0;
    }
}

const char* formatName(PF_PixelFormat f) {
    switch (f) {
    case PF_PixelFormat_ARGB32: return "ARGB32";
    case PF_PixelFormat_ARGB64: return "ARGB64";
    case PF_PixelFormat_ARGB128: return "ARGB128";
    default: return "unknown";
    }
}

// ---- the table ------------------------------------------------------------------

Worlds::Entry::~Entry() = default;

namespace {
Worlds* g_worlds = nullptr;  // the current host's table
}  // namespace

void attachWorlds(Host& h) { g_worlds = &h.ext<Worlds>(); }

Worlds& worlds() {
    Host::current();  // aborts without a host
    return *g_worlds;
}

namespace {
// Parts of a new world set up by one thread each: about a large page, whose
// first touch is one fault; threads sharing one wait on each other.
constexpr size_t kPartBytes = size_t{2} << 20;

struct InitJob {
    unsigned char* memory;
    size_t rowbytes, packed;
    A_long height;
    Worlds::Init init;
    A_long rows, partRows;
};

// One row: its pixels as asked, its padding patterned (a world without rows
// still has one row of memory, all padding).
void initRow(void* refcon, A_long y) {
    const InitJob& j = *static_cast<const InitJob*>(refcon);
    unsigned char* row = j.memory + static_cast<size_t>(y) * j.rowbytes;
    const size_t px = y < j.height ? j.packed : 0;
    if (j.init == Worlds::Init::Pattern) {
        std::memset(row, kPattern, j.rowbytes);
        return;
    }
    if (j.init == Worlds::Init::Clear || j.init == Worlds::Init::ClearRead) std::memset(row, 0, px);
    std::memset(row + px, kPattern, j.rowbytes - px);
}

void initPart(void* refcon, A_long k) {
    const InitJob& j = *static_cast<const InitJob*>(refcon);
    const A_long end = static_cast<A_long>(std::min<int64_t>(j.rows, (static_cast<int64_t>(k) + 1) * j.partRows));
    for (A_long y = k * j.partRows; y < end; ++y) initRow(refcon, y);
}
}  // namespace

int64_t Worlds::rowBytesFor(A_long width, PF_PixelFormat format) {
    const int64_t packed = static_cast<int64_t>(width) * static_cast<int64_t>(bytesPerPixel(format));
    return (packed + kRowAlign - 1) / kRowAlign * kRowAlign + kRowPad;
}

size_t Worlds::bytesFor(A_long width, A_long height, PF_PixelFormat format) {
    return static_cast<size_t>(rowBytesFor(width, format)) * static_cast<size_t>(std::max<A_long>(height, 1));
}

A_Err Worlds::create(A_long width, A_long height, PF_PixelFormat format, Init init, PF_EffectWorld* out) {
    if (!out) return PF_Err_BAD_CALLBACK_PARAM;
    std::memset(out, 0, sizeof *out);
    const size_t bpp = bytesPerPixel(format);
    if (!bpp || width < 0 || height < 0) return PF_Err_BAD_CALLBACK_PARAM;
    {
        std::unique_lock<std::shared_mutex> g(mu_);
        if (refuseSkip_ > 0) {
            --refuseSkip_;
        } else if (refuseN_ != 0) {
            if (refuseN_ > 0) --refuseN_;
            return PF_Err_OUT_OF_MEMORY;
        }
    }
    const int64_t packed = static_cast<int64_t>(width) * static_cast<int64_t>(bpp);
    const int64_t rowbytes = rowBytesFor(width, format);
    if (rowbytes > INT32_MAX) return PF_Err_OUT_OF_MEMORY;
    const size_t bytes = bytesFor(width, height, format);
    auto e = std::make_shared<Entry>();
    size_t mapped = 0;
    bool zero = false;
    unsigned char* p = blocks_.allocate(bytes, &mapped, &zero, init == Init::ClearRead);
    e->memory = std::unique_ptr<unsigned char[], WorldRelease>(p, WorldRelease{&blocks_, bytes, mapped});
    if (!e->memory) return PF_Err_OUT_OF_MEMORY;
    e->padding = kPattern;
    if ((init == Init::Clear || init == Init::ClearRead) && zero) {
        // a new mapping is zeros already, padding too: its pages are not
        // touched until used (a transparent layer the effect never reads costs nothing)
        e->padding = 0;
    } else {
        const A_long rows = std::max<A_long>(height, 1);
        const A_long partRows = static_cast<A_long>(std::max<int64_t>(1, static_cast<int64_t>(kPartBytes) / rowbytes));
        InitJob job{e->memory.get(), static_cast<size_t>(rowbytes), static_cast<size_t>(packed), height, init, rows,
                    partRows};
        // the first touch of fresh pages costs more than the writes: spread it
        parallelFor(static_cast<A_long>((static_cast<int64_t>(rows) + partRows - 1) / partRows), initPart, &job);
    }
    e->format = format;
    e->width = width;
    e->height = height;
    e->rowbytes = static_cast<A_long>(rowbytes);
    e->bytes = bytes;

    out->data = e->memory.get();
    out->rowbytes = e->rowbytes;
    out->width = width;
    out->height = height;
    out->extent_hint = PF_Rect{0, 0, width, height};
    out->pix_aspect_ratio = A_Ratio{1, 1};
    out->world_flags = PF_WorldFlag_WRITEABLE | (format != PF_PixelFormat_ARGB32 ? PF_WorldFlag_DEEP : 0);
    std::unique_lock<std::shared_mutex> g(mu_);
    table_[out->data] = std::move(e);
    return 0;
}

namespace {
// The pages of a world that look untouched since it was mapped (a cleared
// world on a new mapping): not resident, so reading them would fault every
// one of them in. A written page that was swapped out looks the same: only
// the padding check skips it, and release() drops the pages of a block given
// back as untouched.
class Untouched {
public:
    explicit Untouched(const Worlds::Entry& e) {
#ifndef _WIN32
        const size_t mapped = e.memory.get_deleter().mapped;
        page_ = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        if (e.padding != 0 || !mapped || !page_) return;
        base_ = e.memory.get();
        resident_.resize((mapped + page_ - 1) / page_);
        if (::mincore(const_cast<unsigned char*>(base_), mapped, resident_.data()) != 0) resident_.clear();
#else
        (void)e;
#endif
    }
    // no page touched at all
    bool all() const {
        return !resident_.empty() && std::none_of(resident_.begin(), resident_.end(), [](unsigned char r) { return r & 1; });
    }
    // every page of [from, to) untouched
    bool pages(const unsigned char* from, const unsigned char* to) const {
        if (resident_.empty() || from >= to) return false;
        for (size_t p = static_cast<size_t>(from - base_) / page_, last = static_cast<size_t>(to - 1 - base_) / page_;
             p <= last; ++p)
            if (resident_[p] & 1) return false;
        return true;
    }

private:
    const unsigned char* base_ = nullptr;
    size_t page_ = 0;
    std::vector<unsigned char> resident_;
};
}  // namespace

A_Err Worlds::dispose(PF_EffectWorld* w) {
    if (!w || !w->data) return PF_Err_BAD_CALLBACK_PARAM;
    std::shared_ptr<Entry> e;
    {
        std::unique_lock<std::shared_mutex> g(mu_);
        auto it = table_.find(w->data);
        if (it == table_.end()) return PF_Err_BAD_CALLBACK_PARAM;
        e = std::move(it->second);
        table_.erase(it);
    }
    disposals_.fetch_add(1, std::memory_order_release);
    {
        std::lock_guard<std::mutex> g(passMu_);
        if (passDepth_ > 0) retiredEntries_.push_back(e);
    }
    // writes past the end of a row land in its padding
    const size_t packed = static_cast<size_t>(e->width) * bytesPerPixel(e->format);
    const Untouched untouched(*e);
    for (A_long y = 0; y < e->height; ++y) {
        const unsigned char* pad = e->memory.get() + static_cast<size_t>(y) * e->rowbytes + packed;
        const unsigned char* end = e->memory.get() + (static_cast<size_t>(y) + 1) * e->rowbytes;
        if (untouched.pages(pad, end)) continue;
        if (std::any_of(pad, end, [&](unsigned char b) { return b != e->padding; })) {
            ++paddingDamage_;
            break;
        }
    }
    e->memory.get_deleter().zero = untouched.all();  // still all zeros for the next cleared world
    std::memset(w, 0, sizeof *w);
    return 0;
}

std::shared_ptr<Worlds::Entry> Worlds::find(const void* data) const {
    if (!data) return nullptr;
    std::shared_lock<std::shared_mutex> g(mu_);
    auto it = table_.find(data);
    return it == table_.end() ? nullptr : it->second;
}

PF_PixelFormat Worlds::format(const PF_EffectWorld& w) const {
    auto e = find(w.data);
    return e ? e->format : PF_PixelFormat_INVALID;
}

size_t Worlds::liveCount() const {
    std::shared_lock<std::shared_mutex> g(mu_);
    return table_.size();
}

size_t Worlds::integralCount() const {
    std::shared_lock<std::shared_mutex> g(mu_);
    size_t n = 0;
    for (const auto& kv : table_) n += kv.second->integral.load() != nullptr;
    return n;
}

std::string Worlds::leaks() const {
    std::ostringstream os;
    std::shared_lock<std::shared_mutex> g(mu_);
    if (!table_.empty()) {
        os << table_.size() << " world(s) not disposed:";
        for (const auto& kv : table_)
            os << " " << kv.second->width << "x" << kv.second->height << " " << formatName(kv.second->format);
        os << "\n";
    }
    if (paddingDamage_) os << paddingDamage_ << " world(s) with row padding overwritten\n";
    return os.str();
}

void Worlds::refuse(int n, int skip) {
    std::unique_lock<std::shared_mutex> g(mu_);
    refuseN_ = n;
    refuseSkip_ = skip;
}

void Worlds::changed(const PF_EffectWorld& w) {
    auto e = find(w.data);
    if (!e || (!e->integral.load() && !e->building.load())) return;
    std::unique_ptr<IntegralImage> old;
    {
        std::lock_guard<std::mutex> g(e->integralMu);
        e->integral.store(nullptr);
        e->building.store(nullptr);
        old = std::move(e->integralOwner);
    }
    std::lock_guard<std::mutex> g(passMu_);
    if (old && passDepth_ > 0) retiredTables_.push_back(std::move(old));
}

namespace {
std::atomic<uint64_t> g_epochs{0};

// per-thread cache of sampled worlds, valid for one iteration and as long as
// no world was disposed of
struct CachedEntry {
    uint64_t epoch = 0, disposals = 0;
    const void* data = nullptr;
    Worlds::Entry* entry = nullptr;
};
thread_local CachedEntry t_cache[4];
thread_local unsigned t_nextSlot = 0;
}  // namespace

void Worlds::beginPass() {
    std::lock_guard<std::mutex> g(passMu_);
    if (passDepth_++ == 0) passEpoch_.store(++g_epochs, std::memory_order_release);
}

void Worlds::endPass() {
    std::vector<std::shared_ptr<Entry>> entries;
    std::vector<std::unique_ptr<IntegralImage>> tables;
    {
        std::lock_guard<std::mutex> g(passMu_);
        if (--passDepth_ > 0) return;
        passEpoch_.store(0, std::memory_order_release);
        entries.swap(retiredEntries_);
        tables.swap(retiredTables_);
    }
    // the plug-in may write any world before it samples it again
    std::shared_lock<std::shared_mutex> g(mu_);
    for (auto& kv : table_) {
        Entry& e = *kv.second;
        e.summedPixels.store(0, std::memory_order_relaxed);
        e.noTable.store(false, std::memory_order_relaxed);
        if (!e.integral.load() && !e.building.load()) continue;
        std::lock_guard<std::mutex> h(e.integralMu);
        e.integral.store(nullptr);
        e.building.store(nullptr);
        e.integralOwner.reset();
    }
}

Worlds::Entry* Worlds::sampleEntry(const void* data, std::shared_ptr<Entry>& hold) {
    const uint64_t epoch = passEpoch_.load(std::memory_order_acquire);
    const uint64_t disposals = disposals_.load(std::memory_order_acquire);
    if (epoch)
        for (const CachedEntry& c : t_cache)
            if (c.data == data && c.epoch == epoch && c.disposals == disposals) return c.entry;
    hold = find(data);
    if (hold && epoch) t_cache[t_nextSlot++ % 4] = CachedEntry{epoch, disposals, data, hold.get()};
    return hold.get();
}

const IntegralImage* Worlds::passTable(Entry& e, A_Err* err) {
    if (!inPass()) return nullptr;
    if (const IntegralImage* p = e.integral.load(std::memory_order_acquire)) return p;
    IntegralImage* job;
    {
        std::lock_guard<std::mutex> g(e.integralMu);
        if (const IntegralImage* p = e.integral.load(std::memory_order_relaxed)) return p;
        if (!e.building.load()) {
            PF_EffectWorld geom{};
            geom.width = e.width;
            geom.height = e.height;
            geom.rowbytes = e.rowbytes;
            geom.data = e.memory.get();
            try {
                e.integralOwner.reset(new IntegralImage(geom, e.format, &blocks_));
            } catch (const std::bad_alloc&) {
                *err = PF_Err_OUT_OF_MEMORY;
                return nullptr;
            }
            e.building.store(e.integralOwner.get());
        }
        job = e.building.load();
    }
    // every thread that needs the table builds it with the others
    if (!job->build()) {
        // no memory for it: the next sample tries again; threads still in
        // build() keep the object until the iteration ends
        std::unique_ptr<IntegralImage> failed;
        {
            std::lock_guard<std::mutex> g(e.integralMu);
            if (e.building.load() == job) {
                e.building.store(nullptr);
                failed = std::move(e.integralOwner);
            }
        }
        if (failed) {
            std::lock_guard<std::mutex> g(passMu_);
            retiredTables_.push_back(std::move(failed));
        }
        *err = PF_Err_OUT_OF_MEMORY;
        return nullptr;
    }
    std::lock_guard<std::mutex> g(e.integralMu);
    if (e.building.load() == job) {  // not dropped meanwhile by a host writer
        e.building.store(nullptr);
        e.integral.store(job, std::memory_order_release);
    }
    return job;
}

const IntegralImage* Worlds::exactTable(Entry& e, int64_t pixels, A_Err* err) {
    if (!inPass()) return nullptr;
    if (const IntegralImage* p = e.integral.load(std::memory_order_acquire)) return p;
    // a table costs a pass over the world and 32 bytes of new memory a pixel;
    // a box's own pixels cost a read each
    const int64_t budget = exactBudget() * static_cast<int64_t>(e.width) * e.height;
    if (e.summedPixels.fetch_add(pixels, std::memory_order_relaxed) + pixels <= budget) return nullptr;
    if (e.noTable.load(std::memory_order_relaxed)) return nullptr;
    if (const IntegralImage* p = passTable(e, err)) return p;
    // no room for it: the boxes are summed from the pixels, to the same sums
    e.noTable.store(true, std::memory_order_relaxed);
    *err = 0;
    return nullptr;
}

// ---- pixel access -----------------------------------------------------------------

PF_PixelFloat readPixel(const PF_EffectWorld& w, A_long x, A_long y) {
    switch (worlds().format(w)) {
    case PF_PixelFormat_ARGB32: {
        const PF_Pixel& p = pixelAt<PF_Pixel>(w, x, y);
        return PF_PixelFloat{p.alpha / 255.0f, p.red / 255.0f, p.green / 255.0f, p.blue / 255.0f};
    }
    case PF_PixelFormat_ARGB64: {
        const PF_Pixel16& p = pixelAt<PF_Pixel16>(w, x, y);
        return PF_PixelFloat{p.alpha / 32768.0f, p.red / 32768.0f, p.green / 32768.0f, p.blue / 32768.0f};
    }
    case PF_PixelFormat_ARGB128: return pixelAt<PF_PixelFloat>(w, x, y);
    default: return PF_PixelFloat{0, 0, 0, 0};
    }
}

namespace {
template <class T>
T quantize(float v, double full) {
    double q = std::floor(static_cast<double>(v) * full + 0.5);
    if (!(q > 0)) return 0;
    return static_cast<T>(std::min(q, full));
}
}  // namespace

void storePixel(const PF_EffectWorld& w, PF_PixelFormat f, A_long x, A_long y, const PF_PixelFloat& p) {
    switch (f) {
    case PF_PixelFormat_ARGB32:
        pixelAt<PF_Pixel>(w, x, y) = PF_Pixel{quantize<A_u_char>(p.alpha, 255), quantize<A_u_char>(p.red, 255),
                                              quantize<A_u_char>(p.green, 255), quantize<A_u_char>(p.blue, 255)};
        break;
    case PF_PixelFormat_ARGB64:
        pixelAt<PF_Pixel16>(w, x, y) =
            PF_Pixel16{quantize<A_u_short>(p.alpha, 32768), quantize<A_u_short>(p.red, 32768),
                       quantize<A_u_short>(p.green, 32768), quantize<A_u_short>(p.blue, 32768)};
        break;
    case PF_PixelFormat_ARGB128: pixelAt<PF_PixelFloat>(w, x, y) = p; break;
    default: break;
    }
}

void writePixel(const PF_EffectWorld& w, A_long x, A_long y, const PF_PixelFloat& p) {
    Worlds& t = worlds();
    t.changed(w);
    storePixel(w, t.format(w), x, y, p);
}

void fillWorld(const PF_EffectWorld& w, const PF_PixelFloat& p) {
    Worlds& t = worlds();
    t.changed(w);
    const PF_PixelFormat f = t.format(w);
    for (A_long y = 0; y < w.height; ++y)
        for (A_long x = 0; x < w.width; ++x) storePixel(w, f, x, y, p);
}

World::World(A_long width, A_long height, PF_PixelFormat format, bool clear) {
    err_ = worlds().create(width, height, format, clear, &rec_);
}

World::~World() {
    if (rec_.data && Host::exists()) worlds().dispose(&rec_);
}

}  // namespace vhost
