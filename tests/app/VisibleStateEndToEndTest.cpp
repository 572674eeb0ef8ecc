// What the window shows of the instrument's state, seen as a user sees it: every on/off control draws whether it is
// on, also when something else than a click moves it; the strips, the title bar and the speed fader say what they
// are and read; an effect's panels read the values the effect runs with; one tip shows for one tooltip.
#include "DeckEffectScreen.h"

#include "app/QL_PluginStandaloneApp.h"
#include "deck/ttControlRowUI.h"
#include "editors/LimiterControl.h"
#include "effects/dynamics/TandricEQAP.h"
#include "rack/DynamicControl.h"
#include "rack/EffectPanel.h"
#include "rack/PluginWindow.h"
#include "sampler/PadsContainer.h"
#include "sampler/SamplePlayerUI.h"
#include "sampler/SimpleHolder.h"
#include "ui/AP_Editor.h"
#include "ui/AudioNodeUI.h"
#include "ui/PeerPressSupport.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace visible_state_end_to_end_test
{
using namespace ql::test;

namespace
{
// How different two pictures of one place look: the mean over their pixels of the largest difference of a colour
// channel, 0 (the same) to 1 (black against white everywhere).
float contrast (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds() || a.getWidth() * a.getHeight() == 0)
        return 0.0f;
    double sum = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            sum += juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                               std::abs (p.getBlue() - q.getBlue()));
        }
    return (float) (sum / (255.0 * a.getWidth() * a.getHeight()));
}

// The first row of the details strip of a type, or the child of a holder of that type.
template <typename T> T* rowOf (PadDetailsRow& details)
{
    auto& strip = details.getStrip();
    for (int r = 0; r < strip.getNumRows(); ++r)
    {
        if (auto* row = dynamic_cast<T*> (strip.getRow (r)))
            return row;
        if (auto* holder = dynamic_cast<SimpleHolder*> (strip.getRow (r)))
            if (auto* child = dynamic_cast<T*> (holder->getChild()))
                return child;
    }
    return nullptr;
}

struct Window : DeckEffectScreen
{
    Window() : DeckEffectScreen (1000.0, -12.0f) {}

    juce::Component& window() { return *screen.editor; }
    PadDetailsRow& details() { return screen.content->detailRow; }

    // What the user sees of a component: the window's pixels over its bounds.
    juce::Image seen (juce::Component& c) { return window().createComponentSnapshot (window().getLocalArea (&c, c.getLocalBounds()), true); }

    juce::Point<float> centreOf (juce::Component& c) { return window().getLocalPoint (&c, c.getLocalBounds().getCentre().toFloat()); }

    // Focuses the deck by a click on its waveform, or the first sample player by a click on its pad away from
    // the launch area.
    bool focusDeck()
    {
        screen.click (screen.content->waveform);
        return pumpUntil ([&] { return details().getComponentID() == "PadDetailsRowTurntable1"; });
    }
    bool focusPlayer()
    {
        auto* pads = findChild<PadsContainer> (window());
        if (pads == nullptr || pads->getNumPads() < 1)
            return false;
        auto& pad = *pads->getPad (0);
        screen.clickAt (pad, { 0.75f * (float) pad.getWidth(), 0.75f * (float) pad.getHeight() });
        return pumpUntil ([&] { return details().getComponentID().startsWith ("PadDetailsRowSampler"); });
    }

    // Opens the named panel of the Control row of the details strip.
    juce::Component* openPanel (const juce::String& name)
    {
        auto* control = rowOf<ControlsContainer> (details());
        if (control == nullptr)
            return nullptr;
        for (int i = 0; i < control->getNumPanelButtons(); ++i)
            if (control->getPanelButton (i)->getButtonText() == name)
            {
                screen.click (*control->getPanelButton (i));
                pumpUntil ([&] { return control->getOpenPanel() != nullptr && control->getOpenPanel()->isShowing(); });
                return control->getOpenPanel();
            }
        return nullptr;
    }

    // Waits until the control looks clearly other than the picture; gives how different it then looks.
    float changeSeen (const juce::Image& picture, juce::Component& c)
    {
        float last = 0.0f;
        pumpUntil ([&] { return (last = contrast (picture, seen (c))) >= visibleContrast; }, 5000);
        return last;
    }

    // A change a user sees at a glance: on average a sixteenth of the full swing over the whole control.
    static constexpr float visibleContrast = 1.0f / 16.0f;
};

