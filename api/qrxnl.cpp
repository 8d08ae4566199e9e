// The C interface over one assembled session. Each session binds once at
// open: the library's module instance, its export rows, and the segments
// a message call needs (buffer, length word, insertion table and texts);
// a file name's segment and the file that serves it are made at its first
// use and kept. A call copies native arguments into those segments, calls
// the routine on the process's main thread and copies the answer out.
#include "api/qrxnl.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/session_setup.h"
#include "frame/bound_routine.h"
#include "frame/far_access.h"
#include "frame/frame.h"
#include "frame/same_bytes.h"
#include "frame/small_lock.h"
#include "library/export_table.h"
#include "library/instance.h"
#include "library/library_module.h"
#include "zephos/file_system.h"
#include "zephos/setting_lists.h"
#include "zephos/thread.h"

using namespace qrx;

namespace {

// NlGetMessage's export ordinal. qrxnl_open binds it once and compares its layout with
// kGetMessageLayout, so a change here has to keep that layout and the argument positions below in
// step.
constexpr std::uint16_t kNlGetMessage = 182;
constexpr std::uint16_t kNlProbe = 172;
// Also sets the size of the insertion table: 4 bytes for each far pointer, 36 in all.
// qrxnl_message refuses a higher count, which keeps its writes at 4 * i inside the table.
constexpr std::size_t kMaxInsertions = 9;
// 65536 does not fit 16 bits, so sizes and running totals are kept in 32 bits and narrowed to a
// word only once they are known to be valid offsets.
constexpr std::uint32_t kSegmentBytes = 0x10000;
constexpr std::uint16_t kBufferBytes = 0xFFFF;  // the most a message call may be given
// NlGetMessage's arguments: insertion table, count, buffer, its length,
// number, file name, out length.
constexpr std::string_view kGetMessageLayout = "pwpwwpp";
// Indices into kGetMessageLayout: position 0 is the first 'p', position 1 the 'w' of the count,
// and so on to 6. Reordering either one alone would put values into the wrong arguments.
constexpr std::size_t kTableArgument = 0, kCountArgument = 1, kBufferArgument = 2, kBufferLengthArgument = 3,
                      kNumberArgument = 4, kFileNameArgument = 5, kOutLengthArgument = 6;

// The attribute lets the compiler check the arguments from the fourth on against the format in the
// third. It stands on a declaration of its own because GCC does not take it on a definition.
int fail(qrxnl_error* error, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Returns the code it is given, so a caller can report and leave in one statement. The code may be
// negative for this interface or positive for the library. The sentence is cut to 255 bytes and
// its zero, and with a NULL error only the code goes out.
int fail(qrxnl_error* error, int code, const char* format, ...) {
    if (error != nullptr) {
        error->code = code;
        va_list args;
        va_start(args, format);
        std::vsnprintf(error->message, sizeof error->message, format, args);
        va_end(args);
    }
    return code;
}

// Clears the sentence as well as the code, so an error struct used for several calls does not keep
// the text of an earlier failure.
int succeed(qrxnl_error* error) {
    if (error != nullptr) {
        error->code = QRXNL_OK;
        error->message[0] = '\0';
    }
    return QRXNL_OK;
}

// Where the library's own directory is: the modules such as QRXPSI16 lie
// in qrxnl001/ beside it once installed, and in the build's module
// directory while the library lies in the build tree.
std::vector<std::filesystem::path> defaultModulePath(bool useEnvironment) {
    // The order is the order of search: directories from the environment come before the library's
    // own. qrxnl_open appends this whole list after the caller's directories.
    std::vector<std::filesystem::path> path;
    if (const char* env = useEnvironment ? std::getenv("QRX_MODULE_PATH") : nullptr) {
        for (const std::string& dir : zephos::splitList(env, ':')) path.emplace_back(dir);
    }
    Dl_info info{};
    // dladdr on an exported function names the shared object this code was loaded from, which
    // finds the directory wherever the library was installed. Should that or the canonical path
    // fail, the directory is left out and opening goes on.
    if (dladdr(reinterpret_cast<void*>(&qrxnl_open), &info) != 0 && info.dli_fname != nullptr) {
        std::error_code ec;
        const auto self = std::filesystem::canonical(info.dli_fname, ec);
        if (!ec) {
            std::error_code same;
            // Compares the directories themselves and not their spelling. With the error_code form
            // a build directory that does not exist gives false and no exception, so an installed
            // library takes the other branch.
            if (std::filesystem::equivalent(self.parent_path(), QRX_API_BUILD_DIR, same))
                path.emplace_back(QRX_BUILT_MODULE_DIR);
            else
                path.push_back(self.parent_path() / "qrxnl001");
        }
    }
    return path;
}

}  // namespace

// The raw pointers here refer to things reached through setUp and are not owned. As setUp is
// declared first it is destroyed last, after the binding and the argument area that refer to its
// process.
struct qrxnl_session {
    api::SetUp setUp;
    zephos::Thread* thread = nullptr;
    ModuleInstance* module = nullptr;
    LibraryInstance* library = nullptr;
    std::span<const ExportRow> rows;
    SmallLock lock;  // one call at a time
    // The message call's segments, made at open.
    FarPtr buffer, outLength, table, texts;
    // NlGetMessage bound at open, and its argument area with the segments
    // above in place; a call sets the count, the number and the file name.
    // The binding names the library's instance in the session's own
    // process, which lives as long as the session and never unloads a
    // module it has loaded.
    std::optional<BoundRoutine> getMessage;
    // One argument area serves all message calls and is changed in place, so it may be touched
    // only with the lock held.
    std::optional<PackedArguments> getMessageArguments;
    // Places of the three arguments that differ from call to call, looked up once at open so that
    // a call stores straight into them.
    PackedArguments::Slot countSlot, numberSlot, fileNameSlot;
    struct FileName {
        FarPtr name;
        std::string served;  // the Zephos path, once a call has opened it
    };
    // The transparent comparison allows a look-up by string_view without building a string.
    // Entries are not erased and a map's iterators survive insertion, which lastFile depends on; a
    // container that moves its elements would break it. Keys are compared byte for byte, so two
    // spellings of one file name get an entry and a segment each.
    std::map<std::string, FileName, std::less<>> files;
    // The message call's last file, which a caller asking again and again
    // for messages of one file finds without a look-up.
    std::map<std::string, FileName, std::less<>>::iterator lastFile = files.end();

