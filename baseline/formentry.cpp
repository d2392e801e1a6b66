// The form module's one entry point, through which the plug-in reaches its form.

#include "baselinefilter.h"
#include "baselineform.h"
#include "formmodule.h"

TOLMARA_EXPORT_FORM("baseline", BaselineFilter, BaselineForm::calls)
