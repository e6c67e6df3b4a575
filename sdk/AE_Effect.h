// Stand-in for the host's effect interface: commands, records, callbacks.
// See A.h for what is the host's and what is our own choice in sdk/.
#pragma once

#include "A.h"

typedef A_long PF_Err;
typedef A_long PF_Cmd;
// A value v is stored as v × 65536 in a signed 32-bit integer, so 1.5 is 98304 (0x00018000) and
// the integer part ranges from −32768 to 32767.
typedef A_long PF_Fixed;           // 16.16 fixed point
typedef A_long PF_ParamIndex;
typedef A_long PF_ParamValue;
typedef A_u_long PF_PixelFormat_t;
typedef A_Boolean PF_Boolean;

typedef void** PF_Handle;
typedef struct _PF_ProgressData* PF_ProgPtr;
typedef struct _PF_LayerAudio* PF_LayerAudio;
typedef void* PF_SequenceData_Dummy;
typedef struct _AEGP_LayerOpaque* AEGP_LayerH;

// ---- errors ---------------------------------------------------------------
enum {
    PF_Err_NONE = 0,
    PF_Err_OUT_OF_MEMORY = 4,              // our choice
    PF_Err_INTERNAL_STRUCT_DAMAGED = 512,  // our choice
    PF_Err_INVALID_INDEX = 513,            // our choice
    PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,  // our choice
    PF_Err_INVALID_CALLBACK = 515,         // our choice
    // AEGP_SuiteHandler throws this as a bare int, not an exception class, when the basic suite is
    // null, all 32 cache slots are taken, an acquisition is refused or a suite comes back as a
    // null table, so only a catch of int sees it.
    PF_Err_BAD_CALLBACK_PARAM = 516,       // the suite holder throws this
};

// ---- commands -------------------------------------------------------------
enum {
    PF_Cmd_ABOUT = 0,
    PF_Cmd_GLOBAL_SETUP = 1,
    PF_Cmd_GLOBAL_SETDOWN = 3,
    PF_Cmd_PARAMS_SETUP = 4,
    PF_Cmd_SEQUENCE_SETUP = 5,
    PF_Cmd_SEQUENCE_RESETUP = 6,
    PF_Cmd_SEQUENCE_FLATTEN = 7,
    PF_Cmd_SEQUENCE_SETDOWN = 8,
    PF_Cmd_RENDER = 11,
    PF_Cmd_USER_CHANGED_PARAM = 13,
    PF_Cmd_UPDATE_PARAMS_UI = 14,
    // The two passes are linked through pre_render_data: PF_PreRenderOutput has that field for the
    // first pass and PF_SmartRenderInput has one for the second.
    PF_Cmd_SMART_PRE_RENDER = 23,
    PF_Cmd_SMART_RENDER = 24,
};

// ---- version packing ------------------------------------------------------
enum { PF_Stage_DEVELOP = 0, PF_Stage_ALPHA = 1, PF_Stage_BETA = 2, PF_Stage_RELEASE = 3 };
// Each argument is masked to its field before shifting, so an out-of-range part is cut off rather
// than spilling into its neighbour: PF_VERSION(1, 1, 6, 3, 1) is 0x80000 | 0x8000 | 0x3000 | 0x600
// | 1 = 0x0008B601, while a subversion of 16 would pack as 0.
#define PF_VERSION(vers, subvers, bugvers, stage, build) \
    ((((vers) & 0xFFu) << 19) | (((subvers) & 0xFu) << 15) | (((bugvers) & 0xFu) << 11) | \
     (((stage) & 0x3u) << 9) | ((build) & 0x1FFu))

