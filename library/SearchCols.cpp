/*
 * Shows search results in two scrolling columns: packs as tiles, and the selected pack's presets
 * or clips as rows. Other threads may write the results tree under searchResultsLock, so the tree
 * callbacks only store notes, and takeNotes turns these into tiles and rows in short batches. A
 * click on a tile selects its pack and starts a search; a click on a row selects the item,
 * previews it or, at the right edge, downloads it or offers it for sale. More pages are asked for
 * while the rows do not fill their view or when a column is scrolled to its end.
 */
#include "library/SearchCols.h"

#include "framework/CommonConstants.h"
#include "framework/InternalPlugin.h"
#include "framework/MySharedData.h"
#include "framework/PlainFileName.h"
#include "library/AudioPlayer.h"
#include "library/LibraryManager.h"
#include "library/PackImageFile.h"
#include "library/PresetBrowserLayout.h"
#include "library/SearchLayout.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

#include <utility>

namespace
{
constexpr int rowHeight = 20;
// Counted by the 10 ms timer of a row, so the glow left by the mouse fades in about half a second.
constexpr int hoverFadeTicks = 50;
constexpr int maxImageDownloads = 3;
// Waiting times before the image downloads of a tile: the first after the tile appears, the others after a
// failed one.
constexpr int imageBackOffMs[maxImageDownloads] = { 500, 2000, 8000 };

// The argument is the number of downloads already started. It indexes the table, so it must stay
// below maxImageDownloads; with a scale of 1 the waits are 500, 2000 and 8000 ms.
juce::uint32 backOff (int download)
{
    return (juce::uint32) (imageBackOffMs[download] * SearchCols::PackColumn::PackItem::backOffScaleForTesting);
}

StyleSheet* styleSheetOf (juce::Component& c) { return dynamic_cast<StyleSheet*> (&c.getLookAndFeel()); }

// Needs both a file on disk and a known extension, so a default juce::File gives false.
bool isAudioFile (const juce::File& file)
{
    return file.existsAsFile() && audioFileExtensions.contains (file.getFileExtension().toLowerCase());
}

juce::String itemLabel (const juce::ValueTree& item)
{
    return item.hasProperty ("title") ? item.getProperty ("title").toString() : item.getProperty ("name").toString();
}

// A "presets" list goes before "clips", even when it is empty; with neither, the result is an
// invalid tree. It reads the shared results, so callers hold searchResultsLock.
juce::ValueTree listOfPack (const juce::ValueTree& pack)
{
    auto list = pack.getChildWithName ("presets");
    if (! list.isValid())
        list = pack.getChildWithName ("clips");
    return list;
}
} // namespace

//==============================================================================
// Tiles
//==============================================================================
SearchCols::PackColumn::PackItem::PackItem (SearchCols& o, const juce::ValueTree& p) : owner (o), pack (p)
{
    api = &API_Adaptor::from (owner.getApi());
    // Counted from the making of the tile: refreshNow starts no image download before this moment,
    // so a tile removed sooner has downloaded none.
    nextImageDownloadAt = juce::Time::getMillisecondCounter() + backOff (0);
    {
        const juce::ScopedLock lock (searchResultsLock);
        readPack();
    }
    auto* sheet = styleSheetOf (*this);

    if (sheet != nullptr)
        viewButton.setImages (&sheet->viewIcon, nullptr, nullptr, nullptr, &sheet->viewOnIcon);
    viewButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    viewButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xffb8860b));
    viewButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffffd700));
    viewButton.setColour (StyleSheet::controlColourId, juce::Colour (0xffffd700));
    viewButton.setTooltip ("Explore");

    if (sheet != nullptr)
        buyButton.setImages (&sheet->purchaseIcon);
    buyButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    buyButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff008000));
    buyButton.setColour (StyleSheet::controlColourId, juce::Colour (0xff008000));
    buyButton.setTooltip ("Unlock");

    if (sheet != nullptr)
        downloadButton.setImages (&sheet->downloadIcon, nullptr, nullptr, nullptr, &sheet->downloadOnIcon);
    downloadButton.setTooltip ("Download");

    for (auto* b : { &viewButton, &buyButton, &downloadButton })
        addAndMakeVisible (b);

    refreshUI();
    viewButton.onClick = [this] { clickView(); };
    buyButton.onClick = [this]
    {
        // The id is read under the lock and used after it, so the request does not keep the
        // writers of the results waiting. A pack without an id gives -1, for which nothing is
        // sent.
        int id = -1;
        {
            const juce::ScopedLock lock (searchResultsLock);
            id = pack.getProperty ("id", -1);
        }
        if (id > 0)
            api->purchasePack (id);
    };
    downloadButton.onClick = [this] { clickDownload(); };
    refreshUI();
}

SearchCols::PackColumn::PackItem::~PackItem() { stopTimer(); }

juce::String SearchCols::PackColumn::PackItem::getLabel() const { return label; }

// Tiles with these two labels are treated apart: they get no image, no buttons and no preset
// count, and isInstalled is true for them. The comparison is case-sensitive.
bool SearchCols::PackColumn::PackItem::isAllOrUser() const { return label == "All" || label == "User"; }

// Tells whether this tile's pack is being downloaded. The progress is one figure for the whole
// library, not one per pack, so it has a meaning for this tile only when the result is true.
// Without a library manager the answer is false with a progress of 0.
bool SearchCols::PackColumn::PackItem::isDownloading (float* progress)
{
    const int id = packId;
    float p = 0.0f;
    bool downloading = false;
    if (downloadStateForTesting)
    {
        downloading = downloadStateForTesting (id, p);
    }
    else if (auto* library = sharedData != nullptr ? sharedData->getLibraryManager() : nullptr)
    {
        downloading = id > 0 && library->isDownloadingPack (id);
        p = library->getPackDownloadProgress();
    }
    if (progress != nullptr)
        *progress = p;
    return downloading;
}

void SearchCols::PackColumn::PackItem::clickView()
{
    int id = -1;
    bool clips = false;
    {
        const juce::ScopedLock lock (searchResultsLock);
        id = pack.getProperty ("id", -1);
        clips = pack.hasProperty ("producer");
    }
    // The paging is reset before the request, so that the pack starts at page 1 and not where the
    // previous query had got to. A "producer" property is what marks a clip pack, here and in the
    // other methods.
    api->currentQuery.page = 1;
    api->currentQuery.numPages = 1;
    if (clips)
        api->showPackClips (id, 1);
    else if (id != -1)
        api->showPackPresets (id);
}

void SearchCols::PackColumn::PackItem::clickDownload()
{
    int id = -1;
    juce::String plugin;
    {
        const juce::ScopedLock lock (searchResultsLock);
        id = pack.getProperty ("id", -1);
        plugin = pack.getProperty ("plugin").toString();
    }
    if (auto* library = sharedData != nullptr ? sharedData->getLibraryManager() : nullptr)
    {
        // One button both starts and cancels: what the library is doing at the moment of the click
        // decides, not how the button looks.
        if (library->isDownloadingPack (id))
            library->cancelPackDownload();
        else
            library->downloadPack (plugin, id);
    }
    resized();
    // The ticks keep the buttons and the progress bar up to date until timerCallback finds neither
    // a download nor an image to wait for.
    startTimer (100);
}

// Copies what painting needs out of the shared tree, so that paint can do without the lock. The
// caller must hold searchResultsLock. When "preset_count" is missing or 0, the children of
// "presets" are counted instead: 0 with twelve children gives 12.
void SearchCols::PackColumn::PackItem::readPack()
{
    label = pack.getProperty ("name").toString();
    if (label.isEmpty())
        label = pack.getProperty ("pack_name").toString();
    presetCount = pack.getProperty ("preset_count", 0);
    if (presetCount == 0)
        presetCount = pack.getChildWithName ("presets").getNumChildren();
    packId = pack.getProperty ("id", -1);
    packPlugin = pluginName();
    isClipPack = pack.hasProperty ("producer");
}

// Reads the shared tree, so the caller must hold searchResultsLock. "artwork_link" is used when
// "image_link" is missing or empty.
juce::String SearchCols::PackColumn::PackItem::imageLink() const
{
    auto link = pack.getProperty ("image_link").toString();
    if (link.isEmpty())
        link = pack.getProperty ("artwork_link").toString();
    return link;
}

