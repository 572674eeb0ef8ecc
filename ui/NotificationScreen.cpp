/*
 * Covers the parent with a translucent upload notice while the processor uploads. The timer
 * decides visibility and advances the dot count; paint tests the upload state separately, so the
 * overlay can be visible and still draw nothing, for example during a download. Both return early
 * once the weakly held processor is gone.
 */
#include "ui/NotificationScreen.h"

#include "framework/InternalPlugin.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

NotificationScreen::NotificationScreen (InternalPlugin* p) : processor (p)
{
    startTimer (100);
    toFront (false);
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (false, false);
    setSize (10, 10);
}

NotificationScreen::~NotificationScreen() = default;

void NotificationScreen::timerCallback()
{
    auto* p = processor.get();
    if (p == nullptr)
        return;

    const auto downloading = p->getApi().isDownloading ({});
    const auto busy = p->isBusy();
    if (! downloading && ! busy)
    {
        // The timer is not stopped here, since a later tick is what shows the overlay again.
        setVisible (false);
        return;
    }
    setVisible (true);
    repaint();
    // Cycles 0 to 3, so noticeText gives one to four dots on either side.
    count = (count + 1) % 4;
}

void NotificationScreen::resized()
{
    // Setting new bounds calls resized again; that second call finds them unchanged and ends
    // there.
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}

juce::String NotificationScreen::noticeText (int dotCount)
{
    const auto dots = juce::String::repeatedString (".", 1 + dotCount);
    return dots + " Uploading " + dots;
}

bool NotificationScreen::isShowingUpload()
{
    auto* p = processor.get();
    return p != nullptr && ! p->getApi().isDownloading ({}) && p->getApi().isUploading.load();
}

void NotificationScreen::paint (juce::Graphics& g)
{
    if (processor == nullptr)
        return;
    updateShiftedColours();
    if (! isShowingUpload())
        return;

    const auto w = getWidth(), h = getHeight();
    g.fillAll (findColour (StyleSheet::panelColourId).withAlpha (0.5f));

    const auto bw = juce::jmin (210, w / 2), bh = juce::jmin (90, h / 2);
    paintRaisedBox (g, { w / 2 - bw / 2, h / 2 - bh / 2, bw, bh }, findColour (StyleSheet::sectionColourId));

    g.setColour (findColour (StyleSheet::textColourId));
    g.drawText (noticeText (count), juce::Rectangle<int> (w / 2 - bw / 2, h / 2 - 10, bw, 20),
                juce::Justification::centred, true);
}
