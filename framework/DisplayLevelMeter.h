#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <vector>

// The level meter a strip shows, for one channel: the mean of the signed samples, the RMS and the largest
// magnitude over the last `window` samples (1024 unless changed), the same window as LevelMeter's.
//
// The audio thread pushes blocks. The samples are summed in chunks of `chunkLength` that start at whole
// multiples of it (one vectorised pass over the block), and after each block the window's figures are read
// from the chunks it covers whole, plus a scan of the part of its oldest chunk inside it: O(window / chunk)
// additions and at most one chunk's scan per block, whatever the block's length. The largest magnitude is
// exact; the sums are rounded per chunk in single precision, so they differ from a sample-by-sample double sum
// only in the last bits of the float result. A non-finite sample counts as silence.
//
// Any thread may read the three results, which are published after each push (a reading taken during an
// update may mix old and new values). setWindowLength allocates beyond the reserved capacity: call it then
// while no audio thread pushes into this meter.
class DisplayLevelMeter
{
public:
    static constexpr int defaultWindow = 1024;
    static constexpr int chunkLength = 64;

    DisplayLevelMeter();

    // Ignored when n equals the window or n <= 0. Otherwise the meter starts afresh with the new window.
    void setWindowLength (int n);
    // Makes room for windows up to maxWindow samples, so that setWindowLength within it allocates nothing.
    // Allocates: call it while no audio thread pushes into this meter. The window and its content are kept.
    void reserve (int maxWindow);
    int getWindowLength() const noexcept { return window; }

    void pushSample (float x) noexcept;
    void pushBlock (const float* samples, int count) noexcept;
    // Multiplies the samples by gain in place (each product as a plain multiply gives it) and pushes the products,
    // in one pass over them.
    void pushScaledBlock (float* samples, float gain, int count) noexcept;

    template <bool scaled>
    using Source = std::conditional_t<scaled, float*, const float*>;

    // As LevelMeter's: getPeak is the mean of the signed samples, getAverage the RMS and getHistoryValue the
    // largest magnitude inside the window.
    float getPeak() const noexcept { return publishedMean.load (std::memory_order_relaxed); }
    float getAverage() const noexcept { return publishedRms.load (std::memory_order_relaxed); }
    float getHistoryValue() const noexcept { return publishedPeak.load (std::memory_order_relaxed); }

private:
    struct Chunk
    {
        double sum = 0.0, squares = 0.0;
        float largest = 0.0f;
    };

    static int ringLengthFor (int window) noexcept;
    template <bool scaled>
    void pushRuns (Source<scaled> source, int count, float gain) noexcept;
    void publish() noexcept;

    std::vector<float> samples; // the last samples (non-finite ones as 0), ringLength of them in use
    std::vector<Chunk> chunks;  // the chunks those samples fall in, ringLength / chunkLength of them in use
    int ringLength = 0;
    int window = 0;
    std::int64_t written = 0; // samples pushed since the meter started afresh

    std::atomic<float> publishedMean{0.0f}, publishedRms{0.0f}, publishedPeak{0.0f};
};
