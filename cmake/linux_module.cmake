# The in-process server module on platforms without Windows: libVorex.so, the engine, the COM
# surface and the COM stand-in linked into one shared object that a client opens by the path
# registered under InprocServer32. It exports the four entry points and nothing else, so the
# copies of the stand-in runtime in the client and in the module never bind to each other.
set(vorex_module_exports ${CMAKE_CURRENT_BINARY_DIR}/vorex_module.map)
file(WRITE ${vorex_module_exports}
     "{\n  global:\n    DllGetClassObject;\n    DllCanUnloadNow;\n    DllRegisterServer;\n"
     "    DllUnregisterServer;\n  local:\n    *;\n};\n")

add_library(Vorex SHARED ${CMAKE_CURRENT_SOURCE_DIR}/com/module_entry_linux.cpp)
set_target_properties(Vorex PROPERTIES OUTPUT_NAME Vorex CXX_VISIBILITY_PRESET hidden
                                       VISIBILITY_INLINES_HIDDEN ON
                                       LINK_DEPENDS ${vorex_module_exports})
target_compile_definitions(Vorex PRIVATE VOREX_SHARED_MODULE=1)
target_link_libraries(Vorex PRIVATE vorex_engine)
target_link_options(Vorex PRIVATE -Wl,--version-script=${vorex_module_exports})
# Every symbol of the module resolved inside it or in the system libraries; a sanitizer's
# runtime may come with the program instead (clang links it into executables only).
if(NOT VOREX_SANITIZE AND NOT VOREX_TSAN)
  target_link_options(Vorex PRIVATE -Wl,-z,defs)
endif()
