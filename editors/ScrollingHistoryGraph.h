#pragma once

#include "framework/LockFreeQueue.h"
#include "ui/BlendLayers.h"
#include "ui/GradientLayer.h"
#include "ui/KeptShapes.h"
#include "ui/SyncRepaintComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <initializer_list>
#include <optional>
#include <utility>

class InternalPlugin;

// What the dynamics editors' history graphs share: a picture of an effect's recent input level, output level and
// gain, one pixel column per history step with the newest at the right edge, scrolled in from three queues that
// the audio thread fills in step. The gain sits in a strip on top, the levels below it; the "i" button adds
// scales and lets the user drag the separator between the two, and the zoom control drags the effect's history
// rate. "infoEnabled" and "graph_separator_prop" come from the effect's settings tree and go back there.
//
// A frame scrolls: the history image and the picture under the scales (background plus history) are both moved
// left by the new columns and only those columns are drawn, as long as the background has not changed.
class ScrollingHistoryGraph : public SyncRepaintComponent
{
public:
    // Drags a history rate: right and up raise it by ratePerPixel per pixel, within 20 .. 2000.
    class ZoomButton : public juce::Component
    {
    public:
        ZoomButton (std::atomic<float>& rateToEdit, float ratePerPixelToUse) : rate (rateToEdit), ratePerPixel (ratePerPixelToUse) {}
        ~ZoomButton() override = default;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        std::atomic<float>& rate;
        const float ratePerPixel;
        float rateAtMouseDown = 0.0f;
    };

    // The three queues read in step: input level, output level, gain (all dB).
    using Queues = std::array<LockFreeQueue::Ptr, 3>;

    ~ScrollingHistoryGraph() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Level (dB) to y in the level area, and gain (dB) to y in the strip on top.
    virtual float levelToY (float db) const noexcept = 0;
    virtual float gainToY (float db) const noexcept = 0;

    // Reads what the queues hold (the same count from each) and draws the new columns, or everything on a full
    // redraw. Nothing while paused.
    void renderHistory();
    // True while a mouse button is held on the graph or the transport is not playing.
    bool isPaused() const;

    // The separator as a settings file may hold it: within 0.1 .. 0.7, and the default for anything that is not a
    // finite number.
    static float separatorFromSetting (const juce::var& value, float defaultSeparator);

    juce::Image historyImage{ juce::Image::ARGB, 400, 400, true, juce::NativeImageType() };
    juce::Array<float> inputHistory, outputHistory, gainHistory;
    int historyLength = 500;
    int writePosition = 0;
    float lastInputY = 100.0f, lastOutputY = 100.0f, lastGainY = 100.0f;
    bool fullRedraw = true;
    float floorDb = -60.0f;
    float separator;
    bool draggingSeparator = false;
    juce::TextButton infoButton{ "i", "info" };
    ZoomButton zoomButton;
    // False draws every layer straight into the context each frame: the pixels the scrolled picture must give.
    bool scrollPicture = true;
    // False hands the scrolled frame to the context as an image drawn with drawImageAt, even on the software
    // renderer: the pixels that writing it straight into the context's pixels must give.
    bool writeStraight = true;
    // How many times the picture was drawn whole rather than scrolled.
    int getWholePictureDraws() const noexcept { return wholePictureDraws; }
    // How many layers the overlay laid over scrolled edges is kept in (0 where it is drawn through a context).
    int getKeptOverlayLayers() const noexcept { return overlayKept ? overlayLayers.depth() : 0; }

protected:
    ScrollingHistoryGraph (InternalPlugin& effect, Queues (*queuesOf) (InternalPlugin&), std::atomic<float>& rate,
                           float ratePerPixel, float defaultSeparator, int fewestPointsToRender);

    float separatorY() const noexcept { return (float) getHeight() * separator; }
    bool inSeparatorGrip (juce::Point<float>) const;

