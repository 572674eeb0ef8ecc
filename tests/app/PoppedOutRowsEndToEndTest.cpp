// Rows of the deck's strip dragged out of the instrument's window into windows of their own, and the instance
// going while they are out, as a host removes a plug-in: its windows go with it, before the parts their rows
// reach into, and the windows of another instance in the same process stay where they are.
#include "deck/DeckTestSupport.h"
#include "deck/DeckViewTestSupport.h"
#include "rack/RackTestSupport.h"
#include "rack/RackViewTestSupport.h"

#include "deck/QuillonEditor.h"
#include "rack/ControlsContainer.h"
#include "rack/EffectPanel.h"
#include "rack/EffectsRack.h"
#include "rack/PadDetailsRow.h"
#include "ui/AP_Editor.h"
#include "ui/AudioNodeUI.h"
#include "ui/SettingsWindow.h"

#include <optional>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace popped_out_rows_test
{
using namespace ql::test;

namespace
{
// One instance of the instrument, prepared and run for a few blocks, with its window on the desktop at x.
struct Instance
{
    explicit Instance (int x) : processor (rack::makeStandaloneMaster())
    {
        pumpUntil ([this] { return !processor->isBusy(); });
        processor->setPlayHead (&head);
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < 8; ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
        }
        editor.reset (processor->createEditor());
        frame = dynamic_cast<AP_Editor*> (editor.get());
        if (frame == nullptr)
            return;
        shown.emplace (*frame, juce::Rectangle<int> (x, 40, frame->getWidth(), frame->getHeight()));
        content = dynamic_cast<QuillonEditor*> (frame->getPanel());
    }

    ~Instance() { close(); }

    // The host closes the window, then removes the plug-in.
    void close()
    {
        shown.reset();
        editor.reset();
        processor.reset();
    }

    // The deck's strip in the details row (the deck focused, as a click on its waveform does), then row `row` of
    // it dragged out of the window: the window its copy opens in.
    SettingsWindow* popOutDeckRow (int row)
    {
        if (content == nullptr)
        {
            ADD_FAILURE() << "no editor content";
            return nullptr;
        }
        auto& deck = processor->getDeck();
        deck.makeFocused();
        auto& details = content->detailRow;
        if (!pumpUntil ([&] { return details.getStrip().getHost() == deck.getEffectsHost() && details.getStrip().getNumRows() > row; }))
        {
            ADD_FAILURE() << "the deck's strip never showed: " << details.getComponentID();
            return nullptr;
        }
        PeerMouse mouse (*frame);
        auto* shownRow = details.getStrip().getRow (row);
        if (shownRow == nullptr || !pumpUntil ([&] { return shownRow->isShowing() && shownRow->getWidth() > 20; }))
        {
            ADD_FAILURE() << "row " << row << " never showed";
            return nullptr;
        }

        const auto before = onDesktop<SettingsWindow>();
        const auto start = frame->getLocalPoint (shownRow, pointOnItself (*shownRow)).toFloat();
        const auto outside = juce::Point<float> ((float) frame->getWidth() + 150.0f, start.y);
        mouse.press (start.x, start.y);
        mouse.drag (start.x + 20.0f, start.y);
        mouse.drag (outside.x, outside.y);
        mouse.release (outside.x, outside.y);

        SettingsWindow* popped = nullptr;
        pumpUntil ([&]
        {
            for (auto* window : onDesktop<SettingsWindow>())
                if (std::find (before.begin(), before.end(), window) == before.end())
                    popped = window;
            return popped != nullptr;
        });
        if (popped == nullptr)
            ADD_FAILURE() << "row " << row << " did not pop out";
        return popped;
    }

    TestPlayHead head;
    std::unique_ptr<QuillonProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    AP_Editor* frame = nullptr;
    QuillonEditor* content = nullptr;
    std::optional<OnScreen> shown;
};

// Paints a window, its rows included, as its peer would.
void paintWindow (juce::Component& window)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, window.getWidth()), juce::jmax (1, window.getHeight()), true);
    juce::Graphics g (image);
    window.paintEntireComponent (g, true);
}
} // namespace

