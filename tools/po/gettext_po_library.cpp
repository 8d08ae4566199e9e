#include "tools/po/gettext_po_library.h"

#include <dlfcn.h>

#include <string>

#include "tools/common/exit_status.h"
#include "tools/common/failure.h"

// A function's name after the header's renaming, as the library exports it.
#define QRX_GETTEXT_PO_NAME(function) QRX_GETTEXT_PO_QUOTE(function)
#define QRX_GETTEXT_PO_QUOTE(function) #function

namespace qrx::po {
namespace {

[[noreturn]] void missing(const std::string& soname, const char* what) {
    tool::fail(tool::exit_status::kFailure, "PO files are read and written by the gettext PO library " + soname +
                                                " (Debian: libgettextpo0), which cannot be used: " +
                                                (what ? what : "not found"));
}

}  // namespace

GettextPo loadGettextPo(const std::string& soname) {
    // Kept loaded for the life of the process once bound: what the library
    // hands out is freed by its own functions, never after it is unloaded.
    void* library = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) missing(soname, ::dlerror());
    auto symbol = [&](const char* name) {
        void* address = ::dlsym(library, name);
        if (!address) {
            const char* error = ::dlerror();
            const std::string why = error ? error : "a function is missing";
            ::dlclose(library);
            missing(soname, why.c_str());
        }
        return address;
    };
    GettextPo bound;
#define QRX_GETTEXT_PO_BIND(function) \
    bound.function = reinterpret_cast<decltype(bound.function)>(symbol(QRX_GETTEXT_PO_NAME(function)));
    QRX_GETTEXT_PO_FUNCTIONS(QRX_GETTEXT_PO_BIND)
#undef QRX_GETTEXT_PO_BIND
    return bound;
}

const GettextPo& gettextPo() {
    // A failed load throws out of the initialisation, which the next call
    // tries again and so reports again.
    static const GettextPo bound = loadGettextPo(QRX_GETTEXTPO_SONAME);
    return bound;
}

}  // namespace qrx::po
