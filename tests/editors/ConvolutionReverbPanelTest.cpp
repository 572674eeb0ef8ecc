// The convolution reverb's panel: its layout, the impulse-response and artwork chooser results, thumbnail
// addresses from outside, the artwork looked up without blocking, and the feedback alert, reached through the
// reverb's rack row.
#include "EditorTestSupport.h"
#include "PanelRowSupport.h"
#include "../effects/time/ImpulseResponseTestSupport.h"

#include "editors/EchoThiefUI.h"
#include "effects/time/EchoThiefProcessor.h"
#include "framework/CommonConstants.h"
#include "library/SearchLayout.h"
#include "standin/StandInService.h"
#include "support/AudioFixtures.h"
#include "ui/AP_Editor.h"
#include "ui/DisplayWindow.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>

using namespace ql::test;

namespace
{
// The folder where the panel looks for a preset's picture by name. Tests that write here delete it
// again at their end.
juce::File mediaFolder()
{
    return userDownloadsFolder().getChildFile ("API/Media/30/EchoThief");
}

// Writes a plain 16 by 16 picture, creating the folder if needed. The data is PNG whatever the
// file's ending says, so a name ending in .jpg also holds PNG data.
void writePicture (const juce::File& file, juce::Colour colour)
{
    file.getParentDirectory().createDirectory();
    juce::Image image (juce::Image::RGB, 16, 16, true);
    image.clear (image.getBounds(), colour);
    juce::PNGImageFormat png;
    // A JUCE file stream opened on an existing file continues at its end, so an old picture must
    // go first or the new one would be appended to it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    png.writeImageToStream (image, out);
}

// A temporary folder for one test, removed with everything in it when the test leaves its scope,
// also after a failed assertion.
struct Fixtures
{
    Fixtures() { folder.createDirectory(); }
    ~Fixtures() { folder.deleteRecursively(); }
    // createTempFile only picks an unused name; the constructor then makes the folder itself.
    juce::File folder = juce::File::createTempFile ("reverb-panel");
};
} // namespace

TEST (ConvolutionReverbPanel, Layout)
{
    EditorShowing showing;
    EchoThiefProcessor processor;
    EchoThiefUI panel (&processor);
    using R = juce::Rectangle<int>;
    EXPECT_EQ (panel.getBounds(), R (0, 0, 920, 460));
    EXPECT_EQ (panel.paramPanel.getBounds(), R (4, 33, 115, 423));
    EXPECT_EQ (panel.browser->getBounds(), R (644, 28, 276, 428));
    EXPECT_EQ (panel.loadButton.getBounds(), R (644, 4, 20, 20));
    EXPECT_EQ (panel.browserToggle.getBounds(), R (896, 4, 20, 20));
    EXPECT_EQ (panel.outputMeter.getBounds(), R (123, 306, 25, 149));
    EXPECT_EQ (panel.controlsToggle.getBounds(), R (4, 4, 25, 25));
    EXPECT_EQ (panel.alert.getBounds(), R (0, 0, 920, 460));
    // The artwork and the alert both cover the whole panel, so the controls lie within their area
    // and the order of the children decides what a click reaches.
    EXPECT_EQ (panel.artwork.getBounds(), R (0, 0, 920, 460));

    const auto& sliders = panel.paramPanel.sliders;
    ASSERT_EQ (sliders.size(), 8u);
    // The first three sliders stand 69 pixels apart: 65 for the slider and 4 for the gap.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (sliders[(size_t)k]->getBounds(), R (4, std::array { 0, 69, 138 }[(size_t)k], 107, 65)) << k;
    // Four square sliders follow without gaps from 207, which is 3 * 69. The last one, i = 6,
    // starts at 363 and ends at 415, inside the panel's height of 423.
    for (int i = 3; i <= 6; ++i)
        EXPECT_EQ (sliders[(size_t)i]->getBounds(), R (31, 207 + (i - 3) * 52, 52, 52)) << i;
    // The eighth slider belongs to the list but is given no area here, so it takes no space in the
    // column.
    EXPECT_TRUE (sliders[7]->getBounds().isEmpty());

    // Both toggles start off: only the picture and the toggles show.
    EXPECT_FALSE (panel.paramPanel.isVisible());
    EXPECT_FALSE (panel.outputMeter.isVisible());
    EXPECT_FALSE (panel.browser->isVisible());
    EXPECT_FALSE (panel.loadButton.isVisible());
    EXPECT_FALSE (panel.imageButton.isVisible()) << "administrators only";
    ASSERT_NE (panel.outputMeter.getSlider(), nullptr);
    EXPECT_EQ (panel.outputMeter.getSlider()->getName(), "V");
}

