# What the installer carries, the same on every system: its data resources by
# identifier and the companion files it only copies. Each system's build
# passes the two files it makes its own way and adds the window icon, which
# Linux keeps as an image and Windows as an icon group.

set(ZUV_PLACEHOLDER_NAMES tolvar_sdk.dll nerlo_logger.dll nerlo_client_ext.dll
  wrekka_handler_nerlo.exe wrekka_handler_extension.exe ondrix.dll Updora.dll)

function(zuv_write_placeholders)
  foreach(name IN LISTS ZUV_PLACEHOLDER_NAMES)
    file(WRITE ${ZUV_GEN}/placeholders/${name}
      "${name}: placeholder companion file of the zuv.marlet payload.\n")
  endforeach()
endfunction()

# Sets `out` to the data resources as "id|file".
function(zuv_data_resources out mini_installer library)
  set(setup_dir ${PROJECT_SOURCE_DIR}/setup)
  set(${out}
    "106|${setup_dir}/res/main.xml"
    "104|${ZUV_GEN}/images/app_icon.png"
    "105|${ZUV_GEN}/images/file_icon.png"
    "102|${ZUV_GEN}/images/background.png"
    "103|${ZUV_GEN}/images/install.png"
    "109|${ZUV_GEN}/images/zuv.marlet.ico"
    "108|${ZUV_GEN}/images/custom_option.png"
    "110|${ZUV_GEN}/images/chrome.ico"
    "111|${mini_installer}"
    "112|${ZUV_GEN}/placeholders/tolvar_sdk.dll"
    "113|${ZUV_GEN}/placeholders/nerlo_logger.dll"
    "114|${ZUV_GEN}/placeholders/nerlo_client_ext.dll"
    "115|${ZUV_GEN}/placeholders/wrekka_handler_nerlo.exe"
    "116|${ZUV_GEN}/placeholders/wrekka_handler_extension.exe"
    "117|${ZUV_GEN}/placeholders/ondrix.dll"
    "118|${library}"
    "119|${ZUV_GEN}/placeholders/Updora.dll"
    "120|${setup_dir}/payload/dsa_pub.pem"
    "121|${ZUV_GEN}/images/close_icon.png"
    "122|${ZUV_GEN}/images/min_icon.png"
    PARENT_SCOPE)
endfunction()