// A pack without a "plugin" is taken to belong to the processor these columns were made for. The
// caller must hold searchResultsLock.
juce::String SearchCols::PackColumn::PackItem::pluginName() const
{
    auto plugin = pack.getProperty ("plugin").toString();
    if (plugin.isEmpty())
        plugin = owner.getProcessorName();
    return plugin;
}

// Posts the refresh instead of running it, so it can be called while the results lock is held, as
// addPacks does. The SafePointer covers a tile deleted before the message arrives. Until
// isReadyToPaint is true, the call has no effect.
void SearchCols::PackColumn::PackItem::refreshUI()
{
    if (! isReadyToPaint())
        return;
    juce::Component::SafePointer<PackItem> self (this);
    juce::MessageManager::callAsync (
        [self]
        {
            if (self != nullptr)
                self->refreshNow();
        });
}

// Brings the tile up to date in three steps: texts and buttons, the image behind the pack's link,
// and, if there is still none, an image from the pack's folder on disk. The link step is spread
// over many calls: imageRequested, requestSeenEnded, imageDownloads and nextImageDownloadAt
// remember how far it got, and the 500 ms timer calls again until the image is there or the
// downloads are used up.
void SearchCols::PackColumn::PackItem::refreshNow()
{
    juce::String link;
    {
        const juce::ScopedLock lock (searchResultsLock);
        link = imageLink();
        readPack();
    }

    const bool downloading = isDownloading();
    viewButton.setVisible (! downloading);
    buyButton.setVisible (! downloading);
    downloadButton.setToggleState (downloading, juce::dontSendNotification);

    if (link.isNotEmpty() && ! isAllOrUser())
    {
        const auto file = api->getLocalFileForURL (juce::URL (link), false);
        const auto now = juce::Time::getMillisecondCounter();
        // Ends an attempt: the file is deleted so that a broken one is not met again, and the next
        // attempt gets its time. After the first download imageDownloads is 1, so the wait is
        // backOff (1), 2000 ms at a scale of 1. After the third, no new time is set.
        const auto failed = [&]
        {
            file.deleteFile();
            imageRequested = false;
            if (imageDownloads < maxImageDownloads)
                nextImageDownloadAt = now + backOff (imageDownloads);
        };

        // Images are written to a ".tmp" sibling first and moved into place when complete; a download asked
        // for may still wait in the client's queue.
        const bool downloading = file != juce::File()
                                 && ((imageRequested && api->getNumQueuedRequests() > 0)
                                     || api->isDownloading (file.getFullPathName())
                                     || api->isDownloading (file.getFullPathName() + ".tmp"));
        // Signs of activity, a file on disk or no request at all wipe out an earlier miss, so the
        // two misses that count as a failure have to follow each other directly.
        if (downloading || ! imageRequested || file.existsAsFile())
            requestSeenEnded = false;
        if (file != juce::File() && ! downloading)
        {
            // A file that exists but is incomplete counts as a failed download. Once failed has
            // deleted it, the check below finds no file and keeps the timer going while downloads
            // are left.
            if (file.existsAsFile() && ! isCompleteImageFile (file))
                failed();
            else if (imageRequested && ! file.existsAsFile())
            {
                // The connection thread takes a download off the queue a moment before its transfer starts, when
                // it is neither queued nor running: only a download seen missing on two checks in a row has
                // ended without a file.
                if (requestSeenEnded)
                    failed();
                else
                    requestSeenEnded = true;
            }
            if (! file.existsAsFile())
            {
                if (! imageRequested && imageDownloads < maxImageDownloads && now >= nextImageDownloadAt)
                {
                    // Counted at the start, not on failure, so the limit covers downloads that end
                    // in any way.
                    ++imageDownloads;
                    imageRequested = true;
                    api->downloadMedia (juce::URL (link));
                }
                // With no request on its way and no download left, the timer is not started again,
                // and timerCallback lets it stop.
                if (imageRequested || imageDownloads < maxImageDownloads)
                    startTimer (500);
            }
            else if (imagePath != file.getFullPathName() || image.isNull())
            {
                // The path is remembered with the image, so later refreshes do not decode the same
                // file again. An image taken from a folder below has another path and is therefore
                // replaced once the linked one has arrived.
                imageRequested = false;
                image = loadPackImage (file);
                if (image.isValid())
                    imagePath = file.getFullPathName();
                else
                {
                    // The file passed as complete but could not be decoded. It is treated like a
                    // failed download, so that a fresh copy can be fetched while attempts are
                    // left.
                    failed();
                    if (imageDownloads < maxImageDownloads)
                        startTimer (500);
                }
            }
        }
        else if (file != juce::File())
        {
            startTimer (500);
        }
    }

    // Reached with no image yet, whether there is no link or its download is not done. The search
    // touches the disk and may walk the library, so a tile that has an image skips it.
    if (image.isNull() && ! isAllOrUser())
    {
        const auto folder = findArtworkFolder();
        if (folder.isDirectory())
        {
            const auto found = folder.findChildFiles (juce::File::findFiles, false, "*.png;*.jpg;*.jpeg");
            if (! found.isEmpty())
            {
                image = loadPackImage (found.getFirst());
                if (image.isValid())
                    imagePath = found.getFirst().getFullPathName();
            }
        }
    }

    resized();
    repaint();
}

