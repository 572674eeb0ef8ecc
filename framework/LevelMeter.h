#pragma once

#include <atomic>
#include <vector>

// A sliding-window level meter for one channel: the running mean of the signed samples, the RMS and the
// largest magnitude over the last `window` samples (1024 unless changed).
//
// The audio thread pushes samples; any thread may read the three results, which are published after each
// push (a reading taken during an update may mix old and new values). setWindowLength allocates beyond the
// reserved capacity: call it then while no audio thread pushes into this meter.
class LevelMeter
{
public:
    static constexpr int defaultWindow = 1024;

    LevelMeter();

    // Ignored when n equals the window or n <= 0. Otherwise the meter starts afresh with the new window.
    void setWindowLength (int n);
    // Makes room for windows up to maxWindow samples, so that setWindowLength within it allocates nothing.
    // Allocates: call it while no audio thread pushes into this meter. The window and its content are kept.
    void reserve (int maxWindow);
    int getWindowLength() const noexcept { return window; }

    void pushSample (float x) noexcept;
    void pushBlock (const float* samples, int count) noexcept;

    // The names are historical: getPeak is the mean of the signed samples, getAverage the RMS and
    // getHistoryValue the largest magnitude inside the window.
    float getPeak() const noexcept { return (float)publishedMean.load (std::memory_order_relaxed); }
    float getAverage() const noexcept { return (float)publishedRms.load (std::memory_order_relaxed); }
    float getHistoryValue() const noexcept { return publishedPeak.load (std::memory_order_relaxed); }

private:
    void completeHalf (int start) noexcept;
    float windowMaximum() const noexcept;
    void publish() noexcept;

    std::vector<float> samples;   // ring of the last samples, twice the window
    std::vector<float> suffixMax; // per ring index: the largest magnitude from there to the end of its half
    int position = 0;             // next write position in the rings
    int window = 0;
    double sumOfSquares = 0.0; // running sum of the squares inside the window
    float prefixMax = 0.0f;    // the largest magnitude written so far in the current half
    double rms = 0.0;
    double mean = 0.0;

    std::atomic<double> publishedMean{0.0}, publishedRms{0.0};
    std::atomic<float> publishedPeak{0.0f};
};
