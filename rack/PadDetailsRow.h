#pragma once

#include "ui/ColorShiftingComponent.h"

class EffectsReferencer;

// The row that shows the focused item's effects. Until its strip is drawn this is an empty view of its size that
// only remembers whether its resize corner is shown.
class PadDetailsRow : public ColorShiftingComponent
{
public:
    explicit PadDetailsRow (EffectsReferencer* model) : model (model)
    {
        setName ("details row ");
        setComponentID ("PadDetailsRow");
        setSize (400, 120);
    }

    void setResizeCornerVisible (bool shouldShow) { resizeCornerVisible = shouldShow; }
    bool isResizeCornerVisible() const noexcept { return resizeCornerVisible; }
    EffectsReferencer* getModel() const noexcept { return model; }

private:
    EffectsReferencer* model;
    bool resizeCornerVisible = true;
};
