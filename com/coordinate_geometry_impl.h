// The engine half of the CoordinateGeometry class: forward and inverse problems on the local
// ellipsoid of a coordinate system (optionally raised by a height above the ellipsoid) and on
// the grid plane, their forms with a vertical component, and the geoid separation.
//
// Angles are radians, azimuths clockwise from north; vertical azimuths are angles from the
// zenith; lengths are metres. Every operation returns the HRESULT the class gives its client
// and writes its result code: S_OK with hvrTransformationOK on success; a failing engine
// status is mapped as for conversions (S_OK with hvrTransformationFail for most, with the
// thread's error information set). Outputs are written as the computation leaves them.
//
// The record is not owned; the caller keeps it alive for as long as it is set.
#pragma once

#include <cstdint>

#include "com/com_platform.h"
#include "com/result_codes.h"
#include "engine/base/coordinate_system_record.h"

namespace HALVIRAImpl {

class CCoordinateGeometryImpl {
  public:
    CCoordinateGeometryImpl();
    CCoordinateGeometryImpl(const CCoordinateGeometryImpl&) = delete;
    CCoordinateGeometryImpl& operator=(const CCoordinateGeometryImpl&) = delete;

    // Stores the record and takes the working axes from its local ellipsoid. Null forgets
    // the record and keeps the axes. S_OK.
    virtual HRESULT SetRecord(vorex::CoordinateSystemRecord* record);

    // The elevation the coordinate system gives to the WGS-84 point (latitude, longitude) at
    // WGS-84 height 0: the separation with its sign reversed, plus any vertical adjustment.
    // Without a record: E_FAIL and hvrTransformationFail.
    virtual HRESULT GeoidSeparation(double latitude, double longitude, double* separation,
                                    TransformationErrorCodes* errorCode);

    // Plane geometry on the coordinates as given (no scale factor, convergence or axis
    // orientation). Need no record. A floating-point fault or a non-finite output gives
    // S_OK with hvrTransformationFail (outputs written).
    virtual HRESULT InverseOnGrid3D(double north1, double east1, double elevation1, double north2,
                                    double east2, double elevation2, double* forwardAzimuth,
                                    double* forwardVertAzimuth, double* backAzimuth,
                                    double* backVertAzimuth, double* distance,
                                    TransformationErrorCodes* errorCode);
    virtual HRESULT InverseOnGrid(double north1, double east1, double north2, double east2,
                                  double* forwardAzimuth, double* backAzimuth, double* distance,
                                  TransformationErrorCodes* errorCode);
    virtual HRESULT ForwardOnGrid3D(double north1, double east1, double elevation1,
                                    double forwardAzimuth, double forwardVertAzimuth,
                                    double distance, double* north2, double* east2,
                                    double* elevation2, double* backAzimuth,
                                    double* backVertAzimuth, TransformationErrorCodes* errorCode);
    virtual HRESULT ForwardOnGrid(double north1, double east1, double forwardAzimuth,
                                  double distance, double* north2, double* east2,
                                  double* backAzimuth, TransformationErrorCodes* errorCode);

    // Geodesic problems on the working ellipsoid by `method`, a GeometryMethods value
    // (hvrVincenty or hvrRobbins; any other fails with hvrTransformationFail and writes
    // nothing). Without a
    // record: E_FAIL and hvrTransformationFail.
    virtual HRESULT InverseOnEllipsoid3D(int32_t method, double latitude1, double longitude1,
                                         double height1, double latitude2, double longitude2,
                                         double height2, double* forwardAzimuth,
                                         double* forwardVertAzimuth, double* backAzimuth,
                                         double* backVertAzimuth, double* distance,
                                         TransformationErrorCodes* errorCode);
    virtual HRESULT InverseOnEllipsoidVincenty(double latitude1, double longitude1,
                                               double latitude2, double longitude2,
                                               double* forwardAzimuth, double* backAzimuth,
                                               double* distance,
                                               TransformationErrorCodes* errorCode);
    virtual HRESULT InverseOnEllipsoid(int32_t method, double latitude1, double longitude1,
                                       double latitude2, double longitude2, double* forwardAzimuth,
                                       double* backAzimuth, double* distance,
                                       TransformationErrorCodes* errorCode);
    virtual HRESULT ForwardOnEllipsoid3D(int32_t method, double latitude1, double longitude1,
                                         double height1, double forwardAzimuth,
                                         double forwardVertAzimuth, double distance,
                                         double* latitude2, double* longitude2, double* height2,
                                         double* backAzimuth, double* backVertAzimuth,
                                         TransformationErrorCodes* errorCode);
    virtual HRESULT ForwardOnEllipsoidVincenty(double latitude1, double longitude1,
                                               double forwardAzimuth, double distance,
                                               double* latitude2, double* longitude2,
                                               double* backAzimuth,
                                               TransformationErrorCodes* errorCode);
    virtual HRESULT ForwardOnEllipsoid(int32_t method, double latitude1, double longitude1,
                                       double forwardAzimuth, double distance, double* latitude2,
                                       double* longitude2, double* backAzimuth,
                                       TransformationErrorCodes* errorCode);

    // Working axes for a surface `height` metres above the record's ellipsoid: exactly the
    // record's axes for 0, otherwise a raised by height and b so that the flattening stays
    // the record's. Without a record: E_FAIL, axes unchanged.
    virtual HRESULT SetHeight(double height);

    virtual ~CCoordinateGeometryImpl();

    vorex::CoordinateSystemRecord* Record() const { return m_record; }
    double SemiMajorAxis() const { return m_a; }
    double SemiMinorAxis() const { return m_b; }

  private:
    vorex::CoordinateSystemRecord* m_record;  // not owned; null: none
    double m_a, m_b;                          // working axes, metres
};

}  // namespace HALVIRAImpl
