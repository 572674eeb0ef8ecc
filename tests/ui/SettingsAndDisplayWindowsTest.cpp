#include "ControlTestSupport.h"
#include "framework/UserRecord.h"
#include "support/TestProcessor.h"
#include "ui/DisplayWindow.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ql::test;

namespace
{
juce::Component* sized (int w, int h)
{
    auto* c = new juce::Component();
    c->setSize (w, h);
    return c;
}

bool isPoppedOut (juce::Component* c)
{
    return getPoppedOutWindows().contains (c);
}

// A window inside a parent that sits on the desktop, deleted (if still alive) at the end of the scope.
struct WindowInParent
{
    explicit WindowInParent (const juce::String& title = "T") : screen (parent, { 0, 0, 600, 500 })
    {
        window = new SettingsWindow (title, sized (200, 100), 1.25f);
        parent.addAndMakeVisible (window.getComponent());
    }
    ~WindowInParent() { delete window.getComponent(); }

    juce::Component parent;
    OnScreen screen;
    juce::Component::SafePointer<SettingsWindow> window;
};

struct ExitingThread : public juce::Thread
{
    ExitingThread() : juce::Thread ("exiting") {}
    void run() override
    {
        while (!threadShouldExit())
            juce::Thread::sleep (1);
        showDisplayMessage ("from an exiting thread");
        done = true;
    }
    std::atomic<bool> done { false };
};

std::vector<DisplayWindow*> displayWindowsWithText (const juce::String& text)
{
    std::vector<DisplayWindow*> found;
    for (auto* w : onDesktop<DisplayWindow>())
        if (w->getText() == text)
            found.push_back (w);
    return found;
}
} // namespace

TEST (SettingsWindow, LaysOutScaledContentTitleAndButtons)
{
    EditorShowing editor;
    WindowInParent held;
    auto& window = *held.window;

    EXPECT_EQ (window.getName(), "Settings Window");
    EXPECT_EQ (window.getTitle(), "T");
    EXPECT_EQ (window.getBounds().getWidth(), 258);
    EXPECT_EQ (window.getBounds().getHeight(), 157);
    EXPECT_EQ (window.getContent()->getBoundsInParent(), juce::Rectangle<int> (4, 28, 250, 125));
    EXPECT_EQ (window.getCloseButton().getBounds(), juce::Rectangle<int> (236, 2, 20, 20));
    EXPECT_EQ (window.getDesktopButton().getBounds(), juce::Rectangle<int> (214, 2, 20, 20));
    EXPECT_EQ (window.getCloseButton().getButtonText(), "X");
    EXPECT_EQ (window.getDesktopButton().getName(), "Desktop");
    EXPECT_TRUE (window.getDesktopButton().isVisible());

    // The window follows its content's size.
    window.getContent()->setSize (240, 100);
    EXPECT_EQ (window.getWidth(), 308);
    EXPECT_EQ (window.getHeight(), 157);
    EXPECT_EQ (window.getCloseButton().getX(), 286);

    // Without a parent there is nothing to pop out of.
    held.parent.removeChildComponent (&window);
    EXPECT_FALSE (window.getDesktopButton().isVisible());

    // It paints without a parent and inside one.
    EXPECT_FALSE (fullyTransparent (render (window)));
}

TEST (SettingsWindow, APressNearTheTopPopsItOut)
{
    EditorShowing editor;
    struct Case
    {
        int y;
        bool popsOut;
    };
    for (const auto& c : { Case { 29, true }, Case { 30, false } })
    {
        SCOPED_TRACE (c.y);
        WindowInParent held;
        auto* window = held.window.getComponent();
        const auto screenBefore = window->getScreenPosition();

        window->mouseDown (mouseAt (*window, { 2.0f, (float)c.y }, { 2.0f, (float)c.y }));

        EXPECT_EQ (window->isOnDesktop(), c.popsOut);
        EXPECT_EQ (isPoppedOut (window), c.popsOut);
        EXPECT_EQ (window->getParentComponent() == nullptr, c.popsOut);
        EXPECT_EQ (window->getDesktopButton().isVisible(), !c.popsOut);
        if (c.popsOut)
            EXPECT_EQ (window->getScreenPosition(), screenBefore);
    }
    EXPECT_TRUE (getPoppedOutWindows().isEmpty()); // deleted windows leave the list
}

