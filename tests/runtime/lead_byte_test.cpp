// NlIsLeadByte: the kernel's ranges fetched once per process and walked
// to their closing pair.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "runtime/char_class.h"
#include "tests/support/host_decorator.h"
#include "tests/support/library_fixture.h"

namespace qrx {
namespace {

// A kernel that answers the range query with a list of its own, or
// refuses it, and counts the queries.
class RangesHost : public test::HostDecorator {
public:
    RangesHost(Host& inner, std::vector<std::uint8_t> list, std::uint16_t refuse = 0)
        : HostDecorator(inner), list_(std::move(list)), refuse_(refuse) {}
    std::uint16_t HostQueryDbcsRanges(std::uint16_t length, FarPtr country, FarPtr buffer) override {
        ++queries;
        EXPECT_EQ(length, 10);
        EXPECT_EQ(readLong(memory(), country), 0u);  // the process's own country and code page
        // Written even when refusing: what a refusing kernel leaves is not used.
        writeBytes(memory(), buffer, list_);
        if (delay) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return refuse_;
    }
    std::atomic<int> queries{0};
    bool delay = false;

private:
    std::vector<std::uint8_t> list_;
    std::uint16_t refuse_;
};

class LeadByteTest : public test::LibraryFixture {
protected:
    void SetUp() override { boot(); }
    std::uint16_t isLead(Host& host, std::uint16_t c) {
        CallContext ctx(host, *main.instance, main.thread->stackPointer());
        return NlIsLeadByte(ctx, c);
    }
    std::uint16_t isLead(std::uint16_t c) {
        CallOutcome r = main.thread->call(main.library, 28, {c});
        EXPECT_TRUE(r.returned());
        return r.regs.ax;
    }
};

TEST_F(LeadByteTest, TheLowByteIsTestedAgainstTheRangesInclusively) {
    RangesHost host(*main.thread, {0x81, 0x9F, 0, 0});
    struct Case { std::uint16_t c, result; };
    const Case cases[] = {{0x81, 1}, {0x9F, 1}, {0x0181, 1}, {0x90, 1}, {0x80, 0}, {0xA0, 0},
                          {0x00, 0}, {0xFF, 0}, {0x8100, 0}, {0xFF9F, 1}};
    for (const Case& c : cases) EXPECT_EQ(isLead(host, c.c), c.result) << std::hex << c.c;
    EXPECT_EQ(host.queries, 1);
}

TEST_F(LeadByteTest, ARefusedQueryMeansNoLeadBytesAndIsNotAskedAgain) {
    RangesHost host(*main.thread, {0x00, 0xFF, 0, 0}, code::kInvalidFunction);
    for (int b = 0; b < 256; ++b) EXPECT_EQ(isLead(host, static_cast<std::uint16_t>(b)), 0) << b;
    EXPECT_EQ(host.queries, 1);
}

TEST_F(LeadByteTest, TheWalkEndsAtTheClosingPairOrAfterFivePairs) {
    // A range after the closing pair is not one.
    RangesHost early(*main.thread, {0x10, 0x10, 0, 0, 0x20, 0x20});
    EXPECT_EQ(isLead(early, 0x10), 1);
    EXPECT_EQ(isLead(early, 0x20), 0);
    // Five pairs fill the list without a closing pair; all five count.
    auto other = spawn();
    RangesHost full(*other.thread, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5});
    CallContext ctx(full, *other.instance, other.thread->stackPointer());
    for (std::uint16_t b = 1; b <= 5; ++b) EXPECT_EQ(NlIsLeadByte(ctx, b), 1) << b;
    EXPECT_EQ(NlIsLeadByte(ctx, 6), 0);
    EXPECT_EQ(NlIsLeadByte(ctx, 0), 0);
}

TEST_F(LeadByteTest, TheKernelsRangesOfTheProcesssCodePageAreKeptForTheProcesssLife) {
    ASSERT_TRUE(main.process->setCountry({81, 932}));
    auto other = spawn();  // code page 437
    for (int b = 0; b < 256; ++b) {
        const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        EXPECT_EQ(isLead(static_cast<std::uint16_t>(b)), lead ? 1 : 0) << b;
        CallOutcome r = other.thread->call(other.library, 28, {static_cast<std::uint16_t>(b)});
        EXPECT_EQ(r.regs.ax, 0) << b;
    }
    // A later change of the code page is not seen.
    ASSERT_TRUE(main.process->setCountry({1, 437}));
    EXPECT_EQ(isLead(0x81), 1);
}

TEST_F(LeadByteTest, ThreadsThatFetchAtOnceAllSeeTheCompleteList) {
    constexpr int kThreads = 8;
    std::vector<zephos::Thread*> threads;
    std::vector<std::unique_ptr<RangesHost>> hosts;
    for (int i = 0; i < kThreads; ++i) {
        threads.push_back(&main.process->createThread());
        hosts.push_back(std::make_unique<RangesHost>(*threads.back(), std::vector<std::uint8_t>{0x81, 0x9F, 0xE0, 0xFC, 0, 0}));
        hosts.back()->delay = true;
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < kThreads; ++i) {
        workers.emplace_back([&, i] {
            CallContext ctx(*hosts[i], *main.instance, threads[i]->stackPointer());
            for (int pass = 0; pass < 4; ++pass)
                for (int b = 0; b < 256; ++b) {
                    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
                    if (NlIsLeadByte(ctx, static_cast<std::uint16_t>(b)) != (lead ? 1 : 0)) ++wrong;
                }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(wrong, 0);
    int queries = 0;
    for (const auto& h : hosts) queries += h->queries;
    EXPECT_GE(queries, 1);
    EXPECT_LE(queries, kThreads);  // never again once a thread has published the list
}

}  // namespace
}  // namespace qrx
