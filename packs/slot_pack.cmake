# A slot pack whose symbols, paylines and paytable lines come from the slot's data file, the one
# the stand-in game server reads: the folder is staged in the build tree, each "*.in" file there is
# filled from the data file (packs/slot_pack_generate.cmake), and the staged folder is zipped.
function(vellory_slot_pack name data_file)
  set(folder ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/staged/${name})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${folder} ${folder}/*)
  list(SORT sources)
  list(TRANSFORM sources PREPEND ${folder}/ OUTPUT_VARIABLE inputs)
  set(zip ${VELLORY_PACKS_DIR}/${name}.zip)
  set(generator ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/slot_pack_generate.cmake)
  add_custom_command(OUTPUT ${zip}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${folder} ${stage}
    COMMAND ${CMAKE_COMMAND} -DSLOT_DATA=${data_file} -DSTAGE=${stage} -P ${generator}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VELLORY_PACKS_DIR}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
    COMMAND vellory_zip_pack ${stage} ${zip}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DEPENDS ${inputs} ${data_file} ${generator} vellory_zip_pack
    COMMENT "Zipping slot pack ${name}")
  add_custom_target(pack_${name} ALL DEPENDS ${zip})
  add_dependencies(vellory_packs pack_${name})
endfunction()
