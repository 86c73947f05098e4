# Windows builds (mingw-w64 cross toolchains, cmake/toolchain-mingw-*.cmake): the type
# library and marshalling code compiled from com/halvira.idl, the in-process server module
# Vorex.dll, what the vorex tool needs there, and the checks that run the module under Wine.
enable_language(C RC)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(vorex_widl_arch --win64)
  set(vorex_wine_arch x86_64-windows)
else()
  set(vorex_widl_arch --win32)
  set(vorex_wine_arch i386-windows)
endif()

# ---- The tool ---------------------------------------------------------------------------
# The tool's command-line library is header-only and the same for every target; the cross
# toolchain looks only into its own root, so the host's copy is offered to the tool's
# targets through a directory that holds nothing else.
if(NOT CLI11_FOUND)
  find_file(VOREX_HOST_CLI11_HEADER CLI/CLI.hpp PATHS /usr/include /usr/local/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(VOREX_HOST_CLI11_HEADER)
    get_filename_component(cli11_dir ${VOREX_HOST_CLI11_HEADER} DIRECTORY)
    set(host_headers ${CMAKE_BINARY_DIR}/host_headers)
    file(MAKE_DIRECTORY ${host_headers})
    file(CREATE_LINK ${cli11_dir} ${host_headers}/CLI SYMBOLIC)
    foreach(tool_target IN ITEMS vorex_tool_lib vorex)
      if(TARGET ${tool_target})
        target_include_directories(${tool_target} SYSTEM PRIVATE ${host_headers})
      endif()
    endforeach()
  endif()
endif()

# ---- Type library, client header and marshalling code (widl) ------------------------------
# widl takes the system IDL files from Wine's development headers and the standard OLE
# type library (stdole2.tlb) from Wine's own DLL directory.
find_program(VOREX_WIDL_EXECUTABLE NAMES ${VOREX_WIDL} widl REQUIRED)
find_path(VOREX_WINE_IDL_DIR oaidl.idl
          PATHS /usr/include/wine/wine/windows /usr/include/wine/windows
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(VOREX_STDOLE2_DIR stdole2.tlb
          PATHS /usr/lib/i386-linux-gnu/wine/${vorex_wine_arch}
                /usr/lib/x86_64-linux-gnu/wine/${vorex_wine_arch}
                /usr/lib/wine/${vorex_wine_arch}
                /usr/lib/x86_64-linux-gnu/wine/x86_64-windows
                /usr/lib/i386-linux-gnu/wine/i386-windows
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(VOREX_DATABASE_TLB "" CACHE FILEPATH
    "The outside CoordinateSystemDatabase.tlb; empty: build the stand-in from com/")

set(vorex_generated ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${vorex_generated})
# com/ holds the database record interfaces' IDL that com/halvira.idl imports.
set(vorex_widl ${VOREX_WIDL_EXECUTABLE} ${vorex_widl_arch} -I${VOREX_WINE_IDL_DIR}
    -I${PROJECT_SOURCE_DIR}/com -L${VOREX_STDOLE2_DIR})

if(VOREX_DATABASE_TLB)
  get_filename_component(vorex_database_dir ${VOREX_DATABASE_TLB} DIRECTORY)
  set(vorex_database_tlb ${VOREX_DATABASE_TLB})
else()
  set(vorex_database_dir ${vorex_generated})
  set(vorex_database_tlb ${vorex_generated}/CoordinateSystemDatabase.tlb)
  add_custom_command(
    OUTPUT ${vorex_database_tlb}
    COMMAND ${vorex_widl} -t -o ${vorex_database_tlb}
            ${PROJECT_SOURCE_DIR}/com/coordinate_system_database_standin.idl
    DEPENDS ${PROJECT_SOURCE_DIR}/com/coordinate_system_database_standin.idl
    COMMENT "widl: stand-in CoordinateSystemDatabase.tlb"
    VERBATIM)
endif()

# The client header of the record interfaces, which halvira.h includes.
set(vorex_database_idl ${PROJECT_SOURCE_DIR}/com/coordinate_system_database_standin.idl)
set(vorex_database_header ${vorex_generated}/coordinate_system_database_standin.h)
add_custom_command(
  OUTPUT ${vorex_database_header}
  COMMAND ${vorex_widl} -h -o ${vorex_database_header} ${vorex_database_idl}
  DEPENDS ${vorex_database_idl}
  COMMENT "widl: record interfaces header"
  VERBATIM)

set(vorex_idl ${PROJECT_SOURCE_DIR}/com/halvira.idl)
set(vorex_idl_outputs ${vorex_generated}/halvira.tlb ${vorex_generated}/halvira.h
    ${vorex_generated}/halvira_i.c ${vorex_generated}/halvira_p.c ${vorex_generated}/dlldata.c)
# Stubless (interpreted) proxies: their calls go through rpcrt4, which also handles the
# failures of a call; no compiler support for structured exceptions is needed.
add_custom_command(
  OUTPUT ${vorex_idl_outputs}
  COMMAND ${vorex_widl} -L${vorex_database_dir} -t -o ${vorex_generated}/halvira.tlb ${vorex_idl}
  COMMAND ${vorex_widl} -L${vorex_database_dir} -h -o ${vorex_generated}/halvira.h ${vorex_idl}
  COMMAND ${vorex_widl} -L${vorex_database_dir} -u -o ${vorex_generated}/halvira_i.c ${vorex_idl}
  COMMAND ${vorex_widl} -L${vorex_database_dir} -Oif -p -o ${vorex_generated}/halvira_p.c
          ${vorex_idl}
  COMMAND ${vorex_widl} --dlldata-only -o ${vorex_generated}/dlldata.c halvira
  DEPENDS ${vorex_idl} ${vorex_database_idl} ${vorex_database_tlb}
  COMMENT "widl: HALVIRALib type library, header and proxy/stub code"
  VERBATIM)
add_custom_target(vorex_idl DEPENDS ${vorex_idl_outputs} ${vorex_database_header})

# The marshalling code as one library. Its entry points carry the prefix Prx, so that the
# module's own entry points can hand requests for the proxy/stub class on to them.
add_library(vorex_proxy_stub STATIC ${PROJECT_SOURCE_DIR}/com/halvira_proxy.c)
add_dependencies(vorex_proxy_stub vorex_idl)
target_include_directories(vorex_proxy_stub PRIVATE ${vorex_generated})
target_compile_definitions(vorex_proxy_stub PRIVATE ENTRY_PREFIX=Prx REGISTER_PROXY_DLL)
# The generated tables leave trailing members to zero-initialisation.
target_compile_options(vorex_proxy_stub PRIVATE -Wno-missing-field-initializers)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/com/halvira_proxy.c PROPERTIES
  OBJECT_DEPENDS "${vorex_generated}/halvira_p.c;${vorex_generated}/dlldata.c")
target_link_libraries(vorex_proxy_stub PUBLIC rpcrt4 ole32 uuid)
# The module's entry points (com/server_module.cpp, part of the COM surface's library) hand
# the proxy/stub class, the unload test and the interface registration on to it.
target_link_libraries(vorex_com PUBLIC vorex_proxy_stub)

# ---- The module --------------------------------------------------------------------------
# The engine and the COM surface linked whole, exporting the four entry points named in
# com/vorex.def and nothing else; the type library is its resource TYPELIB 1.
add_library(Vorex SHARED ${PROJECT_SOURCE_DIR}/com/vorex.def ${PROJECT_SOURCE_DIR}/com/vorex.rc)
set_target_properties(Vorex PROPERTIES PREFIX "" OUTPUT_NAME Vorex)
add_dependencies(Vorex vorex_idl)
set_source_files_properties(${PROJECT_SOURCE_DIR}/com/vorex.rc PROPERTIES
                            OBJECT_DEPENDS ${vorex_generated}/halvira.tlb)
target_include_directories(Vorex PRIVATE ${vorex_generated})
target_compile_definitions(Vorex PRIVATE VOREX_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
                                         VOREX_VERSION_MINOR=${PROJECT_VERSION_MINOR})
# Every object of the COM surface goes in: DllMain and the class table are reached by no
# symbol that the exports name. The engine's objects follow from what they use.
target_link_libraries(Vorex PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,vorex_com>")
target_link_libraries(Vorex PRIVATE ole32 oleaut32 uuid advapi32)
# The 32-bit entry points are __stdcall and carry their argument size in their symbol
# names; the exports keep the plain names.
target_link_options(Vorex PRIVATE -Wl,--enable-stdcall-fixup -Wl,--kill-at)

# ---- Checks under Wine ---------------------------------------------------------------------
# Registration with regsvr32, a client program that creates the classes through COM, and
# the floating-point guard on both units of the processor. Wine runs them in a prefix of
# its own inside the build tree.
option(VOREX_WINE_TESTS "Run the Windows module's checks under Wine (ctest)" ON)
find_program(VOREX_WINE_EXECUTABLE wine NO_CMAKE_FIND_ROOT_PATH)

add_executable(fp_guard_wintest ${PROJECT_SOURCE_DIR}/tests/windows/fp_guard_wintest.cpp)
target_link_libraries(fp_guard_wintest PRIVATE vorex_engine)

add_executable(com_client_wintest ${PROJECT_SOURCE_DIR}/tests/windows/com_client_wintest.cpp
                                  ${vorex_generated}/halvira_i.c)
add_dependencies(com_client_wintest vorex_idl)
target_include_directories(com_client_wintest PRIVATE ${vorex_generated} ${PROJECT_SOURCE_DIR})
target_link_libraries(com_client_wintest PRIVATE ole32 oleaut32 uuid)

add_executable(marshalling_wintest ${PROJECT_SOURCE_DIR}/tests/windows/marshalling_wintest.cpp
                                   ${vorex_generated}/halvira_i.c)
add_dependencies(marshalling_wintest vorex_idl)
target_include_directories(marshalling_wintest PRIVATE ${vorex_generated} ${PROJECT_SOURCE_DIR})
target_link_libraries(marshalling_wintest PRIVATE ole32 oleaut32 uuid user32)

# The table of conversion cases with the native results: the component built for this
# (host) machine by its own compilers from the same sources, and its program run to write
# the table that the Windows client compares with. The host project's default target is
# that program alone (it takes the component in without its other targets).
include(ExternalProject)
set(vorex_host_dir ${CMAKE_BINARY_DIR}/host)
set(vorex_conversion_table ${CMAKE_BINARY_DIR}/conversion_table.txt)
ExternalProject_Add(
  vorex_host_generator
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/tests/windows/conversion_table
  BINARY_DIR ${vorex_host_dir}
  CMAKE_ARGS -DVOREX_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DCMAKE_BUILD_TYPE=RelWithDebInfo
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${vorex_host_dir}/conversion_table_generator)
add_custom_command(
  OUTPUT ${vorex_conversion_table}
  COMMAND ${vorex_host_dir}/conversion_table_generator ${vorex_conversion_table}
  DEPENDS vorex_host_generator ${vorex_host_dir}/conversion_table_generator
  COMMENT "Native conversion table"
  VERBATIM)
add_custom_target(vorex_conversion_table ALL DEPENDS ${vorex_conversion_table})

add_executable(conversion_table_wintest
               ${PROJECT_SOURCE_DIR}/tests/windows/conversion_table_wintest.cpp
               ${vorex_generated}/halvira_i.c)
add_dependencies(conversion_table_wintest vorex_idl vorex_conversion_table)
target_include_directories(conversion_table_wintest PRIVATE ${vorex_generated}
                                                            ${PROJECT_SOURCE_DIR})
target_link_libraries(conversion_table_wintest PRIVATE ole32 oleaut32 uuid)

add_executable(registration_wintest ${PROJECT_SOURCE_DIR}/tests/windows/registration_wintest.cpp)
target_include_directories(registration_wintest PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(registration_wintest PRIVATE advapi32)

add_executable(type_library_wintest ${PROJECT_SOURCE_DIR}/tests/windows/type_library_wintest.cpp
                                    ${vorex_generated}/halvira_i.c)
add_dependencies(type_library_wintest vorex_idl)
target_include_directories(type_library_wintest PRIVATE ${vorex_generated} ${PROJECT_SOURCE_DIR})
target_link_libraries(type_library_wintest PRIVATE ole32 oleaut32 uuid advapi32)

if(VOREX_WINE_TESTS AND VOREX_WINE_EXECUTABLE)
  enable_testing()
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(vorex_wine_prefix_arch win64)
  else()
    set(vorex_wine_prefix_arch win32)
  endif()
  # No Mono or Gecko: the prefix is made without asking for either.
  set(vorex_wine_environment
      WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEARCH=${vorex_wine_prefix_arch}
      WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=")
  # Wine's drive Z: is the root of the host's file system.
  set(vorex_module_path "Z:$<TARGET_FILE:Vorex>")

  add_test(NAME wine_prefix COMMAND ${VOREX_WINE_EXECUTABLE} wineboot --init)
  add_test(NAME wine_register_module
           COMMAND ${VOREX_WINE_EXECUTABLE} regsvr32 /s ${vorex_module_path})
  add_test(NAME wine_fp_guard COMMAND ${VOREX_WINE_EXECUTABLE} $<TARGET_FILE:fp_guard_wintest>)
  add_test(NAME wine_com_client
           COMMAND ${VOREX_WINE_EXECUTABLE} $<TARGET_FILE:com_client_wintest>)
  add_test(NAME wine_marshalling
           COMMAND ${VOREX_WINE_EXECUTABLE} $<TARGET_FILE:marshalling_wintest>)
  add_test(NAME wine_handle_high_addresses
           COMMAND ${VOREX_WINE_EXECUTABLE} $<TARGET_FILE:marshalling_wintest> high-addresses)
  add_test(NAME wine_conversion_table
           COMMAND ${VOREX_WINE_EXECUTABLE} $<TARGET_FILE:conversion_table_wintest>
                   "Z:${vorex_conversion_table}")
  add_test(NAME wine_type_library
           COMMAND ${VOREX_WINE_EXECUTABLE} $<TARGET_FILE:type_library_wintest>)
  add_test(NAME wine_registry_entries
           COMMAND ${VOREX_WINE_EXECUTABLE} $<TARGET_FILE:registration_wintest> registered)
  # Unregistration and the check that it removed the entries, as one step: it is the last.
  add_test(NAME wine_unregister_module
           COMMAND sh -c "\"$0\" regsvr32 /u /s \"$1\" && \"$0\" \"$2\" unregistered"
                   ${VOREX_WINE_EXECUTABLE} ${vorex_module_path}
                   $<TARGET_FILE:registration_wintest>)
  set_tests_properties(wine_prefix wine_register_module wine_fp_guard wine_com_client
                       wine_marshalling wine_handle_high_addresses wine_conversion_table
                       wine_type_library wine_registry_entries wine_unregister_module PROPERTIES
                       ENVIRONMENT "${vorex_wine_environment}" TIMEOUT 300)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix)
  set_tests_properties(wine_register_module PROPERTIES FIXTURES_SETUP vorex_registered
                                                       FIXTURES_REQUIRED wine_prefix)
  set_tests_properties(wine_unregister_module PROPERTIES FIXTURES_CLEANUP vorex_registered
                                                         FIXTURES_REQUIRED wine_prefix)
  set_tests_properties(wine_fp_guard PROPERTIES FIXTURES_REQUIRED wine_prefix)
  set_tests_properties(wine_com_client wine_marshalling wine_handle_high_addresses
                       wine_conversion_table wine_type_library wine_registry_entries PROPERTIES
                       FIXTURES_REQUIRED "wine_prefix;vorex_registered")
endif()
