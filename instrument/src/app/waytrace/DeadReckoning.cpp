/*
 * Turns accelerometer and gyroscope samples into positions and angles relative to the frame of the
 * first move. Each sample enters six moving windows, whose spread drives the states Init, Rest and
 * Moving. The samples of a move are only collected at first; once rest brackets it, or it grows
 * too long, integrate() replays them, because bias and gravity are interpolated towards their
 * values at its end. Position and heading carry over from move to move, and Stopped is final.
 */
#include "DeadReckoning.h"

#include "tavrinolog/TavrinoLogger.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

namespace tgx {

namespace {

using Vec3 = DeadReckoning::Vec3;
using Mat3 = DeadReckoning::Mat3;
using Category = TavrinoLogger::Category;

// Limits on the largest standard deviation of the three axes, so gravity and a constant offset do
// not count as motion. One acceleration 1.0 away from 49 equal ones gives sqrt(0.02), about 0.14,
// and breaks rest while it stays in the window.
constexpr double c_accRest = 0.05;
constexpr double c_gyroRest = 0.003;
const double c_pi = std::acos(-1.0);

Mat3 identity()
{
    return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

Mat3 multiply(const Mat3& a, const Mat3& b)
{
    Mat3 out{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
        }
    }
    return out;
}

Vec3 multiply(const Mat3& m, const Vec3& v)
{
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// The inverse of a rotation.
Mat3 transpose(const Mat3& m)
{
    Mat3 out{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out[r][c] = m[c][r];
        }
    }
    return out;
}

Mat3 rotationZ(double phi)
{
    return {{{std::cos(phi), -std::sin(phi), 0}, {std::sin(phi), std::cos(phi), 0}, {0, 0, 1}}};
}

// Rodrigues: the rotation by theta about the unit axis u.
Mat3 rotation(const Vec3& u, double theta)
{
    // Multiplying k by a vector gives the cross product of u with it; u must have length 1.
    const Mat3 k{{{0, -u[2], u[1]}, {u[2], 0, -u[0]}, {-u[1], u[0], 0}}};
    const Mat3 k2 = multiply(k, k);
    Mat3 out = identity();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out[r][c] += std::sin(theta) * k[r][c] + (1 - std::cos(theta)) * k2[r][c];
        }
    }
    return out;
}

double norm(const Vec3& v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

std::string text(const Vec3& v)
{
    std::ostringstream out;
    out << "[" << v[0] << " " << v[1] << " " << v[2] << "]";
    return out.str();
}

std::string text(const Mat3& m)
{
    std::ostringstream out;
    out << "[";
    for (const Vec3& row : m) {
        out << row[0] << " " << row[1] << " " << row[2] << "; ";
    }
    out << "]";
    return out.str();
}

} // namespace

DeadReckoning::DeadReckoning(TavrinoLogger& logger) : m_logger(logger) {}

// The matrix is read as yaw about z times pitch about y times roll about x. At a pitch of plus or
// minus 90 degrees roll and yaw turn about the same axis, so roll stays 0 and yaw takes the whole
// turn.
Vec3 DeadReckoning::eulerAngles(const Mat3& m)
{
    const double pitchY = -m[2][0];
    const double pitchX = std::sqrt(m[2][1] * m[2][1] + m[2][2] * m[2][2]);
    const double pitch = pitchY == 0.0 && pitchX == 0.0 ? 0.0 : std::atan2(pitchY, pitchX);
    double roll = 0.0;
    double yaw = 0.0;
    if (std::fabs(m[2][0]) < 1.0) {
        roll = std::atan2(m[2][1], m[2][2]);
        yaw = std::atan2(m[1][0], m[0][0]);
    } else if (m[2][0] <= -1.0) {
        const double y = m[1][2] - m[0][1];
        const double x = m[0][2] + m[1][1];
        yaw = y == 0.0 && x == 0.0 ? 0.0 : std::atan2(y, x);
    } else {
        const double y = m[1][2] + m[0][1];
        const double x = m[0][2] - m[1][1];
        // Both entries carry a minus sign here, which puts atan2 half a turn off. With y = 0 and x
        // = -2 it gives pi, the sum is 2 pi, and the fold below returns 0.
        yaw = (y == 0.0 && x == 0.0 ? 0.0 : std::atan2(y, x)) + c_pi;
    }
    if (yaw < 0.0) {
        yaw += 2 * c_pi;
    } else if (yaw >= 2 * c_pi) {
        yaw -= 2 * c_pi;
    }
    return {roll, pitch, yaw};
}