// ---- global flags ---------------------------------------------------------
enum {
    PF_OutFlag_NONE = 0,
    // These bits are ORed into PF_OutData::out_flags, and 1 | (1 << 22) | (1 << 25) gives
    // 0x02400001, the value VANTOREL_OUT_FLAGS records.
    PF_OutFlag_KEEP_RESOURCE_OPEN = 1 << 0,
    PF_OutFlag_SEND_UPDATE_PARAMS_UI = 1 << 22,  // bit is our choice
    PF_OutFlag_DEEP_COLOR_AWARE = 1 << 25,
};
enum {
    PF_OutFlag2_NONE = 0,
    // These are ORed into PF_OutData::out_flags2, and 0x2 | 0x4 | 0x400 | 0x1000 | 0x8000000 gives
    // 0x08001406, the value VANTOREL_OUT_FLAGS2 records.
    PF_OutFlag2_I_USE_3D_CAMERA = 1 << 1,
    PF_OutFlag2_I_USE_3D_LIGHTS = 1 << 2,
    PF_OutFlag2_SUPPORTS_SMART_RENDER = 1 << 10,
    PF_OutFlag2_FLOAT_COLOR_AWARE = 1 << 12,
    PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 1 << 27,
};

// ---- pixels and geometry --------------------------------------------------
struct PF_Pixel {
    // Alpha is stored first, so a pixel's bytes in memory are A, R, G, B, and reading a buffer as
    // RGBA shifts every channel by one.
    A_u_char alpha, red, green, blue;
};
typedef PF_Pixel PF_Pixel8;
struct PF_Pixel16 {
    A_u_short alpha, red, green, blue;
};
struct PF_PixelFloat {
    A_FpShort alpha, red, green, blue;
};
typedef PF_PixelFloat PF_Pixel32;

// 16-bit channels end at 32768, not 65535, so an 8-bit value v maps to v × 32768 / 255: 255
// becomes 32768 and 128 becomes about 16448.
enum { PF_MAX_CHAN8 = 255, PF_MAX_CHAN16 = 32768 };

struct PF_Point {
    A_long h, v;
};
struct PF_Rect {
    A_long left, top, right, bottom;
};
typedef PF_Rect PF_LRect;
typedef PF_Rect PF_UnionableRect;

struct PF_FloatMatrix {
    A_FpLong mat[3][3];
};

typedef A_long PF_PixelFormat;
enum {
    // the four bytes, lowest address first, spell the name of the format
    PF_PixelFormat_ARGB32 = 0x62677261,   // "argb"
    PF_PixelFormat_ARGB64 = 0x36316561,   // "ae16"
    PF_PixelFormat_ARGB128 = 0x32336561,  // "ae32"
    PF_PixelFormat_INVALID = 0x66646162,  // "badf"
};

enum { PF_WorldFlag_DEEP = 1 << 0, PF_WorldFlag_WRITEABLE = 1 << 1 };  // our choice
enum { PF_NewWorldFlag_NONE = 0, PF_NewWorldFlag_CLEAR_PIXELS = 1 << 0, PF_NewWorldFlag_DEEP_PIXELS = 1 << 1 };

// A world (image). The first pointer field carries the host's layer handle
// when the record is a layer parameter's value (null when no layer is chosen).
struct PF_LayerDef {
    void* layer_handle;
    A_long world_flags;
    void* data;               // first pixel of row 0
    // Rows are separate from width, so step from row to row with rowbytes, not width times the
    // pixel size; pixel (x, y) lies at data + y × rowbytes + x × pixel size, counted in bytes.
    A_long rowbytes;          // bytes from one row to the next
    A_long width;
    A_long height;
    PF_Rect extent_hint;
    void* platform_ref;
    A_Ratio pix_aspect_ratio;
    A_long origin_x;
    A_long origin_y;
    A_long dephault;
};
typedef PF_LayerDef PF_EffectWorld;
typedef PF_LayerDef PF_World;

enum { PF_LayerDefault_MYSELF = -1, PF_LayerDefault_NONE = 0 };  // NONE: no layer chosen

// ---- parameters -----------------------------------------------------------
typedef A_long PF_ParamType;
// Stored in PF_ParamDef::param_type, where the value tells which member of the union u the
// definition uses; the numbers are sparse, with 8 to 11 unused.
enum {
    PF_Param_RESERVED = -1,
    PF_Param_LAYER = 0,
    PF_Param_SLIDER = 1,
    PF_Param_FIX_SLIDER = 2,
    PF_Param_ANGLE = 3,
    PF_Param_CHECKBOX = 4,
    PF_Param_COLOR = 5,
    PF_Param_POINT = 6,
    PF_Param_POPUP = 7,
    PF_Param_PATH = 12,  // a mask of the effect's layer
    PF_Param_GROUP_START = 13,
    PF_Param_GROUP_END = 14,
};

