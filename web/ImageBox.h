#pragma once

#include "ui/ColorShiftingComponent.h"
#include "web/API_Adaptor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Shows a picture from a local file or from a web address, which is looked up in the download cache first and
// fetched by the box's own web client when missing. The picture is scaled so its shorter side fills the box's
// shorter side, tiled from the top left corner and drawn under a soft gloss. It is scaled when it is first
// needed after a change of picture or size, once: boxes laid out and never shown cost no scaling.
class ImageBox : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    // Local pictures larger than this are not read.
    static constexpr juce::int64 maxPictureFileBytes = 32 * 1024 * 1024;

    ImageBox();
    ~ImageBox() override;

    void setImageSource (const juce::String& source);
    void setImage (const juce::File& file);

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // Only addresses starting with "http://" or "https://" are fetched.
    static bool isWebSource (const juce::String& text);
    // A regular file (not a device, FIFO or folder) of at most maxPictureFileBytes.
    static bool isReadablePictureFile (const juce::File& file);

    API_Adaptor& getWebClient() noexcept { return webClient; }
    const juce::Image& getPicture() const noexcept { return picture; }
    // The picture scaled to the box's size, made on first use after a change.
    const juce::Image& getScaledPicture() const;

    // Draw a radial shade over the picture (the reverb's editor sets it); vignette is the same flag.
    bool shaded = false;
    bool& vignette = shaded;

private:
    void loadPicture (const juce::File& file);
    void refresh();

    API_Adaptor webClient;
    juce::Image picture { juce::Image::ARGB, 400, 80, true };
    // The picture is still the blank one it starts with: scaled, it is a blank picture of the scaled size.
    bool pictureIsBlank = true;
    mutable juce::Image scaledPicture;
    mutable bool scaledPictureStale = true;
    juce::String source;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageBox)
};
