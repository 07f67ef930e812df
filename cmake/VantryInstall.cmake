# Install rules and package files for libvantry, its public headers and tools.
#
# Headers keep their repo-relative paths under include/vantry/, so code that
# includes "zendra/zendra_mgr/zd_service.h" builds the same in and out of tree.
include(CMakePackageConfigHelpers)

set(VANTRY_INCLUDE_SUBDIR ${CMAKE_INSTALL_INCLUDEDIR}/vantry)

# The library's own exports are the named classes and flat functions; the
# version script also keeps out the std:: template copies that the default
# visibility of namespace std would otherwise leak.
set(VANTRY_VERSION_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/vantry.map)
target_link_options(vantry PRIVATE -Wl,--version-script=${VANTRY_VERSION_SCRIPT})
set_property(TARGET vantry APPEND PROPERTY LINK_DEPENDS ${VANTRY_VERSION_SCRIPT})
target_include_directories(vantry INTERFACE $<INSTALL_INTERFACE:${VANTRY_INCLUDE_SUBDIR}>)
# Public headers include <json/value.h>.
target_link_libraries(vantry INTERFACE ${VANTRY_JSONCPP})

# Entry points of the public surface; everything they include comes along.
set(VANTRY_PUBLIC_HEADER_ENTRIES
  platform/vantry_export.h
  tavo/core/tavo.h
  zendra/zendra_mgr/zendra_service.h
  zendra/zendra_mgr/zd_service.h
  zendra/zendra_mgr/zd_server_profile.h
  zendra/core/server_profile.h
  zendra/core/log_impl.h
  zendra/core/base64.h
  zendra/deps_impl/network_impl.h
  zendra/deps_impl/zd_tavo_factory_impl.h
  zendra/deps_impl/zd_tavo_impl.h
  corvax/core/log/corvax_logger_impl.h
  corvax/core/Util/corvax_file_impl.h
  corvax/core/download/corvax_download_impl.h
  corvax/core/storage/corvax_kv_storage_mediator.h
  corvax/core/storage/corvax_kv_storage_factory_mediator.h
  corvax/core/storage/corvax_download_storage_mediator.h
  corvax/default_injectImpl/kv/corvax_tavo_factory_impl.h
  corvax/default_injectImpl/kv/corvax_tavo_impl.h)
# The hub's class facades and flat header sit at the top of corvax/.
file(GLOB _corvax_top RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/corvax/*.h)
file(GLOB _corvax_models RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/corvax/core/model/*.h)
list(APPEND VANTRY_PUBLIC_HEADER_ENTRIES ${_corvax_top} ${_corvax_models})

# Follows quoted includes from the entries to the full set of headers a
# consumer needs.
function(vantry_header_closure out)
  set(todo ${ARGN})
  set(seen "")
  while(todo)
    list(POP_FRONT todo header)
    if(header IN_LIST seen OR NOT EXISTS ${PROJECT_SOURCE_DIR}/${header})
      continue()
    endif()
    list(APPEND seen ${header})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${header})
    file(STRINGS ${PROJECT_SOURCE_DIR}/${header} lines REGEX "^#include \"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
      list(APPEND todo ${included})
    endforeach()
  endwhile()
  list(SORT seen)
  set(${out} ${seen} PARENT_SCOPE)
endfunction()
vantry_header_closure(VANTRY_PUBLIC_HEADERS ${VANTRY_PUBLIC_HEADER_ENTRIES})

foreach(header IN LISTS VANTRY_PUBLIC_HEADERS)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${VANTRY_INCLUDE_SUBDIR}/${dir} COMPONENT devel)
endforeach()

install(TARGETS vantry EXPORT vantryTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT devel
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

# Installed tools find the installed library next door.
file(RELATIVE_PATH _lib_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
foreach(tool tavo vantry-config-server vantry-res-server vantry-demo-host)
  if(TARGET ${tool})
    get_target_property(_links ${tool} LINK_LIBRARIES)
    if("vantry" IN_LIST _links)
      set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/${_lib_from_bin}")
    endif()
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
endforeach()

set(VANTRY_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vantry)
install(EXPORT vantryTargets NAMESPACE vantry:: DESTINATION ${VANTRY_CMAKE_DIR}
  COMPONENT devel)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vantryConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vantryConfig.cmake INSTALL_DESTINATION ${VANTRY_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vantryConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vantryConfig.cmake
  ${PROJECT_BINARY_DIR}/vantryConfigVersion.cmake
  DESTINATION ${VANTRY_CMAKE_DIR} COMPONENT devel)

# pkg-config finds the prefix from the file's own place, so the package stays
# relocatable (`cmake --install --prefix` at any path).
file(RELATIVE_PATH VANTRY_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
  ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" VANTRY_PC_TO_PREFIX "${VANTRY_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/vantry.pc.in ${PROJECT_BINARY_DIR}/vantry.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vantry.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT devel)
