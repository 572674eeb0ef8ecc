// The colour shifter, the favourite-preset row, the upload notice, the metronome and the audio settings.
#include "ControlTestSupport.h"
#include "support/FakeAudioDevice.h"

#include "ui/AudioSettingsLayout.h"
#include "ui/ColorShifter.h"
#include "ui/MetronomeWidget.h"
#include "ui/NotificationScreen.h"
#include "ui/PresetQuickLaunch.h"
#include "web/WebTestFixture.h"

using namespace ql::test;

//==============================================================================
TEST (PresetQuickLaunchTest, LayoutFollowsTheWidth)
{
    EditorShowing showing;
    PlainProcessor processor;
    PresetQuickLaunch row (&processor);
    ASSERT_EQ (row.buttons.size(), 10);

    auto visible = [&row]
    {
        std::vector<int> xs;
        for (auto* b : row.buttons)
            if (b->isVisible())
                xs.push_back (b->getX());
        return xs;
    };
    row.setSize (350, 40);
    EXPECT_EQ (visible().size(), 4u);
    row.setSize (520, 40);
    // The edges fit a step of (520 - 8) / 5 = 102.4 from a start of 4: 106.4, 208.8, 311.2 and
    // 413.6, each rounded to a whole pixel. Rounding the step first would put the third button at
    // 208.
    EXPECT_EQ (visible(), (std::vector<int> { 4, 106, 209, 311, 414 }));
    EXPECT_EQ (row.buttons[5]->isVisible(), false);
    row.setSize (1000, 40);
    EXPECT_EQ (visible().size(), 10u);
    row.setSize (3000, 40);
    EXPECT_EQ (visible().size(), 10u);
}

// Follows one button through its states. A press stores the current preset's name when the button
// is unset, requests the stored preset when it is set, and clears the name when it lands in the
// right 25 pixels. The names live on in the processor, where a later row finds them.
TEST (PresetQuickLaunchTest, ButtonsStoreLoadAndClearNamesThatOutliveTheRow)
{
    EditorShowing showing;
    PlainProcessor processor;
    processor.changePresetMetadata ([] (juce::ValueTree& meta) { meta.setProperty ("name", "Warm Pad", nullptr); });
    {
        PresetQuickLaunch row (&processor);
        row.setSize (1000, 40);
        auto& button = *row.buttons[2];
        // Emptied by hand, so the first press meets an unset button whatever name it started with.
        button.presetName = {};
        const juce::Point<float> left (10.0f, 10.0f), right ((float) button.getWidth() - 5.0f, 10.0f);

        button.mouseDown (mouseAt (button, left, left));
        EXPECT_EQ (button.presetName, "Warm Pad") << "an unset button takes the current preset";

        // The current preset is renamed so that a press that loads can be told from one that
        // stores: the button must keep Warm Pad, and the request must carry that name and not
        // Other.
        processor.changePresetMetadata ([] (juce::ValueTree& meta) { meta.setProperty ("name", "Other", nullptr); });
        processor.presetRequested = false;
        button.mouseDown (mouseAt (button, left, left));
        EXPECT_TRUE (processor.presetRequested.load());
        EXPECT_EQ (processor.pendingPresetName, "Warm Pad");
        EXPECT_EQ (button.presetName, "Warm Pad");

        button.mouseDown (mouseAt (button, right, right));
        EXPECT_TRUE (button.presetName.isEmpty()) << "a press in the right 25 pixels clears it";
        button.mouseDown (mouseAt (button, left, left));
        EXPECT_EQ (button.presetName, "Other");
        row.buttons[7]->presetName = "Seventh";
    }
    EXPECT_EQ (processor.getProgramNameOrDefault (2), "Other");
    EXPECT_EQ (processor.getProgramNameOrDefault (7), "Seventh");
    PresetQuickLaunch again (&processor);
    EXPECT_EQ (again.buttons[2]->presetName, "Other");
}

