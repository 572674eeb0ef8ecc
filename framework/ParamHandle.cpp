/*
 * Takes the target's shared anchor; a null target gives an empty handle.
 */
#include "framework/ParamHandle.h"

#include "framework/MidiParam.h"

ParamHandle::ParamHandle (MidiParam* target)
    : anchor (target != nullptr ? target->getLinkAnchor() : nullptr)
{
}
