// qrxnl probe: one problem report from the command line through NlProbe
// (ordinal 172), its values pushed on the thread's stack after the format,
// as a 16-bit caller pushes them. --request also shows the request exactly
// as the problem-support module received it.
//
// Values are typed as for qrxnl call (tools/qrxnl/call_args.h): w:N, l:N,
// s:TEXT, b:HEX, z:SIZE, huge:SIZE@OFFSET, p:SEL:OFF, null.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/far_access.h"
#include "request/request_layout.h"
#include "tools/qrxnl/call_args.h"
#include "tools/qrxnl/commands.h"
#include "tools/common/exit_status.h"
#include "tools/common/output_file.h"
#include "tools/qrxnl/probe_format.h"
#include "tools/qrxnl/session.h"
#include "tools/qrxnl/session_options.h"
#include "zephos/module_registry.h"

namespace qrx::tool {

namespace {

using namespace exit_status;

constexpr std::uint16_t kNlProbe = 172;

struct ProbeArgs {
    std::string format;
    std::vector<std::string> values;
    bool request = false;
    std::vector<std::string> modulePath;
};

struct Pushed {
    std::uint16_t size;  // 2 or 4 bytes
    std::uint32_t value;
};

// What the module received: the request's bytes and the table's addresses.
struct Captured {
    // Stays false when the report ends before ordinal 1 of the module is called with its 8 bytes
    // of arguments readable.
    bool called = false;
    FarPtr table;
    FarPtr probeData;
    // Left empty when the bytes around the table can't be read in full; the two addresses above
    // are still valid then.
    std::vector<std::uint8_t> request;
};

// Stands in the registry for QRXPSI16 and passes every call on to the real
// module after taking a copy of the request.
class CapturingInstance final : public ModuleInstance {
public:
    CapturingInstance(std::unique_ptr<ModuleInstance> inner, Captured& captured)
        : inner_(std::move(inner)), captured_(captured) {}
    std::optional<FarPtr> entryAddress(std::uint16_t o) const override { return inner_->entryAddress(o); }
    std::optional<std::uint16_t> ordinalOf(std::string_view n) const override { return inner_->ordinalOf(n); }
    std::optional<std::string_view> argumentLayout(std::uint16_t o) const override { return inner_->argumentLayout(o); }
    // The copy is taken before the call is passed on, so it shows the request as it came in,
    // before the module could change it. Calls to other ordinals, or with too few readable
    // argument bytes, go through uncopied.
    CallOutcome call(Host& thread, std::uint16_t ordinal, const CallerRegisters& registers, FarPtr args) override {
        const Memory& m = thread.memory();
        // The arguments are two far addresses of 4 bytes each: the record table at the lower
        // address, the probe data 4 bytes above it.
        if (ordinal == 1 && readableBytes(m, args) >= 8) {
            captured_.called = true;
            captured_.table = readFar(m, args);
            captured_.probeData = readFar(m, args + 4);
            // The module is handed the address of the table, which lies kRecordTable bytes into
            // the request, so the start is found by stepping back that far.
            FarPtr start = FarPtr::make(captured_.table.selector(),
                                        static_cast<std::uint16_t>(captured_.table.offset() - probe_request::kRecordTable));
            // A table offset smaller than kRecordTable would have wrapped in the subtraction: one
            // byte short gives FFFF, an address at the far end of the segment. Such a start is
            // dropped unread, as is a request that is not readable over its whole size.
            if (captured_.table.offset() >= probe_request::kRecordTable &&
                readableBytes(m, start) >= probe_request::kSize) {
                auto bytes = readSpan(m, start, probe_request::kSize);
                captured_.request.assign(bytes.begin(), bytes.end());
            }
        }
        return inner_->call(thread, ordinal, registers, args);
    }

private:
    std::unique_ptr<ModuleInstance> inner_;
    Captured& captured_;
};

// Takes the real image's place under the same name and with the same initial data, so that the
// registry can't tell them apart. What it adds comes in load(), which wraps the new instance.
class CapturingImage final : public ModuleImage {
public:
    CapturingImage(ModuleImage& inner, Captured& captured) : inner_(inner), captured_(captured) {}
    std::string_view name() const override { return inner_.name(); }
    std::span<const std::uint8_t> initialData() const override { return inner_.initialData(); }
    std::unique_ptr<ModuleInstance> load(const ModuleLoadSite& site) override {
        auto inner = inner_.load(site);
        // A failed load is passed on as null; wrapped, it would look like a module that had been
        // bound.
        if (!inner) return nullptr;
        return std::make_unique<CapturingInstance>(std::move(inner), captured_);
    }

private:
    ModuleImage& inner_;
    Captured& captured_;
};

// Prints the addresses, the slots of the record table and then a hex dump, 16 bytes to a row. With
// no request bytes copied, only the line of addresses appears.
void printRequest(const Captured& c) {
    if (!c.called) {
        std::printf("(nothing reached the module)\n");
        return;
    }
    static constexpr const char* kSlots[] = {"GaRecord", "MgRecord", "DsRecord", "ErRecord", "Originator", "RequestTag"};
    std::printf("RecordTable at %04X:%04X, ProbeData %04X:%04X\n", c.table.selector(), c.table.offset(),
                c.probeData.selector(), c.probeData.offset());
    // The request is either empty or kSize bytes long, and the test on its size is what skips the
    // slots when it is empty. The reads below rely on kSize covering all six slots after
    // kRecordTable.
    for (std::size_t i = 0; i < c.request.size() / 4 && i < 6; ++i) {
        std::size_t at = probe_request::kRecordTable + 4 * i;
        // A far address is stored offset first, low byte first: the bytes 34 12 78 56 print as
        // 5678:1234.
        std::uint16_t off = static_cast<std::uint16_t>(c.request[at] | (c.request[at + 1] << 8));
        std::uint16_t sel = static_cast<std::uint16_t>(c.request[at + 2] | (c.request[at + 3] << 8));
        std::printf("  slot %zu %-10s %04X:%04X\n", i, kSlots[i], sel, off);
    }
    for (std::size_t line = 0; line < c.request.size(); line += 16) {
        std::printf("%04zX ", line);
        for (std::size_t i = line; i < line + 16 && i < c.request.size(); ++i) std::printf(" %02X", c.request[i]);
        std::printf("\n");
    }
}


std::string kindName(char kind) { return kind == 'w' ? "a word" : kind == 'l' ? "a long" : "an address"; }


// Places count from 0 in ProbeValue but from 1 for the reader, so at = 2 is shown as letter 3.
std::string describe(const ProbeValue& v) {
    return v.role + " for \"" + std::string(1, v.letter) + "\" (letter " + std::to_string(v.at + 1) + ")";
}

// The values against what the format's letters take: each of the right
// kind, none missing, none left over. Empty when they agree.
std::string checkValues(const std::string& format, const std::vector<TypedArg>& typed) {
    // Kinds are compared first, over the values both lists have, so a wrong kind is reported
    // before a wrong count. The kinds must match exactly: a long is refused where an address is
    // wanted, though both take 4 bytes.
    const std::vector<ProbeValue> wanted = probeValues(format);
    for (std::size_t i = 0; i < typed.size() && i < wanted.size(); ++i)
        if (typed[i].layoutKind() != wanted[i].kind)
            return "value " + std::to_string(i + 1) + " is " + describe(wanted[i]) + ", " + kindName(wanted[i].kind) +
                   "; got " + typed[i].spelling + ", " + kindName(typed[i].layoutKind());
    const std::string count = "the format \"" + format + "\" takes " + std::to_string(wanted.size()) +
                              " value(s); got " + std::to_string(typed.size());
    // With three values wanted and one given, this names the second and third, each with its
    // letter and place.
    if (typed.size() < wanted.size()) {
        std::string missing;
        for (std::size_t i = typed.size(); i < wanted.size(); ++i)
            missing += (missing.empty() ? "" : ", ") + describe(wanted[i]);
        return count + ": missing " + missing;
    }
    if (typed.size() > wanted.size()) return count + ": " + typed[wanted.size()].spelling + " and after it are left over";
    return {};
}

// The values are parsed and checked against the format before a session is opened, so a mistake on
// the command line sends nothing. Then the argument area is built on the thread's stack, the
// library is called, and its result becomes both the output and the exit status.
int run(const ProbeArgs& args) {
    std::string error;
    std::vector<TypedArg> typed;
    for (const std::string& v : args.values) {
        auto arg = parseTypedArg(v, error);
        if (!arg) {
            std::fprintf(stderr, "qrxnl: %s\n", error.c_str());
            return kMalformed;
        }
        typed.push_back(std::move(*arg));
    }
    if (std::string mismatch = checkValues(args.format, typed); !mismatch.empty()) {
        std::fprintf(stderr, "qrxnl: %s\n", mismatch.c_str());
        return kMalformed;
    }
    SessionOptions options;
    options.embedded = false;
    options.modulePath = toolModulePath(args.modulePath);
    auto session = Session::open(options, error);
    if (!session) {
        std::fprintf(stderr, "qrxnl: %s\n", error.c_str());
        return kFailure;
    }
    Captured captured;
    zephos::ModuleRegistry finder(options.modulePath);
    std::unique_ptr<CapturingImage> capturing;
    // A second registry on the same path finds the real module, and the wrapper around it is added
    // to the session's registry. This comes before the call, during which the module is looked up.
    // If the module isn't found nothing is added, and the call reports that by itself.
    if (args.request) {
        if (ModuleImage* real = finder.find("QRXPSI16")) {
            capturing = std::make_unique<CapturingImage>(*real, captured);
            session->kernel().modules().add(*capturing);
        }
    }

    zephos::Process& p = session->process();
    zephos::Thread& thread = session->thread();
    PreparedCall prepared(p);
    if (!prepared.prepare(typed, error)) {
        std::fprintf(stderr, "qrxnl: %s\n", error.c_str());
        return kFailure;
    }
    // The format's address, then each value at its width, first lowest.
    std::vector<Pushed> pushed{{4, p.newString(args.format).raw()}};
    // prepared.values() is matched to typed by index. A word takes 2 bytes; a long or an address
    // takes 4.
    for (std::size_t i = 0; i < typed.size(); ++i)
        pushed.push_back({static_cast<std::uint16_t>(typed[i].layoutKind() == 'w' ? 2 : 4), prepared.values()[i].value});
    std::uint32_t total = 0;
    // A format that takes a word and an address needs 4 + 2 + 4 = 10 bytes, with the items at 0, 4
    // and 6.
    for (const Pushed& v : pushed) total += v.size;
    const FarPtr top = thread.stackPointer();
    // With the stack pointer at offset 8000h, up to 4000h bytes are accepted, which keeps the area
    // at 4000h or above.
    if (total > top.offset() - 0x4000u) {
        std::fprintf(stderr, "qrxnl: the values do not fit the stack\n");
        return kFailure;
    }
    // The area ends where the stack pointer stood: 10 bytes below 8000h start at 7FF6h. Filling it
    // upwards from there gives the layout that pushing the last value first and the format last
    // would give.
    const FarPtr area = FarPtr::make(top.selector(), static_cast<std::uint16_t>(top.offset() - total));
    std::uint16_t at = 0;
    for (const Pushed& v : pushed) {
        if (v.size == 2) writeWord(p.segments(), area + at, static_cast<std::uint16_t>(v.value));
        else writeLong(p.segments(), area + at, v.value);
        at = static_cast<std::uint16_t>(at + v.size);
    }
    // The pointer has to be below the values during the call, or whatever the call pushes would
    // overwrite them. It is put back afterwards whether or not the call returned.
    thread.setStackPointer(area);
    // SS:SP must name the same place as the argument area, since the values are passed on the
    // stack.
    const CallerRegisters registers{.ds = thread.dataSegment(), .es = thread.dataSegment(),
                                    .ss = area.selector(), .sp = area.offset()};
    CallOutcome r = p.module(session->library())->call(thread, kNlProbe, registers, area);
    thread.setStackPointer(top);

    // Printed before the fault check, so that a report that faulted after reaching the module
    // still shows its request.
    if (args.request) printRequest(captured);
    if (!r.returned()) {
        std::fprintf(stderr, "qrxnl: the report faulted: %s\n", r.faultText().c_str());
        return kFailure;
    }
    // DX holds the high word and AX the low one, read as a signed number: FFFF:FFFE is -2.
    const auto result = static_cast<std::int32_t>(r.regs.dxax());
    // The number alone goes to standard output and the explanations to standard error, so a script
    // can read the result.
    std::printf("%d\n", result);
    if (result == 0) std::fprintf(stderr, "qrxnl: nothing was sent: the format has no \"p\"\n");
    if (result == -1) {
        std::string places;
        for (const auto& dir : options.modulePath) places += (places.empty() ? "" : ", ") + dir.string();
        std::fprintf(stderr,
                     "qrxnl: the problem-support module QRXPSI16 could not be bound: no loadable QRXPSI16.so in %s "
                     "(--module-path, then $QRX_MODULE_PATH, then the tool's own directories)\n",
                     places.empty() ? "no directory" : places.c_str());
    }
    if (result == -2) std::fprintf(stderr, "qrxnl: QRXPSI16 could not write the problem log\n");
    // A result of 0 is a success too: the format asked for nothing to be sent.
    return result == -1 ? kNotFound : result == -2 ? kFailure : kSuccess;
}

}  // namespace

void addProbeCommand(CLI::App& app) {
    auto args = std::make_shared<ProbeArgs>();
    CLI::App* cmd = app.add_subcommand("probe", "Send a problem report through NlProbe");
    cmd->add_option("format", args->format, "The format letters, such as \"Osmp\" (listed below)")->required();
    cmd->add_option("values", args->values,
                    "The values the letters take, in order, typed as for call: w:N s:TEXT b:HEX z:SIZE p:SEL:OFF null");
    cmd->add_flag("--request", args->request, "Also print the request as the module received it");
    addModulePathOption(*cmd, args->modulePath);
    cmd->footer(std::string(kProbeLetterHelp) +
                "\nPrints the module's result: the problem number; 0 when the format has no p, -1 when QRXPSI16\n"
                "cannot be bound, -2 when it cannot write the problem log.\n"
                "Exit status: 0 sent (or nothing to send), 1 QRXPSI16 cannot be bound, 2 a malformed value or\n"
                "values that are not what the letters take (none is sent), 3 the log not written, the report\n"
                "faulted or another failure, 64 usage.");
    // The parsed options live in args, which the lambda shares, because the callback runs after
    // this function has returned.
    cmd->callback([args] {
        std::exit(finishStandardOutput(run(*args)));
    });
}

}  // namespace qrx::tool
