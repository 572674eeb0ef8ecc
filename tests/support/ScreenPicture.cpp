// Compiled on its own: Xlib's header defines names (None, Bool, Status, ...) that JUCE's code uses too. libX11 is
// opened at run time, as JUCE itself does, so the tests link no X library.
#include "ScreenPicture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

namespace
{
struct Xlib
{
    Xlib()
    {
        library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        openDisplay = reinterpret_cast<decltype (openDisplay)> (dlsym (library, "XOpenDisplay"));
        getImage = reinterpret_cast<decltype (getImage)> (dlsym (library, "XGetImage"));
        if (openDisplay != nullptr)
            display = openDisplay (nullptr);
    }

    void* library = nullptr;
    Display* (*openDisplay) (const char*) = nullptr;
    XImage* (*getImage) (Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
    // Kept open until the process ends.
    Display* display = nullptr;
};
} // namespace

namespace ql::test
{
juce::Image screenPicture (juce::Rectangle<int> area)
{
    static Xlib x;
    if (x.display == nullptr || x.getImage == nullptr || area.isEmpty())
        return {};
    const auto w = (unsigned) area.getWidth(), h = (unsigned) area.getHeight();
    auto* image = x.getImage (x.display, DefaultRootWindow (x.display), area.getX(), area.getY(), w, h, AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};

    juce::Image picture (juce::Image::RGB, (int) w, (int) h, false);
    {
        const juce::Image::BitmapData out (picture, juce::Image::BitmapData::writeOnly);
        for (int row = 0; row < (int) h; ++row)
            for (int column = 0; column < (int) w; ++column)
            {
                const auto pixel = XGetPixel (image, column, row);
                out.setPixelColour (column, row, juce::Colour ((juce::uint8) ((pixel & image->red_mask) >> 16),
                                                               (juce::uint8) ((pixel & image->green_mask) >> 8),
                                                               (juce::uint8) (pixel & image->blue_mask)));
            }
    }
    XDestroyImage (image);
    return picture;
}
} // namespace ql::test
