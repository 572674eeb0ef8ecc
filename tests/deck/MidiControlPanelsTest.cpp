// The MIDI-platter set-up: opened from the header, its layout, the mode it leaves alone and the one the user
// picks, the touch and scratch gestures, the learn buttons and the plug-ins' device chooser.
#include "DeckViewTestSupport.h"

#include "deck/MidiControlUI.h"
#include "deck/QuillonEditor.h"
#include "deck/TT_MidiAdaptorUI.h"
#include "deck/TurntableMidiAdaptor.h"
#include "ui/DisplayWindow.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"

using namespace ql::test;

namespace
{
// The standalone instrument with its editor content on a desktop window, prepared at 48000 Hz.
struct MidiRig
{
    // A block of 480 samples at 48000 Hz lasts 10 ms, so the block counts passed to run() read as
    // time: run (50) is half a second, run (100) a full one.
    static constexpr double rate = 48000.0;
    static constexpr int block = 480;

    explicit MidiRig (juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_Standalone)
        : processor (makePluginProcessor (wrapper))
    {
        // The processor keeps a plain pointer to the play head, so head is declared before
        // processor and is destroyed after it.
        processor->setPlayHead (&head);
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
        buffer.setSize (2, block);
    }

    // The body runs before the members are destroyed, so a screen opened from the header is gone
    // while the processor its panel works on still exists.
    ~MidiRig()
    {
        for (auto* screen : onDesktop<Screen>())
            delete screen;
    }

    Turntable& deck() { return processor->getDeck(); }
    TurntableMidiAdaptor& adaptor() { return deck().getMidiAdaptor(); }

    // Clicks the header's "Midi" on the editor and returns the panel its screen shows.
    MidiControlUI* openFromHeader()
    {
        editor = std::make_unique<QuillonEditor> (*processor);
        window = std::make_unique<OnScreen> (*editor, juce::Rectangle<int> (0, 0, 1100, 370));
        // Placing the button directly on the editor at fixed bounds makes the click below
        // independent of the header's own layout: (310, 260) lies inside x 300 to 360 and y 250 to
        // 270.
        editor->addAndMakeVisible (editor->midiButton);
        editor->midiButton.setBounds (300, 250, 60, 20);
        PeerMouse (*editor).click (310.0f, 260.0f);
        // Waits for the screen by running the message loop, then insists on exactly one; with none
        // or several there is no telling which panel to return, and the caller gets null.
        pumpUntil ([] { return ! onDesktop<Screen>().empty(); });
        const auto screens = onDesktop<Screen>();
        if (screens.size() != 1)
            return nullptr;
        auto* settings = dynamic_cast<SettingsWindow*> (screens[0]->getContent());
        EXPECT_NE (settings, nullptr);
        EXPECT_EQ (settings->getTitle(), "Midi Control");
        return settings != nullptr ? dynamic_cast<MidiControlUI*> (settings->getContent()) : nullptr;
    }

    // Processes one block and then moves the play head on by the same length, so consecutive calls
    // look to the processor like continuous time. The buffer is cleared first because processBlock
    // works in place and would otherwise receive the previous block's output as input.
    void run (juce::MidiBuffer& midi)
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
        head.advance (block, rate);
    }

    void run (int blocks)
    {
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
            run (midi);
    }

    // Members are destroyed in reverse order, and that order matters: the window goes before the
    // editor it shows, and the editor before the processor it was built on.
    EditorShowing showing;
    TestPlayHead head;
    std::unique_ptr<QuillonProcessor> processor;
    std::unique_ptr<QuillonEditor> editor;
    std::unique_ptr<OnScreen> window;
    juce::AudioBuffer<float> buffer;
};

// A panel alone on a desktop window, ready to paint.
struct PanelOnScreen
{
    // With the default empty list the panel gets no injected devices. The constructor returns once
    // the adaptor panel reports itself ready to paint, so tests can click straight away.
    PanelOnScreen (Turntable& deck, const juce::Array<juce::MidiDeviceInfo>& inputs = {})
        : panel (&deck, inputs), screen (panel, { 100, 100, 465, 400 })
    {
        pumpUntil ([this] { return adaptorPanel().isReadyToPaint(); });
    }
    TT_MidiAdaptorUI& adaptorPanel() { return *panel.adaptorPanels[0]; }

