#pragma once

#include <cstdio>
#include <cstdlib>

// Stops the fuzzer on a broken invariant and names it.
#define Check(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #condition);  \
            std::abort();                                                                 \
        }                                                                                 \
    } while (false)
