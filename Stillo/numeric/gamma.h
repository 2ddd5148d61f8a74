// The logarithm of the gamma function and what is built on it: factorials, binomial
// coefficients, the regularised incomplete gamma functions, the complementary error function
// and the chi-square test of one binned distribution. Real arguments are double; results and
// outputs are float except log_gamma. FACTLN and FACTRL keep process-wide tables, so these
// routines are for one thread at a time.
#pragma once

#include <cstdint>

namespace numeric {

// ln Γ(xx) for xx > 0, to about 1.2e-10 (relative where ln Γ exceeds 1), also for the
// smallest xx.
double log_gamma(double xx);
// ln n!; values for n up to 100 are cached.
float FACTLN(int32_t n);
// n!; up to 32 from a table that grows by float products: exact up to 13!, the float nearest
// n! up to 14!, and from there up to 1.8 units of the float away from n! (15! 0.67 below,
// 24! 0.74 above, 26! to 32! 0.8 to 1.8 above). From 33 the exponential of ln n!, which is
// infinite from 35 on.
float FACTRL(int32_t n);
// n over k, rounded to the nearest whole number.
float binomial_coefficient(int32_t n, int32_t k);

// P(a, x) and Q(a, x) = 1 - P(a, x), within [0, 1]. x < 0 or a <= 0 is fatal, and so is a
// value that is not a finite number. Below x = a + 1 they take the series, which gives up
// after its 100 rounds ("a too large, ITMAX too small in routine GSER") for x near a + 1 from
// a = 388.25 on, and for x = a from a = 397 on (measured at whole and quarter a); from x = a + 1
// on the continued fraction, which returns Q = 0 at once where Q lies below every double.
float GAMMP(double a, double x);
float GAMMQ(double a, double x);
// P(a, x) by its series, for x < a + 1.
void GSER(float* series_value, double a, double x, float* ln_gamma_a);
// Q(a, x) by its continued fraction, for x >= a + 1: 0 at once, without rounds, where Q lies
// below every double there.
void GCF(float* fraction_value, double a, double x, float* ln_gamma_a);

// erfc(x) for finite x; any other x is fatal.
float complementary_error_function(double x);

// Chi-square of observed[1..count] against expected[1..count], its degrees of freedom and the
// probability of a chi-square at least as large. No bin, no degree of freedom left, and a
// chi-square that is not a finite number are fatal, with messages naming CHSONE.
void CHSONE(const float* observed, const float* expected, int32_t count, int32_t constraints,
            float* degrees, float* chi_square, float* probability);

} // namespace numeric
