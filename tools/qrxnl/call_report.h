// One call of an exported routine in a session's process, as qrxnl call
// and each line of call --batch make it: bound through the kernel as a
// caller binds it, and reported both as JSON and as lines for a person.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tools/qrxnl/session.h"

namespace qrx::tool {

struct CallOptions {
    std::vector<std::string> words;  // ENTRY ARG...
    std::vector<std::string> drives;
    std::optional<std::string> batch;
    bool hex = false;
    bool json = false;
    bool trace = false;
    std::optional<std::uint32_t> bytes;  // shown of a data item (16) or a pointer argument (all it could touch)
    std::uint16_t codePage = 437;
};

struct CallReport {
    nlohmann::json object;  // with "error" when the call was refused
    std::string text;       // the lines for a person, or "qrxnl: why" when refused
    int status = 0;         // the exit status the call gives
};

// words: ENTRY and its typed arguments (tools/qrxnl/call_args.h).
CallReport runCall(Session& session, const std::vector<std::string>& words, const CallOptions& options);

// The session a call runs in; none, with the reason on stderr, when the
// drives or the code page asked for cannot be had.
std::unique_ptr<Session> openCallSession(const CallOptions& options);

// call --batch: one call per line of options.batch, one JSON line each;
// the highest status of any line.
int runCallBatch(const CallOptions& options);

}  // namespace qrx::tool
