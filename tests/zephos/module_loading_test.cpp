#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "library/library_module.h"
#include "tests/support/answering_module.h"
#include "tests/support/temp_dir.h"
#include "zephos/kernel.h"
#include "zephos/module_registry.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace qrx {
namespace {

struct Loaded {
    std::uint16_t rc;
    std::uint16_t handle;
    std::string failingName;
};

Loaded load(zephos::Process& p, const std::string& name) {
    FarPtr failing = p.newSegment(80), handle = p.newSegment(2);
    Loaded l{p.mainThread().HostLoadLibrary(failing, 80, p.newString(name), handle), 0, ""};
    l.handle = readWord(p.segments(), handle);
    l.failingName = std::string(readString(p.segments(), failing));
    return l;
}

TEST(ModuleLoadingTest, TheLibraryLoadsFromItsSharedObjectAlongTheModulePath) {
    zephos::KernelConfig config;
    config.modulePath = {QRX_MODULE_DIR};
    zephos::Kernel kernel(config);
    zephos::Process& p = kernel.createProcess();
    Loaded l = load(p, "qrxnl001");  // module names match without regard to case
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(load(p, "QRXNL001").handle, l.handle);  // loaded once per process

    FarPtr entry = p.newSegment(4);
    ASSERT_EQ(p.mainThread().HostResolveEntry(l.handle, FarPtr::make(0, 16), entry), 0);
    EXPECT_EQ(readWord(p.segments(), readFar(p.segments(), entry)), l.handle);

    FarPtr buffer = p.newSegment(4);
    CallOutcome r = p.mainThread().call(l.handle, 176, {0xBEEF, buffer, 16, 4});
    ASSERT_TRUE(r.returned());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(readSpan(p.segments(), buffer, 4).data()), 4), "BEEF");
}

TEST(ModuleLoadingTest, ModulesAreFoundOnlyAlongTheModulePathAndByBareName) {
    zephos::Kernel kernel;  // no module path, nothing registered
    zephos::Process& p = kernel.createProcess();
    struct { const char* name; } cases[] = {{"QRXNL001"}, {"../QRXNL001"}, {"C:\\QRXNL001"}, {""}, {"QRXNL001.SO"}};
    for (const auto& c : cases) {
        Loaded l = load(p, c.name);
        EXPECT_EQ(l.rc, code::kFileNotFound) << c.name;
        EXPECT_EQ(l.failingName, c.name) << c.name;
    }
}

TEST(ModuleLoadingTest, EachProcessGetsItsOwnInstanceFromTheInitialValues) {
    zephos::Kernel kernel;
    kernel.modules().add(libraryModuleImage());
    zephos::Process& a = kernel.createProcess();
    zephos::Process& b = kernel.createProcess();
    Loaded la = load(a, "QRXNL001"), lb = load(b, "QRXNL001");
    ASSERT_EQ(la.rc, 0);
    ASSERT_EQ(lb.rc, 0);
    FarPtr out = a.newSegment(4);
    ASSERT_EQ(a.mainThread().HostResolveEntry(la.handle, FarPtr::make(0, 93), out), 0);
    FarPtr constantInA = readFar(a.segments(), out);
    writeWord(a.segments(), constantInA, 7);  // a caller may scribble on its own copy
    FarPtr outB = b.newSegment(4);
    ASSERT_EQ(b.mainThread().HostResolveEntry(lb.handle, FarPtr::make(0, 93), outB), 0);
    EXPECT_EQ(readWord(b.segments(), readFar(b.segments(), outB)), 1);
}

// A copy of the library's shared object under another name or mode; a copy
// is a file of its own, so whether it was loaded can be asked of dlopen.
std::filesystem::path copyModule(const std::filesystem::path& dir, const char* name,
                                 std::filesystem::perms perms = std::filesystem::perms::owner_all) {
    std::filesystem::create_directories(dir);
    const auto to = dir / name;
    std::filesystem::copy_file(std::filesystem::path(QRX_MODULE_DIR) / "QRXNL001.so", to);
    std::filesystem::permissions(to, perms);
    return to;
}

bool loadedInThisProgram(const std::filesystem::path& file) {
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
}

TEST(ModuleLoadingTest, ARelativeModulePathIsTakenFromTheDirectoryCurrentWhenTheKernelStarts) {
    test::TempDir dir;
    copyModule(dir.path() / "mods", "QRXNL001.so");
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    zephos::KernelConfig config;
    config.modulePath = {"mods"};
    zephos::Kernel kernel(config);
    std::filesystem::current_path(before);
    zephos::Process& p = kernel.createProcess();
    EXPECT_EQ(load(p, "QRXNL001").rc, 0);
}

