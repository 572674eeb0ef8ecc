/*
 * Turns a source text or a file into a picture and draws it. setImageSource loads a cached
 * download at once or asks the web client for it; in that case the client's change message leads
 * to changeListenerCallback, which loads the file the reply names. These paths end in refresh(),
 * which drops the scaled copy, and the next paint makes a new one through getScaledPicture().
 */
#include "web/ImageBox.h"

#include "framework/CommonConstants.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

#include <sys/stat.h>

ImageBox::ImageBox()
{
    // Clicks pass through to whatever lies behind the box.
    setInterceptsMouseClicks (false, false);
    webClient.addChangeListener (this);
}

ImageBox::~ImageBox()
{
    webClient.removeChangeListener (this);
}

bool ImageBox::isWebSource (const juce::String& text)
{
    return text.startsWithIgnoreCase ("http://") || text.startsWithIgnoreCase ("https://");
}

// stat looks at the file without opening it, so a FIFO cannot block here. It follows links, so a
// link is judged by its target.
bool ImageBox::isReadablePictureFile (const juce::File& file)
{
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    return S_ISREG (info.st_mode) && (juce::int64) info.st_size <= maxPictureFileBytes;
}

// A refused or undecodable file leaves an invalid picture, which paint() does not draw.
void ImageBox::loadPicture (const juce::File& file)
{
    picture = isReadablePictureFile (file) ? juce::ImageFileFormat::loadFrom (file) : juce::Image();
    pictureIsBlank = false;
}

void ImageBox::refresh()
{
    resized();
    repaint();
}

void ImageBox::setImage (const juce::File& file)
{
    loadPicture (file);
    refresh();
}

void ImageBox::setImageSource (const juce::String& text)
{
    // Only the text is compared, so setting the same source again neither reloads nor downloads.
    if (text == source)
        return;
    source = text;

    if (text.isEmpty())
    {
        picture = {};
    }
    else if (isWebSource (text))
    {
        const juce::URL url (text);
        const auto cached = webClient.getLocalFileForURL (url, false);
        if (cached != juce::File() && cached.existsAsFile())
        {
            loadPicture (cached);
        }
        else
        {
            webClient.downloadMedia (text);
            // The old picture is dropped so that it does not stand in for the new source while the
            // download runs.
            picture = {};
        }
    }
    else if (juce::File::isAbsolutePath (text))
    {
        // A device, FIFO or huge file would block the message thread: the picture stays as it was.
        const juce::File file (text);
        if (isReadablePictureFile (file))
            loadPicture (file);
    }

    refresh();
}

void ImageBox::changeListenerCallback (juce::ChangeBroadcaster* broadcaster)
{
    if (broadcaster != &webClient)
        return;

    if (webClient.getResponses().size() > API_Adaptor::purgeAboveStoredCount)
        webClient.purgeOldResponses();

    // The loop below removes replies from the client, so it walks a sorted copy. Oldest come
    // first: if several pictures have arrived, the newest is loaded last and stays.
    const auto replies = webClient.getResponses();
    juce::Array<API_Adaptor::Response> ordered;
    for (const auto& reply : replies)
        ordered.add (reply);
    std::stable_sort (ordered.begin(), ordered.end(),
                      [] (const auto& a, const auto& b) { return a.timeReceived < b.timeReceived; });

    for (const auto& reply : ordered)
    {
        // Replies that are not file downloads, or whose file has no picture extension, stay
        // stored.
        if (! reply.url.toString (false).startsWith ("file"))
            continue;
        const juce::File file (reply.body);
        if (! imageFileExtensions.contains (file.getFileExtension(), true))
            continue;
        loadPicture (file);
        webClient.removeResponse (reply);
    }

    refresh();
}

void ImageBox::resized()
{
    // Frees the old copy without scaling anew; a run of size changes costs one scaling at the next
    // paint.
    scaledPicture = {};
    scaledPictureStale = true;
}

const juce::Image& ImageBox::getScaledPicture() const
{
    if (! scaledPictureStale)
        return scaledPicture;
    // Cleared before the work, so an empty result is remembered too and not tried again at each
    // paint.
    scaledPictureStale = false;
    const auto w = getWidth(), h = getHeight();
    if (picture.isValid() && w >= 1 && h >= 1)
    {
        // A 400 x 80 picture in a 200 x 100 box gets the scale 100 / 80 = 1.25 and becomes 500 x
        // 100; the part beyond 200 is cut off. In a 100 x 200 box the same 500 x 100 copy is tiled
        // twice downwards.
        const auto scale = (double) juce::jmin (w, h) / (double) juce::jmin (picture.getWidth(), picture.getHeight());
        const auto sw = (int) (picture.getWidth() * scale), sh = (int) (picture.getHeight() * scale);
        if (sw > 0 && sh > 0)
            scaledPicture = pictureIsBlank ? juce::Image (juce::Image::ARGB, sw, sh, true)
                                           : picture.rescaled (sw, sh, juce::Graphics::mediumResamplingQuality);
    }
    return scaledPicture;
}

void ImageBox::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.fillAll (findColour (StyleSheet::sectionColourId));

    const auto text = findColour (StyleSheet::textColourId);
    if (const auto& scaled = getScaledPicture(); scaled.isValid())
    {
        g.setTiledImageFill (scaled, 0, 0, 1.0f);
        g.fillAll();
    }
    else if (webClient.isDownloading ({}))
    {
        const auto n = (int) (juce::Time::getCurrentTime().getMilliseconds() / 334);
        g.setColour (text.withMultipliedBrightness (0.7f + (float) n * 0.2f / 3.0f));
        g.setFont (20.0f);
        g.drawText (".." + juce::String::repeatedString (".", n), juce::Rectangle<int> (0, 0, w, h * 2 / 3),
                    juce::Justification::centred, true);
    }

    if (shaded)
    {
        // The shade is weakest in the middle, at a quarter opacity, and reaches its full colour at
        // seven eighths of the width and height.
        const auto c = text.withRotatedHue (0.5f).withSaturation (0.1f);
        g.setGradientFill (juce::ColourGradient (c.withAlpha (0.25f), (float) (w / 2), (float) (h / 2), c,
                                                 (float) (w * 7 / 8), (float) (h * 7 / 8), true));
        g.fillAll();
    }

    // Drawn last, so the gloss lies over both picture and shade.
    drawSheenOverlay (g, *this, sheenBaseColour (*this).withAlpha (0.05f).withSaturation (0.0f).withRotatedHue (0.2f));
}
