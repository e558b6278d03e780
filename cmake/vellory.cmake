# vellory_library(name SOURCES ... DEPS ...): static library vellory_<name>, includes from the source root.
function(vellory_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(vellory_${name} STATIC ${ARG_SOURCES})
  target_include_directories(vellory_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(vellory_${name} PUBLIC ${ARG_DEPS})
endfunction()

# vellory_tests(name SOURCES ... DEPS ...): executable <name>_tests, every case visible to ctest.
function(vellory_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name}_tests ${ARG_SOURCES})
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} vellory_test_support GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name}_tests PRIVATE
    VELLORY_FIXTURES="${VELLORY_FIXTURES}" VELLORY_SOURCE_DATA="${VELLORY_SOURCE_DATA}"
    VELLORY_PACKS_DIR="${VELLORY_PACKS_DIR}")
  add_dependencies(${name}_tests vellory_packs)
  set(labels unit)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${labels}" TIMEOUT 120)
endfunction()