TEST(ModuleLoadingTest, AFileOthersMayWriteIsNeverLoaded) {
    using std::filesystem::perms;
    test::TempDir dir;
    const auto file = copyModule(dir.path(), "QRXNL001.so", perms::owner_all | perms::others_write);
    zephos::KernelConfig config;
    config.modulePath = {dir.path()};
    zephos::Kernel kernel(config);
    zephos::Process& p = kernel.createProcess();
    EXPECT_EQ(load(p, "QRXNL001").rc, code::kFileNotFound);
    EXPECT_FALSE(loadedInThisProgram(file));  // its constructors never ran
}

// A pipe under the module's name is no module, and is not waited on: should
// the load block, the guard opens the pipe's other end so that the test
// fails instead of hanging.
TEST(ModuleLoadingTest, APipeInTheModulePathIsRefusedWithoutWaiting) {
    test::TempDir dir;
    const auto pipe = dir.path() / "QRXNL001.so";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    zephos::KernelConfig config;
    config.modulePath = {dir.path()};
    zephos::Kernel kernel(config);
    zephos::Process& p = kernel.createProcess();
    auto loaded = std::async(std::launch::async, [&] { return load(p, "QRXNL001").rc; });
    const bool answered = loaded.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!answered) {
        const int other = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        loaded.wait();
        if (other >= 0) ::close(other);
    }
    EXPECT_TRUE(answered) << "the load waited for the pipe";
    EXPECT_EQ(loaded.get(), code::kFileNotFound);
}

// One file is chosen, as file names are: the exact spelling, else the least
// matching name in byte order; when it is not the module, no other is tried.
TEST(ModuleLoadingTest, TheOneFileIsChosenByTheLookUpRule) {
    test::TempDir dir;
    const auto good = copyModule(dir.path(), "QRXNL001.so");
    dir.write("QrxNl001.so", "not a shared object");
    const auto later = copyModule(dir.path(), "qrxnl001.so");
    struct Case {
        const char* name;
        std::uint16_t rc;
    } cases[] = {
        {"QrxNl001", code::kFileNotFound},  // its exact spelling is no module
        {"qRXNL001", 0},                    // "QRXNL001.so" is the least of the three
    };
    for (const Case& c : cases) {
        zephos::KernelConfig config;
        config.modulePath = {dir.path()};
        zephos::Kernel kernel(config);
        zephos::Process& p = kernel.createProcess();
        EXPECT_EQ(load(p, c.name).rc, c.rc) << c.name;
    }
    EXPECT_TRUE(loadedInThisProgram(good));
    EXPECT_FALSE(loadedInThisProgram(later));
}

// A module whose entry 1 answers with the handle it was loaded under; its
// load-time entry may first load another module by name.
class HandleAnsweringModule final : public ModuleImage {
public:
    HandleAnsweringModule(std::string name, FarPtr loadsFirst = {}) : name_(std::move(name)), loadsFirst_(loadsFirst) {}
    std::string_view name() const override { return name_; }
    std::span<const std::uint8_t> initialData() const override { return data_; }
    std::unique_ptr<ModuleInstance> load(const ModuleLoadSite& site) override {
        if (!loadsFirst_.isNull()) {
            // The failing-name and handle words go on the loader's stack.
            const FarPtr words = FarPtr::make(site.stackPointer.selector(), site.stackPointer.offset() - 4);
            if (site.thread.HostLoadLibrary(words, 0, loadsFirst_, words + 2) != 0) return nullptr;
        }
        return std::make_unique<test::OneAnswerInstance>(site.codeSegment, "", site.handle);
    }

private:
    std::string name_;
    FarPtr loadsFirst_;
    std::uint8_t data_[2] = {};
};

TEST(ModuleLoadingTest, AModuleLoadedByAnotherModulesLoadTimeEntryGetsAHandleOfItsOwn) {
    zephos::Kernel kernel;
    zephos::Process& p = kernel.createProcess();
    HandleAnsweringModule inner("INNER");
    HandleAnsweringModule outer("OUTER", p.newString("INNER"));
    kernel.modules().add(inner);
    kernel.modules().add(outer);

    Loaded o = load(p, "OUTER");
    ASSERT_EQ(o.rc, 0);
    Loaded i = load(p, "INNER");  // already loaded, by OUTER's entry
    ASSERT_EQ(i.rc, 0);
    EXPECT_NE(o.handle, i.handle);
    // Each handle reaches its own module, by handle and by entry address.
    for (std::uint16_t handle : {o.handle, i.handle}) {
        CallOutcome byHandle = p.mainThread().call(handle, 1, {});
        ASSERT_TRUE(byHandle.returned());
        EXPECT_EQ(byHandle.regs.ax, handle);
        FarPtr entry = p.newSegment(4);
        ASSERT_EQ(p.mainThread().HostResolveEntry(handle, FarPtr::make(0, 1), entry), 0);
        CallOutcome byAddress = p.mainThread().callFar(readFar(p.segments(), entry), {});
        ASSERT_TRUE(byAddress.returned());
        EXPECT_EQ(byAddress.regs.ax, handle);
    }
}

