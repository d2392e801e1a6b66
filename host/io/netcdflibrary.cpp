#include "netcdflibrary.h"

void NetcdfLibrary::resolve(SharedLibrary::Symbols& symbols)
{
    symbols.take(nc_strerror, "nc_strerror");
    symbols.take(nc__open, "nc__open");
    symbols.take(nc_open_mem, "nc_open_mem");
    symbols.take(nc_create_mem, "nc_create_mem");
    symbols.take(nc_close_memio, "nc_close_memio");
    symbols.take(nc_close, "nc_close");
    symbols.take(nc_enddef, "nc_enddef");
    symbols.take(nc_def_dim, "nc_def_dim");
    symbols.take(nc_def_var, "nc_def_var");
    symbols.take(nc_put_att_text, "nc_put_att_text");
    symbols.take(nc_put_att_double, "nc_put_att_double");
    symbols.take(nc_put_var_double, "nc_put_var_double");
    symbols.take(nc_inq_nvars, "nc_inq_nvars");
    symbols.take(nc_inq_var, "nc_inq_var");
    symbols.take(nc_inq_varname, "nc_inq_varname");
    symbols.take(nc_inq_varndims, "nc_inq_varndims");
    symbols.take(nc_inq_varnatts, "nc_inq_varnatts");
    symbols.take(nc_inq_dimname, "nc_inq_dimname");
    symbols.take(nc_inq_dimlen, "nc_inq_dimlen");
    symbols.take(nc_inq_att, "nc_inq_att");
    symbols.take(nc_inq_attname, "nc_inq_attname");
    symbols.take(nc_get_att_text, "nc_get_att_text");
    symbols.take(nc_get_att_double, "nc_get_att_double");
    symbols.take(nc_get_att_string, "nc_get_att_string");
    symbols.take(nc_free_string, "nc_free_string");
    symbols.take(nc_get_var_double, "nc_get_var_double");
    symbols.take(nc_get_vara_double, "nc_get_vara_double");
}

const NetcdfLibrary* NetcdfLibrary::load(QString* error)
{
    static NetcdfLibrary library;
    static const QString failure =
        SharedLibrary::open(TOLMARA_NETCDF_SONAME, QStringLiteral("the netCDF library"),
                            [](SharedLibrary::Symbols& symbols) { library.resolve(symbols); });
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return nullptr;
    }
    return &library;
}

const NetcdfLibrary& NetcdfLibrary::get()
{
    return *load();
}
