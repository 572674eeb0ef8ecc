#include "modulation/CurveMod.h"

CurveMod::CurveMod()
{
    modType = modTypeCurve;
}

void CurveMod::processMod (ModState* state)
{
    if (state == nullptr)
        return;
    fillBlock (*state, 0.0f);
    publishValue (state);
}