    // Declared before screen because the window is built around it: the panel must exist first and
    // be destroyed last.
    MidiControlUI panel;
    OnScreen screen;
};
} // namespace

TEST (MidiControlUI, OpensFromTheHeaderWithItsLayout)
{
    MidiRig rig;
    rig.adaptor().mode.store (TurntableMidiAdaptor::modeHerculesT7);
    // Stored before the panel is built, so a panel that wrote a mode of its own while opening
    // would be caught by the checks below.
    auto* panel = rig.openFromHeader();
    ASSERT_NE (panel, nullptr);
    // Runs the message loop for a while so that a change arriving late, after the panel has
    // opened, would also show up.
    pump (200);
    auto& a = *panel->adaptorPanels[0];

    // Opening changed nothing: the adaptor keeps its mode and the chooser shows it.
    EXPECT_EQ (rig.adaptor().mode.load(), TurntableMidiAdaptor::modeHerculesT7);
    // Chooser ids are the mode numbers themselves; the Hercules T7 mode is id 4.
    EXPECT_EQ (a.modeChooser.getSelectedId(), 4);

    EXPECT_EQ (panel->getLocalBounds(), juce::Rectangle<int> (0, 0, 465, 400));
    // The adaptor panel reaches down to y = 450, 50 pixels below the 400 high parent. Its filter
    // knobs start at y = 380 inside it, which is 400 in the parent, so they stay cut off until the
    // parent grows.
    EXPECT_EQ (a.getBounds(), juce::Rectangle<int> (8, 20, 216, 430));
    EXPECT_EQ (panel->monitor.getBounds(), juce::Rectangle<int> (240, 367, 207, 20));
    EXPECT_EQ (panel->activityMeter.getBounds(), juce::Rectangle<int> (451, 367, 5, 20));
    EXPECT_EQ (panel->advanced.getBounds(), juce::Rectangle<int> (20, 376, 70, 20));
    EXPECT_FALSE (panel->deviceChooser.isVisible());
    EXPECT_EQ (panel->deviceChooser.getTooltip(), "Listen Directly to a midi device, bypassing the DAW");

    // These bounds are relative to the adaptor panel, not to the whole set-up: add (8, 20) to get
    // the position in the parent.
    const std::pair<juce::Component*, juce::Rectangle<int>> inside[] = {
        { &a.positionButton, { 12, 20, 102, 20 } },   { &a.velocityButton, { 114, 20, 102, 20 } },
        { &a.modeChooser, { 12, 0, 200, 20 } },       { &a.touchButton, { 12, 48, 132, 20 } },
        { &a.learn1, { 148, 48, 68, 20 } },           { &a.platter, { 12, 137, 144, 211 } },
        { &a.frictionSlider, { 152, 137, 60, 105 } }, { &a.sensitivitySlider, { 152, 242, 60, 105 } },
        { &a.speedGraph, { 12, 338, 208, 40 } },      { &a.controlFilter, { 12, 400, 70, 20 } },
        { &a.filterFreq, { 82, 380, 35, 50 } },       { &a.filterWidth, { 117, 380, 35, 50 } },
    };
    for (const auto& [control, bounds] : inside)
        EXPECT_EQ (control->getBounds(), bounds) << control->getName();
    EXPECT_EQ (a.getName(), "Scratch");
    EXPECT_EQ (a.getComponentID(), "Scratch0");

    // "Advanced" shows the filter row; the button stays put.
    auto* top = panel->getTopLevelComponent();
    // The mouse acts on the top-level window, so positions have to be window coordinates, which
    // centreInWindow supplies.
    PeerMouse mouse (*top);
    // The first click switches the row on and the height becomes 450; the second switches it off
    // and the height returns to 400. The button's position is looked up again on each pass because
    // the window has been resized in between.
    for (bool on : { true, false })
    {
        const auto at = centreInWindow (panel->advanced);
        mouse.click (at.x, at.y);
        pump (20);
        EXPECT_EQ (panel->getLocalBounds(), juce::Rectangle<int> (0, 0, 465, on ? 450 : 400));
        EXPECT_EQ (panel->advanced.getBounds(), juce::Rectangle<int> (20, 376, 70, 20));
    }
}