    zephos::Process& process() { return *setUp.process; }
    const Memory& memory() { return setUp.process->segments(); }
};

namespace {

// guarded asks this with the lock held before every body. Once a routine has ended the process,
// later calls on the session are refused here with QRXNL_E_FAULT. rc is written only when the
// answer is true.
bool ended(qrxnl_session* s, qrxnl_error* error, int& rc) {
    if (!s->process().ending()) return false;
    rc = fail(error, QRXNL_E_FAULT, "the session's process has ended; open a new session");
    return true;
}

// The answer in `text` copied into the caller's buffer with its zero.
int deliver(std::string_view text, char* buffer, std::size_t size, std::size_t* length, qrxnl_error* error) {
    // Set before the size is tested, so a caller whose buffer is too short still learns the length
    // it needs.
    if (length != nullptr) *length = text.size();
    // The zero needs a byte of its own: a text of 10 bytes takes a buffer of 11. With a size of 10
    // the call is refused and the buffer is left untouched, not filled with a shortened text.
    if (text.size() + 1 > size)
        return fail(error, QRXNL_E_BUFFER, "the text takes %zu bytes and its zero; the buffer holds %zu",
                    text.size(), size);
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return succeed(error);
}

// The Zephos path of the file the library opens for `name`, found by the
// library's own order: as given when it names a drive or a directory, else
// the current directory, DPATH, and the boot drive's root.
std::string servingFile(qrxnl_session* s, const std::string& name) {
    zephos::FileSystem& files = s->setUp.kernel->files();
    const std::string cwd = s->process().currentDirectory();
    zephos::ResolvedPath resolved;
    // A colon in second place marks a drive, as in C:X.MSG, and either slash marks a directory.
    // Such a name is resolved against the current directory and is not searched for along DPATH.
    if ((name.size() > 1 && name[1] == ':') || name.find_first_of("\\/") != std::string::npos)
        return files.resolve(name, cwd, resolved) == 0 ? resolved.zephos : std::string();
    std::string found;
    if (files.findOnPath(s->setUp.dpath, name, cwd, true, found) == 0) return found;
    // The last place tried. An empty string means that no path was found, and qrxnl_message then
    // asks again at its next call for that name.
    return files.resolve("C:\\" + name, cwd, resolved) == 0 ? resolved.zephos : std::string();
}

// The returned pointer is into the caller's string, which must therefore live until the message
// has been formatted. For a process that was ended, AX holds its result code.
const char* outcomeText(const CallOutcome& outcome, std::string& text) {
    text = outcome.status == CallOutcome::Status::Terminated
               ? "the routine ended the process with result code " + std::to_string(outcome.regs.ax)
               : outcome.faultText();
    return text.c_str();
}

// Native values in the simulated memory: the words pushed and the blocks
// made for pointers, freed when done, copied back on request.
class Marshalled {
public:
    // Keeps a reference to the session, so the object must not outlive it; both users make it on
    // the stack inside guarded, with the lock held.
    explicit Marshalled(qrxnl_session& s) : s_(s) {}
    // Frees the blocks on every way out, including a failed add halfway through the arguments and
    // a call that faulted.
    ~Marshalled() {
        for (const Block& b : blocks_) s_.process().segments().free(b.at.selector());
    }
    // A copy would free the same selectors a second time.
    Marshalled(const Marshalled&) = delete;
    Marshalled& operator=(const Marshalled&) = delete;

