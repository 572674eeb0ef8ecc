#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>

// A colour that one thread may set while others read it (the audio thread tints a control the window draws):
// kept as one packed ARGB word, so a reader never sees half of a write.
class AtomicColour
{
public:
    AtomicColour (juce::Colour c = {}) noexcept : argb (c.getARGB()) {}
    AtomicColour (const AtomicColour& other) noexcept : argb (other.get().getARGB()) {}

    AtomicColour& operator= (juce::Colour c) noexcept
    {
        argb.store (c.getARGB(), std::memory_order_relaxed);
        return *this;
    }
    AtomicColour& operator= (const AtomicColour& other) noexcept { return *this = other.get(); }

    juce::Colour get() const noexcept { return juce::Colour (argb.load (std::memory_order_relaxed)); }
    operator juce::Colour() const noexcept { return get(); }

    friend bool operator== (const AtomicColour& a, juce::Colour b) noexcept { return a.get() == b; }
    friend bool operator!= (const AtomicColour& a, juce::Colour b) noexcept { return a.get() != b; }

private:
    std::atomic<juce::uint32> argb;
};
