#pragma once

#include "ui/SyncRepaintComponent.h"

class CompressorProcessor;

// The compressor's transfer-curve view. For now an empty view bound to its processor; the curve and the moving
// level point come with the effect editors.
class TransferCurve : public SyncRepaintComponent
{
public:
    explicit TransferCurve (CompressorProcessor& processorToShow) : processor (processorToShow) {}

    CompressorProcessor& processor;
};