void DeadReckoning::feedSample(InertialBase::IMURawSample const& sample, Result& result)
{
    ++m_index;
    result = Result();
    Vec3 accBefore{};
    Vec3 gyroBefore{};
    for (int axis = 0; axis < 3; ++axis) {
        // The means are taken before the new sample goes in, so the sample that breaks rest does
        // not disturb the bias and gravity of that rest.
        accBefore[axis] = m_acc[axis].mean();
        gyroBefore[axis] = m_gyro[axis].mean();
        m_acc[axis].add(sample.acc[axis]);
        m_gyro[axis].add(sample.gyro[axis]);
    }
    if (m_acc[0].size() >= MovingWindow::c_size) {
        double accSpread = 0.0;
        double gyroSpread = 0.0;
        for (int axis = 0; axis < 3; ++axis) {
            accSpread = std::max(accSpread, m_acc[axis].stddev());
            gyroSpread = std::max(gyroSpread, m_gyro[axis].stddev());
        }
        if (accSpread < c_accRest && gyroSpread < c_gyroRest) {
            result.stationary = true;
            ++m_restCounter;
            if (m_state == Init) {
                m_state = Rest;
                m_angle3 = 0.0;
                m_slowAngleBracketBegin = m_slowAngle;
                m_logger.log(Category::TRACE, "feedSample",
                             "dead reckoning: init -> quiet, m_slowAngleBracketBegin %g",
                             m_slowAngleBracketBegin);
            } else if (m_state == Moving) {
                moveStep(sample, true, result);
            }
        } else {
            result.stationary = false;
            m_restCounter = 0;
            if (m_state == Rest) {
                m_state = Moving;
                m_nMoving = 1;
                ++m_moves;
                m_move[m_index] = sample;
                m_bracketBegin = m_index;
                m_biasStart = gyroBefore;
                m_gravityStart = norm(accBefore);
                const double ax = accBefore[0] / m_gravityStart;
                const double ay = accBefore[1] / m_gravityStart;
                const double az = accBefore[2] / m_gravityStart;
                // The rows are level axes in body coordinates: the last is the acceleration
                // direction measured at rest, the first is body x without its vertical part. The
                // matrix therefore takes gravity onto z. For (0, 0, 1), c is 1 and the result is
                // the identity.
                const double c = std::sqrt(1 - ax * ax);
                m_rotIni = {{{c, -ax * ay / c, -ax * az / c}, {0, az / c, -ay / c}, {ax, ay, az}}};
                // The first move alone fixes the scan frame in which later positions and angles
                // are given.
                if (m_moves == 1) {
                    m_scanRotation = m_rotIni;
                    m_slowAxIni = -m_slowAngle;
                }
            } else if (m_state == Moving) {
                moveStep(sample, false, result);
            }
        }
    }
    result.valid = m_state != Init;
    result.moving = m_state == Moving;
    result.hasStatus = m_status != 0;
    result.status = m_status;
    result.posToScan = m_posToScan;
    result.anglesScan = m_anglesScan;
}

void DeadReckoning::moveStep(InertialBase::IMURawSample const& sample, bool end, Result& result)
{
    m_move[m_index] = sample;
    ++m_nMoving;
    if (m_nMoving % c_rate == 0) {
        m_logger.log(Category::TRACE, "moveStep", "dead reckoning: moving nMoving %d", m_nMoving);
    }
    // The 1501st sample ends the move without waiting for rest. Leaving Moving here also makes the
    // check below return, so the move is not integrated twice.
    if (m_nMoving > c_maxMove) {
        m_logger.log(Category::INFO, "moveStep", "dead reckoning: max move length exceeded");
        m_state = Stopped;
        m_status = c_moveTooLong;
        m_bracketEnd = m_index;
        integrate();
    } else if (m_nMoving > c_statusMove) {
        m_status = c_moveTooLong;
    }
    if (m_nMoving > c_longMove) {
        result.longMove = true;
    }
    if (!end || m_state != Moving) {
        return;
    }
    // A status set after 500 samples does not prevent the integration below, but the move then
    // ends in Stopped.
    m_state = m_status != 0 ? Stopped : Rest;
    // The rest window that ended the move is not part of it.
    m_bracketEnd = m_index - static_cast<int>(MovingWindow::c_size);
    m_logger.log(Category::TRACE, "moveStep", "dead reckoning: move bracket, idxs %d:%d, dist %d",
                 m_bracketBegin, m_bracketEnd, m_bracketEnd - m_bracketBegin);
    // After a single jolt at index 101 rest is seen at 151, so begin and end are both 101 and the
    // position stays as it was.
    if (m_bracketBegin < m_bracketEnd) {
        integrate();
    } else {
        m_move.clear();
    }
}