TEST (ConvolutionReverbPanel, EditorFrameIsFreelySizable)
{
    EditorShowing showing;
    EchoThiefProcessor processor;
    // Declared after the processor, so the editor is destroyed first, as JUCE requires.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMaximumWidth(), 10000);
    EXPECT_EQ (constrainer->getMaximumHeight(), 10000);
    // A ratio of 0 means that the constrainer fixes none, so width and height can change
    // separately.
    EXPECT_EQ (constrainer->getFixedAspectRatio(), 0.0);
    EXPECT_NE (findChild<EchoThiefUI> (*editor), nullptr);
}

TEST (ConvolutionReverbPanel, ImpulseResponseChooserResults)
{
    // The panel and the processor both come from one rack row, so what the panel loads can be read
    // back from the processor.
    edtest::PanelRow row (EchoThiefProcessor::typeId);
    auto* panel = row.panel<EchoThiefUI>();
    ASSERT_NE (panel, nullptr);
    auto* processor = dynamic_cast<EchoThiefProcessor*> (row.processor());
    ASSERT_NE (processor, nullptr);

    Fixtures f;
    const auto aiff = f.folder.getChildFile ("Stone Chapel.AIFF");
    ASSERT_TRUE (writeAudioFixture (aiff, FixtureFormat::aiff24, { FixtureSignal::tone, 0.5f, 1000.0, 2, 48000.0, 9600 }));
    const auto flac = f.folder.getChildFile ("Room.flac");
    ASSERT_TRUE (writeAudioFixture (flac, FixtureFormat::flac24, { FixtureSignal::tone, 0.5f, 1000.0, 2, 48000.0, 9600 }));
    const auto broken = f.folder.getChildFile ("Broken.wav");
    ASSERT_TRUE (broken.replaceWithText ("not audio"));

    // The preset gets an id first, so its absence after the load shows that the load removed it
    // and not that it was never there.
    processor->changePresetMetadata ([] (juce::ValueTree& meta) { meta.setProperty ("id", 12, nullptr); });
    // The ending is in capitals on purpose: it must be accepted, and the name without the ending
    // becomes both the name and the preset name.
    panel->loadImpulseResponse (aiff);
    EXPECT_EQ (processor->convolution.getCurrentFile(), aiff);
    const auto meta = processor->getMetaTree();
    EXPECT_EQ (meta["product_name"].toString(), "EchoThief");
    EXPECT_EQ (meta["name"].toString(), "Stone Chapel");
    EXPECT_EQ (meta["preset_name"].toString(), "Stone Chapel");
    EXPECT_FALSE (meta.hasProperty ("id"));
    EXPECT_TRUE (panel->artworkSource.isEmpty());

    // A ValueTree refers to shared data, so a plain copy would follow later changes. createCopy
    // keeps the old contents for the comparisons below.
    const auto before = processor->getMetaTree().createCopy();
    // Three choices that change nothing: a valid audio file of a type the panel does not take, an
    // empty file object, and a folder.
    for (const auto& ignored : { flac, juce::File(), f.folder })
    {
        panel->loadImpulseResponse (ignored);
        EXPECT_EQ (processor->convolution.getCurrentFile(), aiff) << ignored.getFullPathName();
        EXPECT_TRUE (processor->getMetaTree().isEquivalentTo (before));
    }

    // Earlier messages are cleared, so the one awaited below can only come from this load.
    clearShownDisplayMessages();
    panel->loadImpulseResponse (broken);
    ASSERT_TRUE (pumpUntil ([] { return getShownDisplayMessages().contains ("Load Failed: Broken.wav"); }));
    // A failed load keeps the impulse response and the metadata of the last good one.
    EXPECT_EQ (processor->convolution.getCurrentFile(), aiff);
    EXPECT_TRUE (processor->getMetaTree().isEquivalentTo (before));

    // An image load after an impulse response sends no thumbnail: the preset has no "id" any more.
    const auto picture = f.folder.getChildFile ("space.png");
    writePicture (picture, juce::Colours::green);
    // An ending that is not accepted leaves the artwork as it was, still empty.
    panel->loadArtworkImage (f.folder.getChildFile ("space.gif"));
    EXPECT_TRUE (panel->artworkSource.isEmpty());
    panel->loadArtworkImage (picture);
    EXPECT_EQ (panel->artworkSource, picture.getFullPathName());
}

