// The component's creatable classes, in the order they are registered. Each line names
// the class's creator (createComponentObject<Class>, com/component_object.h); a class
// whose line has none is registered but its class object is not available.
#include "com/component_object.h"
#include "com/coordinate_cache.h"
#include "com/coordinate_geometry.h"
#include "com/coordinate_transformer.h"
#include "com/halvira_interfaces.h"
#include "com/server_module.h"

namespace HALVIRAImpl {

const ClassRegistration kComponentClasses[] = {
    {&CLSID_CoordinateTransformer, "Morvane.Vesk.Geodetic.CoordinateTransformer",
     "CoordinateTransformer Class", &createComponentObject<CCoordinateTransformer>},
    {&CLSID_CoordinateCache, "Morvane.Vesk.Geodetic.CoordinateCache", "CoordinateCache Class",
     &createComponentObject<CCoordinateCache>},
    {&CLSID_CoordinateGeometry, "Morvane.Vesk.Geodetic.CoordinateGeometry",
     "CoordinateGeometry Class", &createComponentObject<CCoordinateGeometry>},
};
const size_t kComponentClassCount = sizeof(kComponentClasses) / sizeof(kComponentClasses[0]);

}  // namespace HALVIRAImpl
