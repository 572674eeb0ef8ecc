#pragma once

#include "ui/ColorShiftingComponent.h"

class TandricEQAP;

// The parametric equaliser's panel. For now an empty panel; the graph and band controls come with the effect
// editors.
class TandricEditor : public ColorShiftingComponent
{
public:
    explicit TandricEditor (TandricEQAP& processorToShow) : processor (processorToShow) {}

    TandricEQAP& processor;
};