//==============================================================================
namespace
{
// Drives the widget by hand: its clock reads now, so tests move time by changing that field and
// call buttonClicked and timerCallback themselves. The play head belongs to data shared beyond the
// fixture, so the destructor sets the tempo back to 120 for later tests.
struct MetronomeTest : public ::testing::Test
{
    MetronomeTest() { widget.clock = [this] { return now; }; }
    ~MetronomeTest() override { shared->playHead.setTempo (120.0); }

    double tempo() { return *shared->playHead.getPosition()->getBpm(); }

    EditorShowing showing;
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    MetronomeWidget widget;
    // Starts above zero because a tapTime of 0 means that no tap is waiting.
    double now = 10000.0;
};
} // namespace

TEST_F (MetronomeTest, TapsSetTheTempo)
{
    struct Case
    {
        double gapMs, bpm;
    };
    // Two taps give 60000 divided by the gap in milliseconds, held between 20 and 300: 500 gives
    // 120, 100 would give 600 and is cut to 300, 4000 would give 15 and is raised to 20.
    // timerCallback is not called between the taps, so the long gap does not drop the first one.
    for (auto c : { Case { 500.0, 120.0 }, Case { 100.0, 300.0 }, Case { 4000.0, 20.0 } })
    {
        widget.buttonClicked (&widget.tapButton);
        now += c.gapMs;
        widget.buttonClicked (&widget.tapButton);
        EXPECT_DOUBLE_EQ (tempo(), c.bpm) << c.gapMs;
        EXPECT_EQ (widget.tapTime, 0.0);
    }
}

TEST_F (MetronomeTest, ASingleTapIsForgottenAfterTwoSeconds)
{
    const auto normal = widget.tapButton.findColour (juce::TextButton::textColourOffId);
    widget.buttonClicked (&widget.tapButton);
    EXPECT_EQ (widget.tapButton.findColour (juce::TextButton::buttonOnColourId), juce::Colours::gold);
    EXPECT_EQ (widget.tapButton.findColour (juce::TextButton::textColourOffId), juce::Colours::black);
    // The limit itself still counts as in time: at 2000 the tap is kept, at 2001 it is dropped and
    // the button gets its text colour back.
    now += 2000.0;
    widget.timerCallback();
    EXPECT_NE (widget.tapTime, 0.0);
    now += 1.0;
    widget.timerCallback();
    EXPECT_EQ (widget.tapTime, 0.0);
    EXPECT_EQ (widget.tapButton.findColour (juce::TextButton::textColourOffId), normal);
}

TEST_F (MetronomeTest, TypedTempoIsClampedAndShownTruncated)
{
    struct Case
    {
        const char* text;
        double bpm;
    };
    for (auto c : { Case { "400", 300.0 }, Case { "abc", 20.0 }, Case { "nan", 20.0 }, Case { "inf", 300.0 },
                    Case { "95.5", 95.5 } })
    {
        // Sending the change synchronously makes the widget act on it before setText returns. Text
        // without a number reads as 0 and is raised to 20; nan ends at 20 and inf at 300, so the
        // play head gets a finite tempo.
        widget.tempoLabel.setText (c.text, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ (tempo(), c.bpm) << c.text;
    }

    shared->playHead.setTempo (133.7);
    widget.timerCallback();
    EXPECT_EQ (widget.tempoLabel.getText(), "133");
}

TEST (MetronomeDisplayTest, FillsCellsUpToTheBeat)
{
    EditorShowing showing;
    juce::AudioPlayHead::PositionInfo position;
    position.setBpm (120.0);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    position.setPpqPosition (6.5);
    // In 4/4 a position of 6.5 quarter notes is 2.5 beats into its bar, within the third beat, so
    // three cells are filled.
    EXPECT_EQ (MetronomeDisplay::filledCells (position), 3);

    MetronomeDisplay display;
    display.setSize (80, 10);
    auto paint = [&display] (const juce::AudioPlayHead::PositionInfo& p)
    {
        juce::Image image (juce::Image::ARGB, 80, 10, true);
        juce::Graphics g (image);
        display.paintPosition (g, p);
        return image;
    };
    const auto image = paint (position);
    // Four cells share 80 pixels, 20 each, so x 50 falls in the third and x 70 in the fourth.
    EXPECT_NE (image.getPixelAt (50, 5).getAlpha(), 0) << "third cell";
    EXPECT_EQ (image.getPixelAt (70, 5).getAlpha(), 0) << "fourth cell";

    // A numerator of 0 gives no beats to make cells from, and an absent time signature leaves the
    // bar unknown; in both cases nothing may be drawn.
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 0, 4 });
    EXPECT_EQ (MetronomeDisplay::filledCells (position), 0);
    EXPECT_TRUE (fullyTransparent (paint (position)));
    position.setTimeSignature ({});
    EXPECT_TRUE (fullyTransparent (paint (position)));
}

