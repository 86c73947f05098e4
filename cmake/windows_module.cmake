# Windows builds (mingw-w64 cross toolchains, cmake/toolchain-mingw-*.cmake): the in-process
# server module Vorex.dll, and what the vorex tool needs there.
enable_language(RC)

# The tool's command-line library is header-only and the same for every target; the cross
# toolchain looks only into its own root, so the host's copy is offered through a directory
# that holds nothing else.
if(TARGET vorex AND NOT CLI11_FOUND)
  find_file(VOREX_HOST_CLI11_HEADER CLI/CLI.hpp PATHS /usr/include /usr/local/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(VOREX_HOST_CLI11_HEADER)
    get_filename_component(cli11_dir ${VOREX_HOST_CLI11_HEADER} DIRECTORY)
    set(host_headers ${CMAKE_BINARY_DIR}/host_headers)
    file(MAKE_DIRECTORY ${host_headers})
    file(CREATE_LINK ${cli11_dir} ${host_headers}/CLI SYMBOLIC)
    target_include_directories(vorex SYSTEM PRIVATE ${host_headers})
  endif()
endif()

# The module: the engine and the COM surface linked whole, exporting the four entry points
# named in com/vorex.def and nothing else.
add_library(Vorex SHARED ${PROJECT_SOURCE_DIR}/com/vorex.def)
set_target_properties(Vorex PROPERTIES PREFIX "" OUTPUT_NAME Vorex)
# Every object of the library goes in: DllMain and the class table are reached by no
# symbol that the exports name.
target_link_libraries(Vorex PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,vorex_engine>")
target_link_libraries(Vorex PRIVATE ole32 oleaut32 uuid advapi32)
# The 32-bit entry points are __stdcall and carry their argument size in their symbol
# names; the exports keep the plain names.
target_link_options(Vorex PRIVATE -Wl,--enable-stdcall-fixup -Wl,--kill-at)
