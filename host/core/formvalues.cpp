#include "formvalues.h"

#include "datafilter.h"

FormValues::~FormValues() = default;

FormValues* FormValues::of(DataFilter* filter)
{
    return dynamic_cast<FormValues*>(filter);
}
