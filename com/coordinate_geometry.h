// The CoordinateGeometry class: forward and inverse problems on the local ellipsoid of the
// attached transformer's coordinate system and on the grid plane, in two and three
// dimensions, and the geoid separation.
//
// Every method holds the object lock for its whole duration. The ellipsoid methods and
// GeoidSeparation work on the attached transformer's current record outside the
// transformer's lock; the record is kept alive by a lease on it (com/record_lease.h), so
// that another thread may load a new CSIB into the transformer meanwhile. The lease is kept
// from one call to the next and renewed only when the transformer's record has changed, so
// an idle object keeps the record of its last ellipsoid or separation call alive until its
// next such call, until another transformer is attached, or until it is destroyed. The grid
// methods need no transformer. Aggregatable.
#pragma once

#include <cstdint>

#include "com/component_object.h"
#include "com/coordinate_geometry_impl.h"
#include "com/halvira_interfaces.h"
#include "com/object_lock.h"
#include "com/record_lease.h"

namespace HALVIRAImpl {

class CCoordinateGeometry final : public ICoordinateGeometry,
                                  public ICoordinateGeometry3D,
                                  public ComponentObject {
  public:
    // outer: the controlling unknown when aggregated, else null.
    explicit CCoordinateGeometry(IUnknown* outer);

    HALVIRA_DELEGATING_IUNKNOWN

    // ICoordinateGeometry

    // Any method value is stored; an unknown one makes the ellipsoid methods fail with
    // hvrTransformationFail. S_OK (E_POINTER for a null pVal).
    HRESULT STDMETHODCALLTYPE get_GeometryMethod(GeometryMethods* pVal) override;
    HRESULT STDMETHODCALLTYPE put_GeometryMethod(GeometryMethods newVal) override;
    // Height (metres) of the surface the ellipsoid methods work on above the local
    // ellipsoid, same flattening. put: E_FAIL without a transformer; the value takes effect
    // at the next ellipsoid call.
    HRESULT STDMETHODCALLTYPE get_HeightAboveEllipsoid(double* pVal) override;
    HRESULT STDMETHODCALLTYPE put_HeightAboveEllipsoid(double newVal) override;
    // get: the attached transformer with a reference added; E_FAIL when none is attached.
    // putref: attaches newVal in place of the current one; null: E_POINTER, nothing changes.
    HRESULT STDMETHODCALLTYPE get_CoordinateTransformer(ICoordinateTransformer** pVal) override;
    HRESULT STDMETHODCALLTYPE putref_CoordinateTransformer(ICoordinateTransformer* newVal) override;
    // Latitudes and longitudes on the local ellipsoid. Without a transformer: E_FAIL and
    // hvrTransformationFail.
    HRESULT STDMETHODCALLTYPE ForwardOnEllipsoid(double Latitude1, double Longitude1,
                                                 double ForwardAzimuth, double Distance,
                                                 double* Latitude2, double* Longitude2,
                                                 double* BackAzimuth,
                                                 TransformationErrorCodes* ErrorCode) override;
    HRESULT STDMETHODCALLTYPE InverseOnEllipsoid(double Latitude1, double Longitude1,
                                                 double Latitude2, double Longitude2,
                                                 double* ForwardAzimuth, double* BackAzimuth,
                                                 double* Distance,
                                                 TransformationErrorCodes* ErrorCode) override;
    HRESULT STDMETHODCALLTYPE ForwardOnGrid(double Northing1, double Easting1,
                                            double ForwardAzimuth, double Distance,
                                            double* Northing2, double* Easting2,
                                            double* BackAzimuth,
                                            TransformationErrorCodes* ErrorCode) override;
    HRESULT STDMETHODCALLTYPE InverseOnGrid(double Northing1, double Easting1, double Northing2,
                                            double Easting2, double* ForwardAzimuth,
                                            double* BackAzimuth, double* Distance,
                                            TransformationErrorCodes* ErrorCode) override;
    // Latitude and Longitude on WGS-84. Without a transformer: E_FAIL and
    // hvrTransformationFail.
    HRESULT STDMETHODCALLTYPE GeoidSeparation(double Latitude, double Longitude, double* Separation,
                                              TransformationErrorCodes* ErrorCode) override;

    // ICoordinateGeometry3D: as above with heights (ellipsoid) or elevations (grid).
    HRESULT STDMETHODCALLTYPE ForwardOnEllipsoid(double Latitude1, double Longitude1,
                                                 double Height1, double ForwardAzimuth,
                                                 double ForwardVertAzimuth, double Distance,
                                                 double* Latitude2, double* Longitude2,
                                                 double* Height2, double* BackAzimuth,
                                                 double* BackVertAzimuth,
                                                 TransformationErrorCodes* ErrorCode) override;
    HRESULT STDMETHODCALLTYPE InverseOnEllipsoid(
        double Latitude1, double Longitude1, double Height1, double Latitude2, double Longitude2,
        double Height2, double* ForwardAzimuth, double* ForwardVertAzimuth, double* BackAzimuth,
        double* BackVertAzimuth, double* Distance, TransformationErrorCodes* ErrorCode) override;
    HRESULT STDMETHODCALLTYPE ForwardOnGrid(double Northing1, double Easting1, double Elevation1,
                                            double ForwardAzimuth, double ForwardVertAzimuth,
                                            double Distance, double* Northing2, double* Easting2,
                                            double* Elevation2, double* BackAzimuth,
                                            double* BackVertAzimuth,
                                            TransformationErrorCodes* ErrorCode) override;
    HRESULT STDMETHODCALLTYPE InverseOnGrid(double Northing1, double Easting1, double Elevation1,
                                            double Northing2, double Easting2, double Elevation2,
                                            double* ForwardAzimuth, double* ForwardVertAzimuth,
                                            double* BackAzimuth, double* BackVertAzimuth,
                                            double* Distance,
                                            TransformationErrorCodes* ErrorCode) override;

  protected:
    void* findInterface(REFIID iid) override;

  private:
    ~CCoordinateGeometry() override;

    // Before an ellipsoid method or GeoidSeparation, under the object lock: sets
    // *errorCode to hvrTransformationFail, needs a transformer (else E_FAIL), brings
    // m_record to the transformer's current record and the implementation's record and
    // axes up to date. A failed query of the transformer is returned.
    HRESULT beginRecordCall(TransformationErrorCodes* errorCode);
    // After such a call: the implementation lets go of the record (m_record keeps it).
    void endRecordCall();

    ObjectLock m_lock;
    CCoordinateGeometryImpl m_impl;
    ICoordinateTransformer* m_transformer;  // counted; null until attached
    AttachedRecord m_record;                // m_transformer's record as of the last refresh
    // The GeometryMethods value as the client gave it: any 32-bit value, also outside the
    // enumeration's range, so it is kept and passed on as its bits.
    int32_t m_method;
    double m_heightAboveEllipsoid;  // metres
    // Compared by address only: a change of record sets m_axesPending, after which every
    // refresh derives the axes from the record and the height. (After another transformer
    // is attached, a new record may lie at the address of one released since.)
    const vorex::CoordinateSystemRecord* m_lastRecord;
    uint8_t m_axesPending;
};

}  // namespace HALVIRAImpl