// Finds the folder of an installed pack, or returns an empty file. It first tries folders named
// after the pack, then the folder of an item that the library lists under that pack, ignoring
// case. Presets are looked for under the plug-in's name, clips among the samples. It works from
// the fields that readPack copied, so it needs only libraryLock and does not hold it together with
// searchResultsLock.
juce::File SearchCols::PackColumn::PackItem::findArtworkFolder()
{
    const auto& name = label;
    const auto& plugin = packPlugin;
    const bool clips = isClipPack;
    // Store names never become folders unless they are one plain path component.
    if (! isSinglePathComponent (name))
        return {};
    auto* library = sharedData != nullptr ? sharedData->getLibraryManager() : nullptr;

    if (! clips)
    {
        if (! isSinglePathComponent (plugin))
            return {};
        for (const auto& root : { commonPresetsFolder(), presetsFolder() })
            if (const auto folder = root.getChildFile (plugin).getChildFile (name); folder.isDirectory())
                return folder;
        if (library == nullptr)
            return {};
        const juce::ScopedLock lock (library->libraryLock);
        for (const auto& preset : library->getPresetTree (plugin))
        {
            if (! preset.getProperty ("pack").toString().equalsIgnoreCase (name))
                continue;
            // The tree holds the preset's name without an extension: a preset "Bass" is looked for
            // as "Bass.fx" in the pack's folder.
            const auto fileName = preset.getProperty ("name").toString() + ".fx";
            if (! isSinglePathComponent (fileName))
                continue;
            for (const auto& root : { presetsFolder(), commonPresetsFolder() })
                if (const auto file = root.getChildFile (plugin).getChildFile (name).getChildFile (fileName); file.existsAsFile())
                    return file.getParentDirectory();
        }
        return {};
    }

    if (const auto folder = LibraryManager::getSamplesFolder().getChildFile (name); folder.isDirectory())
        return folder;
    if (library == nullptr)
        return {};
    const juce::ScopedLock lock (library->libraryLock);
    for (const auto& sample : library->getLibraryTree().getChildWithName ("Samples"))
    {
        if (! sample.getProperty ("pack").toString().equalsIgnoreCase (name))
            continue;
        const auto path = sample.getProperty ("path").toString();
        // juce::File expects an absolute path, so that is tested before a file is made from the
        // text.
        if (juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
            return juce::File (path).getParentDirectory();
    }
    return {};
}

// Each of four signs is enough: a preset folder of that name, a preset listed under the pack, a
// samples folder, or a listed sample. Unlike findArtworkFolder it checks presets and samples for
// both kinds of pack. The folders come first because they need no lock. paint calls this for a
// tile without an image, so anything slow added here is paid for at each repaint.
bool SearchCols::PackColumn::PackItem::isInstalled()
{
    juce::String name, plugin;
    {
        const juce::ScopedLock lock (searchResultsLock);
        name = pack.getProperty ("name").toString();
        if (name.isEmpty())
            name = pack.getProperty ("pack_name").toString();
        // Name and plug-in are copied here, and searchResultsLock is released before libraryLock
        // is taken further down.
        plugin = pluginName();
    }
    if (name == "All" || name == "User")
        return true;
    if (! isSinglePathComponent (name))
        return false;
    auto* library = sharedData != nullptr ? sharedData->getLibraryManager() : nullptr;

    if (isSinglePathComponent (plugin))
    {
        if (commonPresetsFolder().getChildFile (plugin).getChildFile (name).isDirectory()
            || presetsFolder().getChildFile (plugin).getChildFile (name).isDirectory())
            return true;
        if (library != nullptr)
        {
            const juce::ScopedLock lock (library->libraryLock);
            for (const auto& preset : library->getPresetTree (plugin))
                if (preset.getProperty ("pack").toString().equalsIgnoreCase (name))
                    return true;
        }
    }
    if (LibraryManager::getSamplesFolder().getChildFile (name).isDirectory())
        return true;
    if (library != nullptr)
    {
        const juce::ScopedLock lock (library->libraryLock);
        for (const auto& sample : library->getLibraryTree().getChildWithName ("Samples"))
            if (sample.getProperty ("pack").toString().equalsIgnoreCase (name))
                return true;
    }
    return false;
}

void SearchCols::PackColumn::PackItem::timerCallback()
{
    const auto link = [this]
    {
        const juce::ScopedLock lock (searchResultsLock);
        return imageLink();
    }();
    // The image is waited for while a download of it runs or another one is still allowed.
    const bool waitingForImage = link.isNotEmpty() && ! isAllOrUser() && image.isNull()
                                 && (imageRequested || imageDownloads < maxImageDownloads);
    // The stop has to come before refreshNow, which may start the timer again for an image still
    // on its way. In the other order that new start would be undone at once.
    if (! isDownloading() && ! waitingForImage)
        stopTimer();
    refreshNow();
    repaint();
}

// Places the buttons along the lower edge. In a tile of 200 by 200 their side is 30, view starts
// at x 68 and download at 102, both at y 166. During a download the view button goes and the
// download button shrinks to 20 pixels in the middle.
void SearchCols::PackColumn::PackItem::resized()
{
    const int w = getWidth(), h = getHeight();
    const int size = juce::jmin (w / 6, 30);
    const int y = h - size - 4;
    const bool downloading = isDownloading();
    viewButton.setBounds (w / 2 - size - 2, y, size, size);
    if (downloading)
        downloadButton.setBounds (w / 2 - 10, y, 20, 20);
    else
        downloadButton.setBounds (w / 2 + 2, y, size, size);
    buyButton.setVisible (false);

    if (isAllOrUser())
    {
        viewButton.setVisible (false);
        downloadButton.setVisible (false);
        return;
    }
    // Of the pack tiles, only the selected one shows its buttons. The test uses the column's
    // selection, so selectPack sets that before it calls resized on the tiles.
    const bool isSelected = pack.isValid() && owner.getPackColumn().selected == pack;
    downloadButton.setVisible (isSelected);
    viewButton.setVisible (isSelected && ! downloading);
}

// Paints from back to front: background or image, name and count, download state, light, the shade
// behind the buttons, and last a dark veil or, for the selected tile, a frame. The veil has to
// come last to dim all the layers below it.
void SearchCols::PackColumn::PackItem::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto bounds = getLocalBounds().toFloat();
    const auto text = findColour (StyleSheet::textColourId);
    const bool plain = isAllOrUser();

    if (plain || image.isNull())
    {
        const auto c = findColour (StyleSheet::sectionColourId);
        g.setGradientFill (juce::ColourGradient (c.withAlpha (0.8f), bounds.getCentreX(), bounds.getCentreY(),
                                                 c.withAlpha (0.4f), w, h, true));
        g.fillRect (bounds);
        if (! plain)
            if (auto* sheet = styleSheetOf (*this))
            {
                const auto side = 0.45f * juce::jmin (w, h);
                auto& icon = isInstalled() ? sheet->packInstalledIcon : sheet->packMissingIcon;
                // The icon belongs to the style sheet, which other components share, so the
                // colours are set on a copy.
                auto copy = icon.createCopy();
                if (auto* path = dynamic_cast<juce::DrawablePath*> (copy.get()))
                {
                    path->setFill (text.withAlpha (0.33f));
                    path->setStrokeFill (text);
                }
                copy->drawWithin (g, juce::Rectangle<float> (side, side).withCentre (bounds.getCentre()),
                                  juce::RectanglePlacement::centred, 0.15f);
            }
    }
    // The image is a square as wide as the tile, centred on it. In a tile 160 wide and 80 high,
    // the component's bounds cut off 40 pixels above and below, and the middle strip remains; when
    // the tile grows to 160, the whole image shows.
    if (image.isValid())
        g.drawImage (image, juce::Rectangle<float> (w, w).withCentre (bounds.getCentre()),
                     juce::RectanglePlacement::stretchToFit);

    g.setColour (text);
    g.setFont (fontWithKerning (14.0f, 0.075f));
    g.drawText (label, getLocalBounds(), juce::Justification::centred, false);

    if (! plain)
    {
        g.setFont (fontWithKerning (10.0f, 0.0f));
        // The count sits 4 pixels below the top of the centred square. At 200 by 200 that is y 4;
        // at 200 by 100 it is -46, outside the tile, so the count comes into view as a selected
        // tile grows.
        g.drawText (juce::String (presetCount) + " presets",
                    juce::Rectangle<float> (4.0f, (float) (getHeight() / 2 - getWidth() / 2 + 4), (float) (getWidth() / 2), 10.0f),
                    juce::Justification::centredLeft, false);
    }

    float progress = 0.0f;
    if (isDownloading (&progress))
    {
        g.setColour (findColour (StyleSheet::trackColourId).withAlpha (0.85f));
        g.fillRect (bounds);
        g.setColour (text);
        g.drawText ("downloading", getLocalBounds(), juce::Justification::centred, false);
        g.setColour (text.withBrightness (0.3f + 0.6f * progress));
        const auto top = (float) (getHeight() / 2);
        g.drawRect (juce::Rectangle<float> (10.0f, top + 10.0f, w - 20.0f, 15.0f));
        // The bar keeps 3 pixels of space inside its frame. In a tile 200 wide the frame is 180,
        // so a progress of 0.5 gives 90 - 6 = 84 and 1.0 gives 174. The outer jmax keeps the width
        // from going negative near the start.
        g.fillRect (juce::Rectangle<float> (13.0f, top + 13.0f, juce::jmax (0.0f, juce::jmax (0.0f, (w - 20.0f) * progress) - 6.0f), 9.0f));
    }

    {
        // A soft light that leans with the tile's place in its column.
        const auto light = findColour (StyleSheet::controlColourId);
        // 0 for a tile at the top of the column and 0.5 for one that starts halfway down. A parent
        // without height gives 0, which avoids a division by zero.
        const auto lean = getParentHeight() > 0 ? (float) getY() / (float) getParentHeight() : 0.0f;
        g.setGradientFill (juce::ColourGradient (light.withAlpha (0.12f), w * lean, 0.0f, light.withAlpha (0.0f),
                                                 w * (1.0f - lean), h, false));
        g.fillRect (bounds);
    }

    if (downloadButton.isVisible())
    {
        const auto top = (float) downloadButton.getY() - 10.0f;
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, top,
                                                 juce::Colours::black.withAlpha (0.66f), 0.0f, h, false));
        g.fillRect (juce::Rectangle<float> (0.0f, top, w, h - top));
    }

    if (! selected)
    {
        g.fillAll (juce::Colours::black.withAlpha (0.3f));
    }
    else
    {
        g.setColour (text.withAlpha (0.33f));
        g.drawRect (getLocalBounds(), 1);
    }
}

bool SearchCols::PackColumn::PackItem::isInterestedInFileDrag (const juce::StringArray&)
{
    return sharedData != nullptr && sharedData->isDeveloperAccount();
}

// Takes the first dropped file, if it is a PNG or JPEG, uploads it as the pack's image and then
// asks for the pack's data again. Clip packs and preset packs go to different endpoints, and
// "producer" tells them apart.
void SearchCols::PackColumn::PackItem::filesDropped (const juce::StringArray& files, int, int)
{
    if (files.isEmpty() || sharedData == nullptr || ! sharedData->isDeveloperAccount())
        return;
    const juce::File file (files[0]);
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension != ".png" && extension != ".jpeg" && extension != ".jpg")
        return;

    int id = -1;
    bool clips = false;
    {
        const juce::ScopedLock lock (searchResultsLock);
        id = pack.getProperty ("id", -1);
        clips = pack.hasProperty ("producer");
    }
    const auto url = API_Adaptor::endpoint (clips ? "clips/pack/update/" : "presets/pack/update/")
                         .withParameter ("id", juce::String (id))
                         .withFileToUpload ("pack_image", file, "image");
    api->addRequest (url, 1, {});
    if (clips)
        api->getClipPackInfo (id);
    else
        api->getPresetPack (id);
}

