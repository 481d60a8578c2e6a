# zuvo_page_table(<library> FOLDER <frontend folder> SERVING <page-serving.json>)
#
# Makes <library>, a static library that defines zuvo::app::builtin_page_table(): every file
# of FOLDER except the excluded folders that SERVING names, each stored as one brotli stream,
# with SERVING's policy, script-src and content types. The file list is taken again at every
# build (new or removed page files count), and an edited page file regenerates the table.
function(zuvo_page_table library)
  cmake_parse_arguments(ARG "" "FOLDER;SERVING" "" ${ARGN})
  file(READ "${ARG_SERVING}" _serving)
  string(JSON _excluded_count ERROR_VARIABLE _error LENGTH "${_serving}" excluded)
  if(_error)
    message(FATAL_ERROR "${ARG_SERVING}: no list \"excluded\": ${_error}")
  endif()
  set(_excluded "")
  if(_excluded_count GREATER 0)
    math(EXPR _last "${_excluded_count} - 1")
    foreach(_i RANGE ${_last})
      string(JSON _entry GET "${_serving}" excluded ${_i})
      string(REGEX REPLACE "/+$" "" _entry "${_entry}")
      list(APPEND _excluded "${_entry}")
    endforeach()
  endif()

  # Walk the folder by hand so that excluded folders (node_modules) are never globbed.
  set(_files "")
  set(_pending ".")
  while(_pending)
    list(POP_FRONT _pending _dir)
    if(_dir STREQUAL ".")
      set(_abs "${ARG_FOLDER}")
    else()
      set(_abs "${ARG_FOLDER}/${_dir}")
    endif()
    file(GLOB _entries CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE "${ARG_FOLDER}" "${_abs}/*")
    list(SORT _entries)
    foreach(_entry IN LISTS _entries)
      if(IS_DIRECTORY "${ARG_FOLDER}/${_entry}")
        # An excluded name without "/" inside it (node_modules) is left out at any depth.
        get_filename_component(_name "${_entry}" NAME)
        list(FIND _excluded "${_entry}" _skip_path)
        list(FIND _excluded "${_name}" _skip_name)
        if(_skip_path EQUAL -1 AND _skip_name EQUAL -1)
          list(APPEND _pending "${_entry}")
        endif()
      else()
        list(APPEND _files "${_entry}")
      endif()
    endforeach()
  endwhile()

  set(_out "${CMAKE_CURRENT_BINARY_DIR}/${library}")
  set(_list "${_out}/files.txt")
  list(JOIN _files "\n" _list_text)
  file(CONFIGURE OUTPUT "${_list}" CONTENT "${_list_text}\n")
  set(_deps "")
  foreach(_file IN LISTS _files)
    list(APPEND _deps "${ARG_FOLDER}/${_file}")
  endforeach()
  add_custom_command(
    OUTPUT "${_out}/page_table.cpp"
    COMMAND zuvo-page-packer "${ARG_SERVING}" "${ARG_FOLDER}" "${_list}" "${_out}/page_table.cpp"
    DEPENDS zuvo-page-packer "${ARG_SERVING}" "${_list}" ${_deps}
    COMMENT "Packing the pages of ${ARG_FOLDER}"
    VERBATIM)
  add_library(${library} STATIC "${_out}/page_table.cpp")
  target_link_libraries(${library} PUBLIC zuvo-app)
endfunction()
