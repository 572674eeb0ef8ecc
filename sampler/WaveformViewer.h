#pragma once

#include "framework/SharedTicker.h"
#include "sampler/PositionIndicator.h"
#include "sampler/WaveNavigator.h"
#include "ui/SyncRepaintComponent.h"

#include <array>
#include <memory>

class InternalPlugin;
class SamplePlayer;

// The clip view of one player: the clip's levels as an outline mirrored about the middle line, a play marker
// with a tail that follows the playing speed, a press that holds and a drag that scrubs, drops of audio files,
// library items and store addresses, a load/clear button, the overview navigator for clips over a minute and
// the eight cue markers.
//
// The outline is cached: it is built again only when the size, the view, the clip or the recording state
// changed, and every 100 ms while the player records. The viewer follows the player's change messages and its
// cues' (a cue set anywhere moves the markers of every viewer of the player), and catches up on a refresh it
// missed off screen as soon as it shows.
class WaveformViewer : public SyncRepaintComponent,
                       public juce::DragAndDropTarget,
                       public juce::FileDragAndDropTarget,
                       public juce::ChangeListener,
                       public juce::AsyncUpdater,
                       public juce::Button::Listener,
                       public SharedTimer
{
public:
    explicit WaveformViewer (SamplePlayer* player);
    ~WaveformViewer() override;

    // Points the viewer at another player (nothing for none or the same one).
    void setSamplePlayer (SamplePlayer* player);
    SamplePlayer* getSamplePlayer() const;

    void rebuildWaveformPath();
    // Follows the player: navigator, view range, load button, layout.
    void refresh();
    // The play marker's x, or -1 while nothing plays or the position is outside the view.
    float getPlayheadX() const;
    // The greenyellow frame and copying cursor while something is dragged over the viewer.
    void drawDragOverFrame (juce::Graphics& g);

    float getViewStart() const noexcept { return viewStart; }
    float getViewSpan() const noexcept { return viewSpan; }
    const juce::Path& getWaveformPath() const noexcept { return waveformPath; }
    WaveNavigator* getNavigator() const noexcept { return navigator.get(); }
    PositionIndicator& getIndicator (int index) { return *indicators[(size_t)juce::jlimit (0, 7, index)]; }
    int getSelectedIndicator() const noexcept { return selectedIndicator; }
    juce::DrawableButton& getLoadButton() noexcept { return loadButton; }
    double getScrubTarget() const noexcept { return scrubTarget; }
    bool isDragOver() const noexcept { return dragOver; }
    // How many times the outline was built (benchmarks and tests of the cache).
    int getOutlineBuildCount() const noexcept { return outlineBuilds; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;
    bool shouldDrawDragImageWhenOver() override { return true; }
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override;
    void buttonClicked (juce::Button* button) override;
    void timerCallback() override;

protected:
    // Yes when the play marker, its tail or the clip's state would show differently from the last frame (the
    // outline, the view and the layout repaint as they change).
    bool hasNewFrame() override;
    // Where only the play marker and its tail moved, the columns they covered and now cover.
    void repaintNewFrame() override;

    // The clip fraction under a viewer x.
    double fractionAt (float x) const;
    // A playable clip: there, not loading and not empty.
    bool hasPlayableClip() const;
    // Starts the operating system's drag of the clip's file (tests replace it: on X11 it opens a real session).
    virtual void startExternalDrag (const juce::StringArray& files);
    // Shows the developer's metadata menu (tests record it instead).
    virtual void showMetadataMenu (juce::PopupMenu& menu);

    juce::WeakReference<InternalPlugin> sampler;
    std::shared_ptr<MySharedData> shared;
    juce::DrawableButton loadButton{"load", juce::DrawableButton::ImageFitted};
    std::unique_ptr<WaveNavigator> navigator;
    std::array<std::unique_ptr<PositionIndicator>, 8> indicators;
    int selectedIndicator = 0;
    float viewStart = 0.0f, viewSpan = 1.0f;
    juce::Path waveformPath;
    juce::ColourGradient waveformGradient;
    juce::Colour baseColour;
    bool dragOver = false;

private:
    struct BuildCache
    {
        float w = 0, h = 0, viewStart = 0, viewSpan = 0;
        int length = 0;
        juce::String path;
        bool recording = false;
    };

    // The play marker's tail: its length from the playing speed, its colour from the level, the envelope and
    // recording, and the glow it lays over the outline.
    struct Tail
    {
        float u = 0.0f;
        juce::Colour colour, glow;
    };
    static Tail tailOf (SamplePlayer& p);
    // Where a viewer too low for the outline shows the play position, as a fraction of its travel.
    static double compactFraction (SamplePlayer& p);

    // What a frame shows that moves without a repaint being asked for.
    struct FrameInputs
    {
        int marker = -1, tail = 0;
        juce::uint32 tailColour = 0, glowColour = 0;
        float progress = 0.0f;
        bool playable = false, downloading = false, busy = false;
        bool operator== (const FrameInputs&) const = default;
    };
    FrameInputs currentFrameInputs();
    FrameInputs shownInputs; // those of the last frame painted whole (of a partial one, the marker's)
    // The columns that may show a marker and tail drawn since the last whole frame.
    juce::Rectangle<int> markerColumns;
    // The columns the marker at x and its tail of length u draw on.
    juce::Rectangle<int> tailColumns (float x, float u) const;

    // The outline's stroke, made again only when the outline or the display's pixel density changed.
    juce::Path outlineStroke, strokedOutline;
    float strokedScale = 0.0f;

    void selectIndicator (int index);
    void paintSpeedTail (juce::Graphics& g, SamplePlayer& p, float x);
    void setDragOver (bool on);

    BuildCache cache;
    double scrubTarget = -1.0;
    static constexpr int outlineMs = 100, scrubMs = 10, hiddenMs = 250;
    int sinceOutline = 0, outlineBuilds = 0;
    bool externalDragStarted = false;
    // A refresh asked for while the viewer was off screen: the timer runs it once the viewer shows.
    bool refreshPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformViewer)
};
