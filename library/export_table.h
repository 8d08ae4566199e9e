// The library's export table: every row, by ordinal and by exported name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "frame/exports.h"

namespace qrx {

// The table the library's module instances are made with.
ExportTable libraryExports();
// Every row, in ascending order of ordinal.
std::span<const ExportRow> exportTable();
const ExportRow* findExport(std::uint16_t ordinal);
const ExportRow* findExportByName(std::string_view name);

}  // namespace qrx
