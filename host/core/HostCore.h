// The core of the headless host, the floor every other host folder stands on:
// the host object with its call log, injected faults, handles, suite registry
// and extensions, and the loading of the plug-in.
//
// One Host exists at a time; the C callbacks and suite functions reach it
// through Host::current(). The suites are installed by whoever makes the Host
// (suites/Suites.h), so the core knows none of them.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "AE_SDK.h"

namespace vhost {

// Every host call made by the plug-in, in order; tests read it.
class CallLog {
public:
    void add(std::string entry);
    std::vector<std::string> entries() const;
    size_t count(const std::string& fn) const;  // entries whose name (up to '(') equals fn
    void clear();
    // Off: nothing is recorded (frames whose per-pixel host calls would fill
    // memory: the command-line renderer, benchmarks).
    void setEnabled(bool on) { enabled_.store(on, std::memory_order_relaxed); }
    bool enabled() const { return enabled_.load(std::memory_order_relaxed); }

private:
    mutable std::mutex mu_;
    std::vector<std::string> entries_;
    std::atomic<bool> enabled_{true};
};

// Failure injection by function name: the call fails with `err` after `skip`
// successful calls, `times` times (-1: for good).
class Faults {
public:
    void set(const std::string& fn, A_Err err, int skip = 0, int times = -1);
    void clear(const std::string& fn);
    void clearAll();
    A_Err check(const std::string& fn);  // 0 = go ahead
    bool armed() const { return any_.load(std::memory_order_relaxed); }  // false: check() answers 0 to all

private:
    struct Rule {
        A_Err err;
        int skip;
        int times;
    };
    std::mutex mu_;
    std::map<std::string, Rule> rules_;
    std::atomic<bool> any_{false};  // rules_ is not empty: per-call checks skip the lock otherwise
};

// Suites by (name, version), with acquisition accounting. Besides the modes
// below, faults by name fail one acquisition ("AcquireSuite") or release
// ("ReleaseSuite"), or hand out one suite without its table ("AcquireSuite
// without a table").
class SuiteRegistry {
public:
    enum class Mode { Normal, Missing, NullTable };
    static constexpr A_Err kNotFound = 0x21534e46;  // our choice

    void add(const std::string& name, A_long version, const void* table);
    void setMode(const std::string& name, A_long version, Mode mode);
    A_Err acquire(const char* name, A_long version, const void** out);
    A_Err release(const char* name, A_long version);

    int acquired(const std::string& name, A_long version) const;
    int released(const std::string& name, A_long version) const;
    int outstanding() const;        // successful acquisitions not yet released
    int unbalancedReleases() const; // releases without a matching acquisition
    std::string report() const;     // what is still held
    void resetCounts();

private:
    struct Entry {
        const void* table = nullptr;
        Mode mode = Mode::Normal;
        int acquired = 0;
        int released = 0;
        int held = 0;
    };
    mutable std::mutex mu_;
    std::map<std::pair<std::string, A_long>, Entry> entries_;
    int unbalanced_ = 0;
};

// Host memory handles: PF_Handle is the address of a master pointer. Faults
// by name refuse "host_new_handle", "host_resize_handle" and "host_lock_handle"
// (no pointer).
class HandleTable {
public:
    ~HandleTable();
    PF_Handle create(size_t size);
    void* lock(PF_Handle h);
    void unlock(PF_Handle h);
    void dispose(PF_Handle h);
    size_t size(PF_Handle h) const;
    A_Err resize(size_t newSize, PF_Handle* h);

    bool valid(PF_Handle h) const;
    int lockCount(PF_Handle h) const;
    size_t live() const;
    int badCalls() const { return bad_; }  // calls on unknown or disposed handles
    std::string report() const;

