/*
 * Implements the plug-in's entry point and its process-wide handlers. The exported entry passes
 * each host command through Dispatch to its handler and turns any C++ exception into an error
 * code. Global setup registers with the host, copies a GlobalData into a host-allocated block and
 * gives the host that block's handle; global setdown destroys the object and frees the handle.
 * About writes the name, version and description. Compile-time checks keep the PiPL resource's
 * version and flags equal to the ones global setup reports, and Render and the sequence handlers
 * do nothing and return no error.
 */
#include "Vantorel.h"

#include <new>
#include <type_traits>

#include "AEO_Base.h"
#include "GlobalData.h"
#include "VantorelPiPL.h"

// The version packed from its parts must equal VANTOREL_VERSION, which GlobalSetup reports as
// my_version; a mismatch stops the build.
static_assert(VANTOREL_VERSION == PF_VERSION(VANTOREL_MAJOR, VANTOREL_MINOR, VANTOREL_BUG, VANTOREL_STAGE, VANTOREL_BUILD),
              "PiPL version and code version differ");
// The flags GlobalSetup writes must match the PiPL resource's flag for flag, or the build stops.
static_assert(VANTOREL_OUT_FLAGS == (PF_OutFlag_KEEP_RESOURCE_OPEN | PF_OutFlag_SEND_UPDATE_PARAMS_UI |
                                     PF_OutFlag_DEEP_COLOR_AWARE),
              "PiPL global flags and code flags differ");
static_assert(VANTOREL_OUT_FLAGS2 == (PF_OutFlag2_I_USE_3D_CAMERA | PF_OutFlag2_I_USE_3D_LIGHTS |
                                      PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE |
                                      PF_OutFlag2_SUPPORTS_THREADED_RENDERING),
              "PiPL second global flags and code flags differ");

namespace {
// Follows the version line in the About message.
const char kDescription[] = "Wraps a layer around a ray-traced 3D quadric surface.";
}

// The registration's result is kept in err rather than returned, because a constructor cannot
// return one.
GlobalData::GlobalData(PF_InData* in_data) : err(PF_Err_NONE), pluginID(0) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    if (err == PF_Err_NONE)
        err = suites.get<AEGP_UtilitySuite11>()->AEGP_RegisterWithAEGP(nullptr, VANTOREL_NAME, &pluginID);
}

// Writes a single zero A_long into a new handle that the caller then owns. Returns null when the
// host cannot allocate the handle.
PF_Handle SequenceData::serialize(PF_InData* in_data) const {
    PF_Handle h = in_data->utils->host_new_handle(sizeof(A_long));
    if (!h) return nullptr;
    void* p = in_data->utils->host_lock_handle(h);
    if (p) {
        A_long zero = 0;
        std::memcpy(p, &zero, sizeof zero);
    }
    in_data->utils->host_unlock_handle(h);
    return h;
}

// Formats the name and version as "name, vMAJOR.MINOR.BUG", then the description on the next line;
// version parts 1, 2, 3 give "v1.2.3".
PF_Err About(PF_InData* in_data, PF_OutData* out_data) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    suites.get<PF_ANSICallbacksSuite1>()->sprintf(out_data->return_msg, "%s, v%d.%d.%d\n%s", VANTOREL_NAME,
                                                  VANTOREL_MAJOR, VANTOREL_MINOR, VANTOREL_BUG, kDescription);
    return PF_Err_NONE;
}

PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    // The version and flags are set first, so the host gets them even when the allocation below
    // fails.
    out_data->my_version = VANTOREL_VERSION;
    out_data->out_flags = VANTOREL_OUT_FLAGS;
    out_data->out_flags2 = VANTOREL_OUT_FLAGS2;

    AEO::InData in(in_data);
    // Built on the stack, then copy-constructed into the host block with placement new.
    // GlobalSetdown therefore has to call the destructor explicitly.
    GlobalData global(in_data);
    void* block = in.malloc(sizeof(GlobalData));
    if (!block) return PF_Err_OUT_OF_MEMORY;  // nothing to write through
    new (block) GlobalData(global);
    PF_Handle h;
    // in.malloc's block is preceded by kHandleSlot bytes holding its handle. The host is given the
    // handle, not the pointer.
    std::memcpy(&h, static_cast<char*>(block) - AEO::kHandleSlot, sizeof h);
    out_data->global_data = h;
    return PF_Err_NONE;
}

