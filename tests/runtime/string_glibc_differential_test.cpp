// The routines against glibc over generated inputs: the same strings and
// blocks, once in the library's segments and once in host buffers. Strings
// are laid out both ending right at their segment's end and followed by
// stray bytes, so that both of the routines' ways of bounding a walk run.
#include <gtest/gtest.h>

#include <strings.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <random>

#include "tests/runtime/string_fixture.h"

namespace qrx {
namespace {

// Each test draws random inputs, writes them into 256-byte segments of the loaded process, calls
// routines by ordinal and holds the results to what glibc gives for the same bytes. Copying
// routines are also judged on the destination's whole segment, so a stray write inside it shows.
// The segments are allocated once per test and reused by its rounds, so contents must be laid out
// again before calls that rely on them. The helpers share one generator, and adding or reordering
// a draw changes the inputs that follow.
constexpr std::uint32_t kSegment = 256;
constexpr int kCases = 4000;

// glibc promises just the sign of a comparison, while the routines must return exactly -1, 0 or 1;
// a strcmp result of 32 becomes 1 here.
int sign(int v) { return (v > 0) - (v < 0); }

class GlibcDifferential : public test::StringRoutineTest {
protected:
    void SetUp() override {
        StringRoutineTest::SetUp();
        for (auto& s : segments_) s = main.bytes(kSegment);
    }

    // Letters of both cases, the six between Z and a, braces, high bytes.
    std::uint8_t character() {
        // With no zero in the table, a generated string ends exactly at its size. '[' and '{', '@'
        // and '`', 0xC9 and 0xE9 differ just in bit 0x20, so a case fold without a range check
        // would take them for equal.
        static constexpr std::uint8_t kAlphabet[] = {'a', 'b', 'c', 'A', 'B', 'C', 'z', 'Z', '_', '[',
                                                     '`', '{', '@', 0x80, 0xE9, 0xFF, 0xC9};
        return kAlphabet[rng_() % sizeof kAlphabet];
    }
    std::string randomString(std::size_t maxLength = 40) {
        std::string s(rng_() % (maxLength + 1), ' ');
        for (char& c : s) c = static_cast<char>(character());
        return s;
    }
    // A second string that often shares a prefix with the first.
    std::string relatedString(const std::string& a) {
        // Independent strings usually differ at the first character; these variants carry a
        // comparison further. Case 2 may redraw the same byte and so give an equal string.
        switch (rng_() % 5) {
        case 0: return a;
        case 1: return a.substr(0, rng_() % (a.size() + 1));
        case 2: {
            std::string b = a;
            if (!b.empty()) b[rng_() % b.size()] = static_cast<char>(character());
            return b;
        }
        case 3: return a + randomString(4);
        default: return randomString();
        }
    }
    // Lays the string out in segment `k`: ending at the segment's last byte,
    // or at its start followed by stray bytes.
    FarPtr place(int k, const std::string& s) {
        const FarPtr seg = segments_[k];
        std::string image(kSegment, 0);
        // The filler holds no zero, so a walk that misses the string's terminator is not stopped
        // by a later one.
        for (char& c : image) c = static_cast<char>(character());
        FarPtr at = seg;
        if (rng_() % 2 == 0) {
            // For 40 characters the offset is 256 - 40 - 1 = 215, which puts the terminator at
            // 255. A string longer than 255 would not fit.
            at = seg + static_cast<std::uint16_t>(kSegment - s.size() - 1);
        }
        // Taking size() + 1 bytes brings the terminator along. The far offset doubles as the index
        // into the image, which relies on the segment's address having offset 0.
        image.replace(at.offset(), s.size() + 1, s.c_str(), s.size() + 1);
        writeText(memory(), seg, image);
        return at;
    }
    std::string segmentImage(int k) const { return bytesAt(segments_[k], kSegment); }
    void fillSegment(int k, const std::string& image) { writeText(memory(), segments_[k], image); }
    std::string randomBlock() {
        std::string s(kSegment, 0);
        for (char& c : s) c = static_cast<char>(character());
        return s;
    }

