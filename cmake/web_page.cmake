# The web page, compiled into the program: src/vesk/web/assets/page.html
# becomes <build>/generated/vesk/web/page_html.inc, a string constant that
# src/vesk/web/page.cpp includes, remade whenever the page changes.
set(VESK_PAGE_SOURCE ${CMAKE_SOURCE_DIR}/src/vesk/web/assets/page.html)
set(VESK_PAGE_INCLUDE ${CMAKE_BINARY_DIR}/generated/vesk/web/page_html.inc)
add_custom_command(
  OUTPUT ${VESK_PAGE_INCLUDE}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${VESK_PAGE_SOURCE} -DOUTPUT=${VESK_PAGE_INCLUDE} -DNAME=kPageHtml
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
  DEPENDS ${VESK_PAGE_SOURCE} ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
  COMMENT "Compiling the web page into the program"
  VERBATIM)
target_sources(vesk_core PRIVATE ${VESK_PAGE_INCLUDE})
target_include_directories(vesk_core PRIVATE ${CMAKE_BINARY_DIR}/generated)
