# Fills the "*.in" files of a staged slot pack from its slot data file (cmake -P).
# In:  SLOT_DATA (the slot's slot.json), STAGE (the staged pack folder).
# Each "@NAME@" below is available to the templates.
file(READ ${SLOT_DATA} json)
string(JSON symbols_count LENGTH "${json}" symbols)
string(JSON paylines_count LENGTH "${json}" paylines)
string(JSON paytable_count LENGTH "${json}" paytable)

# Colours per symbol, so each one looks apart on the shared texture.
# (Commas here: a ";" would split the CMake list.)
set(palette "0.95,0.8,0.2" "0.3,0.8,1" "1,1,1" "1,0.85,0" "0.9,0.6,0.2" "0.6,0.6,0.7" "1,0.5,0.1"
            "0.9,0.2,0.2" "0.2,0.5,0.9" "0.7,0.2,0.8" "0.2,0.8,0.3")

set(SLOT_ITEMS "")
set(SLOT_SYMBOL_SPRITES "")
set(SLOT_SYMBOL_MATERIALS "")
math(EXPR last "${symbols_count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${json}" symbols ${i} name)
  string(JSON kind GET "${json}" symbols ${i} kind)
  list(LENGTH palette colours)
  math(EXPR c "${i} % ${colours}")
  list(GET palette ${c} colour)
  string(REPLACE "," ";" colour "${colour}")
  set(flags "")
  if(kind STREQUAL "wild")
    set(flags " Wild=\"true\" Sound=\"gr_wild_win\"")
  elseif(kind STREQUAL "scatter")
    set(flags " Sound=\"gr_scatter_win\"")
  elseif(kind STREQUAL "bonus")
    set(flags " StopSound=\"gr_bonus_stop\" HighlightedSprite=\"gr_${name}_lit\"")
    # The bonus symbol's pulsing highlight while the reels still might bring a third one.
    string(APPEND SLOT_SYMBOL_SPRITES
      "  <Sprite Name=\"gr_${name}_lit\" Material=\"gr_${name}_lit\" Size=\"150;150\" TexOffset=\"0;0\" TexSize=\"1;1\" Alpha=\"1\" Active=\"false\"/>\n")
    string(APPEND SLOT_SYMBOL_MATERIALS
      "  <Material Name=\"gr_${name}_lit\" Texture=\"data/res/textures/common.png\" Color=\"1;1;0.6\"/>\n")
  endif()
  # A win flip-book: numbered frames that swell the symbol and settle back.
  string(JSON flip_frames ERROR_VARIABLE no_flip_book GET "${json}" symbols ${i} flipBook frames)
  if(NOT no_flip_book)
    string(JSON flip_fps GET "${json}" symbols ${i} flipBook fps)
    string(APPEND flags " AnimationFormat=\"gr_${name}_anim_%d\" AnimationFirstFrame=\"1\" AnimationLastFrame=\"${flip_frames}\" AnimationFps=\"${flip_fps}\"")
    math(EXPR half "(${flip_frames} + 1) / 2")
    foreach(f RANGE 1 ${flip_frames})
      if(f GREATER half)
        math(EXPR size "150 + (${flip_frames} + 1 - ${f}) * 8")
      else()
        math(EXPR size "150 + ${f} * 8")
      endif()
      string(APPEND SLOT_SYMBOL_SPRITES
        "  <Sprite Name=\"gr_${name}_anim_${f}\" Material=\"gr_${name}\" Position=\"0;0\" Size=\"${size};${size}\" TexOffset=\"0;0\" TexSize=\"1;1\" Alpha=\"1\" Active=\"false\"/>\n")
    endforeach()
  endif()
  string(APPEND SLOT_ITEMS "      <Item Id=\"${name}\" Sprite=\"gr_${name}\" BluredSprite=\"gr_${name}_blur\"${flags}/>\n")
  string(APPEND SLOT_SYMBOL_SPRITES
    "  <Sprite Name=\"gr_${name}\" Material=\"gr_${name}\" Size=\"150;150\" TexOffset=\"0;0\" TexSize=\"1;1\" Alpha=\"1\" Active=\"false\"/>\n"
    "  <Sprite Name=\"gr_${name}_blur\" Material=\"gr_${name}_blur\" Size=\"150;150\" TexOffset=\"0;0\" TexSize=\"1;1\" Alpha=\"1\" Active=\"false\"/>\n")
  string(APPEND SLOT_SYMBOL_MATERIALS
    "  <Material Name=\"gr_${name}\" Texture=\"data/res/textures/common.png\" Color=\"${colour}\"/>\n"
    "  <Material Name=\"gr_${name}_blur\" Texture=\"data/res/textures/common.png\" Color=\"${colour}\"/>\n")