    // The value's word or far pointer; QRXNL_OK or a failure in `error`.
    int add(const qrxnl_value& v, std::size_t index, qrxnl_error* error) {
        // Each successful case appends exactly one value and one kind letter, so values_ and
        // kinds_ stay in step by index. A failing case appends to neither.
        switch (v.kind) {
            case QRXNL_WORD:
                // The range takes in both the signed and the unsigned reading of 16 bits: -1 is
                // passed as 0xFFFF and 65535 gives the same word. 65536 is refused, as the cast
                // would turn it into 0.
                if (v.number < -0x8000 || v.number > 0xFFFF)
                    return fail(error, QRXNL_E_ARGUMENT, "value %zu: %lld does not fit a word", index + 1,
                                static_cast<long long>(v.number));
                values_.emplace_back(static_cast<std::uint16_t>(v.number));
                kinds_ += 'w';
                return QRXNL_OK;
            case QRXNL_LONG:
                // The same double range at 32 bits, from -2147483648 to 4294967295; -1 becomes
                // 0xFFFFFFFF.
                if (v.number < -0x80000000LL || v.number > 0xFFFFFFFFLL)
                    return fail(error, QRXNL_E_ARGUMENT, "value %zu: %lld does not fit a long", index + 1,
                                static_cast<long long>(v.number));
                values_.emplace_back(static_cast<std::uint32_t>(v.number));
                kinds_ += 'l';
                return QRXNL_OK;
            case QRXNL_NULL:
                // No segment stands behind a null pointer, so no block is recorded and there is
                // nothing to free or copy back.
                values_.emplace_back(FarPtr{});
                kinds_ += 'p';
                return QRXNL_OK;
            case QRXNL_TEXT: {
                if (v.text == nullptr) return fail(error, QRXNL_E_ARGUMENT, "value %zu: the text is NULL", index + 1);
                const std::size_t n = std::strlen(v.text);
                // The terminating zero counts too, so the longest text that fits has 65535 bytes.
                if (n + 1 > kSegmentBytes)
                    return fail(error, QRXNL_E_ARGUMENT, "value %zu: a text of %zu bytes does not fit a segment",
                                index + 1, n);
                FarPtr at = s_.process().newString(std::string_view(v.text, n));
                if (at.isNull()) return fail(error, QRXNL_E_MEMORY, "no free segment for value %zu", index + 1);
                // The null native pointer makes copyBack pass over this block: the caller's text
                // is const and must not be written, even if the routine changed its copy.
                blocks_.push_back({at, nullptr, 0});
                values_.emplace_back(at);
                kinds_ += 'p';
                return QRXNL_OK;
            }
            case QRXNL_BYTES: {
                // A whole segment of 65536 bytes is allowed, which is why the size is handed on in
                // 32 bits.
                if (v.size == 0 || v.size > kSegmentBytes)
                    return fail(error, QRXNL_E_ARGUMENT, "value %zu: a block runs from 1 to 65536 bytes; got %zu",
                                index + 1, v.size);
                FarPtr at = s_.process().newSegment(static_cast<std::uint32_t>(v.size));
                if (at.isNull()) return fail(error, QRXNL_E_MEMORY, "no free segment for value %zu", index + 1);
                if (v.bytes != nullptr) {
                    auto into = writeSpan(s_.memory(), at, static_cast<std::uint32_t>(v.size));
                    std::memcpy(into.data(), v.bytes, into.size());
                }
                // The caller's pointer is kept for copyBack, so the native block must stay valid
                // until the call is over. When it is NULL the block is still made and freed, but
                // nothing is copied in or out.
                blocks_.push_back({at, v.bytes, v.size});
                values_.emplace_back(at);
                kinds_ += 'p';
                return QRXNL_OK;
            }
            // Named so that the switch covers every enumerator. It and any other number outside
            // the list, such as 5, end at the refusal below.
            case QRXNL_VALUE_KIND_LIMIT_:
                break;
        }
        return fail(error, QRXNL_E_ARGUMENT, "value %zu: kind %d is none of QRXNL_WORD to QRXNL_NULL", index + 1,
                    static_cast<int>(v.kind));
    }

    // Called only after the routine has returned. When it faults or ends the process, the caller's
    // blocks keep what they held before the call.
    void copyBack() {
        for (const Block& b : blocks_)
            if (b.native != nullptr) {
                auto bytes = readSpan(s_.memory(), b.at, static_cast<std::uint32_t>(b.size));
                std::copy(bytes.begin(), bytes.end(), static_cast<std::uint8_t*>(b.native));
            }
    }

