// HostSetExtendedAttributes over hostile lists: a list is checked whole
// before anything is set, a bad entry's offset is written back, a name may
// not hold a control byte, and no caller's name reaches the kernel's own
// attribute bits.
#include <sys/xattr.h>

#include <optional>

#include "frame/host_codes.h"
#include "tests/zephos/file_fixture.h"
#include "zephos/file_handles.h"

namespace qrx::zephos::test {
namespace {

namespace fs = std::filesystem;
using namespace open_mode;

constexpr std::uint32_t kUntouched = 0xA5A5A5A5;

struct Entry {
    std::string name;
    std::string value;
};

// A list as callers lay it out: its length, then per entry flags, the
// name's length, the value's length (16 bits), the name, its NUL, the value.
std::vector<std::uint8_t> listOf(const std::vector<Entry>& entries) {
    std::vector<std::uint8_t> list(4);
    for (const Entry& e : entries) {
        list.push_back(0);
        list.push_back(static_cast<std::uint8_t>(e.name.size()));
        list.push_back(static_cast<std::uint8_t>(e.value.size()));
        list.push_back(static_cast<std::uint8_t>(e.value.size() >> 8));
        list.insert(list.end(), e.name.begin(), e.name.end());
        list.push_back(0);
        list.insert(list.end(), e.value.begin(), e.value.end());
    }
    const auto total = static_cast<std::uint32_t>(list.size());
    for (int i = 0; i < 4; ++i) list[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(total >> (8 * i));
    return list;
}

class ExtendedAttributeList : public DriveFixture {
protected:
    void SetUp() override {
        if (!dir.keepsUserAttributes()) GTEST_SKIP() << "the file system keeps no user extended attributes";
        dir.write("data.bin", "data");
        file = (dir.path() / "data.bin").string();
    }
    struct Outcome {
        std::uint16_t rc;
        std::uint32_t errorOffset;
    };
    Outcome set(Process& p, std::uint16_t handle, const std::vector<std::uint8_t>& list) {
        FarPtr at = p.newSegment(static_cast<std::uint32_t>(list.size()));
        writeBytes(p.segments(), at, list);
        FarPtr request = p.newSegment(12);
        writeFar(p.segments(), request + 4, at);
        writeLong(p.segments(), request + 8, kUntouched);
        const std::uint16_t rc = p.mainThread().HostSetExtendedAttributes(handle, 2, request, 12);
        return {rc, readLong(p.segments(), request + 8)};
    }
    std::optional<std::string> linuxAttribute(const char* name) const {
        char value[256];
        const ssize_t n = ::getxattr(file.c_str(), name, value, sizeof value);
        if (n < 0) return std::nullopt;
        return std::string(value, static_cast<std::size_t>(n));
    }
    std::uint16_t attributeBits(Process& p) {
        FarPtr out = p.newSegment(2);
        EXPECT_EQ(p.mainThread().HostQueryAttributes(p.newString("data.bin"), out, 0), code::kOk);
        return readWord(p.segments(), out);
    }
    std::string file;
};

TEST_F(ExtendedAttributeList, ABadEntryIsRefusedWithItsOffsetAndNothingIsSet) {
    Process& p = process();
    const std::uint16_t h = hostOpen(p, "data.bin", open_flag::kOpenIfExists, kReadWrite | kDenyNone).handle;
    const Entry good{"GOOD", "value"};  // 4 + 4 + 1 + 5 bytes: the next entry is at 18
    struct Case {
        const char* what;
        std::vector<std::uint8_t> list;
        std::uint16_t code;
        std::uint32_t offset;
    };
    auto valuePastTheList = listOf({good, {"LONG", "abc"}});
    valuePastTheList[18 + 2] = 4;  // claims one value byte more than the list holds
    auto shortHeader = listOf({good});
    shortHeader.insert(shortHeader.end(), {0, 1, 0});  // three bytes: no room for an entry's header
    shortHeader[0] = static_cast<std::uint8_t>(shortHeader.size());
    auto longerThanTheList = listOf({good, {"NEXT", "v"}});
    longerThanTheList[0] = static_cast<std::uint8_t>(longerThanTheList[0] - 1);  // the list ends a byte early
    const Case cases[] = {
        {"a value past the list's length", valuePastTheList, code::kEaListInconsistent, 18},
        {"an empty name", listOf({good, {"", "v"}}), code::kEaListInconsistent, 18},
        {"an empty name first", listOf({{"", "v"}, good}), code::kEaListInconsistent, 4},
        {"an entry's header cut short", shortHeader, code::kEaListInconsistent, 18},
        {"the last entry's value cut by the length", longerThanTheList, code::kEaListInconsistent, 18},
        {"a tab in a name", listOf({good, {"TAB\tNAME", "v"}}), code::kInvalidEaName, 18},
        {"a newline in a name", listOf({good, {"LINE\n", "v"}}), code::kInvalidEaName, 18},
        {"a DEL in a name", listOf({{"\x7F", "v"}, good}), code::kInvalidEaName, 4},
        {"an escape in a name", listOf({good, {"\x1B[2J", "v"}}), code::kInvalidEaName, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome got = set(p, h, c.list);
        EXPECT_EQ(got.rc, c.code);
        EXPECT_EQ(got.errorOffset, c.offset);
        EXPECT_FALSE(linuxAttribute("user.GOOD")) << "an entry before the bad one was set";
    }
    // The same good entry alone is set, and no offset is written.
    const Outcome got = set(p, h, listOf({good, {"high\xE9", "v"}, {"a b~", "w"}}));
    EXPECT_EQ(got.rc, code::kOk);
    EXPECT_EQ(got.errorOffset, kUntouched);
    EXPECT_EQ(linuxAttribute("user.GOOD"), "value");
    EXPECT_EQ(linuxAttribute("user.high\xE9"), "v") << "bytes above 0x7F are a code page's letters";
    EXPECT_EQ(linuxAttribute("user.a b~"), "w") << "a blank and a tilde are no control bytes";
}

// The attribute bits are kept as "user.zephos.attributes"; a caller's name
// of the kernel's kind is kept one level down, so it leaves them alone.
TEST_F(ExtendedAttributeList, NoCallersNameTakesTheKernelsAttributeBits) {
    Process& p = process();
    ASSERT_EQ(p.mainThread().HostSetAttributes(p.newString("data.bin"), 0x22, 0), code::kOk);
    const std::uint16_t h = hostOpen(p, "data.bin", open_flag::kOpenIfExists, kReadWrite | kDenyNone).handle;
    ASSERT_EQ(set(p, h, listOf({{"zephos.attributes", std::string("\0\0", 2)}, {"zephos.ea.x", "y"}, {"zephosX", "z"}}))
                  .rc,
              code::kOk);
    EXPECT_EQ(attributeBits(p), 0x22);
    EXPECT_EQ(linuxAttribute("user.zephos.attributes"), std::string("\x22\0", 2));
    EXPECT_EQ(linuxAttribute("user.zephos.ea.zephos.attributes"), std::string("\0\0", 2));
    EXPECT_EQ(linuxAttribute("user.zephos.ea.zephos.ea.x"), "y");
    EXPECT_EQ(linuxAttribute("user.zephosX"), "z") << "only the kernel's prefix moves";
    // Removing the caller's attribute of that name removes its own.
    ASSERT_EQ(set(p, h, listOf({{"zephos.attributes", ""}})).rc, code::kOk);
    EXPECT_FALSE(linuxAttribute("user.zephos.ea.zephos.attributes"));
    EXPECT_EQ(attributeBits(p), 0x22);
}

// Files whose bits were stored before keep them: the name did not change.
TEST_F(ExtendedAttributeList, BitsStoredEarlierReadAsBefore) {
    const std::uint8_t stored[2] = {0x04, 0};
    ASSERT_EQ(::setxattr(file.c_str(), "user.zephos.attributes", stored, sizeof stored, 0), 0);
    Process& p = process();
    EXPECT_EQ(attributeBits(p), 0x04);
}

}  // namespace
}  // namespace qrx::zephos::test