    // refuse the next `n` new handles after `skip` successful ones (-1: all)
    void refuse(int n = -1, int skip = 0);
    // give handles `bytes` shorter than asked for
    void shortBy(size_t bytes) { short_ = bytes; }

private:
    struct Block {
        void* ptr;  // master pointer: PF_Handle points here
        size_t size;
        int locks;
    };
    mutable std::mutex mu_;
    std::map<PF_Handle, Block*> blocks_;
    int refuseN_ = 0, refuseSkip_ = 0;
    size_t short_ = 0;
    int bad_ = 0;
};

// Base of the per-subsystem state a Host carries (worlds, scene, ...).
struct Extension {
    virtual ~Extension() = default;
    // what is still held at the end of a run (empty when nothing)
    virtual std::string leaks() const { return {}; }
};

class Host {
public:
    // installSuites (from above: suites/Suites.h) gives the host its suites
    // and callbacks; null: none, for the host's own tests of its core.
    explicit Host(void (*installSuites)(Host&));
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    static Host& current();
    static bool exists();

    // Log the call and answer the injected failure for it, if any.
    A_Err enter(const std::string& fn, const std::string& args = {});

    template <class T>
    T& ext() {
        std::lock_guard<std::mutex> g(extMu_);
        auto it = exts_.find(std::type_index(typeid(T)));
        if (it == exts_.end()) it = exts_.emplace(std::type_index(typeid(T)), std::make_unique<T>()).first;
        return static_cast<T&>(*it->second);
    }

    // A fresh input record from the template `in`, with the callbacks set.
    PF_InData inData();
    // Everything still held: handles, suites, extension objects. Empty = clean.
    std::string leaks() const;

    CallLog log;
    Faults faults;
    SuiteRegistry suites;
    HandleTable handles;
    // Run around each command a Session sends; tests see there what the
    // project was before the command that failed.
    std::function<void(PF_Cmd)> beforeCommand;
    std::function<void(PF_Cmd, PF_Err)> afterCommand;

    SPBasicSuite basic{};
    PF_UtilCallbacks utils{};
    PF_InteractCallbacks inter{};
    PF_InData in{};  // template of the input record: time, size, downsample, ...

    // The effect's parameter values, index 0 being the input layer, and the
    // declarations received at parameter setup.
    std::vector<PF_ParamDef> params;
    std::vector<PF_ParamDef> declared;

private:
    mutable std::mutex extMu_;  // a leaf: no other lock is taken while it is held
    // Hashed, not ordered: mingw's type_info::before() does not order types of
    // internal linkage consistently, which breaks a std::map of type_index.
    std::unordered_map<std::type_index, std::unique_ptr<Extension>> exts_;
};

// The built plug-in, loaded with dlopen (Windows: LoadLibraryW).
class Plugin {
public:
    explicit Plugin(const std::string& path);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    PF_Err call(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef* params[], PF_LayerDef* output,
                void* extra) const;
    static std::string defaultPath();  // the plug-in next to the host build
    void* module() const { return lib_; }  // the dlopen handle or HMODULE

private:
    void* lib_ = nullptr;
    PF_EntryPointFunc entry_ = nullptr;
};

// Sends commands to the plug-in the way the host does, keeping the global data
// between them.
class Session {
public:
    Session(Host& host, const Plugin& plugin) : host_(host), plugin_(plugin) {}
    PF_Err command(PF_Cmd cmd, void* extra = nullptr, PF_LayerDef* output = nullptr);
    PF_Err globalSetup() { return command(PF_Cmd_GLOBAL_SETUP); }
    PF_Err paramsSetup() { return command(PF_Cmd_PARAMS_SETUP); }
    PF_Err globalSetdown() { return command(PF_Cmd_GLOBAL_SETDOWN); }
    PF_OutData& out() { return out_; }
    PF_Handle globalData() const { return globalData_; }
    // the last command's input record
    const PF_InData& lastIn() const { return lastIn_; }

private:
    Host& host_;
    const Plugin& plugin_;
    PF_OutData out_{};
    PF_Handle globalData_ = nullptr;
    PF_InData lastIn_{};
    std::vector<PF_ParamDef*> paramPtrs_;
};

}  // namespace vhost
