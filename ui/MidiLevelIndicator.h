#pragma once

#include "ui/SyncRepaintComponent.h"

class InternalPlugin;

// A processor's MIDI activity as a column of 4 to 12 yellow lights, lit from the bottom up.
class MidiLevelIndicator : public SyncRepaintComponent
{
public:
    MidiLevelIndicator() = default;
    explicit MidiLevelIndicator (InternalPlugin* p, bool showOutput = false) : processor (p), outputLevel (showOutput) {}

    void paint (juce::Graphics&) override;

    // floor(height / width) clamped to 4..12.
    static int lightCount (int width, int height) noexcept;
    // The brightness factor of light i of n at a level.
    static float lightBrightness (float level, int i, int n) noexcept;

    InternalPlugin* processor = nullptr;
    bool outputLevel = false;
    float unused = 0.01f;

protected:
    bool hasNewFrame() override;

private:
    float shownLevel = 0.0f; // the level the last frame showed

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLevelIndicator)
};
