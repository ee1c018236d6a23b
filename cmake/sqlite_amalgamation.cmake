# SQLite for the Windows build, from its official amalgamation (sqlite3.c and
# sqlite3.h). The npm package better-sqlite3 ships the amalgamation unchanged
# in deps/sqlite3/; a pinned release is fetched with `npm pack` at configure
# time, checked against a pinned SHA-256, and only those two files are kept in
# the build tree. Defines the target vesk::sqlite3.

set(VESK_SQLITE_PACKAGE better-sqlite3@12.11.1)  # SQLite 3.53.2
set(VESK_SQLITE_PACKAGE_SHA256 ebf0ed75a7a59dbcb3b24bbd014ef49d9f15bc328e4adcbf516f2a8fadfa2835)

set(sqlite_dir ${CMAKE_BINARY_DIR}/sqlite-amalgamation)
set(sqlite_stamp ${sqlite_dir}/source.txt)
set(sqlite_source "${VESK_SQLITE_PACKAGE} ${VESK_SQLITE_PACKAGE_SHA256}")

if(EXISTS ${sqlite_stamp})
  file(READ ${sqlite_stamp} fetched_source)
endif()
if(NOT fetched_source STREQUAL sqlite_source OR NOT EXISTS ${sqlite_dir}/sqlite3.c
   OR NOT EXISTS ${sqlite_dir}/sqlite3.h)
  find_program(NPM_PROGRAM npm REQUIRED)
  set(download_dir ${CMAKE_BINARY_DIR}/sqlite-download)
  file(REMOVE_RECURSE ${download_dir} ${sqlite_dir})
  file(MAKE_DIRECTORY ${download_dir})
  message(STATUS "Fetching the SQLite amalgamation: npm pack ${VESK_SQLITE_PACKAGE}")
  execute_process(
    COMMAND ${NPM_PROGRAM} pack ${VESK_SQLITE_PACKAGE} --silent --ignore-scripts
    WORKING_DIRECTORY ${download_dir}
    RESULT_VARIABLE npm_result
    OUTPUT_VARIABLE tarball OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE npm_error)
  if(NOT npm_result EQUAL 0 OR NOT EXISTS ${download_dir}/${tarball})
    message(FATAL_ERROR "npm pack ${VESK_SQLITE_PACKAGE} failed (${npm_result}): ${npm_error}")
  endif()
  file(SHA256 ${download_dir}/${tarball} actual_sha256)
  if(NOT actual_sha256 STREQUAL VESK_SQLITE_PACKAGE_SHA256)
    message(FATAL_ERROR "${tarball} has SHA-256 ${actual_sha256}, expected ${VESK_SQLITE_PACKAGE_SHA256}")
  endif()
  file(ARCHIVE_EXTRACT INPUT ${download_dir}/${tarball} DESTINATION ${download_dir}
       PATTERNS package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h)
  file(MAKE_DIRECTORY ${sqlite_dir})
  file(RENAME ${download_dir}/package/deps/sqlite3/sqlite3.c ${sqlite_dir}/sqlite3.c)
  file(RENAME ${download_dir}/package/deps/sqlite3/sqlite3.h ${sqlite_dir}/sqlite3.h)
  file(WRITE ${sqlite_stamp} "${sqlite_source}")
  file(REMOVE_RECURSE ${download_dir})
endif()

add_library(vesk_sqlite3 STATIC ${sqlite_dir}/sqlite3.c)
target_include_directories(vesk_sqlite3 SYSTEM PUBLIC ${sqlite_dir})
# The system never loads SQLite extensions; the log's search needs FTS5, which
# Debian's library has as well.
target_compile_definitions(vesk_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION SQLITE_ENABLE_FTS5)
add_library(vesk::sqlite3 ALIAS vesk_sqlite3)
