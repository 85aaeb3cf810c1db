# The layers of the tree, lowest first, and the check that keeps them one
# way: a file may include its own layer and the layers below it, never one
# above. Run as a test:
#   cmake -DQZ_SOURCE_DIR=<tree> -P cmake/QzLayers.cmake
# It reads every #include "..." line of <tree>/src and <tree>/outside.
#
# Each entry is "<folder>=<rank>", the first match counting (so the top of
# platform/, the runtime's own unit, sits above its folders); folders of one
# rank may include each other. Everything under outside/ is the top: the stand-ins use the
# contracts and the runtime, and nothing in src/ may include them.
set(QZ_LAYERS
  platform/sys=0
  platform/com=1
  platform/ui=2
  platform/net=2
  platform/xml=2
  platform=2
  contracts=3
  services=4
  dates=5
  controls=5
  language=5
  forms=6
  plugin=7
  outside=8)

if(NOT QZ_SOURCE_DIR)
  message(FATAL_ERROR "QzLayers: set QZ_SOURCE_DIR")
endif()

# The rank of a path relative to src/ (or "outside/..."), or -1 when no
# layer names it.
function(qz_layer_rank path out)
  set(rank -1)
  foreach(entry IN LISTS QZ_LAYERS)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 folder)
    list(GET pair 1 r)
    if(path MATCHES "^${folder}/")
      set(rank ${r})
      break()
    endif()
  endforeach()
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${QZ_SOURCE_DIR}
     ${QZ_SOURCE_DIR}/src/*.h ${QZ_SOURCE_DIR}/src/*.cpp
     ${QZ_SOURCE_DIR}/outside/*.h ${QZ_SOURCE_DIR}/outside/*.cpp)
set(faults 0)
foreach(file IN LISTS files)
  if(file MATCHES "^src/(.*)$")
    set(own "${CMAKE_MATCH_1}")
  else()
    set(own "${file}")
  endif()
  qz_layer_rank("${own}" own_rank)
  if(own_rank EQUAL -1)
    # A source file of src/ outside every layer is itself a fault: the
    # order must name every folder.
    if(NOT own MATCHES "/")
      continue()  # the top of src/ holds no sources but CMakeLists.txt
    endif()
    message(SEND_ERROR "${file}: its folder is in no layer of QZ_LAYERS")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  file(STRINGS ${QZ_SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "\"([^\"]+)\"")
      continue()
    endif()
    set(inc "${CMAKE_MATCH_1}")
    if(NOT inc MATCHES "/")
      continue()  # a header of the same folder
    endif()
    qz_layer_rank("${inc}" inc_rank)
    if(inc_rank EQUAL -1)
      # Not a folder of src/: one of the stand-ins (outside/<name>/...).
      set(inc_rank 8)
    endif()
    if(inc_rank GREATER own_rank)
      message(SEND_ERROR "${file}: #include \"${inc}\" runs up a layer")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()

list(LENGTH files count)
if(faults GREATER 0)
  message(FATAL_ERROR "QzLayers: ${faults} include(s) run up a layer (${count} files read)")
endif()
message(STATUS "QzLayers: ${count} files, no include runs up a layer")
