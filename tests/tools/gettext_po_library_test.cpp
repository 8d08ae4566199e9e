// The gettext PO library, loaded when first used: a library that cannot be
// loaded, or that is not the PO library, is refused with a message naming
// it; the one built against is bound whole.
#include "tools/po/gettext_po_library.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/common/exit_status.h"
#include "tools/common/failure.h"

namespace qrx::po {
namespace {

tool::Failure refusal(const std::string& soname) {
    try {
        loadGettextPo(soname);
    } catch (const tool::Failure& failure) {
        return failure;
    }
    ADD_FAILURE() << soname << " was bound as the PO library";
    return {};
}

TEST(GettextPoLibrary, AnAbsentLibraryIsRefusedByNameAndWhy) {
    const tool::Failure failure = refusal("libqrx-no-such-po-library.so.0");
    EXPECT_EQ(failure.status, tool::exit_status::kFailure);
    EXPECT_NE(failure.message.find("PO files are read and written by the gettext PO library"), std::string::npos)
        << failure.message;
    EXPECT_NE(failure.message.find("libqrx-no-such-po-library.so.0"), std::string::npos) << failure.message;
    // What the loader said, after the name.
    EXPECT_NE(failure.message.find("cannot open shared object file"), std::string::npos) << failure.message;
}

TEST(GettextPoLibrary, ALibraryWithoutTheFunctionsIsRefusedNamingOne) {
    // The C library loads, but holds none of the PO functions.
    const tool::Failure failure = refusal("libc.so.6");
    EXPECT_EQ(failure.status, tool::exit_status::kFailure);
    EXPECT_NE(failure.message.find("po_file_create"), std::string::npos) << failure.message;
}

TEST(GettextPoLibrary, TheBuiltAgainstLibraryIsBoundWhole) {
    const GettextPo& po = gettextPo();
#define QRX_EXPECT_BOUND(function) EXPECT_NE(po.function, nullptr) << #function;
    QRX_GETTEXT_PO_FUNCTIONS(QRX_EXPECT_BOUND)
#undef QRX_EXPECT_BOUND
    // The same binding every time, and a working one: the library's own
    // list of formats holds C's.
    EXPECT_EQ(&gettextPo(), &po);
    bool c = false;
    for (const char* const* f = po.po_format_list(); *f; ++f) c = c || std::string(*f) == "c-format";
    EXPECT_TRUE(c);
}

}  // namespace
}  // namespace qrx::po
