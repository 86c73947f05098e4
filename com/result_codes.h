// Enumerations of the type library that the engine and the interfaces share: coordinate
// types, result codes and geodesic methods. Values as in com/halvira.idl.
#pragma once

enum CoordinateTypes {
    hvrWGS84XYZ = 0,        // ECEF on WGS-84
    hvrWGS84LLH = 1,        // WGS-84 latitude, longitude, ellipsoidal height
    hvrWGS84LLE = 2,        // WGS-84 latitude, longitude, elevation
    hvrLocalXYZ = 3,        // ECEF on the local ellipsoid
    hvrLocalLLH = 4,        // local latitude, longitude, ellipsoidal height
    hvrLocalLLE = 5,        // local latitude, longitude, elevation
    hvrNormalizedNEH = 6,   // normalized grid north, east, local height
    hvrNormalizedNEE = 7,   // normalized grid north, east, elevation
    hvrOrientatedNEH = 8,   // orientated grid north, east, local height
    hvrOrientatedNEE = 9    // orientated grid north, east, elevation
};

enum TransformationErrorCodes { hvrTransformationOK = 0, hvrTransformationFail = 1 };

enum CSIBErrorCodes {
    hvrCSIBOK = 0,
    hvrCSIBFail = 1,
    hvrCSIBInvalid = 2,
    hvrCSIBUnsupported = 3,
    hvrCSIBFileError = 4
};

enum GeometryMethods {
    hvrVincenty = 0,  // Vincenty's geodesic formulas, normal-section azimuths at the interface
    hvrRobbins = 1    // Robbins' normal-section formulas
};
