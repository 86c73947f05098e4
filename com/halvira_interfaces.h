// The component's interfaces for clients and for the component itself: the interfaces of
// com/halvira.idl as abstract classes, in its method order and with its parameter names,
// and the GUIDs of the interfaces, classes and type library (defined in halvira_guids.cpp).
// Angles are radians, lengths metres; every method returns an HRESULT.
#pragma once

#include <cstdint>

#include "com/com_platform.h"
#include "com/result_codes.h"

#ifndef STDMETHODCALLTYPE
#define STDMETHODCALLTYPE
#endif

#ifdef _WIN32
#ifdef _MSC_VER
// The uuid attribute lets __uuidof find the IID from the type. novtable leaves out the vtable
// pointer set-up, which is valid only because these classes are purely abstract and never created
// on their own.
#define HALVIRA_UUID(iid) __declspec(uuid(iid)) __declspec(novtable)
#else
// GCC has neither attribute; the IIDs are always named explicitly.
#define HALVIRA_UUID(iid)
#endif
#else
#define HALVIRA_UUID(iid)
// A pointer-sized signed integer, as on Windows.
typedef intptr_t INT_PTR;
#endif

extern const GUID LIBID_HALVIRALib;

extern const CLSID CLSID_CoordinateTransformer;
extern const CLSID CLSID_CoordinateCache;
extern const CLSID CLSID_CoordinateGeometry;

// On MSVC each of these interfaces also carries its IID as text in HALVIRA_UUID below. The
// constant and the text must agree, or __uuidof and the named IID would ask for different
// interfaces.
extern const IID IID_ICoordinateTransformer;
extern const IID IID_ICoordinateTransformerInternals;
extern const IID IID_ICoordinateTransformerDatabase;
extern const IID IID_ICoordinateCache;
extern const IID IID_ICoordinateGeometry;
extern const IID IID_ICoordinateGeometry3D;

// Record interfaces of the outside coordinate-system database component, defined by its
// own type library.
struct ICoordinateSystemRecord;
// Forward declarations are enough, since only pointers to these records appear here.
struct IDatumRecord;
struct IGeoidRecord;

