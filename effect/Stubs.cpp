// Handlers not built yet answer like unhandled commands. Each moves to its own
// file when it is built (remove it from here then).
#include "Vantorel.h"

PF_Err ParamsSetup(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*) { return PF_Err_NONE; }
PF_Err HandleChangedParam(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*, PF_UserChangedParamExtra*) {
    return PF_Err_NONE;
}
PF_Err UpdataParamsUI(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*) { return PF_Err_NONE; }
PF_Err PreRender(PF_InData*, PF_OutData*, PF_PreRenderExtra*) { return PF_Err_NONE; }
PF_Err SmartRender(PF_InData*, PF_OutData*, PF_SmartRenderExtra*) { return PF_Err_NONE; }
