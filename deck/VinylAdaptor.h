#pragma once

#include "framework/ChannelStrip.h"

#include <juce_core/juce_core.h>

#include <atomic>

class Turntable;

// Timecode-vinyl control of one deck: whether it is on, which timecode its tracker follows, which input
// channel pair it reads and the level source the editor's "vinyl" meter shows. The tracker itself comes with
// the deck's own work; until then the adaptor only keeps these selections.
class VinylAdaptor
{
public:
    explicit VinylAdaptor (Turntable& deck);

    void setEnabled (bool shouldBeEnabled) noexcept { enabled.store (shouldBeEnabled); }
    bool isEnabled() const noexcept { return enabled.load(); }

    // Sets the timecode type of the tracker, under the adaptor's lock.
    void setVinylType (int typeId);
    int getVinylType() const;

    // The first channel of the selected input pair.
    int getSelectedInputChannel() const noexcept { return selectedInputChannel; }

    // The input level source of the "vinyl" meter.
    ChannelStrip& getInputLevelSource() noexcept { return inputLevel; }

    Turntable& getDeck() noexcept { return deck; }

private:
    Turntable& deck;
    juce::CriticalSection lock;
    std::atomic<bool> enabled{false};
    int vinylType = 0;
    int selectedInputChannel = 0;
    ChannelStrip inputLevel{"vinyl"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VinylAdaptor)
};