// Declaration order fixes the vtable slots that compiled clients and the marshalling code rely on.
// After the three IUnknown methods LoadCSIB is slot 3, Convergence slot 4, and
// ElevationScaleFactor slot 24. Inserting, removing or reordering a method shifts the later slots
// and breaks those callers without a compile error.
struct HALVIRA_UUID("C0637477-7A3C-4C39-841F-15990A9804ED") ICoordinateTransformer
    : public IUnknown {
  public:
    // CSIB is passed by value and stays the caller's to clear. ErrorData is written only for file
    // errors, so initialise it with VariantInit first and release it with VariantClear. After a
    // failed load the previous coordinate system stays in use.
    virtual HRESULT STDMETHODCALLTYPE LoadCSIB(VARIANT CSIB, VARIANT* ErrorData,
                                               CSIBErrorCodes* ErrorCode) = 0;
    // Check ErrorCode as well as the HRESULT: mapTransformationStatus answers engine failures
    // other than -10001 and -26 with S_OK and hvrTransformationFail.
    virtual HRESULT STDMETHODCALLTYPE Convergence(double Latitude, double Longitude,
                                                  double* Convergence,
                                                  TransformationErrorCodes* ErrorCode) = 0;
    virtual HRESULT STDMETHODCALLTYPE ScaleFactor(double Latitude, double Longitude,
                                                  double* ScaleFactor,
                                                  TransformationErrorCodes* ErrorCode) = 0;
    // The product of the scale factor and the elevation factor R / (R + h), with h the ellipsoidal
    // height. For R = 6371000 and h = 1000 the elevation factor is about 0.999843; with a scale
    // factor of 0.9996 the combined factor is about 0.999443.
    virtual HRESULT STDMETHODCALLTYPE CombinedFactor(double Latitude, double Longitude,
                                                     double Altitude, double* CombinedFactor,
                                                     TransformationErrorCodes* ErrorCode) = 0;
    // FromType and ToType decide what the three numbers on each side mean, so a triple is useless
    // without its type. The three out locations are required; a null one gives E_POINTER.
    virtual HRESULT STDMETHODCALLTYPE Transform(CoordinateTypes FromType, double FromX,
                                                double FromY, double FromZ, CoordinateTypes ToType,
                                                double* ToX, double* ToY, double* ToZ,
                                                TransformationErrorCodes* ErrorCode) = 0;
    // Has no result code: the answer is in Success, and the HRESULT only tells whether the
    // question could be answered.
    virtual HRESULT STDMETHODCALLTYPE WithinValidRange(double Latitude, double Longitude,
                                                       VARIANT_BOOL* Success) = 0;
    // The record's address; for the component's own objects. long is 32 bits on Windows
    // and pointer-sized on Linux.
    virtual HRESULT STDMETHODCALLTYPE get_Handle(long* pVal) = 0;
    // Each call makes a new byte array that the caller owns and releases with VariantClear.
    virtual HRESULT STDMETHODCALLTYPE get_CSIB(VARIANT* pVal) = 0;
    // VARIANT_TRUE is -1, not 1, so compare this and the other flags with VARIANT_FALSE.
    virtual HRESULT STDMETHODCALLTYPE get_IsSiteDefined(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsMapProjectionDefined(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsGeoidDefined(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsSouthAzimuth(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsSouthGridAxis(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsWestGridAxis(VARIANT_BOOL* pVal) = 0;
    // The caller frees the string with SysFreeString, here and for the other names. A missing name
    // comes back as an empty string, not as a failure, and so does a name held only in narrow form
    // that needs more than 256 UTF-16 units with its terminator.
    virtual HRESULT STDMETHODCALLTYPE get_SiteName(BSTR* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CoordinateSystemName(BSTR* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ZoneName(BSTR* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DatumName(BSTR* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_EllipsoidName(BSTR* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_GeoidName(BSTR* pVal) = 0;
    // Stands apart from the other flags; its place after the names is part of the slot order, so
    // it cannot be moved up to join them.
    virtual HRESULT STDMETHODCALLTYPE get_IsMapProjectionConformal(VARIANT_BOOL* pVal) = 0;
    // Altitude 0 gives exactly 1, a point above the ellipsoid less than 1, and one below it more
    // than 1.
    virtual HRESULT STDMETHODCALLTYPE ElevationScaleFactor(double Latitude, double Longitude,
                                                           double Altitude,
                                                           double* ElevationScaleFactor,
                                                           TransformationErrorCodes* ErrorVal) = 0;
};

// Not in the type library: lets the cache and geometry objects reach the engine record.
struct HALVIRA_UUID("08EB1B19-BE31-41B0-9CF9-A32D0E514F92") ICoordinateTransformerInternals
    : public IUnknown {
  public:
    // The record's address, 0 when there is none; S_OK always.
    virtual HRESULT STDMETHODCALLTYPE GetRecordHandle(INT_PTR* RecordHandle) = 0;
};

// Kept apart from ICoordinateTransformer so that the main interface does not depend on the record
// types of the outside database.
struct HALVIRA_UUID("EE1C5919-7EB5-4203-9170-14A0351E17BC") ICoordinateTransformerDatabase
    : public IUnknown {
  public:
    // By COM rules the returned pointer carries a reference that the caller must release; the same
    // holds for the datum and geoid getters.
    virtual HRESULT STDMETHODCALLTYPE get_CoordinateSystem(ICoordinateSystemRecord** pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_CoordinateSystem(ICoordinateSystemRecord* newVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCoordinateSystem(ICoordinateSystemRecord* pCSRecord,
                                                          IDatumRecord* pDatumRecord,
                                                          IGeoidRecord* pGeoidRecord) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Datum(IDatumRecord** pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Geoid(IGeoidRecord** pVal) = 0;
};

// Holds one coordinate that can be read back in another type. The conversion goes through the
// transformer, so assign that before reading.
struct HALVIRA_UUID("231066AB-F73D-4743-82C3-FD461C6AB054") ICoordinateCache : public IUnknown {
  public:
    virtual HRESULT STDMETHODCALLTYPE get_CoordinateTransformer(ICoordinateTransformer** pVal) = 0;
    // An implementation that keeps newVal must add its own reference; the caller's reference stays
    // with the caller.
    virtual HRESULT STDMETHODCALLTYPE
    putref_CoordinateTransformer(ICoordinateTransformer* newVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCoordinate(CoordinateTypes Type, double X, double Y,
                                                    double Z) = 0;
    // Carries a result code while SetCoordinate does not, so a failed conversion is reported to
    // the reader.
    virtual HRESULT STDMETHODCALLTYPE GetCoordinate(CoordinateTypes Type, double* X, double* Y,
                                                    double* Z,
                                                    TransformationErrorCodes* ErrorCode) = 0;
};

// The method, height and transformer are properties of the object, not arguments of the
// calculations. Set them first, and note that threads sharing one object also share these
// settings.
struct HALVIRA_UUID("12F3BF82-8D6C-4FB5-8B34-13EDDACDDCC9") ICoordinateGeometry : public IUnknown {
  public:
    virtual HRESULT STDMETHODCALLTYPE get_GeometryMethod(GeometryMethods* pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_GeometryMethod(GeometryMethods newVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HeightAboveEllipsoid(double* pVal) = 0;
    // One height serves the whole object, whereas ICoordinateGeometry3D takes a height for each
    // point.
    virtual HRESULT STDMETHODCALLTYPE put_HeightAboveEllipsoid(double newVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CoordinateTransformer(ICoordinateTransformer** pVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    putref_CoordinateTransformer(ICoordinateTransformer* newVal) = 0;
    // BackAzimuth is an output of its own because meridians converge: on an ellipsoid it is in
    // general not the forward azimuth turned by pi.
    virtual HRESULT STDMETHODCALLTYPE ForwardOnEllipsoid(double Latitude1, double Longitude1,
                                                         double ForwardAzimuth, double Distance,
                                                         double* Latitude2, double* Longitude2,
                                                         double* BackAzimuth,
                                                         TransformationErrorCodes* ErrorCode) = 0;
    // The three results are plain double pointers, azimuths before distance, so swapped arguments
    // compile without a warning.
    virtual HRESULT STDMETHODCALLTYPE InverseOnEllipsoid(double Latitude1, double Longitude1,
                                                         double Latitude2, double Longitude2,
                                                         double* ForwardAzimuth,
                                                         double* BackAzimuth, double* Distance,
                                                         TransformationErrorCodes* ErrorCode) = 0;
    // Northing comes before easting, the reverse of the usual x, y order, and the compiler cannot
    // catch a swap.
    virtual HRESULT STDMETHODCALLTYPE ForwardOnGrid(double Northing1, double Easting1,
                                                    double ForwardAzimuth, double Distance,
                                                    double* Northing2, double* Easting2,
                                                    double* BackAzimuth,
                                                    TransformationErrorCodes* ErrorCode) = 0;
    virtual HRESULT STDMETHODCALLTYPE InverseOnGrid(double Northing1, double Easting1,
                                                    double Northing2, double Easting2,
                                                    double* ForwardAzimuth, double* BackAzimuth,
                                                    double* Distance,
                                                    TransformationErrorCodes* ErrorCode) = 0;
    // Latitude and Longitude on WGS-84.
    virtual HRESULT STDMETHODCALLTYPE GeoidSeparation(double Latitude, double Longitude,
                                                      double* Separation,
                                                      TransformationErrorCodes* ErrorCode) = 0;
};

// Vertical azimuths are angles from the zenith.
struct HALVIRA_UUID("FEECF886-6E06-4E69-A530-0D14B5BEC1A6") ICoordinateGeometry3D
    : public IUnknown {
  public:
    // Has the same name as the method in ICoordinateGeometry but 12 parameters instead of 8, so a
    // class that implements both interfaces has two overloads to define.
    virtual HRESULT STDMETHODCALLTYPE ForwardOnEllipsoid(double Latitude1, double Longitude1,
                                                         double Height1, double ForwardAzimuth,
                                                         double ForwardVertAzimuth, double Distance,
                                                         double* Latitude2, double* Longitude2,
                                                         double* Height2, double* BackAzimuth,
                                                         double* BackVertAzimuth,
                                                         TransformationErrorCodes* ErrorCode) = 0;
    // With angles counted from the zenith, a level sight is pi/2, not 0. An elevation angle e
    // converts as pi/2 - e: 0.1 radians above level is about 1.4708.
    virtual HRESULT STDMETHODCALLTYPE InverseOnEllipsoid(
        double Latitude1, double Longitude1, double Height1, double Latitude2, double Longitude2,
        double Height2, double* ForwardAzimuth, double* ForwardVertAzimuth, double* BackAzimuth,
        double* BackVertAzimuth, double* Distance, TransformationErrorCodes* ErrorCode) = 0;
    virtual HRESULT STDMETHODCALLTYPE ForwardOnGrid(double Northing1, double Easting1,
                                                    double Elevation1, double ForwardAzimuth,
                                                    double ForwardVertAzimuth, double Distance,
                                                    double* Northing2, double* Easting2,
                                                    double* Elevation2, double* BackAzimuth,
                                                    double* BackVertAzimuth,
                                                    TransformationErrorCodes* ErrorCode) = 0;
    // Distance is the fifth result here but the third in the two-dimensional InverseOnGrid,
    // because a vertical angle follows each azimuth. Check the argument order when moving a call
    // from one interface to the other.
    virtual HRESULT STDMETHODCALLTYPE InverseOnGrid(
        double Northing1, double Easting1, double Elevation1, double Northing2, double Easting2,
        double Elevation2, double* ForwardAzimuth, double* ForwardVertAzimuth, double* BackAzimuth,
        double* BackVertAzimuth, double* Distance, TransformationErrorCodes* ErrorCode) = 0;
};
