/*
 * Renders band-limited wavetables on a background thread and hands them out by name. A request
 * waits in a queue guarded by queueLock; run() takes it out, renders with no lock held, stores the
 * grid under tablesLock and broadcasts a change, after which lookups find it in place of the
 * placeholder. Rendering takes two passes: each column's warped and filtered cycle becomes level
 * 0, and the other levels are cut from that row's spectrum. getInstance() has the thread started
 * from the message loop, so earlier requests stay queued until then.
 */
#include "ui/WavetableManager.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
constexpr double twoPi = juce::MathConstants<double>::twoPi;
// The transform size is 2 to this power, 2048, and must equal tableLength.
constexpr int fftOrder = 11;
constexpr int maxCorrectionsPerCycle = 16;

// fmod keeps the sign of x, so a negative remainder is moved up one turn: -1 becomes about 5.28.
double wrapPhase (double x)
{
    x = std::fmod (x, twoPi);
    return x < 0.0 ? x + twoPi : x;
}

// Raised-cosine fade: 1 at m = 0 falling to 0 at m = width.
float fade (int m, int width) { return (float) ((std::cos (pi * m / width) + 1.0) * 0.5); }

void clearBin (float* spectrum, int bin) { spectrum[2 * bin] = spectrum[2 * bin + 1] = 0.0f; }

void scaleBin (float* spectrum, int bin, float gain)
{
    spectrum[2 * bin] *= gain;
    spectrum[2 * bin + 1] *= gain;
}

// Time-domain smoothing of the discontinuities at the warped phase pi: the square's step of -2 and the
// triangle's slope change of -1/256. u and w are the warped phases of samples k - 1 and k.
void addStepCorrection (int waveType, float* row, int length, int k, double u, double w)
{
    const auto t = (pi - u) / (w - u); // in (0, 1]: the crossing lies after sample k - 1, at or before k
    const auto i = k - 1;
    // With k = 1 the index i - 1 is -1; writes outside the row are dropped, not wrapped to its
    // other end.
    auto add = [row, length] (int index, double value) {
        if (index >= 0 && index < length)
            row[index] += (float) value;
    };

    if (waveType == 4)
    {
        const auto height = -2.0;
        add (i, t * t / 2.0 * height);
        add (i + 1, (t - t * t / 2.0 - 0.5) * height);
    }
    else if (waveType == 3)
    {
        const auto amount = -1.0 / 256.0;
        const auto s = t + 1.0;
        add (i - 1, (t - 1.0) * (t - 1.0) * (t - 1.0) / 6.0 * amount);
        add (i, (t * t / 2.0 - t * t * t / 3.0 + t / 2.0 + 1.0 / 6.0) * amount);
        add (i + 1, (s * s * s / 6.0 - s * s + s + 1.0 / 3.0) * amount);
    }
}
} // namespace

WavetableManager::WavetableManager() : juce::Thread ("WavetableRenderThread"), defaultGrid (makePlaceholder())
{
    // Create the weak-reference master here, on the constructing thread, so later references only share it.
    juce::WeakReference<WavetableManager> self (this);
    juce::ignoreUnused (self);
}

WavetableManager::~WavetableManager()
{
    // Cleared before the thread is stopped, so that a start message still pending finds no manager
    // and cannot start the thread again.
    masterReference.clear();
    stopThread (1000);
}

std::shared_ptr<WavetableManager> WavetableManager::getInstance()
{
    static WavetableManager instance;
    instance.startWhenSafe();
    // The empty deleter keeps the last holder from deleting the static object; equally, holding
    // this pointer does not prolong the manager's life.
    return std::shared_ptr<WavetableManager> (&instance, [] (WavetableManager*) {});
}

void WavetableManager::startWhenSafe()
{
    // The exchange lets exactly one of several concurrent callers go on to post the message.
    if (started.exchange (true))
        return;

    juce::WeakReference<WavetableManager> weak (this);
    juce::MessageManager::callAsync ([weak] {
        if (auto* manager = weak.get())
            if (! manager->isThreadRunning())
                manager->startThread (juce::Thread::Priority::background);
    });
}

