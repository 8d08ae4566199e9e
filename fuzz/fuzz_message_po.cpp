// The PO import of message files over arbitrary input. Input: one control
// byte, then the payload. Control bits 0-1 pick the code page (the header's,
// 437, 850, 932), bit 2 takes fuzzy entries. Bit 3 clear: the payload is a PO
// file, read through the gettext library. Bit 3 set: the payload, cut at its
// NUL bytes, is the header text and then (msgctxt, msgid, msgstr, flags)
// fours of entries, given straight to the import so that the header's
// fields are reached without the PO syntax in the way.
// Whatever the import accepts must build, read back as the same catalog,
// export in the same code page, and import from that export unchanged.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/po/message_po.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

std::optional<qrx::po::Document> documentFromFile(std::string_view text) {
    const int fd = ::memfd_create("fuzz.po", MFD_CLOEXEC);
    require(fd >= 0);
    require(::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()));
    std::vector<qrx::po::Problem> problems;
    auto document = qrx::po::read("/proc/self/fd/" + std::to_string(fd), problems);
    ::close(fd);
    require(document.has_value() == problems.empty());
    return document;
}

qrx::po::Document documentFromPieces(std::string_view text) {
    std::vector<std::string> pieces;
    for (;;) {
        const std::size_t nul = text.find('\0');
        pieces.emplace_back(text.substr(0, nul));
        if (nul == std::string_view::npos) break;
        text.remove_prefix(nul + 1);
    }
    qrx::po::Document document;
    document.header = pieces[0];
    for (std::size_t i = 1; i + 2 < pieces.size(); i += 4) {
        qrx::po::Entry e;
        e.context = pieces[i];
        e.id = pieces[i + 1];
        e.translation = pieces[i + 2];
        const std::string flags = i + 3 < pieces.size() ? pieces[i + 3] : "";
        e.fuzzy = flags.find('f') != std::string::npos;
        e.obsolete = flags.find('o') != std::string::npos;
        document.entries.push_back(std::move(e));
    }
    return document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    const std::string_view payload(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::optional<qrx::po::Document> document =
        control & 8 ? std::optional(documentFromPieces(payload)) : documentFromFile(payload);
    if (!document) return 0;

    qrx::po::MessageImportOptions options;
    static constexpr std::uint16_t kPages[] = {0, 437, 850, 932};
    if (kPages[control & 3]) options.codePage = kPages[control & 3];
    options.useFuzzy = (control & 4) != 0;
    qrx::po::MessageImportCounts counts;
    std::vector<qrx::po::MessageRefusal> refusals;
    auto catalog = qrx::po::messagesFromPo(*document, options, counts, refusals);
    require(catalog.has_value() == refusals.empty());
    if (!catalog) return 0;
    require(counts.translated + counts.untranslated + counts.absent == catalog->records.size());

    qrx::msgfile::Error error;
    auto bytes = qrx::msgfile::build(*catalog, error);
    if (!bytes) return 0;  // more than the index or a record can hold
    auto back = qrx::msgfile::read(*bytes, error);
    require(back && back->records == catalog->records && back->component == catalog->component &&
            back->first == catalog->first && back->wideIndex == catalog->wideIndex);

    std::string why;
    const std::uint16_t page = options.codePage.value_or(qrx::po::readMessageHeader(*document, why)->codePage);
    qrx::po::MessageRefusal refusal;
    auto exported = qrx::po::messagesToPo(*catalog, page, refusal);
    require(exported.has_value());
    qrx::po::MessageImportCounts again;
    auto reimported = qrx::po::messagesFromPo(*exported, {}, again, refusals);
    require(reimported && reimported->records == catalog->records);
    return 0;
}