TEST (ConvolutionReverbPanel, ThumbnailAddressesAreOnlyPlainFileNames)
{
    EXPECT_EQ (EchoThiefUI::thumbnailFileName ("https://cdn.example/t/BigHall.png"), "BigHall.png");
    // Each of these yields an empty name: dot names, an encoded path that decodes to ../user, an
    // address without a name, an ending that is no picture, a control character and backslashes.
    for (const char* link : { "https://cdn.example/t/..", "https://cdn.example/t/%2E%2E%2Fuser", "https://cdn.example/t/.",
                              "https://cdn.example/t/", "https://cdn.example/t/run.sh", "https://cdn.example/t/a\tb.png",
                              "https://cdn.example/t/..\\..\\x.png" })
        EXPECT_EQ (EchoThiefUI::thumbnailFileName (link), "") << link;

    EditorShowing showing;
    EchoThiefProcessor processor;
    EchoThiefUI panel (&processor);
    // Both pictures exist, so the expected path also proves that the .png is preferred. The preset
    // name "Big Hall" finds them with its space removed.
    const auto png = mediaFolder().getChildFile ("BigHall.png");
    const auto jpg = mediaFolder().getChildFile ("BigHall.jpg");
    writePicture (png, juce::Colours::red);
    writePicture (jpg, juce::Colours::blue);
    processor.changePresetMetadata ([] (juce::ValueTree& meta) { meta.setProperty ("preset_name", "Big Hall", nullptr); });

    // A reply may name only a web address: https, or plain http to this machine. A local file the user can read,
    // or any other scheme, is never shown; the media picture is.
    const auto secret = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ql-private.png");
    // The file really exists and holds a valid picture, so its absence from the panel comes from
    // the address rule and not from a failed read.
    writePicture (secret, juce::Colours::yellow);
    const juce::String links[] = { "http://127.0.0.1:9/t/..", "http://127.0.0.1:9/t/%2E%2E%2Fuser", secret.getFullPathName(),
                                   "file://" + secret.getFullPathName(), "ftp://cdn.example/t/BigHall.png",
                                   "http://cdn.example/t/BigHall.png" };
    for (const auto& link : links)
    {
        juce::ValueTree reply ("response");
        reply.setProperty ("thumb_link", link, nullptr);
        panel.showArtworkFor (reply);
        // A refused link is treated like a missing one, and the panel falls back to the media
        // picture found by the preset name. The last link would give a usable file name but is
        // plain http to another machine.
        EXPECT_EQ (panel.artworkSource, png.getFullPathName()) << link;
    }
    secret.deleteFile();
    for (const char* link : { "https://127.0.0.1:9/t/Hall.png", "http://127.0.0.1:9/t/Hall.png" })
    {
        juce::ValueTree reply ("response");
        reply.setProperty ("thumb_link", link, nullptr);
        panel.showArtworkFor (reply);
        // An accepted link becomes the source as it stands. The check needs no answer from port 9,
        // because it compares only the text.
        EXPECT_EQ (panel.artworkSource, juce::String (link));
    }
    panel.showArtworkFor ({});
    EXPECT_EQ (panel.artworkSource, png.getFullPathName()) << "no link: the media picture, .png first";
    // A preset name that contains path steps gives no file at all, so a lookup by name stays
    // inside the media folder.
    EXPECT_EQ (EchoThiefUI::mediaArtworkFor ("../../Big Hall"), juce::File());

    mediaFolder().deleteRecursively();
}