QL_Button* effectRowPower (Window& w)
{
    auto* row = w.chooseIntoDeckSlot ("Chorus");
    return row != nullptr ? row->getEnableButton() : nullptr;
}

QL_Button* stripMute (Window& w, bool player)
{
    auto* strip = (player ? w.focusPlayer() : w.focusDeck()) ? rowOf<AudioNodeUI> (w.details()) : nullptr;
    return strip != nullptr ? &strip->muteButton : nullptr;
}
} // namespace

// Each toggle, reached in the window: a click (a press, for a momentary one) changes how it looks, under the same
// hovering mouse; the parameter moved by the host changes it again.
TEST (VisibleStateEndToEnd, EveryToggleShowsItsStateWhateverMovesIt)
{
    struct Case
    {
        const char* name;
        std::function<QL_Button*(Window&)> reach;
    };
    const std::vector<Case> cases {
        { "the top bar's power", [] (Window& w) { return &dynamic_cast<AP_Editor&> (w.window()).getLayout().getPowerButton(); } },
        { "an effect row's power", effectRowPower },
        { "the rack panel's power", [] (Window& w) { return effectRowPower (w) != nullptr ? &w.rack->getPanel (0)->getEnableButton() : nullptr; } },
        { "the deck strip's mute", [] (Window& w) { return stripMute (w, false); } },
        { "a player strip's mute", [] (Window& w) { return stripMute (w, true); } },
        { "Stack", [] (Window& w) { auto* transport = w.focusPlayer() ? rowOf<SamplePlayerUI> (w.details()) : nullptr; return transport != nullptr ? &transport->getStackButton() : nullptr; } },
        { "a cut over the crossfader", [] (Window& w) { return w.screen.content->cutButtons[1]; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Window w;
        auto* button = c.reach (w);
        ASSERT_NE (button, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return button->isShowing(); }));
        auto* param = button->getParam();
        ASSERT_NE (param, nullptr);
        const bool momentary = param->triggerMode == 2;
        const float rest = param->getValue();
        auto& mouse = w.screen.mouse;
        const auto at = w.centreOf (*button);

        // Events through the peer are handled at once, and a snapshot paints what is there now.
        mouse.move (at.x, at.y);
        const auto hovered = w.seen (*button);
        mouse.press (at.x, at.y);
        EXPECT_NE (param->getValue(), rest);
        EXPECT_GE (w.changeSeen (hovered, *button), Window::visibleContrast) << "pressed";
        mouse.release (at.x, at.y);
        mouse.move (at.x + 200.0f, at.y + 100.0f);

        // The host moves it: a momentary one on, a toggle back to where it rested.
        const auto before = w.seen (*button);
        param->setValueNotifyingHost (momentary ? 1.0f : rest);
        EXPECT_GE (w.changeSeen (before, *button), Window::visibleContrast) << "moved by the host";
        param->setValueNotifyingHost (rest);
    }
}

// The toggles "I" and "II" of a player's "Turntable" panel: lit for the deck the player rides on, and unlit as
// soon as it rides on none, whatever unlinked it.
TEST (VisibleStateEndToEnd, TheTurntableLinkShowsWhetherThePlayerRidesOnTheDeck)
{
    Window w;
    ASSERT_TRUE (w.focusPlayer());
    auto* link = dynamic_cast<ttControlRowUI*> (w.openPanel ("Turntable"));
    ASSERT_NE (link, nullptr);
    auto* player = link->getSampler();
    ASSERT_NE (player->getLinkedTurntable(), nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return link->toggle1.isShowing(); }));

    const auto riding = w.seen (link->toggle1);
    player->setLinkedTurntable (nullptr);
    player->sendChangeMessage();
    EXPECT_GE (w.changeSeen (riding, link->toggle1), Window::visibleContrast);
    EXPECT_FALSE (link->toggle1.getToggleState());
    player->setLinkedTurntable (&w.instrument.processor->getDeck());
}

