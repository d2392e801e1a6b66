#include "factoryobject.h"

#include "factory.h"

FactoryObject::FactoryObject(Factory* factory) : m_factory(factory) {}

FactoryObject::~FactoryObject() = default;

QString FactoryObject::name() const
{
    return m_factory ? m_factory->name() : QString();
}

QString FactoryObject::tagname() const
{
    return m_factory ? m_factory->tagname() : QString();
}

QString FactoryObject::description() const
{
    return m_factory ? m_factory->description() : QString();
}
