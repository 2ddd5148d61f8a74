// A portable uniform generator and the deviates built on it. The generator's state, the saved
// second value of each normal routine and the Poisson routine's constants are process-wide and
// unsynchronised: these routines are for one thread at a time. The caller owns only the seed.
#pragma once

#include <cstdint>

namespace numeric {

// A uniform float between 0 and 1 from three linear congruential generators and a shuffle
// table of 97 values. The first call of the process and every call with a negative *seed
// (re)seed the generators from *seed and set it to 1; the same negative seed restarts the same
// sequence. A seed that (re)seeds must be at most 54773; a larger one ends the process with
// "RAN1: a seed that starts the generators must be at most 54773". Once seeded, a positive
// *seed is not read.
float RAN1(int32_t* seed);

// A normal deviate of mean 0 and variance 1 (polar method). Values come in pairs: every second
// call returns the value saved by the one before without drawing, also across a reseed.
float normal_deviate(int32_t* seed);

// As normal_deviate, with its own saved value, but each uniform draw multiplied by s * s before
// it is mapped to -1 .. 1. It delivers from any seed for 0.3835 <= |s| <= 15: the generator's
// pairs repeat every 3,888,000 draws, and within one such period every scale in that range has
// a pair inside the unit circle (by experiment, over 300 seeds and both alignments of the
// pairs). Beyond those limits such pairs are rare or absent, depending on the seed (none for
// |s| <= 0.38268, above about 1.9e5 or not finite); the routine then ends through
// numeric_error with "scaled_normal_deviate: no pair of draws falls inside the unit circle at
// this scale", at once where no pair can ever fall inside, else after 2^21 pairs without one.
// The law the method gives is the standard normal one for |s| >= 1, where the draws cover the
// whole square around the unit circle; below 1 they cover only part of it, and the law is
// another (below 1/sqrt(2) every value is negative). The values follow that law closely only
// in the middle of the range. The pairs that land in the circle come from a small corner of
// the square of the generator's pairs, and the generator, which repeats the high-order part
// of its values every 3,888,000 draws, has few distinct pairs there: 59,000 at s = 2, 12,000
// at 3, 17,000 at 0.4 and 45 at 0.3835, against 960,000 at 1. Kolmogorov-Smirnov tests of
// 10^6 values against the law (critical distance 0.0019 at 5 %) find the values apart from it
// from about s = 2 up (distance 0.0036 at 2, 0.014 at 3) and, with 200,000 values (critical
// 0.0043), from about 0.42 down (0.006 at 0.42, 0.057 at 0.385, 0.15 at 0.3835).
float scaled_normal_deviate(int32_t* seed, double s);

// -ln of a uniform draw: an exponential deviate of unit mean.
float exponential_deviate(int32_t* seed);

// A Poisson deviate of the given mean, a whole number as float: counting uniform draws below 12,
// rejection from a Lorentzian above. Means below 2^21 = 2097152 are served; from there on the
// float constants of the rejection bend the distribution (its variance at 1e7 is 1.18 times
// the mean, only even counts come above 2^24, none at all from about 7e8), so a mean of 2^21
// or more, or one that is not a number, ends through numeric_error with "poisson_deviate: the
// mean must be a number below 2097152". A mean of 0 gives 0; a negative one ends with
// "poisson_deviate: the mean must not be negative".
float poisson_deviate(double mean, int32_t* seed);

} // namespace numeric