typedef A_long PF_ParamFlags;
enum {
    PF_ParamFlag_NONE = 0,
    PF_ParamFlag_COLLAPSE_TWIRLY = 1 << 5,
    PF_ParamFlag_SUPERVISE = 1 << 6,
};
typedef A_long PF_ParamUIFlags;
enum {
    // Bit 5 here has the same value as PF_ParamFlag_COLLAPSE_TWIRLY, so these values go only into
    // ui_flags and the PF_ParamFlag values only into flags; ORing one set into the other field
    // silently takes on the other meaning.
    PF_PUI_NONE = 0,
    PF_PUI_DISABLED = 1 << 5,
    PF_PUI_INVISIBLE = 1 << 9,
};

enum { PF_MAX_EFFECT_PARAM_NAME_LEN = 31 };

struct PF_SliderDef {
    PF_ParamValue value;
    A_char value_str[32];
    A_char value_desc[32];
    PF_ParamValue valid_min, valid_max;
    PF_ParamValue slider_min, slider_max;
    PF_ParamValue dephault;
};
struct PF_FixedSliderDef {
    PF_Fixed value;
    A_char value_str[32];
    A_char value_desc[32];
    // Bounds, value and default are all PF_Fixed, so a range from 0 to 100 is valid_min 0 and
    // valid_max 6553600 (100 × 65536).
    PF_Fixed valid_min, valid_max;
    PF_Fixed slider_min, slider_max;
    PF_Fixed dephault;
    A_short precision;
    A_short display_flags;
};
struct PF_AngleDef {
    PF_Fixed value;
    PF_Fixed dephault;
    PF_Fixed valid_min, valid_max;
};
struct PF_CheckBoxDef {
    PF_ParamValue value;
    A_Boolean dephault;
    const A_char* name;  // text beside the box
};
struct PF_ColorDef {
    PF_Pixel value;
    PF_Pixel dephault;
};
struct PF_PointDef {
    // Both coordinates are PF_Fixed, so a point at (320.5, 240) is x_value 21004288 and y_value
    // 15728640.
    PF_Fixed x_value;
    PF_Fixed y_value;
    A_Boolean restrict_bounds;
    PF_Fixed x_dephault;
    PF_Fixed y_dephault;
};
struct PF_PopupDef {
    PF_ParamValue value;
    // num_choices counts the items in names, which is one more than its '|' separators:
    // "Low|Mid|High" is 3.
    A_short num_choices;
    A_short dephault;
    const A_char* names;  // item texts separated by '|'
};

typedef A_u_long PF_PathID;  // 0: no path
struct PF_PathDef {
    PF_PathID path_id;
    A_long dephault;
};

union PF_ParamDefUnion {
    PF_LayerDef ld;
    PF_SliderDef sd;
    PF_FixedSliderDef fd;
    PF_AngleDef ad;
    PF_CheckBoxDef bd;
    PF_ColorDef cd;
    PF_PointDef td;
    PF_PopupDef pd;
    PF_PathDef path_d;
};

struct PF_ParamDef {
    // id and change_flags share the same four bytes, so writing one overwrites the other.
    union {
        A_long id;
        A_long change_flags;
    } uu;
    PF_ParamUIFlags ui_flags;
    A_short ui_width;
    A_short ui_height;
    PF_ParamType param_type;
    A_char name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];
    PF_ParamFlags flags;
    A_long unused;
    PF_ParamDefUnion u;
};
typedef PF_ParamDef* PF_ParamList[];

// ---- host records ---------------------------------------------------------
struct _PF_ProgressData;
typedef struct _PF_ProgressData* PF_ProgPtr;
struct SPBasicSuite;

typedef PF_Err (*PF_IteratePixel8Func)(void* refcon, A_long x, A_long y, PF_Pixel* in, PF_Pixel* out);

