#include "library/SearchCols.h"

SearchCols::SearchCols() = default;

SearchCols::~SearchCols()
{
    results.removeListener (this);
}

void SearchCols::setResults (const juce::ValueTree& tree)
{
    results.removeListener (this);
    results = tree;
    results.addListener (this);
}

void SearchCols::detachResults()
{
    results.removeListener (this);
    results = juce::ValueTree();
}

void SearchCols::post()
{
    juce::Component::SafePointer<SearchCols> self (this);
    juce::MessageManager::callAsync (
        [self]
        {
            if (self == nullptr)
                return;
            ++self->handledChanges;
            self->repaint();
        });
}
