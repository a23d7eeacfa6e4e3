# Precompiled headers for the system headers every object parses again (the standard library,
# GLib, gtkmm, WebKit, JSON, GoogleTest). When on, each C++ target reuses one precompiled
# header of its kind, chosen by what its links reach:
#   std     GTK-free code: the standard library only, so it cannot lean on a toolkit header
#   gtk     code on gtkmm without WebKit: also GLib, gtkmm and JSON
#   webkit  code on the editor: also WebKit
# and each kind again with GoogleTest for the test programs.
#
# Off by default: with GCC 12 it costs more than it saves here. Compiling the same objects one
# after the other with and without it (the real commands, same load) took 13.4 s against 8.8 s,
# 10.8 s against 5.6 s, and about the same for the heaviest files (27.1 s against 26.8 s): each
# object maps a precompiled header of up to 330 MB, and most of an object's time goes into our
# own headers and template instantiation, not the system headers. -DPENVARRO_PCH=ON to measure
# again with another compiler.
option(PENVARRO_PCH "Precompile the heavy system headers" OFF)

set(PENVARRO_PCH_HEADERS_std
    <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstring> <deque>
    <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex> <optional> <set> <sstream>
    <stdexcept> <string> <string_view> <system_error> <thread> <unordered_map> <unordered_set>
    <utility> <variant> <vector>)
set(PENVARRO_PCH_HEADERS_gtk ${PENVARRO_PCH_HEADERS_std} <glib.h> <gio/gio.h> <gtkmm.h> <nlohmann/json.hpp>)
set(PENVARRO_PCH_HEADERS_webkit ${PENVARRO_PCH_HEADERS_gtk} <webkit/webkit.h>)
# The precompiled header must be made with the flags of the code using it (GLib's -pthread
# among them), so each owner links what its users link.
set(PENVARRO_PCH_LIBS_std PkgConfig::GLIB)
set(PENVARRO_PCH_LIBS_gtk PkgConfig::GLIB PkgConfig::GTKMM nlohmann_json::nlohmann_json)
set(PENVARRO_PCH_LIBS_webkit ${PENVARRO_PCH_LIBS_gtk} PkgConfig::WEBKIT)

# The owner of one kind: an object library of one empty file whose precompiled header the
# targets of that kind reuse.
function(penvarro_pch_owner kind test)
  set(name penvarro_pch_${kind})
  set(headers ${PENVARRO_PCH_HEADERS_${kind}})
  set(libs ${PENVARRO_PCH_LIBS_${kind}})
  if(test)
    set(name ${name}_test)
    list(APPEND headers <gtest/gtest.h>)
    list(APPEND libs GTest::gtest)
  endif()
  set(source ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The owner of the ${name} precompiled header.\n")
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE ${libs})
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

# The libraries a target's compilation sees: its own links and, through them, the interface
# links of every library below (private links of a static library only reach the linker).
function(penvarro_compile_closure out target)
  set(seen)
  get_target_property(pending ${target} LINK_LIBRARIES)
  if(NOT pending)
    set(pending)
  endif()
  while(pending)
    list(POP_FRONT pending item)
    if(item MATCHES "^\\$<" OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(TARGET ${item})
      get_target_property(more ${item} INTERFACE_LINK_LIBRARIES)
      if(more)
        list(APPEND pending ${more})
      endif()
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(penvarro_collect_targets out directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    penvarro_collect_targets(more ${subdirectory})
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Gives every C++ library and program of the project the precompiled header of its kind. Runs
# after all targets are made; targets that do not build on GLib (small standalone tools) are
# left as they are.
function(penvarro_use_precompiled_headers)
  if(NOT PENVARRO_PCH)
    return()
  endif()
  foreach(kind std gtk webkit)
    penvarro_pch_owner(${kind} FALSE)
    penvarro_pch_owner(${kind} TRUE)
  endforeach()
  penvarro_collect_targets(targets ${PROJECT_SOURCE_DIR})
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$" OR target MATCHES "^penvarro_pch_")
      continue()
    endif()
    penvarro_compile_closure(closure ${target})
    if(NOT "PkgConfig::GLIB" IN_LIST closure)
      continue()
    endif()
    if("PkgConfig::WEBKIT" IN_LIST closure)
      set(kind webkit)
    elseif("PkgConfig::GTKMM" IN_LIST closure)
      set(kind gtk)
    else()
      set(kind std)
    endif()
    if("GTest::gtest" IN_LIST closure)
      string(APPEND kind _test)
    endif()
    target_precompile_headers(${target} REUSE_FROM penvarro_pch_${kind})
    # GCC 12 loses the system-header status of a precompiled header's code inlined into the
    # object, so its known false bounds warnings on std::string concatenation (silenced in
    # system headers otherwise) would fail the -Werror build. A build without precompiled
    # headers keeps them.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
    endif()
    message(DEBUG "precompiled header of ${target}: ${kind}")
  endforeach()
endfunction()
