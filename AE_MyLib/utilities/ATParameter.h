// Scoped check-out of the effect's parameters, the options-button label and
// the pixel-aspect correction of host transforms.
#pragma once

#include "AE_SDK.h"

// Holds exactly one parameter checked out, from construction (parameter 0 at
// the current time) until destruction. Asking for another index or time gives
// the held one back first. A check-out the host refused is held all the same
// and checked in like any other. Read err() after the calls whose success
// matters, or firstErr() once after a run of them: the value readers do not
// look at either.
class ATParameter {
public:
    explicit ATParameter(PF_InData const* in_data);
    ~ATParameter();
    ATParameter(const ATParameter&) = delete;  // one check-in per check-out
    ATParameter& operator=(const ATParameter&) = delete;

    PF_ParamDef param(int index);
    PF_ParamDef param(int index, int time);
    PF_ParamDef param() const { return def_; }
    PF_Err err() const { return err_; }
    // The first failed check-out among the records handed out so far (by
    // param or a value reader; the construction's own only once asked for).
    PF_Err firstErr() const { return firstErr_; }

    // 16.16 value as a number
    double valueFromFixed(int index);
    double valueFromFixed(int index, int time);
    // point coordinates brought back to full resolution
    double valueFromPointX(int index);
    double valueFromPointX(int index, int time);
    double valueFromPointY(int index);
    double valueFromPointY(int index, int time);
    double angleInRadian(int index);
    double angleInRadian(int index, int time);
    PF_Pixel valueColor(int index);
    PF_Pixel valueColor(int index, int time);

private:
    PF_ParamDef checkOut(int index, A_long time);
    double pointX(const PF_ParamDef& def) const;
    double pointY(const PF_ParamDef& def) const;

    PF_Err err_;
    PF_Err firstErr_;
    PF_InData const* in_data_;
    PF_ParamDef def_;
    A_long time_;
    A_long index_;
};

// A host ratio (downsample, pixel aspect) as a scale; one with a zero side is 1.
double RatioFactor(A_Ratio const& r);

// Scales every point that m produces horizontally by par about x = width / 2.
void ModifyAspectedCoordinate(A_Ratio const& par, int width, A_Matrix4* m);

// Sets the label of the effect's options button.
PF_Err MakePopup(PF_InData* in_data, char const* name);
