# Runs at install time, after everything else is in place: writes the uninstaller's removal script
# from the files installed so far (CMAKE_INSTALL_MANIFEST_FILES), installs it and so adds it to
# the manifest. The script removes exactly those files, then the folders of our own that are left
# empty. In: ZARN_REMOVAL_SCRIPT (destination relative to the prefix), ZARN_REMOVAL_STAGING (a file
# of the build tree to write first), ZARN_REMOVAL_ALSO (optional, relative to the prefix: a file
# whose package goes with the script's own when packages installed them).

# Install scripts run without the project's policies.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

set(_destdir "$ENV{DESTDIR}")
set(_prefix "${CMAKE_INSTALL_PREFIX}")
set(_script "${_prefix}/${ZARN_REMOVAL_SCRIPT}")

# Single-quoted for the shell.
function(_zarn_quote out text)
  string(REPLACE "'" "'\\''" text "${text}")
  set(${out} "'${text}'" PARENT_SCOPE)
endfunction()

set(_files ${CMAKE_INSTALL_MANIFEST_FILES})
list(APPEND _files "${_destdir}${_script}")
list(REMOVE_DUPLICATES _files)

set(_remove "")
set(_folders "")
set(_systemd_unit "")
set(_systemd_user_unit "")
set(_udev_rule OFF)
foreach(_f IN LISTS _files)
  if(_destdir)
    string(FIND "${_f}" "${_destdir}" _at)
    if(_at EQUAL 0)
      string(LENGTH "${_destdir}" _n)
      string(SUBSTRING "${_f}" ${_n} -1 _f)
    endif()
  endif()
  if(_f MATCHES "\n")
    message(FATAL_ERROR "Cannot write a removal line for a path with a line break: ${_f}")
  endif()
  _zarn_quote(_q "${_f}")
  string(APPEND _remove "remove ${_q}\n")
  # Only where systemd and udev look (/usr/local included): a unit or rule elsewhere was never
  # loaded, and a test's prefix must not stop the machine's own daemon.
  if(_f MATCHES "^(/usr(/local)?)?/lib/systemd/system/([^/]+\\.service)$|^/etc/systemd/system/([^/]+\\.service)$")
    set(_systemd_unit "${CMAKE_MATCH_3}${CMAKE_MATCH_4}")
  endif()
  # The agent's user unit, where user managers look: no session starts it any more.
  if(_f MATCHES "^(/usr(/local)?)?/lib/systemd/user/([^/]+\\.service)$|^/etc/systemd/user/([^/]+\\.service)$")
    set(_systemd_user_unit "${CMAKE_MATCH_3}${CMAKE_MATCH_4}")
  endif()
  if(_f MATCHES "^(/usr(/local)?)?/lib/udev/rules\\.d/|^/etc/udev/rules\\.d/")
    set(_udev_rule ON)
  endif()
  # Folders of our own above the file (a path component "zarn", "zarn-*" or "com.zarn.*"), deepest
  # first.
  cmake_path(GET _f PARENT_PATH _dir)
  while(TRUE)
    string(FIND "${_dir}" "${_prefix}/" _at)
    string(LENGTH "${_dir}" _dirlen)
    string(LENGTH "${_prefix}/" _prelen)
    if(NOT _at EQUAL 0 OR _dirlen LESS_EQUAL _prelen)
      break()
    endif()
    string(SUBSTRING "${_dir}" ${_prelen} -1 _rel)
    if("/${_rel}" MATCHES "/zarn(-[^/]*)?(/|$)|/com\\.zarn\\.[^/]*(/|$)")
      list(APPEND _folders "${_dir}")
    endif()
    cmake_path(GET _dir PARENT_PATH _dir)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES _folders)
# Longer paths first: children before their parents.
set(_sorted "")
foreach(_d IN LISTS _folders)
  string(LENGTH "${_d}" _len)
  string(LENGTH "0000${_len}" _w)
  math(EXPR _cut "${_w} - 5")
  string(SUBSTRING "0000${_len}" ${_cut} 5 _key)
  list(APPEND _sorted "${_key}|${_d}")
