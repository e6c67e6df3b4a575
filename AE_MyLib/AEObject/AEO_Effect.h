// Owned reference to an effect on a layer, and the installed effects.
#pragma once

#include "AEO_Call.h"
#include "AEO_Vector.h"

namespace AEO {

class Effect : public ObjectBase {
public:
    // Takes ownership; the Effect suite is acquired at once to give it back.
    Effect(SPBasicSuite& pica, AEGP_EffectRefH effect);
    explicit Effect(SPBasicSuite& pica);
    // The reference `take` hands out (e.g. Interface::GetNewEffectForEffect),
    // asked for only once the Effect suite is held; without the suite nothing
    // is asked for and the acquisition's error is the wrapper's.
    template <class Take, class = detail::IfTakes<Take, AEGP_EffectRefH>>
    Effect(SPBasicSuite& pica, Take take) : Effect(pica) {
        m_effectH = detail::takeHeld(*this, m_eSuite, take);
    }
    // Disposes of the reference, whatever error the wrapper holds.
    ~Effect() override;

    AEGP_EffectRefH GetHandle() const { return m_effectH; }
    AEGP_InstalledEffectKey GetInstalledKey() const;
    void GetName(char* name) const;       // AEGP_MAX_EFFECT_NAME_SIZE bytes
    void GetMatchName(char* name) const;  // AEGP_MAX_EFFECT_MATCH_NAME_SIZE bytes
    A_Err CallGeneric(const A_Time& time, int cmd, void* extra) const;
    AEGP_EffectFlags GetFlags() const;
    AEGP_StreamRefH GetNewStreamByIndex(int index) const;  // new: hand it to an AEO::Stream
    A_long getNumInstalledEffects() const;
    AEGP_InstalledEffectKey getNextInstalledEffect(int key) const;
    void getMatchName(int key, char* name) const;

    const AEGP_EffectSuite3* eSuite() const;
    const AEGP_StreamSuite4* sSuite() const;

    static A_long GetNumInstalledEffects(SPBasicSuite& pica);
    static AEGP_InstalledEffectKey GetNextInstalledEffect(SPBasicSuite& pica, int key);
    static A_Err GetMatchName(SPBasicSuite& pica, int key, char* name);
    // Empty when err is not 0.
    static String<char> GetMatchName(InData& in, int key, int& err);

    AEGP_EffectRefH m_effectH;
    mutable Suite<AEGP_EffectSuite3> m_eSuite;
    mutable Suite<AEGP_StreamSuite4> m_sSuite;
};

}  // namespace AEO
