# The coordinate-system database component (database/): its records and conversion class in
# a library of their own over the definition model's CSIB codec, and the in-process server
# module that registers them, the Windows DLL CoordinateSystemDatabase.dll beside Vorex.dll or
# the shared object libCoordinateSystemDatabase.so over the COM stand-in. The transformer's
# database bridge creates its conversion class by ProgID through the COM runtime.
set(vorex_database_object_sources
    ${PROJECT_SOURCE_DIR}/database/database_objects.cpp
    ${PROJECT_SOURCE_DIR}/database/record_fields.cpp)
if(TARGET vorex_definition AND NOT WIN32)
  # The whole definition model, with the catalogue of named systems (SQLite) that the
  # component reads and writes as the vorex tool's "db" commands do.
  add_library(vorex_database_objects STATIC ${vorex_database_object_sources})
  target_link_libraries(vorex_database_objects PUBLIC vorex_definition vorex_com)
  target_compile_definitions(vorex_database_objects PRIVATE VOREX_DATABASE_CATALOGUE=1)
else()
  # The CSIB codec of the definition model only; its text forms and catalogue need
  # nlohmann-json and SQLite, which the Windows build goes without.
  add_library(vorex_database_objects STATIC ${vorex_database_object_sources}
              ${PROJECT_SOURCE_DIR}/definition/csib_codec.cpp
              ${PROJECT_SOURCE_DIR}/definition/method_names.cpp)
  target_link_libraries(vorex_database_objects PUBLIC vorex_com)
endif()

if(NOT WIN32)
  # Exports the four entry points and nothing else; binds to the shared stand-in runtime as
  # libVorex.so does (cmake/linux_module.cmake).
  set(vorex_database_exports ${CMAKE_CURRENT_BINARY_DIR}/coordinate_system_database.map)
  file(WRITE ${vorex_database_exports}
       "{\n  global:\n    DllGetClassObject;\n    DllCanUnloadNow;\n    DllRegisterServer;\n"
       "    DllUnregisterServer;\n  local:\n    *;\n};\n")
  add_library(CoordinateSystemDatabase SHARED ${PROJECT_SOURCE_DIR}/database/database_module.cpp)
  set_target_properties(CoordinateSystemDatabase PROPERTIES
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                        LINK_DEPENDS ${vorex_database_exports} VOREX_COM_RUNTIME SHARED
                        BUILD_RPATH_USE_ORIGIN ON INSTALL_RPATH "$ORIGIN")
  target_link_libraries(CoordinateSystemDatabase PRIVATE vorex_database_objects)
  target_link_options(CoordinateSystemDatabase PRIVATE
                      -Wl,--version-script=${vorex_database_exports})
  if(NOT VOREX_SANITIZE AND NOT VOREX_TSAN)
    target_link_options(CoordinateSystemDatabase PRIVATE -Wl,-z,defs)
  endif()

  # The records' unit test links the objects; the client test is a program using both
  # modules through the shared stand-in runtime, creating them by ProgID.
  if(TARGET database_records_test)
    target_link_libraries(database_records_test PRIVATE vorex_database_objects)
  endif()
  if(TARGET database_bridge_client_test)
    set_target_properties(database_bridge_client_test PROPERTIES VOREX_COM_RUNTIME SHARED)
    target_compile_definitions(database_bridge_client_test PRIVATE
      VOREX_MODULE_PATH="$<TARGET_FILE:Vorex>"
      VOREX_DATABASE_MODULE_PATH="$<TARGET_FILE:CoordinateSystemDatabase>")
    add_dependencies(database_bridge_client_test Vorex CoordinateSystemDatabase)
    if(TARGET vorex_definition AND TARGET vorex)
      # The catalogue seen through the component and through the vorex program's commands.
      target_compile_definitions(database_bridge_client_test PRIVATE
                                 VOREX_CLI_PATH="$<TARGET_FILE:vorex>")
      add_dependencies(database_bridge_client_test vorex)
    endif()
  endif()
