#pragma once

#include "ui/ColorShiftingComponent.h"

class QuillonProcessor;

// The timecode-vinyl set-up panel of the instrument. Until its controls are drawn this is an empty panel of its
// size.
class QD_VinylControlPanel : public ColorShiftingComponent
{
public:
    explicit QD_VinylControlPanel (QuillonProcessor& processor) : processor (processor) { setSize (500, 220); }

    QuillonProcessor& getProcessor() const noexcept { return processor; }

private:
    QuillonProcessor& processor;
};
