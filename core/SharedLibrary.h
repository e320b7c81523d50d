#pragma once

#include <dlfcn.h>

#include <string>

namespace varnoth {

// A system library opened when a command first needs it, not at every start:
// varnoth-cli locate must stay as cheap as the C tools, and loading libcurl or
// libmaxminddb would cost every run that never uses them.
class SharedLibrary
{
public:
    // `soname` as the runtime package installs it, e.g. "libcurl.so.4".
    explicit SharedLibrary(const char *soname)
        : FHandle(dlopen(soname, RTLD_NOW | RTLD_LOCAL))
    {
        if (!FHandle)
            FError = Reason(soname);
    }
    ~SharedLibrary()
    {
        if (FHandle)
            dlclose(FHandle);
    }
    SharedLibrary(const SharedLibrary &) = delete;
    SharedLibrary &operator=(const SharedLibrary &) = delete;

    bool Loaded() const { return FHandle != nullptr; }
    // Why opening or the last Resolve() failed, in dlerror()'s words.
    const std::string &Error() const { return FError; }

    // Points `function` at the library's `name`; false (and Error()) when the
    // library lacks it. The caller declares the pointer with the type that the
    // library's own header gives the function.
    template <typename Function>
    bool Resolve(const char *name, Function *&function)
    {
        function = nullptr;
        if (!FHandle)
            return false;
        dlerror();
        void *symbol = dlsym(FHandle, name);
        if (!symbol) {
            FError = Reason(name);
            return false;
        }
        function = reinterpret_cast<Function *>(symbol);
        return true;
    }

private:
    static std::string Reason(const char *what)
    {
        const char *error = dlerror();
        return error ? error : std::string(what) + ": not found";
    }

    void *FHandle;
    std::string FError;
};

} // namespace varnoth
