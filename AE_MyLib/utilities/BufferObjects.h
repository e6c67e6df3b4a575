// Owners of host memory for the length of one host command: the
// composition's lights as Light records, and a resizable block of bytes.
// Each gives its handle back to the input record's utility callbacks when it
// dies; none can be copied (one owner per handle).
#pragma once

#include <cstddef>

#include "AE_SDK.h"
#include "ArrayBufferObject.h"
#include "SceneRecords.h"

// Whether a layer is taken; asked twice per layer, alike both times.
typedef unsigned char (*LayerFilter)(PF_InData* in_data, AEGP_LayerH layer);

// The lights GetLightsH gathers. When it fails the object holds no records
// and err() tells why. A missing suite throws the suite holder's int error.
class LightBufferObject {
public:
    explicit LightBufferObject(PF_InData* in_data);
    ~LightBufferObject();
    LightBufferObject(const LightBufferObject&) = delete;
    LightBufferObject& operator=(const LightBufferObject&) = delete;

    int GetNumLights() const { return count; }
    PF_Handle GetHandle() const { return handle; }
    Light* GetLightP(int i) const;  // null outside 0..count-1
    PF_Err err() const { return err_; }

    int count = 0;
    PF_Handle handle = nullptr;
    PF_InData* in_data;

private:
    PF_Err err_ = PF_Err_NONE;
};

class MemoryBufferObject {
public:
    explicit MemoryBufferObject(PF_InData* in_data) : in_data(in_data) {}
    ~MemoryBufferObject();
    MemoryBufferObject(const MemoryBufferObject&) = delete;
    MemoryBufferObject& operator=(const MemoryBufferObject&) = delete;

    size_t GetMemorySize() const { return count; }
    PF_Handle GetHandle() const { return handle; }
    // Makes the block n bytes long (0 frees it). On failure (a refused
    // resize, or no handle: out of memory) the block stays as it was.
    PF_Err Alloc(size_t n);

    size_t count = 0;
    PF_Handle handle = nullptr;
    PF_InData* in_data;
};

unsigned char IsLayerLightAndActive(PF_InData* in_data, AEGP_LayerH layer);
// Case-sensitive; an empty prefix takes every layer.
unsigned char LayerMatchNameBegin(PF_InData* in_data, AEGP_LayerH layer, char const* prefix);

// The lights the filter takes, in layer order, gathered by its own pass over
// the composition. The records are read through the base's count and handle.
class LightBufferObject2 : public ArrayBufferObject<Light> {
public:
    LightBufferObject2(PF_InData* in_data, Composition* comp);
    LightBufferObject2(PF_InData* in_data, Composition* comp, LayerFilter filter);

    // Rewrites the array with the layers the filter takes. A call that fails
    // before counting, or takes no layer, leaves the array as it was; one
    // that fails later leaves it empty. comp is not read.
    PF_Err ContainLights(PF_InData* in_data, Composition* comp, LayerFilter filter);
    PF_Err err() const { return err_; }  // the constructor's ContainLights

private:
    PF_Err err_ = PF_Err_NONE;
};
