# Collects the .cpp files under the given directories. A file whose name ends
# in _posix.cpp is built only for POSIX systems, one ending in _win32.cpp only
# for Windows: that suffix is the whole platform split.
function(vesk_collect_sources out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND files ${found})
  endforeach()
  if(WIN32)
    list(FILTER files EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER files EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  list(SORT files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()
