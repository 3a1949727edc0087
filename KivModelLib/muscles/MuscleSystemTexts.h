#pragma once
// The shared additional texts of the muscle and ligament calibration messages
// (AMessageMuscSystem_MuscleCalibration, AMessageMuscSystem_LigamentCalibration), and the kind
// each calibration message takes for its text. The raiser passes that kind to the message: a
// failure is an Error, every other outcome an Important notice. The kind follows the text's
// characters, so a copy of a shared text counts as the text itself.
//
//   AMessageMuscSystem_MuscleCalibration message(muscle, CalibrationFailedText,
//                                                MuscleCalibrationKind(CalibrationFailedText));

inline constexpr const char* MuscleCalibratedText =
    "The tendon/fiber length of the muscle was calibrated according to the executed muscle calibration "
    "and the muscle model properties have been updated.";
inline constexpr const char* CalibrationFailedText = "Calibration failed.";
inline constexpr const char* TendonRoomReducedText =
    "Insufficient room for the tendon of muscle. The muscle fiber length has been automatically reduced.";
inline constexpr const char* MuscleNotCalibratedText =
    "Muscle was not calibrated. This type of muscle model is not supported by this calibration operation.";
inline constexpr const char* InsufficientLmtIntervalText =
    "Insufficient Lmt interval for simultaneous muscle fiber and tendon calibration; the difference between "
    "Rmin and Rmax must be larger. Currently, no room for tendon, Rmax will be used to set fiber length and "
    "tendon set to minimum value";
inline constexpr const char* PennationTooLargeText =
    "Pennation angle of the muscle is so large that Rmin value cannot be attained before fiber become "
    "perpendicular earlier. Calibration has set minimum length to fit perpendicular case.";
inline constexpr const char* LigamentCalibratedText =
    "The length of ligament was calibrated and the ligament model properties have been updated.";
inline constexpr const char* LigamentNotCalibratedText =
    "Ligament was not calibrated. This type of ligament is not supported by this calibration operation.";

// AUsrIO::Error for CalibrationFailedText and InsufficientLmtIntervalText, else
// AUsrIO::ImportantNotice (also for a null text).
int MuscleCalibrationKind(const char* additionalText);
// AUsrIO::Error for CalibrationFailedText, else AUsrIO::ImportantNotice.
int LigamentCalibrationKind(const char* additionalText);
