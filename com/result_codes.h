// Result codes that the interfaces return beside their HRESULTs.
#pragma once

enum TransformationErrorCodes { hvrTransformationOK = 0, hvrTransformationFail = 1 };

enum CSIBErrorCodes {
    hvrCSIBOK = 0,
    hvrCSIBFail = 1,
    hvrCSIBInvalid = 2,
    hvrCSIBUnsupported = 3,
    hvrCSIBFileError = 4
};
