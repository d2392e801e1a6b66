// The library's two entry points, found by the host's plug-in loader by their plain
// names: the verification record, and the one plug-in instance.

#include "baselinefilterfactory.h"
#include "pluginexport.h"

TOLMARA_EXPORT_PLUGIN(BaselineFilterFactory)
