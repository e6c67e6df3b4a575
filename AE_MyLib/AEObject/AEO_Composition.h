// Wrapper of a host composition.
#pragma once

#include "AEO_Base.h"

namespace AEO {

// A set of selected objects; only its handle is ever passed on.
class Collection {
public:
    explicit Collection(AEGP_Collection2H h = nullptr) : m_collectionH(h) {}
    AEGP_Collection2H handle() const { return m_collectionH; }

private:
    AEGP_Collection2H m_collectionH;
};

class Composition : public ObjectBase {
public:
    Composition(SPBasicSuite& pica, AEGP_CompH comp);
    ~Composition() override = default;  // releases Layer, then Comp

    A_long GetNumLayers() const;
    AEGP_LayerH GetLayerByIndex(int index) const;
    AEGP_LayerH GetLayerFromLayerID(int id) const;  // id 0: null, no call
    AEGP_ItemH GetItem() const;
    A_FpLong GetDefaultCameraDistanceToImagePlane() const;
    AEGP_LayerH CreateNull(const char* name, const A_Time* duration);
    A_Time GetWorkAreaStart() const;
    A_Time GetWorkAreaDuration() const;
    // Calls even while in error; the first error stays.
    void SetSelection(const Collection& collection);

    AEGP_CompH m_compH;
    mutable Suite<AEGP_CompSuite5> m_compS;
    mutable Suite<AEGP_LayerSuite6> m_layerS;
};

}  // namespace AEO