TEST (TT_MidiAdaptorUI, ModesFromTheChooserAndThePair)
{
    MidiRig rig;
    PanelOnScreen shown (rig.deck());
    auto& a = shown.adaptorPanel();

    for (int id : { 1, 2, 3, 4, 1111 })
    {
        // A value other than zero is planted before every choice, so the zero expected below can
        // come only from the mode change and not from an earlier pass.
        rig.adaptor().lastControllerValue.store (0.7f);
        // The synchronous notification runs the chooser's handler before the call returns, so the
        // checks need no message loop.
        a.modeChooser.setSelectedId (id, juce::sendNotificationSync);
        EXPECT_EQ (rig.adaptor().mode.load(), id);
        EXPECT_EQ (rig.adaptor().lastControllerValue.load(), 0.0f) << id;
    }

    PeerMouse mouse (shown.panel);
    struct Case
    {
        juce::TextButton* button;
        int mode;
        bool scratchShown;
    };
    // Mind the crossed names: clicking velocityButton selects modePosition and clicking
    // positionButton selects modeVelocity. The latter shows the scratch slider with learn2, the
    // former the forward and back buttons with learn3 and learn4.
    for (auto c : { Case { &a.velocityButton, TurntableMidiAdaptor::modePosition, false },
                    Case { &a.positionButton, TurntableMidiAdaptor::modeVelocity, true } })
    {
        const auto at = centreInWindow (*c.button);
        mouse.click (at.x, at.y);
        EXPECT_EQ (rig.adaptor().mode.load(), c.mode) << c.button->getName();
        EXPECT_EQ (a.positionButton.getToggleState(), c.scratchShown);
        EXPECT_EQ (a.velocityButton.getToggleState(), ! c.scratchShown);
        EXPECT_EQ (a.scratchSlider.isVisible(), c.scratchShown);
        EXPECT_EQ (a.learn2.isVisible(), c.scratchShown);
        // The two groups of controls exclude each other: this one is visible exactly when the
        // scratch slider is hidden.
        for (juce::Component* v : std::initializer_list<juce::Component*> { &a.forwardButton, &a.backButton, &a.learn3, &a.learn4 })
            EXPECT_EQ (v->isVisible(), ! c.scratchShown);
    }
}

TEST (TT_MidiAdaptorUI, TouchButtonHoldsThePlatter)
{
    MidiRig rig;
    rig.deck().getParam (Turntable::playParam).setPlainValue (1.0f);
    rig.deck().getParam (Turntable::syncTriggerParam).setPlainValue (0.0f);
    rig.deck().getParam (Turntable::slipModeParam).setPlainValue (0.0f);
    // Half a second with play on, and with sync trigger and slip mode off, before the panel is
    // opened.
    rig.run (50);

    PanelOnScreen shown (rig.deck());
    auto& a = shown.adaptorPanel();
    PeerMouse mouse (shown.panel);
    auto& freqTarget = rig.deck().getParam (Turntable::freqTargetParam);
    // Release sets the target to 1 whatever it was before the press. The start at -3 proves it: a
    // button that restored the earlier value would pass with 1 and fail here.
    for (float before : { 1.0f, -3.0f })
    {
        freqTarget.setPlainValue (before);
        const auto at = centreInWindow (a.touchButton);
        mouse.press (at.x, at.y);
        EXPECT_FLOAT_EQ (freqTarget.getPlainValue(), 0.0f);
        mouse.release (at.x, at.y);
        EXPECT_FLOAT_EQ (freqTarget.getPlainValue(), 1.0f);
    }

    // A press on the scratch slider touches the platter until its release.
    auto& touch = rig.deck().getParam (Turntable::touchParam);
    // Starts from 0 so that the 1 read after the press is the slider's doing.
    touch.setPlainValue (0.0f);
    const auto at = centreInWindow (a.scratchSlider);
    mouse.press (at.x, at.y);
    EXPECT_FLOAT_EQ (touch.getPlainValue(), 1.0f);
    mouse.release (at.x, at.y);
    EXPECT_FLOAT_EQ (touch.getPlainValue(), 0.0f);
}

