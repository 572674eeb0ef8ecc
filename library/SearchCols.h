#pragma once

#include "ui/ColorShiftingComponent.h"

#include <atomic>

class InternalPlugin;

// The result columns of a browser. They observe the browser's results tree, whose changes arrive on the
// browser's worker threads, and move every change to the message thread before touching a component. For
// now they only keep count of the changes that reached the message thread and repaint.
class SearchCols : public ColorShiftingComponent, public juce::ValueTree::Listener
{
public:
    SearchCols();
    ~SearchCols() override;

    // Makes the columns' tree refer to the results and listens to it. The caller holds the results lock.
    void setResults (const juce::ValueTree& results);
    // Forgets the results (the caller holds the results lock).
    void detachResults();

    // The reset of a new search: every tile and row goes, no pack is selected, the pack column shows ten
    // packs again.
    void removeAllTiles() { ++resets; }
    void clearSelectedPack() {}
    void resetVisibleLimit() { visibleLimit = 10; }
    void clearItems() {}

    int getVisibleLimit() const noexcept { return visibleLimit; }
    // How many tree changes have reached the message thread so far.
    int getHandledChanges() const noexcept { return handledChanges; }
    int getResets() const noexcept { return resets; }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { post(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { post(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { post(); }
    void valueTreeRedirected (juce::ValueTree&) override { post(); }

private:
    // Any thread: hands the change to the message thread.
    void post();

    juce::ValueTree results;
    int visibleLimit = 10;
    int handledChanges = 0;
    int resets = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchCols)
};
