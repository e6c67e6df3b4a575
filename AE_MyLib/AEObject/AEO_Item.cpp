/*
 * Wraps one project item through the Item suite. The item's size is read once at construction, and
 * the other getters read from the host on each call, skipping the host once an error is held.
 */
#include "AEO_Item.h"

#include "AEO_Call.h"

namespace AEO {

using detail::keep;
using detail::ready;

Item::Item(SPBasicSuite& pica, AEGP_ItemH item) : m_itemH(item), m_itemS(&pica) {
    A_long w = 0, h = 0;
    if (auto s = ready(*this, m_itemS))
        if (keep(*this, s->AEGP_GetItemDimensions(m_itemH, &w, &h))) {
            m_width = w;
            m_height = h;
        }
}

A_Ratio Item::GetPixelAspectRatio() const {
    A_Ratio r{0, 1};
    if (auto s = ready(*this, m_itemS))
        if (!keep(*this, s->AEGP_GetItemPixelAspectRatio(m_itemH, &r))) r = A_Ratio{0, 1};
    return r;
}

AEGP_MemHandle Item::GetName() const {
    AEGP_MemHandle h = nullptr;
    if (auto s = ready(*this, m_itemS))
        if (!keep(*this, s->AEGP_GetItemName(g_PluginID, m_itemH, &h))) h = nullptr;
    return h;
}

}  // namespace AEO
