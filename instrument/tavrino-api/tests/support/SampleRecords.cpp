/*
 * Builds fixed sample records for the tests and converts between bytes and readable hex text. The
 * larger records are put together from the smaller ones: a sequence contains both calibration
 * sets, each of these contains the device info, and the sequence holds it once more directly. No
 * state is kept and nothing depends on clock or chance, so each call returns an equal, independent
 * message. Changing a shared part therefore changes the records that embed it.
 */
#include "SampleRecords.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace tavrino_messages_test {

namespace {

// Appends count values that rise or fall evenly from start; a list that already has elements
// grows. Each value is computed from its index instead of by repeated adding, so rounding errors
// don't pile up. With 4, 20.0 and 0.25 it adds 20.0, 20.25, 20.5 and 20.75.
template <typename List> void fill(List* list, int count, float start, float step)
{
    for (int i = 0; i < count; ++i)
        list->Add(start + step * static_cast<float>(i));
}

// The seconds used in this file stay below 2147483647, so they also fit where long has 32 bits.
// The nanos are a fixed quarter of a second, so the nanos field is filled too.
void setTime(google::protobuf::Timestamp* time, long seconds)
{
    time->set_seconds(seconds);
    time->set_nanos(250000000);
}

// The seed moves the transformation, projection and geometry values, so that the cameras of one
// set differ there. The other lists are the same for every seed.
tavrino::calibration::CamParam sampleCamParam(float seed)
{
    tavrino::calibration::CamParam param;
    fill(param.mutable_transformation(), 12, seed, 0.125f);
    fill(param.mutable_projection(), 9, seed + 1.0f, 0.5f);
    fill(param.mutable_geometry(), 8, -seed, 0.01f);
    fill(param.mutable_linearization(), 16, 0.0f, 1.0f / 16.0f);
    // Gives -2, -1, 0 and 1. The negative values matter for the size, as each takes ten bytes as a
    // varint while 0 and 1 take one.
    for (int i = 0; i < 4; ++i)
        param.add_noise(i - 2);
    // Falls from 1.0 to about 0.685 at the last of the 64 values, so it stays positive.
    fill(param.mutable_vignetting(), 64, 1.0f, -0.005f);
    fill(param.mutable_geometry_temperature(), 4, 20.0f, 0.25f);
    fill(param.mutable_color(), 9, 0.9f, 0.01f);
    fill(param.mutable_auto_white_balance_factors(), 3, 1.1f, 0.2f);
    return param;
}

// Fills one block of corrections. The seed keeps two blocks in the same record apart: the nadir
// distance becomes 0.5 for seed 0 and 1.5 for seed 1.
void sampleCorrections(tavrino::calibration::EDMParam_NimbraCorrections* corrections, float seed)
{
    corrections->set_nadir_distance(0.5f + seed);
    fill(corrections->mutable_tau_offset_correction(), 32, seed, 0.001f);
    // The x and y lists get the same length, so each x value has a y value at the same index.
    fill(corrections->mutable_tau_swing_correction_x_values(), 32, 0.0f, 1.0f);
    fill(corrections->mutable_tau_swing_correction_y_values(), 32, seed, -0.002f);
}

} // namespace

tavrino::system::SystemRevisionReply sampleDeviceInfo()
{
    tavrino::system::SystemRevisionReply info;
    info.mutable_manufact_rev()->set_device_name("Scanner");
    info.mutable_manufact_rev()->set_serial_number("SN-004211");
    info.mutable_manufact_rev()->set_article_number("ART-1-77");
    tavrino::system::SoftwareRev* sw = info.mutable_sw_rev();
    sw->set_linux("5.15.0");
    sw->set_hps("2.4.1");
    sw->set_fpga("0x0104");
    sw->set_efi_mcu("1.9");
    sw->set_edm_mcu("3.2");
    sw->set_slow_axis_mcu("1.1");
    sw->set_lattice_fpga("7");
    sw->set_nimbra_soc("4.0.2");
    // Written out by hand from the eight versions above, in the order in which they are set.
    // Nothing derives it, so a changed version has to be repeated here.
    sw->set_combined("5.15.0/2.4.1/0x0104/1.9/3.2/1.1/7/4.0.2");
    tavrino::system::HardwareRev* hw = info.mutable_hw_rev();
    hw->set_system_board_rev("C");
    hw->set_edm_board_rev("B");
    hw->set_fast_ang_board_rev("A");
    hw->set_wlan_board_rev("A");
    hw->set_base_board_rev("D");
    // Also by hand, and it already includes the camera and bcon boards set below: system, edm,
    // fast_ang, wlan, base, cam, bcon.
    hw->set_combined("C/B/A/A/D/B/A");
    hw->set_cam_board_rev("B");
    hw->set_bcon_board_rev("A");
    info.mutable_capabilities()->set_has_ir_cam(true);
    return info;
}

