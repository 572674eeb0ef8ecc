// A host's state blob through the instrument as a host hands it over: it loads without harm, the state saved
// after the load survives a second load unchanged, and a block after it gives finite output.
#include "FuzzTarget.h"

#include "deck/Turntable.h"
#include "app/QuillonProcessor.h"

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace state_fuzz
{

namespace
{
void loadAndSettle (QuillonProcessor& p, const void* data, size_t size)
{
    p.suspendProcessing (true);
    p.setStateInformation (data, (int) size);
    ql::fuzz::settle (p);
    p.suspendProcessing (false);
}

int fuzzState (const std::uint8_t* data, std::size_t size)
{
    auto& p = ql::fuzz::processor();
    loadAndSettle (p, data, size);

    // A load sets the deck's performance state (in sync, no slicing, no touch), and an unreadable blob changes
    // nothing, so the fixed point is taken after one load of what the instrument saves. Saved and loaded again
    // before any block runs: a block may move the deck (off speed means out of sync).
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    loadAndSettle (p, saved.getData(), saved.getSize());
    juce::MemoryBlock first;
    p.getStateInformation (first);
    loadAndSettle (p, first.getData(), first.getSize());
    juce::MemoryBlock again;
    p.getStateInformation (again);
    QL_FUZZ_CHECK (first == again);

    QL_FUZZ_CHECK (ql::fuzz::processOneBlock (p, {}));
    return 0;
}

const ql::fuzz::Registration registration ("state", fuzzState);

const ql::fuzz::SeedRegistration seeds ("state", [] (const juce::File& folder) {
    auto& p = ql::fuzz::processor();
    juce::MemoryBlock fresh;
    p.getStateInformation (fresh);
    folder.getChildFile ("fresh.state").replaceWithData (fresh.getData(), fresh.getSize());
    ql::fuzz::writeDamagedCopies (folder, "fresh.state", fresh);

    // A moved deck and a second modulator.
    p.getDeck().getParam (Turntable::playSpeedParam).setPlainValue (3.0f);
    p.getDeck().getParam (Turntable::slipModeParam).setPlainValue (0.0f);
    juce::MemoryBlock moved;
    p.getStateInformation (moved);
    folder.getChildFile ("moved.state").replaceWithData (moved.getData(), moved.getSize());
    folder.getChildFile ("empty.state").replaceWithData ("", 0);
});
} // namespace
} // namespace state_fuzz