//==============================================================================
// Pack column
//==============================================================================
SearchCols::PackColumn::PackColumn (SearchCols& o) : owner (o) {}

SearchCols::PackColumn::~PackColumn() { stopTimer(); }

// Compares with ValueTree's ==, which is true for two handles on the same node and not for equal
// content. A copy of a pack therefore finds no tile, and callers have to pass the node from the
// results.
SearchCols::PackColumn::PackItem* SearchCols::PackColumn::findTile (const juce::ValueTree& pack) const
{
    for (auto* tile : tiles)
        if (tile->getPack() == pack)
            return tile;
    return nullptr;
}

// The selection stays as it is, so as long as it is valid, a later addPacks does not choose the
// first tile by itself.
void SearchCols::PackColumn::removeAllTiles()
{
    for (auto* tile : tiles)
        removeChildComponent (tile);
    tiles.clear();
    stopTimer();
}

// Adds tiles for the first visibleLimit named packs that have none yet, and keeps the tiles
// already there. Tiles are matched by name, so a second pack of the same name gets none. With a
// limit of 10 and 25 packs of different names, ten tiles are made; when the limit rises to 20, the
// next call passes over those ten and adds ten more.
void SearchCols::PackColumn::addPacks (const juce::ValueTree& packs)
{
    // Filled under the lock and worked through after it, so that asking for details does not hold
    // up the threads that write the results.
    juce::Array<juce::ValueTree> shownFirstTime;
    {
        const juce::ScopedLock lock (searchResultsLock);
        int named = 0;
        for (const auto& child : packs)
        {
            if (named >= visibleLimit)
                break;
            if (! child.hasProperty ("name"))
                continue;
            ++named;
            const auto name = child.getProperty ("name").toString();
            bool shown = false;
            for (auto* tile : tiles)
                shown = shown || tile->getPack().getProperty ("name").toString() == name;
            if (shown)
                continue;
            auto* tile = tiles.add (new PackItem (owner, child));
            tile->setBounds (0, (tiles.size() - 1) * 100, getWidth(), 100);
            addAndMakeVisible (tile);
            tile->refreshUI();
            if (name != "All")
                shownFirstTime.add (child);
        }
    }
    // A pack's details are asked for when its tile is first shown, not for every pack a reply names.
    if (auto* layout = owner.getLayout())
        for (const auto& pack : shownFirstTime)
            layout->requestPackInfoInBackground (pack, owner.getApi().currentQuery.kind);
    // The first tile is chosen only while nothing is selected, so packs that arrive later do not
    // take the user's choice away.
    if (! selected.isValid() && ! tiles.isEmpty())
        selectPack (tiles.getFirst()->getPack());

    juce::Component::SafePointer<PackColumn> self (this);
    juce::MessageManager::callAsync (
        [self]
        {
            if (self == nullptr)
                return;
            self->layOut();
            self->repaint();
        });
}

// Makes a pack the selected one: the flags and buttons of the tiles change at once, while the
// heights move to their new values on the timer, at about 60 steps a second.
void SearchCols::PackColumn::selectPack (const juce::ValueTree& pack)
{
    selected = pack;
    for (auto* tile : tiles)
    {
        tile->selected = tile->getPack() == selected;
        tile->resized();
    }
    startTimer (16);
    layOut();
    repaint();
}

void SearchCols::PackColumn::timerCallback()
{
    bool moved = false;
    for (auto* tile : tiles)
    {
        const int w = tile->getWidth();
        // The selected tile becomes as high as it is wide, the others half as high, with 200 as
        // the limit for both: a width of 300 gives 200 and 150.
        const auto target = (float) juce::jmin (tile->selected ? w : w / 2, 200);
        if (std::abs (tile->tileHeight - target) > 0.5f)
        {
            // Covers a fifth of the remaining way per tick: from 100 towards 200 the heights are
            // 120, 136, 148.8 and so on. Within half a pixel the tile takes the target itself,
            // because the steps alone would only approach it; when no tile moves any more, the
            // timer stops.
            tile->tileHeight += (target - tile->tileHeight) * 0.2f;
            moved = true;
        }
        else
        {
            tile->tileHeight = target;
        }
    }
    if (! moved)
        stopTimer();
    layOut();
}

void SearchCols::PackColumn::layOut() { resized(); }

// Stacks the tiles with gaps of 10 and makes the column as high as they need: tiles of 200 and 100
// give 320 + 16 = 336. setSize calls this method again; the second pass finds the height already
// right, which ends the recursion.
void SearchCols::PackColumn::resized()
{
    float y = 0.0f;
    for (auto* tile : tiles)
    {
        tile->setBounds (0, (int) y, getWidth(), (int) tile->tileHeight);
        y += tile->tileHeight + 10.0f;
    }
    const int height = (int) y + 16;
    if (getHeight() != height)
        setSize (getWidth(), height);
}

//==============================================================================
// Rows
//==============================================================================
SearchCols::PresetColumn::PresetItem::PresetItem (SearchCols& o, const juce::ValueTree& node) : owner (o)
{
    setItem (node);
    setRepaintsOnMouseActivity (true);
}

// Keeps the live node, by which clicks and notes find the row, and a copy that paint reads without
// the lock. Callers must hold searchResultsLock while the copy is made. The place among the
// siblings sets the shade of the row; a node without a parent leaves the old place, which addItem
// then sets itself.
void SearchCols::PresetColumn::PresetItem::setItem (const juce::ValueTree& node)
{
    item = node;
    shown = node.createCopy();
    const auto parent = node.getParent();
    if (parent.isValid())
        indexInParent = parent.indexOf (node);
}

void SearchCols::PresetColumn::PresetItem::update() {}

juce::String SearchCols::PresetColumn::PresetItem::getLabel() const { return itemLabel (shown); }

// The local path goes before the links. An empty result means that the row cannot be dragged.
juce::String SearchCols::PresetColumn::PresetItem::dragDescription() const
{
    for (const auto* key : { "path", "download_link", "preview_link" })
        if (const auto text = shown.getProperty (key).toString(); text.isNotEmpty())
            return text;
    return {};
}

bool SearchCols::PresetColumn::PresetItem::isPreviewPlaying() const
{
    auto* player = sharedData != nullptr ? sharedData->getAudioPlayer() : nullptr;
    if (player == nullptr || ! player->isPlaying())
        return false;
    const auto source = player->getCurrentSource();
    if (source.isEmpty())
        return false;
    const auto url = itemAudioURL (shown);
    // The player may report an address or a file path. An address is compared with and without its
    // parameters; a path is compared with the item's own path and then with the local copy of its
    // address.
    if (! juce::File::isAbsolutePath (source))
        return url.toString (true).equalsIgnoreCase (source) || url.toString (false).equalsIgnoreCase (source);
    if (const auto path = shown.getProperty ("path").toString(); path.isNotEmpty() && path.equalsIgnoreCase (source))
        return true;
    return ! url.isEmpty() && owner.getApi().getLocalFileForURL (url, false).getFullPathName().equalsIgnoreCase (source);
}

void SearchCols::PresetColumn::PresetItem::mouseDown (const juce::MouseEvent& e)
{
    dragStarted = false;
    // Only the first 20 pixels, x 0 to 19, where the icon is drawn, start a preview. Selecting the
    // row is done by SearchCols, which receives the same press as a mouse listener.
    if (e.x > 19)
        return;
    auto* player = sharedData != nullptr ? sharedData->getAudioPlayer() : nullptr;
    if (player == nullptr)
        return;

    juce::ValueTree copy;
    {
        const juce::ScopedLock lock (searchResultsLock);
        copy = item.isValid() ? item.createCopy() : shown;
    }
    const auto url = itemAudioURL (copy);
    juce::File file;
    if (const auto path = copy.getProperty ("path").toString(); juce::File::isAbsolutePath (path))
        file = juce::File (path);
    // The item's own file goes first, then the local copy of its address. If neither is an audio
    // file on disk, the address itself is played.
    if (! isAudioFile (file) && ! url.isEmpty())
        file = owner.getApi().getLocalFileForURL (url, false);

    if (isAudioFile (file))
    {
        // A second press on the same local file stops it.
        if (player->isPlaying() && player->getCurrentSource() == file.getFullPathName())
            player->stop();
        else
            player->playOrStop (file.getFullPathName());
    }
    else if (! url.isEmpty())
    {
        player->play (url);
    }
    repaint();
}