tavrino::calibration::CamSysParam sampleCamCalibration()
{
    tavrino::calibration::CamSysParam cam;
    cam.set_version(3);
    cam.set_serial_number("CAM-77-0001");
    setTime(cam.mutable_timestamp(), 1700000000);
    cam.set_metadata("factory calibration, station 4");
    const tavrino::imaging::CamSelector_CamID cameras[] = {
        tavrino::imaging::CamSelector::CAM0, tavrino::imaging::CamSelector::CAM1,
        tavrino::imaging::CamSelector::CAM2, tavrino::imaging::CamSelector::IR_CAM};
    float seed = 0.0f;
    // One entry per camera, with the seeds 0 to 3 in list order. Reordering the cameras would give
    // each a different set of values.
    for (tavrino::imaging::CamSelector_CamID id : cameras) {
        tavrino::calibration::CamSysParam_MessageEntry* entry = cam.add_message();
        entry->set_cam_id(id);
        *entry->mutable_data() = sampleCamParam(seed);
        seed += 1.0f;
    }
    *cam.mutable_device_info() = sampleDeviceInfo();
    cam.mutable_captureparam()->set_auto_expose_factor(0.8f);
    return cam;
}

tavrino::calibration::ScanSysParam sampleScanCalibration()
{
    tavrino::calibration::ScanSysParam scan;
    scan.set_version(5);
    scan.set_serial_number("SCN-12-0042");
    setTime(scan.mutable_timestamp(), 1700000100);
    scan.set_metadata("kinematic model v2");
    // Points into scan, which keeps ownership. What is written through this and the pointers
    // derived from it ends up in the record returned below.
    tavrino::calibration::ScanParam* data = scan.mutable_data();

    tavrino::calibration::KinematicParam* kinematic = data->mutable_kinematic_param();
    fill(kinematic->mutable_lambda1(), 8, 0.1f, 0.01f);
    fill(kinematic->mutable_lambda2(), 8, 0.2f, 0.01f);
    fill(kinematic->mutable_u(), 6, -0.3f, 0.1f);
    fill(kinematic->mutable_e(), 6, 0.4f, -0.1f);
    fill(kinematic->mutable_d_el(), 4, 0.0f, 0.001f);

    tavrino::calibration::EDMParam* edm = data->mutable_edm_param();
    tavrino::calibration::EDMParam_APDParam* apd = edm->mutable_apd_param();
    apd->set_apd_break_voltage(182.5f);
    apd->set_apd_temperature_coeff(0.62f);
    apd->set_apd_temperature(24.0f);
    apd->set_apd_voltage_setting(170.0f);
    fill(apd->mutable_apd_break_voltage_fit_coeff(), 4, 1.0f, 0.5f);
    // Different seeds, so that mixing up the two blocks would show in the values.
    sampleCorrections(edm->mutable_nimbra_1_corrections(), 0.0f);
    sampleCorrections(edm->mutable_nimbra_2_corrections(), 1.0f);
    // Each pair of x and y lists has matching lengths, 32 here and 24 for the albedo correction.
    // The x values rise steadily, here from 0 to 62 in steps of 2.
    fill(edm->mutable_tau_optic_correction_x_values(), 32, 0.0f, 2.0f);
    fill(edm->mutable_tau_optic_correction_y_values(), 32, 0.01f, 0.0005f);
    fill(edm->mutable_distance_albedo_correction_x_values(), 24, 0.0f, 4.0f);
    fill(edm->mutable_distance_albedo_correction_y_values(), 24, 0.002f, -0.0001f);
    fill(edm->mutable_rw_extrapolation_coeff_gain1(), 6, 1.0f, 0.1f);
    edm->set_nadir_distance_temperature_correction_coefficient(-0.0021f);

    tavrino::calibration::OffsetParam* offset = data->mutable_offset_param();
    fill(offset->mutable_ls_x(), 3, 0.01f, 0.001f);
    fill(offset->mutable_ls_y(), 3, -0.01f, 0.001f);
    fill(offset->mutable_ls_z(), 3, 0.1f, 0.001f);
    // This list and the next begin with 0.0. Unlike a single float field, a list writes its zeros,
    // so all three elements reach the wire.
    fill(offset->mutable_mo(), 3, 0.0f, 0.0001f);
    fill(offset->mutable_so(), 3, 0.0f, -0.0001f);

    tavrino::calibration::KinematicInfo* info = data->mutable_kinematic_info();
    info->set_kinematic_temperature(23.5f);
    // Lies 1100 seconds before the timestamp of the scan calibration itself.
    setTime(info->mutable_kinematic_timestamp(), 1699999000);
    info->set_fast_axis_timestamp_offset_kin(120);
    info->set_slow_axis_timestamp_offset_kin(340);
    info->set_fast_axis_timestamp_offset_app(125);
    info->set_slow_axis_timestamp_offset_app(338);

    *scan.mutable_device_info() = sampleDeviceInfo();
    return scan;
}

