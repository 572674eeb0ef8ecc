#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

class MidiParam;

// A modulation link's hold on its target parameter. Unlike a weak reference, its read is atomic: the audio
// thread takes the parameter inside a ModulationPass while another thread may be deleting it. The parameter
// makes its anchor when it is built and empties it before it goes (then waits for the passes that may have
// taken it), so get() returns null from then on. Copies share the anchor; copying, reading and releasing
// never lock or allocate. The audio thread only reads links that the editing side owns and releases, so the
// last release of an anchor never happens there.
class ParamHandle
{
public:
    struct Anchor : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<Anchor>;
        explicit Anchor (MidiParam* owner) noexcept : param (owner) {}
        std::atomic<MidiParam*> param;
    };

    ParamHandle() noexcept = default;
    ParamHandle (MidiParam* target);

    MidiParam* get() const noexcept { return anchor != nullptr ? anchor->param.load() : nullptr; }
    MidiParam* operator->() const noexcept { return get(); }

private:
    Anchor::Ptr anchor;
};
