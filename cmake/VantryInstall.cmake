# Install rules and package files for libvantry, its public headers and tools.
include(CMakePackageConfigHelpers)

# The library's own exports are the named classes and flat functions; the
# version script also keeps out the std:: template copies that the default
# visibility of namespace std would otherwise leak.
set(VANTRY_VERSION_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/vantry.map)
target_link_options(vantry PRIVATE -Wl,--version-script=${VANTRY_VERSION_SCRIPT})
set_property(TARGET vantry APPEND PROPERTY LINK_DEPENDS ${VANTRY_VERSION_SCRIPT})
target_include_directories(vantry INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# Public headers include <json/value.h>.
target_link_libraries(vantry INTERFACE ${VANTRY_JSONCPP})

# The public headers: the entry headers of both services and the store, and
# the records and interfaces they need; nothing else is installed. A public
# header may include only public headers (the build checks it). They are
# installed under include/vantry/ at their paths in this repository, their
# includes of each other prefixed with "vantry/", so that a user puts only
# <prefix>/include on the include path and every include starts with vantry/.
set(VANTRY_PUBLIC_HEADERS
  platform/light_mutex.h
  platform/mutex.h
  platform/thread_annotations.h
  platform/transfer_settings.h
  platform/vantry_export.h
  tavo/core/tavo.h
  zendra/core/base64.h
  zendra/core/config.h
  zendra/core/dependency_injector.h
  zendra/core/i_data_change_listener.h
  zendra/core/i_local_data_init_listener.h
  zendra/core/i_log.h
  zendra/core/i_network.h
  zendra/core/i_network_callback.h
  zendra/core/i_stoppable_network.h
  zendra/core/log_impl.h
  zendra/core/network_result.h
  zendra/core/report.h
  zendra/core/request_failure.h
  zendra/core/server_profile.h
  zendra/core/zendra_biz_content.h
  zendra/core/zendra_config.h
  zendra/core/zendra_data.h
  zendra/core/zendra_result_code.h
  zendra/core/zendra_tab_biz_settings.h
  zendra/core/zendra_tab_content.h
  zendra/core/zendra_tab_data.h
  zendra/core/zolt_kv_storage_factory_protocol.h
  zendra/core/zolt_kv_storage_protocol.h
  zendra/deps_impl/network_impl.h
  zendra/deps_impl/zd_tavo_factory_impl.h
  zendra/deps_impl/zd_tavo_impl.h
  zendra/zendra_mgr/i_zendra_service.h
  zendra/zendra_mgr/zd_server_profile.h
  zendra/zendra_mgr/zd_service.h
  zendra/zendra_mgr/zendra_service.h
  corvax/core/Util/corvax_file_impl.h
  corvax/core/download/corvax_download_impl.h
  corvax/core/download/corvax_download_trust.h
  corvax/core/local/corvax_res_refresh_listener.h
  corvax/core/log/corvax_logger_impl.h
  corvax/core/log/zolt_log_protocol.h
  corvax/core/mediator/corvax_auto_unzip_protocol.h
  corvax/core/mediator/corvax_version_control_protocol.h
  corvax/core/mediator/zolt_download_protocol.h
  corvax/core/mediator/zolt_file_protocol.h
  corvax/core/model/corvax_app_info.h
  corvax/core/model/corvax_config_item.h
  corvax/core/model/corvax_depend_protocol.h
  corvax/core/model/corvax_error.h
  corvax/core/model/corvax_error_code.h
  corvax/core/model/corvax_extra_param.h
  corvax/core/model/corvax_load_mode.h
  corvax/core/model/corvax_local_res_status.h
  corvax/core/model/corvax_model.h
  corvax/core/model/corvax_param.h
  corvax/core/model/corvax_sub_res_model.h
  corvax/core/model/corvax_target.h
  corvax/core/model/i_corvax_model.h
  corvax/core/storage/corvax_download_storage_mediator.h
  corvax/core/storage/corvax_download_storage_protocol.h
  corvax/core/storage/corvax_kv_storage_factory_mediator.h
  corvax/core/storage/corvax_kv_storage_factory_protocol.h
  corvax/core/storage/corvax_kv_storage_mediator.h
  corvax/core/storage/corvax_kv_storage_protocol.h
  corvax/corvax.h
  corvax/corvax_center.h
  corvax/corvax_native.h
  corvax/default_injectImpl/kv/corvax_tavo_factory_impl.h
  corvax/default_injectImpl/kv/corvax_tavo_impl.h
)

# The installable header tree, written at build time into the build folder:
# the public headers as installed, and the generated vantry/version.h.
# Written afresh at each configure, so that a header taken off the list is
# not installed from an earlier build (version.h is written before).
file(GLOB _vantry_header_entries LIST_DIRECTORIES true ${VANTRY_HEADER_TREE}/vantry/*)
foreach(entry IN LISTS _vantry_header_entries)
  if(IS_DIRECTORY ${entry})
    file(REMOVE_RECURSE ${entry})
  endif()
endforeach()
set(_vantry_header_outputs "")
foreach(header IN LISTS VANTRY_PUBLIC_HEADERS)
  set(out ${VANTRY_HEADER_TREE}/vantry/${header})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DHEADER=${header}
      -DOUTPUT=${out} "-DPUBLIC=${VANTRY_PUBLIC_HEADERS}"
      -P ${PROJECT_SOURCE_DIR}/cmake/VantryPublicHeader.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/${header} ${PROJECT_SOURCE_DIR}/cmake/VantryPublicHeader.cmake
    VERBATIM)
  list(APPEND _vantry_header_outputs ${out})
endforeach()
add_custom_target(vantry_public_headers ALL DEPENDS ${_vantry_header_outputs})
add_dependencies(vantry vantry_public_headers)
install(DIRECTORY ${VANTRY_HEADER_TREE}/vantry DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT devel)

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
# Until 1.0 every minor release may change the ABI (the soname is
# libvantry.so.0.MINOR), so only the same minor version is compatible.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(_vantry_compatibility SameMinorVersion)
else()
  set(_vantry_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vantryConfigVersion.cmake
  COMPATIBILITY ${_vantry_compatibility})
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