endforeach()
list(SORT _sorted ORDER DESCENDING)
set(_rmdirs "")
foreach(_e IN LISTS _sorted)
  string(REGEX REPLACE "^[0-9]+\\|" "" _d "${_e}")
  _zarn_quote(_q "${_d}")
  string(APPEND _rmdirs "remove_folder ${_q}\n")
endforeach()

_zarn_quote(_qprefix "${_prefix}")
_zarn_quote(_qscript "${_script}")
set(_also "")
if(ZARN_REMOVAL_ALSO)
  _zarn_quote(_also "${_prefix}/${ZARN_REMOVAL_ALSO}")
endif()
set(_stop "")
set(_reload "")
if(_systemd_unit)
  string(APPEND _stop "# The daemon stops before its program goes.\n")
  string(APPEND _stop "if command -v systemctl >/dev/null 2>&1; then systemctl disable --now '${_systemd_unit}' >/dev/null 2>&1; fi\n")
  string(APPEND _reload "if command -v systemctl >/dev/null 2>&1; then systemctl daemon-reload >/dev/null 2>&1; fi\n")
endif()
if(_systemd_user_unit)
  string(APPEND _stop "# No user session starts the agent any more.\n")
  string(APPEND _stop "if command -v systemctl >/dev/null 2>&1; then systemctl --global disable '${_systemd_user_unit}' >/dev/null 2>&1; fi\n")
endif()
if(_udev_rule)
  string(APPEND _reload "if command -v udevadm >/dev/null 2>&1; then udevadm control --reload >/dev/null 2>&1; fi\n")
endif()

file(WRITE "${ZARN_REMOVAL_STAGING}" "#!/bin/sh
# Removes the Tesmor | Tetrel software that the install step put under ${_prefix}:
# the files it installed and the folders of its own, nothing else; or, when a package installed
# it, the package through the package manager. Exits 0 when all is gone.
prefix=${_qprefix}
failed=0
remove() {
    if [ -e \"$1\" ] || [ -L \"$1\" ]; then
        rm -f -- \"$1\" || failed=1
    fi
}
remove_folder() {
    if [ -d \"$1\" ] && [ ! -L \"$1\" ]; then
        rmdir -- \"$1\" 2>/dev/null || true
    fi
}
script=${_qscript}
also=${_also}
# The package that holds a file, if one does.
owner() {
    dpkg-query -S \"$1\" 2>/dev/null | grep -v '^diversion by' | head -n 1 | cut -d: -f1
}
# Installed by the package manager (this very script belongs to a package): it removes the package,
# and the one of the daemon beside it, running the packages' own scripts, and knows that they are
# gone.
if command -v dpkg-query >/dev/null 2>&1; then
    package=$(owner \"$script\")
    if [ -n \"$package\" ]; then
        packages=$package
        if [ -n \"$also\" ]; then
            other=$(owner \"$also\")
            if [ -n \"$other\" ] && [ \"$other\" != \"$package\" ]; then
                packages=\"$package $other\"
            fi
        fi
        # Package names hold no blanks.
        if dpkg --remove $packages; then
            exit 0
        fi
        echo \"The package manager could not remove $packages\" >&2
        exit 1
    fi
fi
${_stop}${_remove}${_rmdirs}${_reload}if [ \"$failed\" -ne 0 ]; then
    echo \"Some files under $prefix could not be removed\" >&2
    exit 1
fi
exit 0
")
cmake_path(GET _script PARENT_PATH _script_dir)
cmake_path(GET _script FILENAME _script_name)
file(INSTALL DESTINATION "${_script_dir}" TYPE FILE
     PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
     RENAME "${_script_name}" FILES "${ZARN_REMOVAL_STAGING}")

cmake_policy(POP)
