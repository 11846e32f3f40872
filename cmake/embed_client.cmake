# Writes an assembler file that pulls every file of the client build into the
# program (.incbin), plus the C++ table that names them. Outputs are rewritten
# only when a file was added, removed or changed, so unchanged builds stay quiet.
# Inputs: DIST (client build directory), OUT_DIR.
file(GLOB_RECURSE files RELATIVE "${DIST}" "${DIST}/*")
list(SORT files)

set(asm ".section .rodata\n")
set(table "")
set(i 0)
foreach(rel IN LISTS files)
  set(path "${DIST}/${rel}")
  file(SHA1 "${path}" digest)
  file(SIZE "${path}" size)
  file(TIMESTAMP "${path}" mtime "%s" UTC)
  string(APPEND asm "# ${digest}\n.balign 16\n.global tv_client_${i}\ntv_client_${i}:\n.incbin \"${path}\"\n.byte 0\n")
  string(APPEND table "extern \"C\" const char tv_client_${i}[];\n")
  list(APPEND entries "{\"${rel}\", {tv_client_${i}, ${size}}, ${mtime}}")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND asm ".section .note.GNU-stack,\"\",@progbits\n")

list(JOIN entries ",\n    " joined)
string(APPEND table "
#include \"server/client_tree.h\"

namespace tv {
ClientTree embeddedClient() {
  return ClientTree({
    ${joined}
  });
}
}  // namespace tv
")

file(WRITE "${OUT_DIR}/client_files.S.new" "${asm}")
file(WRITE "${OUT_DIR}/client_files.cpp.new" "${table}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT_DIR}/client_files.S.new" "${OUT_DIR}/client_files.S")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT_DIR}/client_files.cpp.new" "${OUT_DIR}/client_files.cpp")