endforeach()

# Paylines: each lists its row (0 to 2) on reels 1 to 5, with a numbered marker on either side of
# the reels, lit while the line is active.
set(SLOT_LINES "")
set(SLOT_LINE_MARKERS "")
math(EXPR last "${paylines_count} - 1")
foreach(l RANGE ${last})
  list(LENGTH palette colours)
  math(EXPR c "${l} % ${colours}")
  list(GET palette ${c} colour)
  string(REPLACE "," ";" colour "${colour}")
  math(EXPR n "${l} + 1")
  math(EXPR marker_y "228 - ${l} * 24")
  foreach(side "left;-440" "right;440")
    list(GET side 0 side_name)
    list(GET side 1 side_x)
    string(APPEND SLOT_LINE_MARKERS
      "  <Sprite Name=\"gr_line${n}_${side_name}\" Material=\"gr_button\" Position=\"${side_x};${marker_y}\" Size=\"28;20\" TexOffset=\"0;0\" TexSize=\"1;1\" Alpha=\"1\" Active=\"false\"/>\n"
      "  <Sprite Name=\"gr_line${n}_${side_name}_d\" Material=\"gr_button_d\" Position=\"${side_x};${marker_y}\" Size=\"28;20\" TexOffset=\"0;0\" TexSize=\"1;1\" Alpha=\"1\" Active=\"false\"/>\n")
  endforeach()
  string(APPEND SLOT_LINES "      <Line Material=\"gr_payline\" Color=\"${colour}\" EnabledLeft=\"gr_line${n}_left\" EnabledRight=\"gr_line${n}_right\" DisabledLeft=\"gr_line${n}_left_d\" DisabledRight=\"gr_line${n}_right_d\"><Points>")
  foreach(r RANGE 4)
    string(JSON row GET "${json}" paylines ${l} ${r})
    math(EXPR reel "${r} + 1")
    math(EXPR line "${row} + 1")
    string(APPEND SLOT_LINES "<Point Reel=\"${reel}\" Line=\"${line}\"/>")
  endforeach()
  string(APPEND SLOT_LINES "</Points></Line>\n")
endforeach()

# Paytable: the k-th Symbol serves the server's paytable row of symbol k, one text line per count.
set(SLOT_PAYTABLE_SYMBOLS "")
set(SLOT_PAYTABLE_TEXT_LINES "")
set(SLOT_PAYTABLE_PAGE_LINES "")
set(max_symbol 0)
math(EXPR last "${paytable_count} - 1")
foreach(p RANGE ${last})
  string(JSON s GET "${json}" paytable ${p} symbol)
  if(s GREATER max_symbol)
    set(max_symbol ${s})
  endif()
  string(JSON pays_count LENGTH "${json}" paytable ${p} pays)
  math(EXPR pays_last "${pays_count} - 1")
  set(row_lines_${s} "")
  foreach(q RANGE ${pays_last})
    string(JSON count GET "${json}" paytable ${p} pays ${q} count)
    math(EXPR x "-360 + ${q} * 120")
    math(EXPR y "200 - ${s} * 36")
    string(APPEND row_lines_${s} "<Line Count=\"${count}\" Name=\"gr_pay_${s}_${count}\"/>")
    string(APPEND SLOT_PAYTABLE_TEXT_LINES
      "  <TextLine Name=\"gr_pay_${s}_${count}\" Font=\"data/fonts/title.xfont\" Position=\"${x};${y}\" Size=\"20;20\" Active=\"false\"/>\n")
    string(APPEND SLOT_PAYTABLE_PAGE_LINES "<TextLine Name=\"gr_pay_${s}_${count}\"/>")
  endforeach()
endforeach()
foreach(s RANGE 1 ${max_symbol})
  if(DEFINED row_lines_${s})
    string(APPEND SLOT_PAYTABLE_SYMBOLS "        <Symbol>${row_lines_${s}}</Symbol>\n")
  else()
    string(APPEND SLOT_PAYTABLE_SYMBOLS "        <Symbol/>\n")
  endif()
endforeach()

file(GLOB_RECURSE templates ${STAGE}/*.in)
foreach(template ${templates})
  string(REGEX REPLACE "\\.in$" "" target ${template})
  configure_file(${template} ${target} @ONLY)
  file(REMOVE ${template})
endforeach()