void WavetableManager::requestWavetable (int waveType)
{
    WavetableRequest request;
    request.name = keyFor (waveType);
    request.waveType = waveType;
    enqueue (request);
}

void WavetableManager::enqueue (const WavetableRequest& request)
{
    {
        const juce::ScopedReadLock readLock (tablesLock);
        if (tables.find (request.name) != tables.end())
            return;

        // The lock order is tablesLock, then queueLock. run() never holds both at once, so the two
        // cannot deadlock; new code must keep this order.
        const juce::ScopedLock queueGuard (queueLock);
        if (std::find (queue.begin(), queue.end(), request) != queue.end())
            return;
        queue.push_back (request);
    }
    notify();
}

WavetableManager::GridPtr WavetableManager::findWavetable (const juce::String& key) const
{
    const juce::ScopedReadLock readLock (tablesLock);
    const auto found = tables.find (key);
    // The pointer is copied under the lock, so the caller's grid stays alive even if the map entry
    // is replaced later.
    return found != tables.end() ? found->second : defaultGrid;
}

int WavetableManager::getNumQueuedRequests() const
{
    const juce::ScopedLock queueGuard (queueLock);
    // A request being rendered has already left the queue and is not counted.
    return (int) queue.size();
}

WavetableManager::GridPtr WavetableManager::makePlaceholder()
{
    auto grid = std::make_shared<WavetableGrid>();
    grid->length = tableLength;
    // Callers must take the column count from the grid: getRow checks nothing, and column 1 at
    // level 10 would already point past these samples.
    grid->columns = 1;
    grid->samples.resize ((size_t) (WavetableGrid::numLevels * tableLength));
    for (int level = 0; level < WavetableGrid::numLevels; ++level)
    {
        auto* row = grid->getRow (level, 0);
        for (int s = 0; s < tableLength; ++s)
            row[s] = (float) std::sin (twoPi * s / tableLength);
    }
    grid->ready = false;
    return grid;
}

void WavetableManager::run()
{
    while (! threadShouldExit())
    {
        WavetableRequest request;
        bool haveRequest = false;
        {
            const juce::ScopedLock queueGuard (queueLock);
            if (! queue.empty())
            {
                request = queue.front();
                queue.erase (queue.begin());
                haveRequest = true;
            }
        }

        if (! haveRequest)
        {
            // Ends early when enqueue() notifies or the thread is told to stop; a notification
            // sent just before the wait is not lost.
            wait (500);
            continue;
        }

        std::shared_ptr<WavetableGrid> grid;
        if (request.algorithmic)
        {
            grid = renderWavetable (request.waveType, renderRandom, this);
        }
        else
        {
            grid = std::make_shared<WavetableGrid>();
            grid->ready = true;
        }

        {
            // The lock covers only the map store, so lookups never wait for a whole render.
            const juce::ScopedWriteLock writeLock (tablesLock);
            tables[request.name] = std::move (grid);
        }
        sendChangeMessage();
    }
}

double WavetableManager::tableShape (int waveType, double x, juce::Random& random)
{
    switch (waveType)
    {
        case 0: return std::sin (x);
        case 1: return -(std::fmod (x + pi, twoPi) / pi - 1.0);
        case 2: return std::fmod (x + pi, twoPi) / pi - 1.0;
        case 3:
        {
            // The quarter-cycle shift starts the triangle at zero like the sine: x = 0 gives q =
            // 0.25 and value 0, x = pi/2 gives q = 0.5 and value 1.
            const auto q = std::fmod (x + pi / 2.0, twoPi) / twoPi;
            return q < 0.5 ? 4.0 * q - 1.0 : 3.0 - 4.0 * q;
        }
        case 4: return x < pi ? 1.0 : -1.0;
        case 5: return random.nextFloat() * 2.0f - 1.0f;
        default: return 0.0;
    }
}

