#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

// The user-interface part of the process-wide shared state: the editor-visible flag, the "No Graph
// Painting" switch, the shared edge-fade template and the default look-and-feel. Fetched through a weak
// cache like the rest of the shared state, so it lives while any holder keeps it.
//
// These members belong to MySharedData; they live here until that object is in place, and move into it
// unchanged (same names, same behaviour).
class SharedUiState
{
public:
    SharedUiState();

    static std::shared_ptr<SharedUiState> getInstance();

    // Makes a StyleSheet JUCE's default look-and-feel unless the default already is one, or the code runs
    // inside Apple's validation tool. Only ever on the message thread: from another thread it posts itself
    // there when a message manager exists, and otherwise does nothing.
    void ensureStyleSheet();

    // Raised by an editor frame's paint, cleared when its parent hierarchy changes.
    std::atomic<bool> editorVisible { false };
    // "No Graph Painting": while on, the repaint proxies do nothing.
    std::atomic<bool> noGraphPainting { false };
    // The shared edge-fade mask: 128 x 128, single channel, opaque in the middle and fading to its edges.
    juce::Image fadeTemplate;

    static juce::Image makeFadeTemplate();
    static bool isRunningInsideAuval();
};
