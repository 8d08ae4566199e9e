// Message files made by tests, from records given as type letter and text.
#pragma once

#include <string>
#include <vector>

#include "msgfile/msgfile.h"

namespace qrx::test {

inline std::string messageFile(std::string component, std::uint16_t first, bool wideIndex,
                               std::vector<std::string> records) {
    msgfile::Catalog catalog{std::move(component), first, wideIndex, std::move(records)};
    msgfile::Error error;
    auto bytes = msgfile::build(catalog, error);
    if (!bytes) throw std::runtime_error(error.message);
    return {bytes->begin(), bytes->end()};
}

}  // namespace qrx::test
