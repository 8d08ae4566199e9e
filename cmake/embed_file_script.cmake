file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
"// Generated from ${INPUT}; do not edit.\n"
"#include <cstdint>\n#include <span>\n\n"
"namespace qrx::embedded {\n"
"namespace { const std::uint8_t kBytes[${size} + 1] = {\n${bytes}\n0}; }\n"
"std::span<const std::uint8_t> ${SYMBOL}() { return {kBytes, ${size}}; }\n"
"}  // namespace qrx::embedded\n")
