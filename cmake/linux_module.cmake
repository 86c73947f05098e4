# The in-process server module on platforms without Windows: libVorex.so, the engine and the
# COM surface linked into one shared object that a client opens by the path registered under
# InprocServer32. It exports the four entry points and nothing else of its own. The COM
# stand-in is not in it: the module binds to the shared runtime libvorex_com_runtime.so, the
# one the client uses too, as a Windows module and its client share the system runtime. The
# runtime is found beside the module ($ORIGIN) when the client has not loaded it already.
set(vorex_module_exports ${CMAKE_CURRENT_BINARY_DIR}/vorex_module.map)
file(WRITE ${vorex_module_exports}
     "{\n  global:\n    DllGetClassObject;\n    DllCanUnloadNow;\n    DllRegisterServer;\n"
     "    DllUnregisterServer;\n  local:\n    *;\n};\n")

add_library(Vorex SHARED ${CMAKE_CURRENT_SOURCE_DIR}/com/module_entry_linux.cpp)
set_target_properties(Vorex PROPERTIES OUTPUT_NAME Vorex CXX_VISIBILITY_PRESET hidden
                                       VISIBILITY_INLINES_HIDDEN ON
                                       LINK_DEPENDS ${vorex_module_exports}
                                       VOREX_COM_RUNTIME SHARED
                                       BUILD_RPATH_USE_ORIGIN ON
                                       INSTALL_RPATH "$ORIGIN")
target_compile_definitions(Vorex PRIVATE VOREX_SHARED_MODULE=1)
target_link_libraries(Vorex PRIVATE vorex_com)
target_link_options(Vorex PRIVATE -Wl,--version-script=${vorex_module_exports})
# Every symbol of the module resolved inside it, in the stand-in runtime or in the system
# libraries; a sanitizer's runtime may come with the program instead (clang links it into
# executables only).
if(NOT VOREX_SANITIZE AND NOT VOREX_TSAN)
  target_link_options(Vorex PRIVATE -Wl,-z,defs)
endif()
