#pragma once

#include "UiTestSupport.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "support/PumpUntil.h"
#include "support/TestProcessor.h"
#include "ui/QL_Slider.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace ql::test
{
inline void pump (int ms = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// A mouse event on a component at a local position, with the press at downAt.
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt,
                                 juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                 bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, downAt, now, 1, dragged);
}

// Held keys and buttons as JUCE reads them now; restored when the scope ends.
struct HeldModifiers
{
    explicit HeldModifiers (juce::ModifierKeys mods) : previous (juce::ModifierKeys::currentModifiers)
    {
        juce::ModifierKeys::currentModifiers = mods;
    }
    ~HeldModifiers() { juce::ModifierKeys::currentModifiers = previous; }
    juce::ModifierKeys previous;
};

// Counts the host-visible change gestures of a parameter.
struct GestureCounter : public juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& p) : param (p) { param.addListener (this); }
    ~GestureCounter() override { param.removeListener (this); }
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
    juce::AudioProcessorParameter& param;
    int begins = 0, ends = 0;
};

// A processor whose parameters the host knows (so gestures reach listeners): one plain 0..1 parameter at 0.2.
struct ControlProcessor : public PlainProcessor
{
    ControlProcessor()
    {
        amount = params.add (new MidiParam ("Amount", juce::NormalisableRange<float> (0.0f, 1.0f)));
        amount->setPlainValue (0.2f);
        registerParameters();
    }
    MidiParam& param() { return *amount; }
    MidiParam* amount = nullptr;
};

// A slider whose menus and pointer returns are recorded instead of reaching the windowing system.
struct TestSlider : public QL_Slider
{
    using QL_Slider::QL_Slider;

    void showMenu (juce::PopupMenu menu, MenuHandler handler) override
    {
        shownMenus.push_back (std::move (menu));
        handlers.push_back (handler);
    }
    void movePointerTo (juce::Point<float> p) override { pointerReturns.push_back (p); }

    std::vector<juce::PopupMenu> shownMenus;
    std::vector<MenuHandler> handlers;
    std::vector<juce::Point<float>> pointerReturns;
};

// The ids and texts of a menu's top level, in order (0 for separators and headers).
struct MenuEntry
{
    int id;
    juce::String text;
    bool ticked;
    bool isSubMenu;
};

inline std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> out;
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
    {
        const auto& item = it.getItem();
        out.push_back ({ item.itemID, item.text, item.isTicked, item.subMenu != nullptr });
    }
    return out;
}

inline const juce::PopupMenu* findSubMenu (const juce::PopupMenu& menu, const juce::String& name)
{
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
        if (it.getItem().text == name && it.getItem().subMenu != nullptr)
            return it.getItem().subMenu.get();
    return nullptr;
}

inline std::vector<int> allIdsOf (const juce::PopupMenu& menu)
{
    std::vector<int> ids;
    juce::PopupMenu::MenuItemIterator it (menu, true);
    while (it.next())
        if (it.getItem().itemID != 0)
            ids.push_back (it.getItem().itemID);
    return ids;
}

// Shared state raised as an editor that has painted, so controls refresh and paint; lowered afterwards.
struct EditorShowing
{
    EditorShowing() : shared (MySharedData::getInstance())
    {
        defaultStyleSheet();
        shared->editorVisible = true;
        shared->editorHasPainted = true;
        shared->linkMode = false;
    }
    ~EditorShowing()
    {
        shared->editorVisible = false;
        shared->editorHasPainted = false;
        shared->linkMode = false;
        shared->lastTouchedParam = nullptr;
        shared->setSelectedMod (nullptr);
    }
    std::shared_ptr<MySharedData> shared;
};

// The first component of a type in a tree of components, the root included; null when there is none.
template <typename T> T* findChild (juce::Component& root)
{
    if (auto* found = dynamic_cast<T*> (&root))
        return found;
    for (auto* child : root.getChildren())
        if (auto* found = findChild<T> (*child))
            return found;
    return nullptr;
}

// The first QL_Slider bound to the parameter in a tree of components, the root included; null when there is none.
inline QL_Slider* findKnobFor (juce::Component& root, const MidiParam& param)
{
    if (auto* slider = dynamic_cast<QL_Slider*> (&root); slider != nullptr && slider->getParam() == &param)
        return slider;
    for (auto* child : root.getChildren())
        if (auto* found = findKnobFor (*child, param))
            return found;
    return nullptr;
}

// The desktop's top-level components of a type.
template <typename T> std::vector<T*> onDesktop()
{
    std::vector<T*> found;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = dynamic_cast<T*> (desktop.getComponent (i)))
            found.push_back (c);
    return found;
}

// The components of a type that show now, on the desktop or inside a window on it (a tooltip window lives in either).
template <typename T> std::vector<T*> showingAnywhere()
{
    std::vector<T*> found;
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        if (auto* t = dynamic_cast<T*> (&c); t != nullptr && c.isShowing())
            found.push_back (t);
        for (auto* child : c.getChildren())
            visit (*child);
    };
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        visit (*desktop.getComponent (i));
    return found;
}

// Mouse input through a desktop window's peer, so JUCE finds the component under the pointer itself. Positions
// are in the window's own coordinates; every event gets its own, later time. A window may delete itself while
// the message loop runs between two events (a screen closes when its backdrop is pressed): events for a window
// that is gone go nowhere, as a user's do, and the test goes on to see what that left.
struct PeerMouse
{
    explicit PeerMouse (juce::Component& w) : window (&w) {}

    bool isWindowGone() const { return window == nullptr; }

    void send (juce::Point<float> at, juce::ModifierKeys mods)
    {
        if (window == nullptr)
            return;
        auto* peer = window->getPeer();
        ASSERT_NE (peer, nullptr);
        time += 20;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, time);
    }
    void move (float x, float y) { send ({ x, y }, juce::ModifierKeys()); }
    void press (float x, float y)
    {
        move (x, y);
        send ({ x, y }, juce::ModifierKeys::leftButtonModifier);
    }
    void drag (float x, float y) { send ({ x, y }, juce::ModifierKeys::leftButtonModifier); }
    void release (float x, float y) { send ({ x, y }, juce::ModifierKeys()); }
    void click (float x, float y)
    {
        press (x, y);
        release (x, y);
    }

    juce::Component::SafePointer<juce::Component> window;
    juce::int64 time = juce::Time::currentTimeMillis();
};

// A mouse press or release on a component, delivered through its window's peer as the system delivers it.
inline void mouseThroughPeer (juce::Component& target, bool down)
{
    auto* peer = target.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto at = peer->getComponent().getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
    const auto mods = down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
}

// A component on the desktop (as a top-level window) for as long as the scope lasts.
struct OnScreen
{
    OnScreen (juce::Component& c, juce::Rectangle<int> bounds) : component (c)
    {
        component.setBounds (bounds);
        component.addToDesktop (0);
        component.setVisible (true);
        pump (50);
    }
    ~OnScreen() { component.removeFromDesktop(); }
    juce::Component& component;
};
} // namespace ql::test
