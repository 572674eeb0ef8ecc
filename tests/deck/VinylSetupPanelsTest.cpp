// The timecode-vinyl set-up: the panel's lists against the sound card and the processor, its layout with and
// without "Advanced", the set-up layout's controls, the cutoff line over the input meter and the tracker's
// debug plot.
#include "DeckViewTestSupport.h"

#include "deck/QD_VinylControlPanel.h"
#include "deck/TurntableDebugView.h"
#include "deck/VinylAdaptor.h"
#include "deck/VinylInAudioLevel.h"
#include "deck/VinylSetupLayout.h"
#include "ui/StyleSheet.h"

using namespace ql::test;

namespace
{
// Owns a processor and, once open() has run, a panel built on it and the screen that shows the
// panel. Member order matters here: members are destroyed in reverse, so the screen goes before
// the panel it shows, and the panel before its processor.
struct PanelRig
{
    explicit PanelRig (juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_Standalone)
        : processor (makePluginProcessor (wrapper))
    {
    }

    // Builds a new panel each time, so one rig can show how stored settings look when the panel is
    // opened again. Before a second call the tests reset screen and then panel; otherwise
    // assigning the new panel would delete the old one while the old screen still held it.
    // refresh() runs last, with the panel already on screen.
    QD_VinylControlPanel& open()
    {
        panel = std::make_unique<QD_VinylControlPanel> (*processor);
        screen = std::make_unique<OnScreen> (*panel, panel->getBounds());
        panel->refresh();
        return *panel;
    }

    VinylAdaptor& adaptor() { return processor->getDeck().getVinylAdaptor(); }

    // Declared first, so it is built before the processor and outlives the rest of the rig.
    EditorShowing showing;
    std::unique_ptr<QuillonProcessor> processor;
    std::unique_ptr<QD_VinylControlPanel> panel;
    std::unique_ptr<OnScreen> screen;
};

// Gives the texts in list order. getItemText() takes an index from 0, unlike isItemEnabled(),
// which takes an item ID.
juce::StringArray itemTexts (juce::ComboBox& box)
{
    juce::StringArray texts;
    for (int i = 0; i < box.getNumItems(); ++i)
        texts.add (box.getItemText (i));
    return texts;
}

// Names count from 1 while channel numbers in the tests count from 0, so channel 3 is "In 4". With
// n = 0 the result is empty, which stands for a card without inputs.
juce::StringArray numberedInputs (int n)
{
    juce::StringArray names;
    for (int i = 1; i <= n; ++i)
        names.add ("In " + juce::String (i));
    return names;
}
} // namespace