TEST (ConvolutionReverbPanel, ArtworkArrivesWithoutBlockingTheChangeMessage)
{
    StandInService service;
    const auto savedBase = API_Adaptor::getServiceBase();
    // The responder and the test body share these two values while the service holds its reply, so
    // both are atomic.
    std::atomic<bool> release { false };
    std::atomic<int> asked { 0 };
    // Whatever fails, the held reply is let go and the address put back.
    const juce::ScopeGuard restore { [&] {
        // Letting the responder go comes first, so it can leave its waiting loop before the
        // service is torn down.
        release = true;
        API_Adaptor::setServiceBase (savedBase);
    } };
    service.setResponder ("clip/get_audio_info/", [&] (const RecordedRequest&) {
        // Counted before the wait, so the test can tell that the request has arrived while the
        // reply is still held.
        ++asked;
        while (!release.load())
            juce::Thread::sleep (5);
        return juce::String (R"({"id": 77, "thumb_link": "http://127.0.0.1:9/thumbs/Held.png"})");
    });
    // The reply's link ends in Held.png and a file of that name is already in the downloads
    // folder. The panel is expected to use this local copy, so nothing has to answer on port 9.
    const auto local = userDownloadsFolder().getChildFile ("Held.png");
    writePicture (local, juce::Colours::orange);

    {
        // The inner scope ends the row, and with it the panel, before the picture is deleted and
        // the service goes.
        edtest::PanelRow row (EchoThiefProcessor::typeId);
        auto* panel = row.panel<EchoThiefUI>();
        ASSERT_NE (panel, nullptr);
        auto* processor = dynamic_cast<EchoThiefProcessor*> (row.processor());
        ASSERT_TRUE (pumpUntil ([&] { return panel->isReadyToPaint(); }));
        // The rack's owner points the web client at a closed port when it is built: the stand-in from here on.
        ASSERT_TRUE (API_Adaptor::setServiceBase (service.getBaseUrl()));

        processor->getMetaTree().getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 77, nullptr);
        ASSERT_EQ (processor->getAssetId(), 77);
        // The callback is called directly on the message thread. If it waited for the reply, it
        // would never return, because only the code below sets release.
        panel->changeListenerCallback (processor); // returns while the service holds the reply
        // The request goes out from the web client's queue, which the message loop drives (the service's record
        // is locked while it holds the reply: the responder counts).
        ASSERT_TRUE (pumpUntil ([&] { return asked.load() > 0; }, 10000));
        // The request is known to be under way but unanswered, so the picture cannot be showing
        // yet.
        EXPECT_NE (panel->artworkSource, local.getFullPathName());

        release = true;
        EXPECT_TRUE (pumpUntil ([&] { return panel->artworkSource == local.getFullPathName(); }));
        // The file name from the link is also kept in the preset's metadata, not only in the
        // panel.
        EXPECT_EQ (processor->getMetaTree()["thumb_fileName"].toString(), "Held.png");

        // The same asset is asked for once.
        panel->changeListenerCallback (processor);
        // The pump gives a second request time to go out; without it the count below could be
        // right only because it was read too early.
        pump (100);
        EXPECT_EQ (service.requestsTo ("clip/get_audio_info/").size(), 1u);
    }
    local.deleteFile();
}

TEST (ConvolutionReverbPanel, FeedbackAlertAndTheFirstClick)
{
    edtest::PanelRow row (EchoThiefProcessor::typeId);
    auto* panel = row.panel<EchoThiefUI>();
    ASSERT_NE (panel, nullptr);
    auto* processor = dynamic_cast<EchoThiefProcessor*> (row.processor());

    // Without feedback a click reaches the controls toggle at once.
    row.click (panel->controlsToggle);
    EXPECT_TRUE (panel->controlsToggle.getToggleState());
    EXPECT_TRUE (panel->paramPanel.isVisible());
    row.click (panel->controlsToggle);
    EXPECT_FALSE (panel->controlsToggle.getToggleState());

    // The alert is hidden by hand first, so its being visible afterwards is the work of the timer
    // callback.
    panel->alert.setVisible (false);
    processor->feedbackDetected = true;
    // The callback is run directly instead of waiting for the timer. It reads the processor's flag
    // and brings the alert up.
    panel->alert.timerCallback();
    EXPECT_TRUE (panel->alert.isVisible());
    // The glow on the output meter is checked only after a paint, here and again once the alert is
    // gone. The meter shows during feedback even though the controls are switched off.
    render (*panel);
    EXPECT_EQ (panel->outputMeter.getComponentEffect(), &panel->glow);
    EXPECT_TRUE (panel->outputMeter.isVisible());

    // The alert lies in front and takes this click: it clears the flag and hides itself, and the
    // toggle underneath does not change.
    row.click (panel->controlsToggle);
    EXPECT_FALSE (processor->feedbackDetected.load());
    EXPECT_FALSE (panel->alert.isVisible());
    EXPECT_FALSE (panel->controlsToggle.getToggleState()) << "the first click only hid the alert";
    render (*panel);
    EXPECT_EQ (panel->outputMeter.getComponentEffect(), nullptr);
}
