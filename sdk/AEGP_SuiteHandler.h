// Stand-in for the host SDK's suite holder.
//
// Loads a suite on first use under the (name, version) of its table type,
// caches it and releases everything it loaded when destroyed. A missing basic
// suite, a refused suite or a suite acquired as a null table throws the bare
// int PF_Err_BAD_CALLBACK_PARAM (516). Code that must not throw (per-pixel
// callbacks) loads its suites beforehand with get<T>() and reads them later
// with peek<T>(), which never loads and never throws.
#pragma once

#include <cstring>

#include "AE_Effect.h"
#include "SPBasic.h"

class AEGP_SuiteHandler {
public:
    explicit AEGP_SuiteHandler(SPBasicSuite* pica) : pica_(pica) {
        if (!pica_) throw static_cast<int>(PF_Err_BAD_CALLBACK_PARAM);
    }
    ~AEGP_SuiteHandler() {
        for (int i = count_ - 1; i >= 0; --i) pica_->ReleaseSuite(slots_[i].name, slots_[i].version);
    }
    AEGP_SuiteHandler(const AEGP_SuiteHandler&) = delete;
    AEGP_SuiteHandler& operator=(const AEGP_SuiteHandler&) = delete;

    template <class T>
    const T* get() {
        if (const T* t = peek<T>()) return t;
        if (count_ == kMaxSuites) throw static_cast<int>(PF_Err_BAD_CALLBACK_PARAM);
        const void* p = nullptr;
        SPErr err = pica_->AcquireSuite(SuiteTraits<T>::name, SuiteTraits<T>::version, &p);
        if (err) throw static_cast<int>(PF_Err_BAD_CALLBACK_PARAM);
        if (!p) {
            // acquired without a table: give it back, it is of no use
            pica_->ReleaseSuite(SuiteTraits<T>::name, SuiteTraits<T>::version);
            throw static_cast<int>(PF_Err_BAD_CALLBACK_PARAM);
        }
        slots_[count_++] = Slot{SuiteTraits<T>::name, SuiteTraits<T>::version, p};
        return static_cast<const T*>(p);
    }

    // The cached table, or null when it was not loaded. Never loads, never throws.
    template <class T>
    const T* peek() const noexcept {
        for (int i = 0; i < count_; ++i) {
            if (slots_[i].version == SuiteTraits<T>::version &&
                (slots_[i].name == SuiteTraits<T>::name || std::strcmp(slots_[i].name, SuiteTraits<T>::name) == 0))
                return static_cast<const T*>(slots_[i].suite);
        }
        return nullptr;
    }

    SPBasicSuite* pica_basicP() const noexcept { return pica_; }

private:
    struct Slot {
        const char* name;
        A_long version;
        const void* suite;
    };
    static constexpr int kMaxSuites = 32;
    SPBasicSuite* pica_;
    Slot slots_[kMaxSuites]{};
    int count_ = 0;
};
