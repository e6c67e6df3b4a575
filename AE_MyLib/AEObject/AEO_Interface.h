// The effect instance as the AEGP side sees it.
#pragma once

#include "AEO_Base.h"

namespace AEO {

class Interface : public ObjectBase {
public:
    Interface(SPBasicSuite& pica, PF_ProgPtr effect_ref);
    ~Interface() override = default;  // releases Path Query, then PF Interface

    AEGP_LayerH GetEffectLayer() const;
    AEGP_EffectRefH GetNewEffectForEffect() const;  // new: hand it to an AEO::Effect
    A_Time ConvertEffectToCompTime(int value, unsigned int scale) const;
    A_Time ConvertEffectToCompTime(const A_Time& t) const;
    AEGP_LayerH GetEffectCamera(const A_Time* comp_time) const;  // null: no camera
    A_long NumPaths() const;
    PF_PathID PathInfo(int index) const;

    const AEGP_PFInterfaceSuite1* suite() const;
    const PF_PathQuerySuite1* pathQuerySuite() const;

    PF_ProgPtr m_effect_ref;
    mutable Suite<AEGP_PFInterfaceSuite1> m_suite;
    mutable Suite<PF_PathQuerySuite1> m_pathQuerySuite;
};

}  // namespace AEO
