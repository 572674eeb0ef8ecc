#pragma once

#include "framework/MySharedData.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// What the view benchmarks share: the shared state of a shown editor, a component on a desktop window of its
// own (so that it counts as showing), and one frame painted into an image with the software renderer.

// The shared state as while an editor is shown and has painted once. Views skip costly work in the first half
// second after start-up, so this waits until it has passed.
struct ShownEditorState
{
    ShownEditorState()
    {
        shared->ensureStyleSheet();
        shared->editorVisible = true;
        shared->editorHasPainted = true;
        while (juce::Time::getApproximateMillisecondCounter() <= 500)
            juce::Thread::sleep (10);
    }
    ~ShownEditorState()
    {
        shared->editorVisible = false;
        shared->editorHasPainted = false;
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
};

// Puts a component on the desktop at (50, 50) with the given size for the scope.
struct OnDesktop
{
    OnDesktop (juce::Component& c, int w, int h) : component (c)
    {
        component.setBounds (50, 50, w, h);
        component.addToDesktop (0);
        component.setVisible (true);
    }
    ~OnDesktop() { component.removeFromDesktop(); }
    juce::Component& component;
};

inline void paintInto (juce::Component& c, juce::Image& image)
{
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
}

// False, with the benchmark marked as skipped, where there is no X display to put windows on.
inline bool hasDisplay (benchmark::State& state)
{
    if (! juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        return true;
    state.SkipWithError ("needs an X display");
    return false;
}
