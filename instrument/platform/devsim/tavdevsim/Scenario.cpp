/*
 * Builds a simulated board from a text file, one model per line. loadScenario strips the comment,
 * takes the first word as the keyword and lets that branch read its own arguments. Lines take
 * effect in file order, and the motor controller placed last is handed to the trigger and encoder
 * lines below it. Errors carry the path and line number.
 */
#include "tavdevsim/Scenario.h"

#include "tavdevsim/CaptureDmaModel.h"
#include "tavdevsim/EdmBlockModel.h"
#include "tavdevsim/EdmMcuModel.h"
#include "tavdevsim/MotorControllerModel.h"
#include "tavdevsim/NimbraTriggerModel.h"
#include "tavdevsim/SepSlave.h"
#include "tavdevsim/SlowAxisMcuModel.h"
#include "tavdevsim/StallwatchModel.h"
#include "tavdevsim/ZirkEncoderModel.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavdevsim {

namespace {

// "capture-dma <distance|raw|mixed|as-enabled> [test-pattern] [rate <items per second>]"
void addCaptureDma(SimBoard& board, std::istringstream& words, const std::string& where)
{
    CaptureDmaModel::Stream stream;
    std::string content;
    if (!(words >> content) ||
        (content != "distance" && content != "raw" && content != "mixed" && content != "as-enabled")) {
        throw std::runtime_error(where +
                                 ": capture-dma <distance|raw|mixed|as-enabled> [test-pattern] [rate <n>]");
    }
    // "as-enabled" also lands on Raw here; the flag set on the model below is what tells it from
    // "raw".
    stream.content = content == "distance" ? CaptureDmaModel::Content::Distance
                     : content == "mixed"  ? CaptureDmaModel::Content::Mixed
                                           : CaptureDmaModel::Content::Raw;
    auto model = std::make_shared<CaptureDmaModel>();
    model->setStreamFromRegisters(content == "as-enabled");
    std::string word;
    while (words >> word) {
        double rate = 0;
        if (word == "test-pattern") {
            // A "rate" with no number after it fails this test and ends in the unknown-word error.
            stream.testPattern = true;
        } else if (word == "rate" && (words >> rate)) {
            model->setItemsPerSecond(rate);
        } else {
            throw std::runtime_error(where + ": capture-dma: unknown word " + word);
        }
    }
    // The stream is complete before the device is added, so no open can meet a half-configured
    // model.
    model->setStream(stream);
    board.addCharDevice("/dev/rangedma0", model);
}

} // namespace

void loadScenario(SimBoard& board, const std::string& path)
{
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("scenario not readable: " + path);
    }
    std::string line;
    int number = 0;
    // The fast axis's motor, once placed: the trigger measures its speed and the encoder its angle.
    std::shared_ptr<const MotorControllerModel> motor;
    while (std::getline(in, line)) {
        ++number;
        // Without a '#', find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string keyword;
        // Blank and comment-only lines have no first word; they are skipped but still counted, so
        // error messages match the file.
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
            // With no third word the extraction fails without storing, so gpio keeps 504.
            words >> gpio;
            // Any bus other than "efi" is read as a decimal number. The address is read in base
            // 16, so "20" and "0x20" both mean 32.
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
            // Exporting comes first so that the program finds the line with its direction; the
            // level is then set from the board's side, which works for inputs too.
            board.exportGpio(gpio, direction);
            board.setGpioLevel(gpio, level);
        } else if (keyword == "slow-axis") {
            unsigned intervalMs = 20;
            // The 20 ms default stays when the line ends after the keyword.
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
            // One controller object serves the SPI device, the rotor-lock device and later trigger
            // or encoder lines, so all of them see the same registers. A second motor-controller
            // line changes only what the lines after it receive.
            auto controller = std::make_shared<MotorControllerModel>();
            board.addSpiDevice(spiPath, controller);
            board.addCharDevice(lockPath, std::make_shared<StallwatchModel>(controller));
            motor = controller;
        } else if (keyword == "capture-dma") {
            addCaptureDma(board, words, path + ":" + std::to_string(number));
        } else if (keyword == "edm-block") {
            board.addMemoryWindow(EdmBlockModel::c_page, 0x100, std::make_shared<EdmBlockModel>());
        } else if (keyword == "nimbra-trigger") {
            // motor is still null if no motor-controller line came before; the trigger then works
            // without a speed measurement.
            NimbraTriggerModel::placeOn(board, motor);
        } else if (keyword == "zirk-encoder") {
            ZirkEncoderModel::addTo(board, "/dev/uio1", motor);
        } else {
            throw std::runtime_error(path + ":" + std::to_string(number) + ": unknown keyword " + keyword);
        }
    }
}

} // namespace tavdevsim
