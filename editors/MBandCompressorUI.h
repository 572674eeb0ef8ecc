#pragma once

#include "ui/ColorShiftingComponent.h"

class MBandCompressorProcessor;

// The multiband compressor's panel. For now an empty panel; the band controls come with the effect editors.
class MBandCompressorUI : public ColorShiftingComponent
{
public:
    explicit MBandCompressorUI (MBandCompressorProcessor& processorToShow) : processor (processorToShow) {}

    MBandCompressorProcessor& processor;
};
