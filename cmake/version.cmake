# What `vesk --version` reports besides the project version: the commit the
# build was configured from ("unknown" outside a git checkout) and the build
# type. Only the file generated here changes when they do, so a new commit
# recompiles one source, not the tree.
find_package(Git QUIET)
set(VESK_COMMIT unknown)
if(GIT_FOUND)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} rev-parse --short HEAD
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    RESULT_VARIABLE git_result
    OUTPUT_VARIABLE git_commit OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
  if(git_result EQUAL 0 AND git_commit)
    set(VESK_COMMIT ${git_commit})
  endif()
  # Configure again when HEAD moves, so the commit never goes stale.
  execute_process(
    COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    RESULT_VARIABLE git_result
    OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
  if(git_result EQUAL 0 AND EXISTS ${git_dir}/logs/HEAD)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${git_dir}/logs/HEAD)
  endif()
endif()

set(VESK_BUILD_TYPE "${CMAKE_BUILD_TYPE}")
if(NOT VESK_BUILD_TYPE)
  set(VESK_BUILD_TYPE "no build type")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_info.hpp.in
               ${CMAKE_BINARY_DIR}/generated/build_info.hpp @ONLY)