void SearchCols::PresetColumn::PresetItem::mouseDrag (const juce::MouseEvent& e)
{
    // A drag needs a distance of at least 10 pixels, so a slightly unsteady click does not become
    // one. The flag lets it start once per press; the next mouseDown clears it.
    if (dragStarted || e.getDistanceFromDragStart() <= 9)
        return;
    const auto description = dragDescription();
    if (description.isEmpty())
        return;
    dragStarted = true;

    juce::Image picture (juce::Image::ARGB, 200, 20, true);
    {
        juce::Graphics g (picture);
        g.setColour (findColour (StyleSheet::sectionColourId));
        g.fillRoundedRectangle (0.0f, 0.0f, 200.0f, 20.0f, 4.0f);
        g.setColour (findColour (StyleSheet::textColourId));
        g.setFont (fontWithKerning (12.0f, 0.075f));
        g.drawText (getLabel(), picture.getBounds(), juce::Justification::centred, true);
    }
    // The last argument lets the drag go on over other JUCE windows.
    startDragging (description, this, juce::ScaledImage (picture), true);
}

void SearchCols::PresetColumn::PresetItem::timerCallback()
{
    if (hoverFade < hoverFadeTicks)
    {
        ++hoverFade;
        repaint();
        return;
    }
    stopTimer();
}

void SearchCols::PresetColumn::PresetItem::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 30 || h < 10)
        return;

    auto background = findColour (StyleSheet::sectionColourId).withMultipliedLightness (0.75f);
    if (selected)
    {
        background = background.withMultipliedBrightness (2.0f);
    }
    else if (isMouseOver())
    {
        // Each paint under the mouse sets the fade back to its start and keeps the timer running.
        // After the mouse has left, the ticks count up to 50 and the factor falls from 1.5 to 1.0;
        // at tick 25 it is 1.25.
        hoverFade = 0;
        startTimer (10);
        background = background.withMultipliedBrightness (1.5f);
    }
    else if (hoverFade < hoverFadeTicks)
    {
        background = background.withMultipliedBrightness (1.5f - (float) hoverFade * 0.5f / (float) hoverFadeTicks);
    }
    // Every second row of the list is darker, by its place among its siblings.
    if (indexInParent % 2 == 0)
        background = background.withMultipliedBrightness (0.75f);
    g.fillAll (background);

    const auto text = findColour (StyleSheet::textColourId);
    auto* sheet = styleSheetOf (*this);
    const auto iconArea = juce::Rectangle<float> (4.0f, 4.0f, (float) (h - 8), (float) (h - 8));
    int labelX = 4;
    if (! shown.hasProperty ("path") && ! shown.hasProperty ("preview_link"))
    {
        // The item has no audio of its own, but its "asset" child has a preview; the icon is drawn
        // fainter than for a row with its own sound.
        if (shown.getChildWithName ("asset").hasProperty ("preview_link"))
        {
            if (sheet != nullptr)
                sheet->playIcon.drawWithin (g, iconArea, juce::RectanglePlacement::centred, 0.5f);
            labelX = h;
        }
    }
    else
    {
        if (sheet != nullptr)
            (isPreviewPlaying() ? sheet->stopIcon : sheet->playIcon)
                .drawWithin (g, iconArea, juce::RectanglePlacement::centred, 0.75f);
        labelX = h;
    }
    g.setColour (text);
    g.setFont (fontWithKerning (12.0f, 0.075f));
    g.drawText (getLabel(), labelX, 0, w - 130 - labelX, h, juce::Justification::centredLeft, true);

    juce::StringArray tags;
    // Quotes protect commas: kick,"deep, dark" gives the two tags kick and deep, dark. The quotes
    // are taken off in the loop.
    tags.addTokens (shown.getProperty ("tags").toString(), ",", "\"");
    const auto tagFont = fontWithKerning (10.0f, 0.075f);
    g.setFont (tagFont);
    float x = (float) w - 4.0f;
    // Boxes are placed from the right edge, last tag first, so they read in the order of the
    // property. The first one that would start left of x 120 ends the loop, and it and the tags
    // before it are not drawn.
    for (int i = tags.size(); --i >= 0;)
    {
        const auto tag = tags[i].trim().unquoted();
        if (tag.isEmpty())
            continue;
        const auto boxWidth = tagFont.getStringWidthFloat (tag) + 8.0f;
        x -= boxWidth;
        if (x < 120.0f)
            break;
        const juce::Rectangle<float> box (x, (float) ((h - 16) / 2), boxWidth, 16.0f);
        g.setColour (findColour (StyleSheet::controlColourId).withAlpha (0.6f));
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (text.withAlpha (0.2f));
        g.drawRoundedRectangle (box, 3.0f, 1.0f);
        g.setColour (text.withAlpha (0.8f));
        g.drawText (tag, box, juce::Justification::centred, false);
        x -= 4.0f;
    }
}

//==============================================================================
// Item column
//==============================================================================
SearchCols::PresetColumn::PresetColumn (SearchCols& o) : owner (o) {}

SearchCols::PresetColumn::~PresetColumn() = default;

// Goes further than setItems with an empty list: the selection is dropped, and an unfinished batch
// of rows is given up.
void SearchCols::PresetColumn::clear()
{
    for (auto* row : rows)
        removeChildComponent (row);
    rows.clear();
    rowsPending = false;
    shownItems = juce::ValueTree();
    selected = juce::ValueTree();
}

// Makes row k show the k-th child that has a name or title, using existing rows again before
// making new ones. When new rows take longer than rowBatchMs, the method stops, and takeNotes
// calls it again with the same list. If the time is enough for 200 of 500 rows, the next call
// passes over those 200 and goes on from there.
void SearchCols::PresetColumn::setItems (const juce::ValueTree& list)
{
    {
        const juce::ScopedLock lock (searchResultsLock);
        if (! list.isValid() || list.getNumChildren() == 0)
        {
            for (auto* row : rows)
                removeChildComponent (row);
            rows.clear();
        }
        shownItems = list;
        rowsPending = false;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        int k = 0;
        for (const auto& child : list)
        {
            if (! child.hasProperty ("name") && ! child.hasProperty ("title"))
                continue;
            if (k >= rows.size())
            {
                // New rows are made a few milliseconds' worth at a time; the columns ask for the rest.
                if (k > 0 && juce::Time::getMillisecondCounterHiRes() - start > rowBatchMs)
                {
                    rowsPending = true;
                    break;
                }
                addAndMakeVisible (rows.add (new PresetItem (owner, child)));
            }
            else
            {
                // Rows that show their node already stay as they are: a long list going in batch by batch touches
                // only its new rows.
                auto* row = rows[k];
                const bool isSelected = child == selected;
                if (row->getItem() != child || row->selected != isSelected)
                {
                    row->setItem (child);
                    row->selected = isSelected;
                    row->repaint();
                }
            }
            ++k;
        }
        // Rows left from a longer list are removed from the end: 30 rows for 12 children lose the
        // last 18.
        while (! rowsPending && rows.size() > k)
        {
            removeChildComponent (rows.getLast());
            rows.removeLast();
        }
    }
    resized();
    if (rowsPending)
        owner.continueLater();
}

// Updates the row of one changed node, and ignores nodes outside the list on show. setItem is
// needed although the node is the same, because it renews the copy that is painted.
void SearchCols::PresetColumn::refreshItem (const juce::ValueTree& node)
{
    const juce::ScopedLock lock (searchResultsLock);
    if (! node.isValid() || node.getParent() != shownItems)
        return;
    for (auto* row : rows)
    {
        if (row->getItem() == node)
        {
            row->setItem (node);
            row->repaint();
            return;
        }
    }
}

// Adds a row for one new item. The item is a copy without a parent, so its place has to be passed
// in. If a row already has the same title or the same name, none is added.
void SearchCols::PresetColumn::addItem (const juce::ValueTree& item, int indexInParent)
{
    static const juce::Identifier nameId ("name"), titleId ("title");
    if (item.hasProperty (nameId) || item.hasProperty (titleId))
    {
        // takeNotes already holds this lock when it calls here; a juce::CriticalSection may be
        // entered again by the same thread.
        const juce::ScopedLock lock (searchResultsLock);
        // Looked at once, not once per row: a long list is walked for each row added to it.
        const auto* title = item.getPropertyPointer (titleId);
        const auto* name = item.getPropertyPointer (nameId);
        bool shown = false;
        for (auto* row : rows)
        {
            const auto& node = row->getItem();
            if ((title != nullptr && node.getProperty (titleId) == *title)
                || (name != nullptr && node.getProperty (nameId) == *name))
            {
                shown = true;
                break;
            }
        }
        if (! shown)
        {
            auto* row = new PresetItem (owner, item);
            row->setIndexInParent (indexInParent);
            addAndMakeVisible (row);
            // The place is limited to the rows that exist: an item noted at 7 goes to the end of a
            // column of five.
            rows.insert (juce::jlimit (0, rows.size(), indexInParent), row);
        }
    }
    resized();
    repaint();
}

