#pragma once

// Programme loudness and true peak of a stereo signal, after ITU-R BS.1770: K-weighting, mean
// square per 400 ms block (75 % overlap), an absolute gate at -70 LUFS and a relative gate 10 LU
// below the absolute-gated level. Framework-free.

#include <cstddef>
#include <vector>

namespace hvn::loudness
{

struct Measurement
{
    double integratedLufs = -200.0; // -200 when every block is gated away (silence)
    double truePeakDbtp = -200.0;   // 4x oversampled peak
    double samplePeakDbfs = -200.0;
};

/** Measures a stereo signal (left and right of equal length) at the given sample rate. */
Measurement measure (const std::vector<float>& left, const std::vector<float>& right, double sampleRate);

/** The two K-weighting sections (shelf, then highpass) for a sample rate, as b0 b1 b2 a1 a2. */
struct KWeighting
{
    double shelf[5];
    double highpass[5];
    static KWeighting forRate (double sampleRate);
};

} // namespace hvn::loudness
