// The form module's one entry point, through which the plug-in reaches its form.

#include "formmodule.h"
#include "rangevariablefilter.h"
#include "rangevariableform.h"

TOLMARA_EXPORT_FORM("rangevariable", RangeVariableFilter, RangeVariableForm::calls)