TEST (PoppedOutRowsEndToEnd, AnInstanceTakesItsPoppedOutRowsWithItAndLeavesTheOthers)
{
    EditorShowing showing;
    Instance first (40), second (300);
    ASSERT_NE (first.content, nullptr);
    ASSERT_NE (second.content, nullptr);

    // Each instance's deck output strip out on the desktop.
    juce::Component::SafePointer<SettingsWindow> firstWindow (first.popOutDeckRow (0));
    juce::Component::SafePointer<SettingsWindow> secondWindow (second.popOutDeckRow (0));
    ASSERT_NE (firstWindow, nullptr);
    ASSERT_NE (secondWindow, nullptr);
    EXPECT_NE (dynamic_cast<AudioNodeUI*> (firstWindow->getContent()), nullptr);
    EXPECT_NE (dynamic_cast<AudioNodeUI*> (secondWindow->getContent()), nullptr);

    // The first instance goes: its window goes with it. One left behind would paint its strip out of the freed
    // deck (its timer puts it back on the desktop by itself).
    first.close();
    if (auto* left = firstWindow.getComponent())
        paintWindow (*left);
    EXPECT_EQ (firstWindow, nullptr);
    EXPECT_FALSE (getPoppedOutWindows().contains (firstWindow.getComponent()));

    // The second instance's window stays on the desktop, listed, and paints its own deck's strip.
    ASSERT_NE (secondWindow, nullptr);
    EXPECT_TRUE (secondWindow->isOnDesktop());
    EXPECT_TRUE (getPoppedOutWindows().contains (secondWindow.getComponent()));
    paintWindow (*secondWindow);

    second.close();
    EXPECT_EQ (secondWindow, nullptr);
}

TEST (PoppedOutRowsEndToEnd, AnEffectChosenInAPoppedOutRackAfterTheInstanceWentLoadsNothing)
{
    EditorShowing showing;
    ChooserMenus menus;
    Instance instance (40);
    ASSERT_NE (instance.content, nullptr);

    // The Control row out on the desktop, its "Effects Rack" opened there and the first slot's chooser shown.
    juce::Component::SafePointer<SettingsWindow> window (instance.popOutDeckRow (1));
    ASSERT_NE (window, nullptr);
    auto* control = dynamic_cast<ControlsContainer*> (window->getContent());
    ASSERT_NE (control, nullptr);
    const auto rackIndex = instance.processor->getDeck().getEffectsHost()->getPanelNames().indexOf ("Effects Rack");
    ASSERT_GE (rackIndex, 0);
    auto* rackButton = control->getPanelButton (rackIndex);
    ASSERT_NE (rackButton, nullptr);
    PeerMouse mouse (*window);
    const auto atButton = window->getLocalPoint (rackButton, rackButton->getLocalBounds().getCentre().toFloat());
    mouse.click (atButton.x, atButton.y);
    EffectsRack* rack = nullptr;
    ASSERT_TRUE (pumpUntil ([&]
    {
        rack = dynamic_cast<EffectsRack*> (control->getOpenPanel());
        return rack != nullptr && rack->isShowing() && rack->getPanel (0)->getSelector().getWidth() > 0;
    }));
    auto& selector = rack->getPanel (0)->getSelector();
    const auto atSelector = window->getLocalPoint (&selector, selector.getLocalBounds().getCentre().toFloat());
    mouse.click (atSelector.x, atSelector.y);
    ASSERT_EQ (menus.callbacks.size(), 1u);

    // The instance goes while the menu is open, then "Gain" is chosen: nothing is loaded into the freed chain.
    instance.close();
    EXPECT_EQ (window, nullptr);
    menus.pick ("Gain");
    bool delivered = false;
    juce::MessageManager::callAsync ([&delivered] { delivered = true; });
    EXPECT_TRUE (pumpUntil ([&] { return delivered; })) << "the load the choice posted has run by now";
}
} // namespace popped_out_rows_test
