#include "formmodule.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>

#include <dlfcn.h>

#include <cstring>

namespace {

using OfferFunction = const FormModule::Offer* (*)();

// The tables found so far, by module file and kind; their modules stay loaded.
QMutex tablesMutex;
QHash<QString, const void*>& tables()
{
    static QHash<QString, const void*> found;
    return found;
}

thread_local QString failure;

const void* fail(const QString& message)
{
    failure = message;
    return nullptr;
}

} // namespace

QString FormModule::fileFor(const void* address)
{
    Dl_info info;
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return QString();
    const QFileInfo library(QFile::decodeName(info.dli_fname));
    return library.absolutePath() + QStringLiteral("/forms/") + library.fileName();
}

const void* FormModule::calls(const void* address, const char* kind, std::size_t filterSize)
{
    const QString name = QString::fromLatin1(kind);
    const QString file = fileFor(address);
    if (file.isEmpty())
        return fail(QStringLiteral("the settings form of \"%1\" cannot be loaded: the library "
                                   "that asks for it is not a loaded file")
                        .arg(name));
    const QString key = file + QLatin1Char('\n') + name;
    QMutexLocker lock(&tablesMutex);
    if (const void* known = tables().value(key)) {
        failure.clear();
        return known;
    }
    const QString what =
        QStringLiteral("%1: cannot load the settings form of \"%2\": ").arg(file, name);
    if (!QFileInfo(file).isFile())
        return fail(what + QStringLiteral("no such file"));
    QLibrary library(file);
    // Every symbol bound now, so that a module that needs one nobody has fails here.
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library.load())
        return fail(what + library.errorString());
    const auto offerFunction =
        reinterpret_cast<OfferFunction>(library.resolve("tolmara_form_offer"));
    const Offer* offer = offerFunction ? offerFunction() : nullptr;
    QString reason;
    if (!offer || !offer->kind || !offer->buildKey || !offer->calls)
        reason = QStringLiteral("not a form module: it does not export tolmara_form_offer");
    else if (std::strcmp(offer->kind, kind) != 0)
        reason =
            QStringLiteral("it is the form module of \"%1\"").arg(QString::fromLatin1(offer->kind));
    else if (std::strcmp(offer->buildKey, TOLMARA_BUILD_KEY) != 0 ||
             offer->filterSize != filterSize)
        reason = QStringLiteral("it was built with another build of the plug-in");
    if (!reason.isEmpty()) {
        library.unload();
        return fail(what + reason);
    }
    tables().insert(key, offer->calls);
    failure.clear();
    return offer->calls;
}

QString FormModule::lastError()
{
    return failure;
}

void FormModule::clearError()
{
    failure.clear();
}
