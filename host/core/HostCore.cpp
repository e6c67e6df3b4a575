/*
 * Implements the headless host's core: the call log, fault injection, the suite registry, the
 * handle table, the single current Host, plug-in loading and the command session. Each callback
 * the plug-in calls is a free function that finds the host through Host::current(). Most callbacks
 * first go through Host::enter, which logs the call and may answer an injected error, before
 * touching the registry or the handle table. Each component guards its own state with its own
 * mutex. Session::command builds a fresh input record from the host for each call and carries
 * global data from setup to setdown.
 */
#include "core/HostCore.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace vhost {

// ---- CallLog ----------------------------------------------------------------
void CallLog::add(std::string entry) {
    // The enabled flag is atomic, so a disabled log returns here without taking the mutex.
    if (!enabled()) return;
    std::lock_guard<std::mutex> g(mu_);
    entries_.push_back(std::move(entry));
}
std::vector<std::string> CallLog::entries() const {
    std::lock_guard<std::mutex> g(mu_);
    return entries_;
}
size_t CallLog::count(const std::string& fn) const {
    std::lock_guard<std::mutex> g(mu_);
    size_t n = 0;
    for (const auto& e : entries_)
        if (e.compare(0, e.find('('), fn) == 0) ++n;
    return n;
}
void CallLog::clear() {
    std::lock_guard<std::mutex> g(mu_);
    entries_.clear();
}

// ---- Faults -----------------------------------------------------------------
void Faults::set(const std::string& fn, A_Err err, int skip, int times) {
    std::lock_guard<std::mutex> g(mu_);
    // Setting a rule again for the same name replaces the old one, including its counters.
    rules_[fn] = Rule{err, skip, times};
    any_ = true;
}
void Faults::clear(const std::string& fn) {
    std::lock_guard<std::mutex> g(mu_);
    rules_.erase(fn);
    any_ = !rules_.empty();
}
void Faults::clearAll() {
    std::lock_guard<std::mutex> g(mu_);
    rules_.clear();
    any_ = false;
}
A_Err Faults::check(const std::string& fn) {
    // When no rule is set, this atomic check lets every call skip the mutex.
    if (!any_.load()) return 0;
    std::lock_guard<std::mutex> g(mu_);
    auto it = rules_.find(fn);
    if (it == rules_.end()) return 0;
    Rule& r = it->second;
    // For example, skip 2 and times 1: calls one and two pass, call three returns err, and every
    // call after that passes. With times -1, every call after the skipped ones fails.
    if (r.skip > 0) {
        --r.skip;
        return 0;
    }
    if (r.times == 0) return 0;
    if (r.times > 0) --r.times;
    return r.err;
}

// ---- SuiteRegistry ----------------------------------------------------------
void SuiteRegistry::add(const std::string& name, A_long version, const void* table) {
    std::lock_guard<std::mutex> g(mu_);
    // Replaces only the table, so a mode set earlier and the counts survive. An entry created by
    // setMode alone has no table and cannot be acquired until add gives it one.
    entries_[{name, version}].table = table;
}
void SuiteRegistry::setMode(const std::string& name, A_long version, Mode mode) {
    std::lock_guard<std::mutex> g(mu_);
    entries_[{name, version}].mode = mode;
}
A_Err SuiteRegistry::acquire(const char* name, A_long version, const void** out) {
    std::lock_guard<std::mutex> g(mu_);
    // The output is cleared first, so every refusal leaves the caller with null.
    if (out) *out = nullptr;
    if (!name || !out) return kNotFound;
    auto it = entries_.find({name, version});
    if (it == entries_.end() || !it->second.table || it->second.mode == Mode::Missing) return kNotFound;
    Entry& e = it->second;
    ++e.acquired;
    ++e.held;
    *out = e.mode == Mode::NullTable ? nullptr : e.table;
    return 0;
}
A_Err SuiteRegistry::release(const char* name, A_long version) {
    std::lock_guard<std::mutex> g(mu_);
    auto it = name ? entries_.find({name, version}) : entries_.end();
    // A release of an unknown suite, or one with nothing held, is not an error to the registry's
    // counts: it only adds to the unbalanced tally.
    if (it == entries_.end() || it->second.held == 0) {
        ++unbalanced_;
        return kNotFound;
    }
    ++it->second.released;
    --it->second.held;
    return 0;
}
int SuiteRegistry::acquired(const std::string& name, A_long version) const {
    std::lock_guard<std::mutex> g(mu_);
    auto it = entries_.find({name, version});
    return it == entries_.end() ? 0 : it->second.acquired;
}
int SuiteRegistry::released(const std::string& name, A_long version) const {
    std::lock_guard<std::mutex> g(mu_);
    auto it = entries_.find({name, version});
    return it == entries_.end() ? 0 : it->second.released;
}
int SuiteRegistry::outstanding() const {
    std::lock_guard<std::mutex> g(mu_);
    int n = 0;
    for (const auto& kv : entries_) n += kv.second.held;
    return n;
}
int SuiteRegistry::unbalancedReleases() const {
    std::lock_guard<std::mutex> g(mu_);
    return unbalanced_;
}
std::string SuiteRegistry::report() const {
    std::lock_guard<std::mutex> g(mu_);
    std::ostringstream os;
    for (const auto& kv : entries_)
        if (kv.second.held) os << "suite \"" << kv.first.first << "\" v" << kv.first.second << " held " << kv.second.held << "\n";
    if (unbalanced_) os << unbalanced_ << " release(s) without acquisition\n";
    return os.str();
}
void SuiteRegistry::resetCounts() {
    std::lock_guard<std::mutex> g(mu_);
    // held is reset too, so outstanding() reads 0 afterwards even if suites are still in use.
    for (auto& kv : entries_) kv.second.acquired = kv.second.released = kv.second.held = 0;
    unbalanced_ = 0;
}

