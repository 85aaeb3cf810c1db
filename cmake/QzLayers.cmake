# Which folder may include which, and the check that holds every #include to
# it. Run as a test:
#   cmake -DQZ_SOURCE_DIR=<tree> -P cmake/QzLayers.cmake
# It reads every #include "..." line of <tree>/src and <tree>/outside.
#
# Each folder of src/ names the folders it may include; a folder may always
# include its own files (and those of its subfolders). "platform" in a list
# stands for the whole runtime (platform/ and every folder under it). A
# folder's entry is found by the longest entry that is a prefix of its path.
#
# Under outside/ each stand-in program is its own folder (outside/<name>):
# it may use the contracts and the runtime, and what its entry lists; no
# program includes another's files unless it says so here, and nothing in
# src/ includes a stand-in.
#
# An include is written from the top of src/ or of outside/ ("platform/ui/
# control.h", "jobserver/jobstore.h") unless the file sits in the including
# file's own folder: a bare name that only an include path into another
# folder makes work is a fault too.
set(QZ_LAYER_RUNTIME platform/sys platform/com platform/ui platform/net platform/xml platform/data platform)
set(QZ_ALLOWED
  "platform/sys="
  "platform/com=platform/sys"
  "platform/ui=platform/sys platform/com"
  "platform/net=platform/sys platform/com"
  "platform/xml=platform/sys platform/com"
  "platform/data=platform/sys platform/com platform/ui platform/net"
  "platform=platform"
  "contracts=platform"
  "services=platform contracts"
  "dates=platform services"
  "controls=platform services"
  "language=platform services"
  "forms=platform contracts services dates controls language"
  "plugin=platform contracts services dates controls language forms"
  # The stand-ins: the contracts and the runtime, and what each lists.
  "outside/downloadlib=platform contracts services"
  "outside/glyphs=platform contracts"
  "outside/hostsvc=platform contracts outside/sqlitekit"
  "outside/jobserver=platform contracts dates outside/sqlitekit"
  "outside/jobspool=platform contracts outside/serverlib"
  "outside/lang=platform contracts"
  "outside/portal=platform contracts outside/sqlitekit"
  "outside/sampledata=platform contracts"
  "outside/serverlib=platform contracts outside/jobserver outside/hostsvc outside/sqlitekit"
  "outside/smsgateway=platform contracts"
  # Not a program: the SQLite helper the stand-ins share.
  "outside/sqlitekit="
  "outside/shell=platform contracts outside/hostsvc outside/jobserver"
  "outside/translator=platform contracts language"
  "outside/website=platform contracts outside/serverlib language"
  "outside/wirelink=platform contracts")

if(NOT QZ_SOURCE_DIR)
  message(FATAL_ERROR "QzLayers: set QZ_SOURCE_DIR")
endif()

# The folder (the key of QZ_ALLOWED) a path belongs to: the longest key that
# is a prefix of it, or "" when none is. Paths are relative to src/, or
# "outside/<program>/...".
function(qz_layer_folder path out)
  set(best "")
  set(best_len 0)
  foreach(entry IN LISTS QZ_ALLOWED)
    string(FIND "${entry}" "=" eq)
    string(SUBSTRING "${entry}" 0 ${eq} key)
    string(LENGTH "${key}" len)
    string(FIND "${path}" "${key}/" at)
    if(at EQUAL 0 AND len GREATER best_len)
      set(best "${key}")
      set(best_len ${len})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# The folders a folder may include, with "platform" spread to the runtime's
# folders, and the folder itself.
function(qz_layer_allowed folder out)
  set(allowed "${folder}")
  foreach(entry IN LISTS QZ_ALLOWED)
    string(FIND "${entry}" "=" eq)
    string(SUBSTRING "${entry}" 0 ${eq} key)
    if(key STREQUAL folder)
      math(EXPR from "${eq} + 1")
      string(SUBSTRING "${entry}" ${from} -1 list)
      separate_arguments(list)
      foreach(item IN LISTS list)
        if(item STREQUAL "platform")
          list(APPEND allowed ${QZ_LAYER_RUNTIME})
        else()
          list(APPEND allowed "${item}")
        endif()
      endforeach()
    endif()
  endforeach()
  set(${out} "${allowed}" PARENT_SCOPE)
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
  if(NOT own MATCHES "/")
    continue()  # the top of src/ holds no sources but CMakeLists.txt
  endif()
  qz_layer_folder("${own}" own_folder)
  if(own_folder STREQUAL "")
    # Every folder must be named: a new one says what it may include.
    message(SEND_ERROR "${file}: its folder has no entry in QZ_ALLOWED")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  qz_layer_allowed("${own_folder}" allowed)
  get_filename_component(dir "${QZ_SOURCE_DIR}/${file}" DIRECTORY)
  file(STRINGS ${QZ_SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "\"([^\"]+)\"")
      continue()
    endif()
    set(inc "${CMAKE_MATCH_1}")
    if(EXISTS "${dir}/${inc}")
      continue()  # beside the including file
    endif()
    if(NOT inc MATCHES "/")
      message(SEND_ERROR "${file}: #include \"${inc}\" is a bare name from another folder")
      math(EXPR faults "${faults} + 1")
      continue()
    endif()
    if(EXISTS "${QZ_SOURCE_DIR}/src/${inc}")
      qz_layer_folder("${inc}" inc_folder)
    elseif(EXISTS "${QZ_SOURCE_DIR}/outside/${inc}")
      qz_layer_folder("outside/${inc}" inc_folder)
    else()
      # Not a file of this tree: a system or generated header.
      continue()
    endif()
    list(FIND allowed "${inc_folder}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${file}: #include \"${inc}\": ${own_folder} may not include ${inc_folder}")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()

list(LENGTH files count)
if(faults GREATER 0)
  message(FATAL_ERROR "QzLayers: ${faults} include(s) break the layers (${count} files read)")
endif()
message(STATUS "QzLayers: ${count} files, every include within its folder's list")
