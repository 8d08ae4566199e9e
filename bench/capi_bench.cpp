// The C interface's message paths side by side with the C library's peers,
// one message per iteration, over the same 64 texts (bench/capi_texts.txt,
// messages 3 to 66 of a file "BNC", taken round-robin) in one run:
//
//   BM_CapiMessage/insertions:N   qrxnl_message on a session whose file is
//       read through the kernel's positioned reads (one pread each) on
//       every call.
//   BM_CapiMessageCached/insertions:N  The same on a session whose message
//       file is read whole at its first open and served from memory.
//   BM_CapiMessageCachedLength/bytes:B/insertions:N  message 1 (10 bytes)
//       or 2 (4 KB), cached, with and without one insertion: the cost of
//       an insertion against the text's length.
//   BM_CatgetsCopy                catgets on a gencat catalogue of the same
//       texts, identifier included, copied into the caller's buffer.
//   BM_GettextCopy                dgettext on a msgfmt .mo of the same texts,
//       copied into the caller's buffer.
//   BM_PreadFloor                 three positioned reads of the same file
//       (header, index pair, record) on a plain descriptor, into the buffer.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <libintl.h>
#include <locale.h>
#include <nl_types.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "api/qrxnl.h"
#include "msgfile/msgfile.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr unsigned kFirstText = 3;
constexpr std::size_t kBufferLength = 8192;
constexpr const char* kInsertion = "C:\\DATA\\REPORT.TXT";

std::string identifier(unsigned number) {
    char id[16];
    std::snprintf(id, sizeof id, "BNC%04u", number);
    return id;
}

struct Shared {
    qrx::test::TempDir dir;
    std::vector<std::string> texts;  // messages 3 on, as delivered: "BNC0003E: ..."
    std::string file;                // the compiled file's Linux path
    std::string error;
    int fd = -1;
    nl_catd catalogue = reinterpret_cast<nl_catd>(-1);
    bool gettextReady = false;