// One rig serves the whole test, so the processor keeps its stored input and type while panels
// come and go. It checks the list for several cards, then a choice made in the list, then how
// stored channels are shown.
TEST (QD_VinylControlPanel, PairListFollowsTheSoundCardsInputs)
{
    PanelRig rig;
    rig.processor->setDeckInputChannel (0, 5);
    // A type other than 0 is needed, because with "none" the pair list is hidden and the
    // visibility checks below would fail.
    rig.adaptor().setVinylType (5);

    // One sound card and the list it should give. Inputs are taken two by two, and a last input
    // without a partner is left out: 5 inputs give 5 / 2 = 2 pairs, and 1 input gives none.
    struct Case
    {
        int inputs;
        int inactive; // -1: all active
        juce::StringArray items;
        std::vector<bool> enabled;
    };
    // One inactive channel disables its pair but does not remove it: channel 3 is "In 4", so item
    // 3 / 2 = 1 is greyed and the list still has three items.
    const Case cases[] = {
        { 6, -1, { "In 1 & In 2", "In 3 & In 4", "In 5 & In 6" }, { true, true, true } },
        { 6, 3, { "In 1 & In 2", "In 3 & In 4", "In 5 & In 6" }, { true, false, true } },
        { 5, -1, { "In 1 & In 2", "In 3 & In 4" }, { true, true } },
        { 1, -1, {}, {} },
        { 0, -1, {}, {} },
    };
    for (const auto& c : cases)
    {
        juce::BigInteger inactive;
        if (c.inactive >= 0)
            inactive.setBit (c.inactive);
        // The card is opened before the panel, so the new panel finds these inputs when it fills
        // its list.
        openSharedFakeDevice (numberedInputs (c.inputs), inactive);
        auto& panel = rig.open();
        EXPECT_EQ (itemTexts (panel.pairList), c.items) << c.inputs << " inputs";
        // Item IDs count from 1, hence i + 1. With no pairs the vector is empty and the loop
        // checks nothing.
        for (int i = 0; i < (int) c.enabled.size(); ++i)
            EXPECT_EQ (panel.pairList.isItemEnabled (i + 1), c.enabled[(size_t) i]) << c.inputs << " inputs, item " << i;
        // The list and the settings button stay visible even with no pair to offer, so the
        // settings remain within reach.
        EXPECT_TRUE (panel.pairList.isVisible());
        EXPECT_TRUE (panel.audioSettings.isVisible());
        // The screen goes first because it refers to the panel; both are gone before the next card
        // opens.
        rig.screen.reset();
        rig.panel.reset();
    }

    // Choosing the third pair stores its first channel.
    openSharedFakeDevice (numberedInputs (6));
    auto& panel = rig.open();
    // The synchronous notification runs the panel's handler before the call returns, so the
    // results can be read at once. Index 2 is the third pair: first channel 2 x 2 = 4, and back to
    // pair 4 / 2 = 2.
    panel.pairList.setSelectedItemIndex (2, juce::sendNotificationSync);
    EXPECT_EQ (rig.adaptor().getSelectedInputChannel(), 4);
    EXPECT_EQ (rig.processor->getDeckInputPair (0), 2);
    rig.screen.reset();
    rig.panel.reset();

    // The list shows the pair the deck reads, and no pair when it reads none of them.
    const std::pair<int, const char*> stored[] = { { 2, "In 3 & In 4" }, { -1, "no input" }, { 3, "inputs 4 & 5" } };
    // Channel 2 starts the second pair, so index 1 is selected. Channel 3 would start in the
    // middle of a pair and matches no item; the text then names the inputs counted from 1, "inputs
    // 4 & 5". Channel -1 means no input at all.
    for (const auto& [channel, shown] : stored)
    {
        rig.adaptor().setChannel (channel);
        auto& reopened = rig.open();
        EXPECT_EQ (reopened.pairList.getSelectedItemIndex(), channel == 2 ? 1 : -1) << channel;
        // With no item selected, the words on the box come from its placeholder text, so that is
        // what has to be compared.
        const auto text = reopened.pairList.getSelectedItemIndex() >= 0 ? reopened.pairList.getText()
                                                                         : reopened.pairList.getTextWhenNothingSelected();
        EXPECT_EQ (text, shown) << channel;
        rig.screen.reset();
        rig.panel.reset();
    }
    // Leaves the shared device without inputs, so that this test's card does not carry over into
    // the next one.
    openSharedFakeDevice ({});
}

// In a plugin the host supplies the audio, so the panel explains the inputs in words and hides the
// pair list, even though a six-input card is open. The wording depends on the bus width: 4 inputs
// name the channels in use, 2 inputs give the general text about scratching.
TEST (QD_VinylControlPanel, PluginsExplainTheirInputsAndShowNoPairs)
{
    for (int inputs : { 2, 4 })
    {
        PanelRig rig (juce::AudioProcessor::wrapperType_VST3);
        // An assertion, because the texts checked below depend on the channel count and mean
        // nothing if the layout was refused.
        ASSERT_TRUE (rig.processor->setChannelLayoutOfBus (true, 0, juce::AudioChannelSet::discreteChannels (inputs)));
        ASSERT_EQ (rig.processor->getTotalNumInputChannels(), inputs);
        openSharedFakeDevice (numberedInputs (6));

        auto& panel = rig.open();
        // Both texts are compared with a bool, so each one is checked as present for one width and
        // absent for the other.
        EXPECT_EQ (panel.getExplanation().startsWith ("This plugin uses incoming audio channels 1 & 2"), inputs == 4);
        EXPECT_EQ (panel.getExplanation().startsWith ("To scratch with timecoded vinyl"), inputs == 2);
        // Type 5 is the telling case, since in the standalone it makes both controls appear; type
        // 0 hides them there as well.
        for (int type : { 0, 5 })
        {
            panel.timecodeList.setSelectedItemIndex (type, juce::sendNotificationSync);
            EXPECT_FALSE (panel.pairList.isVisible()) << type;
            EXPECT_FALSE (panel.audioSettings.isVisible()) << type;
        }
        rig.screen.reset();
        rig.panel.reset();
        openSharedFakeDevice ({});
    }
}

