# Turns the committed files of assets/ into one C++ source of constant
# arrays (declared in src/assets/assets.h) and builds the library
# murel_assets from it and the glyph table.
#
# Included from the top-level CMakeLists, this file defines the target and
# the build rule; the rule runs this same file again in script mode
# (cmake -P) to write the generated source. Every input is checked for its
# exact header and size, so a wrong asset fails the build, not the game.

if(CMAKE_SCRIPT_MODE_FILE)
  # ---- script mode: MUREL_ASSET_DIR and MUREL_OUTPUT are given with -D ----

  set(_body "")

  # Appends "const std::uint8_t NAME[N] = {...};" for N bytes of FILE
  # starting at OFFSET.
  function(_emit name file offset count)
    file(READ "${file}" hex OFFSET ${offset} LIMIT ${count} HEX)
    string(LENGTH "${hex}" len)
    math(EXPR want "${count} * 2")
    if(NOT len EQUAL want)
      message(FATAL_ERROR "${file}: ${count} bytes expected at offset ${offset}")
    endif()
    # 24 bytes a line, then each byte as 0xNN.
    string(REPEAT "[0-9a-f]" 48 line)
    string(REGEX REPLACE "(${line})" "\\1\n" hex "${hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
    set(_body "${_body}const std::uint8_t ${name}[${count}] = {\n${hex}\n};\n\n" PARENT_SCOPE)
  endfunction()

  function(_expect_size file size)
    file(SIZE "${file}" actual)
    if(NOT actual EQUAL size)
      message(FATAL_ERROR "${file}: ${actual} bytes, ${size} expected")
    endif()
  endfunction()

  # Binary PGM with the plain header "P5\n<w> <h>\n255\n".
  function(_emit_pgm name file width height)
    set(header "P5\n${width} ${height}\n255\n")
    string(LENGTH "${header}" hlen)
    math(EXPR pixels "${width} * ${height}")
    math(EXPR total "${hlen} + ${pixels}")
    _expect_size("${file}" ${total})
    file(READ "${file}" got LIMIT ${hlen})
    if(NOT got STREQUAL header)
      message(FATAL_ERROR "${file}: not a ${width} x ${height} 8-bit PGM")
    endif()
    _emit(${name} "${file}" ${hlen} ${pixels})
    set(_body "${_body}" PARENT_SCOPE)
  endfunction()

  set(dir "${MUREL_ASSET_DIR}")
  _emit_pgm(label0 "${dir}/label0.pgm" 200 17)
  _emit_pgm(label1 "${dir}/label1.pgm" 68 32)
  _emit_pgm(label2 "${dir}/label2.pgm" 84 32)
  _emit_pgm(label3 "${dir}/label3.pgm" 84 32)
  _emit_pgm(numbers "${dir}/numbers.pgm" 20 352)
  _emit_pgm(tiles "${dir}/tiles.pgm" 32 192)
  _emit_pgm(font "${dir}/font.pgm" 14 1320)

  # Title: an 8-bit indexed, uncompressed, top-down BMP (54-byte header,
  # 256 palette entries B, G, R, 0, then the 320 x 180 indices).
  set(bmp "${dir}/title.bmp")
  _expect_size("${bmp}" 58678)
  file(READ "${bmp}" head LIMIT 54 HEX)
  foreach(field "0;424d" "10;36040000" "14;28000000" "18;40010000" "22;4cffffff"
                "28;0800" "30;00000000")
    list(GET field 0 at)
    list(GET field 1 want)
    math(EXPR at2 "${at} * 2")
    string(LENGTH "${want}" wlen)
    string(SUBSTRING "${head}" ${at2} ${wlen} got)
    if(NOT got STREQUAL want)
      message(FATAL_ERROR "${bmp}: not a 320 x 180 top-down 8-bit BMP (byte ${at})")
    endif()
  endforeach()
  _emit(title "${bmp}" 1078 57600)
  file(READ "${bmp}" pal OFFSET 54 LIMIT 1024 HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])([0-9a-f][0-9a-f])([0-9a-f][0-9a-f])[0-9a-f][0-9a-f]"
         "0x\\3,0x\\2,0x\\1,\n" pal "${pal}")
  set(_body "${_body}const std::uint8_t title_palette[768] = {\n${pal}};\n\n")

  _expect_size("${dir}/blip.wav" 5466)
  _emit(wave_blip "${dir}/blip.wav" 0 5466)
  _expect_size("${dir}/clear.wav" 22918)
  _emit(wave_clear "${dir}/clear.wav" 0 22918)
  _expect_size("${dir}/special.wav" 20928)
  _emit(wave_special "${dir}/special.wav" 0 20928)

  # Icon: PAM with 64 x 64 RGBA tuples.
  set(pam "${dir}/icon.pam")
  set(header "P7\nWIDTH 64\nHEIGHT 64\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n")
  string(LENGTH "${header}" hlen)
  math(EXPR total "${hlen} + 16384")
  _expect_size("${pam}" ${total})
  file(READ "${pam}" got LIMIT ${hlen})
  if(NOT got STREQUAL header)
    message(FATAL_ERROR "${pam}: not a 64 x 64 RGBA PAM")
  endif()
  _emit(icon_rgba "${pam}" ${hlen} 16384)

  set(text "// Generated from assets/ by cmake/embed_assets.cmake. Do not edit.\n")
  string(APPEND text "#include \"assets/assets.h\"\n\nnamespace murel::assets {\n\n")
  string(APPEND text "${_body}}  // namespace murel::assets\n")
  file(WRITE "${MUREL_OUTPUT}" "${text}")
  return()
endif()

# ---- configure mode: the build rule and the library ----
include_guard(GLOBAL)

set(MUREL_ASSET_DIR ${PROJECT_SOURCE_DIR}/assets)
set(MUREL_ASSET_FILES
    ${MUREL_ASSET_DIR}/label0.pgm
    ${MUREL_ASSET_DIR}/label1.pgm
    ${MUREL_ASSET_DIR}/label2.pgm
    ${MUREL_ASSET_DIR}/label3.pgm
    ${MUREL_ASSET_DIR}/numbers.pgm
    ${MUREL_ASSET_DIR}/tiles.pgm
    ${MUREL_ASSET_DIR}/font.pgm
    ${MUREL_ASSET_DIR}/title.bmp
    ${MUREL_ASSET_DIR}/blip.wav
    ${MUREL_ASSET_DIR}/clear.wav
    ${MUREL_ASSET_DIR}/special.wav
    ${MUREL_ASSET_DIR}/icon.pam)
set(_murel_assets_cpp ${CMAKE_BINARY_DIR}/generated/murel_assets.cpp)

add_custom_command(
  OUTPUT ${_murel_assets_cpp}
  COMMAND ${CMAKE_COMMAND} -DMUREL_ASSET_DIR=${MUREL_ASSET_DIR}
          -DMUREL_OUTPUT=${_murel_assets_cpp} -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${MUREL_ASSET_FILES} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Embedding assets"
  VERBATIM)

add_library(murel_assets STATIC ${_murel_assets_cpp}
                                ${PROJECT_SOURCE_DIR}/src/assets/glyph_index.cpp)
target_include_directories(murel_assets PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_compile_features(murel_assets PUBLIC cxx_std_20)
