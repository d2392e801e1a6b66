#ifndef TOLMARA_FACTORY_H
#define TOLMARA_FACTORY_H

class DataFilter;
class QString;

/** Makes the objects of one kind and describes that kind to the user. Holds no data. */
class Factory
{
public:
    virtual ~Factory() = default;
    /** The kind's name as the user sees it. */
    virtual QString name() const = 0;
    /** The element name under which objects of this kind are stored. */
    virtual QString tagname() const = 0;
    virtual QString description() const = 0;
    /** A new object with its defaults; the caller owns it. */
    virtual DataFilter* create() const = 0;
};

#endif
