#include "datafilter.h"

DataFilter::DataFilter(Factory* factory) : FactoryObject(factory) {}

DataFilter::~DataFilter() = default;