TEST(ModuleLoadingTest, EveryModuleIsFoundByItsHandleHoweverManyAreLoaded) {
    zephos::Kernel kernel;
    zephos::Process& p = kernel.createProcess();
    // More than the process finds without its lock, so both ways are used.
    std::vector<std::unique_ptr<HandleAnsweringModule>> images;
    std::vector<std::uint16_t> handles;
    for (int i = 0; i < 24; ++i) {
        images.push_back(std::make_unique<HandleAnsweringModule>("MOD" + std::to_string(i)));
        kernel.modules().add(*images.back());
        Loaded l = load(p, "MOD" + std::to_string(i));
        ASSERT_EQ(l.rc, 0) << i;
        handles.push_back(l.handle);
    }
    for (std::uint16_t handle : handles) {
        CallOutcome r = p.mainThread().call(handle, 1, {});
        ASSERT_TRUE(r.returned()) << handle;
        EXPECT_EQ(r.regs.ax, handle);
    }
    for (std::uint16_t notLoaded : {std::uint16_t(handles.back() + 8), std::uint16_t(handles[0] + 1), std::uint16_t{0}})
        EXPECT_EQ(p.mainThread().call(notLoaded, 1, {}).status, CallOutcome::Status::NoSuchEntry) << notLoaded;
}

// A module whose load-time entry refuses, noting the segments it was given.
class RefusingModule final : public ModuleImage {
public:
    std::string_view name() const override { return "REFUSING"; }
    std::span<const std::uint8_t> initialData() const override { return data_; }
    std::unique_ptr<ModuleInstance> load(const ModuleLoadSite& site) override {
        given = {site.dataSegment, site.codeSegment};
        return nullptr;
    }
    std::vector<Selector> given;

private:
    std::uint8_t data_[2] = {};
};

// The segments of a refused load are the process's again, not the kernel's,
// so that one given out anew under the same selector is the caller's to free.
TEST(ModuleLoadingTest, ARefusedLoadLeavesNoSegmentMarkedAsTheKernels) {
    zephos::Kernel kernel;
    zephos::Process& p = kernel.createProcess();
    RefusingModule refusing;
    kernel.modules().add(refusing);
    EXPECT_EQ(load(p, "REFUSING").rc, code::kInvalidFunction);
    ASSERT_EQ(refusing.given.size(), 2u);
    for (Selector sel : refusing.given) EXPECT_FALSE(p.kernelSegments().contains(sel)) << sel;
}

// A call whose arguments do not fit below the thread's stack pointer
// faults as an overflow of the stack, naming the stack pointer and the
// bytes the arguments needed; the stack pointer is left where it was.
TEST(ModuleLoadingTest, ArgumentsPastTheStacksBottomFaultWithTheirLength) {
    zephos::Kernel kernel;
    zephos::Process& p = kernel.createProcess();
    test::AnsweringModule answering(7);  // entry 1 takes two far pointers: 8 bytes
    kernel.modules().add(answering);
    Loaded m = load(p, "QRXPSI16");
    ASSERT_EQ(m.rc, 0);
    zephos::Thread& t = p.mainThread();
    const FarPtr top = t.stackPointer();
    for (std::uint16_t sp : {0, 7}) {
        t.setStackPointer(FarPtr::make(top.selector(), sp));
        const CallOutcome r = t.call(m.handle, 1, {FarPtr{}, FarPtr{}});
        ASSERT_EQ(r.status, CallOutcome::Status::Faulted) << sp;
        ASSERT_TRUE(r.fault) << sp;
        EXPECT_EQ(r.fault->kind(), ProtectionFault::Kind::StackOverflow) << sp;
        EXPECT_EQ(r.fault->address(), FarPtr::make(top.selector(), sp));
        EXPECT_EQ(r.fault->length(), 8u) << sp;
        EXPECT_EQ(t.stackPointer(), FarPtr::make(top.selector(), sp));
    }
    t.setStackPointer(FarPtr::make(top.selector(), 8));
    const CallOutcome r = t.call(m.handle, 1, {FarPtr{}, FarPtr{}});
    ASSERT_TRUE(r.returned()) << "8 bytes fit exactly: " << r.faultText();
    EXPECT_EQ(r.regs.ax, 7);
    t.setStackPointer(top);
}

}  // namespace
}  // namespace qrx
