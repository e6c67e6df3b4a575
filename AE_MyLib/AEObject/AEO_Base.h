// Floor of the host object library: the per-call host context, suite slots and
// the base of every host-object wrapper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "AE_SDK.h"

static_assert(sizeof(void*) == 8, "host blocks keep their handle in one 8-byte slot");

namespace AEO {

// The bytes in front of a block from InData::malloc or Memory::alloc that
// hold its handle.
constexpr size_t kHandleSlot = 8;

// The plug-in identifier passed to every AEGP call that takes one. Nothing
// assigns it: the host always sees 0.
extern AEGP_PluginID g_PluginID;

// One host suite between its acquisition and its release. Filled by its owner
// (acquire()), released once by its destructor under the same name and version.
template <class T>
class Suite {
public:
    Suite() = default;
    explicit Suite(SPBasicSuite* basic) : pica(basic) {}
    ~Suite() {
        if (suite && pica) pica->ReleaseSuite(SuiteTraits<T>::name, SuiteTraits<T>::version);
    }
    Suite(const Suite&) = delete;
    Suite& operator=(const Suite&) = delete;

    // Acquires the suite while the slot is empty; the result goes to `err`.
    // A host that answers success without a table counts as a failure.
    const T* acquire() {
        if (suite) return suite;
        if (!pica) {
            err = PF_Err_BAD_CALLBACK_PARAM;
            return nullptr;
        }
        const void* p = nullptr;
        err = pica->AcquireSuite(SuiteTraits<T>::name, SuiteTraits<T>::version, &p);
        if (err == 0 && !p) {
            // the host counted it as handed out: give it back at once
            pica->ReleaseSuite(SuiteTraits<T>::name, SuiteTraits<T>::version);
            err = PF_Err_BAD_CALLBACK_PARAM;
        }
        if (err == 0) suite = static_cast<const T*>(p);
        return suite;
    }

    A_Err err = 0;
    const T* suite = nullptr;
    SPBasicSuite* pica = nullptr;
};

// The per-call host context: a view of the command's input record, the three
// sampling suites, and the allocator of the library's containers.
class InData {
public:
    explicit InData(PF_InData* in);
    ~InData() = default;  // slots release Float, 16, 8 (reverse declaration order)
    InData(const InData&) = delete;
    InData& operator=(const InData&) = delete;

    // n bytes in a locked host handle; the handle sits in the 8 bytes before
    // the returned address. Null when refused.
    void* malloc(size_t n) const;

    // A copy of src at an address that is a multiple of alignment (a power of
    // two), with the plain block's address in the 8 bytes before it.
    template <class T>
    T* aligned_new(const T& src, size_t alignment) const {
        if (alignment < sizeof(void*)) alignment = sizeof(void*);  // keeps the slot in front aligned
        if (sizeof(T) > SIZE_MAX - alignment - 7) return nullptr;
        char* block = static_cast<char*>(malloc(sizeof(T) + alignment + 7));
        if (!block) return nullptr;
        uintptr_t obj = (reinterpret_cast<uintptr_t>(block) + alignment + 7) & ~(uintptr_t)(alignment - 1);
        void* base = block;
        std::memcpy(reinterpret_cast<char*>(obj) - sizeof(void*), &base, sizeof base);
        std::memcpy(reinterpret_cast<void*>(obj), &src, sizeof(T));
        return reinterpret_cast<T*>(obj);
    }
    void aligned_free(void* p) const;

    // Gives back a block from malloc (unlock and dispose of its handle).
    void free(void* block) const;

    PF_InData* in_data;
    Suite<PF_Sampling8Suite1> sampling8;
    Suite<PF_Sampling16Suite1> sampling16;
    Suite<PF_SamplingFloatSuite1> samplingFloat;
};

// Base of every host-object wrapper: holds the wrapper's first error. Const
// getters record it too, hence mutable.
class ObjectBase {
public:
    ObjectBase() = default;
    virtual ~ObjectBase() = default;
    ObjectBase(const ObjectBase&) = delete;
    ObjectBase& operator=(const ObjectBase&) = delete;

    mutable PF_Err _err = PF_Err_NONE;
};

}  // namespace AEO
