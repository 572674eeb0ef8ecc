#pragma once

#include <array>
#include <vector>

// The process-wide table of eleven band-limited step residuals and their integrals (ramp residuals), one per
// octave of bandwidth. Built once on first access; read-only afterwards. Build it off the audio thread (the
// waveform source touches it from its constructor).
class BlepTable
{
public:
    static constexpr int numEntries = 11;
    static constexpr float oversampleFactor = 4.0f;

    struct Entry
    {
        std::vector<float> step; // resampled step residual, faded out over its last tenth
        std::vector<float> ramp; // running integral of step, its end pinned to 0
        int length = 0;
    };

    using Entries = std::array<Entry, numEntries>;

    // The entries of the shared table (built on first call).
    static const Entries& get();

    // Builds a fresh set of entries (what get() does once).
    static Entries build();

    // Cutoff of entry i: 0.9 halved per entry (0.112 rather than 0.1125 for entry 3).
    static constexpr std::array<float, numEntries> cutoffs { 0.9f,   0.45f,   0.225f,   0.112f,   0.056f,   0.028f,
                                                            0.014f, 0.007f, 0.0035f, 0.00175f, 0.000875f };

    // First faded sample of an entry of length e.
    static int fadeStart (int length) noexcept { return (int) (0.9 * length); }
};