void SearchCols::PresetColumn::resized()
{
    for (int k = 0; k < rows.size(); ++k)
        rows[k]->setBounds (0, rowHeight * k, getWidth(), rowHeight);
    // One row height stays free below the last row, so five rows give 120. As in the pack column,
    // the test below ends the recursion through setSize.
    const int height = rowHeight * (rows.size() + 1);
    if (getHeight() != height)
        setSize (getWidth(), height);
}

//==============================================================================
// Columns
//==============================================================================
SearchCols::SearchCols (InternalPlugin& p, API_Adaptor& webClient)
    : sharedState (MySharedData::getInstance()), processor (&p), processorName (p.getName()), packColumn (*this),
      presetColumn (*this)
{
    api = &webClient;

    addAndMakeVisible (packViewport);
    addAndMakeVisible (itemViewport);
    // The columns are members of this object, so false keeps the viewports from deleting them.
    packViewport.setViewedComponent (&packColumn, false);
    itemViewport.setViewedComponent (&presetColumn, false);
    packViewport.setScrollBarsShown (true, false);
    itemViewport.setScrollBarsShown (true, false);
    packViewport.setScrollBarPosition (true, true);
    // The tree callbacks take weak references on worker threads: the shared pointer is made here, once.
    const juce::WeakReference<SearchCols> primed (this);
    juce::ignoreUnused (primed);
    packViewport.getVerticalScrollBar().addListener (this);
    itemViewport.getVerticalScrollBar().addListener (this);
    // With true, presses on nested children arrive here as well, which is how mouseDown hears of
    // clicks on rows and tiles.
    addMouseListener (this, true);
}

SearchCols::~SearchCols()
{
    // What could still call back into this object is stopped first: the posted update, the timer
    // and the listeners. The viewports let go of the columns after that.
    cancelPendingUpdate();
    continuation.stopTimer();
    removeMouseListener (this);
    results.removeListener (this);
    packViewport.getVerticalScrollBar().removeListener (this);
    itemViewport.getVerticalScrollBar().removeListener (this);
    packViewport.setViewedComponent (nullptr, false);
    itemViewport.setViewedComponent (nullptr, false);
}

InternalPlugin* SearchCols::getProcessor() const { return processor.get(); }

SearchLayout* SearchCols::getLayout() const { return findParentComponentOfClass<SearchLayout>(); }

juce::String SearchCols::getProcessorName() const { return processorName; }

void SearchCols::setResults (const juce::ValueTree& tree)
{
    // The listener is taken off before the assignment, because ValueTree reports the assignment of
    // another tree to its listeners through valueTreeRedirected. Nothing is built here; that is
    // left to rebuild and to later notes.
    results.removeListener (this);
    results = tree;
    results.addListener (this);
}

void SearchCols::detachResults()
{
    results.removeListener (this);
    results = juce::ValueTree();
}

//==============================================================================
void SearchCols::valueTreeChildAdded (juce::ValueTree& parentTree, juce::ValueTree& childTree)
{
    // Any thread, with the results lock held by the writer: only a copy of the child travels.
    {
        const juce::ScopedLock lock (notesLock);
        // The index is noted now because the copy has no parent to ask later. The parent is kept
        // as a handle on the live node, which takeNotes needs to find out where the child belongs.
        notes.push_back ({ parentTree, childTree.createCopy(), parentTree.indexOf (childTree), true });
    }
    triggerAsyncUpdate();
}

// A removal alone changes nothing on screen; the row goes the next time setItems shows its list.
void SearchCols::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) {}

void SearchCols::valueTreePropertyChanged (juce::ValueTree& treeChanged, const juce::Identifier&)
{
    {
        const juce::ScopedLock lock (notesLock);
        // Only the changed node is noted, without a copy: takeNotes reads its state later under
        // the lock. Several changes of one pack in a batch then refresh its tile once.
        notes.push_back ({ treeChanged, {}, -1, false });
    }
    triggerAsyncUpdate();
}

void SearchCols::continueLater()
{
    // On a timer, not a posted message: JUCE runs every message posted while it empties its queue in the same
    // pass, input waiting behind them.
    continuation.startTimer (1);
}

void SearchCols::handleAsyncUpdate()
{
    continueLater();
}

// Turns noted changes into tiles and rows, for about 8 ms per run. Rows still to be made come
// first, then the notes, in the order they were written. The results lock is held for the loop,
// which changes single rows and otherwise collects work; rebuilding, showing a whole list and
// refreshing tiles follow after it, once per batch.
void SearchCols::takeNotes()
{
    constexpr double batchMs = 8.0;
    const auto start = juce::Time::getMillisecondCounterHiRes();

    // Rows of a long list not made yet.
    if (presetColumn.hasRowsPending())
    {
        juce::ValueTree shown;
        {
            const juce::ScopedLock lock (searchResultsLock);
            shown = presetColumn.shownItems;
        }
        presetColumn.setItems (shown);
    }

    // New notes are fetched when the old ones are used up, which keeps their order. Swapping
    // instead of copying holds notesLock for a moment only, so the writing threads hardly wait.
    if (inHandNext >= inHand.size())
    {
        inHand.clear();
        inHandNext = 0;
        const juce::ScopedLock lock (notesLock);
        inHand.swap (notes);
    }

    bool rebuildNeeded = false, moreForShownList = false, listChanged = false;
    juce::Array<PackColumn::PackItem*> tilesToRefresh;
    juce::ValueTree listToShow;
    {
        // The lock is taken once for the batch, not once per note: each time the message thread takes it, it
        // waits for the rest of a batch of the threads taking in a reply.
        static const juce::Identifier packsId ("packs");
        const juce::ScopedLock lock (searchResultsLock);
        // The first note is taken whatever the time, so a run makes progress even if the pending
        // rows have used up the 8 ms.
        for (bool first = true; inHandNext < inHand.size(); first = false)
        {
            if (! first && juce::Time::getMillisecondCounterHiRes() - start > batchMs)
                break;
            // Taken out of the list as it is shown: what it holds is let go now, not all at once at the end.
            const auto note = std::exchange (inHand[inHandNext++], Note {});
            if (! note.added)
            {
                // For a changed property, note.parent is the changed node itself: a pack leads to
                // its tile, an item to its row.
                if (auto* tile = packColumn.findTile (note.parent))
                    tilesToRefresh.addIfNotAlreadyThere (tile);
                presetColumn.refreshItem (note.parent);
                continue;
            }

            bool isRoot = false, isPacks = false, inSelected = false, shownList = false;
            if (! results.isValid())
            {
                // The results are gone: what was noted of them has nothing left to show.
                inHand.clear();
                inHandNext = 0;
                return;
            }
            // The place of the new child decides. Under the root or in "packs", the packs have
            // changed. Otherwise the parent is taken as a list such as "presets", and the parent
            // of that list as the pack.
            isRoot = note.parent == results;
            isPacks = ! isRoot && note.parent == results.getChildWithName (packsId) && note.parent.isValid();
            const auto grandParent = note.parent.getParent();
            inSelected = ! isRoot && ! isPacks && packColumn.selected.isValid() && grandParent == packColumn.selected;
            shownList = note.parent == presetColumn.shownItems;
            if (isRoot || isPacks)
            {
                if (isPacks)
                    setNoResultsShown (false);
                rebuildNeeded = true;
                continue;
            }
            if (auto* tile = packColumn.findTile (grandParent))
                tilesToRefresh.addIfNotAlreadyThere (tile);
            if (inSelected)
            {
                listChanged = true;
                // One row is added in place; more than one, or a list the selected pack did not have when it was
                // chosen, is shown whole once for the batch.
                if (shownList && ! moreForShownList && ! listToShow.isValid())
                {
                    // Of three presets added to the shown list in one batch, the first gets its
                    // row here. The second and third set listToShow, and setItems then shows the
                    // whole list in one go.
                    presetColumn.addItem (note.copy, note.index);
                    moreForShownList = true;
                }
                else
                {
                    listToShow = note.parent;
                }
            }
        }
    }

    if (inHandNext < inHand.size())
    {
        // The rest waits for the next message: input is handled in between.
        continueLater();
    }
    else
    {
        const juce::ScopedLock lock (notesLock);
        if (! notes.empty())
            continueLater();
    }

    // rebuild shows the selected pack's list itself, so listToShow needs no call of its own in
    // that case.
    if (rebuildNeeded)
        rebuild();
    else if (listToShow.isValid())
        presetColumn.setItems (listToShow);
    // The pointers were collected before the rebuild, so only tiles still found among the column's
    // children are refreshed.
    for (auto* tile : tilesToRefresh)
        if (packColumn.getIndexOfChildComponent (tile) >= 0)
            tile->refreshUI();
    if (listChanged)
        loadMoreIfNeeded();
}

