# The file managers' hooks and their launcher, written at install time so that each names
# the launcher, and the launcher renstamp, where they are installed; then installed,
# DESTDIR included. Included from cmake_install.cmake with RENSTAMP_BIN (the renstamp
# binary's full path once installed), RENSTAMP_LIBEXEC and RENSTAMP_SHARE (full paths of
# libexec/renstamp and of the data root), RENSTAMP_SOURCE and RENSTAMP_WORK (a folder of
# the build tree) set.
#
# Every hook passes the selection as %F: absolute paths, one argument each, in one run,
# which every file manager gives the same way. Every hook is offered for files of every
# type and for directories. GTK menus, Nautilus's scripts menu among them, read "_" as a
# mnemonic mark, so their labels spell the stamp's underscore "__"; Qt menus show "_" as
# it is.

# The layouts in menu order, and each one's labels: English, then Japanese. Most file
# managers list the entries in the order of their labels, so the labels sort, in either
# language, as the layouts go; the others take the order of the numbered file names.
set(layouts mdhm ymdhm ymd d)
set(label_mdhm "Add date and time (_MMDDhhmm)" "日付と時刻を付ける (_MMDDhhmm)")
set(label_ymdhm "Add date and time (_YYYYMMDDhhmm)" "日付と時刻を付ける (_YYYYMMDDhhmm)")
set(label_ymd "Add date only (_YYYYMMDD)" "日付を付ける (_YYYYMMDD)")
set(label_d "Add date with hyphens (_YYYY-MM-DD)" "日付を付ける・ハイフン区切り (_YYYY-MM-DD)")
set(submenu "Rename with a date stamp" "日付入りの名前に変更")

set(launcher ${RENSTAMP_LIBEXEC}/renstamp-desktop)
# Exec lines and the launcher take the paths unquoted, as every file manager reads them
# alike; under a prefix that would need quoting the hooks are left out.
foreach(path ${launcher} ${RENSTAMP_BIN})
  if(NOT path MATCHES "^[A-Za-z0-9_./+-]+$")
    message(WARNING "renstamp: ${path}: characters that a hook's command would quote; no file manager hooks installed")
    return()
  endif()
endforeach()

# name_lines(OUT KEY LABELS GTK): the KEY= and KEY[ja]= lines of a label pair, underscores
# doubled for a GTK menu.
function(name_lines out key labels gtk)
  list(GET labels 0 en)
  list(GET labels 1 ja)
  if(gtk)
    string(REPLACE "_" "__" en "${en}")
    string(REPLACE "_" "__" ja "${ja}")
  endif()
  set(${out} "${key}=${en}\n${key}[ja]=${ja}\n" PARENT_SCOPE)
endfunction()

# Each layout numbered in menu order ("1-mdhm"), the name of its hook files and of its
# service menu action: Dolphin lists a submenu's actions, and Nemo its actions, in the
# order of these names.
set(actions "")
set(number 0)
foreach(layout ${layouts})
  math(EXPR number "${number} + 1")
  list(APPEND actions "${number}-${layout}")
endforeach()

set(out ${RENSTAMP_WORK}/desktop-hooks)
file(REMOVE_RECURSE ${out})

# KIO service menu (Dolphin, Konqueror): one file, the layouts in a submenu.
name_lines(kio_name Name "${submenu}" OFF)
name_lines(kio_submenu X-KDE-Submenu "${submenu}" OFF)
set(kio "[Desktop Entry]\nType=Service\n${kio_name}X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n")
string(APPEND kio "MimeType=application/octet-stream;inode/directory;\n${kio_submenu}")
string(APPEND kio "Actions=${actions};\n")
foreach(action ${actions})
  string(REGEX REPLACE "^[0-9]+-" "" layout "${action}")
  name_lines(names Name "${label_${layout}}" OFF)
  string(APPEND kio "\n[Desktop Action ${action}]\n${names}Exec=${launcher} -${layout} %F\n")
endforeach()
file(WRITE ${out}/kio/servicemenus/renstamp.desktop "${kio}")

# FileManager-Actions (Caja with caja-actions, PCManFM): one action per layout. No menu
# file of ours: Caja puts every action in a submenu of its own, and PCManFM 1.3 shows no
# action at all once a menu file lists them. No MimeTypes: every file and directory. No
# Tooltip: PCManFM would show it as the label.
foreach(action ${actions})
  string(REGEX REPLACE "^[0-9]+-" "" layout "${action}")
  name_lines(names Name "${label_${layout}}" ON)
  file(WRITE ${out}/file-manager/actions/renstamp-${action}.desktop
    "[Desktop Entry]\nType=Action\n${names}Profiles=selection;\n"
    "\n[X-Action-Profile selection]\nName=selection\nExec=${launcher} -${layout} %F\n")
endforeach()

# Thunar's Send To, which has no submenu of its own: one entry per layout. No MimeType:
# with one, Thunar leaves the entry out for types it does not match.
foreach(action ${actions})
  string(REGEX REPLACE "^[0-9]+-" "" layout "${action}")
  name_lines(names Name "${label_${layout}}" ON)
  file(WRITE ${out}/Thunar/sendto/renstamp-${action}.desktop
    "[Desktop Entry]\nType=Application\n${names}Exec=${launcher} -${layout} %F\n")
endforeach()

# Nemo actions: one per layout, for one or more selected entries of any kind.
foreach(action ${actions})
  string(REGEX REPLACE "^[0-9]+-" "" layout "${action}")
  name_lines(names Name "${label_${layout}}" ON)
  file(WRITE ${out}/nemo/actions/renstamp-${action}.nemo_action
    "[Nemo Action]\n${names}Exec=${launcher} -${layout} %F\nSelection=notnone\nExtensions=any;\n")
endforeach()

# Nautilus scripts, which users copy into ~/.local/share/nautilus/scripts: a folder
# there is a submenu, a script's name its label, in a GTK menu (underscores doubled), the
# scripts in the order of their names. Nautilus passes the selected names from their
# folder, the script's working directory.
list(GET submenu 0 folder)
foreach(layout ${layouts})
  list(GET label_${layout} 0 name)
  string(REPLACE "_" "__" name "${name}")
  file(WRITE "${out}/renstamp/nautilus/${folder}/${name}"
    "#!/bin/sh\n# A Nautilus script: renames the selected files and folders with renstamp -${layout}.\n"
    "exec ${launcher} -${layout} \"$@\"\n")
endforeach()

configure_file(${RENSTAMP_SOURCE}/packaging/desktop/renstamp-desktop.in
  ${RENSTAMP_WORK}/renstamp-desktop @ONLY)
file(INSTALL ${RENSTAMP_WORK}/renstamp-desktop DESTINATION ${RENSTAMP_LIBEXEC}
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                   WORLD_READ WORLD_EXECUTE)
# KIO runs a service menu's actions only from a file that root owns or that is executable
# ("You are not authorized to execute this file" otherwise): installed by a user, into
# ~/.local, it is the user's, so it is installed executable wherever it goes.
file(INSTALL ${out}/kio DESTINATION ${RENSTAMP_SHARE}
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                   WORLD_READ WORLD_EXECUTE)
file(INSTALL ${out}/file-manager ${out}/Thunar ${out}/nemo DESTINATION ${RENSTAMP_SHARE})
file(INSTALL ${out}/renstamp DESTINATION ${RENSTAMP_SHARE}
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                   WORLD_READ WORLD_EXECUTE)
