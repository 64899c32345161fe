# Writes a C++ source file that holds the panel's files byte for byte, as
# string literals of hex escapes (no tool beyond CMake itself, so the Linux
# and the MinGW builds make it alike). Every file is UTF-8 text.
#
#   cmake -DOUTPUT=file.cpp -DASSETS="PATH|MEDIA-TYPE|FILE;..." -P embed_panel_assets.cmake
cmake_minimum_required(VERSION 3.20)

string(REPEAT "[0-9a-f]" 64 line_of_hex)
set(definitions "")
set(rows "")
set(index 0)
foreach(asset IN LISTS ASSETS)
  string(REPLACE "|" ";" parts "${asset}")
  list(GET parts 0 path)
  list(GET parts 1 media_type)
  list(GET parts 2 file)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # 32 bytes a line, each byte as \xNN. Every escape is followed by another
  # backslash or a closing quote, so no escape swallows the next character.
  string(REGEX REPLACE "(${line_of_hex})" "\\1\n" lines "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" lines "${lines}")
  string(REGEX REPLACE "\n$" "" lines "${lines}")
  string(REPLACE "\n" "\"\n    \"" lines "${lines}")
  get_filename_component(name "${file}" NAME)
  string(APPEND definitions "// ${name}, ${size} bytes\nconstexpr char kAsset${index}[] =\n    \"${lines}\";\n\n")
  string(APPEND rows "    {\"${path}\", \"${media_type}; charset=utf-8\", {kAsset${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(text "// Made by embed_panel_assets.cmake from the panel's files: edit those, not this.\n")
string(APPEND text "#include \"panel/web/panel_asset_table.h\"\n\nnamespace vadrel::console {\nnamespace {\n\n")
string(APPEND text "${definitions}}  // namespace\n\n")
string(APPEND text "const TPanelAsset kPanelAssetTable[] = {\n${rows}};\nconst size_t kPanelAssetCount = ${index};\n\n")
string(APPEND text "}  // namespace vadrel::console\n")

file(WRITE "${OUTPUT}" "${text}")
