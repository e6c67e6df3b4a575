// Wrapper of a host project item.
#pragma once

#include "AEO_Base.h"

namespace AEO {

class Item : public ObjectBase {
public:
    // Reads the item's size at once; m_width and m_height are 0 unless _err is 0.
    Item(SPBasicSuite& pica, AEGP_ItemH item);
    ~Item() override = default;

    A_Ratio GetPixelAspectRatio() const;
    AEGP_MemHandle GetName() const;  // new UTF-16 handle, the caller frees it (AEO::Memory)

    AEGP_ItemH m_itemH;
    mutable Suite<AEGP_ItemSuite8> m_itemS;
    A_long m_width = 0;
    A_long m_height = 0;
};

}  // namespace AEO
