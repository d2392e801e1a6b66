#ifndef TOLMARA_NETCDFLIBRARY_H
#define TOLMARA_NETCDFLIBRARY_H

#include "sharedlibrary.h"

#include <QString>

#include <netcdf.h>
#include <netcdf_mem.h>

/**
 * The functions of the netCDF C library that the NetCDF readers and the writer use,
 * loaded the first time a NetCDF file is read or written: the library and the dozens of
 * libraries it needs (HDF5, curl and their own) would otherwise be loaded and relocated
 * at the start of every program that links the I/O library, text grids or not.
 */
class NetcdfLibrary
{
public:
    /**
     * The functions, loaded on first use; null where the library cannot be loaded or
     * lacks one of them, with @p error (if given) saying why.
     */
    static const NetcdfLibrary* load(QString* error = nullptr);
    /** The functions once load() has succeeded. */
    static const NetcdfLibrary& get();

    decltype(&::nc_strerror) nc_strerror = nullptr;
    decltype(&::nc__open) nc__open = nullptr;
    decltype(&::nc_open_mem) nc_open_mem = nullptr;
    decltype(&::nc_create_mem) nc_create_mem = nullptr;
    decltype(&::nc_close_memio) nc_close_memio = nullptr;
    decltype(&::nc_close) nc_close = nullptr;
    decltype(&::nc_enddef) nc_enddef = nullptr;
    decltype(&::nc_def_dim) nc_def_dim = nullptr;
    decltype(&::nc_def_var) nc_def_var = nullptr;
    decltype(&::nc_put_att_text) nc_put_att_text = nullptr;
    decltype(&::nc_put_att_double) nc_put_att_double = nullptr;
    decltype(&::nc_put_var_double) nc_put_var_double = nullptr;
    decltype(&::nc_inq_nvars) nc_inq_nvars = nullptr;
    decltype(&::nc_inq_var) nc_inq_var = nullptr;
    decltype(&::nc_inq_varname) nc_inq_varname = nullptr;
    decltype(&::nc_inq_varndims) nc_inq_varndims = nullptr;
    decltype(&::nc_inq_varnatts) nc_inq_varnatts = nullptr;
    decltype(&::nc_inq_dimname) nc_inq_dimname = nullptr;
    decltype(&::nc_inq_dimlen) nc_inq_dimlen = nullptr;
    decltype(&::nc_inq_att) nc_inq_att = nullptr;
    decltype(&::nc_inq_attname) nc_inq_attname = nullptr;
    decltype(&::nc_get_att_text) nc_get_att_text = nullptr;
    decltype(&::nc_get_att_double) nc_get_att_double = nullptr;
    decltype(&::nc_get_att_string) nc_get_att_string = nullptr;
    decltype(&::nc_free_string) nc_free_string = nullptr;
    decltype(&::nc_get_var_double) nc_get_var_double = nullptr;
    decltype(&::nc_get_vara_double) nc_get_vara_double = nullptr;

private:
    NetcdfLibrary() = default;
    void resolve(SharedLibrary::Symbols& symbols);
};

#endif
