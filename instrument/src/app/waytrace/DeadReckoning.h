#pragma once

#include "InertialSamples.h"
#include "MovingWindow.h"

#include <array>
#include <cstdint>
#include <map>

namespace tgx {

class TavrinoLogger;

// Dead reckoning between rest periods: rest and motion from moving-window statistics, each move
// integrated once it is bracketed by rest, with gyroscope bias and gravity interpolated between the
// rest before and the rest after it. Samples come at 50 per second.
class DeadReckoning
{
public:
    using Vec3 = std::array<double, 3>;
    using Mat3 = std::array<Vec3, 3>;

    struct Result
    {
        bool valid = false;
        bool hasStatus = false;
        std::int32_t status = 0;
        bool moving = false;
        bool stationary = true;
        bool longMove = false;
        Vec3 posToScan{};
        Vec3 anglesScan{};
    };

    enum State { Init = 0, Rest = 1, Moving = 2, Stopped = 3 };
    static constexpr int c_rate = 50;
    static constexpr int c_longMove = 350;
    static constexpr int c_statusMove = 500;
    static constexpr int c_maxMove = 1500;
    static constexpr std::int32_t c_moveTooLong = 2;

    explicit DeadReckoning(TavrinoLogger& logger);

    void feedSlowAngle(double angle) { m_slowAngle = angle; }
    void feedSample(InertialBase::IMURawSample const& sample, Result& result);

    // Roll, pitch and yaw of a rotation matrix; yaw in [0, 2 pi).
    static Vec3 eulerAngles(const Mat3& m);

private:
    void moveStep(InertialBase::IMURawSample const& sample, bool end, Result& result);
    void integrate();

    TavrinoLogger& m_logger;
    int m_index = 0;
    std::array<MovingWindow, 3> m_acc;
    std::array<MovingWindow, 3> m_gyro;
    State m_state = Init;
    std::int32_t m_status = 0;
    int m_restCounter = 0;
    int m_nMoving = 0;
    int m_moves = 0;
    std::map<int, InertialBase::IMURawSample> m_move;
    int m_bracketBegin = 0;
    int m_bracketEnd = 0;
    Vec3 m_biasStart{};
    double m_gravityStart = 0.0;
    Mat3 m_rotIni{};
    Mat3 m_scanRotation{};
    double m_slowAxIni = 0.0;
    double m_slowAngle = 0.0;
    double m_slowAngleBracketBegin = 0.0;
    double m_angle3 = 0.0;
    Vec3 m_pos{};
    Vec3 m_angles{};
    Vec3 m_posToScan{};
    Vec3 m_anglesScan{};
};

} // namespace tgx