    const std::vector<zephos::Thread::Arg>& values() const { return values_; }
    const std::string& kinds() const { return kinds_; }

private:
    // The segment at `at` belongs to the Marshalled object; `native` is the caller's memory and is
    // only borrowed.
    struct Block {
        FarPtr at;
        void* native;
        std::size_t size;
    };
    qrxnl_session& s_;
    std::vector<zephos::Thread::Arg> values_;
    std::vector<Block> blocks_;
    std::string kinds_;
};

const char* kindName(char k) { return k == 'w' ? "a word" : k == 'l' ? "a long" : "a far pointer"; }

// Runs `body` with the session held, turning an exception into a code.
template <typename Body>
int guarded(qrxnl_session* s, qrxnl_error* error, Body&& body) {
    // Tested before the lock, which lies inside the session.
    if (s == nullptr) return fail(error, QRXNL_E_ARGUMENT, "the session is NULL");
    // The callers are C functions, so no exception may leave them. The lock is released by the
    // unwinding before a handler runs, and bad_alloc is caught first because it is itself a
    // std::exception.
    try {
        std::lock_guard hold(s->lock);
        int rc = 0;
        if (ended(s, error, rc)) return rc;
        return body();
    } catch (const std::bad_alloc&) {
        return fail(error, QRXNL_E_MEMORY, "out of memory");
    } catch (const std::exception& e) {
        return fail(error, QRXNL_E_INTERNAL, "%s", e.what());
    }
}

}  // namespace

extern "C" {

void qrxnl_settings_init(qrxnl_settings* settings) {
    if (settings == nullptr) return;
    *settings = qrxnl_settings{};
    // Only the defaults that are not zero are set here. Everything else stays zero or NULL: no
    // drives, no search path, no module directories and no snapshot limit.
    settings->code_page = 437;
    settings->builtin_files = 1;
    settings->use_environment = 1;
}

int qrxnl_open(const qrxnl_settings* given, qrxnl_session** session, qrxnl_error* error) {
    // Without this place there is nowhere to put the session. Past this test the caller's pointer
    // is set to NULL at once and changed again only on success, so it is NULL after any later
    // failure.
    if (session == nullptr) return fail(error, QRXNL_E_ARGUMENT, "the place for the session is NULL");
    *session = nullptr;
    qrxnl_settings settings;
    qrxnl_settings_init(&settings);
    // The given struct replaces the defaults as a whole and no field is merged. A caller who fills
    // it without qrxnl_settings_init gets zeros where the defaults would have been, for example no
    // built-in files.
    if (given != nullptr) settings = *given;
    try {
        api::SetupOptions options;
        // A count without a table is refused before the loop reads from it. The module directories
        // are checked the same way further down.
        if (settings.drive_count > 0 && settings.drives == nullptr)
            return fail(error, QRXNL_E_SETTING, "%zu drives given and no table of them", settings.drive_count);
        for (std::size_t i = 0; i < settings.drive_count; ++i) {
            if (settings.drives[i].directory == nullptr)
                return fail(error, QRXNL_E_SETTING, "drive %zu has no directory", i + 1);
            options.drives.emplace_back(settings.drives[i].letter, settings.drives[i].directory);
        }
        const char* dpath = settings.dpath;
        // A path in the settings wins over the environment. An empty string still counts as given
        // and sets hasDpath; only NULL leads to $DPATH.
        if (dpath == nullptr && settings.use_environment) dpath = std::getenv("DPATH");
        if (dpath != nullptr) {
            options.hasDpath = true;
            options.dpath = dpath;
        }
        if (settings.current_directory != nullptr) {
            options.hasCurrentDirectory = true;
            options.currentDirectory = settings.current_directory;
        }
        if (settings.module_path_count > 0 && settings.module_path == nullptr)
            return fail(error, QRXNL_E_SETTING, "%zu module directories given and no table of them",
                        settings.module_path_count);
        for (std::size_t i = 0; i < settings.module_path_count; ++i) {
            if (settings.module_path[i] == nullptr)
                return fail(error, QRXNL_E_SETTING, "module directory %zu is NULL", i + 1);
            options.modulePath.emplace_back(settings.module_path[i]);
        }
        // Added last, so the caller's own module directories are searched ahead of these.
        for (auto& d : defaultModulePath(settings.use_environment != 0)) options.modulePath.push_back(std::move(d));
        // Tested before the value is narrowed: 65973 would otherwise be cut to 437 and pass for a
        // valid code page. Smaller numbers go on to the set-up as they are.
        if (settings.code_page > 0xFFFF)
            return fail(error, QRXNL_E_SETTING, "code page %u is not one the kernel knows (437, 850, 932)",
                        settings.code_page);
        options.codePage = static_cast<std::uint16_t>(settings.code_page);
        options.builtinFiles = settings.builtin_files != 0;
        options.readSnapshotLimit = settings.read_snapshot_limit;

        // Owned here until the very end, so each early return and each exception below also takes
        // down whatever part of the session exists by then.
        auto s = std::make_unique<qrxnl_session>();
        std::string why;
        if (!api::setUpSession(options, s->setUp, why)) return fail(error, QRXNL_E_SETTING, "%s", why.c_str());
        zephos::Process& p = s->process();
        s->thread = &p.mainThread();
        s->module = p.module(s->setUp.library);
        // Stays null when the process has no such module, so the one test below covers both a
        // missing module and a missing instance.
        s->library = s->module != nullptr ? libraryInstanceOf(*s->module) : nullptr;
        if (s->library == nullptr) return fail(error, QRXNL_E_INTERNAL, "the library's instance is not there");
        s->rows = exportTable();
        s->buffer = p.newSegment(kBufferBytes);
        s->outLength = p.newSegment(2);
        // One far pointer of 4 bytes for each insertion. The pointers written here lead into the
        // texts segment.
        s->table = p.newSegment(4 * kMaxInsertions);
        s->texts = p.newSegment(kSegmentBytes);
        if (s->buffer.isNull() || s->outLength.isNull() || s->table.isNull() || s->texts.isNull())
            return fail(error, QRXNL_E_MEMORY, "no free segments for the session");
        s->getMessage = s->thread->bind(s->setUp.library, kNlGetMessage);
        // The arguments below are set by position, so they are right only for exactly this layout.
        // A library with another one is refused here, before anything is stored.
        if (!s->getMessage || s->getMessage->layout() != kGetMessageLayout)
            return fail(error, QRXNL_E_INTERNAL, "the library's NlGetMessage is not there");
        PackedArguments& arguments = s->getMessageArguments.emplace(*s->getMessage);
        // These four arguments are the same for every message call and stay in the area for the
        // session's life. The other three get slots and are filled in by qrxnl_message.
        arguments.set(kTableArgument, s->table);
        arguments.set(kBufferArgument, s->buffer);
        arguments.set(kBufferLengthArgument, kBufferBytes);
        arguments.set(kOutLengthArgument, s->outLength);
        s->countSlot = arguments.slot(kCountArgument);
        s->numberSlot = arguments.slot(kNumberArgument);
        s->fileNameSlot = arguments.slot(kFileNameArgument);
        *session = s.release();
        return succeed(error);
    } catch (const std::bad_alloc&) {
        return fail(error, QRXNL_E_MEMORY, "out of memory");
    } catch (const std::exception& e) {
        return fail(error, QRXNL_E_INTERNAL, "%s", e.what());
    }
}

// A NULL session is fine, as delete ignores it. The lock is not taken here, so calls in other
// threads must have finished first.
void qrxnl_close(qrxnl_session* session) { delete session; }

int qrxnl_message(qrxnl_session* s, const char* file, unsigned number, const char* const* insertions,
                  std::size_t count, char* buffer, std::size_t size, qrxnl_message_info* info, qrxnl_error* error) {
    // Done before any check, so that after a refused call the struct does not show the result of
    // an earlier one.
    if (info != nullptr) {
        info->code = 0;
        info->length = 0;
        info->file[0] = '\0';
    }
    if (file == nullptr) return fail(error, QRXNL_E_ARGUMENT, "the file name is NULL");
    if (buffer == nullptr || size == 0) return fail(error, QRXNL_E_ARGUMENT, "the buffer is NULL or empty");
    if (number > 0xFFFF) return fail(error, QRXNL_E_ARGUMENT, "message numbers run from 0 to 65535; got %u", number);
    if (count > kMaxInsertions)
        return fail(error, QRXNL_E_ARGUMENT, "at most %zu insertions; got %zu", kMaxInsertions, count);
    if (count > 0 && insertions == nullptr) return fail(error, QRXNL_E_ARGUMENT, "%zu insertions and no table", count);
    const std::size_t nameLength = std::strlen(file);
    // The bound matches the 260 bytes of info->file, one of them for the zero.
    if (nameLength == 0 || nameLength >= 260)
        return fail(error, QRXNL_E_ARGUMENT, "a message file name has 1 to 259 characters; got %zu", nameLength);
    const std::string_view fileName(file, nameLength);
    return guarded(s, error, [&] {
        const Memory& m = s->memory();
        // The next free offset in the texts segment, where the insertions lie end to end, each
        // with its zero. "AB" and "C" go to offsets 0 and 3 and leave it at 5.
        std::uint32_t at = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (insertions[i] == nullptr) return fail(error, QRXNL_E_ARGUMENT, "insertion %zu is NULL", i + 1);
            const std::size_t n = std::strlen(insertions[i]);
            // The sum may reach 65536 exactly, which fills the segment. A further insertion needs
            // at least one byte and is refused here, so the offset cast below is not reached with
            // 65536.
            if (at + n + 1 > kSegmentBytes)
                return fail(error, QRXNL_E_ARGUMENT, "the insertions take more than 65536 bytes");
            const FarPtr text = s->texts + static_cast<std::uint16_t>(at);
            auto into = writeSpan(m, text, static_cast<std::uint32_t>(n + 1));
            std::memcpy(into.data(), insertions[i], into.size());
            // Entry i of the table gets the text's far pointer: the third insertion's lies at
            // offset 8.
            writeFar(m, s->table + static_cast<std::uint16_t>(4 * i), text);
            at += static_cast<std::uint32_t>(n + 1);
        }
        // The last file again is found by its length and bytes alone.
        auto named = s->lastFile;
        // The end test comes first because an end iterator must not be read. It holds true until
        // the first message call has found or made an entry.
        if (named == s->files.end() || named->first.size() != nameLength ||
            !sameBytes(named->first.data(), file, nameLength)) {
            named = s->files.find(fileName);
            if (named == s->files.end()) {
                // The name is copied into a segment once and the entry keeps it for the session.
                // If no segment is free nothing is inserted, so a later call can try again.
                FarPtr name = s->process().newString(fileName);
                if (name.isNull()) return fail(error, QRXNL_E_MEMORY, "no free segment for the file name");
                named = s->files.emplace(std::string(fileName), qrxnl_session::FileName{name, {}}).first;
            }
            s->lastFile = named;
        }
        PackedArguments& arguments = *s->getMessageArguments;
        // Count, number and file name must all be set on each call, since the area still holds
        // those of the call before.
        arguments.set(s->countSlot, static_cast<std::uint32_t>(count));
        arguments.set(s->numberSlot, number);
        arguments.set(s->fileNameSlot, named->second.name);
        const CallOutcome r = s->thread->call(*s->getMessage, arguments);
        if (!r.returned()) [[unlikely]] {
            std::string why;
            return fail(error, QRXNL_E_FAULT, "the message call failed: %s", outcomeText(r, why));
        }
        const std::uint16_t code = r.regs.ax;
        // The length word has 16 bits, so the result is at most 65535, the size the buffer segment
        // was made with, and the read below stays inside it.
        const std::uint16_t delivered = std::min<std::uint16_t>(readWord(m, s->outLength), kBufferBytes);
        const char* bytes = reinterpret_cast<const char*>(readSpan(m, s->buffer, delivered).data());
        // The text is cut at its first zero: the library ends a message
        // with one in place of its last character, and a fallback text may
        // hold one anywhere.
        std::size_t length = delivered;
        if (const void* zero = std::memchr(bytes, '\0', delivered))
            length = static_cast<std::size_t>(static_cast<const char*>(zero) - bytes);
        // The file is open for a delivered message and for one it lacks.
        const bool served = code == 0 || code == 316 || code == 317;
        // The search is made once for each name and its result kept. For a code such as 318 it is
        // skipped and the entry stays empty, so a file that turns up later is still recorded.
        if (named->second.served.empty() && served) named->second.served = servingFile(s, named->first);
        // Filled before the text is delivered: when the caller's buffer is too short, info->length
        // already tells how much is needed.
        if (info != nullptr) {
            info->code = code;
            info->length = length;
            if (served) std::snprintf(info->file, sizeof info->file, "%s", named->second.served.c_str());
        }
        const int copied = deliver({bytes, length}, buffer, size, nullptr, error);
        // A buffer too short takes precedence over the library's own code: if the text for 318
        // does not fit, the caller gets QRXNL_E_BUFFER and finds 318 in info->code.
        if (copied != QRXNL_OK || code == 0) return copied;
        // For a nonzero code the text is already in the caller's buffer and is repeated in the
        // error, where it may be cut. The positive code is returned as it is.
        return fail(error, code, "%.*s", static_cast<int>(length), buffer);
    });
}

int qrxnl_code_text(qrxnl_session* s, unsigned code, char* buffer, std::size_t size, std::size_t* length,
                    qrxnl_error* error) {
    if (length != nullptr) *length = 0;
    if (buffer == nullptr || size == 0) return fail(error, QRXNL_E_ARGUMENT, "the buffer is NULL or empty");
    if (code > 0xFFFF) return fail(error, QRXNL_E_ARGUMENT, "codes run from 0 to 65535; got %u", code);
    return guarded(s, error, [&] {
        // Shares the map with qrxnl_message, so a name used by both has one segment. lastFile is
        // left alone, and inserting here does not invalidate it.
        auto named = s->files.find(std::string_view("HSM001.MSG"));
        if (named == s->files.end()) {
            FarPtr name = s->process().newString("HSM001.MSG");
            if (name.isNull()) return fail(error, QRXNL_E_MEMORY, "no free segment for the file name");
            named = s->files.emplace("HSM001.MSG", qrxnl_session::FileName{name, {}}).first;
        }
        // Uses the message call's buffer and length word again, which the lock makes possible. The
        // null table and the count of 0 mean that no insertions are given.
        const std::uint16_t rc = s->thread->HostFetchSystemMessage(FarPtr{}, 0, s->buffer, kBufferBytes,
                                                                   static_cast<std::uint16_t>(code),
                                                                   named->second.name, s->outLength);
        // The host code becomes the positive return value, while the sentence names the code that
        // was asked for.
        if (rc != 0) return fail(error, rc, "the kernel has no text for code %u (host code %u)", code, rc);
        const std::uint16_t n = std::min<std::uint16_t>(readWord(s->memory(), s->outLength), kBufferBytes);
        auto bytes = readSpan(s->memory(), s->buffer, n);
        std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // The text ends at its first zero, as in qrxnl_message, so the length reported counts only
        // the bytes before it.
        if (auto zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
        return deliver(text, buffer, size, length, error);
    });
}

int qrxnl_string(qrxnl_session* s, unsigned id, char* buffer, std::size_t size, std::size_t* length,
                 qrxnl_error* error) {
    if (length != nullptr) *length = 0;
    if (buffer == nullptr || size == 0) return fail(error, QRXNL_E_ARGUMENT, "the buffer is NULL or empty");
    if (id > 0xFFFF) return fail(error, QRXNL_E_ARGUMENT, "string ids run from 0 to 65535; got %u", id);
    return guarded(s, error, [&] {
        const std::string text = s->process().loadString(s->setUp.library, static_cast<std::uint16_t>(id));
        // An empty string is the sign for a missing entry, so an id whose text is empty gives
        // QRXNL_E_NO_ENTRY as well.
        if (text.empty()) return fail(error, QRXNL_E_NO_ENTRY, "the catalogue has no text for string %u", id);
        return deliver(text, buffer, size, length, error);
    });
}

int qrxnl_resource(qrxnl_session* s, unsigned kind, unsigned id, void* buffer, std::size_t size,
                   std::size_t* length, qrxnl_error* error) {
    if (length != nullptr) *length = 0;
    // NULL with a size of 0 is the question for the length and is let through.
    if (buffer == nullptr && size != 0) return fail(error, QRXNL_E_ARGUMENT, "a NULL buffer of %zu bytes", size);
    if (kind < QRXNL_STRING_BUNDLE || kind > QRXNL_ACCELERATORS)
        return fail(error, QRXNL_E_ARGUMENT, "resource kinds run from 1 to 4; got %u", kind);
    if (id > 0xFFFF) return fail(error, QRXNL_E_ARGUMENT, "resource ids run from 0 to 65535; got %u", id);
    return guarded(s, error, [&] {
        auto bytes = s->process().resource(s->setUp.library, static_cast<std::uint16_t>(kind),
                                           static_cast<std::uint16_t>(id));
        if (!bytes) return fail(error, QRXNL_E_NO_ENTRY, "the library has no resource of kind %u and id %u", kind, id);
        // Stored before the two exits below, so both the bare question for the length and a buffer
        // too short give the size needed.
        if (length != nullptr) *length = bytes->size();
        if (buffer == nullptr) return succeed(error);
        // No zero is added to a resource, so unlike a text it fits a buffer of exactly its own
        // size.
        if (bytes->size() > size)
            return fail(error, QRXNL_E_BUFFER, "the resource takes %zu bytes; the buffer holds %zu", bytes->size(),
                        size);
        std::copy(bytes->begin(), bytes->end(), static_cast<std::uint8_t*>(buffer));
        return succeed(error);
    });
}

int qrxnl_call(qrxnl_session* s, unsigned ordinal, const qrxnl_value* args, std::size_t count,
               qrxnl_call_result* result, qrxnl_error* error) {
    if (result != nullptr) *result = qrxnl_call_result{};
    if (count > 0 && args == nullptr) return fail(error, QRXNL_E_ARGUMENT, "%zu arguments and no table", count);
    return guarded(s, error, [&] {
        const ExportRow* row = nullptr;
        for (const ExportRow& r : s->rows)
            if (r.ordinal == ordinal) row = &r;
        if (row == nullptr) return fail(error, QRXNL_E_NO_ENTRY, "the library exports no ordinal %u", ordinal);
        const std::string routine(row->routine);
        // Tested ahead of the layout, so a data export gets this answer whatever arguments came
        // with it.
        if (row->isData()) return fail(error, QRXNL_E_ARGUMENT, "%s (ordinal %u) is data, not a routine",
                                       routine.c_str(), ordinal);
        // Besides refusing a wrong count, this keeps layout[i] in the loop below within its
        // bounds.
        if (count != row->layout.size())
            return fail(error, QRXNL_E_ARGUMENT, "%s takes %zu argument(s); got %zu", routine.c_str(),
                        row->layout.size(), count);
        Marshalled marshalled(*s);
        for (std::size_t i = 0; i < count; ++i) {
            // On success add has appended the letter for this argument, so kinds()[i] can be read
            // straight after it.
            if (int rc = marshalled.add(args[i], i, error); rc != QRXNL_OK) return rc;
            // The kinds must agree exactly: a word given for an 'l' is refused and not widened, as
            // it would take 2 bytes where the routine expects 4. Text, bytes and null all count as
            // 'p'.
            if (marshalled.kinds()[i] != row->layout[i])
                return fail(error, QRXNL_E_ARGUMENT, "argument %zu of %s is %s; got %s", i + 1, routine.c_str(),
                            kindName(row->layout[i]), kindName(marshalled.kinds()[i]));
        }
        const auto entry = s->module->entryAddress(row->ordinal);
        if (!entry) return fail(error, QRXNL_E_NO_ENTRY, "ordinal %u has no entry", ordinal);
        const CallOutcome r = s->thread->callFar(*entry, marshalled.values());
        std::string why;
        if (!r.returned())
            return fail(error, QRXNL_E_FAULT, "%s (ordinal %u): %s", routine.c_str(), ordinal, outcomeText(r, why));
        // Must come before the function returns, because the destructor of marshalled then frees
        // the segments it reads from.
        marshalled.copyBack();
        if (result != nullptr) {
            result->ax = r.regs.ax;
            result->dx = r.regs.dx;
            result->dxax = r.regs.dxax();
            // Read after the call, so it shows the library's state as this routine left it.
            result->last_host_error = NlLastHostError(*s->library);
        }
        return succeed(error);
    });
}

int qrxnl_probe(qrxnl_session* s, const char* format, const qrxnl_value* values, std::size_t count,
                std::int32_t* result, qrxnl_error* error) {
    if (result != nullptr) *result = 0;
    if (format == nullptr) return fail(error, QRXNL_E_ARGUMENT, "the format is NULL");
    if (count > 0 && values == nullptr) return fail(error, QRXNL_E_ARGUMENT, "%zu values and no table", count);
    if (count > zephos::Thread::kMaxArguments)
        return fail(error, QRXNL_E_ARGUMENT, "at most %zu values; got %zu", zephos::Thread::kMaxArguments, count);
    return guarded(s, error, [&] {
        Marshalled marshalled(*s);
        // The format goes through add like any other value and comes first, so the kind letters
        // start with 'p' and the report's own values follow from index 1.
        const qrxnl_value formatValue{QRXNL_TEXT, 0, format, nullptr, 0};
        if (int rc = marshalled.add(formatValue, 0, error); rc != QRXNL_OK) return rc;
        for (std::size_t i = 0; i < count; ++i)
            if (int rc = marshalled.add(values[i], i, error); rc != QRXNL_OK) return rc;
        // The format's address, then each value at its width, first lowest,
        // as a 16-bit caller pushes a variable argument list.
        zephos::Thread& thread = *s->thread;
        const Memory& m = s->memory();
        // The bytes the whole list takes. With one word and one long it is 4 + 2 + 4 = 10: from a
        // stack offset of 0x1000 the area starts at 0x0FF6, with the format at +0, the word at +4
        // and the long at +6.
        std::uint32_t total = 0;
        for (char k : marshalled.kinds()) total += k == 'w' ? 2 : 4;
        // Kept so that the stack pointer can be put back after the call.
        const FarPtr top = thread.stackPointer();
        const FarPtr area = FarPtr::make(top.selector(), static_cast<std::uint16_t>(top.offset() - total));
        std::uint16_t at = 0;
        for (std::size_t i = 0; i < marshalled.kinds().size(); ++i) {
            const std::uint32_t v = marshalled.values()[i].value;
            // The width must follow the same rule as the total above, or the list would not end at
            // the old stack pointer. Far pointers are written as 32 bits, like longs.
            if (marshalled.kinds()[i] == 'w') {
                writeWord(m, area + at, static_cast<std::uint16_t>(v));
                at = static_cast<std::uint16_t>(at + 2);
            } else {
                writeLong(m, area + at, v);
                at = static_cast<std::uint16_t>(at + 4);
            }
        }
        // The stack pointer is moved below the list before the call, so that whatever is pushed
        // next does not overwrite the values.
        thread.setStackPointer(area);
        const CallerRegisters registers{.ds = thread.dataSegment(), .es = thread.dataSegment(),
                                        .ss = area.selector(), .sp = area.offset()};
        const CallOutcome r = s->module->call(thread, kNlProbe, registers, area);
        // Put back before the outcome is looked at, so a report that faulted does not leave the
        // list on the thread's stack.
        thread.setStackPointer(top);
        std::string why;
        if (!r.returned()) return fail(error, QRXNL_E_FAULT, "the report faulted: %s", outcomeText(r, why));
        marshalled.copyBack();
        // The 32 bits of DX:AX are read as a signed number: 0xFFFFFFFF becomes -1.
        if (result != nullptr) *result = static_cast<std::int32_t>(r.regs.dxax());
        return succeed(error);
    });
}

}  // extern "C"