TEST (SettingsWindow, PopsItselfOutOnlyWhenTheProcessIsNotInFront)
{
    EditorShowing editor;

    // No component has the focus: out it goes.
    {
        WindowInParent held;
        juce::Component::unfocusAllComponents();
        held.window->timerCallback();
        EXPECT_TRUE (held.window->isOnDesktop());
        EXPECT_FALSE (held.window->isTimerRunning());
    }

    // In front, with a focused component: it stays.
    juce::TextEditor focused;
    OnScreen focusedScreen (focused, { 700, 0, 200, 40 });
    focused.grabKeyboardFocus();
    pumpUntil ([] { return juce::Process::isForegroundProcess(); }, 2000);
    if (!juce::Process::isForegroundProcess() || !focused.hasKeyboardFocus (true))
        GTEST_SKIP() << "the X server gave this process no focus";

    WindowInParent held;
    held.window->timerCallback();
    EXPECT_FALSE (held.window->isOnDesktop());
    EXPECT_EQ (held.window->getParentComponent(), &held.parent);
}

TEST (SettingsWindow, HidingTheContentOrClosingDeletesItAfterTheCallback)
{
    EditorShowing editor;
    {
        WindowInParent held;
        juce::Component::SafePointer<juce::Component> content (held.window->getContent());
        content->setVisible (false);
        EXPECT_NE (held.window.getComponent(), nullptr); // not under the caller's stack
        pump (50);
        EXPECT_EQ (held.window.getComponent(), nullptr);
        EXPECT_EQ (content.getComponent(), nullptr);
    }
    {
        WindowInParent held;
        held.window->getCloseButton().triggerClick();
        pumpUntil ([&] { return held.window.getComponent() == nullptr; }, 2000);
        EXPECT_EQ (held.window.getComponent(), nullptr);
    }
}

TEST (SettingsWindow, ClosingPoppedOutWindowsKeepsThemAliveAndListed)
{
    EditorShowing editor;
    // Each window's own timer pops it out when this process is not in front; the second window's set-up runs
    // the message loop, so the first one's timer stops before it can pop out on its own.
    WindowInParent first;
    first.window->stopTimer();
    WindowInParent second;
    second.window->stopTimer();
    const auto before = getPoppedOutWindows().size();
    popOutToDesktop (first.window);
    popOutToDesktop (second.window);
    popOutToDesktop (second.window); // already out: nothing
    ASSERT_EQ (getPoppedOutWindows().size(), before + 2);
    EXPECT_EQ (getPoppedOutWindows()[before], first.window.getComponent());
    EXPECT_EQ (getPoppedOutWindows()[before + 1], second.window.getComponent());

    const auto putBack = [&]
    {
        first.window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        second.window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    };
    const auto bothOff = [&] { return !first.window->isOnDesktop() && !second.window->isOnDesktop(); };

    closePoppedOutWindows();
    EXPECT_TRUE (bothOff());
    EXPECT_EQ (getPoppedOutWindows().size(), before + 2);

    // A master processor going away leaves windows that are not its own where they are (another instance's).
    putBack();
    {
        PlainProcessor master;
        master.setAsMasterProcessor (true);
    }
    EXPECT_TRUE (first.window->isOnDesktop() && second.window->isOnDesktop());

    // From another thread the work is posted to the message thread.
    putBack();
    std::thread worker ([] { closePoppedOutWindows(); });
    worker.join();
    EXPECT_TRUE (first.window->isOnDesktop()); // nothing touched off the message thread
    EXPECT_TRUE (pumpUntil (bothOff, 2000));
    EXPECT_NE (first.window.getComponent(), nullptr);
    EXPECT_NE (second.window.getComponent(), nullptr);
    EXPECT_EQ (getPoppedOutWindows().size(), before + 2);
}

TEST (Screen, APressOnTheBackdropClosesItAndThePointerGoesOnElsewhere)
{
    // A press on the dimmed backdrop closes the screen while the button is still down; the release and drags that
    // follow have no window to go to, and the next click on another window lands as usual.
    auto* panel = sized (200, 100);
    showInScreen (panel, "Closing");
    juce::Component::SafePointer<juce::Component> screen (panel->getTopLevelComponent());
    ASSERT_NE (dynamic_cast<Screen*> (screen.getComponent()), nullptr);

    PeerMouse mouse (*screen);
    mouse.press (5.0f, 5.0f);
    ASSERT_TRUE (pumpUntil ([&] { return screen == nullptr; }));
    EXPECT_TRUE (mouse.isWindowGone());
    mouse.drag (20.0f, 20.0f);
    mouse.release (20.0f, 20.0f);

    juce::TextButton button ("Other");
    int clicks = 0;
    button.onClick = [&clicks] { ++clicks; };
    OnScreen shown (button, { 50, 50, 120, 40 });
    PeerMouse (button).click (60.0f, 20.0f);
    EXPECT_EQ (clicks, 1);
}

