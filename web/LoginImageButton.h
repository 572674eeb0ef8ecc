#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// An image button of the sign-in screen: a soft, hue-tinted background fading downwards, the caption on the left
// and the image on the right, scaled down to fit and never up.
class LoginImageButton : public juce::ImageButton
{
public:
    explicit LoginImageButton (const juce::String& captionText = {});

    void paint (juce::Graphics& g) override;

    juce::String caption;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginImageButton)
};