// The list index is the timecode type itself: index 5 is "serato" and stores type 5. Choosing it
// enables the adaptor and shows the pair controls; going back to index 0 undoes both.
TEST (QD_VinylControlPanel, TimecodeListSetsTheTypeAndShowsThePairs)
{
    PanelRig rig;
    rig.processor->setDeckInputChannel (0, 0);
    rig.adaptor().setVinylType (0);
    openSharedFakeDevice (numberedInputs (2));
    auto& panel = rig.open();
    EXPECT_EQ (panel.timecodeList.getNumItems(), 8);
    EXPECT_EQ (panel.timecodeList.getItemText (0), "none");
    EXPECT_EQ (panel.timecodeList.getItemText (5), "serato");
    // IDs are the index plus 1, because a ComboBox keeps ID 0 for "nothing selected".
    EXPECT_EQ (panel.timecodeList.getItemId (7), 8);
    EXPECT_EQ (panel.timecodeList.getSelectedItemIndex(), 0);
    EXPECT_FALSE (panel.pairList.isVisible());

    panel.timecodeList.setSelectedItemIndex (5, juce::sendNotificationSync);
    EXPECT_EQ (rig.processor->getDeckTimecodeType (0), 5);
    EXPECT_TRUE (rig.adaptor().isEnabled());
    EXPECT_TRUE (panel.pairList.isVisible());
    EXPECT_TRUE (panel.audioSettings.isVisible());

    panel.timecodeList.setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_FALSE (rig.adaptor().isEnabled());
    EXPECT_FALSE (panel.pairList.isVisible());
    EXPECT_FALSE (panel.audioSettings.isVisible());
    EXPECT_EQ (panel.audioSettings.getTooltip(), "Audio/Midi Preferences");
    rig.screen.reset();
    rig.panel.reset();
    openSharedFakeDevice ({});
}

// The set-up layout keeps one size; the panel's height decides how much of it shows. It runs from
// y 30 to 30 + 240 = 270, so at height 220 the panel cuts off its lower part and at 270 all of it
// fits.
TEST (QD_VinylControlPanel, AdvancedRevealsTheSetupRow)
{
    PanelRig rig;
    auto& panel = rig.open();
    EXPECT_EQ (panel.getLocalBounds(), juce::Rectangle<int> (0, 0, 500, 220));
    EXPECT_EQ (panel.advanced.getBounds(), juce::Rectangle<int> (20, 196, 70, 20));
    EXPECT_EQ (panel.setupLayout->getBounds(), juce::Rectangle<int> (4, 30, 492, 240));
    EXPECT_EQ (panel.timecodeList.getBounds(), juce::Rectangle<int> (20, 120, 120, 20));
    EXPECT_EQ (panel.pairList.getBounds(), juce::Rectangle<int> (20, 142, 120, 20));

    PeerMouse mouse (panel);
    // The button starts off and each click flips it. The third click checks that opening works
    // again after a close.
    for (bool on : { true, false, true })
    {
        const auto at = panel.advanced.getBounds().getCentre().toFloat();
        mouse.click (at.x, at.y);
        pump (20);
        EXPECT_EQ (panel.advanced.getToggleState(), on);
        EXPECT_EQ (panel.getLocalBounds(), juce::Rectangle<int> (0, 0, 500, on ? 270 : 220));
        EXPECT_EQ (panel.advanced.getBounds(), juce::Rectangle<int> (20, 196, 70, 20));
        // The lower row of the set-up shows only with "Advanced" on.
        const auto row = panel.getLocalArea (&*panel.setupLayout, panel.setupLayout->noiseFilter.getBounds());
        // If the row sits at y 215 to 235 of the layout, as the next test expects, it is at 245 to
        // 265 in the panel: below the edge at 220, inside it at 270.
        EXPECT_EQ (panel.getLocalBounds().contains (row), on);
    }
}