TEST (DisplayWindow, IsCentredShownAtTheFirstTickAndGoesAfterItsFade)
{
    EditorShowing editor;
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

    juce::Component::SafePointer<DisplayWindow> window (new DisplayWindow ("0123456789"));
    EXPECT_EQ (window->getWidth(), 230);
    EXPECT_EQ (window->getHeight(), 60);
    EXPECT_EQ (window->getBounds().getCentre(), area.getCentre());
    EXPECT_FALSE (window->isOnDesktop());
    EXPECT_FALSE (window->getWantsKeyboardFocus());

    const auto start = juce::Time::getMillisecondCounter();
    // Waits are for events, with caps far above what a loaded machine needs: only the fade's least length is timed.
    ASSERT_TRUE (pumpUntil ([&] { return window != nullptr && window->isOnDesktop(); }, 60000));
    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    EXPECT_NE (peer->getStyleFlags() & juce::ComponentPeer::windowIgnoresKeyPresses, 0);

    // It shrinks about its centre while it fades, then deletes itself.
    ASSERT_TRUE (pumpUntil ([&] { return window == nullptr || window->getWidth() < 230; }, 60000));
    ASSERT_NE (window.getComponent(), nullptr);
    EXPECT_LT (window->getWidth(), 230);
    EXPECT_NEAR (window->getBounds().getCentreX(), area.getCentreX(), 2);
    EXPECT_TRUE (pumpUntil ([&] { return window.getComponent() == nullptr; }, 60000));
    const auto elapsed = juce::Time::getMillisecondCounter() - start;
    EXPECT_GE (elapsed, 1900u);

    // A long text never gives a window wider than the main display.
    std::unique_ptr<DisplayWindow> wide (new DisplayWindow (juce::String::repeatedString ("x", 3000)));
    EXPECT_LE (wide->getWidth(), area.getWidth());
    EXPECT_FALSE (fullyTransparent (render (*wide)));
    wide->stopTimer();
}

TEST (DisplayWindow, MessagesFromWorkersArePostedAndExitingThreadsShowNothing)
{
    EditorShowing editor;
    clearShownDisplayMessages();

    std::atomic<bool> returned { false };
    auto worker = std::thread ([&] {
        showDisplayMessage ("from a worker");
        returned = true;
    });
    worker.join(); // the message loop does not run meanwhile: the call must not wait for it
    EXPECT_TRUE (returned);
    EXPECT_TRUE (getShownDisplayMessages().isEmpty());
    EXPECT_TRUE (pumpUntil ([] { return getShownDisplayMessages().contains ("from a worker"); }, 2000));
    EXPECT_TRUE (pumpUntil ([] { return !displayWindowsWithText ("from a worker").empty(); }, 2000));

    ExitingThread exiting;
    exiting.startThread();
    exiting.signalThreadShouldExit();
    exiting.waitForThreadToExit (5000);
    EXPECT_TRUE (exiting.done);
    pump (200);
    EXPECT_FALSE (getShownDisplayMessages().contains ("from an exiting thread"));
    EXPECT_TRUE (displayWindowsWithText ("from an exiting thread").empty());
    clearShownDisplayMessages();
}

TEST (DisplayWindow, AMessageNeitherBuildsNorKeepsTheSharedState)
{
    if (MySharedData::getInstanceIfAlive() != nullptr)
        GTEST_SKIP() << "an earlier test of this process still holds the shared state";

    // Building the shared state would reload the user record from its file, wiping a signed-in record.
    auto record = getProcessUserRecord();
    record.setProperty ("id", 42, nullptr);
    clearShownDisplayMessages();
    showDisplayMessage ("with nothing shared");
    EXPECT_TRUE (pumpUntil ([] { return !displayWindowsWithText ("with nothing shared").empty(); }, 2000));
    EXPECT_EQ (MySharedData::getInstanceIfAlive(), nullptr);
    EXPECT_EQ ((int)record.getProperty ("id", -1), 42);
    record.removeProperty ("id", nullptr);

    // With the shared state alive, an open message adds no holder: it goes with its last real holder.
    std::weak_ptr<MySharedData> weak;
    {
        auto shared = MySharedData::getInstance();
        weak = shared;
        const auto holders = shared.use_count();
        showDisplayMessage ("while shared");
        ASSERT_TRUE (pumpUntil ([] { return !displayWindowsWithText ("while shared").empty(); }, 2000));
        EXPECT_EQ (shared.use_count(), holders);
    }
    EXPECT_TRUE (weak.expired());
    EXPECT_FALSE (displayWindowsWithText ("while shared").empty());
    clearShownDisplayMessages();
}
