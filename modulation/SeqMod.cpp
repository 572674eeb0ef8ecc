#include "modulation/SeqMod.h"

SeqMod::SeqMod()
{
    modType = modTypeSeq;
}

void SeqMod::processMod (ModState* state)
{
    if (state == nullptr)
        return;
    fillBlock (*state, 0.0f);
    publishValue (state);
}
