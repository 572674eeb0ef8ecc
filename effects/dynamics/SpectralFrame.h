#pragma once

#include <complex>
#include <vector>

// One bin of an analysis frame.
struct BinRecord
{
    float magnitude = 0.0f;
    float phase = 0.0f;           // radians
    float magnitudeChange = 0.0f; // against the previous frame
    float phaseChange = 0.0f;     // against the previous frame, in 0 .. 2 pi
    float phaseDeviation = 0.0f;  // expected advance over one hop minus the measured one, in units of pi
};

// One analysis frame of the spectral history: the full complex spectrum of a frame of length N, the bins of
// its lower half with their changes, 128 mel bands with their change and 64 cepstral coefficients.
struct SpectralFrame
{
    static constexpr int numMelBands = 128;
    static constexpr int numCoefficients = 64;

    explicit SpectralFrame (int length) { resize (length); }

    // Sizes every array for a frame of the given length (new entries zero) and resets the spectrum.
    void resize (int length, int numBands = numMelBands)
    {
        spectrum.resize ((size_t)length);
        mel.resize ((size_t)numBands, 0.0f);
        melChange.resize ((size_t)numBands, 0.0f);
        mfcc.resize ((size_t)numCoefficients, 0.0f);
        bins.resize ((size_t)length);
        reset();
    }

    void reset() { std::fill (spectrum.begin(), spectrum.end(), std::complex<float>{}); }

    std::vector<std::complex<float>> spectrum;
    std::vector<float> mel;
    std::vector<float> melChange;
    std::vector<float> mfcc;
    std::vector<BinRecord> bins;
};