// ---- HandleTable ------------------------------------------------------------
HandleTable::~HandleTable() {
    // Blocks never disposed are freed here along with their records.
    for (auto& kv : blocks_) {
        std::free(kv.second->ptr);
        delete kv.second;
    }
}
PF_Handle HandleTable::create(size_t size) {
    std::lock_guard<std::mutex> g(mu_);
    // The skip count is used up before any refusal begins. For example, refuse(2, 1): one create
    // succeeds, the next two return null, and later creates succeed again. resize shares these
    // counters.
    if (refuseSkip_ > 0) {
        --refuseSkip_;
    } else if (refuseN_ != 0) {
        if (refuseN_ > 0) --refuseN_;
        return nullptr;
    }
    // Hands out short_ fewer bytes than asked, never below zero. With short_ 30, asking for 100
    // gives 70, and asking for 20 gives 0.
    size_t real = size > short_ ? size - short_ : 0;
    // calloc zeroes the memory, and a zero size still allocates one byte so the master pointer is
    // not null. The recorded size is the shortened one.
    auto* b = new Block{std::calloc(real ? real : 1, 1), real, 0};
    if (!b->ptr) {
        delete b;
        return nullptr;
    }
    // The handle is the address of the block's ptr field. Since Block lives on the heap, the
    // handle stays valid while resize swaps ptr.
    PF_Handle h = &b->ptr;
    blocks_[h] = b;
    return h;
}
void* HandleTable::lock(PF_Handle h) {
    std::lock_guard<std::mutex> g(mu_);
    auto it = blocks_.find(h);
    if (it == blocks_.end()) {
        ++bad_;
        return nullptr;
    }
    ++it->second->locks;
    return it->second->ptr;
}
void HandleTable::unlock(PF_Handle h) {
    std::lock_guard<std::mutex> g(mu_);
    auto it = blocks_.find(h);
    // Unlocking a handle that holds no lock counts as a bad call and leaves the count at zero.
    if (it == blocks_.end() || it->second->locks == 0) {
        ++bad_;
        return;
    }
    --it->second->locks;
}
void HandleTable::dispose(PF_Handle h) {
    std::lock_guard<std::mutex> g(mu_);
    auto it = blocks_.find(h);
    if (it == blocks_.end()) {
        ++bad_;
        return;
    }
    // disposing of a locked handle is allowed: the host frees it all the same
    std::free(it->second->ptr);
    delete it->second;
    blocks_.erase(it);
}
size_t HandleTable::size(PF_Handle h) const {
    std::lock_guard<std::mutex> g(mu_);
    auto it = blocks_.find(h);
    return it == blocks_.end() ? 0 : it->second->size;
}
A_Err HandleTable::resize(size_t newSize, PF_Handle* h) {
    std::lock_guard<std::mutex> g(mu_);
    if (!h) return PF_Err_BAD_CALLBACK_PARAM;
    auto it = blocks_.find(*h);
    if (it == blocks_.end()) {
        ++bad_;
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (refuseSkip_ > 0) {
        --refuseSkip_;
    } else if (refuseN_ != 0) {
        if (refuseN_ > 0) --refuseN_;
        return PF_Err_OUT_OF_MEMORY;
    }
    Block* b = it->second;
    // A size of 0 still reallocates one byte, so the old block is not freed and left without a
    // replacement.
    void* p = std::realloc(b->ptr, newSize ? newSize : 1);
    if (!p) return PF_Err_OUT_OF_MEMORY;
    // Only the grown part is zeroed. Going from 70 to 100 bytes clears bytes 70 to 99.
    if (newSize > b->size) std::memset(static_cast<char*>(p) + b->size, 0, newSize - b->size);
    b->ptr = p;
    b->size = newSize;
    return 0;
}
bool HandleTable::valid(PF_Handle h) const {
    std::lock_guard<std::mutex> g(mu_);
    return blocks_.count(h) != 0;
}
int HandleTable::lockCount(PF_Handle h) const {
    std::lock_guard<std::mutex> g(mu_);
    auto it = blocks_.find(h);
    return it == blocks_.end() ? -1 : it->second->locks;
}
size_t HandleTable::live() const {
    std::lock_guard<std::mutex> g(mu_);
    return blocks_.size();
}
std::string HandleTable::report() const {
    std::lock_guard<std::mutex> g(mu_);
    std::ostringstream os;
    if (!blocks_.empty()) os << blocks_.size() << " host handle(s) not disposed\n";
    if (bad_) os << bad_ << " call(s) on unknown handles\n";
    return os.str();
}
void HandleTable::refuse(int n, int skip) {
    std::lock_guard<std::mutex> g(mu_);
    refuseN_ = n;
    refuseSkip_ = skip;
}

// ---- Host -------------------------------------------------------------------
namespace {
// Set by the Host constructor and cleared by its destructor; every callback below finds the host
// through it.
Host* g_current = nullptr;

Host& H() { return Host::current(); }

SPErr basicAcquire(const char* name, A_long version, const void** suite) {
    Host& h = H();
    // The argument text is built only while logging is on, to save the string work in per-pixel
    // paths.
    const std::string args = h.log.enabled() ? std::string(name ? name : "null") + ", " + std::to_string(version) : "";
    if (A_Err e = h.enter("AcquireSuite", args)) {
        if (suite) *suite = nullptr;
        return e;
    }
    // This fault is checked before acquire, so its skip count advances on every call. When it
    // fires, the suite is still counted as held, but the caller gets null.
    const bool noTable = h.faults.check("AcquireSuite without a table") != 0;
    const A_Err e = h.suites.acquire(name, version, suite);
    if (!e && noTable) *suite = nullptr;
    return e;
}
SPErr basicRelease(const char* name, A_long version) {
    Host& h = H();
    const std::string args = h.log.enabled() ? std::string(name ? name : "null") + ", " + std::to_string(version) : "";
    if (A_Err e = h.enter("ReleaseSuite", args)) return e;  // refused: the suite stays held
    return h.suites.release(name, version);
}
A_Boolean basicIsEqual(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }
SPErr basicAllocate(size_t size, void** block) {
    if (!block) return PF_Err_BAD_CALLBACK_PARAM;
    *block = std::malloc(size ? size : 1);
    return *block ? 0 : PF_Err_OUT_OF_MEMORY;
}
SPErr basicFree(void* block) {
    std::free(block);
    return 0;
}
SPErr basicRealloc(void* block, size_t n, void** out) {
    if (!out) return PF_Err_BAD_CALLBACK_PARAM;
    *out = std::realloc(block, n ? n : 1);
    return *out ? 0 : PF_Err_OUT_OF_MEMORY;
}
SPErr basicUndefined() { return 0; }

PF_Handle newHandle(A_u_longlong size) {
    Host& h = H();
    if (h.enter("host_new_handle", std::to_string(size))) return nullptr;
    return h.handles.create(static_cast<size_t>(size));
}
void* lockHandle(PF_Handle ph) {
    if (H().enter("host_lock_handle")) return nullptr;  // refused: no pointer
    return H().handles.lock(ph);
}
void unlockHandle(PF_Handle ph) {
    // Unlock, dispose and size are only logged, never refused by faults, since they have no way to
    // report an error.
    H().log.add("host_unlock_handle");
    H().handles.unlock(ph);
}
void disposeHandle(PF_Handle ph) {
    H().log.add("host_dispose_handle");
    H().handles.dispose(ph);
}
A_u_longlong handleSize(PF_Handle ph) {
    H().log.add("host_get_handle_size");
    return H().handles.size(ph);
}
PF_Err resizeHandle(A_u_longlong size, PF_Handle* ph) {
    Host& h = H();
    if (A_Err e = h.enter("host_resize_handle", std::to_string(size))) return e;
    return h.handles.resize(static_cast<size_t>(size), ph);
}

// Installed as checkout_param, so any checkout the plug-in tries is answered with
// PF_Err_INVALID_CALLBACK.
PF_Err noCallback(PF_ProgPtr, PF_ParamIndex, A_long, A_long, A_u_long, PF_ParamDef*) {
    return PF_Err_INVALID_CALLBACK;
}
}  // namespace

Host::Host(void (*installSuites)(Host&)) {
    // Throws rather than replacing the current host, because callbacks already handed out reach
    // the host only through g_current.
    if (g_current) throw std::logic_error("only one headless host at a time");
    g_current = this;
    basic.AcquireSuite = basicAcquire;
    basic.ReleaseSuite = basicRelease;
    basic.IsEqual = basicIsEqual;
    basic.AllocateBlock = basicAllocate;
    basic.FreeBlock = basicFree;
    basic.ReallocateBlock = basicRealloc;
    basic.Undefined = basicUndefined;

    utils.host_new_handle = newHandle;
    utils.host_lock_handle = lockHandle;
    utils.host_unlock_handle = unlockHandle;
    utils.host_dispose_handle = disposeHandle;
    utils.host_get_handle_size = handleSize;
    utils.host_resize_handle = resizeHandle;
    utils.ansi.atan = [](A_FpLong x) { return std::atan(x); };
    utils.ansi.atan2 = [](A_FpLong y, A_FpLong x) { return std::atan2(y, x); };
    utils.ansi.ceil = [](A_FpLong x) { return std::ceil(x); };
    utils.ansi.cos = [](A_FpLong x) { return std::cos(x); };
    utils.ansi.exp = [](A_FpLong x) { return std::exp(x); };
    utils.ansi.fabs = [](A_FpLong x) { return std::fabs(x); };
    utils.ansi.floor = [](A_FpLong x) { return std::floor(x); };
    utils.ansi.fmod = [](A_FpLong x, A_FpLong y) { return std::fmod(x, y); };
    utils.ansi.hypot = [](A_FpLong x, A_FpLong y) { return std::hypot(x, y); };
    utils.ansi.log = [](A_FpLong x) { return std::log(x); };
    utils.ansi.log10 = [](A_FpLong x) { return std::log10(x); };
    utils.ansi.pow = [](A_FpLong x, A_FpLong y) { return std::pow(x, y); };
    utils.ansi.sin = [](A_FpLong x) { return std::sin(x); };
    utils.ansi.sqrt = [](A_FpLong x) { return std::sqrt(x); };
    utils.ansi.tan = [](A_FpLong x) { return std::tan(x); };
    utils.ansi.asin = [](A_FpLong x) { return std::asin(x); };
    utils.ansi.acos = [](A_FpLong x) { return std::acos(x); };

    inter.checkout_param = noCallback;

    // a 1920x1080 layer at time 0 of a 30 fps composition, full resolution
    in.version_major = 13;
    in.version_minor = 27;
    in.current_time = 0;
    in.time_step = 1;
    in.local_time_step = 1;
    in.total_time = 300;
    in.time_scale = 30;
    in.width = 1920;
    in.height = 1080;
    in.extent_hint = PF_Rect{0, 0, 1920, 1080};
    in.downsample_x = A_Ratio{1, 1};
    in.downsample_y = A_Ratio{1, 1};
    in.pixel_aspect_ratio = A_Ratio{1, 1};
    // The input record points effect_ref at this host.
    in.effect_ref = reinterpret_cast<PF_ProgPtr>(this);

    // Suites are installed last, after the basic suite and callbacks they may rely on are in
    // place.
    if (installSuites) installSuites(*this);
}

Host::~Host() {
    // Extensions are destroyed while g_current still points here, so any extension destructor that
    // calls Host::current() still finds this host.
    exts_.clear();
    g_current = nullptr;
}

Host& Host::current() {
    // There is no host to return, so the process aborts instead of handing back a bad reference.
    if (!g_current) std::abort();
    return *g_current;
}
bool Host::exists() { return g_current != nullptr; }

A_Err Host::enter(const std::string& fn, const std::string& args) {
    if (log.enabled()) log.add(fn + "(" + args + ")");
    return faults.check(fn);
}

PF_InData Host::inData() {
    // Each call copies the template, so changes the plug-in makes to a record never reach `in`.
    // num_params counts the input layer at index 0.
    PF_InData d = in;
    d.inter = inter;
    d.utils = &utils;
    d.pica_basicP = &basic;
    d.num_params = static_cast<A_long>(params.size());
    return d;
}

std::string Host::leaks() const {
    std::string r = handles.report() + suites.report();
    // extMu_ is a leaf lock: extensions lock their own state in leaks() and
    // call ext<T>() while holding it elsewhere. They live as long as the host.
    std::vector<const Extension*> all;
    {
        std::lock_guard<std::mutex> g(extMu_);
        for (const auto& kv : exts_) all.push_back(kv.second.get());
    }
    for (const Extension* e : all) r += e->leaks();
    return r;
}

// ---- Plugin -----------------------------------------------------------------
#ifndef _WIN32  // Windows: core/WinPlugin.cpp
Plugin::Plugin(const std::string& path) {
    // RTLD_NOW resolves every symbol at load time, so a missing one fails here rather than in
    // mid-render. RTLD_LOCAL keeps the plug-in's symbols out of global lookup.
    lib_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib_) throw std::runtime_error(std::string("cannot load plug-in: ") + dlerror());
    entry_ = reinterpret_cast<PF_EntryPointFunc>(dlsym(lib_, "EntryPointFunc"));
    if (!entry_) {
        // The library is closed before throwing, since the destructor does not run for a
        // constructor that throws.
        dlclose(lib_);
        throw std::runtime_error("plug-in has no EntryPointFunc");
    }
}
Plugin::~Plugin() {
    if (lib_) dlclose(lib_);
}
#endif
PF_Err Plugin::call(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef* params[], PF_LayerDef* output,
                    void* extra) const {
    return entry_(cmd, in, out, params, output, extra);
}
std::string Plugin::defaultPath() {
    // The environment variable is tried first, then the path given at build time, then the library
    // name for the platform.
    if (const char* p = std::getenv("VANTOREL_PLUGIN")) return p;
#ifdef VANTOREL_PLUGIN_PATH
    return VANTOREL_PLUGIN_PATH;
#else
#ifdef _WIN32
    return "Vantorel.dll";
#else
    return "libVantorel.so";
#endif
#endif
}

