// The library's two entry points, found by the host's plug-in loader by their plain
// names: the verification record, and the one plug-in instance. The plug-in holds no
// form code: its form comes from the form module beside it, loaded when first wanted.

#include "formmodule.h"
#include "pluginexport.h"
#include "rangevariablefilter.h"
#include "rangevariablefilterfactory.h"
#include "rangevariableform.h"

TOLMARA_EXPORT_PLUGIN(RangeVariableFilterFactory)
TOLMARA_PLUGIN_FORM(RangeVariableForm, RangeVariableFilter, "rangevariable")