// Checks the fixed positions first, then that each filter button and the adaptor's setting move
// together in both directions.
TEST (VinylSetupLayout, PlacesItsControlsAndFlipsTheFilters)
{
    PanelRig rig;
    auto& adaptor = rig.adaptor();
    VinylSetupLayout layout (&adaptor);
    layout.setBounds (4, 30, 492, 245);
    OnScreen screen (layout, { 0, 0, 492, 245 });

    // Bounds are relative to the layout, so its own offset of (4, 30) plays no part in them.
    const std::pair<juce::Component*, juce::Rectangle<int>> table[] = {
        { &layout.meter, { 246, 10, 30, 175 } },        { &layout.gain, { 280, 0, 50, 58 } },
        { &layout.cutoff, { 280, 60, 50, 58 } },        { &layout.platter, { 342, 0, 150, 150 } },
        { &layout.speedGraph, { 342, 150, 150, 65 } },  { &layout.noiseFilter, { 16, 215, 74, 20 } },
        { &layout.controlFilter, { 342, 215, 74, 20 } }, { &layout.freq, { 416, 195, 37, 50 } },
        { &layout.bandwidth, { 453, 195, 37, 50 } },
    };
    for (const auto& [control, bounds] : table)
        EXPECT_EQ (control->getBounds(), bounds) << control->getName();
    // These four exist as members but get no area, so they neither show nor take clicks.
    for (auto* hidden : { &layout.rmsSize, &layout.avgSize, &layout.threshold, &layout.bend })
        EXPECT_TRUE (hidden->getBounds().isEmpty());
    EXPECT_EQ (layout.gain.getName(), "Gain");
    EXPECT_EQ (layout.meter.getName(), "In");
    EXPECT_FLOAT_EQ (layout.meter.minDb, -80.0f);
    EXPECT_EQ (layout.meter.adaptor, &adaptor);

    PeerMouse mouse (layout);
    for (auto* button : { &layout.noiseFilter, &layout.controlFilter })
    {
        // Reads the adaptor and not the button, so a click passes only if it reaches the setting
        // itself.
        const auto read = [&] { return button == &layout.noiseFilter ? adaptor.getUseNoiseFilter() : adaptor.getUseControlFilter(); };
        // The default is not assumed: one click must invert whatever was there and a second must
        // restore it.
        const bool before = read();
        EXPECT_EQ (button->getToggleState(), before);
        const auto at = button->getBounds().getCentre().toFloat();
        mouse.click (at.x, at.y);
        EXPECT_EQ (read(), ! before) << button->getName();
        mouse.click (at.x, at.y);
        EXPECT_EQ (read(), before) << button->getName();
    }
}

TEST (VinylInAudioLevel, CutoffLineMarksTheThresholdOverTheMeter)
{
    PanelRig rig;
    auto& adaptor = rig.adaptor();
    // The meter gets just a level source here; its adaptor is set later, so the same meter can
    // first be drawn without a line.
    VinylInAudioLevel meter (&adaptor.getInputLevelSource(), "vinyl");
    meter.setLayoutMode (0);
    meter.setSize (30, 175);

    // Without an adaptor the meter draws no line: the header's meter.
    const auto plain = render (meter);
    meter.adaptor = &adaptor;
    const auto accent = meter.findColour (StyleSheet::accentColourId);

    // A cutoff and the row where its line belongs. The scale has 0 dB at the top and -80 dB at the
    // bottom: -50 dB is 50 / 80 = 0.625 of the way down, and 0.625 x 175 = 109.375.
    struct Case
    {
        float db, y;
    };
    for (auto c : { Case { -80.0f, 175.0f }, Case { -50.0f, 109.375f }, Case { -20.0f, 43.75f } })
    {
        adaptor.getParam (VinylAdaptor::cutoffParam).setPlainValue (c.db);
        EXPECT_FLOAT_EQ (175.0f * VinylInAudioLevel::cutoffProportion (c.db), c.y);
        // Column 15 is the middle of the 30 pixel width, and rounding y down picks the row that
        // holds the line: 109.375 gives row 109. Alpha is set to 1 on both sides so that just the
        // colour counts.
        const auto image = render (meter);
        // (At -80 dB the line lies under the meter's bottom edge.)
        if (c.y < 170.0f)
            EXPECT_EQ (hex (image.getPixelAt (15, (int) std::floor (c.y)).withAlpha (1.0f)), hex (accent.withAlpha (1.0f))) << c.db;

        // Well above the line the plain meter shows; well below it the fill darkens toward black.
        if (c.y > 40.0f)
            EXPECT_EQ (hex (image.getPixelAt (15, (int) c.y - 20)), hex (plain.getPixelAt (15, (int) c.y - 20))) << c.db;
    }
}