// Held down, the touch button stops the record and holds it still, on a fresh deck and after a flick on the strip
// alike; let go, the platter runs up to its speed again.
TEST (TT_MidiAdaptorUI, TouchButtonStopsTheRecordWhateverTheLastGesture)
{
    for (const bool afterFlick : { false, true })
    {
        SCOPED_TRACE (afterFlick);
        // A new rig for each pass keeps the first pass's motion out of the second.
        MidiRig rig;
        auto& deck = rig.deck();
        deck.getParam (Turntable::playParam).setPlainValue (1.0f);
        deck.getParam (Turntable::syncTriggerParam).setPlainValue (0.0f);
        deck.getParam (Turntable::slipModeParam).setPlainValue (0.0f);
        deck.getParam (Turntable::sensitivityParam).setPlainValue (100.0f);
        deck.getParam (Turntable::frictionParam).setPlainValue (0.5f);
        deck.getVinylAdaptor().setVinylType (0);
        rig.adaptor().mode.store (TurntableMidiAdaptor::modeNone);
        deck.setMidiTouch (false);
        rig.run (50);
        if (afterFlick)
        {
            deck.setMouseTouch (true);
            // The flick: a large mouse travel spread over two blocks while touching, then a
            // release. One more block runs after the release, so the record is coasting when the
            // button is pressed.
            deck.setMouseTravel (40000.0);
            rig.run (2);
            deck.setMouseTouch (false);
            rig.run (1);
            // Guards the second pass: unless the record is really spinning fast here, it would
            // test nothing that the first pass does not.
            ASSERT_GT (deck.getLastSpeed(), 2.0f);
        }

        PanelOnScreen shown (deck);
        PeerMouse mouse (shown.panel);
        const auto at = centreInWindow (shown.adaptorPanel().touchButton);
        mouse.press (at.x, at.y);
        rig.run (1);
        // The speed must be exactly zero after a single 10 ms block, so a gradual slowing down
        // does not pass.
        EXPECT_EQ (deck.getSpeedCurrent(), 0.0f);
        rig.run (50);
        // The position is sampled half a second into the hold and compared 100 ms later. This
        // catches a slow creep that a speed reading alone could miss.
        const auto held = deck.getLoopPosition();
        rig.run (10);
        EXPECT_NEAR (deck.getLoopPosition(), held, 1.0e-3);
        EXPECT_NEAR (deck.getLastSpeed(), 0.0f, 1.0e-6f);
        mouse.release (at.x, at.y);
        // One second is allowed for the run-up, after which the speed must be within 1 percent of
        // normal.
        rig.run (100);
        EXPECT_NEAR (deck.getLastSpeed(), 1.0f, 0.01f);
    }
}

