// The rack's views keep what their paint builds (faces, gradients, outlines, titles, histories, the amount bars)
// between frames, and the look-and-feel keeps its widget paths, gradients and outlines on the message thread. Once
// their state has changed, a view that has painted before must give the pixels of a view just made in the same
// state, and those of a paint off the message thread, where the look-and-feel draws through JUCE's own calls.
#include "ModulationTestSupport.h"
#include "ui/ControlTestSupport.h"
#include "ui/ImageDifference.h"

#include "modulation/ModulatorHost.h"
#include "modulation/MetaModPanel.h"
#include "modulation/ModLinkViewer.h"
#include "modulation/ModRow.h"

#include <atomic>
#include <memory>
#include <thread>
#include <tuple>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace rack_picture_test
{

using namespace ql::test;

namespace
{
// The paint of a thread that holds the message manager's lock but is not the message thread.
template <typename Paint> juce::Image offTheMessageThread (Paint&& paint)
{
    juce::Image image;
    std::atomic<bool> done{false};
    std::thread painter (
        [&]
        {
            const juce::MessageManagerLock lock;
            image = paint();
            done = true;
        });
    EXPECT_TRUE (pumpUntil ([&] { return done.load(); }));
    painter.join();
    return image;
}

// The component's own paint, without its children.
juce::Image ownPaint (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paint (g);
    return image;
}

void runStates (AutoMod& modulator, int blocks)
{
    if (auto state = modulator.getCurrentState())
    {
        state->blockSize = 512;
        for (int i = 0; i < blocks; ++i)
            modulator.processMod (state.get());
    }
}

void setOutput (AutoMod& modulator, float last)
{
    AutoMod::ModState::Ptr state = stateEndingIn (last);
    modulator.setModState (state.get(), false);
}
} // namespace

TEST (RackPicture, ALinkViewerPaintsAsANewOneOnceItsAmountsAndOutputsMoved)
{
    EditorShowing showing;
    GainTarget processor;
    auto* param = processor.gain;
    AutoMod::ModList mods;
    for (int i = 0; i < 5; ++i)
    {
        auto modulator = i == 0 ? (processor.setModulatorType (0, modTypeLfo), processor.getModulatorHost().getModulators()[0])
                                : processor.createModulator (i % 2 == 0 ? modTypeLfo : modTypeAdsr);
        modulator->addLink (param, 0.2f * (float) i - 0.3f);
        setOutput (*modulator, 0.15f * (float) i);
        mods.add (modulator);
    }

    ModLinkViewer painted (&processor, param);
    painted.stopTimer();
    render (painted);
    render (painted);

    // Amounts, outputs and the thumbs' positions all move.
    painted.amountSliders[1]->setValue (-40.0, juce::sendNotificationSync);
    painted.amountSliders[3]->setValue (75.0, juce::sendNotificationSync);
    setOutput (*mods[0], -0.8f);
    setOutput (*mods[2], 0.33f);
    setOutput (*mods[4], 1.0f);
    const auto kept = render (painted);

    ModLinkViewer fresh (&processor, param);
    fresh.stopTimer();
    ASSERT_EQ (fresh.amountSliders.size(), 5);
    EXPECT_EQ (firstDifference (kept, render (fresh)), "");
    EXPECT_EQ (firstDifference (kept, offTheMessageThread ([&] { return render (fresh); })), "");
    EXPECT_EQ (firstDifference (render (painted), kept), "") << "a frame with nothing changed";
}

TEST (RackPicture, RowSlotsAndTheMetaPanelPaintAsNewOnesOnceTheirModulatorsChanged)
{
    EditorShowing showing;
    PlainProcessor processor;
    processor.setModulatorType (0, modTypeLfo);
    for (int i = 1; i < 4; ++i)
        processor.createModulator (modTypeLfo);
    processor.createModulator (modTypeNone);

    // A row of the processor, after its first layout, with each slot at a fixed size and no animation or repair
    // left to move it while the test pumps messages.
    const auto rowOf = [&processor]
    {
        auto row = std::make_unique<ModRow> (&processor);
        row->setSize (900, 150);
        pump (50);
        row->stopTimer();
        row->layoutModContainers();
        juce::Desktop::getInstance().getAnimator().cancelAllAnimations (false);
        for (int i = 0; i < row->getNumSlots(); ++i)
        {
            auto* slot = row->getSlot (i);
            slot->pinButton.setToggleState (i == 4, juce::dontSendNotification);
            slot->setBounds (0, 0, i == 4 ? 250 : 100, 150);
        }
        return row;
    };

    const auto row = rowOf();
    auto& painted = *row;
    ASSERT_EQ (painted.getNumSlots(), 5);
    for (int i = 0; i < 4; ++i)
        runStates (*painted.getSlot (i)->getModulator(), 80);
    for (int i = 0; i < 5; ++i)
    {
        render (*painted.getSlot (i));
        render (*painted.getSlot (i));
    }

    // New history values, a recoloured, a disabled and a renamed modulator.
    runStates (*painted.getSlot (0)->getModulator(), 5);
    painted.getSlot (1)->getModulator()->colour = juce::Colour (200, 30, 90);
    painted.getSlot (2)->getModulator()->enabled = false;
    painted.getSlot (3)->getModulator()->customName = "wobble";
    painted.layoutModContainers();
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (false);
    juce::Image kept[5];
    for (int i = 0; i < 5; ++i)
        kept[i] = render (*painted.getSlot (i));

    const auto fresh = rowOf();
    ASSERT_EQ (fresh->getNumSlots(), 5);
    for (int i = 0; i < 5; ++i)
    {
        auto& slot = *fresh->getSlot (i);
        EXPECT_EQ (firstDifference (kept[i], render (slot)), "") << "slot " << i;
        EXPECT_EQ (firstDifference (kept[i], offTheMessageThread ([&] { return render (slot); })), "") << "slot " << i;
    }

    // The meta panel's face, title and plate through collapsing, resizing and selecting a knob, against the panel
    // of a row just made.
    auto& panel = painted.getMetaPanel();
    ownPaint (panel);
    for (const auto& [collapsed, width, selected] : { std::tuple (false, 120, -1), std::tuple (true, 20, -1),
                                                      std::tuple (false, 120, 0), std::tuple (false, 140, 1) })
    {
        const auto another = rowOf();
        auto& other = another->getMetaPanel();
        for (auto* p : { &panel, &other })
        {
            p->collapsed = collapsed;
            p->selectedIndex = selected;
            p->setSize (width, 150);
        }
        EXPECT_EQ (firstDifference (ownPaint (panel), ownPaint (other)), "") << width << (collapsed ? " collapsed" : "");
    }
}
} // namespace rack_picture_test