void SearchCols::valueTreeRedirected (juce::ValueTree& treeRedirected)
{
    juce::WeakReference<SearchCols> self (this);
    const auto tree = treeRedirected;
    juce::MessageManager::callAsync (
        [self, tree]
        {
            // By the time the message runs, this object may be gone or hold other results; both
            // are checked, and in either case nothing is rebuilt.
            if (auto* cols = self.get())
                if (tree == cols->results)
                    cols->rebuild();
        });
}

//==============================================================================
void SearchCols::rebuild()
{
    if (! isReadyToPaint())
        return;
    juce::ValueTree packs, list;
    {
        const juce::ScopedLock lock (searchResultsLock);
        packs = results.getChildWithName ("packs");
    }
    if (! packs.isValid())
        return;
    // Must run before the selection is read below: with nothing selected yet, addPacks chooses the
    // first tile, and its list is then the one to show.
    packColumn.addPacks (packs);
    {
        const juce::ScopedLock lock (searchResultsLock);
        if (packColumn.selected.isValid())
            list = listOfPack (packColumn.selected);
    }
    if (packColumn.selected.isValid())
    {
        // A pack without a list gives an invalid tree here, for which setItems removes the rows.
        presetColumn.setItems (list);
        loadMoreIfNeeded();
    }
}

// Asks for more items while the rows do not fill their view. Once the scroll bar shows,
// scrollBarMoved takes over.
void SearchCols::loadMoreIfNeeded()
{
    int shown = 0, total = 0, packId = -1;
    {
        const juce::ScopedLock lock (searchResultsLock);
        const auto& pack = packColumn.selected;
        if (! pack.isValid())
            return;
        shown = presetColumn.shownItems.getNumChildren();
        // The larger of the stated and the actual number. With neither present the total is 1, so
        // a pack that shows nothing yet still passes the test below, as 0 is less than 1.
        total = juce::jmax ((int) pack.getProperty ("preset_count", 1), pack.getChildWithName ("presets").getNumChildren());
        packId = pack.getProperty ("id", -1);
    }
    if (itemViewport.getVerticalScrollBar().isVisible() || shown >= total)
        return;
    const auto& query = api->currentQuery;
    // The next page fits only if the current query is about the selected pack: a text search with
    // a pack that has no id, or the pack's own id without search text. Otherwise the pack is
    // opened through its view button, and clickView starts it at page 1.
    if ((packId == -1 && query.searchText.isNotEmpty()) || (query.packId == packId && query.searchText.isEmpty()))
    {
        api->loadNextPage();
    }
    else if (auto* tile = packColumn.findTile (packColumn.selected))
    {
        tile->viewButton.triggerClick();
    }
}

// Whether a request is still queued or being answered. The bar moves several times in one pull (the view, then
// the range as tiles come), and each move at the end would ask for one more page.
static bool pageOnItsWay (const API_Adaptor& api)
{
    return api.isThreadRunning() || api.getNumQueuedRequests() > 0;
}

void SearchCols::scrollBarMoved (juce::ScrollBar* bar, double)
{
    if (bar == nullptr || ! bar->isVisible() || ! bar->isVertical())
        return;
    const auto total = (int) bar->getMaximumRangeLimit();
    // The end counts as reached 15 units early, and a range of 30 or less is ignored. With a total
    // of 600 and a view of 300, this holds from position 285 on.
    if (! (total <= (int) bar->getCurrentRange().getEnd() + 15 && total > 30))
        return;

    if (bar == &packViewport.getVerticalScrollBar())
    {
        juce::ValueTree packs;
        int count = 0;
        {
            const juce::ScopedLock lock (searchResultsLock);
            packs = results.getChildWithName ("packs");
            count = packs.getNumChildren();
        }
        // Packs already in the results come first, up to ten more tiles per move. Only when the
        // limit covers them all is another page asked for, provided that there is one and no
        // request is under way.
        if (packColumn.visibleLimit < count)
        {
            packColumn.visibleLimit += 10;
            packColumn.addPacks (packs);
        }
        else if (! pageOnItsWay (*api) && api->currentQuery.page < api->currentQuery.numPages)
        {
            api->loadNextPage();
        }
    }
    else if (bar == &itemViewport.getVerticalScrollBar())
    {
        if (pageOnItsWay (*api))
            return;
        if (packColumn.selected.isValid())
        {
            const juce::ScopedLock lock (searchResultsLock);
            // The query may still name another pack, so the selected one's id is put in before the
            // next page is asked for.
            api->currentQuery.packId = packColumn.selected.getProperty ("id", -1);
        }
        api->loadNextPage();
    }
}

void SearchCols::setNoResultsShown (bool shown)
{
    if (noResultsShown == shown)
        return;
    noResultsShown = shown;
    repaint();
}

void SearchCols::paintOverChildren (juce::Graphics& g)
{
    if (! noResultsShown)
        return;
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.6f));
    g.setFont (juce::Font (14.0f, juce::Font::italic));
    g.drawText ("no results", getLocalBounds().removeFromTop (80), juce::Justification::centred, true);
}

void SearchCols::resized()
{
    const auto bounds = getLocalBounds();
    // Packs get 40 % of the width: 400 of 1000, which leaves 600 for the items.
    const int packWidth = juce::roundToInt (bounds.getWidth() * 0.4f);
    packViewport.setBounds (0, 0, packWidth, bounds.getHeight());
    itemViewport.setBounds (packWidth, 0, bounds.getWidth() - packWidth, bounds.getHeight());

    const int t = packViewport.getScrollBarThickness();
    // Room for the scroll bar is kept whether it shows or not, so tiles and rows keep their width
    // when it appears. The height given here is temporary; the columns' own resized sets the one
    // their content needs.
    packColumn.setBounds (t + 4, 0, packViewport.getWidth() - 4 - t, getHeight());
    presetColumn.setBounds (4, 0, itemViewport.getWidth() - 4 - itemViewport.getScrollBarThickness(), getHeight());
    packColumn.resized();
    presetColumn.resized();
}

//==============================================================================
void SearchCols::mouseDown (const juce::MouseEvent& e)
{
    // The press may have hit something inside a tile, such as a button, so the parents are walked
    // up until a row or a tile is found.
    for (auto* c = e.eventComponent; c != nullptr && c != this; c = c->getParentComponent())
    {
        if (auto* row = dynamic_cast<PresetColumn::PresetItem*> (c))
        {
            // clickRow compares x with the width of the row, so the event has to be in the row's
            // coordinates.
            clickRow (*row, e.getEventRelativeTo (row));
            break;
        }
        if (auto* tile = dynamic_cast<PackColumn::PackItem*> (c))
        {
            clickTile (*tile, e);
            break;
        }
    }

    loadMoreIfNeeded();
    auto* layout = getLayout();
    if (layout == nullptr)
        return;
    juce::ValueTree focus;
    {
        const juce::ScopedLock lock (searchResultsLock);
        // A selected item goes before its pack, so the layout and the panel get the narrower
        // choice.
        focus = presetColumn.selected.isValid() ? presetColumn.selected : packColumn.selected;
    }
    layout->setFocused (focus);
    if (auto* panel = layout->findParentComponentOfClass<PresetBrowserLayout>())
        panel->showItem (focus);
}

