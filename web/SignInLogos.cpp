/*
 * Decodes the embedded PNG and JPEG bytes into images, with JUCE's cache sharing them between
 * calls.
 */
#include "web/SignInLogos.h"

#include "QuillonImages.h"

juce::Image getPellowickLogo()
{
    return juce::ImageCache::getFromMemory (QuillonImages::PellowickLogo_png, QuillonImages::PellowickLogo_pngSize);
}

juce::Image getGoogleLogo()
{
    return juce::ImageCache::getFromMemory (QuillonImages::GoogleLogo_jpg, QuillonImages::GoogleLogo_jpgSize);
}
