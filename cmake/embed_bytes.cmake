# Writes a C++ source whose function returns the bytes of a file.
#   cmake -DINPUT=file -DOUTPUT=source.cc -DNAMESPACE=quorbin -DFUNCTION=Name
#         -P embed_bytes.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.new"
  "// Generated from ${INPUT} at build time.\n"
  "#include <string_view>\n\n"
  "namespace ${NAMESPACE} {\n\n"
  "std::string_view ${FUNCTION}() {\n"
  "  static const unsigned char bytes[] = {${bytes}0};\n"
  "  return {reinterpret_cast<const char*>(bytes), sizeof bytes - 1};\n"
  "}\n\n"
  "}  // namespace ${NAMESPACE}\n")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
