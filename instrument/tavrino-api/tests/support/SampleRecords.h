#pragma once

#include <messages/app.pb.h>

#include <string>

// Realistic stored records for tests and benchmarks: every field set, calibration sets with lists of
// the lengths a calibrated instrument carries.
namespace tavrino_messages_test {

tavrino::system::SystemRevisionReply sampleDeviceInfo();
tavrino::calibration::CamSysParam sampleCamCalibration();
tavrino::calibration::ScanSysParam sampleScanCalibration();
tavrino::app::SeqInfoMessage sampleSequence();
tavrino::app::DataEntryReply sampleScanEntry();

// "0A 08 00 00 80 3F" to bytes and back.
std::string fromHex(const std::string& text);
std::string toHex(const std::string& bytes);

} // namespace tavrino_messages_test