    // Fills the input and output areas and strokes their lines on the history image; the paths hold the new
    // columns (inputArea and outputArea are closed down to the bottom).
    virtual void drawLevelLayers (juce::Graphics&, float height) = 0;
    // The fill that lies under the history image on the track colour (a vertical gradient over the whole
    // graph), if any; the graph keeps it, and it stays as it is until the next call.
    virtual const std::optional<juce::ColourGradient>& backgroundGradient() = 0;
    // The scales, readout and lines laid over the history.
    virtual void paintOverlay (juce::Graphics&) = 0;
    // True while the overlay shows the readout (it follows the mouse and the frozen history).
    virtual bool showsReadout() const = 0;
    // Anything besides the size, colours, separator and info button that the overlay depends on.
    virtual float overlayState() const { return 0.0f; }
    // How many columns at the left edge the overlay draws differently from the columns right of them (its scale
    // strip, labels and grip, and the ends of its grid lines): those are drawn again on every scroll.
    virtual int leftEdgeColumns() const { return 32; }

    // The left strip behind the scales and the separator line with its grip.
    void paintStripAndGrip (juce::Graphics&);
    // The IN, OUT and GR values of the column under the mouse.
    void paintReadout (juce::Graphics&);

    juce::Path inputPath, outputPath, gainPath, inputArea, outputArea;
    // The overlay's lines and the history's strokes go through this, which keeps its path from call to call.
    KeptShapes shapes;

private:
    // Everything under the sheen, drawn straight into a context.
    void paintLayers (juce::Graphics&, const std::optional<juce::ColourGradient>& background);
    // The same layers kept in `picture` and brought up to date by scrolling; false where that cannot give the
    // same pixels (a scaled context, a see-through track colour, a readout or a held button).
    bool paintFromPicture (juce::Graphics&, const std::optional<juce::ColourGradient>& background);
    // Draws the picture's columns first .. end - 1 (as they show) of each run again: laid, or else drawn through a
    // context into the edge strip and copied.
    void redrawColumns (std::initializer_list<std::pair<int, int>> runs,
                        const std::optional<juce::ColourGradient>& background);
    // Lays every layer of the picture's columns first .. end - 1 (as they show) of each run row by row straight into
    // the picture, the overlay from kept layers (recorded at the first scroll after the picture was drawn whole);
    // false (having laid nothing) where the images are not all ARGB or the overlay cannot be kept so.
    bool layColumns (std::initializer_list<std::pair<int, int>> runs,
                     const std::optional<juce::ColourGradient>& background);
    // Draws the picture as it shows with the sheen laid over it, through `screen`: the pixels that drawing the
    // picture and then the sheen into the context give.
    void drawPictureWithSheen (juce::Graphics&);
    void drawHistoryPaths (int columns);
    void refillRings (int length);

    // What the picture was drawn with, besides its background (kept in pictureBackground): any change means a
    // whole new picture.
    struct PictureKey
    {
        int w = 0, h = 0;
        std::array<juce::uint32, 6> colours{};
        float separator = 0.0f, overlay = 0.0f;
        bool info = false;
        bool operator== (const PictureKey&) const;
    };
    PictureKey pictureKey() const;

    // The picture is a ring: the column shown at x is kept at (x + pictureOffset) % width, so a scroll moves no
    // pixels. `screen` is the frame handed to the context, opaque.
    juce::Image picture, edgeStrip, screen;
    int pictureOffset = 0;
    std::optional<PictureKey> pictureDrawnWith;
    std::optional<juce::ColourGradient> pictureBackground;
    juce::FillType backgroundFill;
    GradientLayer backgroundLayer;
    // The gain line's fill and what it was made for (accent colour, separator y).
    juce::FillType gainFill;
    std::optional<std::pair<juce::uint32, float>> gainFillMadeFor;
    int wholePictureDraws = 0;
    // The overlay as layers of blends; false in overlayKept where it could not be recorded.
    BlendLayers overlayLayers;
    bool overlayRecorded = false, overlayKept = false;
    int scrolledSincePicture = 0; // columns the history image moved since the picture was last brought up to date

    InternalPlugin& plugin;
    Queues (*queues) (InternalPlugin&);
    const float separatorDefault;
    const int fewestPoints;
    GradientLayer sheen;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScrollingHistoryGraph)
};
