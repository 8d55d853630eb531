# The install folder as the systemd units and the PolicyKit actions name it.
# The top-level CMakeLists.txt includes this file; as a script
# (cmake -DQUORVEL_INSTALL_DIR=... [-DPOLICY_TEMPLATE=... -DPOLICY_OUTPUT=...]
# -P InstallFolder.cmake) it checks a folder and can write one action.

# The units start scan.sh from this folder, and systemd runs no program whose
# path holds a quote, a backslash or a control character (spaces, "$" and "%"
# are escaped where the units are written).
function(quorvel_check_install_folder folder)
  string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30
         31 127 controls)
  if(NOT IS_ABSOLUTE "${folder}" OR "${folder}" MATCHES "[\"'\\\\${controls}]")
    message(FATAL_ERROR "QUORVEL_INSTALL_DIR must be an absolute path without quotes, "
                        "backslashes or control characters: ${folder}")
  endif()
endfunction()

# Configures a PolicyKit action from template, with @QUORVEL_INSTALL_DIR@ and
# @QUORVEL_SERVICE_HOST@ as XML text.
function(quorvel_configure_policy template output)
  foreach(name QUORVEL_INSTALL_DIR QUORVEL_SERVICE_HOST)
    set(value "${${name}}")
    string(REPLACE "&" "&amp;" value "${value}")
    string(REPLACE "<" "&lt;" value "${value}")
    string(REPLACE ">" "&gt;" value "${value}")
    set(${name} "${value}")
  endforeach()
  configure_file(${template} ${output} @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  quorvel_check_install_folder("${QUORVEL_INSTALL_DIR}")
  if(DEFINED POLICY_TEMPLATE)
    quorvel_configure_policy("${POLICY_TEMPLATE}" "${POLICY_OUTPUT}")
  endif()
endif()
