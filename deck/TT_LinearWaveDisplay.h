#pragma once

#include "deck/MiniView.h"
#include "deck/MouseScratcher.h"
#include "deck/WaveLayersRaster.h"
#include "ui/GradientLayer.h"
#include "ui/MirroredStretch.h"
#include "ui/SyncRepaintComponent.h"

#include <vector>

class Turntable;

// The deck's wide strip: a scrolling waveform of what the deck plays, mirrored about the middle line, over the
// host's bar grid, with the deck's speed, its loop span and a tool strip that opens the pads, the effects rack
// and the cue pads. Dragging on the strip scratches the deck; library items and folders can be dropped on it.
class TT_LinearWaveDisplay : public SyncRepaintComponent,
                             public juce::DragAndDropTarget,
                             public juce::FileDragAndDropTarget,
                             public juce::TooltipClient,
                             public juce::Button::Listener
{
public:
    explicit TT_LinearWaveDisplay (Turntable* deck);
    ~TT_LinearWaveDisplay() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void colourChanged() override { followTrackOpacity(); }
    void lookAndFeelChanged() override { followTrackOpacity(); }
    void parentHierarchyChanged() override { followTrackOpacity(); }

    juce::String getTooltip() override { return "Turntables \nControllable with vinyl, midi, or mouse"; }
    void buttonClicked (juce::Button*) override {}

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    bool isDragHovering() const noexcept { return dragHover; }
    MouseScratcher& getScratcher() noexcept { return scratcher; }
    MiniView& getToolStrip() noexcept { return toolStrip; }
    // How many frames drew only the waveform's columns that scrolled in.
    int getNumScrolledFrames() const noexcept { return raster.getNumScrolledDraws(); }

    // The bars the strip spans (6).
    juce::Value barsShown{6};

    // Whether frames are composed off screen and blitted (the default on unscaled contexts); off, every layer
    // is drawn straight into the context, as on a scaled one. Both give the same pixels at scale 1.
    bool composeFrames = true;

    // While only the bar grid moves (the transport runs and nothing plays), how far in pixels it moves before the
    // strip shows it again: the grid steps along at a modest frame rate instead of at the display's.
    static constexpr juce::int64 gridStepPixels = 8;

protected:
    // Yes when the grid, the waveform, the speed bar or the loop span would move: the transport moved the grid by
    // gridStepPixels of the strip, a linked player plays, or the deck's speed or loop changed since the last frame.
    bool hasNewFrame() override;

    // Where drops go: the deck's library download and scan folders.
    virtual void downloadDropped (const juce::URL& url);
    virtual void addDroppedFolder (const juce::String& path);

private:
    // The drag as platter travel in samples: what the dragged pixels show on the strip.
    double dragPosition (const juce::MouseEvent& e) const;
    struct FrameWriter;
    // What of the composite is left to write out after paintLayers: all of it with the sheen inside the frame, all
    // of it as it is (no sheen was laid), or only what lies under the frame.
    enum class Left
    {
        whole,
        wholeUnlit,
        border
    };
    // Everything the strip draws, on g; target is the image g draws into when it is the strip's own composite.
    // With a writer, the sheen is laid only under the frame, the writer laying the rest as it writes the frame
    // out, and the rows inside the frame may be written out as soon as they are drawn.
    Left paintLayers (juce::Graphics& g, juce::Image* target, const FrameWriter* writer);
    // The pixels inside the gradient frame.
    juce::Rectangle<int> framedInterior() const;
    // The grid, waveform, speed bar and loop span into the strip's own image; layered, the waveform's layers
    // are drawn in one pass (WaveLayersRaster), to the same pixels.
    void drawFrame (juce::Image& image, bool layered);
    void addTool (const juce::String& name, const juce::String& tooltip, const juce::DrawablePath* icon, juce::Component* view);

    std::shared_ptr<MySharedData> shared;
    Turntable* deck;
    MouseScratcher scratcher;
    juce::Image images[2];
    int current = 0;
    MiniView toolStrip;
    bool dragHover = false;

    juce::Image composite; // the frame, composed at the strip's origin
    MirroredStretch mirror;
    GradientLayer sheen;
    WaveLayersRaster raster;
    std::vector<float> drawnLevels; // the levels of the raster's last frame, and its image's height
    int drawnLevelsHeight = 0;

    juce::Path wavePath;
    juce::ColourGradient waveGradient;
    juce::Colour colour;

    // What a frame shows, reduced to what moves it.
    struct FrameInputs
    {
        juce::int64 gridPixel = -1;
        float speed = 0.0f, sliceBars = 0.0f, bars = 0.0f;
        double loopLength = 0.0, loopPosition = 0.0;
        bool playing = false;
        bool operator== (const FrameInputs&) const = default;
    };
    FrameInputs currentFrameInputs() const;
    void followTrackOpacity();
    FrameInputs shownInputs; // those of the last frame painted

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TT_LinearWaveDisplay)
};
