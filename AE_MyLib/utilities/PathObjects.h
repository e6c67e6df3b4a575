// Owners of a host object or check-out for the length of one host command:
// a path (mask) parameter with its segment lengths and bounds, the keyframes
// of an effect parameter, a keyframe batch of a stream, and one stream
// reference. None can be copied: each gives back what it holds when it dies.
#pragma once

#include <memory>

#include "AE_SDK.h"

class PathBufferObject {
public:
    PathBufferObject(PF_InData* in_data, int param_index);
    ~PathBufferObject();
    PathBufferObject(const PathBufferObject&) = delete;
    PathBufferObject& operator=(const PathBufferObject&) = delete;

    // Swaps the held path for the one at t and measures it again.
    PF_Err setPathAtTime(int t);
    PF_PathID getPathID() const;
    int getNumSegments() const { return num_segments; }
    // Vertex i for 0 <= i < getNumSegments(), else the zero vertex.
    PF_PathVertex getVertex(int i);
    // The point (and the curve's derivative there) at distance d along the
    // path. Returns err; with d outside 0..length, or no segments, nothing
    // is written.
    PF_Err pathEval(double d, double* x, double* y);
    PF_Err pathEval(double d, double* x, double* y, double* dx, double* dy);
    PF_Err pathEvalAtTime(int t, double d, double* x, double* y);
    PF_Err pathEvalAtTime(int t, double d, double* x, double* y, double* dx, double* dy);
    double getPathLength() const { return length; }
    // left, top, right, bottom of the vertices and their tangent values, each
    // wrapped to 16 bits
    PF_Rect getBound() const { return PF_Rect{bounds[0], bounds[1], bounds[2], bounds[3]}; }

    // Host results gathered by OR since construction (only zero or not zero
    // means anything); 514 when the parameter is not a usable path.
    PF_Err err = PF_Err_NONE;
    PF_InData* in_data;
    A_long time = 0;
    PF_ParamDef def;
    PF_PathOutlinePtr outline = nullptr;
    A_long num_segments = 0;
    PF_Handle seg_lengths = nullptr;  // num_segments doubles
    double length = 0;
    const PF_PathQuerySuite1* query_suite = nullptr;
    const PF_PathDataSuite1* data_suite = nullptr;
    int frequency = 100;
    int bounds[4] = {0, 0, 0, 0};

private:
    bool usable() const { return query_suite && data_suite && outline; }
    PF_PathVertex vertexAt(A_long i);
    void measure();
    PF_Err eval(double d, double* x, double* y, double* dx, double* dy);
};

class KeyframeBufferObject {
public:
    explicit KeyframeBufferObject(PF_InData* in_data);
    ~KeyframeBufferObject();
    KeyframeBufferObject(const KeyframeBufferObject&) = delete;
    KeyframeBufferObject& operator=(const KeyframeBufferObject&) = delete;

    void SetParamIndex(int index);
    void SetKeyIndex(int key);
    int GetCount() const { return key_count; }
    PF_ParamDef value(int key);
    A_long time(int key);
    A_u_long timescale(int key);

    PF_InData* in_data;
    std::unique_ptr<AEGP_SuiteHandler> suites;
    int param_index = 0;
    A_long key_count = 0;
    int key_index = -1;  // the keyframe checked out, -1 none
    PF_ParamDef def;
    A_long key_time = 0;
    A_u_long key_timescale = 0;
};

// Calls that need an open batch (AddKeyframes, SetAddKeyframe) refuse without
// one, and StartAddKeyframes refuses while one is open; a batch still open
// when the object dies is ended without adding.
class KeyframeEditObject {
public:
    KeyframeEditObject(SPBasicSuite* basic, AEGP_StreamRefH stream);  // stream: borrowed
    ~KeyframeEditObject();
    KeyframeEditObject(const KeyframeEditObject&) = delete;
    KeyframeEditObject& operator=(const KeyframeEditObject&) = delete;

    A_long GetStreamNumKFs();
    A_Time GetKeyframeTime(int key, short time_mode);
    A_Err DeleteKeyframe(int key);
    A_Err StartAddKeyframes();
    A_long AddKeyframes(A_Time const* time, short time_mode);  // -1 when refused
    A_Err SetAddKeyframe(int key, AEGP_StreamValue2 const* value);
    void EndAddKeyframes(unsigned char add);

    std::unique_ptr<AEGP_SuiteHandler> suites;
    AEGP_StreamRefH stream;
    AEGP_AddKeyframesInfoH add_info = nullptr;
};

class StreamBufferObject {
public:
    StreamBufferObject(SPBasicSuite* basic, int plugin_id);
    ~StreamBufferObject();
    StreamBufferObject(const StreamBufferObject&) = delete;
    StreamBufferObject& operator=(const StreamBufferObject&) = delete;

    AEGP_StreamRefH stream() const { return stream_; }
    // Each makes the held stream once; later calls do nothing.
    void GetNewLayerStream(AEGP_LayerH layer, int which);
    void GetNewEffectStreamByIndex(AEGP_EffectRefH effect, int index);
    void GetNewMaskStream(AEGP_MaskRefH mask, int which);
    AEGP_StreamType GetStreamType();  // 0 when no stream is held

    std::unique_ptr<AEGP_SuiteHandler> suites;
    AEGP_StreamRefH stream_ = nullptr;  // owned
    AEGP_PluginID plugin_id;
};
