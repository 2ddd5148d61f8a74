// The uniform generator against its known sequence and its seed arithmetic, and the deviates
// by their first two moments over many draws.
#include "numeric/random.h"
#include "tests/numeric/test_arrays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using numeric::exponential_deviate;
using numeric::normal_deviate;
using numeric::poisson_deviate;
using numeric::RAN1;
using numeric::scaled_normal_deviate;

namespace {

std::vector<float> Draws(int32_t seed, int count) {
    std::vector<float> values;
    for (int i = 0; i < count; ++i) {
        values.push_back(RAN1(&seed));
    }
    return values;
}

// The state these routines keep lives in the process: tests that need it fresh (no seeding
// yet, no saved normal value) run in a process of their own.
class FreshProcess : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Ends a child process with status 0 when every check held, else 1 after saying which failed.
[[noreturn]] void ExitWith(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
    }
    std::fflush(stderr);
    std::_Exit(ok ? 0 : 1);
}

} // namespace

TEST(RAN1, SeedMinusOneGivesItsKnownSequenceAndReseedingRepeatsIt) {
    const float known[5] = {0.390042514f, 0.171148419f, 0.642383933f, 0.868852258f, 0.170567036f};
    for (int run = 0; run < 2; ++run) {
        int32_t seed = -1;
        for (int i = 0; i < 5; ++i) {
            // Nine printed decimals of a float: within half a unit of the ninth.
            EXPECT_NEAR(RAN1(&seed), known[i], 5.1e-10) << "run " << run << " draw " << i;
            EXPECT_EQ(seed, 1);
        }
    }
    // Once seeded, a positive seed, however large, is not read: the sequence goes on.
    const float second = Draws(-1, 2)[1];
    int32_t seed = -1;
    RAN1(&seed);
    seed = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(RAN1(&seed), second);
    // Another negative seed starts another sequence; values lie in [0, 1].
    const std::vector<float> other = Draws(-7, 1000);
    EXPECT_NE(other, Draws(-1, 1000));
    for (float v : other) {
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
}

TEST(RAN1, SeedsEqualModuloTheFirstModulusGiveTheSameSequence) {
    // The first state is (54773 - seed) mod 259200, so seeds 259200 apart start alike. The
    // lowest seeds overflow 32-bit arithmetic there; their partners do not.
    struct Case {
        int32_t seed;
        int32_t partner;
    };
    const Case cases[] = {
        {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min() + 259200},
        {-2147428876, -2147428876 + 259200},
        {-259201, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Draws(c.seed, 200), Draws(c.partner, 200)) << c.seed;
    }
}

TEST(RAN1, ReturnsExactlyOneAfterFifteenMillionDrawsFromSeedMinusOne) {
    // The largest table value rounds to 1.0f: callers mapping draws to classes must allow it.
    int32_t seed = -1;
    int64_t first = -1;
    for (int64_t i = 1; i <= 15674632 && first < 0; ++i) {
        if (RAN1(&seed) == 1.0f) {
            first = i;
        }
    }
    EXPECT_EQ(first, 15674632);
}

TEST_F(FreshProcess, TheFirstCallSeedsFromAnyValue) {
    // Seed 0 starts at state 54773, as does -259200; 1 starts as -259199; the largest seed,
    // 54773, at state 0 as -204427 does.
    struct Case {
        int32_t first;
        int32_t equivalentNegative;
    };
    for (const Case c : {Case{0, -259200}, Case{1, -259199}, Case{54773, -204427}}) {
        EXPECT_EXIT(
            {
                int32_t seed = c.first;
                std::vector<float> fresh;
                for (int i = 0; i < 50; ++i) {
                    fresh.push_back(RAN1(&seed));
                }
                ExitWith(fresh == Draws(c.equivalentNegative, 50) && seed == 1,
                         "the first call did not seed from its value");
            },
            ::testing::ExitedWithCode(0), "")
            << c.first;
    }
    // Above it the first state would be negative, and so would the values served.
    for (int32_t first : {54774, 54855, std::numeric_limits<int32_t>::max()}) {
        EXPECT_EXIT(
            {
                int32_t seed = first;
                RAN1(&seed);
            },
            ::testing::ExitedWithCode(1),
            numeric_test::FatalLines(
                "RAN1: a seed that starts the generators must be at most 54773"))
            << first;
    }
}

TEST_F(FreshProcess, NormalDeviatesComeInPairsWithTheLogarithmInDouble) {
    EXPECT_EXIT(
        {
            // The first pairs by hand from the same draws. A logarithm of the float r2 rounds
            // differently in about one value in ten.
            int32_t seed = -1;
            std::vector<float> byHand;
            while (byHand.size() < 400) {
                float u1;
                float u2;
                float r2;
                do {
                    u1 = static_cast<float>(2.0 * RAN1(&seed) - 1.0);
                    u2 = static_cast<float>(2.0 * RAN1(&seed) - 1.0);
                    r2 = u1 * u1 + u2 * u2;
                } while (!(r2 > 0.0f && r2 < 1.0f));
                const auto fac = static_cast<float>(std::sqrt(-2.0 * std::log(double{r2}) / r2));
                byHand.push_back(u2 * fac);
                byHand.push_back(u1 * fac);
            }
            const float next = RAN1(&seed);

            seed = -1;
            std::vector<float> drawn = {normal_deviate(&seed)};
            // The saved value survives a reseed and is handed out without a draw.
            seed = -1;
            drawn.push_back(normal_deviate(&seed));
            seed = 1;
            while (drawn.size() < byHand.size()) {
                drawn.push_back(normal_deviate(&seed));
            }
            const bool nothingMoreDrawn = RAN1(&seed) == next;
            // The scaled routine has a saved value of its own, and with s = 1 draws alike.
            seed = -1;
            const float scaledFirst = scaled_normal_deviate(&seed, 1.0);
            const float scaledSecond = scaled_normal_deviate(&seed, 1.0);
            const bool scaledOk = scaledFirst == byHand[0] && scaledSecond == byHand[1];
            ExitWith(drawn == byHand && nothingMoreDrawn && scaledOk, "pairs");
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ScaledNormalDeviate, DeliversWithinItsLimitsAndEndsBeyondThem) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both alignments of the pairs in the stream (an extra draw first shifts it), from two
    // seeds. Seed -1's pairs fall inside the unit circle only for scales from 0.38279 to 35.1
    // and from 0.38283 to 42.0 (by experiment over 4e8 draws): beyond those the routine gives
    // up after its bounded number of pairs, and where no pair can ever fall inside at once.
    const auto draw = [](int32_t seed, int extraDraws, double s) {
        for (int i = 0; i < extraDraws; ++i) {
            RAN1(&seed);
        }
        const float a = scaled_normal_deviate(&seed, s);
        const float b = scaled_normal_deviate(&seed, s);
        return std::isfinite(a) && std::isfinite(b);
    };
    for (int32_t seed : {-1, -5}) {
        for (int extra : {1, 2}) {
            for (double s : {0.3835, -0.3835, 15.0, -15.0, 3.0}) {
                EXPECT_TRUE(draw(seed, extra, s)) << seed << ", " << extra << ", " << s;
            }
        }
    }
    // The bound on pairs is a whole period: here the first pair inside is the 1,497,869th.
    EXPECT_TRUE(draw(-10, 1, 20.0));
    const double beyond[] = {0.38275, -45.0,  0.0,          0.3,     -0.38268,
                             2.0e5,   -1.0e9, std::nan(""), HUGE_VAL};
    for (int extra : {1, 2}) {
        for (double s : beyond) {
            EXPECT_EXIT(draw(-1, extra, s), ::testing::ExitedWithCode(1),
                        numeric_test::FatalLines("scaled_normal_deviate: no pair of draws falls "
                                                 "inside the unit circle at this scale"))
                << extra << ", " << s;
        }
    }
}

TEST(PoissonDeviate, NegativeMeansAndMeansFromTwoToTheTwentyFirstOnAreRefused) {
    // In a fresh process the constants are those of a mean of -1.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (double mean : {2097152.0, 1e7, std::nan(""), HUGE_VAL, -1.0, -HUGE_VAL}) {
        EXPECT_EXIT(
            {
                int32_t seed = -1;
                poisson_deviate(mean, &seed);
            },
            ::testing::ExitedWithCode(1),
            numeric_test::FatalLines(
                mean < 0 ? "poisson_deviate: the mean must not be negative"
                         : "poisson_deviate: the mean must be a number below 2097152"))
            << mean;
    }
}

TEST(PoissonDeviate, CountsDrawsBelowTwelveAndRejectsFromTwelveOn) {
    // The direct method uses k + 1 draws for the deviate k; the rejection method at least two
    // a try, whatever the deviate. The draws used show in the value RAN1 gives next.
    for (double mean : {0.5, 11.99, 12.0, 30.0}) {
        int direct = 0;
        for (int32_t start = -1; start >= -20; --start) {
            int32_t seed = start;
            const float k = poisson_deviate(mean, &seed);
            const float after = RAN1(&seed);
            const std::vector<float> stream = Draws(start, 300);
            const auto next = std::find(stream.begin(), stream.end(), after);
            ASSERT_NE(next, stream.end());
            direct += next - stream.begin() == static_cast<long>(k) + 1;
        }
        EXPECT_EQ(direct, mean < 12.0 ? 20 : 0) << mean;
    }
}

TEST(ExponentialDeviate, IsMinusTheLogarithmOfTheUniformDraws) {
    const std::vector<float> uniform = Draws(-5, 1000);
    int32_t seed = -5;
    for (float u : uniform) {
        ASSERT_EQ(exponential_deviate(&seed), static_cast<float>(-std::log(double{u})));
    }
}

namespace {

struct Moments {
    const char* name;
    std::function<double(int32_t*)> draw;
    double mean;
    double variance;
    double fourthCentral; // for the standard error of the sample variance
    bool whole;           // every draw a whole number
};

} // namespace

TEST(Deviates, SampleMeansAndVariancesLieWithinFourStandardErrors) {
    // Mean and variance lambda, fourth central moment lambda (1 + 3 lambda).
    const auto poisson = [](const char* name, double lambda) {
        const auto draw = [lambda](int32_t* seed) { return double{poisson_deviate(lambda, seed)}; };
        return Moments{name, draw, lambda, lambda, lambda * (1.0 + 3.0 * lambda), true};
    };
    const Moments cases[] = {
        {"uniform", [](int32_t* s) { return double{RAN1(s)}; }, 0.5, 1.0 / 12.0, 1.0 / 80.0, false},
        {"normal", [](int32_t* s) { return double{normal_deviate(s)}; }, 0.0, 1.0, 3.0, false},
        // With s >= 1 the draws cover the whole square, so the deviates are standard normal.
        {"scaled normal", [](int32_t* s) { return double{scaled_normal_deviate(s, 1.5)}; }, 0.0,
         1.0, 3.0, false},
        {"exponential", [](int32_t* s) { return double{exponential_deviate(s)}; }, 1.0, 1.0, 9.0,
         false},
        poisson("poisson 0", 0.0), // every draw 0
        poisson("poisson 3", 3.0),
        poisson("poisson 11.9", 11.9),
        poisson("poisson 12", 12.0),
        poisson("poisson 150", 150.0),
        poisson("poisson just below 2^21", 2097151.5),
    };
    constexpr int kDraws = 100000;
    for (const Moments& m : cases) {
        int32_t seed = -11;
        double sum = 0.0;
        double sumSquares = 0.0;
        bool whole = true;
        for (int i = 0; i < kDraws; ++i) {
            const double v = m.draw(&seed);
            sum += v;
            sumSquares += v * v;
            whole = whole && v >= 0.0 && v == std::floor(v);
        }
        const double mean = sum / kDraws;
        const double variance = (sumSquares - kDraws * mean * mean) / (kDraws - 1);
        const double meanError = std::sqrt(m.variance / kDraws);
        const double varianceError =
            std::sqrt((m.fourthCentral - m.variance * m.variance) / kDraws);
        EXPECT_NEAR(mean, m.mean, 4.0 * meanError) << m.name;
        EXPECT_NEAR(variance, m.variance, 4.0 * varianceError) << m.name;
        if (m.whole) {
            EXPECT_TRUE(whole) << m.name;
        }
    }
}
