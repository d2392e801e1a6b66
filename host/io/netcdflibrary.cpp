#include "netcdflibrary.h"

#include <QStringList>

#include <dlfcn.h>

#include <mutex>

namespace {

struct Loaded
{
    const NetcdfLibrary* library = nullptr;
    QString error;
};

} // namespace

bool NetcdfLibrary::resolve(void* handle, QString* missing)
{
    QStringList absent;
    const auto take = [handle, &absent](auto& function, const char* name) {
        function =
            reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
        if (!function)
            absent << QString::fromLatin1(name);
    };
    take(nc_strerror, "nc_strerror");
    take(nc__open, "nc__open");
    take(nc_open_mem, "nc_open_mem");
    take(nc_create_mem, "nc_create_mem");
    take(nc_close_memio, "nc_close_memio");
    take(nc_close, "nc_close");
    take(nc_enddef, "nc_enddef");
    take(nc_def_dim, "nc_def_dim");
    take(nc_def_var, "nc_def_var");
    take(nc_put_att_text, "nc_put_att_text");
    take(nc_put_att_double, "nc_put_att_double");
    take(nc_put_var_double, "nc_put_var_double");
    take(nc_inq_nvars, "nc_inq_nvars");
    take(nc_inq_var, "nc_inq_var");
    take(nc_inq_varname, "nc_inq_varname");
    take(nc_inq_varndims, "nc_inq_varndims");
    take(nc_inq_varnatts, "nc_inq_varnatts");
    take(nc_inq_dimname, "nc_inq_dimname");
    take(nc_inq_dimlen, "nc_inq_dimlen");
    take(nc_inq_att, "nc_inq_att");
    take(nc_inq_attname, "nc_inq_attname");
    take(nc_get_att_text, "nc_get_att_text");
    take(nc_get_att_double, "nc_get_att_double");
    take(nc_get_att_string, "nc_get_att_string");
    take(nc_free_string, "nc_free_string");
    take(nc_get_var_double, "nc_get_var_double");
    take(nc_get_vara_double, "nc_get_vara_double");
    *missing = absent.join(QStringLiteral(", "));
    return absent.isEmpty();
}

const NetcdfLibrary* NetcdfLibrary::load(QString* error)
{
    static Loaded loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        // The library the build linked against, by its shared-object name; kept loaded
        // for as long as the program runs.
        void* handle = ::dlopen(TOLMARA_NETCDF_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            loaded.error = QStringLiteral("the netCDF library cannot be loaded: %1")
                               .arg(QString::fromLocal8Bit(why ? why : TOLMARA_NETCDF_SONAME));
            return;
        }
        static NetcdfLibrary library;
        QString missing;
        if (!library.resolve(handle, &missing)) {
            loaded.error = QStringLiteral("the netCDF library %1 lacks %2")
                               .arg(QStringLiteral(TOLMARA_NETCDF_SONAME), missing);
            return;
        }
        loaded.library = &library;
    });
    if (!loaded.library && error)
        *error = loaded.error;
    return loaded.library;
}

const NetcdfLibrary& NetcdfLibrary::get()
{
    return *load();
}