TEST (CustomPlayHeadTempo, ReportedAtOnceAndTakenAtTheNextBlock)
{
    CustomPlayHead head;
    head.setTempo (90.0);
    EXPECT_EQ (*head.getPosition()->getBpm(), 90.0);
    // One second of samples at 90 beats a minute moves the position by 90 / 60 = 1.5 quarter
    // notes.
    head.advance (44100, 44100.0f);
    EXPECT_NEAR (*head.getPosition()->getPpqPosition(), 1.5, 1e-6) << "the new tempo moves the block";
    head.setTempo (std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (*head.getPosition()->getBpm(), 90.0);
}

//==============================================================================
TEST (ColorShifterTest, SlidersLayoutAndLiveSeed)
{
    auto& sheet = defaultStyleSheet();
    const auto seed = StyleSheet::getDefaultSeed();
    juce::Component parent;
    parent.setSize (400, 300);
    // Made with new because the shifter deletes itself later in the test; the parent does not own
    // it.
    auto* shifter = new ColorShifter (seed);
    parent.addAndMakeVisible (shifter);
    shifter->setBounds (125, 0, 150, 150);

    EXPECT_NEAR (shifter->hueSlider.getValue(), seed.getHue(), 1e-6);
    EXPECT_NEAR (shifter->saturationSlider.getValue(), juce::jlimit (0.1f, 0.66f, seed.getSaturation()), 1e-6);
    EXPECT_NEAR (shifter->brightnessSlider.getValue(), juce::jlimit (0.05f, 0.95f, seed.getBrightness()), 1e-6);
    EXPECT_EQ (shifter->saturationSlider.getMinimum(), 0.1);
    EXPECT_EQ (shifter->brightnessSlider.getMaximum(), 0.95);

    EXPECT_EQ (shifter->hueSlider.getBounds(), juce::Rectangle<int> (10, 27, 130, 15));
    EXPECT_EQ (shifter->saturationSlider.getBounds(), juce::Rectangle<int> (10, 75, 130, 15));
    EXPECT_EQ (shifter->brightnessSlider.getBounds(), juce::Rectangle<int> (10, 122, 130, 15));

    shifter->hueSlider.setValue (0.3, juce::sendNotificationSync);
    const auto expected = juce::Colour (0.3f, (float) shifter->saturationSlider.getValue(),
                                        (float) shifter->brightnessSlider.getValue(), 1.0f);
    EXPECT_EQ (sheet.findColour (StyleSheet::seedColourId), expected);
    EXPECT_EQ (shifter->colour, expected);

    juce::Component::SafePointer<ColorShifter> safe (shifter);
    shifter->timerCallback();
    ASSERT_NE (safe, nullptr) << "one that never had the focus waits for it";
    // Called by hand on a component that is not on screen and so holds no real focus. The next
    // timer tick then finds a shifter that had the focus and has it no more.
    shifter->focusGained (juce::Component::focusChangedDirectly);
    shifter->timerCallback();
    EXPECT_EQ (safe, nullptr) << "having lost the focus, it removes and deletes itself";
    EXPECT_EQ (parent.getNumChildComponents(), 0);
    // The default sheet is shared with other tests, so its seed is put back.
    sheet.setSeedColour (seed);
}

TEST (ColorShifterTest, StaysWhileItsChildHasFocus)
{
    EditorShowing showing;
    juce::Component parent;
    OnScreen screen (parent, { 50, 50, 400, 300 });
    auto* shifter = new ColorShifter (StyleSheet::getDefaultSeed());
    parent.addAndMakeVisible (shifter);
    shifter->setBounds (125, 0, 150, 150);
    shifter->hueSlider.setWantsKeyboardFocus (true);
    shifter->hueSlider.grabKeyboardFocus();
    if (! shifter->hueSlider.hasKeyboardFocus (false))
        GTEST_SKIP() << "the X server gave no focus";
    juce::Component::SafePointer<ColorShifter> safe (shifter);
    shifter->timerCallback();
    EXPECT_NE (safe, nullptr);
    // The shifter is still alive and the parent does not own it, so the test deletes it.
    delete shifter;
}

//==============================================================================
namespace
{
class NotificationTest : public WebTest
{
protected:
    EditorShowing showing;
};
} // namespace

TEST_F (NotificationTest, ShowsWhileDownloadingAndDrawsOnlyUploads)
{
    PlainProcessor processor;
    ASSERT_TRUE (API_Adaptor::setServiceBase (service.getBaseUrl()));
    juce::Component parent;
    parent.setSize (400, 200);
    NotificationScreen overlay (&processor);
    parent.addChildComponent (overlay);
    overlay.setSize (20, 20);
    EXPECT_EQ (overlay.getBounds(), parent.getLocalBounds()) << "the overlay takes its parent's size";

    // The stalled answer keeps the download open, so the overlay can be observed while it runs.
    service.setFault (StandInService::Fault::stall);
    processor.getApi().downloadMedia (base() + "img/slow.png");
    ASSERT_TRUE (pumpUntil ([&] { return processor.getApi().isDownloading ({}); }));
    overlay.timerCallback();
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_FALSE (overlay.isShowingUpload()) << "no drawing while downloading";

    // Dropping the requests and stopping the service lets the stalled download end; the next tick
    // then hides the overlay.
    API_Adaptor::from (processor.getApi()).clearRequests();
    service.stop();
    pumpUntil ([&] { return ! processor.getApi().isDownloading ({}); }, 15000);
    overlay.timerCallback();
    EXPECT_FALSE (overlay.isVisible());

    processor.getApi().isUploading = true;
    EXPECT_TRUE (overlay.isShowingUpload());
    EXPECT_EQ (NotificationScreen::noticeText (0), ". Uploading .");
    EXPECT_EQ (NotificationScreen::noticeText (1), ".. Uploading ..");
    processor.getApi().isUploading = false;
}

//==============================================================================
TEST (AudioSettingsLayoutTest, SizeAndColoursReachTheSelectorsChildren)
{
    EditorShowing showing;
    juce::AudioDeviceManager manager;
    // Added before initialise, because a manager that already has a device type does not create
    // the platform's own, and the test then needs no sound hardware.
    manager.addAudioDeviceType (std::make_unique<FakeAudioDeviceType> (juce::StringArray { "Fake Device" }, false));
    manager.initialise (2, 2, nullptr, false);

    AudioSettingsLayout layout (manager);
    EXPECT_EQ (layout.getBounds(), juce::Rectangle<int> (0, 0, 400, 500));
    auto& selector = layout.getSelector();
    // JUCE's selector then fits its own height to its rows
    EXPECT_EQ (selector.getBounds().withHeight (480), juce::Rectangle<int> (10, 10, 380, 480));
    EXPECT_EQ (selector.findColour (juce::Label::backgroundColourId), juce::Colours::transparentBlack);

    selector.setColour (juce::Label::textColourId, juce::Colours::orange);
    int reached = 0;
    for (auto* child : selector.getChildren())
    {
        // findColour does not look at parents unless asked, so orange here means the selector's
        // new colour was passed on to the child. The green thumb colour has to reach one level
        // deeper.
        EXPECT_EQ (child->findColour (juce::Label::textColourId), juce::Colours::orange);
        EXPECT_EQ (child->findColour (juce::Slider::thumbColourId), juce::Colours::green);
        ++reached;
        for (auto* grandchild : child->getChildren())
        {
            EXPECT_EQ (grandchild->findColour (juce::Slider::thumbColourId), juce::Colours::green);
            ++reached;
        }
    }
    EXPECT_GT (reached, 0);
    manager.closeAudioDevice();
}
