#pragma once

#include <cstddef>
#include <vector>

// A set of band-limited single-cycle tables: 11 band-limit levels, each of `columns` tables (one per skew) of
// `length` samples, level-major: sample s of column c at level l lies at ((l * columns + c) * length + s).
// Level 0 keeps the full band; level l keeps the harmonics up to 1024 >> l. Immutable once published.
struct WavetableGrid
{
    static constexpr int numLevels = 11;
    static constexpr int defaultLength = 2048;

    std::vector<float> samples;
    int length = defaultLength;
    int columns = 0;
    bool ready = false;

    const float* getRow (int level, int column) const noexcept
    {
        return samples.data() + ((std::size_t) level * (std::size_t) columns + (std::size_t) column) * (std::size_t) length;
    }

    float* getRow (int level, int column) noexcept
    {
        return samples.data() + ((std::size_t) level * (std::size_t) columns + (std::size_t) column) * (std::size_t) length;
    }
};
