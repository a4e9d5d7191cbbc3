#include "platform/curses_lib.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>

#ifndef BB_NCURSESW_SONAME
#define BB_NCURSESW_SONAME "libncursesw.so.6"
#endif

namespace platform {

CursesLib detail::curses_lib;

namespace {

CursesLib& lib = detail::curses_lib;
enum class Load { not_yet, loaded, failed };
Load state = Load::not_yet;

bool resolve(void* handle) {
    // The handle's own names and those of its terminfo library.
#define BB_CURSES_RESOLVE(name)                                              \
    lib.name = reinterpret_cast<decltype(lib.name)>(::dlsym(handle, #name)); \
    if (!lib.name) return false;
    BB_CURSES_CALLS(BB_CURSES_RESOLVE)
    BB_CURSES_VARIABLES(BB_CURSES_RESOLVE)
#undef BB_CURSES_RESOLVE
    return true;
}

}  // namespace

bool load_curses() {
    if (state != Load::not_yet) return state == Load::loaded;
    // Kept for the program's life: its screens and key bindings live there.
    void* handle = ::dlopen(BB_NCURSESW_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle && resolve(handle)) {
        state = Load::loaded;
        return true;
    }
    const char* why = ::dlerror();
    std::fprintf(stderr, "%s: no terminal drawn: %s\n", program_invocation_short_name,
                 why ? why : BB_NCURSESW_SONAME " lacks a call");
    lib = CursesLib{};
    state = Load::failed;
    return false;
}

}  // namespace platform
