# ZuvSetup.exe for Windows: the same application code over the Win32 platform
# layer and skin backend, with its files carried as real data resources.
# The artwork is drawn at build time by the Linux tool zuv_make_images from
# VANTRY_HOST_TOOLS_DIR (scripts/build-windows.sh provides it).
enable_language(RC)
set(ZUV_GEN ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${ZUV_GEN} ${ZUV_GEN}/images ${ZUV_GEN}/staged ${ZUV_GEN}/placeholders)
if(NOT VANTRY_HOST_TOOLS_DIR OR NOT EXISTS ${VANTRY_HOST_TOOLS_DIR}/zuv_make_images)
  message(FATAL_ERROR "The installer's artwork needs zuv_make_images from a Linux build: "
    "set VANTRY_HOST_TOOLS_DIR (scripts/build-windows.sh does)")
endif()

# Windows programs: wide entry points, GUI subsystem, static runtime.
function(zuv_windows_program target)
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  target_link_options(${target} PRIVATE -municode)
  vantry_warnings(${target})
endfunction()

# --- platform layer and skin toolkit
file(GLOB ZUV_PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/platform/win32/*.cpp)
add_library(zuv_platform STATIC ${ZUV_PLATFORM_SOURCES})
target_include_directories(zuv_platform PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zuv_platform PUBLIC shell32 shlwapi advapi32 ole32 user32)
vantry_warnings(zuv_platform)

file(GLOB ZUV_SKIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/skin/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/skin/win32/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/skin/msxml/*.cpp)
add_library(zuv_skin STATIC ${ZUV_SKIN_SOURCES})
target_include_directories(zuv_skin PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zuv_skin PUBLIC zuv_platform shlwapi gdiplus dwmapi shcore ole32 oleaut32 user32
  gdi32 comctl32 uuid)
vantry_warnings(zuv_skin)

# --- artwork, drawn by the Linux tool
set(ZUV_IMAGES background.png app_icon.png install.png custom_option.png file_icon.png
  close_icon.png min_icon.png zuv.marlet.ico chrome.ico)
list(TRANSFORM ZUV_IMAGES PREPEND ${ZUV_GEN}/images/ OUTPUT_VARIABLE ZUV_IMAGE_FILES)
add_custom_command(OUTPUT ${ZUV_IMAGE_FILES}
  COMMAND ${VANTRY_HOST_TOOLS_DIR}/zuv_make_images ${ZUV_GEN}/images
  DEPENDS ${VANTRY_HOST_TOOLS_DIR}/zuv_make_images
  COMMENT "Drawing the installer's images")
add_custom_target(zuv_images DEPENDS ${ZUV_IMAGE_FILES})

# --- payload stand-ins
add_executable(zuv_marlet_app payload/zuv_marlet_win32.cpp)
set_target_properties(zuv_marlet_app PROPERTIES OUTPUT_NAME zuv.marlet)
zuv_windows_program(zuv_marlet_app)

file(GENERATE OUTPUT ${ZUV_GEN}/mini_installer.rc
  CONTENT "1 RCDATA \"$<TARGET_FILE:zuv_marlet_app>\"\n")
add_executable(zuv_mini_installer payload/mini_installer_win32.cpp ${ZUV_GEN}/mini_installer.rc)
# Where the build puts the programs; OBJECT_DEPENDS takes no generator
# expressions.
set(ZUV_BIN ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
set_source_files_properties(${ZUV_GEN}/mini_installer.rc PROPERTIES
  OBJECT_DEPENDS ${ZUV_BIN}/zuv.marlet.exe)
add_dependencies(zuv_mini_installer zuv_marlet_app)
set_target_properties(zuv_mini_installer PROPERTIES OUTPUT_NAME mini_installer)
zuv_windows_program(zuv_mini_installer)

include(${CMAKE_CURRENT_SOURCE_DIR}/payload/payload.cmake)
zuv_write_placeholders()

# --- the resource script: the same table and identifiers as on Linux
zuv_data_resources(ZUV_RESOURCES "$<TARGET_FILE:zuv_mini_installer>" "$<TARGET_FILE:vantry>")
# The window icon is icon group 101; there is no data resource 101.
set(ZUV_RC "101 ICON \"${ZUV_GEN}/images/zuv.marlet.ico\"\n")
string(APPEND ZUV_RC "1 24 \"${CMAKE_CURRENT_SOURCE_DIR}/res/ZuvSetup.exe.manifest\"\n")
foreach(entry IN LISTS ZUV_RESOURCES)
  string(FIND "${entry}" "|" bar)
  string(SUBSTRING "${entry}" 0 ${bar} id)
  math(EXPR from "${bar} + 1")
  string(SUBSTRING "${entry}" ${from} -1 path)
  string(APPEND ZUV_RC "${id} RCDATA \"${path}\"\n")
endforeach()
file(GENERATE OUTPUT ${ZUV_GEN}/ZuvSetup.rc CONTENT "${ZUV_RC}")

# --- the installer
file(GLOB ZUV_APP_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/app/*.cpp)
list(REMOVE_ITEM ZUV_APP_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/app/main.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/main_win32.cpp)
add_library(zuv_app STATIC ${ZUV_APP_SOURCES})
target_include_directories(zuv_app PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zuv_app PUBLIC zuv_skin zuv_platform Threads::Threads)
vantry_warnings(zuv_app)

add_executable(ZuvSetup app/main_win32.cpp ${ZUV_GEN}/ZuvSetup.rc)
set_source_files_properties(${ZUV_GEN}/ZuvSetup.rc PROPERTIES OBJECT_DEPENDS
  "${ZUV_IMAGE_FILES};${CMAKE_CURRENT_SOURCE_DIR}/res/main.xml;${ZUV_BIN}/mini_installer.exe;${ZUV_BIN}/vantry.dll")
add_dependencies(ZuvSetup zuv_images zuv_mini_installer vantry)
target_link_libraries(ZuvSetup PRIVATE zuv_app)
zuv_windows_program(ZuvSetup)
