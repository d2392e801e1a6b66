// The form module's one entry point, through which the plug-in reaches its form.

#include "formmodule.h"
#include "measurefilter.h"
#include "measureform.h"

TOLMARA_EXPORT_FORM("measure", MeasureFilter, MeasureForm::calls)