// Math routines the host offers to plug-ins.
struct PF_ANSICallbacks {
    A_FpLong (*atan)(A_FpLong);
    A_FpLong (*atan2)(A_FpLong y, A_FpLong x);
    A_FpLong (*ceil)(A_FpLong);
    A_FpLong (*cos)(A_FpLong);
    A_FpLong (*exp)(A_FpLong);
    A_FpLong (*fabs)(A_FpLong);
    A_FpLong (*floor)(A_FpLong);
    A_FpLong (*fmod)(A_FpLong, A_FpLong);
    A_FpLong (*hypot)(A_FpLong, A_FpLong);
    A_FpLong (*log)(A_FpLong);
    A_FpLong (*log10)(A_FpLong);
    A_FpLong (*pow)(A_FpLong, A_FpLong);
    A_FpLong (*sin)(A_FpLong);
    A_FpLong (*sqrt)(A_FpLong);
    A_FpLong (*tan)(A_FpLong);
    A_FpLong (*asin)(A_FpLong);
    A_FpLong (*acos)(A_FpLong);
    A_char* (*strcpy)(A_char* dest, const A_char* src);
};

// The refconP given to iterate_generic reaches every call, possibly from several host threads at
// once, so anything it points to that iterations write needs a separate slot per index or per
// thread.
typedef PF_Err (*PF_IterateGenericFunc)(void* refconP, A_long thread_indexL, A_long i, A_long iterationsL);

struct PF_UtilCallbacks {
    // worlds
    PF_Err (*new_world)(PF_ProgPtr effect_ref, A_long width, A_long height, A_long flags, PF_EffectWorld* world);
    PF_Err (*dispose_world)(PF_ProgPtr effect_ref, PF_EffectWorld* world);
    PF_Err (*copy)(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_r, PF_Rect* dst_r);
    // host memory handles
    PF_Handle (*host_new_handle)(A_u_longlong size);
    void* (*host_lock_handle)(PF_Handle h);
    void (*host_unlock_handle)(PF_Handle h);
    void (*host_dispose_handle)(PF_Handle h);
    A_u_longlong (*host_get_handle_size)(PF_Handle h);
    // The handle is passed by address so the call can write a different one there; read it back
    // from that variable after resizing.
    PF_Err (*host_resize_handle)(A_u_longlong new_size, PF_Handle* handle);
    // iteration over host threads; thread_index is negative for a call that
    // must not do work
    PF_Err (*iterate_generic)(A_long iterationsL, void* refconPV, PF_IterateGenericFunc fn_func);
    PF_ANSICallbacks ansi;
};

struct PF_InteractCallbacks {
    // what_time and time_step are counted in units of time_scale, so what_time 48 with time_scale
    // 24 asks for the value at 2 seconds.
    PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time, A_long time_step,
                             A_u_long time_scale, PF_ParamDef* param);
    PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
    PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDef* def);
};

struct PF_InData {
    PF_InteractCallbacks inter;
    PF_UtilCallbacks* utils;
    PF_ProgPtr effect_ref;
    A_long version_major;   // effect interface version of the host
    A_long version_minor;
    A_long serial_num;
    A_long appl_id;
    A_long num_params;
    A_long what_cpu;
    A_long what_fpu;
    A_long current_time;
    A_long time_step;
    A_long total_time;
    A_long local_time_step;
    // The times above are counted in these units: current_time 60 with time_scale 30 is 2 seconds,
    // and time_step 1 is one thirtieth of a second.
    A_u_long time_scale;
    A_long field;
    PF_Fixed shutter_angle;
    A_long width;
    A_long height;
    PF_Rect extent_hint;
    A_long output_origin_x;
    A_long output_origin_y;
    A_Ratio downsample_x;
    A_Ratio downsample_y;
    A_Ratio pixel_aspect_ratio;
    A_long in_flags;
    PF_Handle global_data;
    PF_Handle sequence_data;
    PF_Handle frame_data;
    A_long start_sampL;
    A_long dur_sampL;
    A_long total_sampL;
    // AEGP_SuiteHandler is built on this pointer, and when it is null the constructor throws 516
    // before any suite is acquired.
    SPBasicSuite* pica_basicP;
    A_long pre_effect_source_origin_x;
    A_long pre_effect_source_origin_y;
    PF_Fixed shutter_phase;
};

