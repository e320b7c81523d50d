#pragma once

#include "core/SharedLibrary.h"

#include <idn2.h>

namespace varnoth {

// libidn2's functions, with the types its header gives them. Opened when a
// name with non-ASCII letters is converted, so that locate never loads it.
struct Idn2Library
{
    SharedLibrary Library{"libidn2.so.0"};
    decltype(&idn2_lookup_u8) Lookup = nullptr;
    decltype(&idn2_strerror) StrError = nullptr;
    decltype(&idn2_free) Free = nullptr;

    bool Load()
    {
        return Library.Resolve("idn2_lookup_u8", Lookup) && Library.Resolve("idn2_strerror", StrError)
            && Library.Resolve("idn2_free", Free);
    }
};

} // namespace varnoth