// The deck's mixing strip names the deck, the title bar names the program, and the play-speed fader reads its
// value in semitones, also when the host moves it.
TEST (VisibleStateEndToEnd, TheStripTheTitleBarAndTheSpeedFaderSayWhatTheyAre)
{
    {
        Window w;
        auto* mute = stripMute (w, false);
        ASSERT_NE (mute, nullptr);
        auto* strip = dynamic_cast<AudioNodeUI*> (mute->getParentComponent());
        ASSERT_NE (strip, nullptr);
        EXPECT_EQ (strip->getName(), "Turntable 1");

        auto& speed = w.screen.content->playSpeed;
        auto& readout = speed.getReadout();
        EXPECT_TRUE (readout.isShowing());
        EXPECT_FALSE (readout.getBounds().isEmpty());
        EXPECT_FALSE (readout.getBounds().intersects (speed.getBounds()));
        EXPECT_EQ (readout.getText(), "0");
        for (const auto& [semitones, text] : { std::pair (3.0f, "+3"), std::pair (-12.0f, "-12"), std::pair (0.0f, "0") })
        {
            speed.getParam()->setValueNotifyingHost (speed.getParam()->convertTo0to1 (semitones));
            EXPECT_TRUE (pumpUntil ([&] { return readout.getText() == text; })) << readout.getText();
        }
    }

    // The standalone program's window: its title bar draws the program's name.
    Instrument instrument;
    QL_Plugin_Standalone_Window window (*instrument.processor, MySharedData::getInstance());
    ASSERT_EQ (window.getName(), "Quillon");
    const auto titleBar = window.getTitleBarArea();
    const auto named = window.createComponentSnapshot (titleBar, false);
    window.setName ({});
    EXPECT_GT (contrast (named, window.createComponentSnapshot (titleBar, false)), 0.0f);
}

// The equaliser's limiter strip reads the limiter's values as soon as the effect is made, and a restored
// limiter moves it.
TEST (VisibleStateEndToEnd, TheLimiterStripReadsTheLimiter)
{
    Window w;
    ASSERT_NE (w.chooseIntoDeckSlot ("Tandric EQ"), nullptr);
    auto* eq = w.slotEffect<TandricEQAP>();
    ASSERT_NE (eq, nullptr);
    auto* strip = findChild<LimiterControl> (w.window());
    ASSERT_NE (strip, nullptr);
    EXPECT_EQ (strip->thresholdSlider.getValue(), (double) eq->limiter.thresholdDb.load());
    EXPECT_EQ (strip->enableButton.getToggleState(), eq->limiter.enabled.load());

    juce::ValueTree state ("state");
    eq->limiter.saveState (state);
    state.setProperty ("limThreshold", -9.0, nullptr);
    eq->limiter.loadState (state);
    EXPECT_TRUE (pumpUntil ([&] { return strip->thresholdSlider.getValue() == -9.0; }));
}

// With an effect's own window open beside the main window, a tooltip shows once.
TEST (VisibleStateEndToEnd, OneTipShowsForOneTooltip)
{
    Window w;
    ASSERT_NE (w.chooseIntoDeckSlot ("Chorus"), nullptr);
    auto* effect = w.instrument.processor->getDeck().getEffectsHost()->getExistingSlot (0)->getProcessor();
    auto* effectWindow = PluginWindow::openFor (effect, PluginWindow::normal);
    ASSERT_NE (effectWindow, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return effectWindow->isShowing(); }));

    auto& power = dynamic_cast<AP_Editor&> (w.window()).getLayout().getPowerButton();
    ASSERT_TRUE (power.getTooltip().isNotEmpty());
    const auto at = w.centreOf (power);
    const auto shownTips = [] {
        int shown = 0;
        for (auto* tip : showingAnywhere<juce::TooltipWindow>())
            shown += tip->isVisible() ? 1 : 0;
        return shown;
    };
    // The pointer itself rests on the button, as a user's does: a tip asks the system where the pointer is, and
    // the X server tells the windows under the real pointer that it is there (the effect's window opened under it).
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    hoverThroughPeer (w.window(), at - juce::Point<float> (1.0f, 0.0f));
    hoverThroughPeer (w.window(), at);
    ASSERT_TRUE (pumpUntil ([&] { return mouse.getComponentUnderMouse() == &power; }));
    EXPECT_TRUE (pumpUntil (shownTips));
    // Every tooltip window of the process looks at the mouse within the same few timer ticks: a second one
    // would show its tip within a second of the first.
    EXPECT_FALSE (pumpUntil ([&] { return shownTips() > 1; }, 1000));
    EXPECT_EQ (shownTips(), 1);
    hoverThroughPeer (w.window(), at + juce::Point<float> (300.0f, 200.0f));
    PluginWindow::closeAll();
}
} // namespace visible_state_end_to_end_test
