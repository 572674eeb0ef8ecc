#pragma once

#include "ui/ColorShiftingComponent.h"

class GaterProcessor;
struct ChanceSequence;

// The chance gate's panel. For now an empty panel; its step view and sliders come with the effect editors.
class OskelUI : public ColorShiftingComponent
{
public:
    OskelUI (GaterProcessor& processorToShow, ChanceSequence& sequenceToShow)
        : processor (processorToShow), sequence (sequenceToShow)
    {
    }

    GaterProcessor& processor;
    ChanceSequence& sequence;
};
