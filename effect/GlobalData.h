// Effect-wide data, kept in a host handle from global setup to global setdown.
#pragma once

#include "AE_SDK.h"

class GlobalData {
public:
    explicit GlobalData(PF_InData* in_data);
    GlobalData(const GlobalData&) = default;
    virtual ~GlobalData() {}

    PF_Err err;                // result of registering with the host
    AEGP_PluginID pluginID;    // identifier the host gave; nothing reads it
};

// Unused by the effect, which keeps no sequence data.
struct SerializedSequenceData;
class SequenceData {
public:
    SequenceData() : value(0) {}
    SequenceData(const SequenceData& o) : value(o.value) {}
    explicit SequenceData(SerializedSequenceData*) : value(0) {}
    virtual ~SequenceData() {}
    PF_Handle serialize(PF_InData* in_data) const;

    A_long value;
};
