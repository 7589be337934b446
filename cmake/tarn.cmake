# How every library and program of the project is built.

# The compiler warnings of every target of this project, as one interface that link_libraries()
# gives each target. They are errors for developers and CI (scripts/build.sh turns
# TARNWICK_DEVELOPER on), never for someone just building the programs: a compiler that is newer,
# or wrong, must not stop that build. GCC before 13 warns at -O3 of an overlapping copy inside
# std::string that cannot happen (GCC bug 105329); it stays a warning.
add_library(tarn_warnings INTERFACE)
target_compile_options(tarn_warnings INTERFACE -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion)
if(TARNWICK_DEVELOPER)
  target_compile_options(tarn_warnings INTERFACE -Werror
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-error=restrict>)
endif()

# tarn_headers(target FOLDER folder [FILES header...])
#
# Gives `target` an include folder of its own that holds only its own headers (all of FOLDER's,
# or just FILES), linked under the path they are included by ("common/settings.h"), and exports
# that folder alone. No target sees the source tree as a whole, so a layer that includes a header
# of a layer above it, or of a library it does not link, fails to build instead of growing a
# dependency nobody drew.
function(tarn_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOLDER" "FILES")
  if(NOT arg_FILES)
    file(GLOB arg_FILES CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/${arg_FOLDER}
         ${PROJECT_SOURCE_DIR}/${arg_FOLDER}/*.h)
  endif()
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  # Links left by an earlier configure would let a header that has moved away still be found.
  file(GLOB stale LIST_DIRECTORIES false ${root}/${arg_FOLDER}/*.h)
  if(stale)
    file(REMOVE ${stale})
  endif()
  file(MAKE_DIRECTORY ${root}/${arg_FOLDER})
  foreach(header IN LISTS arg_FILES)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${arg_FOLDER}/${header})
      message(FATAL_ERROR "tarn_headers(${target}): no ${arg_FOLDER}/${header}")
    endif()
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${arg_FOLDER}/${header} ${root}/${arg_FOLDER}/${header}
         SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