PF_Err GlobalSetdown(PF_InData* in_data) {
    // Without global data there is nothing to destroy or free.
    if (!in_data->global_data) return PF_Err_NONE;
    AEO::InData in(in_data);
    char* block = static_cast<char*>(in_data->utils->host_lock_handle(in_data->global_data));
    if (!block) {
        // the object holds nothing, but the handle is ours to give back
        in_data->utils->host_dispose_handle(in_data->global_data);
        return PF_Err_NONE;
    }
    // The object sits kHandleSlot bytes into the locked handle's memory, where GlobalSetup placed
    // it. It is destroyed in place because it was built with placement new.
    reinterpret_cast<GlobalData*>(block + AEO::kHandleSlot)->~GlobalData();
    if (in.in_data) {
        PF_Handle h;
        // The handle is read from the block's first slot, then unlocked and disposed.
        std::memcpy(&h, block, sizeof h);
        in_data->utils->host_unlock_handle(h);
        in_data->utils->host_dispose_handle(h);
    }
    return PF_Err_NONE;
}

// Produces no pixels; frames are drawn through the smart render commands.
PF_Err Render(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*) { return PF_Err_NONE; }
PF_Err SequenceSetup(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*) { return PF_Err_NONE; }
PF_Err SequenceResetup(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*) { return PF_Err_NONE; }
PF_Err SequenceFlatten(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*) { return PF_Err_NONE; }
PF_Err SequenceSetdown(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*) { return PF_Err_NONE; }

// Commands not listed return no error, the same as handled ones.
static PF_Err Dispatch(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                       PF_LayerDef* output, void* extra) {
    switch (cmd) {
    case PF_Cmd_ABOUT: return About(in_data, out_data);
    case PF_Cmd_GLOBAL_SETUP: return GlobalSetup(in_data, out_data, params, output);
    case PF_Cmd_GLOBAL_SETDOWN: return GlobalSetdown(in_data);
    case PF_Cmd_PARAMS_SETUP: return ParamsSetup(in_data, out_data, params, output);
    case PF_Cmd_SEQUENCE_SETUP: return SequenceSetup(in_data, out_data, params, output);
    case PF_Cmd_SEQUENCE_RESETUP: return SequenceResetup(in_data, out_data, params, output);
    case PF_Cmd_SEQUENCE_FLATTEN: return SequenceFlatten(in_data, out_data, params, output);
    case PF_Cmd_SEQUENCE_SETDOWN: return SequenceSetdown(in_data, out_data, params, output);
    case PF_Cmd_RENDER: return Render(in_data, out_data, params, output);
    case PF_Cmd_USER_CHANGED_PARAM:
        return HandleChangedParam(in_data, out_data, params, output, static_cast<PF_UserChangedParamExtra*>(extra));
    case PF_Cmd_UPDATE_PARAMS_UI: return UpdataParamsUI(in_data, out_data, params, output);
    case PF_Cmd_SMART_PRE_RENDER: return PreRender(in_data, out_data, static_cast<PF_PreRenderExtra*>(extra));
    case PF_Cmd_SMART_RENDER: return SmartRender(in_data, out_data, static_cast<PF_SmartRenderExtra*>(extra));
    default: return PF_Err_NONE;
    }
}

extern "C" DllExport PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                           PF_ParamDef* params[], PF_LayerDef* output, void* extra) {
    // Commands outside 0 to 24 return no error without being dispatched.
    if (cmd < 0 || cmd > 24) return PF_Err_NONE;
    // No C++ exception may cross into the host.
    try {
        return Dispatch(cmd, in_data, out_data, params, output, extra);
    } catch (int e) {
        // A thrown int is returned as the error code, std::bad_alloc becomes out of memory, and
        // any other exception becomes PF_Err_INTERNAL_STRUCT_DAMAGED.
        return e;
    } catch (const std::bad_alloc&) {
        return PF_Err_OUT_OF_MEMORY;
    } catch (...) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}
