# The web build (emcmake): the same modules compiled to WebAssembly, linked
# twice: amour.js for the page and amour-cli.js for node with the host's
# files. No threads and no SDL: the page is the front end (browser_page.cpp)
# and the paced clock serves the real clock on the page's only thread.
# The show leaves through an exception (dos_exit), which must be caught.
target_compile_options(amour_platform PUBLIC -fexceptions)
target_link_options(amour_platform PUBLIC -fexceptions)
foreach(m ${AMOUR_MODULES})
  amour_module(${m})
  target_link_libraries(amour_${m} PUBLIC amour_platform)
endforeach()

# Asyncify lets the paced clock give the thread back to the browser from
# deep inside the show; the stack it saves then holds the whole call chain.
set(AMOUR_WEB_LINK -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sALLOW_MEMORY_GROWTH)

foreach(target amour amour-cli)
  add_executable(${target} src/main.cpp)
  # wasm-ld finds symbols in any library of the list, whatever the order.
  target_link_libraries(${target} PRIVATE amour_shell amour_video amour_audio amour_recorder amour_scenes amour_platform)
  target_compile_definitions(${target} PRIVATE AMOUR_VERSION="${PROJECT_VERSION}")
  amour_warnings(${target})
  set_target_properties(${target} PROPERTIES SUFFIX ".js")
  target_link_options(${target} PRIVATE ${AMOUR_WEB_LINK})
endforeach()
# The page keeps its runtime: the program gives the thread back to the
# browser many times before it ends.
target_link_options(amour PRIVATE -sENVIRONMENT=web -sINVOKE_RUN=0 -sEXPORTED_RUNTIME_METHODS=callMain,FS)
target_link_options(amour-cli PRIVATE -sENVIRONMENT=node -sNODERAWFS -sEXIT_RUNTIME=1 -sWASM_ASYNC_COMPILATION=0)