enum { PF_MAX_RETURN_MSG_LEN = 255 };  // our choice

struct PF_OutData {
    // Packed with PF_VERSION, so version 1.1.6, release stage, build 1 is 0x0008B601.
    A_u_long my_version;
    A_long name_unused;
    PF_Handle global_data;
    A_long num_params;
    PF_Handle sequence_data;
    A_long flat_sdata_size;
    PF_Handle frame_data;
    A_long width;
    A_long height;
    PF_Point origin;
    A_long out_flags;
    // Up to 255 characters plus the terminating NUL fit in its 256 bytes.
    A_char return_msg[PF_MAX_RETURN_MSG_LEN + 1];
    A_long start_sampL;
    A_long dur_sampL;
    A_long dest_snd_unused;
    A_long out_flags2;
};

// ---- extras of individual commands ----------------------------------------
struct PF_UserChangedParamExtra {
    PF_ParamIndex param_index;
};

struct PF_RenderRequest {
    PF_LRect rect;
    A_long field;
    A_long channel_mask;
    A_Boolean preserve_rgb_of_zero_alpha;
    A_char unused[3];
    A_long reserved[4];
};

struct PF_CheckoutResult {
    PF_LRect result_rect;
    PF_LRect max_result_rect;
    A_FpLong par_unused;
    A_long solid;
    A_long ref_width;
    A_long ref_height;
};

struct PF_PreRenderInput {
    PF_RenderRequest output_request;
    A_short bitdepth;
    const void* gpu_data;
    A_long what_gpu;
    A_u_long device_index;
};

struct PF_PreRenderOutput {
    PF_LRect result_rect;
    PF_LRect max_result_rect;
    A_Boolean solid;
    A_Boolean reserved;
    A_long flags;
    void* pre_render_data;
    void (*delete_pre_render_data_func)(void*);
};

struct PF_PreRenderCallbacks {
    // checkout_idL labels this request, and checkout_layer_pixels and checkin_layer_pixels in the
    // render pass take an id of the same name to refer to it.
    PF_Err (*checkout_layer)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_idL,
                             const PF_RenderRequest* req, A_long what_time, A_long time_step, A_u_long time_scale,
                             PF_CheckoutResult* checkout_result);
    PF_Err (*GuidMixInPtr)(PF_ProgPtr effect_ref, A_u_long buf_sizeLu, const void* buf);
};

struct PF_PreRenderExtra {
    PF_PreRenderInput* input;
    PF_PreRenderOutput* output;
    PF_PreRenderCallbacks* cb;
};

struct PF_SmartRenderInput {
    PF_RenderRequest output_request;
    A_short bitdepth;
    void* pre_render_data;
    const void* gpu_data;
    A_long what_gpu;
    A_u_long device_index;
};

struct PF_SmartRenderCallbacks {
    PF_Err (*checkout_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL, PF_EffectWorld** pixels);
    PF_Err (*checkin_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL);
    PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld** output);
};

struct PF_SmartRenderExtra {
    PF_SmartRenderInput* input;
    PF_SmartRenderCallbacks* cb;
};

// ---- sampling parameter block ---------------------------------------------
struct PF_SampPB {
    PF_Fixed x_radius;
    PF_Fixed area;
    A_long samp_behave;
    A_long allow_asynch;
    A_long motion_blur;
    PF_Pixel comp_mode_unused;
    A_long mask_unused;
    PF_EffectWorld* src;
    PF_Fixed y_radius;
    A_long reserved[8];
};

// ---- entry point ----------------------------------------------------------
#ifdef _WIN32
#define DllExport __declspec(dllexport)
#else
// Default visibility keeps the entry point exported even when the rest of the library is built
// with hidden symbols (-fvisibility=hidden).
#define DllExport __attribute__((visibility("default")))
#endif

extern "C" {
// C linkage keeps functions of this type free of C++ name mangling, so the exported symbol matches
// the plain name the PiPL records as VANTOREL_ENTRY_POINT.
typedef PF_Err (*PF_EntryPointFunc)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                                    PF_LayerDef* output, void* extra);
}