tavrino::app::SeqInfoMessage sampleSequence()
{
    tavrino::app::SeqInfoMessage seq;
    seq.set_sequence_number(42);
    setTime(seq.mutable_start_time(), 1710000000);
    // Ten minutes after the start; the two timeouts below lie 10 and 20 seconds after it.
    setTime(seq.mutable_stop_time(), 1710000600);
    setTime(seq.mutable_waiting_timeout(), 1710000010);
    setTime(seq.mutable_preparation_timeout(), 1710000020);
    seq.set_imaging_total(36);
    seq.set_imaging_done(36);
    seq.set_imaging_ir_total(12);
    seq.set_imaging_ir_done(11);
    // Larger than 4294967295, so a 32-bit field or variable on the way would cut it off.
    seq.set_scanning_total(5000000000ull);
    seq.set_scanning_done(5000000000ull);
    seq.set_state(tavrino::app::SeqInfoMessage::FINISHED);
    *seq.mutable_cam_calib() = sampleCamCalibration();
    *seq.mutable_scan_calib() = sampleScanCalibration();
    *seq.mutable_device_info() = sampleDeviceInfo();
    tavrino::imaging::ImgSettings* image = seq.mutable_image_settings();
    image->set_mode(tavrino::imaging::ImgSettings::HDR_IR);
    image->set_format(tavrino::imaging::ImgSettings::RAW10_JPEG12YCCK);
    image->set_nr_of_hdr_exposures(5);
    image->set_exposure(1200);
    image->mutable_extended()->set_cam_id(tavrino::imaging::CamSelector::CAM1);
    image->mutable_extended()->set_width(4096);
    image->mutable_extended()->set_height(3072);
    image->set_quality(92);
    image->set_exposure_correction(tavrino::imaging::ImgSettings::MINUS_ONE_STEP);
    image->set_hdr_exposure_factor(2.0f);
    image->mutable_ir_settings()->set_gain_mode(tavrino::imaging::IrImgSettings::AUTO);
    image->mutable_ir_settings()->set_scene_emissivity(0.95f);
    image->set_exposure_metering(tavrino::imaging::ImgSettings::INDIVIDUAL);
    seq.set_do_not_persist(false);
    // The dash is not ASCII and takes three bytes in UTF-8, so the 21 characters become 23 bytes.
    // The source file has to stay UTF-8, as protobuf string fields must hold valid UTF-8.
    seq.set_name("Setup 0042 – Hall Ost");
    return seq;
}

tavrino::app::DataEntryReply sampleScanEntry()
{
    tavrino::app::DataEntryReply entry;
    entry.set_status(tavrino::app::DataEntryReply::AVAILABLE);
    entry.set_type(tavrino::app::DataEntryReply::SCAN);
    entry.set_uuid(1001);
    entry.set_sequence_number(42);
    // Milliseconds here, unlike the seconds in setTime. The moment lies 300.123 seconds after the
    // start of sampleSequence, before its stop time, and the sequence number 42 matches as well.
    entry.set_timestamp(1710000300123ull);
    entry.set_size(5000000000ull);
    tavrino::scanner::ScanSettings* scan = entry.mutable_scan_settings();
    scan->set_density(tavrino::scanner::ScanSettings::HIGH);
    scan->set_format(tavrino::scanner::ScanSettings::REGULAR);
    scan->mutable_extended()->set_scanline_count(5000);
    scan->mutable_extended()->set_scanline_size(10000);
    scan->mutable_extended()->set_angle_h_begin(0.0f);
    scan->mutable_extended()->set_angle_h_end(6.2831855f);
    scan->mutable_extended()->set_angle_v_begin(-1.0f);
    scan->mutable_extended()->set_angle_v_end(1.5f);
    scan->mutable_extended()->set_compressed(true);
    return entry;
}

// Reads one byte per token separated by whitespace, and empty text gives an empty string. The
// separators are required: "0A08" would be one token, of which only the low byte 08 remains. Text
// that isn't hex turns into a zero byte instead of an error.
std::string fromHex(const std::string& text)
{
    std::istringstream in(text);
    std::string bytes, token;
    while (in >> token)
        bytes.push_back(static_cast<char>(std::strtoul(token.c_str(), nullptr, 16)));
    return bytes;
}

std::string toHex(const std::string& bytes)
{
    std::string text;
    // Room for a space, two digits and the terminating zero, the longest text one byte produces.
    char buffer[4];
    // The bytes are taken as unsigned char, because a negative char would be extended to int and
    // FF would be printed as FFFFFFFF. The space goes before each byte but the first, so none
    // trails and the result compares equal to the tables.
    for (unsigned char byte : bytes) {
        std::snprintf(buffer, sizeof buffer, "%s%02X", text.empty() ? "" : " ", byte);
        text += buffer;
    }
    return text;
}

} // namespace tavrino_messages_test
