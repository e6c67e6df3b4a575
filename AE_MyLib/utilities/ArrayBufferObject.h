// An array of T in one host handle, sized exactly. Owners set in_data; the
// elements are reached through the handle without locking it.
#pragma once

#include "AE_SDK.h"

template <class T>
class ArrayBufferObject {
public:
    int count = 0;
    PF_Handle handle = nullptr;
    PF_InData* in_data = nullptr;

    ArrayBufferObject() = default;
    ArrayBufferObject(const ArrayBufferObject&) = delete;  // one owner per handle
    ArrayBufferObject& operator=(const ArrayBufferObject&) = delete;

    ~ArrayBufferObject() {
        if (handle) in_data->utils->host_dispose_handle(handle);
        handle = nullptr;
    }

    // Makes the array n elements long. New elements are not initialised.
    // A failed resize leaves the array as it was; so does a refused new
    // handle (out of memory), so count never exceeds the storage.
    PF_Err alloc(int n) {
        if (n == count) return PF_Err_NONE;
        if (n < 0) return PF_Err_BAD_CALLBACK_PARAM;
        if (n != 0 && handle) {
            PF_Handle h = handle;
            if (PF_Err err = in_data->utils->host_resize_handle(static_cast<A_u_longlong>(n) * sizeof(T), &h))
                return err;
            handle = h;
            count = n;
            return PF_Err_NONE;
        }
        if (n != 0) {
            PF_Handle h = in_data->utils->host_new_handle(static_cast<A_u_longlong>(n) * sizeof(T));
            if (!h) return PF_Err_OUT_OF_MEMORY;
            handle = h;
            count = n;
            return PF_Err_NONE;
        }
        if (handle) in_data->utils->host_dispose_handle(handle);
        handle = nullptr;
        count = 0;
        return PF_Err_NONE;
    }

    // element i of the block, or null when there is no storage
    T* data() const { return handle && *handle ? static_cast<T*>(*handle) : nullptr; }
};