//==============================================================================
TEST (TurntableDebugView, DrainsTheTrackersQueuesUnlessHovered)
{
    PanelRig rig;
    auto& tracker = rig.adaptor().getTracker();
    // The default width is 700 and each history has 700 entries, one per pixel column.
    TurntableDebugView view (&rig.processor->getDeck());
    EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (10, 10, 700, 300));
    EXPECT_TRUE (view.isOpaque());
    EXPECT_EQ (view.getHistory (0).size(), 700);

    // Puts 50 values in each of the three queues, fewer than a history holds at the default width.
    const auto fill = [&]
    {
        for (int q = 0; q < 3; ++q)
            for (int i = 0; i < 50; ++i)
                tracker.getDebugQueue (q)->push (0.5f);
    };
    fill();
    // Painting is what empties the queues, so nothing is consumed until the view is rendered. The
    // 50 values land in slots 0 to 49 and the offset moves on to 50.
    render (view);
    for (int q = 0; q < 3; ++q)
        EXPECT_EQ (tracker.getDebugQueue (q)->getNumReady(), 0) << q;
    EXPECT_EQ (view.getReadOffset(), 50);
    EXPECT_FLOAT_EQ (view.getHistory (1)[49], 0.5f);


    // Narrowing keeps the read offset inside the histories.
    for (int width : { 300, 700, 60 })
    {
        // If the offset were carried over unchanged it would be 150 when the width falls to 60,
        // outside the shortened histories, so resizing has to bring it back in range.
        view.setSize (width, 300);
        EXPECT_EQ (view.getHistory (2).size(), width);
        EXPECT_LT (view.getReadOffset(), width);
        // Another 50 values after the resize may run past the end of a 60-entry history, so the
        // offset is checked again once they have been drawn.
        fill();
        render (view);
        EXPECT_LT (view.getReadOffset(), width);
    }
}

TEST (TurntableDebugView, DrawsThreeTracesAndTheQuarterLine)
{
    PanelRig rig;
    auto& tracker = rig.adaptor().getTracker();
    TurntableDebugView view (&rig.processor->getDeck());
    view.setSize (200, 100);
    // A range of -1 .. 1 spans the target, so value v sits at (1 - v) / 2 of it: trace 0 at +0.49 (y 25.5),
    // trace 1 at -0.79 (y 89.5), trace 2 at +0.5 in the lower half (y 62.5), each covering its middle row.
    const float values[] = { 0.49f, -0.79f, 0.5f };
    // 200 values for 200 columns fill each history completely, so the traces are flat lines and
    // column 150 holds them.
    for (int q = 0; q < 3; ++q)
        for (int i = 0; i < 200; ++i)
            tracker.getDebugQueue (q)->push (values[q]);
    const auto image = render (view);

    // Sums the differences of the three channels and leaves alpha out; the limit of 12 allows for
    // small blending and rounding differences.
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
                   + std::abs (a.getBlue() - b.getBlue()) < 12;
    };
    // Looks down column 150 over an inclusive range of rows; the calls below pass the same row
    // twice, so the trace must be exactly there.
    const auto hasColourInRows = [&] (juce::Colour colour, int y0, int y1)
    {
        for (int y = y0; y <= y1; ++y)
            if (near (image.getPixelAt (150, y), colour))
                return true;
        return false;
    };
    // Each trace's hue is turned a further 0.2 of the colour circle, which lets the test tell them
    // apart. The rows are the y values above rounded down.
    EXPECT_TRUE (hasColourInRows (juce::Colours::blueviolet, 25, 25));
    EXPECT_TRUE (hasColourInRows (juce::Colours::blueviolet.withRotatedHue (0.2f), 89, 89));
    EXPECT_TRUE (hasColourInRows (juce::Colours::blueviolet.withRotatedHue (0.4f), 62, 62));

    // The quarter line: white at a quarter alpha over the background.
    const auto background = image.getPixelAt (100, 60), line = image.getPixelAt (100, 75);
    // Row 75 of 100 stands for the value -0.5, since (1 + 0.5) / 2 = 0.75. Row 60 lies clear of
    // the sampled trace rows and serves as background.
    EXPECT_GT (line.getBrightness(), background.getBrightness() + 0.03f) << hex (line) << " over " << hex (background);
}
