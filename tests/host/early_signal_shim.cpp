// SPDX-License-Identifier: MIT
// Preloaded into the program: a SIGTERM raised inside its first setlocale() call, the first
// thing main does after it sets its stop handlers.
#include <dlfcn.h>

#include <clocale>
#include <csignal>

extern "C" char* setlocale(int category, const char* locale) {
    static bool raised = false;
    if (!raised) {
        raised = true;
        std::raise(SIGTERM);
    }
    using Real = char* (*)(int, const char*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "setlocale"));
    return real(category, locale);
}
