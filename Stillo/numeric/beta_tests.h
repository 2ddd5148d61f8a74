// The regularised incomplete beta function and the tests that compare two samples: mean and
// variance, Student's t with pooled variance, the F test of two variances and the two-sample
// Kolmogorov-Smirnov test. Samples are one-based float vectors data[1..n]. No state; callable
// from any thread.
#pragma once

namespace numeric {

// I_x(a, b) for a, b > 0 and x in [0, 1]; any other x, and a or b not a finite number above 0,
// ends the process. For large parameters the continued fraction gives up after its 100 rounds
// near x = a / (a + b) ("a or b too big, or ITMAX too small in BETACF"): at a = b and x = 1/2
// first at a = 11,778; between there and about 34,000 some a are served and others refused,
// and from there on all tried are refused.
double BETAI(double a, double b, double x);
// The continued fraction of I_x(a, b), good for x < (a + 1) / (a + b + 2).
float BETACF(double a, double b, double x);

// Two-pass mean and variance of data[1..n]; n below 2 ends the process.
void mean_and_variance(const float* data, int n, float* ave, float* var);
// The two tests below need at least two values in each sample and a variance that is a finite
// number; otherwise, and where the statistic would be 0 / 0, the process ends with a message
// that names the routine, the sample and the cause.
// t of the difference of the means with pooled variance, and its two-sided significance. Two
// samples without spread give an infinite t and a significance of 0 when their means differ,
// and have no t when their means are equal too.
void student_t_test(const float* data1, int n1, const float* data2, int n2, float* t, float* prob);
// The larger variance over the smaller and its two-sided significance. A variance of 0 in
// either sample is fatal.
void f_test(const float* data1, int n1, const float* data2, int n2, float* f, float* prob);
// The largest distance d between the two empirical distributions and its significance. Sorts
// both samples ascending in place. An empty sample ("ks_two_sample_test: sample 1 has no
// values"), a negative count ("... has a negative count") and a value that is not a number in
// either sample ("ks_two_sample_test: a sample holds a value that is not a number") end the
// process.
void ks_two_sample_test(float* data1, int n1, float* data2, int n2, float* d, float* prob);
// Q_KS(alam), the probability of a distance at least as large; within [0, 1]. An alam that is
// not a number ends the process.
float ks_probability(double alam);

} // namespace numeric
