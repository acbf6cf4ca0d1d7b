#pragma once

#include <array>
#include <vector>

// Tilt calibration of the accelerometer: offsets and tilt terms from measurements at several slow-axis
// angles, by a closed-form least-squares solution.
namespace tgx::tilt {

// The four rows of 2n elements of the solution matrix for n slow-axis angles (radians).
void calculateMatrixAAA(std::vector<double> const& adHzAngle,
                        std::array<std::vector<double>, 4>& adMatrixAAA);
// Offset x, offset y, Eps x, Eps y from the matrix and the 2n normalised values (x values, then y values);
// a row of another size than the data is a caller's fault (std::logic_error).
void calculateSolutionAAAy(std::array<std::vector<double>, 4>& adMatrixAAA,
                           std::vector<double> const& adAccelerometerData, std::array<double, 4>& solution);
// Prints the solution on standard output, with the stability warning when unstable is 1.
void printMatrices(int unstable, std::array<std::vector<double>, 4> const& adMatrixAAA,
                   std::array<double, 4> const& solution);

} // namespace tgx::tilt
