// Run-mode questions: in which environment the diagnostics run, from the
// environment and from diagconfig.xml in the working directory.
#pragma once

namespace lanprobe {

bool IsQuellan();        ///< QUELLAN is set
bool IsDiagsCD();        ///< QXDIAGS_CD is set
bool IsOnline();         ///< neither of the two above
bool IsFactory();        ///< diagconfig.xml has a `factory` child
bool IsZorvik();         ///< diagconfig.xml has a `zorvik` child
bool IsSurveyOnly();     ///< mode/@surveyOnly is "1" for the current environment
bool UseHealthDriver();  ///< vm/@healthDriver is not "0"
bool IsWinPE();          ///< never on Linux

/// Forgets the configuration read so far, so the next question reads the file again.
void ResetRunModeConfiguration();

}  // namespace lanprobe