std::shared_ptr<WavetableGrid> WavetableManager::renderWavetable (int waveType, juce::Random& random,
                                                                  const juce::Thread* thread)
{
    auto grid = std::make_shared<WavetableGrid>();
    grid->length = tableLength;
    grid->columns = numColumns;
    grid->samples.assign ((size_t) (WavetableGrid::numLevels * numColumns * tableLength), 0.0f);

    auto shouldStop = [thread] { return thread != nullptr && thread->threadShouldExit(); };

    juce::dsp::FFT fft (fftOrder);
    // The real-only transform works in place on interleaved complex values and needs twice the
    // table length.
    std::vector<float> spectrum ((size_t) (2 * tableLength));
    std::vector<double> warped ((size_t) tableLength);
    const auto nyquist = tableLength / 2;

    auto forward = [&] (const float* row) {
        std::copy (row, row + tableLength, spectrum.begin());
        std::fill (spectrum.begin() + tableLength, spectrum.end(), 0.0f);
        fft.performRealOnlyForwardTransform (spectrum.data(), true);
    };
    auto inverse = [&] (float* row) {
        fft.performRealOnlyInverseTransform (spectrum.data());
        std::copy (spectrum.begin(), spectrum.begin() + tableLength, row);
    };

    for (int column = 0; column < numColumns; ++column)
    {
        if (shouldStop())
            break;

        // Columns 0, 32 and 64 give skews of -1, 0 and 1. Within that range the warp p + skew *
        // cos (p) never runs backwards, as its slope 1 - skew * sin (p) stays at or above zero.
        const auto skew = 2.0 * column / (numColumns - 1) - 1.0;
        auto* row = grid->getRow (0, column);

        for (int k = 0; k < tableLength; ++k)
        {
            const auto p = (double) k / tableLength * twoPi;
            warped[(size_t) k] = skew == 0.0 ? p : wrapPhase (p + skew * std::cos (p));
            row[k] = (float) tableShape (waveType, warped[(size_t) k], random);
        }

        if (waveType == 3 || waveType == 4)
        {
            int corrections = 0;
            for (int k = 1; k < tableLength && corrections < maxCorrectionsPerCycle; ++k)
            {
                const auto u = warped[(size_t) (k - 1)];
                const auto w = warped[(size_t) k];
                // The wrap from 2pi to 0 fails this test because w is then below pi, and a sample
                // exactly at pi counts once, as w.
                if (u < pi && w >= pi)
                {
                    addStepCorrection (waveType, row, tableLength, k, u, w);
                    ++corrections;
                }
            }
        }

        forward (row);
        // Skewing makes the halves of a cycle unequal and so adds a constant offset, which is
        // removed here for the levels derived from this row too.
        clearBin (spectrum.data(), 0);
        // The top half of the band is tapered even at level 0: the gain is 1 at bin 512, 0.5 at
        // bin 768 and close to 0 at bin 1023.
        for (int bin = nyquist / 2; bin < nyquist; ++bin)
            scaleBin (spectrum.data(), bin, fade (bin - nyquist / 2, nyquist / 2));
        clearBin (spectrum.data(), nyquist);
        inverse (row);
    }

    for (int level = 1; level < WavetableGrid::numLevels; ++level)
    {
        const auto keep = nyquist >> level;
        // Half of keep, held between 4 and 64 bins: keep = 512 gives 64, keep = 64 gives 32, keep
        // = 1 gives 4.
        const auto width = juce::jlimit (4, 64, keep / 2);

        for (int column = 0; column < numColumns; ++column)
        {
            // This leaves only the column loop; the remaining levels each stop here at once, since
            // the exit flag stays set.
            if (shouldStop())
                break;

            // Starting from level 0 each time, not from the level before, keeps the fades from
            // piling up.
            forward (grid->getRow (0, column));
            // Some harmonics above keep survive: at level 10, bins 2, 3 and 4 pass with gains of
            // about 0.85, 0.5 and 0.15, and bins from 5 up are cleared.
            for (int bin = keep + 1; bin <= nyquist; ++bin)
            {
                if (bin < keep + width)
                    scaleBin (spectrum.data(), bin, fade (bin - keep, width));
                else
                    clearBin (spectrum.data(), bin);
            }
            inverse (grid->getRow (level, column));
        }
    }

    grid->ready = true;
    return grid;
}
