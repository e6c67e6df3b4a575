// Memory handles of the AEGP memory suite, kept apart from the PF_Handles of
// the utility callbacks: each knows its size, its lock count and what it was
// made for, so a test sees every handle the plug-in did not free.
#pragma once

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "core/HostCore.h"

namespace vhost {

struct MemState : Extension {
    struct Block {
        void* ptr;
        size_t size;
        int locks;
        std::string what;
    };
    ~MemState() override {
        for (auto& kv : blocks) {
            std::free(kv.second.ptr);
            delete static_cast<char*>(kv.first);
        }
    }

    // A new handle of `size` bytes (zero-filled); the host's own text handles
    // (names, script results) are made the same way.
    AEGP_MemHandle create(size_t size, const std::string& what) {
        std::lock_guard<std::mutex> g(mu);
        void* p = std::calloc(size ? size : 1, 1);
        if (!p) return nullptr;
        void* key = new char;
        blocks[key] = Block{p, size, 0, what};
        return static_cast<AEGP_MemHandle>(key);
    }
    AEGP_MemHandle text16(const std::u16string& s, const std::string& what) {
        AEGP_MemHandle h = create((s.size() + 1) * sizeof(char16_t), what);
        if (h) std::memcpy(find(h)->ptr, s.c_str(), (s.size() + 1) * sizeof(char16_t));
        return h;
    }
    AEGP_MemHandle text8(const std::string& s, const std::string& what) {
        AEGP_MemHandle h = create(s.size() + 1, what);
        if (h) std::memcpy(find(h)->ptr, s.c_str(), s.size() + 1);
        return h;
    }
    Block* find(AEGP_MemHandle h) {
        auto it = blocks.find(h);
        return it == blocks.end() ? nullptr : &it->second;
    }
    bool free(AEGP_MemHandle h) {
        auto it = blocks.find(h);
        if (it == blocks.end()) return false;
        std::free(it->second.ptr);
        delete static_cast<char*>(it->first);
        blocks.erase(it);
        return true;
    }
    size_t live() const { return blocks.size(); }

    std::string leaks() const override {
        std::ostringstream os;
        if (!blocks.empty()) {
            os << blocks.size() << " AEGP memory handle(s) not freed:";
            for (const auto& kv : blocks) os << " \"" << kv.second.what << "\"(" << kv.second.size << ")";
            os << "\n";
        }
        return os.str();
    }

    std::mutex mu;
    std::map<void*, Block> blocks;
    int freedLocked = 0;  // handles freed while still locked (allowed, counted)
    int badCalls = 0;     // calls on unknown handles
};

}  // namespace vhost
