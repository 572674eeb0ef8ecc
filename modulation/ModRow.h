#pragma once

#include "modulation/MetaModPanel.h"
#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

// The modulation rack row of a processor, shown under its panel. For now it holds only the meta panel on its
// left.
class ModRow : public ColorShiftingComponent
{
public:
    explicit ModRow (InternalPlugin* processorToShow) : processor (processorToShow), metaPanel (processorToShow)
    {
        addAndMakeVisible (metaPanel);
    }

    InternalPlugin* getProcessor() const noexcept { return processor; }
    MetaModPanel& getMetaPanel() noexcept { return metaPanel; }

    void resized() override
    {
        metaPanel.setBounds (0, 0, metaPanel.collapsed ? 20 : 120, getHeight());
        metaPanel.rebuild();
    }

private:
    InternalPlugin* processor;
    MetaModPanel metaPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModRow)
};
