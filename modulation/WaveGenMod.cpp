#include "modulation/WaveGenMod.h"

WaveGenMod::WaveGenMod()
{
    modType = modTypeLfo;
}

void WaveGenMod::processMod (ModState* state)
{
    if (state == nullptr)
        return;
    fillBlock (*state, 0.0f);
    publishValue (state);
}
