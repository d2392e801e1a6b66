// The library's two entry points, found by the host's plug-in loader by their plain
// names: the verification record, and the one plug-in instance. The plug-in holds no
// form code: its form comes from the form module beside it, loaded when first wanted.

#include "formmodule.h"
#include "pluginexport.h"
#include "transformfilter.h"
#include "transformfilterfactory.h"
#include "transformform.h"

TOLMARA_EXPORT_PLUGIN(TransformFilterFactory)
TOLMARA_PLUGIN_FORM(TransformForm, TransformFilter, "transform")
