#include "framework/LevelMeter.h"

#include <algorithm>
#include <cmath>

LevelMeter::LevelMeter()
{
    setWindowLength (defaultWindow);
}

void LevelMeter::setWindowLength (int n)
{
    if (n == window || n <= 0)
        return;

    window = n;
    position = 0;
    head = tail = 0;
    sumOfSquares = 0.0;
    mean = 0.0;
    rms = 0.0;
    peakIndex = 0;

    const auto capacity = (size_t)n * 2;
    if (samples.size() < capacity)
    {
        samples.resize (capacity);
        squares.resize (capacity);
        order.resize (capacity);
    }

    std::fill (samples.begin(), samples.end(), 0.0f);
    std::fill (squares.begin(), squares.end(), 0.0);
    publish();
}

void LevelMeter::step (float x) noexcept
{
    // The rings may be larger than twice the window after the window shrank; only 2W entries are used.
    const int capacity = window * 2;
    int leaving = position - window;
    if (leaving < 0)
        leaving += capacity;

    const auto w = (double)window;
    mean += (double)x / w - (double)samples[(size_t)leaving] / w;
    samples[(size_t)position] = x;

    const auto square = (double)x * (double)x;
    sumOfSquares = std::max (0.0, sumOfSquares - squares[(size_t)leaving] + square);
    squares[(size_t)position] = square;

    // Running maximum of the magnitudes: a queue of indices whose magnitudes fall from front to back.
    if (head != tail && order[(size_t)head] == leaving)
        head = (head + 1) % capacity;

    const auto magnitude = std::abs (x);
    while (head != tail)
    {
        const int last = (tail + capacity - 1) % capacity;
        if (std::abs (samples[(size_t)order[(size_t)last]]) > magnitude)
            break;
        tail = last;
    }

    order[(size_t)tail] = position;
    tail = (tail + 1) % capacity;

    peakIndex = order[(size_t)head];
    position = (position + 1) % capacity;
}

float LevelMeter::magnitudeAtPeak() const noexcept
{
    if (peakIndex < 0 || peakIndex >= window * 2 || (size_t)peakIndex >= samples.size())
        return 0.0f;
    return std::abs (samples[(size_t)peakIndex]);
}

void LevelMeter::publish() noexcept
{
    rms = window > 0 ? std::sqrt (std::max (sumOfSquares, 0.0) / (double)window) : 0.0;
    publishedMean.store (mean, std::memory_order_relaxed);
    publishedRms.store (rms, std::memory_order_relaxed);
    publishedPeak.store (magnitudeAtPeak(), std::memory_order_relaxed);
}

void LevelMeter::pushSample (float x) noexcept
{
    if (window <= 0 || samples.empty())
        return;

    step (x);
    publish();
}

void LevelMeter::pushBlock (const float* source, int count) noexcept
{
    if (window <= 0 || samples.empty() || source == nullptr || count <= 0)
        return;

    for (int i = 0; i < count; ++i)
        step (source[i]);

    publish();
}
