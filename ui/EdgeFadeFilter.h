#pragma once

#include "framework/MySharedData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// An image effect that fades a rendering's borders to transparent: a border of fade x the image's width
// and height (at most 40 pixels) drawn from the shared fade template. The mask is cached and rebuilt only
// when the image size or the fade changes.
class EdgeFadeFilter : public juce::ImageEffectFilter
{
public:
    explicit EdgeFadeFilter (float fadeToUse = 0.03f);

    // The scale factor and the alpha are not used.
    void applyEffect (juce::Image& sourceImage, juce::Graphics& destContext, float scaleFactor, float alpha) override;

    // Border width in pixels for an image of w x h.
    static int edgeWidth (int w, int h, float fade);
    // One premultiplied channel c under mask value m (1..254).
    static juce::uint8 fadeChannel (juce::uint8 c, juce::uint8 m) noexcept
    {
        return (juce::uint8) (((unsigned) c * ((unsigned) m + 1u)) >> 8);
    }

    const juce::Image& getMask() const noexcept { return mask; }

    // While one lives on a thread, paintFaded there paints pictures straight into the context it is given,
    // without the layer and the fade: how a paint through a context that draws nothing shows what a view's own
    // drawing allocates, apart from the software renderer that the layer would bring in.
    struct ScopedStraightPainting
    {
        ScopedStraightPainting();
        ~ScopedStraightPainting();
        JUCE_DECLARE_NON_COPYABLE (ScopedStraightPainting)
    };

    // Paints a component's picture through a layer kept from frame to frame (transparent at the start of each
    // frame, with a context of its own), fades the layer's borders in place and lays it over g at the origin:
    // bit for bit what the filter gives as the component's effect, where the toolkit makes a new image and
    // context for every frame. For components that are not opaque and have no children; `paintPicture` takes
    // the layer's context and draws what the component's paint would.
    // With a background, the picture starts as fillAll (background) leaves it; an opaque one is written into the
    // layer directly.
    template <typename PaintPicture>
    void paintFaded (juce::Graphics& g, int width, int height, PaintPicture&& paintPicture)
    {
        paintFaded (g, width, height, juce::Colours::transparentBlack, paintPicture);
    }
    template <typename PaintPicture>
    void paintFaded (juce::Graphics& g, int width, int height, juce::Colour background, PaintPicture&& paintPicture)
    {
        if (paintsStraight())
        {
            g.fillAll (background);
            paintPicture (g);
            return;
        }
        if (auto* layerContext = beginLayer (g, width, height, background))
        {
            paintPicture (*layerContext);
            endLayer (g);
        }
    }

    float fade;

private:
    static bool paintsStraight() noexcept;
    void rebuildMask (int w, int h);
    void rebuildMaskIfNeeded (int w, int h);
    // Fades the pixels of `faded` around the untouched middle from those of `from` (which may be the same image).
    void fadeBorders (const juce::Image::BitmapData& from, const juce::Image::BitmapData& to) const;
    // The layer cleared and its context at the start of a frame, or null for an empty area.
    juce::Graphics* beginLayer (juce::Graphics& g, int width, int height, juce::Colour background);
    void endLayer (juce::Graphics& g);

    std::shared_ptr<MySharedData> sharedData;
    juce::Image mask;
    int maskWidth = 0, maskHeight = 0;
    float maskFade = 0.0f;
    // Where the mask is 255 throughout (drawn straight from the source), and the faded pixels around it, kept
    // from frame to frame.
    juce::Rectangle<int> untouched;
    juce::Image faded;
    // The layer a component paints into, its context (its state saved over each frame) and the scale it is drawn at.
    juce::Image layer;
    std::unique_ptr<juce::Graphics> layerContext;
    float layerScale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EdgeFadeFilter)
};
