/*
 * Holds libcurl's easy, multi and list functions as pointers taken from a library opened at run
 * time, each typed by curl.h's own declaration so that calls through them are checked against
 * libcurl's signatures. Https checks that the library opened and that Load succeeded before it
 * calls any pointer, and it uses Started to pair GlobalInit with GlobalCleanup.
 */
#pragma once

#include "core/SharedLibrary.h"

#include <curl/curl.h>

namespace cli {

// libcurl's functions, with the types its header gives them, from the
// library loaded at run time.
struct CurlApi
{
    // Opened by its soname for libcurl major version 4; callers ask Loaded before Load, and Error
    // gives the reason it failed.
    varnoth::SharedLibrary Library{"libcurl.so.4"};
    decltype(&curl_global_init) GlobalInit = nullptr;
    decltype(&curl_global_cleanup) GlobalCleanup = nullptr;
    // Set by the owner only when GlobalInit returned CURLE_OK, so GlobalCleanup runs only after a
    // successful start.
    bool Started = false;
    decltype(&curl_easy_init) Init = nullptr;
    decltype(&curl_easy_setopt) SetOpt = nullptr;
    decltype(&curl_easy_perform) EasyPerform = nullptr;
    decltype(&curl_easy_getinfo) GetInfo = nullptr;
    decltype(&curl_easy_cleanup) Cleanup = nullptr;
    decltype(&curl_easy_strerror) StrError = nullptr;
    decltype(&curl_slist_append) SlistAppend = nullptr;
    decltype(&curl_slist_free_all) SlistFree = nullptr;
    decltype(&curl_multi_init) MultiInit = nullptr;
    decltype(&curl_multi_setopt) MultiSetOpt = nullptr;
    decltype(&curl_multi_add_handle) Add = nullptr;
    decltype(&curl_multi_remove_handle) Remove = nullptr;
    decltype(&curl_multi_perform) Perform = nullptr;
    decltype(&curl_multi_poll) Poll = nullptr;
    decltype(&curl_multi_info_read) InfoRead = nullptr;
    decltype(&curl_multi_cleanup) MultiCleanup = nullptr;

    bool Load()
    {
        // The && chain stops at the first name that does not resolve and leaves the later pointers
        // null, so none of them may be called after a false result.
        return Library.Resolve("curl_global_init", GlobalInit)
            && Library.Resolve("curl_global_cleanup", GlobalCleanup) && Library.Resolve("curl_easy_init", Init)
            && Library.Resolve("curl_easy_setopt", SetOpt) && Library.Resolve("curl_easy_perform", EasyPerform)
            && Library.Resolve("curl_easy_getinfo", GetInfo) && Library.Resolve("curl_easy_cleanup", Cleanup)
            && Library.Resolve("curl_easy_strerror", StrError) && Library.Resolve("curl_slist_append", SlistAppend)
            && Library.Resolve("curl_slist_free_all", SlistFree) && Library.Resolve("curl_multi_init", MultiInit)
            && Library.Resolve("curl_multi_setopt", MultiSetOpt) && Library.Resolve("curl_multi_add_handle", Add)
            && Library.Resolve("curl_multi_remove_handle", Remove) && Library.Resolve("curl_multi_perform", Perform)
            && Library.Resolve("curl_multi_poll", Poll) && Library.Resolve("curl_multi_info_read", InfoRead)
            && Library.Resolve("curl_multi_cleanup", MultiCleanup);
    }
};

} // namespace cli
