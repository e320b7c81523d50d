#pragma once

#include "core/WriteWhole.h"
#include "core/rdap/Bootstrap.h"

#include <optional>
#include <string>

namespace varnoth::rdap {

// $XDG_CACHE_HOME/varnoth/rdap, or ~/.cache/varnoth/rdap when that is unset
// or not absolute; empty when neither is known.
std::string CacheDir();

// The cache is written as every other file is.
using varnoth::WriteWhole;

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

} // namespace varnoth::rdap
