#include "tavdevsim/Scenario.h"

#include "tavdevsim/EdmMcuModel.h"
#include "tavdevsim/MotorControllerModel.h"
#include "tavdevsim/SepSlave.h"
#include "tavdevsim/SlowAxisMcuModel.h"
#include "tavdevsim/StallwatchModel.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavdevsim {

void loadScenario(SimBoard& board, const std::string& path)
{
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("scenario not readable: " + path);
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string keyword;
        if (!(words >> keyword)) {
            continue;
        }
        if (keyword == "sep-slave") {
            std::string bus;
            std::string address;
            unsigned gpio = 504;
            if (!(words >> bus >> address)) {
                throw std::runtime_error(path + ":" + std::to_string(number) + ": sep-slave <bus> <address>");
            }
            words >> gpio;
            const int busId = bus == "efi" ? SimBoard::c_efiBus : std::stoi(bus);
            board.addI2cSlave(busId, static_cast<std::uint8_t>(std::stoul(address, nullptr, 16)),
                              std::make_shared<SepSlave>(gpio));
        } else if (keyword == "edm-mcu") {
            board.addI2cSlave(0, 0x20, std::make_shared<EdmMcuModel>());
        } else if (keyword == "gpio") {
            unsigned gpio = 0;
            std::string direction;
            int level = 0;
            if (!(words >> gpio >> direction >> level)) {
                throw std::runtime_error(path + ":" + std::to_string(number) +
                                         ": gpio <number> <direction> <level>");
            }
            board.exportGpio(gpio, direction);
            board.setGpioLevel(gpio, level);
        } else if (keyword == "slow-axis") {
            unsigned intervalMs = 20;
            words >> intervalMs;
            placeSlowAxis(board, std::chrono::milliseconds(intervalMs));
        } else if (keyword == "motor-controller") {
            // The fast-axis motor controller and the rotor-lock device that watches it.
            std::string spiPath;
            std::string lockPath;
            if (!(words >> spiPath >> lockPath)) {
                throw std::runtime_error(path + ":" + std::to_string(number) +
                                         ": motor-controller <spi device> <rotor-lock device>");
            }
            auto controller = std::make_shared<MotorControllerModel>();
            board.addSpiDevice(spiPath, controller);
            board.addCharDevice(lockPath, std::make_shared<StallwatchModel>(controller));
        } else {
            throw std::runtime_error(path + ":" + std::to_string(number) + ": unknown keyword " + keyword);
        }
    }
}

} // namespace tavdevsim
