# Script mode helper of korvalin_embed_text: writes the bytes of INPUT as a byte array.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
file(WRITE ${OUTPUT}
"#pragma once\n#include <string_view>\n"
"namespace Korvalin::Embedded {\n"
"inline constexpr char ${IDENT}_bytes[] = {${body} '\\0'};\n"
"inline constexpr std::string_view ${IDENT}{${IDENT}_bytes, ${byte_count}};\n"
"}\n")
