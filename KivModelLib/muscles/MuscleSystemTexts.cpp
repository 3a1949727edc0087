/*
 * Picks the message kind for a calibration text by comparing characters, with anything
 * unrecognised falling through to the notice.
 */
#include "KivModelLib/muscles/MuscleSystemTexts.h"

#include "core/AUsrMsg.h"

#include <cstring>

namespace {

bool SameText(const char* text, const char* shared) {
    // strcmp must not receive null, so the null test comes first.
    return text != nullptr && std::strcmp(text, shared) == 0;
}

} // namespace

int MuscleCalibrationKind(const char* additionalText) {
    if (SameText(additionalText, CalibrationFailedText) ||
        SameText(additionalText, InsufficientLmtIntervalText))
        return AUsrIO::Error;
    return AUsrIO::ImportantNotice;
}

int LigamentCalibrationKind(const char* additionalText) {
    return SameText(additionalText, CalibrationFailedText) ? AUsrIO::Error : AUsrIO::ImportantNotice;
}
