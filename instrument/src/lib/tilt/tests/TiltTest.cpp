/*
 * Checks the tilt solution by building readings from known parameters and solving them back. The
 * solve helper runs the matrix step and then the product step, as a caller would, and most cases
 * go through it. The size mismatch case calls the two steps itself, because it needs data that
 * doesn't fit the matrix.
 */
#include "tilt/Tilt.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const double c_pi = std::acos(-1.0);

// The data must hold twice as many values as there are angles, all x values before all y values;
// otherwise the second step throws.
std::array<double, 4> solve(const std::vector<double>& angles, const std::vector<double>& data)
{
    std::array<std::vector<double>, 4> matrix;
    std::array<double, 4> solution{};
    tgx::tilt::calculateMatrixAAA(angles, matrix);
    tgx::tilt::calculateSolutionAAAy(matrix, data, solution);
    return solution;
}

} // namespace

// The readings are x = sin and y = cos, which is the model with the first parameter 1 and the
// others 0. The mean sine and cosine vanish, so the first row is s/4 and c/4, and its product with
// the data is the sum of (s*s + c*c)/4 over four angles, which is 1.
TEST(Tilt, SinesAndCosinesOfFourAnglesGiveOneZeroZeroZero)
{
    const std::vector<double> angles{0, c_pi / 2, c_pi, 3 * c_pi / 2};
    std::vector<double> data;
    for (const double a : angles) {
        data.push_back(std::sin(a));
    }
    // A second loop rather than one shared loop, because all y values must follow all x values.
    for (const double a : angles) {
        data.push_back(std::cos(a));
    }
    const auto solution = solve(angles, data);
    EXPECT_NEAR(solution[0], 1.0, 1e-12);
    EXPECT_NEAR(solution[1], 0.0, 1e-12);
    EXPECT_NEAR(solution[2], 0.0, 1e-12);
    EXPECT_NEAR(solution[3], 0.0, 1e-12);
}

TEST(Tilt, KnownOffsetsAndTiltsAreRecovered)
{
    // Measurements made from a solution by the model the matrix inverts give that solution back.
    const std::vector<double> angles{0.1, 0.9, 1.7, 2.6, 3.9, 5.1};
    // Four different values with mixed signs, so a swapped row or a lost minus sign in the matrix
    // shows up.
    const std::array<double, 4> wanted{0.02, -0.01, 0.003, 0.004};
    std::vector<double> xs;
    std::vector<double> ys;
    for (const double h : angles) {
        // At h = 0.1 this gives x = 0.0020 + 0.0100 + 0.0040, about 0.0159 before rounding of the
        // terms, and the next line gives y = 0.0199 - 0.0010 - 0.0030, also about 0.0159.
        xs.push_back(wanted[0] * std::sin(h) - wanted[1] * std::cos(h) + wanted[3]);
        ys.push_back(wanted[0] * std::cos(h) + wanted[1] * std::sin(h) - wanted[2]);
    }
    // Appends the y values behind the x values, giving the 12 elements that match rows of 2 * 6.
    xs.insert(xs.end(), ys.begin(), ys.end());
    const auto solution = solve(angles, xs);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(solution[k], wanted[k], 1e-12) << k;
    }
}

TEST(Tilt, RowsOfAnotherSizeThanTheDataThrow)
{
    std::array<std::vector<double>, 4> matrix;
    // Three angles give rows of 6 elements, so the 4 values passed below fail on the first row.
    tgx::tilt::calculateMatrixAAA({0.0, 1.0, 2.0}, matrix);
    EXPECT_EQ(matrix[0].size(), 6u);
    std::array<double, 4> solution{};
    EXPECT_EQ(testsupport::thrownText<std::logic_error>([&] {
                  tgx::tilt::calculateSolutionAAAy(matrix, {1, 2, 3, 4}, solution);
              }),
              "Failed assertion: 'adMatrixAAA[iCount].size() == adAccelerometerData.size()' "
              "@[src/lib/tilt/tilt:65]");
}

// With equal angles an offset can't be told from a tilt term. The determinant is forced to 0, and
// both infinity and NaN fail isfinite, so the test doesn't depend on which of the two a given
// element becomes.
TEST(Tilt, EqualAnglesHaveNoSolution)
{
    const auto solution = solve({0.7, 0.7, 0.7}, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6});
    for (const double value : solution) {
        EXPECT_FALSE(std::isfinite(value));
    }
}
