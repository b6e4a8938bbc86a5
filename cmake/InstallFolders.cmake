# Notes which folders an install makes, so that scripts/uninstall.sh removes those, once
# empty, and never a folder that was there before. Included from cmake_install.cmake
# twice: first with RENSTAMP_FOLDERS_STEP "before", ahead of any file, then "after", once
# every file is in; RENSTAMP_FOLDERS (the folders files go into, relative to the prefix)
# and RENSTAMP_WORK (the build tree) set.
#
# The record, install_folders.txt beside install_manifest.txt, is of the last install from
# this build tree, as the manifest is: full paths, deepest first (DESTDIR included, which
# the manifest leaves out). A
# folder that an earlier install under the same prefix made and that is still there counts
# as made by renstamp again, so installing twice forgets nothing.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(record "${RENSTAMP_WORK}/install_folders.txt")
set(pending "${RENSTAMP_WORK}/install_folders.pending")

if(RENSTAMP_FOLDERS_STEP STREQUAL "before")
  set(made "")
  if(EXISTS "${record}")
    file(STRINGS "${record}" earlier)
    foreach(folder IN LISTS earlier)
      string(FIND "${folder}/" "${root}/" at)
      if(at EQUAL 0 AND IS_DIRECTORY "${folder}")
        list(APPEND made "${folder}")
      endif()
    endforeach()
  endif()
  # Each folder missing now, and each of its parents missing too, up to the first that
  # exists: the prefix itself and what is above it count as well.
  foreach(folder IN LISTS RENSTAMP_FOLDERS)
    set(path "${root}/${folder}")
    while(NOT IS_DIRECTORY "${path}" AND NOT path STREQUAL "/" AND NOT path STREQUAL "")
      list(APPEND made "${path}")
      get_filename_component(path "${path}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES made)
  string(REPLACE ";" "\n" made "${made}")
  file(WRITE "${pending}" "${made}")
else()
  file(STRINGS "${pending}" candidates)
  file(REMOVE "${pending}")
  set(made "")
  foreach(folder IN LISTS candidates)
    if(IS_DIRECTORY "${folder}")
      list(APPEND made "${folder}")
    endif()
  endforeach()
  # A folder that holds an installed file but was not looked at before: kept at uninstall,
  # since nothing says it is renstamp's. RENSTAMP_FOLDERS should name it.
  # The manifest's paths leave DESTDIR out.
  set(unlisted "")
  foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    get_filename_component(folder "$ENV{DESTDIR}${file}" DIRECTORY)
    file(RELATIVE_PATH inside "${root}" "${folder}")
    list(FIND RENSTAMP_FOLDERS "${inside}" listed)
    list(FIND made "${folder}" noted)
    if(listed EQUAL -1 AND noted EQUAL -1)
      list(APPEND unlisted "${folder}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES unlisted)
  foreach(folder IN LISTS unlisted)
    message(WARNING "renstamp: ${folder}: not looked at before the install; an uninstall keeps it")
  endforeach()
  # Deepest first: in byte order, descending, a folder comes before its parent.
  list(SORT made ORDER DESCENDING)
  string(REPLACE ";" "\n" made "${made}")
  if(made)
    string(APPEND made "\n")
  endif()
  # The manifest of a staged install names the files as they will be, not where they are:
  # scripts/uninstall.sh refuses it.
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    set(made "# staged under DESTDIR=$ENV{DESTDIR}\n${made}")
  endif()
  file(WRITE "${record}" "${made}")
endif()
