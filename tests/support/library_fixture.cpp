/*
 * Boots a kernel that offers the library, spawns processes with it loaded, and moves test data in
 * and out of their far memory. boot must run before spawn or any use of main, because it creates
 * the kernel that spawn dereferences.
 */
#include "tests/support/library_fixture.h"

#include "frame/far_access.h"

namespace qrx::test {

std::string LoadedProcess::read(FarPtr at, std::uint32_t length) const {
    auto span = readSpan(process->segments(), at, length);
    return {span.begin(), span.end()};
}

std::string LoadedProcess::readString(FarPtr at) const {
    return std::string(qrx::readString(process->segments(), at));
}

std::uint16_t LoadedProcess::word(FarPtr at) const { return readWord(process->segments(), at); }

std::uint16_t LoadedProcess::publishedHandle() const {
    // Four bytes to receive the far address of ordinal 16; the handle is then the word at that
    // address, one step further.
    FarPtr entry = bytes(4);
    EXPECT_EQ(thread->HostResolveEntry(library, FarPtr::make(0, 16), entry), 0);
    return word(readFar(process->segments(), entry));
}

FarPtr LoadedProcess::table(std::initializer_list<std::string_view> texts) const {
    // An empty list still gets one 4-byte slot, so no zero-sized segment is requested.
    FarPtr t = bytes(static_cast<std::uint32_t>(4 * std::max<std::size_t>(1, texts.size())));
    std::uint16_t at = 0;
    for (std::string_view s : texts) {
        writeFar(process->segments(), t + at, text(s));
        at += 4;
    }
    return t;
}

void LibraryFixture::boot(std::vector<std::string> environment, zephos::KernelConfig config) {
    // Only a lone C: at "/" is redirected to the temporary directory; any other drive list stays
    // as given.
    if (config.drives.size() == 1 && config.drives[0].first == 'C' && config.drives[0].second == "/")
        config.drives = {{'C', dir.path()}};
    kernel = std::make_unique<zephos::Kernel>(std::move(config));
    tool::offerLibrary(*kernel);
    main = spawn(std::move(environment));
}

LoadedProcess LibraryFixture::spawn(std::vector<std::string> environment) {
    LoadedProcess p;
    zephos::ProcessSpec spec;
    spec.environment = std::move(environment);
    EXPECT_EQ(tool::startWithLibrary(*kernel, std::move(spec), p), 0);
    return p;
}

}  // namespace qrx::test