void DeadReckoning::integrate()
{
    const int b = m_bracketBegin;
    const int e = m_bracketEnd;
    // The end values belong to the window after e, so the interpolation would reach 1 only at its
    // far end. With b 101 and e 220 the length is 169, and the last sample gets 119/169, about
    // 0.70.
    const double length = e - b + static_cast<double>(MovingWindow::c_size);
    Vec3 accEnd{};
    Vec3 biasEnd{};
    for (int axis = 0; axis < 3; ++axis) {
        accEnd[axis] = m_acc[axis].mean();
        biasEnd[axis] = m_gyro[axis].mean();
    }
    const double gravityEnd = norm(accEnd);
    // Tilt comes from gravity before this move, heading from the end of the previous one.
    Mat3 m = multiply(rotationZ(m_angle3), m_rotIni);
    Vec3 velocity{};
    for (auto it = m_move.lower_bound(b); it != m_move.end() && it->first <= e; ++it) {
        const InertialBase::IMURawSample& sample = it->second;
        const double f = (it->first - b) / length;
        Vec3 omega{};
        for (int axis = 0; axis < 3; ++axis) {
            const double bias = m_biasStart[axis] + f * (biasEnd[axis] - m_biasStart[axis]);
            omega[axis] = sample.gyro[axis] - bias;
        }
        const double gravity = m_gravityStart + f * (gravityEnd - m_gravityStart);
        const double rate = norm(omega);
        // Without rotation there is no axis to normalize. The rates are in body axes, so the step
        // multiplies from the right; 0.5 rad/s turns 0.01 rad per sample.
        if (rate > 0.0) {
            const Vec3 axis{omega[0] / rate, omega[1] / rate, omega[2] / rate};
            m = multiply(m, rotation(axis, rate / c_rate));
        }
        m_angles = eulerAngles(transpose(m));
        Vec3 acc = multiply(m, Vec3{sample.acc[0], sample.acc[1], sample.acc[2]});
        acc[2] -= gravity;
        for (int axis = 0; axis < 3; ++axis) {
            // Position needs the velocity from before this sample, so it is updated first. From
            // rest, twenty samples at 1 m/s^2 give 0.4 m/s and 0.08 m.
            m_pos[axis] += velocity[axis] / c_rate + acc[axis] / (c_rate * c_rate * 2);
            velocity[axis] += acc[axis] / c_rate;
        }
    }
    // m_angles describes the inverse of m, hence the minus sign. After a 0.8 rad turn about z the
    // yaw is 2 pi - 0.8, and its negative again turns by 0.8.
    m_angle3 = -m_angles[2];
    m_slowAngleBracketBegin = m_slowAngle;
    m_logger.log(
        Category::INFO, "integrate", "dead reckoning: end of move bracket, idxs %d:%d dist %d, %s", b, e,
        e - b,
        ("pos " + text(m_pos) + " angles " + text(m_angles) + " angle3 " + std::to_string(m_angle3)).c_str());

    // Takes level coordinates into the scan frame, which includes the slow-axis angle at the first
    // move. With 0.3 rad then, m_slowAxIni is -0.3 and a push along x lies at +0.3 rad.
    const Mat3 t = transpose(multiply(m_scanRotation, rotationZ(m_slowAxIni)));
    m_posToScan = multiply(t, m_pos);
    const double slowAxEnd = -m_slowAngle;
    // If neither the body nor the slow axis has turned since the first move, the factors cancel to
    // the identity.
    const Mat3 q = multiply(multiply(t, m), rotationZ(slowAxEnd));
    m_anglesScan = eulerAngles(transpose(q));
    if ((m_logger.getConfigMask() & Category::TRACE) != 0) {
        std::ostringstream slowAxIni;
        slowAxIni << m_slowAxIni << " rotFin " << text(q) << " slowAxEnd " << slowAxEnd;
        m_logger.log(Category::TRACE, "integrate", "dead reckoning: finishing with rotIni %s slowAxIni %s",
                     text(m_scanRotation).c_str(), slowAxIni.str().c_str());
    }
    m_logger.log(Category::INFO, "integrate", "dead reckoning: m_posToScan %s m_anglesScan %s",
                 text(m_posToScan).c_str(), text(m_anglesScan).c_str());
    m_move.clear();
}

} // namespace tgx