    Shared() {
        std::ifstream in(QRX_CAPI_TEXTS);
        std::vector<std::string> records{"ETen bytes\n", "E%1 " + std::string(4090, 'x') + "\n"};
        for (std::string line; std::getline(in, line);) {
            records.push_back("E" + line + "\n");
            texts.push_back(identifier(kFirstText + static_cast<unsigned>(texts.size())) + "E: " + line);
        }
        qrx::msgfile::Error buildError;
        auto bytes = qrx::msgfile::build({"BNC", 1, false, records}, buildError);
        if (!bytes || texts.empty()) {
            error = "cannot build the bench's message file";
            return;
        }
        file = (dir.path() / "BNC.MSG").string();
        dir.write("BNC.MSG", std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        catalogue = catopen(QRX_CAPI_CATALOGUE, NL_CAT_LOCALE);
        // gettext translates only outside the "C" locale; C.UTF-8 is always
        // there, and LANGUAGE picks the .mo's directory.
        if (setlocale(LC_ALL, "C.UTF-8") != nullptr) {
            setenv("LANGUAGE", "bn", 1);
            bindtextdomain("capibench", QRX_CAPI_LOCALE_DIR);
            gettextReady = texts[0] == dgettext("capibench", identifier(kFirstText).c_str());
        }
    }
    ~Shared() {
        if (fd >= 0) ::close(fd);
        if (catalogue != reinterpret_cast<nl_catd>(-1)) catclose(catalogue);
    }

    // A session with the bench's directory as drive D: and DPATH.
    qrxnl_session* open(std::uint32_t snapshotLimit) {
        const qrxnl_drive drives[] = {{'D', dir.path().c_str()}};
        qrxnl_settings settings;
        qrxnl_settings_init(&settings);
        settings.use_environment = 0;
        settings.builtin_files = 0;
        settings.drives = drives;
        settings.drive_count = 1;
        settings.dpath = "D:\\";
        settings.read_snapshot_limit = snapshotLimit;
        qrxnl_session* s = nullptr;
        qrxnl_error e{};
        if (qrxnl_open(&settings, &s, &e) != QRXNL_OK) error = e.message;
        return s;
    }
};

Shared& shared() {
    static Shared s;
    return s;
}

// Checks every text once through the session before anything is timed.
bool checked(benchmark::State& state, qrxnl_session* s, const char* const* insertions, std::size_t count) {
    Shared& sh = shared();
    char buffer[kBufferLength];
    for (std::size_t i = 0; i < sh.texts.size(); ++i) {
        qrxnl_error e{};
        if (qrxnl_message(s, "BNC.MSG", static_cast<unsigned>(kFirstText + i), insertions, count, buffer,
                          sizeof buffer, nullptr, &e) != QRXNL_OK) {
            state.SkipWithError(e.message);
            return false;
        }
        if (count == 0 && sh.texts[i] != buffer) {
            state.SkipWithError("the C interface gave another text");
            return false;
        }
    }
    return true;
}

void messages(benchmark::State& state, std::uint32_t snapshotLimit) {
    Shared& sh = shared();
    qrxnl_session* s = sh.error.empty() ? sh.open(snapshotLimit) : nullptr;
    if (s == nullptr) {
        state.SkipWithError(sh.error.c_str());
        return;
    }
    const char* table[] = {kInsertion};
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    if (!checked(state, s, table, count)) {
        qrxnl_close(s);
        return;
    }
    char buffer[kBufferLength];
    std::size_t next = 0;
    for (auto _ : state) {
        const int rc = qrxnl_message(s, "BNC.MSG", static_cast<unsigned>(kFirstText + next), table, count, buffer,
                                     sizeof buffer, nullptr, nullptr);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(buffer[0]);
        if (++next == sh.texts.size()) next = 0;
    }
    qrxnl_close(s);
}

void BM_CapiMessage(benchmark::State& state) { messages(state, 0); }
void BM_CapiMessageCached(benchmark::State& state) { messages(state, 1 << 20); }
BENCHMARK(BM_CapiMessage)->ArgName("insertions")->Arg(0)->Arg(1);
BENCHMARK(BM_CapiMessageCached)->ArgName("insertions")->Arg(0)->Arg(1);

void BM_CapiMessageCachedLength(benchmark::State& state) {
    Shared& sh = shared();
    qrxnl_session* s = sh.error.empty() ? sh.open(1 << 20) : nullptr;
    if (s == nullptr) {
        state.SkipWithError(sh.error.c_str());
        return;
    }
    const unsigned number = state.range(0) > 100 ? 2 : 1;
    const std::size_t count = static_cast<std::size_t>(state.range(1));
    const char* table[] = {kInsertion};
    char buffer[kBufferLength];
    qrxnl_message_info info{};
    if (qrxnl_message(s, "BNC.MSG", number, table, count, buffer, sizeof buffer, &info, nullptr) != QRXNL_OK) {
        state.SkipWithError("the length message was not delivered");
        qrxnl_close(s);
        return;
    }
    for (auto _ : state) {
        const int rc = qrxnl_message(s, "BNC.MSG", number, table, count, buffer, sizeof buffer, nullptr, nullptr);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(buffer[0]);
    }
    state.counters["delivered"] = static_cast<double>(info.length);
    qrxnl_close(s);
}
BENCHMARK(BM_CapiMessageCachedLength)->ArgNames({"bytes", "insertions"})->Args({10, 0})->Args({10, 1})
    ->Args({4096, 0})->Args({4096, 1});

void BM_CatgetsCopy(benchmark::State& state) {
    Shared& sh = shared();
    if (sh.catalogue == reinterpret_cast<nl_catd>(-1)) {
        state.SkipWithError("no gencat catalogue");
        return;
    }
    for (std::size_t i = 0; i < sh.texts.size(); ++i)
        if (sh.texts[i] != catgets(sh.catalogue, 1, static_cast<int>(kFirstText + i), "")) {
            state.SkipWithError("catgets gave another text");
            return;
        }
    char buffer[kBufferLength];
    std::size_t next = 0;
    for (auto _ : state) {
        const char* text = catgets(sh.catalogue, 1, static_cast<int>(kFirstText + next), "");
        const std::size_t n = std::strlen(text);
        std::memcpy(buffer, text, n + 1);
        benchmark::DoNotOptimize(buffer[0]);
        if (++next == sh.texts.size()) next = 0;
    }
}
BENCHMARK(BM_CatgetsCopy);

void BM_GettextCopy(benchmark::State& state) {
    Shared& sh = shared();
    if (!sh.gettextReady) {
        state.SkipWithError("no msgfmt catalogue, or gettext does not translate here");
        return;
    }
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < sh.texts.size(); ++i) ids.push_back(identifier(static_cast<unsigned>(kFirstText + i)));
    char buffer[kBufferLength];
    std::size_t next = 0;
    for (auto _ : state) {
        const char* text = dgettext("capibench", ids[next].c_str());
        const std::size_t n = std::strlen(text);
        std::memcpy(buffer, text, n + 1);
        benchmark::DoNotOptimize(buffer[0]);
        if (++next == sh.texts.size()) next = 0;
    }
}
BENCHMARK(BM_GettextCopy);

void BM_PreadFloor(benchmark::State& state) {
    Shared& sh = shared();
    if (sh.fd < 0) {
        state.SkipWithError("the message file did not open");
        return;
    }
    char buffer[kBufferLength];
    std::size_t next = 0;
    for (auto _ : state) {
        const unsigned number = static_cast<unsigned>(kFirstText + next);
        std::uint8_t header[31];
        if (::pread(sh.fd, header, sizeof header, 0) != sizeof header) break;
        const unsigned first = static_cast<unsigned>(header[13] | (header[14] << 8));
        const off_t at = static_cast<off_t>(sizeof header) + 2 * static_cast<off_t>(number - first);
        std::uint8_t entries[4];
        if (::pread(sh.fd, entries, sizeof entries, at) != sizeof entries) break;
        const unsigned start = static_cast<unsigned>(entries[0] | (entries[1] << 8));
        const unsigned end = static_cast<unsigned>(entries[2] | (entries[3] << 8));
        const std::size_t length = std::min<std::size_t>(end - start, sizeof buffer - 1);
        if (::pread(sh.fd, buffer, length, start) != static_cast<ssize_t>(length)) break;
        buffer[length] = '\0';
        benchmark::DoNotOptimize(buffer[0]);
        if (++next == sh.texts.size()) next = 0;
    }
}
BENCHMARK(BM_PreadFloor);

}  // namespace