    // The seed is fixed and gtest builds a new fixture for each test, so a failing round recurs on
    // the next run.
    std::mt19937 rng_{20261223};
    std::array<FarPtr, 3> segments_;
};

TEST_F(GlibcDifferential, ComparisonsAgreeWithStrcmpStrcasecmpAndTheirCountedForms) {
    for (int i = 0; i < kCases; ++i) {
        const std::string a = randomString(), b = relatedString(a);
        const FarPtr fa = place(0, a), fb = place(1, b);
        // Counts run from 0 to 47 and the strings reach 44 characters at most, so a count can be
        // zero, cut a string short or lie past both terminators.
        const auto n = static_cast<std::uint16_t>(rng_() % 48);
        const char *ha = a.c_str(), *hb = b.c_str();
        SCOPED_TRACE(test::hex(a) + "| " + test::hex(b) + "| n " + std::to_string(n));
        EXPECT_EQ(callWord(64, {fa, fb}), sign(std::strcmp(ha, hb)));
        EXPECT_EQ(callWord(65, {fa, fb}), sign(strcasecmp(ha, hb)));
        EXPECT_EQ(callWord(69, {fa, fb}), sign(strcasecmp(ha, hb)));
        EXPECT_EQ(callWord(73, {fa, fb, n}), sign(std::strncmp(ha, hb, n)));
        EXPECT_EQ(callWord(75, {fa, fb, n}), sign(strncasecmp(ha, hb, n)));
    }
}

TEST_F(GlibcDifferential, SearchesAgreeWithGlibc) {
    for (int i = 0; i < kCases; ++i) {
        // An empty needle is among the draws; strstr then answers with the start of the string.
        const std::string s = randomString(), set = randomString(5), needle = relatedString(s).substr(0, rng_() % 6);
        const FarPtr fs = place(0, s), fset = place(1, set), fneedle = place(2, needle);
        // character() cannot give zero, so it is mixed in here: strchr and strrchr then find the
        // terminator, at the string's length.
        const std::uint8_t c = rng_() % 8 == 0 ? 0 : character();
        const char* hs = s.c_str();
        auto offsetOf = [&](const char* hit) { return hit ? fs + static_cast<std::uint16_t>(hit - hs) : FarPtr{}; };
        SCOPED_TRACE(test::hex(s) + "| set " + test::hex(set) + "| needle " + test::hex(needle) + "| c " +
                     std::to_string(c));
        EXPECT_EQ(callWord(70, {fs}), static_cast<std::int16_t>(std::strlen(hs)));
        EXPECT_EQ(callWord(67, {fs, fset}), static_cast<std::int16_t>(std::strcspn(hs, set.c_str())));
        EXPECT_EQ(callWord(81, {fs, fset}), static_cast<std::int16_t>(std::strspn(hs, set.c_str())));
        EXPECT_EQ(callPointer(77, {fs, fset}), offsetOf(std::strpbrk(hs, set.c_str())));
        EXPECT_EQ(callPointer(63, {fs, c}), offsetOf(std::strchr(hs, c)));
        EXPECT_EQ(callPointer(78, {fs, c}), offsetOf(std::strrchr(hs, c)));
        EXPECT_EQ(callPointer(82, {fs, fneedle}), offsetOf(std::strstr(hs, needle.c_str())));
    }
}

TEST_F(GlibcDifferential, StringCopiesAgreeWithStrncpyStrncatStrcpyStrcat) {
    for (int i = 0; i < kCases; ++i) {
        const std::string d = randomString(30), s = randomString(60);
        const auto n = static_cast<std::uint16_t>(rng_() % 70);
        SCOPED_TRACE(test::hex(d) + "| " + test::hex(s) + "| n " + std::to_string(n));
        // The destination is its own segment, its string at the start.
        const std::string image = randomBlock().replace(0, d.size() + 1, d.c_str(), d.size() + 1);
        const FarPtr src = place(1, s);

        struct Op {
            std::uint16_t ordinal;
            bool counted;
            void (*reference)(char*, const char*, std::size_t);
        } ops[] = {
            {74, true, [](char* to, const char* from, std::size_t k) { std::strncpy(to, from, k); }},
            {72, true, [](char* to, const char* from, std::size_t k) { std::strncat(to, from, k); }},
            {66, false, [](char* to, const char* from, std::size_t) { std::strcpy(to, from); }},
            {62, false, [](char* to, const char* from, std::size_t) { std::strcat(to, from); }},
        };
        for (const Op& op : ops) {
            // The previous operation changed the destination, so each one starts again from the
            // same image.
            fillSegment(0, image);
            std::string expected = image;
            // For a 3-character source, strncpy with n = 2 writes no terminator and leaves the
            // image's third byte, while n = 5 pads with two zeros.
            op.reference(expected.data(), s.c_str(), n);
            const FarPtr r = op.counted ? callPointer(op.ordinal, {segments_[0], src, n})
                                        : callPointer(op.ordinal, {segments_[0], src});
            EXPECT_EQ(r, segments_[0]) << "ordinal " << op.ordinal;
            EXPECT_EQ(segmentImage(0), expected) << "ordinal " << op.ordinal;
        }
    }
}

TEST_F(GlibcDifferential, BlockRoutinesAgreeWithMemcmpMemchrMemmoveMemccpySwab) {
    for (int i = 0; i < kCases; ++i) {
        std::string a = randomBlock(), b = randomBlock();
        // Shared runs, so that comparisons reach far.
        const std::size_t shared = rng_() % kSegment;
        // The comparison below uses the same offset in both blocks, so it meets equal bytes at
        // least up to offset `shared`.
        b.replace(0, shared, a, 0, shared);
        fillSegment(0, a);
        fillSegment(1, b);
        const auto at = static_cast<std::uint16_t>(rng_() % kSegment);
        const auto other = static_cast<std::uint16_t>(rng_() % kSegment);
        // Keeps both ranges inside their segments: with at 200 and other 100, n is 0 to 56, and
        // 200 + 56 is the segment's end.
        const auto n = static_cast<std::uint16_t>(rng_() % (kSegment - std::max(at, other) + 1));
        const std::uint8_t c = character();
        SCOPED_TRACE("at " + std::to_string(at) + " other " + std::to_string(other) + " n " + std::to_string(n));
        const FarPtr fa = segments_[0] + at;

        EXPECT_EQ(callWord(46, {fa, segments_[1] + at, n}), sign(std::memcmp(&a[at], &b[at], n)));
        const void* hit = std::memchr(&a[at], c, n);
        EXPECT_EQ(callPointer(45, {fa, c, n}),
                  hit ? segments_[0] + static_cast<std::uint16_t>(static_cast<const char*>(hit) - a.data()) : FarPtr{});

        // memccpy into the other segment.
        std::string expected = b;
        // The result points just past the copied `c`: if it is the third byte, three bytes are
        // copied and the result is `other` + 3. If `c` is not among the n bytes, all n are copied
        // and the result is null.
        void* end = memccpy(&expected[other], &a[at], c, n);
        FarPtr r = callPointer(44, {segments_[1] + other, fa, c, n});
        EXPECT_EQ(r, end ? segments_[1] + static_cast<std::uint16_t>(static_cast<char*>(end) - expected.data()) : FarPtr{});
        EXPECT_EQ(segmentImage(1), expected) << "memccpy";

        // memmove within one segment, overlapping as it falls.
        fillSegment(0, a);
        expected = a;
        // With at 10, other 12 and n 5, a plain forward copy would overwrite byte 12 before
        // reading it.
        std::memmove(&expected[other], &expected[at], n);
        EXPECT_EQ(callPointer(48, {segments_[0] + other, fa, n}), segments_[0] + other);
        EXPECT_EQ(segmentImage(0), expected) << "memmove";

        // NlCopyBlock equals memcpy between distinct segments.
        fillSegment(0, a);
        fillSegment(1, b);
        expected = b;
        std::memcpy(&expected[other], &a[at], n);
        EXPECT_EQ(callPointer(47, {segments_[1] + other, fa, n}), segments_[1] + other);
        EXPECT_EQ(segmentImage(1), expected) << "memcpy";

        // swab of n bytes, odd counts included (glibc swaps n div 2 pairs).
        fillSegment(1, b);
        expected = b;
        swab(&a[at], &expected[other], static_cast<ssize_t>(n));
        // There is no result to compare, so the segment image is the check. With n = 5 four bytes
        // are written and the destination's fifth keeps its old value.
        ASSERT_TRUE(call(85, {fa, segments_[1] + other, n}).returned());
        EXPECT_EQ(segmentImage(1), expected) << "swab";
    }
}

}  // namespace
}  // namespace qrx