else()
  # The Windows module beside Vorex.dll, exporting the entry points named in its .def file,
  # with the stand-in type library (compiled here whichever library Vorex.dll imports) as
  # its resource TYPELIB 1.
  set(vorex_database_module_dir ${CMAKE_BINARY_DIR}/database_module)
  file(MAKE_DIRECTORY ${vorex_database_module_dir})
  set(vorex_database_module_tlb ${vorex_database_module_dir}/CoordinateSystemDatabase.tlb)
  add_custom_command(
    OUTPUT ${vorex_database_module_tlb}
    COMMAND ${vorex_widl} -t -o ${vorex_database_module_tlb} ${vorex_database_idl}
    DEPENDS ${vorex_database_idl}
    COMMENT "widl: the database module's type library"
    VERBATIM)
  add_custom_target(vorex_database_tlb DEPENDS ${vorex_database_module_tlb})
  add_library(CoordinateSystemDatabase SHARED
              ${PROJECT_SOURCE_DIR}/database/database_module.cpp
              ${PROJECT_SOURCE_DIR}/database/coordinate_system_database.def
              ${PROJECT_SOURCE_DIR}/database/coordinate_system_database.rc)
  set_target_properties(CoordinateSystemDatabase PROPERTIES PREFIX "" OUTPUT_NAME
                                                            CoordinateSystemDatabase)
  add_dependencies(CoordinateSystemDatabase vorex_database_tlb)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/database/coordinate_system_database.rc
                              PROPERTIES OBJECT_DEPENDS ${vorex_database_module_tlb})
  target_include_directories(CoordinateSystemDatabase PRIVATE ${vorex_database_module_dir})
  target_link_libraries(CoordinateSystemDatabase PRIVATE vorex_database_objects ole32 oleaut32
                                                         uuid advapi32)
  target_link_options(CoordinateSystemDatabase PRIVATE -Wl,--enable-stdcall-fixup -Wl,--kill-at)

  # The client check: the GUIDs of both type libraries from their widl outputs.
  set(vorex_database_iids ${vorex_generated}/coordinate_system_database_standin_i.c)
  add_custom_command(
    OUTPUT ${vorex_database_iids}
    COMMAND ${vorex_widl} -u -o ${vorex_database_iids} ${vorex_database_idl}
    DEPENDS ${vorex_database_idl}
    COMMENT "widl: record interface GUIDs"
    VERBATIM)
  add_executable(database_bridge_wintest
                 ${PROJECT_SOURCE_DIR}/tests/windows/database_bridge_wintest.cpp
                 ${vorex_generated}/halvira_i.c ${vorex_database_iids})
  add_dependencies(database_bridge_wintest vorex_idl)
  target_include_directories(database_bridge_wintest PRIVATE ${vorex_generated}
                                                             ${PROJECT_SOURCE_DIR})
  target_link_libraries(database_bridge_wintest PRIVATE ole32 oleaut32 uuid user32)

  if(VOREX_WINE_TESTS AND VOREX_WINE_EXECUTABLE)
    # Registered with regsvr32 after Vorex.dll, checked through COM, unregistered last.
    set(vorex_database_module_path "Z:$<TARGET_FILE:CoordinateSystemDatabase>")
    add_test(NAME wine_register_database_module
             COMMAND ${VOREX_WINE_EXECUTABLE} regsvr32 /s ${vorex_database_module_path})
    add_test(NAME wine_database_bridge
             COMMAND ${VOREX_WINE_EXECUTABLE} $<TARGET_FILE:database_bridge_wintest>
                     ${vorex_database_module_path})
    add_test(NAME wine_unregister_database_module
             COMMAND ${VOREX_WINE_EXECUTABLE} regsvr32 /u /s ${vorex_database_module_path})
    set_tests_properties(wine_register_database_module wine_database_bridge
                         wine_unregister_database_module PROPERTIES
                         ENVIRONMENT "${vorex_wine_environment}" TIMEOUT 300)
    set_tests_properties(wine_register_database_module PROPERTIES
                         FIXTURES_SETUP vorex_database_registered
                         FIXTURES_REQUIRED wine_prefix)
    set_tests_properties(wine_unregister_database_module PROPERTIES
                         FIXTURES_CLEANUP vorex_database_registered
                         FIXTURES_REQUIRED wine_prefix)
    set_tests_properties(wine_database_bridge PROPERTIES FIXTURES_REQUIRED
                         "wine_prefix;vorex_registered;vorex_database_registered")
  endif()
endif()
