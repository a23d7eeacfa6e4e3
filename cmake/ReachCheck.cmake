# The objects the reachability check (scripts/check-reach) reads: each library and program
# compiled once more, unoptimised and with a section per function, so that every call of the
# source is a relocation to follow. The build's own objects would not do: an optimised build
# takes bodies into their callers and folds calls away, so what they show depends on the build
# type and on which sources share a unity batch. The options come after the build type's, so
# they win over them; NDEBUG is set in every build type, so code only an assertion calls counts
# as the shipped program counts it. A switch is compiled without a table of jumps: such a table
# sits in the object's shared read-only data and names places in its function, so any reached
# use of that data would make the function look reached.
option(PENVARRO_REACH_CHECK "Compile the objects of the reachability check (the penvarro_reach test)" ON)
set(PENVARRO_REACH_OPTIONS -O0 -fno-inline -fno-jump-tables -ffunction-sections -frecord-gcc-switches -g0)

# penvarro_reach_objects(<name> <target> [OPTIONS <options...>] [UNITY_BUILD ON|OFF])
# An object library <name> of <target>'s sources, compiled as <target> is (its include folders,
# definitions and options, its links' among them) but with the check's options. OPTIONS come before them (the
# check's own tests give a build type's options there); UNITY_BUILD defaults to <target>'s.
function(penvarro_reach_objects name target)
  cmake_parse_arguments(ARG "" "UNITY_BUILD" "OPTIONS" ${ARGN})
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(absolute)
  foreach(source IN LISTS sources)
    if(NOT IS_ABSOLUTE ${source})
      if(EXISTS ${source_dir}/${source})
        set(source ${source_dir}/${source})
      else()
        set(source ${binary_dir}/${source})
      endif()
    endif()
    list(APPEND absolute ${source})
  endforeach()
  add_library(${name} OBJECT ${absolute})
  if(NOT PENVARRO_REACH_CHECK)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  # What <target> compiles with, its links' usage requirements among it, without linking them:
  # the check's objects need none of the build's own. Warnings are the build's business.
  target_include_directories(${name} PRIVATE "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
  target_compile_definitions(${name} PRIVATE "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
  target_compile_options(${name} PRIVATE "$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>")
  if(NOT DEFINED ARG_UNITY_BUILD)
    get_target_property(ARG_UNITY_BUILD ${target} UNITY_BUILD)
  endif()
  set_target_properties(${name} PROPERTIES UNITY_BUILD "${ARG_UNITY_BUILD}")
  target_compile_options(${name} PRIVATE ${ARG_OPTIONS} ${PENVARRO_REACH_OPTIONS} -w)
  target_compile_definitions(${name} PRIVATE NDEBUG)
endfunction()

# penvarro_reach_headers(<name> <target> FOLDERS <folders...>)
# An object library <name> of one source that includes every header of the folders, compiled as
# penvarro_reach_objects compiles <target> and with every inline function emitted: a function or
# member a header defines is made only in the objects that call it, so one that only tests call
# is in no library object. The check takes this object's copies as the libraries' own
# definitions of them (scripts/check-reach --headers). One object for many folders parses the
# system headers and each header once.
function(penvarro_reach_headers name target)
  cmake_parse_arguments(ARG "" "" "FOLDERS;OPTIONS" ${ARGN})
  set(includes "// Every header of the folders, for the reachability check.\n")
  foreach(folder IN LISTS ARG_FOLDERS)
    file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
    foreach(header IN LISTS headers)
      string(APPEND includes "#include \"${header}\"\n")
    endforeach()
  endforeach()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "${includes}")
  add_library(${name} OBJECT ${source})
  if(NOT PENVARRO_REACH_CHECK)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  target_include_directories(${name} PRIVATE "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
  target_compile_definitions(${name} PRIVATE "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>" NDEBUG)
  target_compile_options(${name} PRIVATE "$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>" ${ARG_OPTIONS}
                         ${PENVARRO_REACH_OPTIONS} -fkeep-inline-functions -w)
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
endfunction()
