# The public C++ interface (include/vorex/, api/), its libraries and the installed package:
#   vorex_api      static, for the programs of this build (tests, benchmarks, Python module);
#   vorex_shared   libvorex.so, exporting only the public interface (engine linked inside);
#   libvorex.a     the installed static library: vorex_api and the engine merged into one
#                  archive, so that a consumer links one file.
# Neither carries the COM surface or its stand-in runtime (tests/package/consumer_test.sh
# checks it).
# `cmake --install` installs the headers, both libraries, VorexConfig.cmake with the
# imported targets Vorex::vorex (shared) and Vorex::vorex_static, vorex.pc, the vorex tool,
# the in-process module and its runtime.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VOREX_GENERATED_INCLUDE ${CMAKE_BINARY_DIR}/include)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vorex_version.h.in
               ${VOREX_GENERATED_INCLUDE}/vorex/version.h @ONLY)

file(GLOB VOREX_API_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/api/*.cpp)

add_library(vorex_api STATIC ${VOREX_API_SOURCES})
target_include_directories(vorex_api PUBLIC ${PROJECT_SOURCE_DIR}/include ${VOREX_GENERATED_INCLUDE})
target_link_libraries(vorex_api PUBLIC vorex_engine)

# On Windows: the static library, and on 64-bit Windows the DLL vorexapi.dll (import library
# libvorexapi.dll.a), named apart from the module Vorex.dll, which a vorex.dll would be on a
# case-insensitive file system. The DLL exports what the headers mark VOREX_API and keeps the
# engine and the C++ runtime inside. Not on 32-bit Windows: there the unwinder, linked into
# each module with the static runtime, does not carry an exception out of the DLL into its
# caller, so the one-point forms and the loaders would end the program instead of throwing.
# The check runs under Wine linked each way (cmake/windows_module.cmake made the prefix).
if(WIN32)
  set(vorex_api_variants static)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    add_library(vorex_api_dll SHARED ${VOREX_API_SOURCES})
    set_target_properties(vorex_api_dll PROPERTIES PREFIX "" OUTPUT_NAME vorexapi)
    target_include_directories(vorex_api_dll PUBLIC ${PROJECT_SOURCE_DIR}/include
                                                    ${VOREX_GENERATED_INCLUDE})
    target_link_libraries(vorex_api_dll PRIVATE vorex_engine)
    target_compile_definitions(vorex_api_dll PRIVATE VOREX_API_BUILD_DLL
                                             INTERFACE VOREX_API_USE_DLL)
    list(APPEND vorex_api_variants dll)
  endif()
  foreach(variant IN LISTS vorex_api_variants)
    set(test api_${variant}_wintest)
    add_executable(${test} ${PROJECT_SOURCE_DIR}/tests/windows/api_wintest.cpp)
    target_include_directories(${test} PRIVATE ${PROJECT_SOURCE_DIR})
    if(variant STREQUAL "static")
      target_link_libraries(${test} PRIVATE vorex_api)
    else()
      target_link_libraries(${test} PRIVATE vorex_api_dll)
    endif()
    if(VOREX_WINE_TESTS AND VOREX_WINE_EXECUTABLE)
      add_test(NAME wine_api_${variant} COMMAND ${VOREX_WINE_EXECUTABLE} $<TARGET_FILE:${test}>)
      set_tests_properties(wine_api_${variant} PROPERTIES ENVIRONMENT "${vorex_wine_environment}"
                           TIMEOUT 300 FIXTURES_REQUIRED wine_prefix)
    endif()
  endforeach()
  return()
endif()

add_library(vorex_shared SHARED ${VOREX_API_SOURCES})
set_target_properties(vorex_shared PROPERTIES OUTPUT_NAME vorex
                                              VERSION ${PROJECT_VERSION}
                                              SOVERSION ${PROJECT_VERSION_MAJOR}
                                              CXX_VISIBILITY_PRESET hidden
                                              VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(vorex_shared PUBLIC ${PROJECT_SOURCE_DIR}/include ${VOREX_GENERATED_INCLUDE})
target_link_libraries(vorex_shared PRIVATE vorex_engine)
# The engine's own symbols stay inside the library.
target_link_options(vorex_shared PRIVATE -Wl,--exclude-libs,ALL)
# The batch pool's threads wait in the library's code for the rest of the process: an unload
# by dlclose would leave them waiting in unmapped code, so the library stays loaded.
target_link_options(vorex_shared PRIVATE -Wl,-z,nodelete)
if(NOT VOREX_SANITIZE AND NOT VOREX_TSAN)
  target_link_options(vorex_shared PRIVATE -Wl,-z,defs)
endif()

set(VOREX_STATIC_BUNDLE ${CMAKE_BINARY_DIR}/package/libvorex.a)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package/libvorex.mri CONTENT
"CREATE ${VOREX_STATIC_BUNDLE}
ADDLIB $<TARGET_FILE:vorex_api>
ADDLIB $<TARGET_FILE:vorex_engine>
SAVE
END
")
add_custom_command(OUTPUT ${VOREX_STATIC_BUNDLE}
                   COMMAND ${CMAKE_COMMAND} -E remove -f ${VOREX_STATIC_BUNDLE}
                   COMMAND ${CMAKE_AR} -M < ${CMAKE_BINARY_DIR}/package/libvorex.mri
                   DEPENDS vorex_api vorex_engine
                           ${CMAKE_BINARY_DIR}/package/libvorex.mri
                   COMMENT "Merging libvorex.a"
                   VERBATIM)
add_custom_target(vorex_static_bundle ALL DEPENDS ${VOREX_STATIC_BUNDLE})

# The installed package.
set(VOREX_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vorex)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vorex ${VOREX_GENERATED_INCLUDE}/vorex
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development FILES_MATCHING PATTERN "*.h")
install(TARGETS vorex_shared LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime)
install(FILES ${VOREX_STATIC_BUNDLE} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(TARGETS vorex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
install(TARGETS Vorex vorex_com_runtime LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT Runtime)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VorexConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/package/VorexConfig.cmake
                              INSTALL_DESTINATION ${VOREX_CMAKE_INSTALL_DIR}
                              PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/VorexConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/VorexConfig.cmake
              ${CMAKE_BINARY_DIR}/package/VorexConfigVersion.cmake
        DESTINATION ${VOREX_CMAKE_INSTALL_DIR} COMPONENT Development)

# vorex.pc finds its prefix from its own place (${pcfiledir}), so that the installed tree
# may be moved or installed under any --prefix.
file(RELATIVE_PATH VOREX_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
string(REGEX REPLACE "/$" "" VOREX_PC_TO_PREFIX "${VOREX_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/vorex.pc.in ${CMAKE_BINARY_DIR}/package/vorex.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/vorex.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)

# The Python package.
add_subdirectory(${PROJECT_SOURCE_DIR}/python ${CMAKE_BINARY_DIR}/python-build)

# The interface's tests (tests/api/*_test.cpp, made programs by tests/CMakeLists.txt) link it.
file(GLOB VOREX_API_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/api/*_test.cpp)
foreach(src IN LISTS VOREX_API_TESTS)
  get_filename_component(name ${src} NAME_WE)
  if(TARGET ${name})
    target_link_libraries(${name} PRIVATE vorex_api)
  endif()
endforeach()

# The installed tree, used from outside: a consumer project built against a temporary
# install prefix with find_package(Vorex) and with pkg-config (not under the sanitizers,
# whose runtimes an outside program does not carry).
if(VOREX_BUILD_TESTS AND NOT VOREX_SANITIZE AND NOT VOREX_TSAN)
  add_test(NAME vorex_package_consumer
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/consumer_test.sh ${CMAKE_BINARY_DIR}
                   ${CMAKE_COMMAND} ${CMAKE_CXX_COMPILER})
  set_tests_properties(vorex_package_consumer PROPERTIES TIMEOUT 600)
endif()

# The batch throughput benchmark times the interface.
if(TARGET api_batch_bench)
  target_link_libraries(api_batch_bench PRIVATE vorex_api)
endif()
