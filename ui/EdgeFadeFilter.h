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

    float fade;

private:
    void rebuildMask (int w, int h);

    std::shared_ptr<MySharedData> sharedData;
    juce::Image mask;
    int maskWidth = 0, maskHeight = 0;
    float maskFade = 0.0f;
    // Where the mask is 255 throughout (drawn straight from the source), and the faded pixels around it, kept
    // from frame to frame.
    juce::Rectangle<int> untouched;
    juce::Image faded;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EdgeFadeFilter)
};
