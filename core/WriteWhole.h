#pragma once

#include <string>
#include <string_view>

namespace varnoth {

// Writes `bytes` to `path` whole or not at all: a temporary file beside it,
// flushed to disk, renamed over it, so a reader sees the old file or the new
// one, never a part. Missing folders are made (mode 0700: they may hold a
// user's cache). False, with the reason in `error`, leaving what was there.
bool WriteWhole(const std::string &path, std::string_view bytes, std::string &error);

} // namespace varnoth
