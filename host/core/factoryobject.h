#ifndef TOLMARA_FACTORYOBJECT_H
#define TOLMARA_FACTORYOBJECT_H

#include "model.h"
#include "tolmaracore_export.h"

#include <QString>

#include <memory>

class Factory;

/**
 * An object made by a Factory. It owns the factory handed to its constructor and
 * answers tagname() and description() from it.
 */
class TOLMARACORE_EXPORT FactoryObject : public Model
{
public:
    explicit FactoryObject(Factory* factory);
    ~FactoryObject() override;
    FactoryObject(const FactoryObject&) = delete;
    FactoryObject& operator=(const FactoryObject&) = delete;

    /** The object's display name; by default the kind's name. */
    virtual QString name() const;
    virtual QString tagname() const;
    virtual QString description() const;

    Factory* factory() const { return m_factory.get(); }

private:
    std::unique_ptr<Factory> m_factory;
};

#endif