TEST (TT_MidiAdaptorUI, LearnButtons)
{
    MidiRig rig;
    PanelOnScreen shown (rig.deck());
    auto& a = shown.adaptorPanel();

    // The adaptor's own learn of the forward message.
    clearShownDisplayMessages();
    // Armed beforehand to show that learning forward cancels learning back: the two must not wait
    // for a message together.
    rig.adaptor().learningBack.store (true);
    a.modeChooser.setSelectedId (TurntableMidiAdaptor::modePosition, juce::sendNotificationSync);
    // Brings the buttons' visibility in line with the mode just chosen, since a hidden button
    // cannot receive the click.
    a.refreshModeButtons();
    ASSERT_TRUE (a.learn3.isVisible());
    PeerMouse mouse (shown.panel);
    const auto learn3 = centreInWindow (a.learn3);
    // The click is bracketed by two readings of the millisecond counter. The recorded start must
    // lie between them, ends included, as the whole click can fall within one millisecond.
    const auto before = juce::Time::getMillisecondCounter();
    mouse.click (learn3.x, learn3.y);
    const auto after = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (rig.adaptor().learningForward.load());
    EXPECT_FALSE (rig.adaptor().learningBack.load());
    EXPECT_GE (rig.adaptor().learnStart.load(), before);
    EXPECT_LE (rig.adaptor().learnStart.load(), after);
    pumpUntil ([] { return getShownDisplayMessages().contains ("Waiting for Midi"); });
    EXPECT_TRUE (getShownDisplayMessages().contains ("Waiting for Midi"));
    // Disarms the forward learn so that it is no longer waiting when the CC 20 message arrives
    // below.
    rig.adaptor().learningForward.store (false);

    // Learn 2 then a CC 20 message maps CC 20 to the scratch parameter.
    a.modeChooser.setSelectedId (TurntableMidiAdaptor::modeVelocity, juce::sendNotificationSync);
    a.refreshModeButtons();
    ASSERT_TRUE (a.learn2.isVisible());
    const auto learn2 = centreInWindow (a.learn2);
    mouse.click (learn2.x, learn2.y);
    auto& freqTarget = rig.deck().getParam (Turntable::freqTargetParam);
    EXPECT_TRUE (freqTarget.isWaitingForMidi());
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 90), 10);
    // Searches the whole map rather than its first entry, so mappings the parameter already holds
    // do not disturb the result.
    const auto mappedTo20 = [&]
    {
        for (const auto& entry : freqTarget.getMidiMap())
            if (entry.message.isController() && entry.message.getControllerNumber() == 20)
                return true;
        return false;
    };
    rig.run (midi);
    // Polled with the message loop running, so the test does not depend on the mapping being there
    // as soon as the block returns.
    EXPECT_TRUE (pumpUntil (mappedTo20));
}

TEST (MidiControlUI, PluginsListTheInjectedDevices)
{
    // The wrapper type makes the difference: as a plug-in the panel shows the device chooser,
    // which the standalone test above expects to be hidden.
    MidiRig rig (juce::AudioProcessor::wrapperType_VST3);
    juce::Array<juce::MidiDeviceInfo> inputs;
    inputs.add (juce::MidiDeviceInfo ("Platter One", "id-1"));
    inputs.add (juce::MidiDeviceInfo ("Platter Two", "id-2"));

    struct Case
    {
        juce::String preferred;
        int selected;
    };
    // Ids are the item index plus one: "all inputs" is 1, "no inputs" 2, and devices start at 3,
    // so "Platter Two" at index 3 has id 4. A preferred device that is not in the list falls back
    // to 1.
    for (auto c : { Case { "all", 1 }, Case { "Platter Two", 4 }, Case { "Unplugged Pad", 1 }, Case { "no inputs", 2 } })
    {
        // Set before the panel is built, because the chooser is expected to show the preference
        // already in force.
        rig.adaptor().listenToDevice (c.preferred);
        PanelOnScreen shown (rig.deck(), inputs);
        auto& chooser = shown.panel.deviceChooser;
        EXPECT_TRUE (chooser.isVisible());
        ASSERT_EQ (chooser.getNumItems(), 4);
        EXPECT_EQ (chooser.getItemText (0), "all inputs");
        EXPECT_EQ (chooser.getItemText (1), "no inputs");
        EXPECT_EQ (chooser.getItemText (2), "Platter One");
        EXPECT_EQ (chooser.getItemId (3), 4);
        EXPECT_EQ (chooser.getSelectedId(), c.selected) << c.preferred;
        EXPECT_EQ (chooser.getBounds(), juce::Rectangle<int> (242, 343, 218, 20));
    }

    PanelOnScreen shown (rig.deck(), inputs);
    // Id 3 is the first injected device. The last case above left "no inputs" as the preference,
    // so this is a real change.
    shown.panel.deviceChooser.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (rig.adaptor().getPreferredDevice(), "Platter One");
    pump (50);
}
