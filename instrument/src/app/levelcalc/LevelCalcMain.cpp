/*
 * Reads angles and accelerometer lines from two files in the current directory, solves for four
 * values through the tilt functions and prints them. The matrix is calculated first because the
 * solution is derived from it. A missing file, a malformed number or a count mismatch throws, and
 * levelcalcMain() turns that into a message and exit code 1.
 */
#include "tilt/Tilt.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File openInput(const char* path, const char* missing)
{
    File file(std::fopen(path, "r"), &std::fclose);
    if (!file) {
        throw std::runtime_error(missing);
    }
    return file;
}

std::vector<double> readAngles()
{
    const File file = openInput("slowAxisAngles.txt", "SIMU_GetHzAngle: file not found");
    std::vector<double> angles;
    double angle = 0.0;
    int got;
    while ((got = std::fscanf(file.get(), "%lf\n", &angle)) != EOF) {
        // Text that is no number gives 0, while the end of the file gives EOF.
        if (got != 1) {
            throw std::runtime_error("SIMU_GetHzAngle: error scanning line");
        }
        angles.push_back(angle);
    }
    return angles;
}

// The normalised x values followed by the y values; unstable is 1 when any spread was too large.
std::vector<double> readAccelerations(int& unstable)
{
    const File file = openInput("avgAcciXBlue41.txt", "SIMU_getAccDataCheckStability: input file not found");
    std::vector<double> xs;
    std::vector<double> ys;
    double v[8];
    int got;
    while ((got = std::fscanf(file.get(), "%lf %lf %lf %lf %lf %lf %lf %lf\n", &v[0], &v[1], &v[2], &v[3],
                              &v[4], &v[5], &v[6], &v[7])) != EOF) {
        if (got != 8) {
            throw std::runtime_error("SIMU_getAccDataCheckStability: error scanning line");
        }
        // Dividing by the length leaves the direction: -3 4 0 gives r = 5, x = 0.6 and y = 0.8.
        const double r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        xs.push_back(-v[0] / r);
        ys.push_back(v[1] / r);
        // A spread equal to its limit still counts as stable. The flag is not cleared here, so the
        // caller starts it at 0.
        if (v[3] > 0.03 || v[4] > 0.1 || v[5] > 0.1 || v[6] > 0.1) {
            unstable = 1;
        }
    }
    xs.insert(xs.end(), ys.begin(), ys.end());
    return xs;
}

} // namespace

int levelcalcMain(int, char**)
{
    try {
        const std::vector<double> angles = readAngles();
        int unstable = 0;
        const std::vector<double> data = readAccelerations(unstable);
        // Each angle needs an x and a y: three angles need six values, so two lines with four are
        // refused.
        if (data.size() != 2 * angles.size()) {
            throw std::runtime_error("adHzAngle.size() and adAccelerometerData.size() do not match");
        }
        std::array<std::vector<double>, 4> matrix;
        std::array<double, 4> solution{};
        tgx::tilt::calculateMatrixAAA(angles, matrix);
        tgx::tilt::calculateSolutionAAAy(matrix, data, solution);
        tgx::tilt::printMatrices(unstable, matrix, solution);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return 1;
    }
    return 0;
}
