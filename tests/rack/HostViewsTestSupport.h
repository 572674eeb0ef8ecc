#pragma once

#include "framework/InternalPlugin.h"
#include "framework/MySharedData.h"
#include "rack/EffectsHost.h"

#include "../ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace ql::test
{
// Lays a component out at its own size (a row that has none at 200 x 60) and paints it, children included.
inline void expectLaysOutAndPaints (juce::Component& c)
{
    if (c.getWidth() == 0 || c.getHeight() == 0)
        c.setSize (200, 60);
    c.setBounds (c.getBounds());
    EXPECT_EQ (render (c).getWidth(), c.getWidth());
}

// Panel i of the host is what check i accepts, and paints; the next index and -1 give none; activating the host
// focuses its owner.
inline void expectPanels (EffectsHost& host, const std::vector<std::function<bool (juce::Component*)>>& checks,
                          InternalPlugin& owner)
{
    defaultStyleSheet();
    ASSERT_EQ (host.getPanelNames().size(), (int)checks.size());
    for (int i = 0; i < (int)checks.size(); ++i)
    {
        SCOPED_TRACE (i);
        std::unique_ptr<juce::Component> panel (host.createPanel (i));
        ASSERT_NE (panel, nullptr);
        EXPECT_TRUE (checks[(size_t)i] (panel.get()));
        EXPECT_GT (panel->getWidth(), 0);
        EXPECT_GT (panel->getHeight(), 0);
        expectLaysOutAndPaints (*panel);
    }
    for (int index : { (int)checks.size(), -1 })
    {
        const std::unique_ptr<juce::Component> none (host.createPanel (index));
        EXPECT_EQ (none.get(), nullptr) << index;
    }

    MySharedData::getInstance()->setFocusedProcessor (nullptr);
    host.activate();
    EXPECT_EQ (MySharedData::getInstance()->getFocusedProcessor(), &owner);
}

// The host's rack rows, owned by the returned array, each laid out and painted.
inline std::unique_ptr<juce::OwnedArray<juce::Component>> makeRows (EffectsHost& host)
{
    defaultStyleSheet();
    juce::Array<juce::Component*> rows;
    host.createRowComponents (rows);
    auto owned = std::make_unique<juce::OwnedArray<juce::Component>>();
    owned->addArray (rows);
    for (auto* row : rows)
        expectLaysOutAndPaints (*row);
    return owned;
}
// Each panel of the host, at its own size, in a window of its own on the desktop, painted there within a
// bounded wait.
inline void expectPanelsPaintOnScreen (EffectsHost& host)
{
    defaultStyleSheet();
    struct Window : public juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::black);
            ++paints;
        }
        int paints = 0;
    };
    for (int i = 0; i < host.getPanelNames().size(); ++i)
    {
        SCOPED_TRACE (host.getPanelNames()[i]);
        std::unique_ptr<juce::Component> panel (host.createPanel (i));
        ASSERT_NE (panel, nullptr);
        const auto size = panel->getBounds().withZeroOrigin();
        Window window;
        window.setBounds (size.withPosition (20, 20));
        window.addAndMakeVisible (*panel);
        window.addToDesktop (0);
        window.setVisible (true);
        window.repaint();
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        while (window.paints == 0 && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        EXPECT_GT (window.paints, 0);
        EXPECT_TRUE (panel->isShowing());
        EXPECT_EQ (panel->getBounds(), size);
        window.removeFromDesktop();
        window.removeChildComponent (panel.get());
    }
}
} // namespace ql::test
