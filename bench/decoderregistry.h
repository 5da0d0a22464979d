#pragma once
// Registers the decoder a bench was built with in a class registry of the run's own, so that a
// bench never reads or changes the registry of whoever runs it.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace strandel::bench {

// False, saying why on stderr, where the library does not load or does not register.
inline bool RegisterDecoder(const std::string &registry, const char *library)
{
    setenv("STRANDEL_CLASS_REGISTRY", registry.c_str(), 1);
    void *lib = dlopen(library, RTLD_NOW);
    auto reg = lib ? reinterpret_cast<int32_t (*)()>(dlsym(lib, "DllRegisterServer")) : nullptr;
    if (!reg || reg() != 0) {
        std::fprintf(stderr, "cannot register %s\n", library);
        return false;
    }
    return true;
}

} // namespace strandel::bench
