// Arbitrary bytes read as a filter-chain document, as the runner and the viewer read
// one. Checked: a refused document leaves the chain as it was and says why in one line
// that names the document; a loaded one saves to a document that loads again and saves
// to the same bytes. The reader's limits (size, attributes, filters, the values' length
// together) keep every input fast, which libFuzzer's time-out watches.

#include "filterchain.h"
#include "fuzzsupport.h"
#include "rangevariablefilterfactory.h"
#include "transformfilterfactory.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Both filter kinds, as the programs load them from the plug-in folder.
    static RangeVariableFilterFactory factory;
    static TransformFilterFactory transformFactory;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    FilterChain chain;
    chain.addFactory(&factory);
    chain.addFactory(&transformFactory);
    chain.append(factory.create()); // a refused document must leave it
    const FilterChain::Result loaded = chain.loadFromData(bytes, QStringLiteral("fuzz.xml"));
    if (!loaded.ok()) {
        const QString& error = loaded.message;
        if (!error.startsWith(QLatin1String("fuzz.xml")))
            FuzzSupport::fail("a refusal that does not name the document", error);
        if (error.contains(QLatin1Char('\n')) || error.contains(QLatin1Char('\r')))
            FuzzSupport::fail("a refusal of more than one line", error);
        if (chain.count() != 1)
            FuzzSupport::fail("a refused document changed the chain", error);
        return 0;
    }
    const QByteArray saved = chain.toXml();
    FilterChain again;
    again.addFactory(&factory);
    again.addFactory(&transformFactory);
    const FilterChain::Result reloaded = again.loadFromData(saved, QStringLiteral("saved.xml"));
    if (!reloaded.ok())
        FuzzSupport::fail("a saved document does not load", reloaded.message);
    if (again.count() != chain.count() || again.toXml() != saved)
        FuzzSupport::fail("loading and saving a saved document changes it",
                          QString::fromUtf8(saved.left(2000)));
    return 0;
}