// ---- Session ----------------------------------------------------------------
PF_Err Session::command(PF_Cmd cmd, void* extra, PF_LayerDef* output) {
    PF_InData in = host_.inData();
    in.global_data = globalData_;
    paramPtrs_.clear();
    for (auto& p : host_.params) paramPtrs_.push_back(&p);
    // The parameter array ends in a null pointer. It is rebuilt on every call because it points
    // into host_.params, which may have been resized since the last command.
    paramPtrs_.push_back(nullptr);
    // The output record is zeroed for each command, with only the global data carried over.
    std::memset(&out_, 0, sizeof out_);
    out_.global_data = globalData_;
    if (host_.beforeCommand) host_.beforeCommand(cmd);
    PF_Err err = plugin_.call(cmd, &in, &out_, paramPtrs_.data(), output, extra);
    if (host_.afterCommand) host_.afterCommand(cmd, err);
    lastIn_ = in;
    // Global data is kept only from a GLOBAL_SETUP that succeeded. After GLOBAL_SETDOWN it is
    // dropped whatever the plug-in answered.
    if (cmd == PF_Cmd_GLOBAL_SETUP && err == 0) globalData_ = out_.global_data;
    if (cmd == PF_Cmd_GLOBAL_SETDOWN) globalData_ = nullptr;
    return err;
}

}  // namespace vhost
