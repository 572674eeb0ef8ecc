/*
 * Computes one shared table, the residual of a minimum-phase band-limited step, and resamples it
 * to a length of its own for each kernel. The first constructor in the process fills
 * masterResidual, which is only read afterwards. A new kernel starts as a plain copy of that
 * table; its length follows the cutoff only once setCutoff() or resample() has run.
 */
#include "modulation/MinBlepKernel.h"

#include <cmath>
#include <complex>
#include <mutex>

namespace
{
std::vector<float> masterResidual;
std::once_flag masterResidualOnce;

using Complex = std::complex<double>;

// Direct-summation DFT; sign -1 forward, +1 inverse (the inverse also divides by n).
std::vector<Complex> dft (const std::vector<Complex>& input, int sign)
{
    const auto n = (int) input.size();
    std::vector<Complex> output ((size_t) n);

    for (int k = 0; k < n; ++k)
    {
        Complex sum;
        for (int r = 0; r < n; ++r)
        {
            // The product is formed in 64 bits and reduced modulo n, which leaves the angle
            // equivalent but within one turn, for accuracy: with n = 161, k = r = 160 gives 25600
            // % 161 = 1.
            const auto angle = sign * 2.0 * juce::MathConstants<double>::pi * (double) ((long long) k * r % n) / n;
            sum += input[(size_t) r] * Complex (std::cos (angle), std::sin (angle));
        }
        output[(size_t) k] = sign > 0 ? sum / (double) n : sum;
    }

    return output;
}
} // namespace

MinBlepKernel::MinBlepKernel()
{
    // Other threads constructing a kernel at the same time wait here until the table is complete.
    std::call_once (masterResidualOnce, [this] { buildMasterResidual (zeroCrossings, oversampleFactor); });

    kernel.setSize (1, (int) masterResidual.size());
    for (size_t i = 0; i < masterResidual.size(); ++i)
        kernel.setSample (0, (int) i, masterResidual[i]);
}

const std::vector<float>& MinBlepKernel::getMasterResidual()
{
    MinBlepKernel kernelForInitialisation;
    juce::ignoreUnused (kernelForInitialisation);
    return masterResidual;
}

void MinBlepKernel::buildMasterResidual (int z, float f)
{
    const auto pi = juce::MathConstants<double>::pi;
    // With z = 10 and f = 8 this is 161. The odd count puts i = 80 exactly at x = 0, where sinc is
    // set to 1 to avoid 0 / 0.
    const auto n = (int) (2.0 * z * (double) f + 1.0);

    // Blackman-windowed sinc over +-0.9 z zero crossings.
    std::vector<Complex> h ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const auto x = -0.9 * z + (double) i / (n - 1) * 1.8 * z;
        const auto sinc = x == 0.0 ? 1.0 : std::sin (pi * x) / (pi * x);
        const auto window = 0.42 - 0.5 * std::cos (2.0 * pi * i / (n - 1)) + 0.08 * std::cos (4.0 * pi * i / (n - 1));
        h[(size_t) i] = sinc * window;
    }

    // Real cepstrum.
    auto spectrum = dft (h, -1);
    // The floor keeps the logarithm finite when a bin's magnitude is zero.
    for (auto& bin : spectrum)
        bin = std::log (std::max (std::abs (bin), 1.0e-300));
    auto cepstrum = dft (spectrum, 1);

    // Fold the cepstrum onto positive quefrencies: the minimum-phase counterpart.
    std::vector<Complex> folded ((size_t) n);
    folded[0] = cepstrum[0].real();
    for (int k = 1; k < n / 2; ++k)
        folded[(size_t) k] = 2.0 * cepstrum[(size_t) k].real();
    if (n % 2 == 0)
        folded[(size_t) (n / 2)] = cepstrum[(size_t) (n / 2)].real();

    auto minimumPhaseSpectrum = dft (folded, -1);
    for (auto& bin : minimumPhaseSpectrum)
        bin = std::exp (bin);
    const auto impulse = dft (minimumPhaseSpectrum, 1);

    // Integrate to a step, normalise, and turn it into the residual that starts at 1.
    std::vector<double> sum ((size_t) n);
    double running = 0.0;
    for (int i = 0; i < n; ++i)
    {
        running += impulse[(size_t) i].real();
        sum[(size_t) i] = running;
    }

    const auto last = sum[(size_t) (n - 1)];
    for (auto& s : sum)
        s /= last;
    // The stored value works out as 1 + sum[0] - sum[i], so entry 0 is 1.
    const auto offset = -1.0 - sum[0];

    masterResidual.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
        masterResidual[(size_t) i] = (float) -(sum[(size_t) i] + offset);
}

void MinBlepKernel::setCutoff (float newCutoff)
{
    cutoff = juce::jlimit (0.001f, 1.0f, newCutoff);
    resample();
}

// Stretches the master linearly: cutoff 0.5 gives 161 / 2 = 80.5, cut to 80 points, and cutoff 1
// gives 40. A lower cutoff makes a longer kernel.
void MinBlepKernel::resample()
{
    const auto n = (int) masterResidual.size();
    // Single precision on purpose: the table lengths of the step kernels follow from this rounding.
    const auto length = juce::jmax (1, (int) ((float) n / (cutoff * 0.5f * oversampleFactor)));

    kernel.setSize (1, length);
    auto* out = kernel.getWritePointer (0);
    for (int i = 0; i < length; ++i)
    {
        const auto p = (double) i * n / length;
        const auto index = (int) p;
        // Long kernels reach positions past the last master point, such as 160.9; the clamp then
        // holds that point's value.
        const auto next = juce::jmin (index + 1, n - 1);
        const auto frac = (float) (p - index);
        out[i] = masterResidual[(size_t) index] + (masterResidual[(size_t) next] - masterResidual[(size_t) index]) * frac;
    }
}
