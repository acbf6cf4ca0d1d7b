/*
 * Holds the expected shape of the message schema as text, in three constant tables for files,
 * message types and enums. SchemaDescriptorTest walks kFiles to find the descriptors, turns each
 * one into text and compares it with the row at the same index of kMessages or kEnums. Row order
 * is therefore part of the expectation, and the texts must match to the last blank. A change to
 * the schema needs the same change here, often in more than one table. The count behind each table
 * is the bound of the test's loops.
 */
#include "SchemaTable.h"

namespace tavrino_messages_test {

// Columns are import name, package, imports, C# namespace, top-level messages and top-level enums.
// Imports are separated by a comma without a blank, type names by one blank, in declaration order.
// Neighbouring literals are joined with nothing between them, so a list that goes on in the next
// literal needs its separator before the closing quote; without it two names would merge into one.
// The order of the rows sets the order of the blocks in kMessages and kEnums. The imported
// google/protobuf/timestamp.proto has no row, so its types are not walked.
const FileRow kFiles[] = {
    {"messages/general.proto", "tavrino.general", "", "Tavrino.Api.Messages.General",
     "Empty StreamCmd PasswordRequest AbsTimeStamp SessionInfo", ""},
    {"messages/imaging.proto", "tavrino.imaging", "", "Tavrino.Api.Messages.Imaging",
     "CamSelector IrImgSettings ImgProperties ImgSettings FlashMode MeterExposureAndWhiteBalanceReply "
     "OneImgRequest OneImgReply AutoExposureDecreasingFactor AutoExposureDecreasingFactors",
     ""},
    {"messages/calibration.proto", "tavrino.calibration",
     "messages/imaging.proto,messages/system.proto,google/protobuf/timestamp.proto",
     "Tavrino.Api.Messages.Calibration",
     "KinematicParam KinematicInfo EDMParam OffsetParam ScanParam ScanSysParam ScanSysReply CamParam "
     "RGBCaptureParam CamSysParam CamSysReply SlowMotParam MotorisationReply CalibrationDataReply",
     ""},
    {"messages/edm.proto", "tavrino.edm", "", "Tavrino.Api.Messages.Edm",
     "EDMSysParam Distance EDMAssmbly NimbraSetting ModuleState EDMSysReply ParameterValue "
     "QueryParamRequest QueryParamReply McuAlarmReply NimbraReq NimbraDsvReq NimbraDsvReply MeasureReq "
     "MeasureReply SEPCommandRequest SEPCommandReply",
     "LaserId"},
    {"messages/app.proto", "tavrino.app",
     "messages/general.proto,messages/imaging.proto,messages/system.proto,messages/scanner.proto,"
     "messages/calibration.proto,messages/inertial.proto,google/protobuf/timestamp.proto",
     "Tavrino.Api.Messages.App",
     "DevStatusReply DataEntryReply DataDirectoryReply FtpStatusReply DataEntryUuidToFileNameReply "
     "DataSeqRequest DataSeqReply DataRequest DataReply ProgressInfo ProgressReply LongSeqReply "
     "ImagePositions ImageRequest ScanRequest ImageScanRequest SeqInfoRequest SeqInfoMessage SeqInfoReply "
     "UpdateSeqNameRequest DeviceTimeMessage ServiceReportReply FormatDataStorageRequest ButtonConfigMsg "
     "SSIDPasswordMsg SSIDSignalMsg SSIDPoolMsg WifiClientMsg WifiClientPoolMsg StandbyMsg "
     "PositionTrackingConfigMsg SequenceNameConfig GeneralConfigMsg SsidConfig",
     "ApiVersion"},
    {"messages/scanner.proto", "tavrino.scanner", "", "Tavrino.Api.Messages.Scanner",
     "ScanProperties ScanSettings", ""},
    {"messages/system.proto", "tavrino.system", "", "Tavrino.Api.Messages.System",
     "HwModState SoftwareRev HardwareRev ManufactureRev DeviceCaps Filesystem Storage SystemPower "
     "EnvironmentReply SystemPowerReply SystemRevisionReply HwModStateReply MemRequest MemReply I2CRequest "
     "I2CReply SPIRequest SPIReply SystemSEPCommandRequest SystemSEPCommandReply SystemSetSerialRequest "
     "SystemGetSerialReply KeyMsg LedReq EfiSimStatusEventReq",
     ""},
    {"messages/inertial.proto", "tavrino.inertial", "", "Tavrino.Api.Messages.Inertial",
     "Orientation RelativePosition PositionTrackingStatus BaseData RawIMUData InertialData PositionUpdate "
     "SlowAngleUpdate ExtendedPositionUpdate",
     "RelativePositionQuality"},
};
// Total size divided by the size of one row, so the count follows the table: 8 rows now. This
// works only where the array's full type is known, which is why the count is defined next to the
// table and not worked out by its users. A file left out of the table is not noticed by the loops,
// since they visit only the names listed here.
const int kFileCount = sizeof(kFiles) / sizeof(kFiles[0]);

// Columns are full name, fields and reserved numbers, in the format of describeFields and
// describeReserved. Fields are separated by "; " and stand in declaration order, not by number:
// SeqInfoMessage has 16 between 9 and 10. A nested type follows its outer type directly, before
// the next top-level one. A map needs two entries: the field text, such as "1 entries
// map<uint64,string>", and a row for the generated type, here
// DataEntryUuidToFileNameReply.EntriesEntry with "1 key uint64; 2 value string". Reserved ranges
// show both ends, so "1-6 8-10" leaves 7 free, which EDMParam uses for apd_param.
const MessageRow kMessages[] = {
    // messages/general.proto
    {"tavrino.general.Empty", "", ""},
    {"tavrino.general.StreamCmd", "1 sub_sampling uint32; 2 duration uint32; 3 delay uint32", ""},
    {"tavrino.general.PasswordRequest",
     "1 password string; 2 client_name string; 3 timeout uint64; 4 api_version uint32", ""},
    {"tavrino.general.AbsTimeStamp", "1 timestamp uint64", ""},
    {"tavrino.general.SessionInfo", "1 am_i_the_one bool; 2 session_peer string; 3 client_name string", ""},

    // messages/imaging.proto
    {"tavrino.imaging.CamSelector", "1 cam_id tavrino.imaging.CamSelector.CamID", ""},
    {"tavrino.imaging.IrImgSettings",
     "1 gain_mode tavrino.imaging.IrImgSettings.GainMode; 2 scene_emissivity float", ""},
    {"tavrino.imaging.ImgProperties",
     "1 cam_id tavrino.imaging.CamSelector.CamID; 2 width uint32; 3 height uint32; 4 azimuth float; "
     "6 temperature_min float; 7 temperature_max float; 8 wb_gain_r float; 9 wb_gain_g float; "
     "10 wb_gain_b float; 11 exposure_time uint32; 12 is_dummy bool",
     ""},
    {"tavrino.imaging.ImgSettings",
     "1 mode tavrino.imaging.ImgSettings.Mode; 2 format tavrino.imaging.ImgSettings.Format; "
     "3 nr_of_hdr_exposures uint32; 4 exposure uint32; 6 extended tavrino.imaging.ImgProperties; "
     "7 quality uint32; 8 rgb_vignetting_correction_off bool; 9 black_level_correction_on bool; "
     "10 exposure_correction tavrino.imaging.ImgSettings.ExposureCorrection; 11 hdr_exposure_factor float; "
     "12 no_auto_white_balance_run bool; 13 ir_settings tavrino.imaging.IrImgSettings; "
     "14 exposure_metering tavrino.imaging.ImgSettings.ExposureMetering",
     "5-5"},
    {"tavrino.imaging.FlashMode", "1 panorama_mode tavrino.imaging.ImgSettings.Mode", ""},
    {"tavrino.imaging.MeterExposureAndWhiteBalanceReply",
     "1 auto_flash_wants_flash_on bool; 2 image_properties tavrino.imaging.ImgProperties", ""},
    {"tavrino.imaging.OneImgRequest",
     "1 cam_id tavrino.imaging.CamSelector.CamID; 2 settings tavrino.imaging.ImgSettings; "
     "3 test_pattern bool",
     ""},
    {"tavrino.imaging.OneImgReply", "1 uuid uint64", ""},
    {"tavrino.imaging.AutoExposureDecreasingFactor", "1 factor double", ""},
    {"tavrino.imaging.AutoExposureDecreasingFactors", "1 factors repeated double", ""},

    // messages/calibration.proto
    {"tavrino.calibration.KinematicParam",
     "1 lambda1 repeated float; 2 lambda2 repeated float; 3 u repeated float; 4 e repeated float; "
     "5 d_el repeated float",
     ""},
    {"tavrino.calibration.KinematicInfo",
     "1 kinematic_temperature float; 2 kinematic_timestamp google.protobuf.Timestamp; "
     "3 fast_axis_timestamp_offset_kin uint32; 4 slow_axis_timestamp_offset_kin uint32; "
     "5 fast_axis_timestamp_offset_app uint32; 6 slow_axis_timestamp_offset_app uint32",
     ""},
    {"tavrino.calibration.EDMParam",
     "7 apd_param tavrino.calibration.EDMParam.APDParam; "
     "11 nimbra_1_corrections tavrino.calibration.EDMParam.NimbraCorrections; "
     "12 nimbra_2_corrections tavrino.calibration.EDMParam.NimbraCorrections; "
     "13 tau_optic_correction_x_values repeated float; 14 tau_optic_correction_y_values repeated float; "
     "15 distance_albedo_correction_x_values repeated float; "
     "16 distance_albedo_correction_y_values repeated float; "
     "17 rw_extrapolation_coeff_gain1 repeated float; "
     "18 nadir_distance_temperature_correction_coefficient float",
     "1-6 8-10"},
    {"tavrino.calibration.EDMParam.APDParam",
     "3 apd_temperature float; 1 apd_break_voltage float; 2 apd_temperature_coeff float; "
     "4 apd_voltage_setting float; 5 apd_break_voltage_fit_coeff repeated float",
     ""},
    {"tavrino.calibration.EDMParam.NimbraCorrections",
     "2 nadir_distance float; 3 tau_offset_correction repeated float; "
     "4 tau_swing_correction_x_values repeated float; 5 tau_swing_correction_y_values repeated float",
     "1-1"},
    {"tavrino.calibration.OffsetParam",
     "1 ls_x repeated float; 2 ls_y repeated float; 3 ls_z repeated float; 4 mo repeated float; "
     "5 so repeated float",
     ""},
    {"tavrino.calibration.ScanParam",
     "1 kinematic_param tavrino.calibration.KinematicParam; 2 edm_param tavrino.calibration.EDMParam; "
     "3 offset_param tavrino.calibration.OffsetParam; 5 kinematic_info tavrino.calibration.KinematicInfo",
     "4-4"},
    {"tavrino.calibration.ScanSysParam",
     "2 version uint32; 3 serial_number string; 4 timestamp google.protobuf.Timestamp; 5 metadata string; "
     "1 data tavrino.calibration.ScanParam; 6 device_info tavrino.system.SystemRevisionReply",
     ""},
    {"tavrino.calibration.ScanSysReply", "1 message tavrino.calibration.ScanSysParam", ""},
    {"tavrino.calibration.CamParam",
     "2 transformation repeated float; 3 projection repeated float; 6 noise repeated int32; "
     "5 linearization repeated float; 7 vignetting repeated float; 4 geometry repeated float; "
     "8 geometry_temperature repeated float; 9 color repeated float; "
     "10 auto_white_balance_factors repeated float",
     "1-1"},
    {"tavrino.calibration.RGBCaptureParam", "7 auto_expose_factor float", ""},
    {"tavrino.calibration.CamSysParam",
     "2 version uint32; 3 serial_number string; 4 timestamp google.protobuf.Timestamp; 5 metadata string; "
     "1 message repeated tavrino.calibration.CamSysParam.MessageEntry; "
     "6 device_info tavrino.system.SystemRevisionReply; 7 captureParam tavrino.calibration.RGBCaptureParam",
     ""},
    {"tavrino.calibration.CamSysParam.MessageEntry",
     "1 cam_id tavrino.imaging.CamSelector.CamID; 2 data tavrino.calibration.CamParam", ""},
    {"tavrino.calibration.CamSysReply", "1 message tavrino.calibration.CamSysParam", ""},
    {"tavrino.calibration.SlowMotParam", "1 gear_ratio float", ""},
    {"tavrino.calibration.MotorisationReply", "1 slow_mot_param tavrino.calibration.SlowMotParam", ""},
    {"tavrino.calibration.CalibrationDataReply",
     "1 cam_sys tavrino.calibration.CamSysParam; 2 scn_sys tavrino.calibration.ScanSysParam", ""},

    // messages/edm.proto
    {"tavrino.edm.EDMSysParam",
     "1 enable bool; 2 nimbra_regs tavrino.edm.NimbraSetting; 3 edm_assembly tavrino.edm.EDMAssmbly; "
     "4 edm_state tavrino.edm.ModuleState",
     ""},
    {"tavrino.edm.Distance", "1 edm_shot uint64", ""},
    {"tavrino.edm.EDMAssmbly",
     "1 apd_version uint32; 2 amplifier_version uint32; 3 laser_diode_version uint32; "
     "4 apd_pwm_version uint32",
     ""},
    {"tavrino.edm.NimbraSetting",
     "1 point_rate uint32; 2 averages uint32; 3 nr_of_nimbras uint32; "
     "4 return_mode tavrino.edm.NimbraSetting.ReturnMode",
     ""},
    {"tavrino.edm.ModuleState",
     "1 current_state tavrino.edm.ModuleState.Activity; 2 pos_amp_voltage float; 3 neg_amp_voltage float; "
     "4 laser_voltage float; 5 laser_bias_voltage float; 6 laser_photo_voltage float; "
     "7 laser_current float; 8 laser_temp float; 9 apd_voltage float; 10 apd_temp float",
     ""},
    {"tavrino.edm.EDMSysReply",
     "1 sys_param tavrino.edm.EDMSysParam; 2 dist tavrino.edm.Distance; 3 mod_state tavrino.edm.ModuleState",
     ""},
    {"tavrino.edm.ParameterValue",
     "1 prm_id tavrino.edm.ParameterValue.PrmIdWrite; 2 uint_val oneof(value) uint32; "
     "3 float_val oneof(value) float",
     ""},
    {"tavrino.edm.QueryParamRequest", "1 prm_id tavrino.edm.QueryParamRequest.PrmIdRead", ""},
    {"tavrino.edm.QueryParamReply",
     "1 uint_val oneof(value) uint32; 2 float_val oneof(value) float; 3 string_val oneof(value) string", ""},
    {"tavrino.edm.McuAlarmReply", "1 alarms repeated tavrino.edm.McuAlarmReply.McuAlarm", ""},
    {"tavrino.edm.NimbraReq",
     "1 laser_id tavrino.edm.LaserId; 2 msr_mode tavrino.edm.NimbraReq.MsrMode; 3 laser_power_off bool; "
     "4 msr_speed uint32",
     ""},
    {"tavrino.edm.NimbraDsvReq", "1 laser_id tavrino.edm.LaserId; 2 use_block_mode bool", ""},
    {"tavrino.edm.NimbraDsvReply", "1 values repeated int32", ""},
    {"tavrino.edm.MeasureReq",
     "1 sync_mode tavrino.edm.MeasureReq.SyncMode; 2 number_of_samples uint32; 3 start_ang_rad float; "
     "4 data_mode tavrino.edm.MeasureReq.EdmDataMode",
     ""},
    {"tavrino.edm.MeasureReply", "1 uuid uint64", ""},
    {"tavrino.edm.SEPCommandRequest", "1 command_id uint32; 2 payload bytes", ""},
    {"tavrino.edm.SEPCommandReply", "1 ret int32; 2 payload bytes", ""},

    // messages/app.proto
    {"tavrino.app.DevStatusReply",
     "1 power tavrino.system.SystemPower; 2 storage tavrino.system.Storage; "
     "3 environment tavrino.system.EnvironmentReply; 4 status tavrino.app.DevStatusReply.Status; "
     "8 details tavrino.app.DevStatusReply.StatusDetails; 7 sequence_number uint64; "
     "6 session map<string,tavrino.general.SessionInfo>; "
     "9 position_tracking tavrino.inertial.PositionTrackingStatus; "
     "10 wifi_client_config tavrino.app.WifiClientMsg",
     "5-5"},
    {"tavrino.app.DevStatusReply.StatusDetails",
     "1 code tavrino.app.DevStatusReply.StatusCode; 2 component tavrino.app.DevStatusReply.StatusComponent; "
     "3 description string; 4 time_utc google.protobuf.Timestamp",
     ""},
    {"tavrino.app.DevStatusReply.SessionEntry", "1 key string; 2 value tavrino.general.SessionInfo", ""},
    {"tavrino.app.DataEntryReply",
     "1 status tavrino.app.DataEntryReply.DataStatus; 2 type tavrino.app.DataEntryReply.DataType; "
     "3 uuid uint64; 4 sequence_number uint64; 5 timestamp uint64; 6 size uint64; "
     "7 image_settings oneof(data_settings) tavrino.imaging.ImgSettings; "
     "8 scan_settings oneof(data_settings) tavrino.scanner.ScanSettings; "
     "9 orientation_data oneof(data_settings) tavrino.inertial.Orientation; "
     "10 position_data oneof(data_settings) tavrino.inertial.RelativePosition",
     ""},
    {"tavrino.app.DataDirectoryReply", "1 entries map<uint64,tavrino.app.DataEntryReply>", ""},
    {"tavrino.app.DataDirectoryReply.EntriesEntry", "1 key uint64; 2 value tavrino.app.DataEntryReply", ""},
    {"tavrino.app.FtpStatusReply", "1 status tavrino.app.FtpStatusReply.Status", ""},
    {"tavrino.app.DataEntryUuidToFileNameReply", "1 entries map<uint64,string>", ""},
    {"tavrino.app.DataEntryUuidToFileNameReply.EntriesEntry", "1 key uint64; 2 value string", ""},
    {"tavrino.app.DataSeqRequest", "1 sequence_number uint64", ""},
    {"tavrino.app.DataSeqReply", "1 sequence_numbers repeated uint64", ""},
    {"tavrino.app.DataRequest",
     "1 uuid uint64; 2 length uint64; 3 offset uint64; 4 mark_write_protected bool", ""},
    {"tavrino.app.DataReply", "1 data bytes; 2 offset uint64; 3 size uint64", ""},
    {"tavrino.app.ProgressInfo",
     "1 uuid uint64; 2 event tavrino.app.ProgressInfo.Event; 3 act_operation uint64; "
     "4 max_operations uint64",
     ""},
    {"tavrino.app.ProgressReply",
     "1 sequence_number uint64; 2 type tavrino.app.ProgressReply.ProgressType; "
     "3 info tavrino.app.ProgressInfo",
     ""},
    {"tavrino.app.LongSeqReply", "1 sequence_number uint64", ""},
    {"tavrino.app.ImagePositions", "1 positions repeated tavrino.app.ImagePositions.Position", ""},
    {"tavrino.app.ImagePositions.Position", "1 cam_id tavrino.imaging.CamSelector.CamID; 2 angle float", ""},
    {"tavrino.app.ImageRequest",
     "1 image_positions tavrino.app.ImagePositions; 2 image_settings tavrino.imaging.ImgSettings; "
     "3 sequence_number uint64",
     ""},
    {"tavrino.app.ScanRequest",
     "1 scan_settings tavrino.scanner.ScanSettings; 2 sequence_number uint64; 3 no_inertial_data bool", ""},
    {"tavrino.app.ImageScanRequest",
     "1 image_request tavrino.app.ImageRequest; 2 scan_request tavrino.app.ScanRequest", ""},
    {"tavrino.app.SeqInfoRequest", "1 sequence_number repeated uint64; 2 with_calibration bool", ""},
    {"tavrino.app.SeqInfoMessage",
     "1 sequence_number uint64; 2 start_time google.protobuf.Timestamp; "
     "3 stop_time google.protobuf.Timestamp; 4 waiting_timeout google.protobuf.Timestamp; "
     "5 preparation_timeout google.protobuf.Timestamp; 6 imaging_total uint32; 7 imaging_done uint32; "
     "8 imaging_ir_total uint32; 9 imaging_ir_done uint32; 16 image_settings tavrino.imaging.ImgSettings; "
     "10 scanning_total uint64; 11 scanning_done uint64; 12 state tavrino.app.SeqInfoMessage.SequenceState; "
     "13 cam_calib tavrino.calibration.CamSysParam; 14 scan_calib tavrino.calibration.ScanSysParam; "
     "15 device_info tavrino.system.SystemRevisionReply; 17 do_not_persist bool; 18 name string",
     ""},
    {"tavrino.app.SeqInfoReply", "1 sequences repeated tavrino.app.SeqInfoMessage", ""},
    {"tavrino.app.UpdateSeqNameRequest", "1 sequence_number uint64; 2 sequence_name string", ""},
    {"tavrino.app.DeviceTimeMessage", "1 time_utc google.protobuf.Timestamp", ""},
    {"tavrino.app.ServiceReportReply", "1 time_utc google.protobuf.Timestamp; 2 encrypted bytes", ""},
    {"tavrino.app.FormatDataStorageRequest", "", ""},
    {"tavrino.app.ButtonConfigMsg",
     "1 img_settings tavrino.imaging.ImgSettings; 2 scan_settings tavrino.scanner.ScanSettings; "
     "3 self_timer uint32",
     ""},
    {"tavrino.app.SSIDPasswordMsg", "1 ssid string; 2 password tavrino.system.KeyMsg", ""},
    {"tavrino.app.SSIDSignalMsg", "1 access_points repeated tavrino.app.SSIDSignalMsg.SSIDSignal", ""},
    {"tavrino.app.SSIDSignalMsg.SSIDSignal", "1 ssid string; 2 signal int32", ""},
    {"tavrino.app.SSIDPoolMsg", "1 ssid repeated string", ""},
    {"tavrino.app.WifiClientMsg",
     "1 ssid tavrino.app.SSIDPasswordMsg; 2 signal int32; 3 ipv4_addr string; 4 ipv6_addr string; "
     "5 netmask_v4 string; 6 gateway_v4 string; 7 dns repeated string; 8 lease_time_in_secs uint32; "
     "9 is_current_connection bool",
     ""},
    {"tavrino.app.WifiClientPoolMsg", "1 configs repeated tavrino.app.WifiClientMsg", ""},
    {"tavrino.app.StandbyMsg", "1 mode tavrino.app.StandbyMsg.StandbyMode; 2 timeout uint32", ""},
    {"tavrino.app.PositionTrackingConfigMsg", "1 enabled bool", ""},
    {"tavrino.app.SequenceNameConfig", "1 template_name string", ""},
    {"tavrino.app.GeneralConfigMsg",
     "1 standby tavrino.app.StandbyMsg; 2 wifi_client_mode tavrino.app.GeneralConfigMsg.WifiClientMode; "
     "3 max_nr_of_ssids uint32; 4 position_tracking tavrino.app.PositionTrackingConfigMsg; "
     "5 ir_settings tavrino.imaging.IrImgSettings; 6 sequence_name_config tavrino.app.SequenceNameConfig",
     ""},
    {"tavrino.app.SsidConfig", "1 ssid string; 2 hide bool", ""},

    // messages/scanner.proto
    {"tavrino.scanner.ScanProperties",
     "1 scanline_count uint32; 2 scanline_size uint32; 3 angle_h_begin float; 4 angle_h_end float; "
     "5 angle_v_begin float; 6 angle_v_end float; 7 compressed bool",
     ""},
    {"tavrino.scanner.ScanSettings",
     "1 density tavrino.scanner.ScanSettings.Density; 2 format tavrino.scanner.ScanSettings.Format; "
     "3 extended tavrino.scanner.ScanProperties",
     ""},

    // messages/system.proto
    {"tavrino.system.HwModState",
     "1 edm_board_enable bool; 2 fast_mot_enable bool; 3 fast_ang_enable bool; 4 slow_mot_enable bool; "
     "5 slow_ang_enable bool; 6 i2s_audio_enable bool; 7 beeper_enable bool; 8 led_ring_enable bool; "
     "9 cam_board_enable bool; 10 wlan_board_enable bool; 11 wlan_mod_enable bool; 12 bt_enable bool; "
     "13 open_bat_door bool",
     ""},
    {"tavrino.system.SoftwareRev",
     "1 linux string; 2 hps string; 3 fpga string; 4 efi_mcu string; 5 edm_mcu string; "
     "6 slow_axis_mcu string; 7 lattice_fpga string; 8 nimbra_soc string; 9 combined string",
     ""},
    {"tavrino.system.HardwareRev",
     "1 system_board_rev string; 2 edm_board_rev string; 3 fast_ang_board_rev string; "
     "4 wlan_board_rev string; 5 base_board_rev string; 6 combined string; 7 cam_board_rev string; "
     "8 bcon_board_rev string",
     ""},
    {"tavrino.system.ManufactureRev", "1 device_name string; 2 serial_number string; 3 article_number string",
     ""},
    {"tavrino.system.DeviceCaps", "1 has_ir_cam bool", ""},
    {"tavrino.system.Filesystem",
     "1 mount_point string; 2 storage_capacity uint64; 3 storage_free uint64; "
     "4 purpose tavrino.system.Filesystem.Purpose",
     ""},
    {"tavrino.system.Storage", "1 filesystem repeated tavrino.system.Filesystem", ""},
    {"tavrino.system.SystemPower",
     "1 sys_current float; 2 v_sys_33v float; 3 v_sys_50v float; 4 v_bat float; 5 bat_charge uint32; "
     "6 v_sys_line float",
     ""},
    {"tavrino.system.EnvironmentReply",
     "1 base_board_temp float; 2 fast_ang_temp float; 3 sys_board_temp float; 4 meteo_temp float; "
     "5 meteo_press float; 6 meteo_hum float; 7 battery_temp float; 8 apd_temp float; 9 laser_temp float; "
     "10 ircam_aux_temp float; 11 ircam_fpa_temp float",
     ""},
    {"tavrino.system.SystemPowerReply", "1 power tavrino.system.SystemPower", ""},
    {"tavrino.system.SystemRevisionReply",
     "1 manufact_rev tavrino.system.ManufactureRev; 2 sw_rev tavrino.system.SoftwareRev; "
     "3 hw_rev tavrino.system.HardwareRev; 4 capabilities tavrino.system.DeviceCaps",
     ""},
    {"tavrino.system.HwModStateReply", "1 mode_states tavrino.system.HwModState", ""},
    {"tavrino.system.MemRequest", "1 type tavrino.system.MemRequest.Type; 2 offset uint32; 3 value uint32",
     ""},
    {"tavrino.system.MemReply", "1 value uint32", ""},
    {"tavrino.system.I2CRequest",
     "1 bus tavrino.system.I2CRequest.I2CBusNo; 2 address uint32; 3 data bytes; 4 count uint32", ""},
    {"tavrino.system.I2CReply", "1 data bytes", ""},
    {"tavrino.system.SPIRequest",
     "1 bus tavrino.system.SPIRequest.SPIBusNo; 2 mode uint32; 3 speed uint32; 4 data bytes; 5 count uint32",
     ""},
    {"tavrino.system.SPIReply", "1 data bytes", ""},
    {"tavrino.system.SystemSEPCommandRequest", "1 command_id uint32; 2 payload bytes", ""},
    {"tavrino.system.SystemSEPCommandReply", "1 ret int32; 2 payload bytes", ""},
    {"tavrino.system.SystemSetSerialRequest", "1 serial string", ""},
    {"tavrino.system.SystemGetSerialReply", "1 serial string", ""},
    {"tavrino.system.KeyMsg", "1 key string", ""},
    {"tavrino.system.LedReq",
     "1 color tavrino.system.LedReq.Color; 2 mode tavrino.system.LedReq.Mode; 3 brightness uint32", ""},
    {"tavrino.system.EfiSimStatusEventReq", "1 event tavrino.system.EfiSimStatusEventReq.StatusEvent", ""},

    // messages/inertial.proto
    {"tavrino.inertial.Orientation", "1 tilt_x double; 2 tilt_y double", ""},
    {"tavrino.inertial.RelativePosition",
     "1 origin_sequence_number uint64; 2 ang_alpha double; 3 ang_beta double; 4 ang_gamma double; "
     "5 pos_x double; 6 pos_y double; 7 pos_z double; 8 quality tavrino.inertial.RelativePositionQuality",
     ""},
    {"tavrino.inertial.PositionTrackingStatus",
     "1 enabled bool; 2 running bool; 3 quality tavrino.inertial.RelativePositionQuality", ""},
    {"tavrino.inertial.BaseData",
     "1 nsamples uint32; 2 avg_acc_x float; 3 avg_acc_y float; 4 avg_acc_z float; 5 avg_gyro_z float; "
     "6 sdev_acc_x float; 7 sdev_acc_y float; 8 sdev_acc_z float; 9 sdev_gyro_z float; "
     "16 raw_data repeated tavrino.inertial.RawIMUData; 10 n_slowangle_samples uint32; "
     "11 avg_slowangle_rad double",
     ""},
    {"tavrino.inertial.RawIMUData",
     "1 xdi_packet_counter uint32; 2 xdi_sample_time_fine uint32; 3 acc_x float; 4 acc_y float; "
     "5 acc_z float; 6 gyr_x float; 7 gyr_y float; 8 gyr_z float; 9 mag_x float; 10 mag_y float; "
     "11 mag_z float",
     ""},
    {"tavrino.inertial.InertialData", "1 base_data repeated tavrino.inertial.BaseData", ""},
    {"tavrino.inertial.PositionUpdate",
     "1 position_valid bool; 2 error bool; 3 moving bool; 4 pos_x double; 5 pos_y double; 6 pos_z double; "
     "7 ang_a double; 8 ang_b double; 9 ang_c double",
     ""},
    {"tavrino.inertial.SlowAngleUpdate", "1 angle double", ""},
    {"tavrino.inertial.ExtendedPositionUpdate",
     "1 position_update tavrino.inertial.PositionUpdate; 2 raw_data tavrino.inertial.RawIMUData; "
     "3 angle_update tavrino.inertial.SlowAngleUpdate",
     ""},
};
// Gives 125 rows, of which 40 belong to messages/app.proto, the figure that the separate count
// test expects. That test has its 40 written in, so adding a message to that file means changing
// the row here, the file's list in kFiles if the message is top-level, and that number. The loops
// index the collected descriptors with this count only after the complete name lists have been
// found equal, so a wrong number of rows ends the test there.
const int kMessageCount = sizeof(kMessages) / sizeof(kMessages[0]);

// Columns are full name and values, written name=number with one blank between them, in
// declaration order. The order can differ from the numbers: ImgSettings.Format has 6 and 7 before
// 2. Proto3 requires the first value to be 0, so each text starts with a zero value. Within a file
// the top-level enums come first, then those nested in messages, in the order of the messages;
// general.proto and calibration.proto declare none and have no block. An enum is listed even when
// no field has its type, as with SPIRequest.SpiMode, whose message declares mode as uint32.
const EnumRow kEnums[] = {
    // messages/imaging.proto
    {"tavrino.imaging.CamSelector.CamID", "INVALID_CAMERA=0 CAM0=1 CAM1=2 CAM2=3 IR_CAM=4"},
    {"tavrino.imaging.IrImgSettings.GainMode", "INVALID_GAIN_MODE=0 HIGH=1 LOW=2 AUTO=3"},
    {"tavrino.imaging.ImgSettings.Mode",
     "INVALID_MODE=0 HDR=1 FLASH_AUTO=2 FLASH_ON=3 FLASH_OFF=4 IR=5 HDR_IR=6 FLASH_AUTO_IR=7 FLASH_ON_IR=8 "
     "FLASH_OFF_IR=9"},
    {"tavrino.imaging.ImgSettings.Format",
     "INVALID_FORMAT=0 RAW10=1 RAW10_JPEG12CMYK=6 RAW10_JPEG12YCCK=7 RAW16=2 GRAYSCALE16=4 RESERVED3=3 "
     "RESERVED5=5"},
    {"tavrino.imaging.ImgSettings.ExposureCorrection",
     "NO_CORRECTION=0 MINUS_FIVE_STEPS=1 MINUS_FOUR_STEPS=2 MINUS_THREE_STEPS=3 MINUS_TWO_STEPS=4 "
     "MINUS_ONE_STEP=5 PLUS_ONE_STEP=6 PLUS_TWO_STEPS=7 PLUS_THREE_STEPS=8 PLUS_FOUR_STEPS=9 "
     "PLUS_FIVE_STEPS=10"},
    {"tavrino.imaging.ImgSettings.ExposureMetering", "INVALID_EXPOSURE_METERING=0 AVERAGE=1 INDIVIDUAL=2"},

    // messages/edm.proto
    {"tavrino.edm.LaserId", "INVALID_LASER_ID=0 LASER_NONE=1 LASER1=2 LASER2=3 LASER_BOTH=4"},
    {"tavrino.edm.NimbraSetting.ReturnMode", "INVALID_RETURN_MODE=0 SINGLE_RETURN=1 DUAL_RETURN=2"},
    {"tavrino.edm.ModuleState.Activity",
     "INVALID_ACTIVITY=0 RUNNING=1 IDLE=2 STANDBY=3 ALARM=4 CHANGE_REQUEST=5"},
    {"tavrino.edm.ParameterValue.PrmIdWrite",
     "INVALID_PRM_ID_WRITE=0 LASER_BIAS_RHEOSTAT=1 PDETECT_HIGH_RHEOSTAT=2 PDETECT_LOW_RHEOSTAT=3 "
     "APD_PWM_GAIN_CALIBRATION=4 APD_TARGET_VOLTAGE=5 APD_PWM_START_FREQ=6"},
    {"tavrino.edm.QueryParamRequest.PrmIdRead",
     "INVALID_PRM_ID_READ=0 READ_LASER_BIAS_RHEOSTAT=1 READ_PDETECT_HIGH_RHEOSTAT=2 "
     "READ_PDETECT_LOW_RHEOSTAT=3 READ_LASER_BIAS_VOLTAGE=4 READ_LASER_TEMPERATURE=5 "
     "READ_APD_TEMPERATURE=6 READ_APD_VOLTAGE=7 READ_MCU_STATE=8 READ_APD_VOLTAGE_SET=9 "
     "READ_COMM_STATUS_NAMBRA=10 READ_APD_PWM_LOCK_STATE=11 READ_KINETIS_VERSION=12 "
     "READ_NIMBRA_VERSION_1=13 READ_NIMBRA_VERSION_2=14 READ_EDM_BOARD_HW_VERSION=15"},
    {"tavrino.edm.McuAlarmReply.McuAlarm",
     "INVALID_MCU_ALARM=0 POS_2V5_ALARM=1 NEG_2V5_ALARM=2 NEG_10V5_ALARM=3 LASER_CURRENT_ALARM=4 "
     "BIAS_VOLT_ALARM=5 APD_VOLT_ALARM=6 LASER_OVERHEAT_ALARM=7 LASER_UNDERHEAT_ALARM=8 "
     "APD_OVERHEAT_ALARM=9 APD_UNDERHEAT_ALARM=10 APD_FREQ_HIGH_ALARM=11 APD_FREQ_LOW_ALARM=12 "
     "APD_PWM_LOCKED_LOST_ALARM=13 SET_ERR_LASER_BIAS_VAL_ALARM=14 SET_ERR_PDETECT_HIGH_VAL_ALARM=15 "
     "SET_ERR_PDETECT_LOW_VAL_ALARM=16 LASER_BIAS_VAL_ALARM=17 LASER_PWR_VAL_ALARM=18 "
     "APD_MONITOR_VAL_ALARM=19 N1_COMM_ERR_ALARM=20 N1_DNLD_ERR_ALARM=21 N1_BOOT_ERR_ALARM=22 "
     "N1_EEPROM_ERR_ALARM=23 N2_COMM_ERR_ALARM=24 N2_DNLD_ERR_ALARM=25 N2_BOOT_ERR_ALARM=26 "
     "N2_EEPROM_ERR_ALARM=27 MCU_ERR_ALARM=28 MSU_RHEOSTAT_ERR_ALARM=29 I2C_MCU_APD_TEMP_ERR_ALARM=30 "
     "I2C_MCU_LASER_TEMP_ERR_ALARM=31 ADC_ERR_ALARM=32 LASER_PHOTO_CURRENT_VAL_ALARM=33"},
    {"tavrino.edm.NimbraReq.MsrMode",
     "INVALID_MSR_MODE=0 EYESAFE_TYPE_1=1 EYESAFE_TYPE_2=2 AVERAGE_6=3 SINGLE_PULSE=9 TRIG_DUAL_AVERAGE_4=12 "
     "TRIG_AVERAGE_4=13 OBSOLETE_4=4 OBSOLETE_37=5 OBSOLETE_38=6 OBSOLETE_38_2=10 OBSOLETE_39=7 "
     "OBSOLETE_40=8 OBSOLETE_40_2=11"},
    {"tavrino.edm.MeasureReq.SyncMode", "INVALID_SYNC_MODE=0 UNSYNCED=1 SYNC_WITH_NADIR=2 SYNC_WITH_ANGLE=3"},
    {"tavrino.edm.MeasureReq.EdmDataMode", "INVALID_DATA_MODE=0 RAW_ONLY=1 DISTANCE_ONLY=2 MIXED=3"},

    // messages/app.proto
    {"tavrino.app.ApiVersion",
     "INVALID_APP_VERSION=0 APP_V_1_0_0=65536 APP_V_1_1_0=65792 APP_V_1_2_0=66048 APP_V_1_3_0=66304 "
     "APP_V_1_4_0=66560 APP_V_1_5_0=66816 APP_V_1_6_0=67072 APP_V_1_7_0=67328 APP_V_1_8_0=67584 "
     "APP_V_1_9_0=67840 APP_V_1_10_0=68096 APP_V_1_11_0=68352 APP_V_1_12_0=68608 APP_VERSION=68864"},
    {"tavrino.app.DevStatusReply.Status",
     "INVALID_STATUS=0 IDLE=1 BUSY_IMAGING=2 BUSY_SCAN=3 FATAL=4 BUSY_SELF_TIMER=5 ERROR=6 SHUTDOWN=7 "
     "BUSY_FORMATTING=8"},
    {"tavrino.app.DevStatusReply.StatusCode",
     "OK=0 ERR_LOW_BATTERY=1 ERR_INTERNAL=2 ERR_STORAGE_EXCEEDED=3 ERR_DEVICE_MOVED=4 ERR_DEVICE_BLOCKED=5 "
     "ERR_STORAGE_CORRUPTED=6 ERR_SWUPDATE_FAILED=7 ERR_COMMUNICATION=8 ERR_FUNCTION=9 ERR_OTHER=10 "
     "ERR_TEMP_LOW=14 ERR_TEMP_HIGH=15 ERR_TEMP_CRIT=16 FATAL_CALIBRATION=11 FATAL_HW=12 FATAL_OTHER=13"},
    {"tavrino.app.DevStatusReply.StatusComponent",
     "UNSPECIFIC_COMP=0 COMP_EDM=1 COMP_EFI=2 COMP_FPGA=3 COMP_LATTICE=4 COMP_FAST_AXIS=5 COMP_SLOW_AXIS=6 "
     "COMP_CAM=7 COMP_IRCAM=8 COMP_STORAGE=9 COMP_SWUPDATE=10 COMP_SYSTEM=11 COMP_SCAN=12 COMP_IMAGING=13 "
     "COMP_GRPC=14 COMP_BOOT_FLASH=15 COMP_IMU=16 COMP_SLOW_ANGLE=17"},
    {"tavrino.app.DataEntryReply.DataType", "INVALID_TYPE=0 SCAN=1 IMAGE=2 INERTIAL=3 POSITION=4"},
    {"tavrino.app.DataEntryReply.DataStatus",
     "INVALID_STATUS=0 UNAVAILABLE=1 AVAILABLE=2 WRITE_PROTECTED=3 UNFINISHED=4"},
    {"tavrino.app.FtpStatusReply.Status", "INVALID_STATUS=0 STOPPED=1 STARTED=2"},
    {"tavrino.app.ProgressInfo.Event", "INVALID_EVENT=0 PREPARING=1 EXECUTING=2 FINISHED=3 ERROR=4"},
    {"tavrino.app.ProgressReply.ProgressType", "INVALID_TYPE=0 IMAGE=1 SCAN=2"},
    {"tavrino.app.SeqInfoMessage.SequenceState",
     "INVALID_SEQUENCE_STATE=0 WAITING=1 PREPARING_IMAGING=2 PREPARING_SCANNING=3 ACQUIRING_IMAGING=4 "
     "ACQUIRING_SCANNING=5 ABORTED=6 FINISHED=7"},
    {"tavrino.app.StandbyMsg.StandbyMode",
     "STANDBY_INVALID=0 STANDBY_DEFAULT=1 STANDBY_DISABLE=2 STANDBY_SET=3"},
    {"tavrino.app.GeneralConfigMsg.WifiClientMode", "WIFI_CLIENT_MODE_ENABLED=0 WIFI_CLIENT_MODE_DISABLED=1"},

    // messages/scanner.proto
    {"tavrino.scanner.ScanSettings.Density", "INVALID_DENSITY=0 MEDIUM=1 LOW=2 HIGH=3"},
    {"tavrino.scanner.ScanSettings.Format", "INVALID_FORMAT=0 REGULAR=1 PROCESSED=2"},

    // messages/system.proto
    {"tavrino.system.Filesystem.Purpose", "INVALID_PURPOSE=0 SYSTEM=1 USER_DATA=2 CALIB_DATA=3 REMOVABLE=4"},
    {"tavrino.system.MemRequest.Type",
     "INVALID_TYPE=0 FPGA_EDM_CTRL=1 FPGA_EDM_ALGO=2 FPGA_IMG=3 FPGA_ZIRK=4 FPGA_CONTIGUOUS=5"},
    {"tavrino.system.I2CRequest.I2CBusNo", "INVALID_BUS_NO=0 I2C1=1 I2C2=2"},
    {"tavrino.system.SPIRequest.SPIBusNo", "INVALID_BUS_NO=0 SPI_MOT_SLOW=1 SPI_MOT_FAST=2 SPI_CAMERA=3"},
    {"tavrino.system.SPIRequest.SpiMode", "INVALID_MODE=0 MODE_0=1 MODE_1=2 MODE_2=3 MODE_3=4"},
    {"tavrino.system.LedReq.Color", "COLOR_INVALID=0 RED=1 GREEN=2 YELLOW=3"},
    {"tavrino.system.LedReq.Mode", "MODE_INVALID=0 OFF=1 STEADY=2 BLINK=3 BLINK_SMOOTH=4"},
    {"tavrino.system.EfiSimStatusEventReq.StatusEvent",
     "EVENT_INVALID=0 BUTTON_PRESSED=1 BUTTON_RELEASED=2 SYSTEM_SHUTDOWN=3 BATTERY_OK=4 BATTERY_LOW=5 "
     "BATTERY_CRITICAL=6 BATTERY_EMPTY=7 TEMP_LOW=8 TEMP_HIGH=9 TEMP_CRITICAL=10 TEMP_NORMAL=11"},

    // messages/inertial.proto
    {"tavrino.inertial.RelativePositionQuality",
     "INVALID_QUALITY=0 OK=1 BAD=2 MOVE_TOO_LONG=3 TOO_MUCH_ROTATION=4 IMU_FAILED=5 SLOW_ANGLE_FAILED=6"},
};
// Gives 38 rows, 12 of them from messages/app.proto, which the count test checks with a number of
// its own. As with the messages, the test compares the whole list of names before using this count
// as an index bound. A new enum goes in at its declaration position, and a top-level one must also
// be added to the last column of its file's row in kFiles.
const int kEnumCount = sizeof(kEnums) / sizeof(kEnums[0]);

} // namespace tavrino_messages_test
