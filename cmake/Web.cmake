# The web build (emcmake): the same modules compiled to WebAssembly, linked
# twice: amour.js for the page and amour-cli.js for node with the host's
# files. No threads and no SDL: the page is the front end (browser_page.cpp)
# and the paced clock serves the real clock on the page's only thread.
# The show leaves through an exception (dos_exit), which must be caught.
target_compile_options(amour_pc PUBLIC -fexceptions)
target_link_options(amour_pc PUBLIC -fexceptions)

# Asyncify lets the paced clock give the thread back to the browser from
# deep inside the show; the stack it saves then holds the whole call chain.
set(AMOUR_WEB_LINK -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sALLOW_MEMORY_GROWTH)

# The icon's pixels, drawn by the native tools/icon (scripts/web.sh).
if(NOT AMOUR_ICON_PIXELS)
  message(FATAL_ERROR "AMOUR_ICON_PIXELS: the window_icon_pixels.cpp of a native build (scripts/web.sh sets it)")
endif()

foreach(target amour amour-cli)
  add_executable(${target} src/main.cpp ${AMOUR_ICON_PIXELS})
  target_link_libraries(${target} PRIVATE amour_host amour_scenes)
  target_compile_definitions(${target} PRIVATE AMOUR_VERSION="${PROJECT_VERSION}")
  amour_warnings(${target})
  set_target_properties(${target} PROPERTIES SUFFIX ".js")
  target_link_options(${target} PRIVATE ${AMOUR_WEB_LINK})
endforeach()
# The page keeps its runtime: the program gives the thread back to the
# browser many times before it ends.
target_link_options(amour PRIVATE -sENVIRONMENT=web -sINVOKE_RUN=0 -sEXPORTED_RUNTIME_METHODS=callMain,FS)
target_link_options(amour-cli PRIVATE -sENVIRONMENT=node -sNODERAWFS -sEXIT_RUNTIME=1 -sWASM_ASYNC_COMPILATION=0)
