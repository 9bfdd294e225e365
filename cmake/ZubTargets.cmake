# zub_library(<folder> SOURCES <files...> [DEPENDS <folders...>])
#   The static library zub_<folder> built from src/<folder>. Headers are included from src/ as
#   "<folder>/<header>.h". DEPENDS names the folders below it whose public headers it calls
#   (ARCHITECTURE.md; tools/check-layers keeps the includes to them).
function(zub_library folder)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(zub_${folder} STATIC ${ARG_SOURCES})
  target_include_directories(zub_${folder} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  foreach(dep IN LISTS ARG_DEPENDS)
    target_link_libraries(zub_${folder} PUBLIC zub_${dep})
  endforeach()
endfunction()

# zub_test(<name> SOURCES <files...> LIBS <folders...>)
#   A GoogleTest executable whose tests ctest runs one by one. Tests find the built programs
#   through the definitions ZUB_BINARY and MKBOARD_BINARY, and the repository through
#   ZUB_SOURCE_DIR.
function(zub_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  foreach(lib IN LISTS ARG_LIBS)
    target_link_libraries(${name} PRIVATE zub_${lib})
  endforeach()
  target_link_libraries(${name} PRIVATE zub_testsupport GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
endfunction()
