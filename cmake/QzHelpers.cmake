# qz_folder_lib(<OBJECT|STATIC> <name> <folder> [DEPS <targets>...])
# A library of every .cpp in <folder> (not recursive), compiled with the GB
# literal flags. A folder without sources is a missing part: it stops the
# configuration rather than being skipped.
function(qz_folder_lib kind name folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(NOT srcs)
    message(FATAL_ERROR "${name}: no sources in ${folder}")
  endif()
  add_library(${name} ${kind} ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${QZ_GB_FLAGS})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# Each folder of the platform is its own object library so that a folder and
# its tests build on their own; libqzrt.so is the union of them.
function(qz_object_lib name folder)
  qz_folder_lib(OBJECT ${name} ${folder} ${ARGN})
endfunction()

# Test sources are mostly expanded test macros: optimising them costs more
# than half of a clean build and buys nothing, so they build without
# optimisation (the libraries under test keep theirs; flags given later win
# over the build type's). The sanitizer build is a debug build already.
set(QZ_TEST_OPT_FLAGS $<$<NOT:$<CONFIG:Debug>>:-O0>)

# qz_test(<name> <folder> LIBS <targets>...)
# One GoogleTest executable of every .cpp in <folder>, registered with CTest;
# a folder without tests stops the configuration, as a missing part does.
function(qz_test name folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(NOT srcs)
    message(FATAL_ERROR "${name}: no tests in ${folder}")
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${QZ_GB_FLAGS} ${QZ_TEST_OPT_FLAGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock qz_test_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QZ_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data;QZ_BUILD_DIR=${PROJECT_BINARY_DIR}"
    TIMEOUT 600)
endfunction()

# The parts of the plug-in: static (position-independent) libraries, linked
# together into KXVR24C.so.
function(qz_static_lib name folder)
  qz_folder_lib(STATIC ${name} ${folder} ${ARGN})
endfunction()
