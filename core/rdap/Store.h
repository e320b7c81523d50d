#pragma once

#include "core/rdap/Bootstrap.h"

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

namespace varnoth::rdap {

// $XDG_CACHE_HOME/varnoth/rdap, or ~/.cache/varnoth/rdap when that is unset
// or not absolute; empty when neither is known.
std::string CacheDir();

// $XDG_CONFIG_HOME/varnoth/rdap, or ~/.config/varnoth/rdap when that is
// unset or not absolute: the user's own bootstrap files, read before IANA's.
std::string ConfigDir();

// Writes `bytes` to `path` whole or not at all: a temporary file beside it,
// flushed to disk, renamed over it. The folders are made when missing. False,
// with the reason in `error`, leaving what was there.
bool WriteWhole(const std::string &path, std::string_view bytes, std::string &error);

// The bytes of a regular file, or nothing with the reason in `error`.
std::optional<std::string> ReadWhole(const std::string &path, std::string &error);

struct LoadedBootstrap
{
    BootstrapFile File;
    std::string Path;
};

// The bootstrap file of a registry: from `onlyDir` when it is given;
// else the shipped copy in `shippedDir`, or the cached one in `cacheDir`
// when its publication is later. Nothing, with the reason in `error`, when
// no usable file is found.
std::optional<LoadedBootstrap> LoadBootstrap(Registry registry, const std::string &onlyDir,
                                             const std::string &shippedDir, const std::string &cacheDir,
                                             std::string &error);

// The user's own bootstrap file of a registry in `configDir`, in IANA's
// format: nothing when there is none; nothing with the reason in `error` when
// it cannot be used.
std::optional<LoadedBootstrap> LoadUserBootstrap(Registry registry, const std::string &configDir,
                                                 std::string &error);

// The file in the cache folder whose time says when IANA's files were last
// checked.
inline constexpr char RefreshStamp[] = "checked";
// How long a check holds: the field's clients refresh daily to weekly.
inline constexpr std::chrono::hours RefreshEvery{7 * 24};

// Whether the files are due for a check at `now`: never checked, or checked
// RefreshEvery ago or more (or in the future, as a clock set back leaves it).
bool RefreshDue(const std::string &cacheDir, std::time_t now);

// Sets the check's time to now; false with the reason in `error`.
bool MarkChecked(const std::string &cacheDir, std::string &error);

} // namespace varnoth::rdap