// Selects the pack, shows at once what the results already hold of it, and starts a search for the
// rest. The query is filled in completely before search is called, as that call takes it as its
// argument.
void SearchCols::clickTile (PackColumn::PackItem& tile, const juce::MouseEvent& e)
{
    const auto pack = tile.getPack();
    packColumn.selectPack (pack);
    if (auto* layout = getLayout())
        layout->requestPackInfoInBackground (pack, api->currentQuery.kind);

    juce::ValueTree list;
    int id = -1;
    juce::String name;
    {
        const juce::ScopedLock lock (searchResultsLock);
        list = listOfPack (pack);
        id = pack.getProperty ("id", -1);
        name = pack.getProperty ("name").toString();
    }
    // Cleared before the rows are filled, because setItems marks the row whose node equals the
    // selection.
    presetColumn.selected = juce::ValueTree();
    if (list.isValid())
        presetColumn.setItems (list);
    else
        presetColumn.clear();

    auto& query = api->currentQuery;
    // A pack with a name but no id is searched for by name, any other by id with the name emptied,
    // so that nothing of the previously chosen pack stays in the query.
    if (id == -1 && name.isNotEmpty())
    {
        query.packId = -1;
        query.packName = name;
    }
    else
    {
        query.packId = id;
        query.packName = {};
    }
    api->clearRequests();
    query.page = 1;
    query.numPages = 1;
    api->search (query, true);
    itemViewport.setViewPosition (0, 0);

    if (e.mods.isRightButtonDown() && sharedState != nullptr && sharedState->isDeveloperAccount())
        showPropertiesMenu (pack);
}

void SearchCols::clickRow (PresetColumn::PresetItem& row, const juce::MouseEvent& e)
{
    juce::ValueTree item, packNode, copy;
    {
        const juce::ScopedLock lock (searchResultsLock);
        // The row may hold a copy without a parent, from which the pack could not be found, so the
        // real node is looked up first.
        item = resolveRow (row);
        // An item lies in a list and the list in its pack, hence two steps up. For an item without
        // such parents the result is invalid, and the pack selection stays.
        packNode = item.getParent().getParent();
        copy = item.createCopy();
    }
    presetColumn.selected = item;
    for (int i = 0; i < presetColumn.getNumRows(); ++i)
        presetColumn.getRow (i)->selected = presetColumn.getRow (i)->getItem() == item;
    presetColumn.repaint();

    if (packNode.isValid())
        packColumn.selectPack (packNode);
    if (e.mods.isRightButtonDown() && sharedState != nullptr && sharedState->isDeveloperAccount())
        showPropertiesMenu (item);

    // The last 20 pixels act as a button: in a row 400 wide, x from 381. Without a local file the
    // item is downloaded; with one, the purchase is offered.
    if (e.x > row.getWidth() - 20)
    {
        const auto url = itemAudioURL (copy);
        const auto file = url.isEmpty() ? juce::File() : api->getLocalFileForURL (url, false);
        if (! file.existsAsFile())
            downloadItem (copy);
        else
            confirmPurchase (copy);
    }
}

// Returns the node behind a row. A row made by addItem holds a copy without a parent; its original
// is found in the shown list by title, or by name if it has no title, and stored in the row, so
// the next call returns it directly. If none matches, the copy is returned. The caller must hold
// searchResultsLock.
juce::ValueTree SearchCols::resolveRow (PresetColumn::PresetItem& row)
{
    const auto item = row.getItem();
    if (item.getParent().isValid() || ! presetColumn.shownItems.isValid())
        return item;
    for (const auto& child : presetColumn.shownItems)
    {
        const bool same = item.hasProperty ("title") ? child.getProperty ("title") == item.getProperty ("title")
                                                     : child.getProperty ("name") == item.getProperty ("name");
        if (same)
        {
            row.setItem (child);
            return child;
        }
    }
    return item;
}

juce::String SearchCols::purchaseQuestion (const juce::ValueTree& item)
{
    // An item titled Kick with a price of 2 gives "Buy Kick? (2)"; without the property the
    // brackets are left out.
    auto question = "Buy " + itemLabel (item) + "?";
    if (item.hasProperty ("price"))
        question << " (" << item.getProperty ("price").toString() << ")";
    return question;
}

void SearchCols::confirmPurchase (const juce::ValueTree& item)
{
    const int id = item.getProperty ("id", -1);
    if (id <= 0)
        return;
    // A "title" marks a clip, and this decides which of the two purchase calls is made.
    const bool clip = item.hasProperty ("title");
    const auto question = purchaseQuestion (item);

    juce::WeakReference<SearchCols> self (this);
    // Runs after this method has returned, when the user has answered. It therefore carries the id
    // and the kind by value and checks through the weak reference that the columns still exist.
    auto answer = [self, id, clip] (bool buy)
    {
        auto* cols = self.get();
        if (cols == nullptr || ! buy)
            return;
        if (clip)
            cols->api->purchaseClip (id);
        else
            cols->api->purchasePreset (id);
    };
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle ("Purchase")
                       .withMessage (question)
                       .withButton ("Buy")
                       .withButton ("Cancel")
                       .withAssociatedComponent (this);
    // Result 1 is taken as "Buy"; any other result buys nothing.
    juce::AlertWindow::showAsync (options, [answer] (int result) { answer (result == 1); });
}

// Leaves the download to the layout if there is one. Otherwise the client is asked directly, but
// only when it gives a local file for the address and that file is not there yet.
void SearchCols::downloadItem (const juce::ValueTree& item)
{
    if (auto* layout = getLayout())
    {
        layout->downloadItem (item);
        return;
    }
    const auto url = itemAudioURL (item);
    const auto file = api->getLocalFileForURL (url, false);
    if (file != juce::File() && ! file.existsAsFile())
        api->downloadMedia (url);
}

void SearchCols::hideBrowserPanel()
{
    if (auto* panel = findParentComponentOfClass<PresetBrowserLayout>())
        panel->setVisible (false);
}

void SearchCols::mouseDoubleClick (const juce::MouseEvent& e)
{
    PresetColumn::PresetItem* row = nullptr;
    // Only rows react to a double click; on a tile the walk ends without a row, and nothing is
    // loaded.
    for (auto* c = e.eventComponent; c != nullptr && c != this && row == nullptr; c = c->getParentComponent())
        row = dynamic_cast<PresetColumn::PresetItem*> (c);
    if (row == nullptr)
        return;
    auto* p = processor.get();
    if (p == nullptr)
        return;

    juce::ValueTree copy;
    {
        const juce::ScopedLock lock (searchResultsLock);
        copy = resolveRow (*row).createCopy();
    }

    // Kind 2 loads a preset by its name, after its data has been passed to the processor. Other
    // kinds are handled as audio: a file on disk is loaded, and a missing one is downloaded, which
    // leaves the panel open.
    if (api->currentQuery.kind == 2)
    {
        if (! copy.hasProperty ("name"))
            return;
        p->setPresetMetadata (copy, false);
        p->loadPresetFromFile (copy.getProperty ("name").toString(), false);
        hideBrowserPanel(); // the panel may be deleted soon after: nothing follows
        return;
    }

    const auto url = itemAudioURL (copy);
    juce::File file;
    // An item without an address may still be a sample of the local library, which has its own
    // file.
    if (! url.isEmpty())
        file = api->getLocalFileForURL (url, false);
    else
        file = itemLocalAudioFile (copy);
    if (file.existsAsFile())
    {
        p->loadAudioFile (file.getFullPathName());
        hideBrowserPanel();
        return;
    }
    downloadItem (copy);
}

//==============================================================================
juce::PopupMenu SearchCols::buildPropertiesMenu (const juce::ValueTree& node)
{
    juce::PopupMenu menu;
    // The ids start at 1 because PopupMenu uses 0 for "nothing chosen". The lambda takes the
    // counter by reference, so the numbers run on through the submenus: a child with three
    // properties gets 1 to 3, and the node's own start at 4.
    int id = 1;
    const auto addProperties = [&id] (juce::PopupMenu& m, const juce::ValueTree& tree)
    {
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            m.addItem (id++, name.toString() + " : " + tree.getProperty (name).toString());
        }
    };
    juce::ValueTree copy;
    {
        const juce::ScopedLock lock (searchResultsLock);
        copy = node.createCopy();
    }
    for (const auto& child : copy)
    {
        juce::PopupMenu sub;
        addProperties (sub, child);
        menu.addSubMenu (child.getType().toString(), sub);
    }
    addProperties (menu, copy);
    return menu;
}

void SearchCols::showPropertiesMenu (const juce::ValueTree& node)
{
    // Returns at once, and no callback is passed: choosing an entry does nothing, the menu is
    // there to be read.
    buildPropertiesMenu (node).showMenuAsync (juce::PopupMenu::Options());
}
