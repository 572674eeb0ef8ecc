#pragma once

#include "framework/SharedTicker.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_audio_utils/juce_audio_utils.h>

class InternalPlugin;
class SamplePlayer;

// The overview strip under a player's waveform for clips over a minute: a thumbnail of the whole clip file and
// a window over the part the viewer shows. Dragging moves the window sideways and zooms it (up widens it); every
// change of the window is broadcast. Files dropped on it go straight into the player's clip.
class WaveNavigator : public ColorShiftingComponent,
                      public juce::ChangeListener,
                      public juce::ChangeBroadcaster,
                      private SharedTimer,
                      public juce::FileDragAndDropTarget
{
public:
    explicit WaveNavigator (SamplePlayer* player);
    ~WaveNavigator() override;

    // Shows the file's thumbnail: nothing when no file is there or it is the file shown already.
    void setSource (const juce::String& path);
    const juce::String& getSourcePath() const noexcept { return sourcePath; }
    juce::AudioThumbnail& getThumbnail() noexcept { return thumbnail; }
    int getTimerRate() const noexcept { return getTimerInterval(); }

    // The shown part of the clip, as fractions of its length.
    double rangeStart = 0.0, rangeSpan = 1.0;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    void timerCallback() override;
    SamplePlayer* getPlayer() const;
    void takeSourceFromClip();

    juce::WeakReference<InternalPlugin> player;
    juce::AudioFormatManager formats;
    juce::AudioThumbnailCache cache{10};
    juce::AudioThumbnail thumbnail;
    juce::String sourcePath;
    double startTime = 0.0, endTime = 0.0;
    double pressStart = 0.0, pressSpan = 0.1;
    // A file dropped into the clip whose load has not reported yet.
    juce::String droppedPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveNavigator)
};
