/*
 * Solves by least squares for two offsets and two tilt terms from paired x and y readings taken at
 * n angles. calculateMatrixAAA builds a 4 by 2n matrix from the angles alone,
 * calculateSolutionAAAy multiplies it by the readings, and printMatrices writes the four results,
 * so they run in that order. Nothing is kept between calls, and one matrix can serve several sets
 * of readings taken at the same angles. Angles that don't differ enough raise no error but show up
 * as infinite or NaN results.
 */
#include "tilt/Tilt.h"

#include "tavutil/Assertion.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace tgx::tilt {

namespace {

// Limit on the determinant 1 - C*C - S*S, which lies between 0 and 1 whatever the number of
// angles. Two angles d apart give sin(d/2) squared, about d*d/4, so a pair closer than about 2e-6
// rad counts as equal.
constexpr double c_singular = 1e-12;

} // namespace

// The model behind the rows is x = p0*sin - p1*cos + p3 and y = p0*cos + p1*sin - p2. Its normal
// equations need just the mean sine S and the mean cosine C, so the inverse is written out by hand
// instead of computed numerically.
void calculateMatrixAAA(std::vector<double> const& adHzAngle, std::array<std::vector<double>, 4>& adMatrixAAA)
{
    const std::size_t n = adHzAngle.size();
    double sumSin = 0.0;
    double sumCos = 0.0;
    for (const double angle : adHzAngle) {
        sumSin += std::sin(angle);
        sumCos += std::cos(angle);
    }
    // With no angles this is 0/0, a NaN, but the rows then become empty and the filling loop
    // doesn't run.
    const double S = sumSin / static_cast<double>(n);
    const double C = sumCos / static_cast<double>(n);
    // Equal angles make the determinant 0; rounding must not turn it into a tiny one with a finite,
    // meaningless solution.
    double determinant = 1.0 - C * C - S * S;
    if (std::fabs(determinant) < c_singular) {
        determinant = 0.0;
    }
    // A determinant of 0 makes this infinite, so the elements turn into infinities or, from 0
    // times infinity, NaN. Four angles a quarter turn apart give S = C = 0, determinant 1 and l =
    // 1/4.
    const double l = 1.0 / (determinant * static_cast<double>(n));
    for (auto& row : adMatrixAAA) {
        // Replaces whatever the row held, so a matrix can be reused for another number of angles.
        row.assign(2 * n, 0.0);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double s = std::sin(adHzAngle[i]);
        const double c = std::cos(adHzAngle[i]);
        // Elements 0 to n-1 weigh the x readings and n to 2n-1 the y readings, the order in which
        // the data must be laid out.
        adMatrixAAA[0][i] = (s - S) * l;
        adMatrixAAA[0][n + i] = (c - C) * l;
        adMatrixAAA[1][i] = (C - c) * l;
        adMatrixAAA[1][n + i] = (s - S) * l;
        adMatrixAAA[2][i] = (C * s - S * c) * l;
        adMatrixAAA[2][n + i] = -(1.0 - C * c - S * s) * l;
        adMatrixAAA[3][i] = (1.0 - C * c - S * s) * l;
        adMatrixAAA[3][n + i] = (C * s - S * c) * l;
    }
}

void calculateSolutionAAAy(std::array<std::vector<double>, 4>& adMatrixAAA,
                           std::vector<double> const& adAccelerometerData, std::array<double, 4>& solution)
{
    for (std::size_t k = 0; k < adMatrixAAA.size(); ++k) {
        // Checked row by row before the product, so a mismatch in a later row leaves the earlier
        // elements of solution already overwritten.
        if (adMatrixAAA[k].size() != adAccelerometerData.size()) {
            // The quoted condition, the name and the 65 are fixed text that TiltTest compares in
            // full, so they stay as they are when the code around them moves.
            throw std::logic_error(assertion::shortText(
                "adMatrixAAA[iCount].size() == adAccelerometerData.size()", "src/lib/tilt/tilt", 65));
        }
        double sum = 0.0;
        for (std::size_t j = 0; j < adAccelerometerData.size(); ++j) {
            sum += adMatrixAAA[k][j] * adAccelerometerData[j];
        }
        solution[k] = sum;
    }
}

// The matrix is accepted but not printed, hence the unnamed parameter.
void printMatrices(int unstable, std::array<std::vector<double>, 4> const&,
                   std::array<double, 4> const& solution)
{
    std::printf("The offsets x,y and Eps x, y are");
    std::printf("\n");
    for (const double value : solution) {
        // %f keeps six decimals, so 0.003 appears as 0.003000, and a tab follows the last value
        // too.
        std::printf("%f\t", value);
    }
    std::printf("\n");
    // Only the value 1 brings the warning; another non-zero value prints none.
    if (unstable == 1) {
        std::printf(
            "The device was not stable during the measurements. This may have a negative influence on "
            "the results.\n");
    }
}

} // namespace tgx::tilt
